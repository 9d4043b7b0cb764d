// A helper of the snap agent and its node search: it keeps the class factory of the platform's
// point class and three scratch points, lists the vertices of a geometry, and collects the
// segment records that pass through a point. Not thread-safe: every call reuses the scratch
// points.
#pragma once

#include <vector>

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

  // The record of one segment: a line record for a segment answering ILine, else an arc record
  // (start, through point, end) for one answering ICircularArc. False, record untouched, when
  // the segment cannot be read.
  bool RecordOf(ISegment* segment, CSegmentRecord* record) noexcept;
  // True when segment passes within epsilon of p (ISegment::QueryPointAndDistance).
  bool PassesThrough(ISegment* segment, const CPoint2D& p) noexcept;

  // The records of the segments that pass within epsilon of p: of one segment (none or one), of
  // a path (its segments in order) and of a geometry of parts (a polyline, polygon or bag: the
  // segments of every part in order). Segments that cannot be read are left out.
  std::vector<CSegmentRecord> SegmentRecordsThrough(ISegment* segment, const CPoint2D& p) noexcept;
  std::vector<CSegmentRecord> PathRecordsThrough(IUnknown* path, const CPoint2D& p) noexcept;
  std::vector<CSegmentRecord> PartRecordsThrough(IGeometry* geometry, const CPoint2D& p) noexcept;

  // The records of all segments: of a path, of every part of a polyline, of one segment. A
  // polygon (or any other geometry given as a polyline) gives none.
  std::vector<CSegmentRecord> PathRecords(IUnknown* path) noexcept;
  std::vector<CSegmentRecord> PolylineRecords(IGeometry* polyline) noexcept;
  std::vector<CSegmentRecord> SegmentRecords(ISegment* segment) noexcept;
  // PathRecords, PolylineRecords or SegmentRecords by the geometry's type; none for the others.
  std::vector<CSegmentRecord> AllSegmentRecords(IGeometry* geometry) noexcept;

  kest::ComPtr<IClassFactory> pointFactory;
  kest::ComPtr<IPoint> points[3];
  double epsilon = 1e-8;

 private:
  // 1 when segment passes within epsilon of p, 0 when not, -1 when the search fails.
  int ThroughTest(ISegment* segment, const CPoint2D& p) noexcept;
  // The records of segments in order (only those passing through *through, when given).
  std::vector<CSegmentRecord> RecordsOf(const std::vector<kest::ComPtr<ISegment>>& segments,
                                        const CPoint2D* through) noexcept;
};

}  // namespace kest::edit
