// A helper of the snap agent and its node search: it keeps the class factory of the platform's
// point class and three scratch points, lists the vertices of a geometry, and collects the
// segment records that pass through a point. Not thread-safe: every call reuses the scratch
// points.
#pragma once

#include "kestplatform/geometry.h"
#include "snap/growable_array.h"
#include "snap/segment_record.h"

namespace kest::edit {

struct CSnapGeometryHelper {
  CSnapGeometryHelper() noexcept;
  CSnapGeometryHelper(const CSnapGeometryHelper&) = delete;
  CSnapGeometryHelper& operator=(const CSnapGeometryHelper&) = delete;
  ~CSnapGeometryHelper();

  // Appends the vertices of geometry to out: a point; the points of a path, multipoint or ring,
  // or of every part of a polygon or polyline; the four corners of an envelope as (XMax, YMax),
  // (XMax, YMin), (XMin, YMax), (XMin, YMin); the two ends of a line; start, through point and
  // end of a circular arc. Nothing for any other type, and nothing when the platform's point
  // class could not be obtained for a line or an arc.
  void CollectVertices(IGeometry* geometry, CGrowableArray<CPoint2D>& out) noexcept;

  // Appends a record for every segment of a path, polyline, line or circular arc that passes
  // within epsilon of p: 0, or 1 for a null geometry, another type, a geometry without segments
  // or parts, or a failed search.
  LONG CollectSegmentRecords(IGeometry* geometry, const CPoint2D& p,
                             CGrowableArray<CSegmentRecord>& out) noexcept;

  kest::ComPtr<IClassFactory> pointFactory;
  kest::ComPtr<IPoint> points[3];
  double epsilon = 1e-8;
};

}  // namespace kest::edit
