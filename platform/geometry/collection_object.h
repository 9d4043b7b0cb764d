// The shared implementation of the containers (Polyline, Polygon, Multipoint, GeometryBag): an
// ordered list of member objects held by reference. AddGeometry and ReplaceGeometry keep the
// object itself, so one part may sit in several containers; get_Geometry hands out the member.
#pragma once

#include <vector>

#include "geometry/geometry_object.h"

namespace kest::platform {

class CCollectionObject : public IGeometryCollection {
 public:
  void SetMembers(std::vector<kest::ComPtr<IGeometry>> members) { members_ = std::move(members); }

  // IGeometryCollection
  [[nodiscard]] HRESULT get_GeometryCount(LONG* count) override;
  [[nodiscard]] HRESULT get_Geometry(LONG index, IGeometry** part) override;
  [[nodiscard]] HRESULT AddGeometry(IGeometry* part) override;
  [[nodiscard]] HRESULT RemoveGeometries(LONG index, LONG count) override;
  [[nodiscard]] HRESULT RemoveAllGeometries() override;
  [[nodiscard]] HRESULT ReplaceGeometry(LONG index, IGeometry* part) override;

 protected:
  // The object to store for part: part itself, or a converted copy; E_INVALIDARG for a geometry
  // this container does not take.
  virtual HRESULT Accept(IGeometry* part, kest::ComPtr<IGeometry>* stored) = 0;
  // Moves every member; shared members move once.
  HRESULT MoveMembers(double dx, double dy);
  // Replaces the members by new parts built from decoded arrays (ring parts when ring).
  HRESULT AssignParts(const DecodedArrays& arrays, bool ring);

  std::vector<kest::ComPtr<IGeometry>> members_;
};

template <class I>
class TCollection : public TGeometry<I>, public CCollectionObject {
 public:
  // IGeometryTransform
  [[nodiscard]] HRESULT Move(double dx, double dy) override { return MoveMembers(dx, dy); }
  // IGeometryImpl
  void GetView(GeometryView* view) noexcept override {
    view->type = Type();
    view->members = members_;
  }

 protected:
  virtual LONG Type() const noexcept = 0;
};

}  // namespace kest::platform
