// The crossing of candidate segments nearest to a point: the segments of the paths, polylines
// and single segments of a collection are intersected pairwise (straight pairs on their carrying
// lines), and the crossing nearest to the point within half the box width is taken, with the
// segments that pass through it.
#pragma once

#include "kestplatform/geometry.h"
#include "snap/segment_record.h"
#include "snap/snap_geometry_helper.h"

namespace kest::edit {

class CSnapInterSect {
 public:
  // Obtains the class factories of Point, CircularArc, Line, Path and Polyline, and the scratch
  // points only when all five were obtained.
  CSnapInterSect() noexcept;
  CSnapInterSect(const CSnapInterSect&) = delete;
  CSnapInterSect& operator=(const CSnapInterSect&) = delete;
  virtual ~CSnapInterSect();

  void SetActive(LONG flag) noexcept { active_ = flag; }
  void SetExtendLines(LONG flag) noexcept { extendLines_ = flag; }

  // S_OK, nothing done, when inactive. E_INVALIDARG for a null collection, box or out; E_FAIL
  // without the platform's classes. Otherwise the segment records of every path, polyline,
  // line and arc of the collection (polygons give none) are intersected pairwise; the crossing
  // nearest to p and strictly closer than (box[2] - box[0]) / 2 is taken (the first on ties).
  // With one: *out becomes a new polyline with one path of one segment for every record that
  // passes through it, in record order, p moves to it, and the result is S_FALSE (1). Without
  // one: S_OK, p and *out left as they are.
  HRESULT FindIntersection(IGeometryCollection* collection, const double box[4], CPoint2D& p,
                           IGeometry** out) noexcept;

 private:
  // The polyline of one-segment paths of the records through p; null on any failure.
  kest::ComPtr<IGeometry> PolylineThrough(const std::vector<CSegmentRecord>& records,
                                          const CPoint2D& p) noexcept;

  kest::ComPtr<IClassFactory> pointFactory_;
  kest::ComPtr<IClassFactory> arcFactory_;
  kest::ComPtr<IClassFactory> lineFactory_;
  kest::ComPtr<IClassFactory> pathFactory_;
  kest::ComPtr<IClassFactory> polylineFactory_;
  kest::ComPtr<IPoint> scratch_[3];
  CSnapGeometryHelper helper_;
  LONG active_ = 0;
  LONG extendLines_ = 1;
};

}  // namespace kest::edit
