/*
 * Holds one coordinate pair and a flag telling whether it was ever given. Setters check for finite
 * numbers before they go through Set, which raises the flag; Move and Assign handle the unset
 * state themselves.
 */
#include "geometry/point.h"

#include <cmath>

#include "geometry/creators.h"

namespace kest::platform {

HRESULT CreatePoint(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CPoint>(outer, iid, ppv);
}

kest::ComPtr<IGeometry> NewPoint(const plane::Pt& p) {
  auto obj = kest::MakeObject<CPoint>();
  obj->Set(p);
  return kest::ComPtr<IGeometry>(static_cast<IPoint*>(obj.get()));
}

HRESULT CPoint::QueryCoords(double* x, double* y) {
  // Both pointers are checked before either is written. An unset point still succeeds and reports
  // its zeros.
  if (!x || !y) return E_POINTER;
  *x = p_.x;
  *y = p_.y;
  return S_OK;
}

HRESULT CPoint::PutCoords(double x, double y) {
  if (!Finite(x, y)) return E_INVALIDARG;
  Set({x, y});
  return S_OK;
}

HRESULT CPoint::get_X(double* x) {
  if (!x) return E_POINTER;
  *x = p_.x;
  return S_OK;
}

HRESULT CPoint::put_X(double x) {
  if (!std::isfinite(x)) return E_INVALIDARG;
  // Setting one coordinate of an unset point makes it set, with the other at 0.
  Set({x, p_.y});
  return S_OK;
}

HRESULT CPoint::get_Y(double* y) {
  if (!y) return E_POINTER;
  *y = p_.y;
  return S_OK;
}

HRESULT CPoint::put_Y(double y) {
  if (!std::isfinite(y)) return E_INVALIDARG;
  Set({p_.x, y});
  return S_OK;
}

HRESULT CPoint::Move(double dx, double dy) {
  if (!Finite(dx, dy)) return E_INVALIDARG;
  // Moving an unset point succeeds but does nothing, so it stays unset at zero.
  if (set_) p_ = {p_.x + dx, p_.y + dy};
  return S_OK;
}

void CPoint::GetView(GeometryView* view) noexcept {
  view->type = kGeometryPoint;
  view->set = set_;
  view->point = p_;
}

HRESULT CPoint::Assign(const DecodedArrays& arrays) {
  // No lists at all means an unset point; otherwise exactly one list with exactly one point is
  // required.
  if (arrays.points.empty()) {
    p_ = {};
    set_ = false;
    return S_OK;
  }
  if (arrays.points.size() != 1 || arrays.points[0].size() != 1) return E_INVALIDARG;
  Set(arrays.points[0][0]);
  return S_OK;
}

}  // namespace kest::platform
