// Point (type 1): a mutable point; its setters change it in place.
#pragma once

#include "geometry/geometry_object.h"

namespace kest::platform {

// The object starts unset, and that state reaches other geometry code through GetView's set field,
// not through an error from the getters. Set is the one way to become set; assigning empty arrays
// is the way back.
class CPoint : public TGeometry<IPoint> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CPoint)
  KEST_INTERFACE(IPoint)
  KEST_INTERFACE_AS(IGeometry, IPoint)
  KEST_INTERFACE(IClone)
  KEST_INTERFACE(IProximity)
  KEST_INTERFACE(ISpatialRelation)
  KEST_INTERFACE(IGeometryTransform)
  KEST_INTERFACE(ICoordinateArrays)
  KEST_INTERFACE(IGeometryImpl)
  KEST_END_INTERFACE_MAP()

  void Set(const plane::Pt& p) {
    // Takes the point unchecked: callers holding outside values test them for finiteness first, as
    // PutCoords does.
    p_ = p;
    set_ = true;
  }

  // IPoint
  [[nodiscard]] HRESULT QueryCoords(double* x, double* y) override;
  [[nodiscard]] HRESULT PutCoords(double x, double y) override;
  [[nodiscard]] HRESULT get_X(double* x) override;
  [[nodiscard]] HRESULT put_X(double x) override;
  [[nodiscard]] HRESULT get_Y(double* y) override;
  [[nodiscard]] HRESULT put_Y(double y) override;
  // IGeometryTransform
  [[nodiscard]] HRESULT Move(double dx, double dy) override;
  // IGeometryImpl
  void GetView(GeometryView* view) noexcept override;

 protected:
  HRESULT Assign(const DecodedArrays& arrays) override;

 private:
  plane::Pt p_;
  // Tells a point at (0,0) from one that was never given coordinates, since p_ looks alike in
  // both.
  bool set_ = false;
};

}  // namespace kest::platform
