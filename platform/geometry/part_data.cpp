/*
 * Edits one part, held either as a list of segments or, before the first segment exists, as a lone
 * point. With n segments there are n + 1 vertices, and vertex i ends segment i - 1. Point edits
 * keep the neighbouring segments joined, whereas segment edits leave the neighbours as they are
 * and can open gaps.
 */
#include "geometry/part_data.h"

namespace kest::platform {
namespace {

bool RangeOk(LONG index, LONG count, LONG size) {
  // Compares count with size - index because index + count could overflow. An empty range at the
  // very end is accepted.
  return index >= 0 && count >= 0 && index <= size && count <= size - index;
}

}  // namespace

LONG PartData::PointCount() const {
  if (!segs.empty()) return static_cast<LONG>(segs.size()) + 1;
  return lone ? 1 : 0;
}

plane::Pt PartData::Vertex(LONG i) const {
  // An empty part yields a default point. There is no range check, so i must be below PointCount.
  if (segs.empty()) return lone.value_or(plane::Pt{});
  return i == 0 ? segs[0].from : segs[static_cast<size_t>(i) - 1].to;
}

plane::Box PartData::Bounds() const {
  plane::Box b;
  if (lone) b.Add(*lone);
  for (const plane::Seg& s : segs) b.Add(plane::BoxOf(s));
  return b;
}

void PartData::AddPoint(const plane::Pt& p) {
  if (segs.empty() && !lone) {
    lone = p;
  } else if (segs.empty()) {
    segs.push_back(plane::Seg::Line(*lone, p));
    lone.reset();
  } else {
    segs.push_back(plane::Seg::Line(segs.back().to, p));
  }
}

HRESULT PartData::RemovePoints(LONG index, LONG count) {
  const LONG n = PointCount();
  if (!RangeOk(index, count, n) || (index == n && count > 0)) return E_INVALIDARG;
  if (count == 0) return S_OK;
  if (count == n) {
    Clear();
    return S_OK;
  }
  const size_t s = segs.size();
  const auto i = static_cast<size_t>(index), c = static_cast<size_t>(count);
  std::vector<plane::Seg> kept;
  if (i == 0) {
    kept.assign(segs.begin() + static_cast<ptrdiff_t>(c), segs.end());
    // All segments went but one vertex remains, the last, and it lives on as the lone point.
    if (kept.empty()) lone = segs[s - 1].to;
  } else if (i + c == s + 1) {
    // Of vertices 0 to 3, removing 2 and 3 keeps only segment 0.
    kept.assign(segs.begin(), segs.begin() + static_cast<ptrdiff_t>(i - 1));
    if (kept.empty()) lone = segs[0].from;
  } else {
    // The neighbours on both sides are joined by one straight segment.
    kept.assign(segs.begin(), segs.begin() + static_cast<ptrdiff_t>(i - 1));
    // Removing vertex 1 of 0 to 3 takes vertex 0 as before and vertex 2 as after. One line
    // replaces segments 0 and 1, and segment 2 follows unchanged.
    const plane::Pt before = i == 1 ? segs[0].from : segs[i - 2].to;
    const plane::Pt after = segs[i + c - 1].to;
    kept.push_back(plane::Seg::Line(before, after));
    kept.insert(kept.end(), segs.begin() + static_cast<ptrdiff_t>(i + c), segs.end());
  }
  segs = std::move(kept);
  return S_OK;
}

HRESULT PartData::UpdatePoint(LONG index, const plane::Pt& p) {
  if (index < 0 || index >= PointCount()) return E_INVALIDARG;
  if (segs.empty()) {
    lone = p;
    return S_OK;
  }
  const auto i = static_cast<size_t>(index);
  // An inner vertex is stored twice, as the end of one segment and the start of the next, so both
  // are moved.
  if (i > 0) segs[i - 1].to = p;
  if (i < segs.size()) segs[i].from = p;
  return S_OK;
}

void PartData::AddSegment(const plane::Seg& s) {
  // A lone point gives way to the segment's own start.
  lone.reset();
  segs.push_back(s);
}

HRESULT PartData::InsertSegment(LONG index, const plane::Seg& s) {
  if (index < 0 || index > static_cast<LONG>(segs.size())) return E_INVALIDARG;
  lone.reset();
  segs.insert(segs.begin() + index, s);
  return S_OK;
}

HRESULT PartData::RemoveSegments(LONG index, LONG count) {
  if (!RangeOk(index, count, static_cast<LONG>(segs.size()))) return E_INVALIDARG;
  segs.erase(segs.begin() + index, segs.begin() + index + count);
  return S_OK;
}

HRESULT PartData::ReplaceSegment(LONG index, const plane::Seg& s) {
  if (index < 0 || index >= static_cast<LONG>(segs.size())) return E_INVALIDARG;
  segs[static_cast<size_t>(index)] = s;
  return S_OK;
}

void PartData::Clear() {
  segs.clear();
  lone.reset();
}

bool PartData::IsClosed() const {
  // The ends must match exactly, without a tolerance.
  return !segs.empty() && segs.front().from == segs.back().to;
}

void PartData::Move(double dx, double dy) {
  auto mv = [&](plane::Pt& p) {
    p.x += dx;
    p.y += dy;
  };
  if (lone) mv(*lone);
  for (plane::Seg& s : segs) {
    mv(s.from);
    mv(s.to);
    // The mid point has to move with the ends, or the arc would change shape.
    if (s.arc) mv(s.mid);
  }
}

}  // namespace kest::platform
