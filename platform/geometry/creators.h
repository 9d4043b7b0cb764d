// Creator functions of the geometry classes, one defined beside each class; the geometry table
// refers to each, so a missing one fails the link.
#pragma once

#include "kestrt/unknown.h"

namespace kest::platform {

#define KEST_GEOMETRY_CREATOR(name) \
  HRESULT Create##name(IUnknown* outer, REFIID iid, void** ppv) noexcept
KEST_GEOMETRY_CREATOR(Point);
KEST_GEOMETRY_CREATOR(Envelope);
KEST_GEOMETRY_CREATOR(Line);
KEST_GEOMETRY_CREATOR(CircularArc);
KEST_GEOMETRY_CREATOR(Path);
KEST_GEOMETRY_CREATOR(Ring);
KEST_GEOMETRY_CREATOR(Polyline);
KEST_GEOMETRY_CREATOR(Polygon);
KEST_GEOMETRY_CREATOR(Multipoint);
KEST_GEOMETRY_CREATOR(GeometryBag);
KEST_GEOMETRY_CREATOR(GeometryOperator);
#undef KEST_GEOMETRY_CREATOR

}  // namespace kest::platform
