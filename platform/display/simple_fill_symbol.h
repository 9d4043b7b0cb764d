// SimpleFillSymbol: a solid, hatched or hollow fill with an optional outline line symbol.
#pragma once

#include "display/symbol_base.h"

namespace kest::platform::display {

class CSimpleFillSymbol : public CFillBase<ISimpleFillSymbol> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CSimpleFillSymbol)
  KEST_INTERFACE(ISimpleFillSymbol)
  KEST_INTERFACE_AS(IFillSymbol, ISimpleFillSymbol)
  KEST_INTERFACE_AS(ISymbol, ISimpleFillSymbol)
  KEST_INTERFACE(ISymbolDescription)
  KEST_END_INTERFACE_MAP()

  HRESULT get_Style(LONG* style) override;
  HRESULT put_Style(LONG style) override;
  HRESULT Describe(SymbolDesc* out, int depth) override;

 private:
  LONG style_ = kFillSolid;
};

}  // namespace kest::platform::display
