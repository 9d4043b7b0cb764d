// MultiLayerFillSymbol: a fill of fill layers, drawn in the order added.
#pragma once

#include "display/multi_layer_base.h"

namespace kest::platform::display {

class CMultiLayerFillSymbol
    : public CMultiLayerBase<CFillBase<IMultiLayerFillSymbol>, IFillSymbol> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CMultiLayerFillSymbol)
  KEST_INTERFACE(IMultiLayerFillSymbol)
  KEST_INTERFACE_AS(IFillSymbol, IMultiLayerFillSymbol)
  KEST_INTERFACE_AS(ISymbol, IMultiLayerFillSymbol)
  KEST_INTERFACE(ISymbolDescription)
  KEST_END_INTERFACE_MAP()

  HRESULT Describe(SymbolDesc* out, int depth) override;
};

}  // namespace kest::platform::display
