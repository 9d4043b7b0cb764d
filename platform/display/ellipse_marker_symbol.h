// EllipseMarkerSymbol: the outline of an ellipse in the marker's colour.
#pragma once

#include "display/symbol_base.h"

namespace kest::platform::display {

class CEllipseMarkerSymbol : public CDimensionedMarkerBase<IEllipseMarkerSymbol> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CEllipseMarkerSymbol)
  KEST_INTERFACE(IEllipseMarkerSymbol)
  KEST_INTERFACE_AS(IMarkerSymbol, IEllipseMarkerSymbol)
  KEST_INTERFACE_AS(ISymbol, IEllipseMarkerSymbol)
  KEST_INTERFACE(ISymbolDescription)
  KEST_END_INTERFACE_MAP()

  HRESULT Describe(SymbolDesc* out, int depth) override;
};

}  // namespace kest::platform::display
