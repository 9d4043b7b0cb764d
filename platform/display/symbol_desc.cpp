/*
 * Turns a symbol snapshot into one line of text and reaches symbol objects through their
 * ISymbolDescription interface. Summary writes the kind and a parenthesised list of name=value
 * pairs, and calls itself for outlines and layers, so nested symbols appear in the same notation.
 * DescribeSymbol and SymbolHolds ask the object for the interface and hand the work and the depth
 * on to it. Both stop once depth exceeds kMaxSymbolDepth, which ends a walk through symbols that
 * hold each other as long as implementations pass a larger depth down.
 */
#include "display/symbol_desc.h"

#include <cstdio>

#include "kestrt/automation.h"

namespace kest::platform::display {
namespace {

const char* KindName(SymbolKind k) {
  switch (k) {
    case SymbolKind::kSimpleMarker:
      return "SimpleMarker";
    case SymbolKind::kEllipseMarker:
      return "EllipseMarker";
    case SymbolKind::kLineMarker:
      return "LineMarker";
    case SymbolKind::kPolygonMarker:
      return "PolygonMarker";
    case SymbolKind::kMultiLayerMarker:
      return "MultiLayerMarker";
    case SymbolKind::kSimpleLine:
      return "SimpleLine";
    case SymbolKind::kMultiLayerLine:
      return "MultiLayerLine";
    case SymbolKind::kSimpleFill:
      return "SimpleFill";
    case SymbolKind::kMultiLayerFill:
      return "MultiLayerFill";
    case SymbolKind::kText:
      return "Text";
  }
  // Reached for a value outside the enumerators. The switch has no default label, so compilers can
  // warn when a new kind is not listed.
  return "?";
}

// Pads to six hex digits, so 255 becomes 0x0000FF. A value with its top byte set takes eight
// digits, which still fits the buffer with prefix and terminator.
std::string Color(OLE_COLOR c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%06X", static_cast<unsigned>(c));
  return buf;
}

// Needs a non-empty s, since back() is undefined on an empty string; Summary appends the opening
// parenthesis first. The pair right after that parenthesis gets no leading space.
void Add(std::string& s, const char* name, const std::string& value) {
  if (s.back() != '(') s += ' ';
  s += name;
  s += '=';
  s += value;
}

// Recurses through Summary, so a layer that is itself multi-layer prints its own bracketed list.
// An empty list gives [].
void AddLayers(std::string& s, const std::vector<SymbolDesc>& layers) {
  s += '[';
  for (size_t i = 0; i < layers.size(); ++i) {
    if (i) s += ", ";
    s += Summary(layers[i]);
  }
  s += ']';
}

}  // namespace

std::string Summary(const SymbolDesc& d) {
  std::string s = KindName(d.kind);
  s += '(';
  Add(s, "color", Color(d.color));
  switch (d.kind) {
    case SymbolKind::kSimpleMarker:
      Add(s, "style", std::to_string(d.style));
      Add(s, "size", FormatNumber(d.size));
      Add(s, "outlineColor", Color(d.outlineColor));
      Add(s, "outlineWidth", FormatNumber(d.outlineWidth));
      break;
    case SymbolKind::kEllipseMarker:
      Add(s, "size", FormatNumber(d.size));
      Add(s, "outlineWidth", FormatNumber(d.outlineWidth));
      break;
    case SymbolKind::kLineMarker:
      Add(s, "size", FormatNumber(d.size));
      // The comma has no space after it, because spaces separate the pairs.
      Add(s, "from", FormatNumber(d.from.x) + "," + FormatNumber(d.from.y));
      Add(s, "to", FormatNumber(d.to.x) + "," + FormatNumber(d.to.y));
      Add(s, "width", FormatNumber(d.width));
      break;
    case SymbolKind::kPolygonMarker: {
      Add(s, "size", FormatNumber(d.size));
      Add(s, "outlineWidth", FormatNumber(d.outlineWidth));
      // Points are joined as x,y;x,y in glyph order. A marker without points still prints the name
      // with an empty value.
      std::string g;
      for (const Pt& p : d.glyph) {
        if (!g.empty()) g += ';';
        g += FormatNumber(p.x) + "," + FormatNumber(p.y);
      }
      Add(s, "glyph", g);
      break;
    }
    case SymbolKind::kMultiLayerMarker:
      Add(s, "size", FormatNumber(d.size));
      break;
    case SymbolKind::kSimpleLine:
      Add(s, "style", std::to_string(d.style));
      Add(s, "width", FormatNumber(d.width));
      break;
    case SymbolKind::kMultiLayerLine:
      Add(s, "width", FormatNumber(d.width));
      break;
    case SymbolKind::kSimpleFill:
      Add(s, "style", std::to_string(d.style));
      // The vector stands for an optional line symbol, so element 0 is the outline when there is
      // one.
      Add(s, "outline", d.outline.empty() ? "none" : Summary(d.outline[0]));
      break;
    case SymbolKind::kMultiLayerFill:
      Add(s, "outline", d.outline.empty() ? "none" : Summary(d.outline[0]));
      break;
    case SymbolKind::kText:
      Add(s, "size", FormatNumber(d.size));
      Add(s, "style", std::to_string(d.style));
      Add(s, "font", "\"" + kest::Utf16ToUtf8(d.font) + "\"");
      Add(s, "text", "\"" + kest::Utf16ToUtf8(d.text) + "\"");
      break;
  }
  // Tested outside the switch: the flag decides, not the kind. The form is width x height @ angle.
  if (d.dimensionsSet) {
    Add(s, "dimensions",
        FormatNumber(d.dimWidth) + "x" + FormatNumber(d.dimHeight) + "@" + FormatNumber(d.angle));
  }
  s += ')';
  // Layers follow the closing parenthesis, as in MultiLayerLine(...)[SimpleLine(...),
  // SimpleLine(...)].
  if (d.kind == SymbolKind::kMultiLayerMarker || d.kind == SymbolKind::kMultiLayerLine ||
      d.kind == SymbolKind::kMultiLayerFill)
    AddLayers(s, d.layers);
  return s;
}

// A depth of 16 is still accepted and 17 is refused. Too great a depth and an object without the
// interface both give E_INVALIDARG, so a caller cannot tell them apart by the code.
HRESULT DescribeSymbol(IUnknown* symbol, SymbolDesc* out, int depth) {
  if (!symbol || !out) return E_POINTER;
  if (depth > kMaxSymbolDepth) return E_INVALIDARG;
  auto d = kest::QueryTo<ISymbolDescription>(symbol);
  if (!d) return E_INVALIDARG;
  return d->Describe(out, depth);
}

bool SymbolHolds(IUnknown* symbol, IUnknown* target, int depth) {
  if (!symbol || depth > kMaxSymbolDepth) return false;
  // Identity is tested before the interface is asked for, so an object without ISymbolDescription
  // can still match as the target itself.
  if (kest::SameObject(symbol, target)) return true;
  auto d = kest::QueryTo<ISymbolDescription>(symbol);
  bool holds = false;
  // A failed Holds call counts as not holding the target.
  return d && SUCCEEDED(d->Holds(target, depth, &holds)) && holds;
}

}  // namespace kest::platform::display
