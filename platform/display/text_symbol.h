// TextSymbol: a text with its size, colour, font and style, drawn and measured with fixed
// metrics (each character 0.6 x size wide, the text size high).
#pragma once

#include <string>

#include "display/symbol_base.h"

namespace kest::platform::display {

class CTextSymbol : public CStyledSymbol<CColorSymbolBase<ITextSymbol, 0>, 0> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CTextSymbol)
  KEST_INTERFACE(ITextSymbol)
  KEST_INTERFACE_AS(ISymbol, ITextSymbol)
  KEST_INTERFACE(ISymbolDescription)
  KEST_END_INTERFACE_MAP()

  HRESULT QueryBoundary(LONG_PTR dc, IDisplayTransform* transform, IGeometry* shape,
                        IPolygon* boundary) override;
  HRESULT get_Text(BSTR* text) override;
  HRESULT put_Text(BSTR text) override;
  HRESULT get_Size(double* size) override;
  HRESULT put_Size(double size) override;
  HRESULT get_Font(BSTR* font) override;
  HRESULT put_Font(BSTR font) override;
  HRESULT Describe(SymbolDesc* out, int depth) override;

 private:
  std::u16string text_;
  double size_ = 10;
  std::u16string font_ = u"Sans";
};

// The extent of text of size points in pixels, at dpi, with symbol sizes multiplied by factor.
struct TextExtent {
  double width = 0, height = 0;
};
TextExtent MeasureText(std::u16string_view text, double size, double dpi, double factor);

// The anchor of a text drawn at shape: a point itself, otherwise the lower-left corner of the
// shape's bounds.
bool TextAnchor(const FlatShape& shape, Pt* anchor);

}  // namespace kest::platform::display
