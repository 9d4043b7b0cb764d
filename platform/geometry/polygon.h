// Polygon (type 3): rings as parts, combined even-odd (a ring inside another is a hole).
#pragma once

#include "geometry/collection_object.h"

namespace kest::platform {

class CPolygon : public TCollection<IPolygon> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CPolygon)
  KEST_INTERFACE(IPolygon)
  KEST_INTERFACE_AS(IGeometry, IPolygon)
  KEST_INTERFACE(IGeometryCollection)
  KEST_INTERFACE(IClone)
  KEST_INTERFACE(IProximity)
  KEST_INTERFACE(ISpatialRelation)
  KEST_INTERFACE(IGeometryTransform)
  KEST_INTERFACE(ICoordinateArrays)
  KEST_INTERFACE(IGeometryImpl)
  KEST_END_INTERFACE_MAP()

 protected:
  LONG Type() const noexcept override { return kGeometryPolygon; }
  HRESULT Accept(IGeometry* part, kest::ComPtr<IGeometry>* stored) override;
  HRESULT Assign(const DecodedArrays& arrays) override { return AssignParts(arrays, true); }
};

}  // namespace kest::platform
