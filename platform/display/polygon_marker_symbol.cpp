/*
 * Holds a polygon by reference and reads its vertices into the glyph each time Describe runs.
 */
#include "display/polygon_marker_symbol.h"

#include "display/creators.h"

namespace kest::platform::display {

HRESULT CPolygonMarkerSymbol::putref_Shape(ISimplePolygon* shape) {
  shape_ = shape;
  return S_OK;
}

HRESULT CPolygonMarkerSymbol::get_Shape(ISimplePolygon** shape) {
  if (!shape) return E_POINTER;
  return shape_.CopyTo(shape);
}

HRESULT CPolygonMarkerSymbol::Describe(SymbolDesc* out, int) {
  if (!out) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    SymbolDesc d = Base(SymbolKind::kPolygonMarker);
    LONG n = 0;
    // With no shape, or when the count fails, the glyph stays empty and Describe still succeeds.
    if (shape_ && SUCCEEDED(shape_->get_VertexCount(&n))) {
      for (LONG i = 0; i < n; ++i) {
        Pt p;
        // An unreadable vertex is skipped, which makes its two neighbours adjacent in the glyph.
        if (SUCCEEDED(shape_->GetVertex(i, &p.x, &p.y))) d.glyph.push_back(p);
      }
    }
    *out = std::move(d);
    return S_OK;
  });
}

HRESULT CreatePolygonMarkerSymbol(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CPolygonMarkerSymbol>(outer, iid, ppv);
}

}  // namespace kest::platform::display
