/*
 * Keeps the properties of a text symbol and works out the rectangle its text covers. QueryBoundary
 * flattens the shape, takes an anchor from it, measures the text in pixels, converts to map units
 * and adds a closed ring to the caller's polygon. Measuring uses the character count and the size,
 * so the font name has no influence on the result. Describe copies the same fields into a
 * snapshot.
 */
#include "display/text_symbol.h"

#include "display/creators.h"
#include "display/object_factory.h"

namespace kest::platform::display {
namespace {

// The caller owns the returned BSTR and frees it with SysFreeString.
HRESULT CopyOut(const std::u16string& s, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
  // A null BSTR is an accepted form of the empty string, so null means a failed allocation only
  // when s has characters.
  return *out || s.empty() ? S_OK : E_OUTOFMEMORY;
}

// The number of characters (a surrogate pair is one).
size_t CharacterCount(std::u16string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    // Skips a low surrogate that directly follows a high one; an unpaired surrogate counts as a
    // character. The text A, D83D, DE00 therefore gives 2.
    if (s[i] >= 0xDC00 && s[i] <= 0xDFFF && i > 0 && s[i - 1] >= 0xD800 && s[i - 1] <= 0xDBFF)
      continue;
    ++n;
  }
  return n;
}

}  // namespace

TextExtent MeasureText(std::u16string_view text, double size, double dpi, double factor) {
  // A point is 1/72 inch. Size 10 at 96 dpi with factor 1 is 13.33 pixels high, and three
  // characters are 0.6 * 13.33 * 3 = 24 pixels wide.
  const double height = size * dpi / 72.0 * factor;
  return {0.6 * height * static_cast<double>(CharacterCount(text)), height};
}

bool TextAnchor(const FlatShape& shape, Pt* anchor) {
  // Returns false without writing anchor, so the caller must test the result before using it.
  if (shape.Empty()) return false;
  if (shape.type == kGeometryPoint && !shape.points.empty()) {
    *anchor = shape.points[0];
    return true;
  }
  const DrawBox b = shape.Bounds();
  *anchor = {b.xmin, b.ymin};
  return true;
}

HRESULT CTextSymbol::QueryBoundary(LONG_PTR, IDisplayTransform* transform, IGeometry* shape,
                                   IPolygon* boundary) {
  if (!transform || !shape || !boundary) return E_POINTER;
  auto parts = kest::QueryTo<IGeometryCollection>(boundary);
  if (!parts) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    FlatShape flat;
    kest::Check(ReadShape(shape, &flat));
    Pt anchor;
    // With no text or no anchor the polygon gets no ring, and S_FALSE is a success code: callers
    // that need a boundary must check for it.
    if (text_.empty() || !TextAnchor(flat, &anchor)) return S_FALSE;
    double unitsPerPixel = 0, dpi = 0, drawingScale = 0, scale = 0;
    kest::Check(transform->get_MapUnitsPerPixel(&unitsPerPixel));
    kest::Check(transform->get_Resolution(&dpi));
    kest::Check(transform->get_DrawingScale(&drawingScale));
    kest::Check(transform->get_Scale(&scale));
    // A drawing scale of 1000 shown at scale 500 doubles the text. If either value is zero or
    // negative the factor is 1, which also avoids dividing by zero.
    const double factor = drawingScale > 0 && scale > 0 ? drawingScale / scale : 1.0;
    const TextExtent e = MeasureText(text_, size_, dpi, factor);
    const double w = e.width * unitsPerPixel, h = e.height * unitsPerPixel;

    kest::ComPtr<IPointCollection> ring;
    kest::ComPtr<IPoint> corner;
    kest::Check(NewObject(CLSID_Ring, &ring));
    kest::Check(NewObject(CLSID_Point, &corner));
    // Starts at the anchor, goes along x = anchor.x first, and repeats the first corner to close
    // the ring.
    const Pt corners[] = {{anchor.x, anchor.y},
                          {anchor.x, anchor.y + h},
                          {anchor.x + w, anchor.y + h},
                          {anchor.x + w, anchor.y},
                          {anchor.x, anchor.y}};
    for (const Pt& c : corners) {
      // One point object serves for all corners, so the ring has to take over the coordinates at
      // each AddPoint.
      kest::Check(corner->PutCoords(c.x, c.y));
      kest::Check(ring->AddPoint(corner.get()));
    }
    auto geometry = kest::QueryTo<IGeometry>(ring.get());
    if (!geometry) return E_FAIL;
    return parts->AddGeometry(geometry.get());
  });
}

HRESULT CTextSymbol::get_Text(BSTR* text) {
  return CopyOut(text_, text);
}

HRESULT CTextSymbol::put_Text(BSTR text) {
  return kest::Boundary([&]() -> HRESULT {
    text_ = kest::BstrView(text);
    return S_OK;
  });
}

HRESULT CTextSymbol::get_Size(double* size) {
  if (!size) return E_POINTER;
  *size = size_;
  return S_OK;
}

HRESULT CTextSymbol::put_Size(double size) {
  // A refused size leaves the previous one in place.
  if (!ValidMeasure(size)) return E_INVALIDARG;
  size_ = size;
  return S_OK;
}

HRESULT CTextSymbol::get_Font(BSTR* font) {
  return CopyOut(font_, font);
}

HRESULT CTextSymbol::put_Font(BSTR font) {
  return kest::Boundary([&]() -> HRESULT {
    font_ = kest::BstrView(font);
    return S_OK;
  });
}

// The depth is ignored because a text symbol has no layers to descend into. The snapshot is
// completed in a local and then moved out.
HRESULT CTextSymbol::Describe(SymbolDesc* out, int) {
  if (!out) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    SymbolDesc d = Base(SymbolKind::kText);
    d.text = text_;
    d.size = size_;
    d.font = font_;
    d.style = style_;
    *out = std::move(d);
    return S_OK;
  });
}

HRESULT CreateTextSymbol(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CTextSymbol>(outer, iid, ppv);
}

}  // namespace kest::platform::display
