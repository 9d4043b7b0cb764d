/*
 * Describes a layered marker by filling a local description from the base and then from the
 * layers.
 */
#include "display/multi_layer_marker_symbol.h"

#include "display/creators.h"

namespace kest::platform::display {

HRESULT CMultiLayerMarkerSymbol::Describe(SymbolDesc* out, int depth) {
  if (!out) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    SymbolDesc d = Base(SymbolKind::kMultiLayerMarker);
    HRESULT hr = DescribeLayers(&d, depth);
    // Returning before the move below keeps a half-filled layer list from the caller.
    if (FAILED(hr)) return hr;
    *out = std::move(d);
    return S_OK;
  });
}

HRESULT CreateMultiLayerMarkerSymbol(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CMultiLayerMarkerSymbol>(outer, iid, ppv);
}

}  // namespace kest::platform::display
