// SimpleMarkerSymbol: a shape of one of the marker styles, filled with the colour, with an
// optional outline.
#pragma once

#include "display/symbol_base.h"

namespace kest::platform::display {

class CSimpleMarkerSymbol
    : public CStyledSymbol<CDimensionedMarkerBase<ISimpleMarkerSymbol>, kMarkerCircle> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CSimpleMarkerSymbol)
  KEST_INTERFACE(ISimpleMarkerSymbol)
  KEST_INTERFACE_AS(IMarkerSymbol, ISimpleMarkerSymbol)
  KEST_INTERFACE_AS(ISymbol, ISimpleMarkerSymbol)
  KEST_INTERFACE(ISymbolDescription)
  KEST_END_INTERFACE_MAP()

  HRESULT get_OutlineColor(OLE_COLOR* color) override;
  HRESULT put_OutlineColor(OLE_COLOR color) override;
  HRESULT Describe(SymbolDesc* out, int depth) override;

 private:
  OLE_COLOR outlineColor_ = 0;
};

}  // namespace kest::platform::display
