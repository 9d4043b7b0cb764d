/*
 * Describes a layered line: base properties first, then the layers' own descriptions, nested in
 * list order.
 */
#include "display/multi_layer_line_symbol.h"

#include "display/creators.h"

namespace kest::platform::display {

HRESULT CMultiLayerLineSymbol::Describe(SymbolDesc* out, int depth) {
  if (!out) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    SymbolDesc d = Base(SymbolKind::kMultiLayerLine);
    HRESULT hr = DescribeLayers(&d, depth);
    // One failing layer fails the whole description, and the partial result is dropped.
    if (FAILED(hr)) return hr;
    *out = std::move(d);
    return S_OK;
  });
}

HRESULT CreateMultiLayerLineSymbol(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CMultiLayerLineSymbol>(outer, iid, ppv);
}

}  // namespace kest::platform::display
