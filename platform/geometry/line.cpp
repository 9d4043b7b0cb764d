/*
 * Creates line objects and copies both ends of the segment in from, or out to, point objects.
 */
#include "geometry/line.h"

#include "geometry/creators.h"

namespace kest::platform {

HRESULT CreateLine(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CLine>(outer, iid, ppv);
}

HRESULT CLine::PutCoords(IPoint* from, IPoint* to) {
  plane::Pt a, b;
  HRESULT hr = PointCoords(from, &a);
  if (SUCCEEDED(hr)) hr = PointCoords(to, &b);
  if (FAILED(hr)) return hr;
  // Reached only once both points were read, so a failure on either leaves the old segment in
  // place.
  Set(plane::Seg::Line(a, b));
  return S_OK;
}

HRESULT CLine::QueryCoords(IPoint* from, IPoint* to) {
  if (!from || !to) return E_POINTER;
  HRESULT hr = WritePoint(from, seg_.from);
  if (FAILED(hr)) return hr;
  return WritePoint(to, seg_.to);
}

}  // namespace kest::platform
