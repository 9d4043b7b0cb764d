// EllipseMarkerSymbol: the outline of an ellipse in the marker's colour.
#pragma once

#include "display/symbol_base.h"

namespace kest::platform::display {

class CEllipseMarkerSymbol : public CMarkerBase<IEllipseMarkerSymbol> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CEllipseMarkerSymbol)
  KEST_INTERFACE(IEllipseMarkerSymbol)
  KEST_INTERFACE_AS(IMarkerSymbol, IEllipseMarkerSymbol)
  KEST_INTERFACE_AS(ISymbol, IEllipseMarkerSymbol)
  KEST_INTERFACE(ISymbolDescription)
  KEST_END_INTERFACE_MAP()

  HRESULT put_Size(double size) override;
  HRESULT get_OutlineWidth(double* width) override;
  HRESULT put_OutlineWidth(double width) override;
  HRESULT SetDimensions(double width, double height, double angle) override;
  HRESULT GetDimensions(double* width, double* height, double* angle) override;
  HRESULT Describe(SymbolDesc* out, int depth) override;

 private:
  double outlineWidth_ = 0;
  bool dimensionsSet_ = false;
  double width_ = 0, height_ = 0, angle_ = 0;
};

}  // namespace kest::platform::display
