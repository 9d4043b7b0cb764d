// SimpleLineSymbol: a solid or dashed line of one width and colour.
#pragma once

#include "display/symbol_base.h"

namespace kest::platform::display {

class CSimpleLineSymbol : public CStyledSymbol<CLineBase<ISimpleLineSymbol>, kLineSolid> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CSimpleLineSymbol)
  KEST_INTERFACE(ISimpleLineSymbol)
  KEST_INTERFACE_AS(ILineSymbol, ISimpleLineSymbol)
  KEST_INTERFACE_AS(ISymbol, ISimpleLineSymbol)
  KEST_INTERFACE(ISymbolDescription)
  KEST_END_INTERFACE_MAP()

  HRESULT Describe(SymbolDesc* out, int depth) override;
};

}  // namespace kest::platform::display
