// Ring (type 11): a part that outlines an area; its point count includes the closing vertex. It
// answers IPath as well.
#pragma once

#include "geometry/part_object.h"

namespace kest::platform {

class CRing : public TPart<IRing> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CRing)
  KEST_INTERFACE(IRing)
  KEST_INTERFACE_AS(IPath, IRing)
  KEST_INTERFACE_AS(IGeometry, IRing)
  KEST_INTERFACE(IPointCollection)
  KEST_INTERFACE(ISegmentCollection)
  KEST_INTERFACE(IClone)
  KEST_INTERFACE(IProximity)
  KEST_INTERFACE(ISpatialRelation)
  KEST_INTERFACE(IGeometryTransform)
  KEST_INTERFACE(ICoordinateArrays)
  KEST_INTERFACE(IGeometryImpl)
  KEST_END_INTERFACE_MAP()

  // IRing
  [[nodiscard]] HRESULT get_IsClosed(VARIANT_BOOL* closed) override;
  [[nodiscard]] HRESULT Close() override;
};

}  // namespace kest::platform
