/*
 * Guards the filter's geometry by cloning it on the way in and on the way out, so the caller and
 * the filter do not work on the same object.
 */
#include "data/spatial_filter.h"

namespace kest::platform::data {

namespace {

HRESULT CloneOf(IGeometry* g, IGeometry** out) {
  kest::ComPtr<IClone> clone = kest::QueryTo<IClone>(g);
  if (!clone) return E_INVALIDARG;
  kest::ComPtr<IClone> copy;
  HRESULT hr = clone->Clone(copy.put());
  if (FAILED(hr)) return hr;
  kest::ComPtr<IGeometry> result = copy.As<IGeometry>();
  if (!result) return E_INVALIDARG;
  *out = result.Detach();
  return S_OK;
}

}  // namespace

HRESULT CSpatialFilter::get_Geometry(IGeometry** geometry) {
  if (!geometry) return E_POINTER;
  *geometry = nullptr;
  // No geometry is a valid state: the caller gets S_OK and a null pointer.
  if (!geometry_) return S_OK;
  return CloneOf(geometry_.get(), geometry);
}

HRESULT CSpatialFilter::put_Geometry(IGeometry* geometry) {
  if (!geometry) {
    geometry_ = nullptr;
    return S_OK;
  }
  kest::ComPtr<IGeometry> copy;
  HRESULT hr = CloneOf(geometry, copy.put());
  if (FAILED(hr)) return hr;
  // Replaced only after the clone succeeded, so a failure keeps the earlier geometry.
  geometry_ = copy;
  return S_OK;
}

HRESULT CreateSpatialFilter(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CSpatialFilter>(outer, iid, ppv);
}

}  // namespace kest::platform::data
