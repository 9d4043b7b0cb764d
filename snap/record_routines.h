// Plane routines over lists of segment records and points: the crossings of every pair of
// records, the nearest of a list of points within a tolerance, the arc over a segment that
// continues another segment tangentially, and the two points that fix the direction of travel
// at an end of a record.
#pragma once

#include <vector>

#include "snap/segment_record.h"

namespace kest::edit {

// The crossings of every pair i < j of records (CSegmentRecord::Intersect with extendLines), all
// points of each pair appended in pair order.
std::vector<CPoint2D> IntersectRecords(const std::vector<CSegmentRecord>& records, int extendLines);
// The crossings within a, then within b, then of every pair (a[i], b[j]) in that order.
std::vector<CPoint2D> IntersectRecords(const std::vector<CSegmentRecord>& a,
                                       const std::vector<CSegmentRecord>& b, int extendLines);

// The point of points nearest to p among those strictly closer than tolerance: the first such
// point starts the search, a later one replaces it only when strictly nearer. 1 with nearest
// and distance set (either may be null), or 0 with both untouched when none is closer.
int NearestPointWithin(const std::vector<CPoint2D>& points, const CPoint2D& p, double tolerance,
                       CPoint2D* nearest, double* distance) noexcept;

// The arc from seg.start to seg.end whose centre lies on the perpendicular of other through its
// end (atOtherEnd non-zero) or through its start. The arc runs in the direction of other where
// they meet: with atOtherEnd it leaves seg.start heading the way other arrives at its end;
// without, it arrives at seg.end heading the way other leaves its start. 1 with out set, or 0
// (out untouched) when either segment has no length or the centre does not exist (the
// perpendicular is parallel to seg's bisector).
int ArcOverSegment(const CLineSeg& seg, const CLineSeg& other, int atOtherEnd,
                   CArc3P* out) noexcept;

// Two points whose direction from out[0] to out[1] is the direction of travel at the end (atEnd
// non-zero) or at the start of record: a line gives its start and end either way; an arc the
// end point and a point a radius length along its tangent, ordered along the travel (a straight
// arc behaves as its chord). Always 1.
int TangentPointPair(const CSegmentRecord& record, int atEnd, CPoint2D out[2]) noexcept;

}  // namespace kest::edit
