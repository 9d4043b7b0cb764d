/*
 * Intersects the segments of a collection pairwise and returns the crossing nearest to a point
 * together with the segments that meet there. FindIntersection flattens the collection into
 * segment records, has IntersectRecords find the crossings, picks one with NearestPointWithin and
 * lets PolylineThrough turn the records through it back into platform geometry. The class
 * factories made by the constructor feed PolylineThrough, and the three scratch points carry
 * coordinates into each new segment, so one object cannot run two searches at once.
 */
#include "snap/snap_intersect.h"

#include <vector>

#include "snap/object_factories.h"
#include "snap/record_routines.h"

namespace kest::edit {

CSnapInterSect::CSnapInterSect() noexcept
    : pointFactory_(FactoryOf(CLSID_Point)),
      arcFactory_(FactoryOf(CLSID_CircularArc)),
      lineFactory_(FactoryOf(CLSID_Line)),
      pathFactory_(FactoryOf(CLSID_Path)),
      polylineFactory_(FactoryOf(CLSID_Polyline)) {
  // When a factory is absent the scratch points stay null. FindIntersection takes that as its sign
  // to answer E_FAIL, so PolylineThrough can use the factories and points without checking them.
  if (!pointFactory_ || !arcFactory_ || !lineFactory_ || !pathFactory_ || !polylineFactory_) return;
  for (auto& p : scratch_) p = NewFrom<IPoint>(pointFactory_.get());
}

CSnapInterSect::~CSnapInterSect() = default;

kest::ComPtr<IGeometry> CSnapInterSect::PolylineThrough(const std::vector<CSegmentRecord>& records,
                                                        const CPoint2D& p) noexcept {
  auto polyline = NewFrom<IGeometryCollection>(polylineFactory_.get());
  if (!polyline) return nullptr;
  for (const CSegmentRecord& r : records) {
    // If no record contains p the result is an empty polyline, not null, and FindIntersection
    // still reports a hit.
    if (!r.ContainsPoint(p)) continue;
    kest::ComPtr<ISegment> segment;
    if (r.isLine) {
      auto line = NewFrom<ILine>(lineFactory_.get());
      if (!line || FAILED(scratch_[0]->PutCoords(r.line.start.x, r.line.start.y)) ||
          FAILED(scratch_[1]->PutCoords(r.line.end.x, r.line.end.y)) ||
          FAILED(line->PutCoords(scratch_[0].get(), scratch_[1].get()))) {
        return nullptr;
      }
      segment = line;
    } else {
      auto arc = NewFrom<ICircularArc>(arcFactory_.get());
      if (!arc || FAILED(scratch_[0]->PutCoords(r.arc.start.x, r.arc.start.y)) ||
          FAILED(scratch_[1]->PutCoords(r.arc.middle.x, r.arc.middle.y)) ||
          FAILED(scratch_[2]->PutCoords(r.arc.end.x, r.arc.end.y)) ||
          FAILED(arc->PutCoordsByThreePoints(scratch_[0].get(), scratch_[1].get(),
                                             scratch_[2].get()))) {
        return nullptr;
      }
      segment = arc;
    }
    // Each record is a segment of its own: disjoint records never join into one path.
    auto path = NewFrom<ISegmentCollection>(pathFactory_.get());
    if (!path || FAILED(path->AddSegment(segment.get()))) return nullptr;
    auto pathGeometry = path.As<IGeometry>();
    if (!pathGeometry || FAILED(polyline->AddGeometry(pathGeometry.get()))) return nullptr;
  }
  return polyline.As<IGeometry>();
}

HRESULT CSnapInterSect::FindIntersection(IGeometryCollection* collection, const double box[4],
                                         CPoint2D& p, IGeometry** out) noexcept {
  if (!active_) return S_OK;
  if (!collection || !box || !out) return E_INVALIDARG;
  if (!scratch_[0] || !scratch_[1] || !scratch_[2]) return E_FAIL;
  try {
    std::vector<CSegmentRecord> records;
    LONG count = 0;
    if (FAILED(collection->get_GeometryCount(&count))) return E_FAIL;
    for (LONG i = 0; i < count; ++i) {
      kest::ComPtr<IGeometry> geometry;
      if (FAILED(collection->get_Geometry(i, geometry.put())) || !geometry) continue;
      const std::vector<CSegmentRecord> some = helper_.AllSegmentRecords(geometry.get());
      records.insert(records.end(), some.begin(), some.end());
    }
    if (records.empty()) return S_OK;

    const std::vector<CPoint2D> crossings = IntersectRecords(records, extendLines_);
    // Only the x sides of the box count: a box from 10 to 14 gives a tolerance of 2, whatever its
    // height.
    const double tolerance = (box[2] - box[0]) / 2;
    CPoint2D nearest;
    if (!NearestPointWithin(crossings, p, tolerance, &nearest, nullptr)) return S_OK;

    kest::ComPtr<IGeometry> result = PolylineThrough(records, nearest);
    if (!result) return E_FAIL;
    // The caller's values change only once the polyline exists, so a failure above leaves p where
    // it was.
    p = nearest;
    *out = result.Detach();
    // S_FALSE is a success code, so SUCCEEDED cannot tell a hit from a miss; callers have to
    // compare the value.
    return S_FALSE;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace kest::edit
