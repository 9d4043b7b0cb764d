// Between the data component's plain shapes and the geometry component's objects. The objects
// are built directly from their content, and our own polylines and polygons are read from it;
// any other geometry is read through its interfaces.
#pragma once

#include "data/shape.h"
#include "kestplatform/geometry.h"

namespace kest::platform::data {

// A new geometry object of the shape's kind: Point, Multipoint, Polyline of paths or Polygon of
// rings of Line and CircularArc segments. Throws HResultError.
kest::ComPtr<IGeometry> MakeGeometry(const Shape& shape);

// The shape of any geometry object: a point, a multipoint, a polyline (also from a path, line or
// arc), a polygon (also from a ring or an envelope), or a bag whose members are all of one of
// those kinds. Throws HResultError(E_INVALIDARG) for anything else.
Shape ShapeOf(IGeometry* geometry);

// A new empty geometry object of the class for a geometry type code (point, multipoint, polyline,
// polygon, geometry bag); throws for other codes.
kest::ComPtr<IGeometry> MakeEmptyGeometry(LONG type);

}  // namespace kest::platform::data
