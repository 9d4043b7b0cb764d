/*
 * Reads geometries through COM and turns them into plain values: vertices as points, and segments
 * as records, either all of them or those passing within epsilon of a point. The segment methods
 * first gather ISegment pointers with the Append functions, then filter them with ThroughTest and
 * convert them with RecordOf. They share the scratch objects in points, so coordinates have to be
 * copied out before the next call overwrites them. The methods returning a vector give whatever
 * could be read, while CollectSegmentRecords reports 1 when a segment cannot be fetched or tested.
 */
#include "snap/snap_geometry_helper.h"

#include <vector>

#include "kestrt/creation.h"
#include "snap/geometry_routines.h"
#include "snap/segment_routines.h"

namespace kest::edit {
namespace {

// Accepts null, so callers can pass the result of a failed query straight in; out is written only
// on success.
bool ReadCoords(IPoint* point, CPoint2D* out) {
  double x = 0, y = 0;
  if (!point || FAILED(point->QueryCoords(&x, &y))) return false;
  *out = {x, y};
  return true;
}

}  // namespace

CSnapGeometryHelper::CSnapGeometryHelper() noexcept {
  // COM has to be initialised on the calling thread before a helper is constructed, or this call
  // fails and all the scratch points stay null.
  if (FAILED(CoGetClassObject(CLSID_Point, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                              pointFactory.put_void()))) {
    pointFactory.reset();
    return;  // without the point class the helper reads no segments
  }
  for (auto& p : points) {
    if (FAILED(pointFactory->CreateInstance(nullptr, IID_IPoint, p.put_void()))) p.reset();
  }
}

CSnapGeometryHelper::~CSnapGeometryHelper() = default;

// Appends to out without clearing it. An unlisted type adds nothing, and a failure is not
// reported.
void CSnapGeometryHelper::CollectVertices(IGeometry* geometry,
                                          CGrowableArray<CPoint2D>& out) noexcept {
  if (!geometry) return;
  LONG type = 0;
  if (FAILED(geometry->get_GeometryType(&type))) return;
  try {
    switch (type) {
      case kGeometryPoint: {
        CPoint2D p;
        if (ReadCoords(kest::QueryTo<IPoint>(geometry).get(), &p)) (void)out.Add(p);
        break;
      }
      case kGeometryPath:
      case kGeometryMultipoint:
      case kGeometryRing:
        AppendPointCollection(kest::QueryTo<IPointCollection>(geometry).get(), out);
        break;
      case kGeometryPolygon:
      case kGeometryPolyline: {
        auto parts = kest::QueryTo<IGeometryCollection>(geometry);
        LONG n = 0;
        if (!parts || FAILED(parts->get_GeometryCount(&n))) break;
        for (LONG i = 0; i < n; ++i) {
          kest::ComPtr<IGeometry> part;
          // A part that cannot be fetched is skipped, and the remaining parts are still read.
          if (SUCCEEDED(parts->get_Geometry(i, part.put())))
            AppendPointCollection(kest::QueryTo<IPointCollection>(part.get()).get(), out);
        }
        break;
      }
      case kGeometryEnvelope: {
        auto env = kest::QueryTo<IEnvelope>(geometry);
        double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
        // All four bounds are read before a corner is added, so a failure adds none. Bounds 0, 0,
        // 4, 2 (xmin, ymin, xmax, ymax) give (4,2), (4,0), (0,2), (0,0), which is not the order
        // around the outline; an envelope of zero width lists its corners twice.
        if (!env || FAILED(env->get_XMax(&xmax)) || FAILED(env->get_YMax(&ymax)) ||
            FAILED(env->get_XMin(&xmin)) || FAILED(env->get_YMin(&ymin))) {
          break;
        }
        (void)out.Add(CPoint2D(xmax, ymax));
        (void)out.Add(CPoint2D(xmax, ymin));
        (void)out.Add(CPoint2D(xmin, ymax));
        (void)out.Add(CPoint2D(xmin, ymin));
        break;
      }
      case kGeometryLine: {
        auto line = kest::QueryTo<ILine>(geometry);
        CPoint2D from, to;
        // Both ends are read before either is added, so the line contributes two vertices or none.
        if (line && SUCCEEDED(line->QueryCoords(points[0].get(), points[1].get())) &&
            ReadCoords(points[0].get(), &from) && ReadCoords(points[1].get(), &to)) {
          (void)out.Add(from);
          (void)out.Add(to);
        }
        break;
      }
      case kGeometryCircularArc: {
        auto arc = kest::QueryTo<ICircularArc>(geometry);
        CPoint2D from, between, to;
        if (arc &&
            SUCCEEDED(
                arc->QueryCoordsByThreePoints(points[0].get(), points[1].get(), points[2].get())) &&
            ReadCoords(points[0].get(), &from) && ReadCoords(points[1].get(), &between) &&
            ReadCoords(points[2].get(), &to)) {
          (void)out.Add(from);
          (void)out.Add(between);
          (void)out.Add(to);
        }
        break;
      }
      default:
        break;
    }
  } catch (...) {
    // Out of memory: the vertices listed so far stay.
  }
}

namespace {

// Appends the segments of a path or ring to out: false when the part offers no segment
// collection or a segment cannot be had.
bool AppendSegmentsOf(IUnknown* part, std::vector<kest::ComPtr<ISegment>>& out) {
  auto collection = kest::QueryTo<ISegmentCollection>(part);
  LONG n = 0;
  if (!collection || FAILED(collection->get_SegmentCount(&n))) return false;
  for (LONG i = 0; i < n; ++i) {
    kest::ComPtr<ISegment> s;
    // Success without a segment counts as a failure too, so no null pointer enters out. Segments
    // appended before the failure stay there, and the caller decides whether to use them.
    if (FAILED(collection->get_Segment(i, s.put())) || !s) return false;
    out.push_back(s);
  }
  return true;
}

// Appends the segments of every part of a geometry of parts: false as for AppendSegmentsOf, or
// when the geometry has no part collection.
bool AppendSegmentsOfParts(IGeometry* geometry, std::vector<kest::ComPtr<ISegment>>& out) {
  auto parts = kest::QueryTo<IGeometryCollection>(geometry);
  LONG n = 0;
  if (!parts || FAILED(parts->get_GeometryCount(&n))) return false;
  for (LONG i = 0; i < n; ++i) {
    kest::ComPtr<IGeometry> part;
    // The first bad part ends the walk; later parts are not tried, though what was gathered before
    // it stays in out.
    if (FAILED(parts->get_Geometry(i, part.put())) || !AppendSegmentsOf(part.get(), out))
      return false;
  }
  return true;
}

}  // namespace

// Answers 1 for a hit, 0 for a miss and -1 when the search itself fails. PassesThrough treats -1
// as a miss, whereas CollectSegmentRecords gives up on it.
int CSnapGeometryHelper::ThroughTest(ISegment* segment, const CPoint2D& p) noexcept {
  if (!segment || !points[0] || !points[1] || FAILED(points[0]->PutCoords(p.x, p.y))) return -1;
  double along = 0, distance = 0;
  if (FAILED(
          segment->QueryPointAndDistance(points[0].get(), 1, points[1].get(), &along, &distance))) {
    return -1;
  }
  // The limit is inclusive: with an epsilon of 1e-8, a distance of 1e-8 gives 1 and 2e-8 gives 0.
  return distance <= epsilon ? 1 : 0;
}

bool CSnapGeometryHelper::PassesThrough(ISegment* segment, const CPoint2D& p) noexcept {
  return ThroughTest(segment, p) == 1;
}

bool CSnapGeometryHelper::RecordOf(ISegment* segment, CSegmentRecord* record) noexcept {
  // The scratch points are lent out here, so the p that ThroughTest put into points[0] cannot be
  // relied on afterwards; ThroughTest puts it anew for each segment.
  return ReadSegmentRecord(segment, points[0].get(), points[1].get(), record);
}

std::vector<CSegmentRecord> CSnapGeometryHelper::RecordsOf(
    const std::vector<kest::ComPtr<ISegment>>& segments, const CPoint2D* through) noexcept {
  std::vector<CSegmentRecord> out;
  try {
    for (const auto& s : segments) {
      CSegmentRecord record;
      // A null through means no filter: every segment goes on to be converted.
      if (through && !PassesThrough(s.get(), *through)) continue;
      // An unreadable segment is left out, so the result can be shorter than segments and its
      // indexes need not match.
      if (RecordOf(s.get(), &record)) out.push_back(record);
    }
  } catch (...) {
    // Out of memory: the records made so far stay.
  }
  return out;
}

std::vector<CSegmentRecord> CSnapGeometryHelper::SegmentRecordsThrough(ISegment* segment,
                                                                       const CPoint2D& p) noexcept {
  if (!segment) return {};
  try {
    // Building the one-element list allocates and can throw, hence the try although RecordsOf
    // itself is noexcept.
    return RecordsOf({kest::ComPtr<ISegment>(segment)}, &p);
  } catch (...) {
    return {};
  }
}

std::vector<CSegmentRecord> CSnapGeometryHelper::PathRecordsThrough(IUnknown* path,
                                                                    const CPoint2D& p) noexcept {
  try {
    std::vector<kest::ComPtr<ISegment>> segments;
    (void)AppendSegmentsOf(path, segments);  // the segments read before a failure still count
    return RecordsOf(segments, &p);
  } catch (...) {
    return {};
  }
}

std::vector<CSegmentRecord> CSnapGeometryHelper::PartRecordsThrough(IGeometry* geometry,
                                                                    const CPoint2D& p) noexcept {
  try {
    std::vector<kest::ComPtr<ISegment>> segments;
    (void)AppendSegmentsOfParts(geometry, segments);  // as PathRecordsThrough
    return RecordsOf(segments, &p);
  } catch (...) {
    return {};
  }
}

std::vector<CSegmentRecord> CSnapGeometryHelper::PathRecords(IUnknown* path) noexcept {
  try {
    std::vector<kest::ComPtr<ISegment>> segments;
    (void)AppendSegmentsOf(path, segments);  // the segments read before a failure still count
    return RecordsOf(segments, nullptr);
  } catch (...) {
    return {};
  }
}

std::vector<CSegmentRecord> CSnapGeometryHelper::PolylineRecords(IGeometry* polyline) noexcept {
  // The type test keeps out polygons, which also offer a part collection; PartRecordsThrough has
  // no such test.
  LONG type = kGeometryNull;
  if (!polyline || FAILED(polyline->get_GeometryType(&type)) || type != kGeometryPolyline)
    return {};
  try {
    std::vector<kest::ComPtr<ISegment>> segments;
    (void)AppendSegmentsOfParts(polyline, segments);  // as PathRecords
    return RecordsOf(segments, nullptr);
  } catch (...) {
    return {};
  }
}

std::vector<CSegmentRecord> CSnapGeometryHelper::SegmentRecords(ISegment* segment) noexcept {
  if (!segment) return {};
  try {
    return RecordsOf({kest::ComPtr<ISegment>(segment)}, nullptr);
  } catch (...) {
    return {};
  }
}

// An empty result can mean a failed read, a geometry without segments or a type not handled here,
// such as a ring or polygon; the caller cannot tell which.
std::vector<CSegmentRecord> CSnapGeometryHelper::AllSegmentRecords(IGeometry* geometry) noexcept {
  LONG type = kGeometryNull;
  if (!geometry || FAILED(geometry->get_GeometryType(&type))) return {};
  switch (type) {
    case kGeometryPath:
      return PathRecords(geometry);
    case kGeometryPolyline:
      return PolylineRecords(geometry);
    case kGeometryLine:
    case kGeometryCircularArc:
      return SegmentRecords(kest::QueryTo<ISegment>(geometry).get());
    default:
      return {};
  }
}

// Returns 0 when the search ran, even if no segment passes through p, and 1 when it could not be
// completed. With three segments of which only the second passes, one record is appended and the
// result is 0.
LONG CSnapGeometryHelper::CollectSegmentRecords(IGeometry* geometry, const CPoint2D& p,
                                                CGrowableArray<CSegmentRecord>& out) noexcept {
  if (!geometry || !points[0] || !points[1] || !points[2]) return 1;
  try {
    LONG type = 0;
    if (FAILED(geometry->get_GeometryType(&type))) return 1;

    // The segments to search, by geometry type.
    std::vector<kest::ComPtr<ISegment>> segments;
    switch (type) {
      case kGeometryPath:
        if (!AppendSegmentsOf(geometry, segments)) return 1;
        break;
      case kGeometryPolyline:
        if (!AppendSegmentsOfParts(geometry, segments)) return 1;
        break;
      case kGeometryLine:
      case kGeometryCircularArc:
        segments.push_back(kest::QueryTo<ISegment>(geometry));
        // The query result is checked after it is stored; a null entry does no harm, as the list
        // is local and dropped on return.
        if (!segments.back()) return 1;
        break;
      default:
        return 1;
    }
    // Having no segments at all answers 1, unlike having some that all miss p.
    if (segments.empty()) return 1;

    // Those passing within epsilon of p, in order; a search that fails fails the whole.
    std::vector<kest::ComPtr<ISegment>> through;
    // All tests finish before out is touched, so a failing test on the last segment does not leave
    // records of the earlier ones behind.
    for (const auto& s : segments) {
      const int test = ThroughTest(s.get(), p);
      if (test < 0) return 1;
      if (test == 1) through.push_back(s);
    }
    // The list is already filtered, so null avoids a second search. A segment whose record cannot
    // be read is dropped here without changing the result.
    for (const CSegmentRecord& record : RecordsOf(through, nullptr)) (void)out.Add(record);
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // namespace kest::edit
