// Envelope (type 8): four raw bounds, stored as put and never reordered.
#pragma once

#include "geometry/geometry_object.h"

namespace kest::platform {

class CEnvelope : public TGeometry<IEnvelope> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CEnvelope)
  KEST_INTERFACE(IEnvelope)
  KEST_INTERFACE_AS(IGeometry, IEnvelope)
  KEST_INTERFACE(IClone)
  KEST_INTERFACE(IProximity)
  KEST_INTERFACE(ISpatialRelation)
  KEST_INTERFACE(IGeometryTransform)
  KEST_INTERFACE(ICoordinateArrays)
  KEST_INTERFACE(IGeometryImpl)
  KEST_END_INTERFACE_MAP()

  void Set(const plane::Box& raw);

  // IEnvelope
  [[nodiscard]] HRESULT get_XMin(double* v) override;
  [[nodiscard]] HRESULT put_XMin(double v) override;
  [[nodiscard]] HRESULT get_YMin(double* v) override;
  [[nodiscard]] HRESULT put_YMin(double v) override;
  [[nodiscard]] HRESULT get_XMax(double* v) override;
  [[nodiscard]] HRESULT put_XMax(double v) override;
  [[nodiscard]] HRESULT get_YMax(double* v) override;
  [[nodiscard]] HRESULT put_YMax(double v) override;
  [[nodiscard]] HRESULT get_Width(double* v) override;
  [[nodiscard]] HRESULT get_Height(double* v) override;
  [[nodiscard]] HRESULT Union(IEnvelope* other) override;
  using CGeometryObject::Union;
  // IGeometryTransform
  [[nodiscard]] HRESULT Move(double dx, double dy) override;
  // IGeometryImpl
  void GetView(GeometryView* view) noexcept override;
  plane::Box* EditableBox() noexcept override;

 protected:
  HRESULT Assign(const DecodedArrays& arrays) override;

 private:
  HRESULT Get(const double& field, double* v);
  HRESULT Put(double& field, unsigned bit, double v);

  plane::Box box_;     // raw bounds; box_.set once all four were put
  unsigned puts_ = 0;  // one bit per bound put since the envelope was last unset
};

}  // namespace kest::platform
