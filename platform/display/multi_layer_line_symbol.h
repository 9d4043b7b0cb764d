// MultiLayerLineSymbol: a line of line layers, drawn in the order added.
#pragma once

#include "display/multi_layer_base.h"

namespace kest::platform::display {

class CMultiLayerLineSymbol
    : public CMultiLayerBase<CLineBase<IMultiLayerLineSymbol>, ILineSymbol> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CMultiLayerLineSymbol)
  KEST_INTERFACE(IMultiLayerLineSymbol)
  KEST_INTERFACE_AS(ILineSymbol, IMultiLayerLineSymbol)
  KEST_INTERFACE_AS(ISymbol, IMultiLayerLineSymbol)
  KEST_INTERFACE(ISymbolDescription)
  KEST_END_INTERFACE_MAP()

  HRESULT Describe(SymbolDesc* out, int depth) override;
};

}  // namespace kest::platform::display
