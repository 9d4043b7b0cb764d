// Path (type 2): an open or closed sequence of segments, or a lone point.
#pragma once

#include "geometry/part_object.h"

namespace kest::platform {

class CPath : public TPart<IPath> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CPath)
  KEST_INTERFACE(IPath)
  KEST_INTERFACE_AS(IGeometry, IPath)
  KEST_INTERFACE(IPointCollection)
  KEST_INTERFACE(ISegmentCollection)
  KEST_INTERFACE(IClone)
  KEST_INTERFACE(IProximity)
  KEST_INTERFACE(ISpatialRelation)
  KEST_INTERFACE(IGeometryTransform)
  KEST_INTERFACE(ICoordinateArrays)
  KEST_INTERFACE(IGeometryImpl)
  KEST_END_INTERFACE_MAP()
};

}  // namespace kest::platform
