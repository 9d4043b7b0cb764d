/*
 * Stores a marker made of one stroke, as two end points and a width, and passes it on as a
 * SymbolDesc. The setters turn away bad values and keep the old ones, so Describe copies the
 * fields without checking them again.
 */
#include "display/line_marker_symbol.h"

#include "display/creators.h"

namespace kest::platform::display {

HRESULT CLineMarkerSymbol::get_FromPoint(double* x, double* y) {
  if (!x || !y) return E_POINTER;
  *x = from_.x;
  *y = from_.y;
  return S_OK;
}

HRESULT CLineMarkerSymbol::put_FromPoint(double x, double y) {
  // Both coordinates are tested before either is stored, so a refused call never leaves a
  // half-changed point.
  if (!std::isfinite(x) || !std::isfinite(y)) return E_INVALIDARG;
  from_ = {x, y};
  return S_OK;
}

HRESULT CLineMarkerSymbol::get_ToPoint(double* x, double* y) {
  if (!x || !y) return E_POINTER;
  *x = to_.x;
  *y = to_.y;
  return S_OK;
}

HRESULT CLineMarkerSymbol::put_ToPoint(double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return E_INVALIDARG;
  to_ = {x, y};
  return S_OK;
}

HRESULT CLineMarkerSymbol::get_Width(double* width) {
  if (!width) return E_POINTER;
  *width = width_;
  return S_OK;
}

HRESULT CLineMarkerSymbol::put_Width(double width) {
  if (!ValidMeasure(width)) return E_INVALIDARG;
  width_ = width;
  return S_OK;
}

// The depth is left unnamed because a stroke holds no other symbols to descend into.
HRESULT CLineMarkerSymbol::Describe(SymbolDesc* out, int) {
  if (!out) return E_POINTER;
  SymbolDesc d = Base(SymbolKind::kLineMarker);
  d.from = from_;
  d.to = to_;
  d.width = width_;
  *out = std::move(d);
  return S_OK;
}

HRESULT CreateLineMarkerSymbol(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CLineMarkerSymbol>(outer, iid, ppv);
}

}  // namespace kest::platform::display
