// PolygonMarkerSymbol: a glyph stroked through the vertices of a SimplePolygon, in order.
#pragma once

#include "display/symbol_base.h"

namespace kest::platform::display {

class CPolygonMarkerSymbol : public COutlinedMarkerBase<IPolygonMarkerSymbol> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CPolygonMarkerSymbol)
  KEST_INTERFACE(IPolygonMarkerSymbol)
  KEST_INTERFACE_AS(IMarkerSymbol, IPolygonMarkerSymbol)
  KEST_INTERFACE_AS(ISymbol, IPolygonMarkerSymbol)
  KEST_INTERFACE(ISymbolDescription)
  KEST_END_INTERFACE_MAP()

  HRESULT putref_Shape(ISimplePolygon* shape) override;
  HRESULT get_Shape(ISimplePolygon** shape) override;
  HRESULT Describe(SymbolDesc* out, int depth) override;

 private:
  kest::ComPtr<ISimplePolygon> shape_;
};

}  // namespace kest::platform::display
