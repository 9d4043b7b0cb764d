// The parts of a shape as the noding takes them (from a geometry object or from coordinate
// arrays), with the kind of shape they are rebuilt as.
#pragma once

#include <vector>

#include "geometry/coordinate_arrays.h"
#include "geometry/geometry_impl.h"
#include "topology/planar_graph.h"

namespace kest::platform::topology {

struct ShapeParts {
  // kGeometryPolyline (also for a path, line or arc), kGeometryPolygon (also for a ring or an
  // envelope), kGeometryPoint, kGeometryMultipoint, or kGeometryNull for anything else.
  LONG kind = kGeometryNull;
  std::vector<InputPart> parts;  // empty parts are left out
};

ShapeParts PartsOfView(const GeometryView& view);
// E_INVALIDARG for arrays whose parts cannot be read.
HRESULT PartsOfArrays(const DecodedArrays& arrays, ShapeParts* out);

}  // namespace kest::platform::topology
