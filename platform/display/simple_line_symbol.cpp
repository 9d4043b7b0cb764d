/*
 * Describes a line symbol by adding its style to the mode, colour and width the base supplies;
 * with no nested symbol, it ignores the depth.
 */
#include "display/simple_line_symbol.h"

#include "display/creators.h"

namespace kest::platform::display {

HRESULT CSimpleLineSymbol::Describe(SymbolDesc* out, int) {
  if (!out) return E_POINTER;
  SymbolDesc d = Base(SymbolKind::kSimpleLine);
  d.style = style_;
  *out = std::move(d);
  return S_OK;
}

HRESULT CreateSimpleLineSymbol(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CSimpleLineSymbol>(outer, iid, ppv);
}

}  // namespace kest::platform::display
