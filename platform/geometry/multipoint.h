// Multipoint (type 5): point members. IPointCollection copies coordinates in and out;
// IGeometryCollection keeps and hands out the point objects themselves.
#pragma once

#include "geometry/collection_object.h"

namespace kest::platform {

class CMultipoint : public TCollection<IMultipoint>, public IPointCollection {
 public:
  KEST_BEGIN_INTERFACE_MAP(CMultipoint)
  KEST_INTERFACE(IMultipoint)
  KEST_INTERFACE_AS(IGeometry, IMultipoint)
  KEST_INTERFACE(IPointCollection)
  KEST_INTERFACE(IGeometryCollection)
  KEST_INTERFACE(IClone)
  KEST_INTERFACE(IProximity)
  KEST_INTERFACE(ISpatialRelation)
  KEST_INTERFACE(IGeometryTransform)
  KEST_INTERFACE(ICoordinateArrays)
  KEST_INTERFACE(IGeometryImpl)
  KEST_END_INTERFACE_MAP()

  // IPointCollection
  [[nodiscard]] HRESULT get_PointCount(LONG* count) override;
  [[nodiscard]] HRESULT get_Point(LONG index, IPoint** point) override;
  [[nodiscard]] HRESULT AddPoint(IPoint* point) override;
  [[nodiscard]] HRESULT RemovePoints(LONG index, LONG count) override;
  [[nodiscard]] HRESULT RemoveAllPoints() override;
  // Moves member index in place (the point object itself, wherever else it is held).
  [[nodiscard]] HRESULT UpdatePoint(LONG index, IPoint* point) override;

 protected:
  LONG Type() const noexcept override { return kGeometryMultipoint; }
  HRESULT Accept(IGeometry* part, kest::ComPtr<IGeometry>* stored) override;
  HRESULT Assign(const DecodedArrays& arrays) override;
};

}  // namespace kest::platform
