// Searches of the vertices and segments of platform geometries. Vertices are numbered in segment
// order: each segment gives its start and, for a circular arc, then its through point; the end
// of the last segment takes the number after all of them. "segments" is a path or ring (any
// object answering ISegmentCollection). Index arrays are variants of 32-bit integers with lower
// bound 0, empty (VT_EMPTY) when nothing was found.
#pragma once

#include <vector>

#include "editor/variant_array.h"
#include "kestplatform/geometry.h"
#include "snap/point2d.h"

namespace kest::edit {

// The vertices of segments in their numbering order. False for a null argument or an object
// without segment collection; an empty list when it has no segments.
bool SegmentVertexList(IUnknown* segments, std::vector<CPoint2D>& out) noexcept;

// The index of the segment nearest to p (PointSegmentDistance), the first of equally near ones,
// and that segment in *segment (may be null). -2 for a null segments or p, -1 without segments.
LONG FindNearestSegmentOfPart(IUnknown* segments, IPoint* p,
                              kest::ComPtr<ISegment>* segment) noexcept;

// The number of the vertex nearest to p (the first of equally near ones), its coordinates and
// distance (either may be null). -2 for a null segments or p, -1 without segments.
LONG FindNearestVertex(IUnknown* segments, IPoint* p, CPoint2D* nearest, double* distance) noexcept;

// As FindNearestVertex, counting only vertices at a distance of at most tolerance; -1 when none
// is, and for a negative or not-a-number tolerance.
LONG FindNearestVertexWithin(IUnknown* segments, IPoint* p, double tolerance,
                             double* distance) noexcept;

// With all: the numbers of every vertex within tolerance, in numbering order; without: the one
// number of FindNearestVertexWithin. Empty when none.
CLongArrayVariant FindVerticesWithin(IUnknown* segments, IPoint* p, double tolerance, bool all);

// FindNearestVertexWithin on every part of geometry (each as a path): the nearest of the parts'
// vertices wins, the first part on ties; its part number goes to *part (may be null). -1 when
// none, -2 for a null geometry or p.
LONG FindNearestPartVertexWithin(IUnknown* geometry, IPoint* p, double tolerance,
                                 LONG* part) noexcept;
// The same, and -1 for a zero tolerance.
LONG FindNearestPartVertexWithinNonZero(IUnknown* geometry, IPoint* p, double tolerance,
                                        LONG* part) noexcept;

// With all: FindVerticesWithin of every part, as two parallel arrays: the vertex numbers (the
// result) and their part numbers (*parts). Without: the single pair of
// FindNearestPartVertexWithin. Both empty when none; parts may be null.
CLongArrayVariant FindPartVerticesWithin(IUnknown* geometry, IPoint* p, double tolerance, bool all,
                                         CLongArrayVariant* parts);
// As FindPartVerticesWithin, but with all each part gives only its nearest vertex within
// tolerance; a zero tolerance gives nothing.
CLongArrayVariant FindPartNearestVerticesWithin(IUnknown* geometry, IPoint* p, double tolerance,
                                                bool all, CLongArrayVariant* parts);

// A new index array holding values in order; empty for no values (or when it cannot be made).
CLongArrayVariant MakeIndexArray(const std::vector<LONG>& values);

// Bound of dimension 1 of the array a variant carries; 0 for a null variant, one without an
// array or a failing call.
LONG SafeArrayLowerBound(const VARIANT* array) noexcept;
LONG SafeArrayUpperBound(const VARIANT* array) noexcept;

}  // namespace kest::edit
