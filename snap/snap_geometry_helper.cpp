/*
 * Reads platform geometries into plain points and segment records. Both collecting methods branch
 * on the geometry's type code, ask for the matching interface and, for lines and arcs, let it
 * write into the shared scratch points, from which ReadCoords copies the numbers before the next
 * query overwrites them. Listing vertices is best effort and passes over what can't be read,
 * whereas collecting segments gives up with 1 when the search fails, so nothing is appended from a
 * half-searched geometry.
 */
#include "snap/snap_geometry_helper.h"

#include <vector>

#include "kestrt/creation.h"
#include "snap/geometry_routines.h"

namespace kest::edit {
namespace {

// A null point counts as a failed read, so callers can pass a query result unchecked. out changes
// only on success.
bool ReadCoords(IPoint* point, CPoint2D* out) {
  double x = 0, y = 0;
  if (!point || FAILED(point->QueryCoords(&x, &y))) return false;
  *out = {x, y};
  return true;
}

}  // namespace

CSnapGeometryHelper::CSnapGeometryHelper() noexcept {
  if (FAILED(CoGetClassObject(CLSID_Point, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                              pointFactory.put_void()))) {
    pointFactory.reset();
    return;  // without the point class the helper reads no segments
  }
  // Each slot is filled on its own, and a failed one stays null. The constructor reports nothing;
  // CollectSegmentRecords tests the slots instead.
  for (auto& p : points) {
    if (FAILED(pointFactory->CreateInstance(nullptr, IID_IPoint, p.put_void()))) p.reset();
  }
}

CSnapGeometryHelper::~CSnapGeometryHelper() = default;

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
        // An unreadable part is skipped and the later ones are still listed.
        for (LONG i = 0; i < n; ++i) {
          kest::ComPtr<IGeometry> part;
          if (SUCCEEDED(parts->get_Geometry(i, part.put())))
            AppendPointCollection(kest::QueryTo<IPointCollection>(part.get()).get(), out);
        }
        break;
      }
      case kGeometryEnvelope: {
        auto env = kest::QueryTo<IEnvelope>(geometry);
        double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
        // All four bounds are read before the first corner is added, so a failed read adds no
        // corner.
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

LONG CSnapGeometryHelper::CollectSegmentRecords(IGeometry* geometry, const CPoint2D& p,
                                                CGrowableArray<CSegmentRecord>& out) noexcept {
  if (!geometry || !points[0] || !points[1] || !points[2]) return 1;
  try {
    LONG type = 0;
    if (FAILED(geometry->get_GeometryType(&type))) return 1;

    // The segments to search, by geometry type.
    std::vector<kest::ComPtr<ISegment>> segments;
    // Stops at the first segment it can't read. Segments already pushed stay in the list, but the
    // callers then return 1 before the search, so none of them reaches out.
    const auto addSegmentsOf = [&segments](IUnknown* part) -> bool {
      auto collection = kest::QueryTo<ISegmentCollection>(part);
      LONG n = 0;
      if (!collection || FAILED(collection->get_SegmentCount(&n))) return false;
      for (LONG i = 0; i < n; ++i) {
        kest::ComPtr<ISegment> s;
        if (FAILED(collection->get_Segment(i, s.put())) || !s) return false;
        segments.push_back(s);
      }
      return true;
    };
    switch (type) {
      case kGeometryPath:
        if (!addSegmentsOf(geometry)) return 1;
        break;
      case kGeometryPolyline: {
        auto parts = kest::QueryTo<IGeometryCollection>(geometry);
        LONG n = 0;
        if (!parts || FAILED(parts->get_GeometryCount(&n))) return 1;
        for (LONG i = 0; i < n; ++i) {
          kest::ComPtr<IGeometry> part;
          if (FAILED(parts->get_Geometry(i, part.put())) || !addSegmentsOf(part.get())) return 1;
        }
        break;
      }
      case kGeometryLine:
      case kGeometryCircularArc:
        segments.push_back(kest::QueryTo<ISegment>(geometry));
        // A failed query has just pushed a null pointer, which the search below would dereference.
        if (!segments.back()) return 1;
        break;
      default:
        return 1;
    }
    if (segments.empty()) return 1;

    // Keep those passing within epsilon of p.
    std::vector<kest::ComPtr<ISegment>> through;
    if (FAILED(points[0]->PutCoords(p.x, p.y))) return 1;
    // points[0] holds p for the whole loop while points[1] is the output of each query. Hits are
    // therefore gathered first and read afterwards: reading a line or arc overwrites points[0],
    // and later segments would be measured from the wrong place.
    for (const auto& s : segments) {
      double along = 0, distance = 0;
      if (FAILED(
              s->QueryPointAndDistance(points[0].get(), 1, points[1].get(), &along, &distance))) {
        return 1;
      }
      // With the default 1e-8, p = (5, 0) keeps a line from (0, 0) to (10, 0) at distance 0 and
      // drops a parallel one at y = 0.001. Where two segments meet at p, both are kept.
      if (distance <= epsilon) through.push_back(s);
    }

    // From here a segment that can't be read, or is neither line nor arc, is left out without
    // changing the result, so 0 can come with fewer records than hits, or none.
    for (const auto& s : through) {
      CSegmentRecord record;
      if (auto line = s.As<ILine>()) {
        CPoint2D from, to;
        if (FAILED(line->QueryCoords(points[0].get(), points[1].get())) ||
            !ReadCoords(points[0].get(), &from) || !ReadCoords(points[1].get(), &to)) {
          continue;
        }
        (void)record.SetLine(CLineSeg(from, to));
      } else if (auto arc = s.As<ICircularArc>()) {
        CPoint2D from, between, to;
        if (FAILED(
                arc->QueryCoordsByThreePoints(points[0].get(), points[1].get(), points[2].get())) ||
            !ReadCoords(points[0].get(), &from) || !ReadCoords(points[1].get(), &between) ||
            !ReadCoords(points[2].get(), &to)) {
          continue;
        }
        (void)record.SetArc(CArc3P(from, between, to));
      } else {
        continue;
      }
      (void)out.Add(record);
    }
    return 0;
  } catch (...) {
    // Records appended before the exception stay in out.
    return 1;
  }
}

}  // namespace kest::edit
