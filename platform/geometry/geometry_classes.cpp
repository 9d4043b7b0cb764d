// The geometry component's part of the platform class table.
#include "core/class_table.h"
#include "geometry/creators.h"
#include "kestplatform/geometry.h"

namespace kest::platform {

// The table is static, so the returned span stays valid after the call. Creators are weak
// references, so an entry's function can be null and must be tested before use. A new class needs
// a line here and a creator declaration in creators.h.
std::span<const kest::ClassEntry> GeometryClasses() noexcept {
  static const kest::ClassEntry table[] = {
      {&CLSID_Point, CreatePoint, "Point", 0},
      {&CLSID_Envelope, CreateEnvelope, "Envelope", 0},
      {&CLSID_Line, CreateLine, "Line", 0},
      {&CLSID_CircularArc, CreateCircularArc, "CircularArc", 0},
      {&CLSID_Path, CreatePath, "Path", 0},
      {&CLSID_Ring, CreateRing, "Ring", 0},
      {&CLSID_Polyline, CreatePolyline, "Polyline", 0},
      {&CLSID_Polygon, CreatePolygon, "Polygon", 0},
      {&CLSID_Multipoint, CreateMultipoint, "Multipoint", 0},
      {&CLSID_GeometryBag, CreateGeometryBag, "GeometryBag", 0},
      {&CLSID_GeometryOperator, CreateGeometryOperator, "GeometryOperator", 0},
  };
  return table;
}

}  // namespace kest::platform
