// LineMarkerSymbol: one straight stroke between two glyph points.
#pragma once

#include "display/symbol_base.h"

namespace kest::platform::display {

class CLineMarkerSymbol : public CMarkerBase<ILineMarkerSymbol> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CLineMarkerSymbol)
  KEST_INTERFACE(ILineMarkerSymbol)
  KEST_INTERFACE_AS(IMarkerSymbol, ILineMarkerSymbol)
  KEST_INTERFACE_AS(ISymbol, ILineMarkerSymbol)
  KEST_INTERFACE(ISymbolDescription)
  KEST_END_INTERFACE_MAP()

  HRESULT get_FromPoint(double* x, double* y) override;
  HRESULT put_FromPoint(double x, double y) override;
  HRESULT get_ToPoint(double* x, double* y) override;
  HRESULT put_ToPoint(double x, double y) override;
  HRESULT get_Width(double* width) override;
  HRESULT put_Width(double width) override;
  HRESULT Describe(SymbolDesc* out, int depth) override;

 private:
  // Both begin at (0, 0), so the stroke of a new symbol has no length until an end point is set.
  Pt from_, to_;
  // Begins at 0; put_Width replaces it only with a value that ValidMeasure accepts.
  double width_ = 0;
};

}  // namespace kest::platform::display
