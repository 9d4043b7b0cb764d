/*
 * Converts a geometry into line and arc records, either in one pass over its coordinate arrays or,
 * when those are refused, object by object. Both public entry points gather into collected_ and
 * swap it into the caller's vector on success. Straight records are tested against snapRect as
 * they are built, so the rectangle must be in place before a call. The buffer and the scratch
 * points are shared by successive calls, so two calls on one object must not overlap.
 */
#include "snap/apart_geometry.h"

#include <algorithm>

#include "editor/variant_array.h"
#include "kestrt/creation.h"

namespace kest::edit {
namespace {

// Context flags with which the scratch points are created: in-process server and handler, local
// and remote server.
constexpr DWORD kScratchContext = CLSCTX_ALL | 0x10;

// Leaves *out untouched on failure. The null test lets callers pass the result of a failed query
// straight in.
bool ReadCoords(IPoint* point, CPoint2D* out) {
  double x = 0, y = 0;
  if (!point || FAILED(point->QueryCoords(&x, &y))) return false;
  *out = {x, y};
  return true;
}

// A point is recorded as an arc whose three points coincide. The collectors store it without
// asking KeepSegment, so points outside snapRect are recorded too.
CSegmentRecord PointRecord(const CPoint2D& p) {
  CSegmentRecord r;
  (void)r.SetArc(CArc3P(p, p, p));
  return r;
}

}  // namespace

// A failed creation leaves its slot null, since the constructor has no way to report it. Only
// CollectSegment uses these points; the array path works without them.
AApartGeometry::AApartGeometry() noexcept {
  for (auto& p : scratch) {
    if (FAILED(CoCreateInstance(CLSID_Point, nullptr, kScratchContext, IID_IPoint, p.put_void())))
      p.reset();
  }
}

AApartGeometry::~AApartGeometry() = default;

// The test is conservative. With a rectangle from (0, 0) to (10, 10), a line from (-5, 4) to (4,
// -5) passes the corner without touching it but is kept, because no single side has both ends
// beyond it. The strict comparisons also keep a line lying exactly on an edge.
bool AApartGeometry::KeepSegment(const CSegmentRecord& record, const CEnvelope2D& rect) noexcept {
  if (!record.isLine) return true;
  const CPoint2D& a = record.line.start;
  const CPoint2D& b = record.line.end;
  if (a.x < rect.XMin && b.x < rect.XMin) return false;
  if (a.y < rect.YMin && b.y < rect.YMin) return false;
  if (a.x > rect.XMax && b.x > rect.XMax) return false;
  if (a.y > rect.YMax && b.y > rect.YMax) return false;
  return true;
}

LONG AApartGeometry::Decompose(IGeometry* geometry, std::vector<CSegmentRecord>* records) noexcept {
  if (!records) return 1;
  records->clear();
  if (!geometry) return 1;
  try {
    // After an earlier swap the buffer may hold the records the caller's vector had then, so it is
    // emptied before use.
    collected_.clear();
    LONG type = 0;
    if (FAILED(geometry->get_GeometryType(&type))) return 1;
    switch (type) {
      case kGeometryPoint:
        CollectPoint(geometry);
        break;
      case kGeometryMultipoint:
        CollectMultipoint(geometry);
        break;
      case kGeometryPolygon:
      case kGeometryPolyline:
        CollectParts(geometry);
        break;
      default:
        return 1;  // no records for any other type
    }
    // The caller's vector takes the records; its old block becomes the next call's buffer.
    records->swap(collected_);
  } catch (...) {
    // Out of memory: the geometry contributes no records.
    records->clear();
  }
  return 1;
}

bool AApartGeometry::DecomposeArrays(LONG type, std::span<const double> xy,
                                     std::span<const LONG> counts,
                                     std::vector<CSegmentRecord>* records) noexcept {
  if (!records) return false;
  records->clear();
  try {
    collected_.clear();
    bool ok = true;
    switch (type) {
      case kGeometryPoint:
      case kGeometryMultipoint:
        ok = CollectFromArrayData(xy, counts, false);
        break;
      case kGeometryPolygon:
      case kGeometryPolyline:
        ok = CollectFromArrayData(xy, counts, true);
        break;
      // An unsupported type leaves ok true, so the call succeeds with an empty list; false is kept
      // for malformed arrays and running out of memory.
      default:
        break;  // no records for any other type
    }
    if (!ok) {
      collected_.clear();
      return false;
    }
    records->swap(collected_);
    return true;
  } catch (...) {
    records->clear();
    return false;
  }
}

void AApartGeometry::CollectPoint(IGeometry* geometry) {
  CPoint2D p;
  // The temporary pointer returned by QueryTo lives until the end of the full condition, so the
  // raw pointer stays valid during the read.
  if (ReadCoords(kest::QueryTo<IPoint>(geometry).get(), &p)) collected_.push_back(PointRecord(p));
}

bool AApartGeometry::CollectFromArrays(IGeometry* geometry, bool segments) {
  auto arrays = kest::QueryTo<ICoordinateArrays>(geometry);
  if (!arrays) return false;
  CDoubleArrayVariant coordinates;
  CLongArrayVariant counts;
  if (FAILED(arrays->QueryCoordinateArrays(&coordinates, &counts, nullptr))) return false;
  if (coordinates.GetCount() && !coordinates.GetData()) return false;
  if (counts.GetCount() && !counts.GetData()) return false;
  // The spans only borrow from the two variants, so the records have to be built before these
  // leave scope.
  return CollectFromArrayData({coordinates.GetData(), static_cast<size_t>(coordinates.GetCount())},
                              {counts.GetData(), static_cast<size_t>(counts.GetCount())}, segments);
}

// In counts, element 1 is the number of parts, followed by the point count of each part and then
// one code per point; element 0 is not read. One part of three vertices needs 2 + 1 + 3 = 6 counts
// and 6 coordinates. Validation is finished before the first record is stored.
bool AApartGeometry::CollectFromArrayData(std::span<const double> coordinates,
                                          std::span<const LONG> counts, bool segments) {
  const LONG nc = static_cast<LONG>(counts.size());
  const LONG* c = counts.data();
  const double* xy = coordinates.data();
  if (nc < 2 || !c) return false;
  const LONG parts = c[1];
  // This bound keeps the reads of the part counts below inside the array.
  if (parts < 0 || parts > nc - 2) return false;
  LONG total = 0;
  for (LONG i = 0; i < parts; ++i) {
    // A negative count must be refused here: 5 and -2 would add up to 3 and could still satisfy
    // the length check that follows.
    if (c[2 + i] < 0 || c[2 + i] > nc) return false;
    total += c[2 + i];
  }
  // Every point has its coordinates and its code; anything else is not read.
  if (2 + parts + total != nc || 2 * static_cast<size_t>(total) != coordinates.size() ||
      (total && !xy))
    return false;
  const LONG* codes = c + 2 + parts;
  // k runs on through all parts, while the start and middle are reset for each, so the last vertex
  // of one part is never joined to the first of the next.
  LONG k = 0;
  for (LONG part = 0; part < parts; ++part) {
    // The start of the segment being built (a vertex), and its arc's through point, if any.
    bool haveStart = false, haveMiddle = false;
    CPoint2D start{}, middle{};
    // No closing segment is added for a polygon; a ring is closed only if its coordinates repeat
    // the first vertex at the end.
    for (LONG end = k + c[2 + part]; k < end; ++k) {
      const CPoint2D p(xy[2 * k], xy[2 * k + 1]);
      if (!segments) {
        collected_.push_back(PointRecord(p));
        continue;
      }
      switch (codes[k]) {
        case kCoordArcMiddle:
          middle = p;
          // A through point counts only once there is a start. The codes vertex, arc middle,
          // vertex, vertex therefore give one arc and then one line.
          haveMiddle = haveStart;
          break;
        // A gap vertex begins a new run without a segment leading to it: A, B, gap C, D gives A-B
        // and C-D. Any pending through point is dropped.
        case kCoordGapVertex:
          start = p;
          haveStart = true;
          haveMiddle = false;
          break;
        default: {  // a vertex ends the segment from the start, if there is one
          if (haveStart) {
            CSegmentRecord record;
            if (haveMiddle) {
              (void)record.SetArc(CArc3P(start, middle, p));
              collected_.push_back(record);
            } else {
              (void)record.SetLine(CLineSeg(start, p));
              if (KeepSegment(record, snapRect)) collected_.push_back(record);
            }
          }
          // The start moves on even when KeepSegment refused the line, otherwise the next segment
          // would begin at the wrong vertex.
          start = p;
          haveStart = true;
          haveMiddle = false;
          break;
        }
      }
    }
  }
  return true;
}

void AApartGeometry::CollectMultipoint(IGeometry* geometry) {
  // The coordinates in one call when the geometry offers them, else point by point.
  if (CollectFromArrays(geometry, false)) return;
  // The fallback starts from an empty buffer so that nothing from the array attempt is recorded
  // twice. From here on, a member that cannot be read is skipped and the others are still
  // recorded.
  collected_.clear();
  auto points = kest::QueryTo<IPointCollection>(geometry);
  LONG n = 0;
  if (!points || FAILED(points->get_PointCount(&n))) return;
  for (LONG i = 0; i < n; ++i) {
    kest::ComPtr<IPoint> point;
    CPoint2D p;
    if (SUCCEEDED(points->get_Point(i, point.put())) && ReadCoords(point.get(), &p))
      collected_.push_back(PointRecord(p));
  }
}

void AApartGeometry::CollectParts(IGeometry* geometry) {
  // The coordinates of every part in one call when the geometry offers them (no segment objects
  // are made), else segment by segment.
  if (CollectFromArrays(geometry, true)) return;
  collected_.clear();
  auto parts = kest::QueryTo<IGeometryCollection>(geometry);
  LONG partCount = 0;
  if (!parts || FAILED(parts->get_GeometryCount(&partCount))) return;
  for (LONG i = 0; i < partCount; ++i) {
    kest::ComPtr<IGeometry> part;
    // A part that is not a path is passed over, as is one without segments; neither stops the
    // remaining parts.
    if (FAILED(parts->get_Geometry(i, part.put())) || !kest::QueryTo<IPath>(part.get())) continue;
    auto segments = kest::QueryTo<ISegmentCollection>(part.get());
    LONG segmentCount = 0;
    if (!segments || FAILED(segments->get_SegmentCount(&segmentCount))) continue;
    for (LONG j = 0; j < segmentCount; ++j) {
      kest::ComPtr<ISegment> segment;
      if (SUCCEEDED(segments->get_Segment(j, segment.put())) && segment)
        CollectSegment(segment.get());
    }
  }
}

void AApartGeometry::CollectSegment(ISegment* segment) {
  CPoint2D from, to;
  // The scratch points are overwritten by every segment, so their coordinates are copied into
  // local values before a record is built.
  if (FAILED(segment->QueryFromPoint(scratch[0].get())) ||
      FAILED(segment->QueryToPoint(scratch[1].get())) || !ReadCoords(scratch[0].get(), &from) ||
      !ReadCoords(scratch[1].get(), &to)) {
    return;
  }
  CSegmentRecord record;
  LONG type = 0;
  // Anything not reported as a circular arc, including a segment whose type cannot be read, is
  // recorded as the straight line between its ends.
  if (SUCCEEDED(segment->get_GeometryType(&type)) && type == kGeometryCircularArc) {
    auto arc = kest::QueryTo<ICircularArc>(segment);
    CPoint2D middle;
    // An arc whose through point cannot be read is dropped rather than replaced by its chord.
    if (!arc || FAILED(arc->QueryMiddlePoint(scratch[2].get())) ||
        !ReadCoords(scratch[2].get(), &middle)) {
      return;
    }
    (void)record.SetArc(CArc3P(from, middle, to));
  } else {
    (void)record.SetLine(CLineSeg(from, to));
    if (!KeepSegment(record, snapRect)) return;
  }
  collected_.push_back(record);
}

}  // namespace kest::edit
