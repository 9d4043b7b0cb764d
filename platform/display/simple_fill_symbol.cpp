/*
 * Describes a fill symbol by adding its style to the mode, colour and outline gathered by the
 * base.
 */
#include "display/simple_fill_symbol.h"

#include "display/creators.h"

namespace kest::platform::display {

HRESULT CSimpleFillSymbol::Describe(SymbolDesc* out, int depth) {
  if (!out) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    SymbolDesc d;
    HRESULT hr = Base(SymbolKind::kSimpleFill, depth, &d);
    // Returning here leaves the caller's description untouched when the outline fails.
    if (FAILED(hr)) return hr;
    d.style = style_;
    *out = std::move(d);
    return S_OK;
  });
}

HRESULT CreateSimpleFillSymbol(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CSimpleFillSymbol>(outer, iid, ppv);
}

}  // namespace kest::platform::display
