// GeometryBag (type 4): an ordered list of any geometries, held by reference.
#pragma once

#include "geometry/collection_object.h"

namespace kest::platform {

class CGeometryBag : public TCollection<IGeometry> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CGeometryBag)
  KEST_INTERFACE(IGeometry)
  KEST_INTERFACE(IGeometryCollection)
  KEST_INTERFACE(IClone)
  KEST_INTERFACE(IProximity)
  KEST_INTERFACE(ISpatialRelation)
  KEST_INTERFACE(IGeometryTransform)
  KEST_INTERFACE(IGeometryImpl)
  KEST_END_INTERFACE_MAP()

 protected:
  LONG Type() const noexcept override { return kGeometryBag; }
  // Any geometry of ours, except one that would make the bag contain itself.
  HRESULT Accept(IGeometry* part, kest::ComPtr<IGeometry>* stored) override;
  HRESULT Assign(const DecodedArrays&) override { return E_NOTIMPL; }
};

}  // namespace kest::platform
