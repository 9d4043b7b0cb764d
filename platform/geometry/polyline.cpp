/*
 * Finds a polyline's end points and the place on it nearest to a given point, and decides which
 * geometries may become its members. The methods share the member list: PartAt turns a member into
 * its part data, or null, and the rest is worked out on plain coordinates with the plane helpers.
 * Accept lets only paths through, wrapping a single segment in a path of its own.
 */
#include "geometry/polyline.h"

#include <algorithm>
#include <limits>

#include "geometry/creators.h"

namespace kest::platform {
namespace {

// Gives null for an index past the end, a member without a view or a view without a part, so
// callers need to test only the result. The caller does not own the part.
const PartData* PartAt(const std::vector<kest::ComPtr<IGeometry>>& members, size_t i) {
  GeometryView v;
  if (i >= members.size() || !ViewOf(members[i].get(), &v)) return nullptr;
  return v.part;
}

}  // namespace

HRESULT CreatePolyline(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CPolyline>(outer, iid, ppv);
}

HRESULT CPolyline::get_FromPoint(IPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  const PartData* first = members_.empty() ? nullptr : PartAt(members_, 0);
  // Only the first member counts: when it is empty the call fails, even if a later one has points.
  if (!first || first->Empty()) return E_FAIL;
  return HandOutPoint(first->First(), point);
}

HRESULT CPolyline::get_ToPoint(IPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  const PartData* last = members_.empty() ? nullptr : PartAt(members_, members_.size() - 1);
  if (!last || last->Empty()) return E_FAIL;
  return HandOutPoint(last->Last(), point);
}

HRESULT CPolyline::QueryPointAndDistance(IPoint* point, LONG flag, IPoint* nearest, double* along,
                                         double* distance) {
  if (!distance) return E_POINTER;
  if (flag != 0 && flag != 1) return E_INVALIDARG;
  plane::Pt p;
  HRESULT hr = PointCoords(point, &p);
  if (FAILED(hr)) return hr;
  // The nearest segment (or lone point) by squared distance, the first of equal ones; then its
  // exact nearest point, and the length walked before it.
  double best = std::numeric_limits<double>::infinity();
  const PartData* bestPart = nullptr;
  size_t bestPartIndex = 0, bestSeg = 0;
  for (size_t i = 0; i < members_.size(); ++i) {
    const PartData* part = PartAt(members_, i);
    if (!part) continue;
    if (part->segs.empty() && part->lone) {
      const double dx = part->lone->x - p.x, dy = part->lone->y - p.y;
      if (dx * dx + dy * dy < best) {
        best = dx * dx + dy * dy;
        bestPart = part;
        bestPartIndex = i;
        bestSeg = 0;
      }
    }
    for (size_t k = 0; k < part->segs.size(); ++k) {
      const double d2 = plane::DistanceSquared(part->segs[k], p);
      if (d2 < best) {
        best = d2;
        bestPart = part;
        bestPartIndex = i;
        bestSeg = k;
      }
    }
  }
  if (!bestPart) return S_FALSE;  // nothing to measure
  // Adds up the members before index parts and the first segsOfLast segments of that member. Given
  // members_.size(), no index matches i == parts, so the sum is the whole length.
  auto lengthOf = [&](size_t parts, size_t segsOfLast) {
    double len = 0;
    for (size_t i = 0; i <= parts && i < members_.size(); ++i) {
      const PartData* part = PartAt(members_, i);
      if (!part) continue;
      const size_t n = i == parts ? std::min(segsOfLast, part->segs.size()) : part->segs.size();
      for (size_t k = 0; k < n; ++k) len += plane::LengthOf(part->segs[k]);
    }
    return len;
  };
  plane::Nearest found = bestPart->segs.empty()
                             ? plane::Nearest{*bestPart->lone, 0.0, plane::Dist(*bestPart->lone, p)}
                             : plane::NearestOn(bestPart->segs[bestSeg], p);
  if (nearest) {
    hr = WritePoint(nearest, found.point);
    if (FAILED(hr)) return hr;
  }
  if (along) {
    // With two segments of lengths 3 and 4 and the nearest point 1 into the second, before is 1 +
    // 3 = 4; flag 0 reports 4 and flag 1 reports 4 / 7.
    const double before = found.along + lengthOf(bestPartIndex, bestSeg);
    const double total = flag == 0 ? 0.0 : lengthOf(members_.size(), 0);
    *along = flag == 0 ? before : (total > 0 ? before / total : 0.0);
  }
  *distance = found.distance;
  return S_OK;
}

// A path is passed on as the very object given, not as a copy. A line or arc must be set; anything
// else, a ring included, is refused.
HRESULT CPolyline::Accept(IGeometry* part, kest::ComPtr<IGeometry>* stored) {
  GeometryView v;
  if (!ViewOf(part, &v)) return E_INVALIDARG;
  if (v.type == kGeometryPath) {
    *stored = part;
    return S_OK;
  }
  if ((v.type == kGeometryLine || v.type == kGeometryCircularArc) && v.set) {
    PartData p;
    p.segs.push_back(v.seg);
    *stored = NewPart(false, std::move(p));
    return S_OK;
  }
  return E_INVALIDARG;
}

}  // namespace kest::platform
