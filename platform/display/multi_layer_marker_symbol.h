// MultiLayerMarkerSymbol: a marker of marker layers, drawn in the order added.
#pragma once

#include "display/multi_layer_base.h"

namespace kest::platform::display {

class CMultiLayerMarkerSymbol
    : public CMultiLayerBase<CMarkerBase<IMultiLayerMarkerSymbol>, IMarkerSymbol> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CMultiLayerMarkerSymbol)
  KEST_INTERFACE(IMultiLayerMarkerSymbol)
  KEST_INTERFACE_AS(IMarkerSymbol, IMultiLayerMarkerSymbol)
  KEST_INTERFACE_AS(ISymbol, IMultiLayerMarkerSymbol)
  KEST_INTERFACE(ISymbolDescription)
  KEST_END_INTERFACE_MAP()

  HRESULT Describe(SymbolDesc* out, int depth) override;
};

}  // namespace kest::platform::display
