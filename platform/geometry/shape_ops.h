// Operations on geometry views shared by the geometry classes and the geometry operator: bounds,
// emptiness, walking the parts, exact distances and point location (arcs exact), structural
// equality and deep copies.
#pragma once

#include <functional>

#include "geometry/geometry_impl.h"

namespace kest::platform {

bool IsAreaType(LONG type);  // polygon, ring, envelope

// Exact bounds (arcs by their extreme points), normalised; unset for an empty geometry.
plane::Box BoundsOf(const GeometryView& v);
// Nothing there: no point, no part with a point, an unset envelope, point or segment.
bool IsEmptyView(const GeometryView& v);

// The outline of a rectangle as a closed part: (XMin, YMin), (XMin, YMax), (XMax, YMax),
// (XMax, YMin), (XMin, YMin), from the raw bounds.
PartData EnvelopeRing(const plane::Box& raw);

// Calls f(part, partIndex) for every part: a path or ring itself, each part of a polyline or
// polygon, a segment as a one-segment part, an envelope's outline, a point or every member of a
// multipoint as a lone point, and the parts of a bag's members (partIndex = member index).
void ForEachPart(const GeometryView& v, const std::function<void(const PartData&, LONG)>& f);

// The exact distance from p to v: 0 inside or on an area; +infinity for an empty geometry.
double DistanceToPoint(const GeometryView& v, const plane::Pt& p);

enum class Where { kOutside, kBoundary, kInside };
// Where p lies relative to an area (polygon, ring, envelope; anything else is all boundary
// and outside). A polygon's rings combine even-odd; one ring is located exactly with its arcs,
// several through GEOS after an exact boundary test.
Where LocateInArea(const GeometryView& area, const plane::Pt& p);

// The on-curve tolerance at p for geometry bounds b.
double OnCurveTolerance(const plane::Pt& p, const plane::Box& b);

// Type, parts in order, segment kinds and every coordinate, compared exactly.
bool SameContent(const GeometryView& a, const GeometryView& b);

// An independent copy of every part and member.
kest::ComPtr<IGeometry> DeepCopy(const GeometryView& v);

}  // namespace kest::platform
