// Free routines on single platform segments: reading one into a segment record, projecting a
// point onto it, distances, the degeneracy and side tests, and splitting circular arcs.
#pragma once

#include "kestplatform/geometry.h"
#include "snap/segment_record.h"

namespace kest::edit {

// Reads a line (isLine 1) or circular arc (start, through point, end) into *record through the
// caller's scratch points (their coordinates change). False, record untouched, for a null
// argument, another segment type or a failing call.
bool ReadSegmentRecord(ISegment* segment, IPoint* scratchA, IPoint* scratchB,
                       CSegmentRecord* record) noexcept;

// The foot of p on a line or circular arc (CSegmentRecord::Project: the carrying line or full
// circle) and its parameter, read through the two scratch points; p keeps its coordinates.
// E_INVALIDARG for a null argument, E_FAIL for another segment type or a failing read.
HRESULT ProjectOntoSegment(ISegment* segment, IPoint* p, IPoint* scratchA, IPoint* scratchB,
                           double* footX, double* footY, double* t) noexcept;

// True when start and end (and for an arc its through point) are NearlyEqual in both
// coordinates; false for a null or unreadable segment.
bool IsDegenerateSegment(ISegment* segment) noexcept;

// The distance from p to geometry (IProximity::QueryDistance); -1.0 on failure or for an empty
// geometry.
double PointGeometryDistance(IPoint* p, IGeometry* geometry) noexcept;
// For a degenerate segment the distance from p to its end, otherwise PointGeometryDistance;
// -1.0 on failure.
double PointSegmentDistance(IPoint* p, ISegment* segment) noexcept;

// The segment of geometry against which a side test of p is made: a line or arc is its own
// answer; for a path the first segment, replaced by every later segment whose projection
// parameter for p is below 0; for a polyline the first part's answer, replaced by a later part's
// answer whose parameter is below that of the first part's. E_INVALIDARG for a null argument or
// another type, E_FAIL for a path or polyline without segments.
HRESULT PickSegmentOfGeometry(IPoint* p, IGeometry* geometry,
                              kest::ComPtr<ISegment>* segment) noexcept;

// For a line from (x1, y1) to (x2, y2): *left = 1 when (x2 - x1)(py - y1) - (y2 - y1)(px - x1)
// > 0, else 0. S_FALSE and nothing written for an arc; E_INVALIDARG for a null argument.
HRESULT IsLeftOfSegment(IPoint* p, ISegment* segment, LONG* left) noexcept;
// IsLeftOfSegment of the segment itself or of the segment PickSegmentOfGeometry chooses.
HRESULT IsLeftOfGeometry(IPoint* p, IGeometry* geometry, LONG* left) noexcept;

// Splits the arc at parameter t, which must lie in [0, 1] (else E_INVALIDARG), into new arcs
// made from CArc3P::SubArc(0, t) and (t, 1). Either output may be null; a piece of no length
// stays null and the result is S_FALSE.
HRESULT SplitArcAt(ICircularArc* arc, double t, kest::ComPtr<ICircularArc>* first,
                   kest::ComPtr<ICircularArc>* second) noexcept;
// SplitArcAt at the parameter of the arc's through point.
HRESULT SplitArcAtThroughPoint(ICircularArc* arc, kest::ComPtr<ICircularArc>* first,
                               kest::ComPtr<ICircularArc>* second) noexcept;

}  // namespace kest::edit
