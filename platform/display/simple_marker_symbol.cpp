/*
 * Keeps a marker's outline colour and describes the marker by adding that colour and the style to
 * what its base classes supply.
 */
#include "display/simple_marker_symbol.h"

#include "display/creators.h"

namespace kest::platform::display {

HRESULT CSimpleMarkerSymbol::get_OutlineColor(OLE_COLOR* color) {
  if (!color) return E_POINTER;
  *color = outlineColor_;
  return S_OK;
}

HRESULT CSimpleMarkerSymbol::put_OutlineColor(OLE_COLOR color) {
  outlineColor_ = color;
  return S_OK;
}

HRESULT CSimpleMarkerSymbol::Describe(SymbolDesc* out, int) {
  if (!out) return E_POINTER;
  // Already carries the size, outline width and dimensions, with dimensionsSet telling whether the
  // dimensions apply.
  SymbolDesc d = Base(SymbolKind::kSimpleMarker);
  d.style = style_;
  d.outlineColor = outlineColor_;
  *out = std::move(d);
  return S_OK;
}

HRESULT CreateSimpleMarkerSymbol(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CSimpleMarkerSymbol>(outer, iid, ppv);
}

}  // namespace kest::platform::display
