// A snapshot of a symbol's properties: what the renderer draws with and what the draw log
// summarises. Every symbol class of this component hands one out through ISymbolDescription.
#pragma once

#include <string>
#include <vector>

#include "display/flat_shape.h"
#include "kestplatform/display.h"

namespace kest::platform::display {

enum class SymbolKind {
  kSimpleMarker,
  kEllipseMarker,
  kLineMarker,
  kPolygonMarker,
  kMultiLayerMarker,
  kSimpleLine,
  kMultiLayerLine,
  kSimpleFill,
  kMultiLayerFill,
  kText,
};

struct SymbolDesc {
  SymbolKind kind = SymbolKind::kSimpleLine;
  LONG mode = 0;
  OLE_COLOR color = 0;
  double size = 0;  // markers: symbol units; text: points
  LONG style = 0;
  double width = 0;  // lines and line markers
  OLE_COLOR outlineColor = 0;
  double outlineWidth = 0;
  bool dimensionsSet = false;  // simple and ellipse markers: width x height instead of size
  double dimWidth = 0, dimHeight = 0, angle = 0;
  Pt from, to;                      // line marker glyph
  std::vector<Pt> glyph;            // polygon marker glyph
  std::vector<SymbolDesc> layers;   // multi-layer symbols, in drawing order
  std::vector<SymbolDesc> outline;  // fills: none or one line symbol
  std::u16string text, font;        // text symbols

  bool IsMarker() const { return kind <= SymbolKind::kMultiLayerMarker; }
  bool IsLine() const {
    return kind == SymbolKind::kSimpleLine || kind == SymbolKind::kMultiLayerLine;
  }
  bool IsFill() const {
    return kind == SymbolKind::kSimpleFill || kind == SymbolKind::kMultiLayerFill;
  }
  bool IsText() const { return kind == SymbolKind::kText; }
};

// Every property but the draw mode, as text: equal for symbols of equal properties.
std::string Summary(const SymbolDesc& desc);

// The internal interface of this component's symbols.
KEST_INTERFACE_ID(ISymbolDescription, "{F417F860-4D01-49D5-817B-58912A6C0814}");
struct ISymbolDescription : IUnknown {
  // depth counts the layers above (a guard against symbols that hold each other).
  [[nodiscard]] virtual HRESULT Describe(SymbolDesc* out, int depth) = 0;
  // True when this symbol is target or holds it through its layers or outline.
  [[nodiscard]] virtual HRESULT Holds(IUnknown* target, int depth, bool* holds) = 0;
};

// The description of any symbol of this component; E_INVALIDARG for another object.
HRESULT DescribeSymbol(IUnknown* symbol, SymbolDesc* out, int depth = 0);
// True when symbol is target or holds it (false for objects of other components).
bool SymbolHolds(IUnknown* symbol, IUnknown* target, int depth = 0);

constexpr int kMaxSymbolDepth = 16;

}  // namespace kest::platform::display
