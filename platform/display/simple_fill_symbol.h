// SimpleFillSymbol: a solid, hatched or hollow fill with an optional outline line symbol.
#pragma once

#include "display/symbol_base.h"

namespace kest::platform::display {

class CSimpleFillSymbol : public CStyledSymbol<CFillBase<ISimpleFillSymbol>, kFillSolid> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CSimpleFillSymbol)
  KEST_INTERFACE(ISimpleFillSymbol)
  KEST_INTERFACE_AS(IFillSymbol, ISimpleFillSymbol)
  KEST_INTERFACE_AS(ISymbol, ISimpleFillSymbol)
  KEST_INTERFACE(ISymbolDescription)
  KEST_END_INTERFACE_MAP()

  HRESULT Describe(SymbolDesc* out, int depth) override;
};

}  // namespace kest::platform::display
