#include "display/simple_marker_symbol.h"

#include "display/creators.h"

namespace kest::platform::display {

HRESULT CSimpleMarkerSymbol::put_Size(double size) {
  HRESULT hr = CMarkerBase::put_Size(size);
  if (SUCCEEDED(hr)) dimensionsSet_ = false;
  return hr;
}

HRESULT CSimpleMarkerSymbol::get_Style(LONG* style) {
  if (!style) return E_POINTER;
  *style = style_;
  return S_OK;
}

HRESULT CSimpleMarkerSymbol::put_Style(LONG style) {
  style_ = style;
  return S_OK;
}

HRESULT CSimpleMarkerSymbol::get_OutlineColor(OLE_COLOR* color) {
  if (!color) return E_POINTER;
  *color = outlineColor_;
  return S_OK;
}

HRESULT CSimpleMarkerSymbol::put_OutlineColor(OLE_COLOR color) {
  outlineColor_ = color;
  return S_OK;
}

HRESULT CSimpleMarkerSymbol::get_OutlineWidth(double* width) {
  if (!width) return E_POINTER;
  *width = outlineWidth_;
  return S_OK;
}

HRESULT CSimpleMarkerSymbol::put_OutlineWidth(double width) {
  if (!ValidMeasure(width)) return E_INVALIDARG;
  outlineWidth_ = width;
  return S_OK;
}

HRESULT CSimpleMarkerSymbol::SetDimensions(double width, double height, double angle) {
  if (!ValidMeasure(width) || !ValidMeasure(height) || !std::isfinite(angle)) return E_INVALIDARG;
  dimensionsSet_ = true;
  width_ = width;
  height_ = height;
  angle_ = angle;
  return S_OK;
}

HRESULT CSimpleMarkerSymbol::GetDimensions(double* width, double* height, double* angle) {
  if (!width || !height || !angle) return E_POINTER;
  *width = dimensionsSet_ ? width_ : size_;
  *height = dimensionsSet_ ? height_ : size_;
  *angle = dimensionsSet_ ? angle_ : 0;
  return S_OK;
}

HRESULT CSimpleMarkerSymbol::Describe(SymbolDesc* out, int) {
  if (!out) return E_POINTER;
  SymbolDesc d = Base(SymbolKind::kSimpleMarker);
  d.style = style_;
  d.outlineColor = outlineColor_;
  d.outlineWidth = outlineWidth_;
  d.dimensionsSet = dimensionsSet_;
  d.dimWidth = width_;
  d.dimHeight = height_;
  d.angle = angle_;
  *out = std::move(d);
  return S_OK;
}

HRESULT CreateSimpleMarkerSymbol(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CSimpleMarkerSymbol>(outer, iid, ppv);
}

}  // namespace kest::platform::display
