// SimpleLineSymbol: a solid or dashed line of one width and colour.
#pragma once

#include "display/symbol_base.h"

namespace kest::platform::display {

class CSimpleLineSymbol : public CLineBase<ISimpleLineSymbol> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CSimpleLineSymbol)
  KEST_INTERFACE(ISimpleLineSymbol)
  KEST_INTERFACE_AS(ILineSymbol, ISimpleLineSymbol)
  KEST_INTERFACE_AS(ISymbol, ISimpleLineSymbol)
  KEST_INTERFACE(ISymbolDescription)
  KEST_END_INTERFACE_MAP()

  HRESULT get_Style(LONG* style) override;
  HRESULT put_Style(LONG style) override;
  HRESULT Describe(SymbolDesc* out, int depth) override;

 private:
  LONG style_ = kLineSolid;
};

}  // namespace kest::platform::display
