// The base of every geometry class: the interfaces all geometries share (IClone, IProximity,
// ISpatialRelation, IGeometryTransform, ICoordinateArrays and the platform's own IGeometryImpl),
// implemented once over the object's view, and TGeometry, which adds the IGeometry methods to a
// class's primary interface.
#pragma once

#include "core/platform_object.h"
#include "geometry/coordinate_arrays.h"
#include "geometry/geometry_impl.h"

namespace kest::platform {

class CGeometryObject : public IClone,
                        public IProximity,
                        public ISpatialRelation,
                        public IGeometryTransform,
                        public ICoordinateArrays,
                        public IGeometryImpl,
                        public CPlatformObject {
 public:
  // IClone
  [[nodiscard]] HRESULT Clone(IClone** copy) override;
  [[nodiscard]] HRESULT IsEqual(IClone* other, VARIANT_BOOL* equal) override;
  // IProximity
  [[nodiscard]] HRESULT QueryDistance(IGeometry* other, double* distance) override;
  [[nodiscard]] HRESULT Buffer(double distance, IGeometry** result) override;
  [[nodiscard]] HRESULT Union(IGeometry* other, IGeometry** result) override;
  // ISpatialRelation
  [[nodiscard]] HRESULT Contains(IGeometry* other, VARIANT_BOOL* result) override;
  [[nodiscard]] HRESULT Meets(IGeometry* other, VARIANT_BOOL* result) override;
  // ICoordinateArrays
  [[nodiscard]] HRESULT QueryCoordinateArrays(VARIANT* coordinates, VARIANT* counts,
                                              VARIANT* layout) override;
  [[nodiscard]] HRESULT PutCoordinateArrays(VARIANT* coordinates, VARIANT* counts,
                                            LONG layout) override;
  // IGeometryImpl
  PartData* EditablePart() noexcept override { return nullptr; }
  plane::Box* EditableBox() noexcept override { return nullptr; }

 protected:
  GeometryView View() noexcept {
    GeometryView v;
    GetView(&v);
    return v;
  }
  // Replaces the content by decoded coordinate arrays; E_INVALIDARG, with nothing changed, when
  // they do not describe a geometry of this class.
  virtual HRESULT Assign(const DecodedArrays& arrays) = 0;

  // The IGeometry methods, for TGeometry.
  HRESULT GeometryTypeOf(LONG* type) noexcept;
  HRESULT IsEmptyOf(VARIANT_BOOL* empty) noexcept;
  HRESULT EnvelopeOf(IEnvelope** envelope) noexcept;
  HRESULT QueryEnvelopeOf(IEnvelope* envelope) noexcept;
};

// A geometry class's base: its primary interface I (derived from IGeometry) and the shared
// interfaces.
template <class I>
class TGeometry : public I, public CGeometryObject {
 public:
  [[nodiscard]] HRESULT get_GeometryType(LONG* type) override { return GeometryTypeOf(type); }
  [[nodiscard]] HRESULT get_IsEmpty(VARIANT_BOOL* empty) override { return IsEmptyOf(empty); }
  [[nodiscard]] HRESULT get_Envelope(IEnvelope** envelope) override { return EnvelopeOf(envelope); }
  [[nodiscard]] HRESULT QueryEnvelope(IEnvelope* envelope) override {
    return QueryEnvelopeOf(envelope);
  }
};

// Coordinates a caller may put: finite numbers only.
bool Finite(double x, double y) noexcept;
// The coordinates of one of our points; E_POINTER for null, E_INVALIDARG for a foreign or
// empty point.
HRESULT PointCoords(IPoint* p, plane::Pt* out) noexcept;
// Writes coordinates into a caller's point (ours or any other IPoint).
HRESULT WritePoint(IPoint* p, const plane::Pt& at) noexcept;
// A new point object handed out through out.
HRESULT HandOutPoint(const plane::Pt& at, IPoint** out) noexcept;

}  // namespace kest::platform
