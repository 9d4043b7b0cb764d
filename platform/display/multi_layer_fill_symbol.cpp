/*
 * Describes a layered fill: base properties first, then one nested description for each layer,
 * with depth passed to both steps.
 */
#include "display/multi_layer_fill_symbol.h"

#include "display/creators.h"

namespace kest::platform::display {

HRESULT CMultiLayerFillSymbol::Describe(SymbolDesc* out, int depth) {
  if (!out) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    SymbolDesc d;
    HRESULT hr = Base(SymbolKind::kMultiLayerFill, depth, &d);
    if (SUCCEEDED(hr)) hr = DescribeLayers(&d, depth);
    // The caller's description is still untouched here, so an error leaves it unchanged.
    if (FAILED(hr)) return hr;
    *out = std::move(d);
    return S_OK;
  });
}

HRESULT CreateMultiLayerFillSymbol(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CMultiLayerFillSymbol>(outer, iid, ppv);
}

}  // namespace kest::platform::display
