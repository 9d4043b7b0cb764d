/*
 * Offers an ordered list of point objects by zero-based index and coordinates. Adding a point
 * stores a new object made from the values read, while counting and removal are passed to the
 * shared collection code.
 */
#include "geometry/multipoint.h"

#include "geometry/creators.h"

namespace kest::platform {

HRESULT CreateMultipoint(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CMultipoint>(outer, iid, ppv);
}

HRESULT CMultipoint::get_PointCount(LONG* count) {
  return get_GeometryCount(count);
}

HRESULT CMultipoint::get_Point(LONG index, IPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (index < 0 || index >= static_cast<LONG>(members_.size())) return E_INVALIDARG;
  GeometryView v;
  if (!ViewOf(members_[static_cast<size_t>(index)].get(), &v)) return E_FAIL;
  return HandOutPoint(v.point, point);
}

HRESULT CMultipoint::AddPoint(IPoint* point) {
  plane::Pt p;
  HRESULT hr = PointCoords(point, &p);
  if (FAILED(hr)) return hr;
  // Creating the point and growing the list can throw, so both run inside the boundary.
  return kest::Boundary([&]() -> HRESULT {
    members_.push_back(NewPoint(p));
    return S_OK;
  });
}

HRESULT CMultipoint::RemovePoints(LONG index, LONG count) {
  return RemoveGeometries(index, count);
}

HRESULT CMultipoint::RemoveAllPoints() {
  return RemoveAllGeometries();
}

HRESULT CMultipoint::UpdatePoint(LONG index, IPoint* point) {
  plane::Pt p;
  // The point is read before the index is checked, so a bad point is reported first and the member
  // stays untouched.
  HRESULT hr = PointCoords(point, &p);
  if (FAILED(hr)) return hr;
  if (index < 0 || index >= static_cast<LONG>(members_.size())) return E_INVALIDARG;
  auto member = kest::QueryTo<IPoint>(members_[static_cast<size_t>(index)].get());
  if (!member) return E_FAIL;
  return member->PutCoords(p.x, p.y);
}

HRESULT CMultipoint::Accept(IGeometry* part, kest::ComPtr<IGeometry>* stored) {
  GeometryView v;
  // Only points that have coordinates are let in, and the object itself is stored, not a copy.
  if (!ViewOf(part, &v) || v.type != kGeometryPoint || !v.set) return E_INVALIDARG;
  *stored = part;
  return S_OK;
}

HRESULT CMultipoint::Assign(const DecodedArrays& arrays) {
  std::vector<kest::ComPtr<IGeometry>> points;
  for (size_t i = 0; i < arrays.points.size(); ++i) {
    for (size_t k = 0; k < arrays.points[i].size(); ++k) {
      if (arrays.codes[i][k] != kCoordVertex) return E_INVALIDARG;
      points.push_back(NewPoint(arrays.points[i][k]));
    }
  }
  // The parts are flattened in order, so parts of 2 and 3 points give 5 members. The swap comes
  // last: a code other than a plain vertex returns earlier and keeps the old members.
  members_ = std::move(points);
  return S_OK;
}

}  // namespace kest::platform
