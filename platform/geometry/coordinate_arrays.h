// The coordinate-array layout of ICoordinateArrays (described in kestplatform/geometry.h):
// writing a geometry's arrays and reading arrays back into parts.
#pragma once

#include <vector>

#include "geometry/geometry_impl.h"
#include "kestrt/automation.h"

namespace kest::platform {

// Fills coordinates and counts (cleared first) with new arrays describing v. E_INVALIDARG for a
// bag or a geometry whose members are not ours.
HRESULT EncodeCoordinateArrays(const GeometryView& v, VARIANT* coordinates, VARIANT* counts);

// Arrays read back: the type code they name and, per part, its points and point codes.
struct DecodedArrays {
  LONG type = kGeometryNull;
  std::vector<std::vector<plane::Pt>> points;
  std::vector<std::vector<LONG>> codes;
};
// Reads VT_ARRAY|VT_R8 and VT_ARRAY|VT_I4 arrays (also by reference). E_INVALIDARG for arrays
// that do not follow the layout.
HRESULT DecodeCoordinateArrays(const VARIANT* coordinates, const VARIANT* counts,
                               DecodedArrays* out);

// The part that the points and codes of one decoded part describe. E_INVALIDARG when a through
// point has no vertex after it or a part starts with one.
HRESULT BuildPart(const std::vector<plane::Pt>& points, const std::vector<LONG>& codes,
                  PartData* part);

}  // namespace kest::platform
