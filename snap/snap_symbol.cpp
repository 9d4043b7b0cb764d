/*
 * Builds the red snap marks from platform symbol objects, mostly as layers of a multi-layer
 * symbol, and hands them out as ISymbol. CreateSymbol maps a kind code to its builder; the polygon
 * glyphs go through PolygonGlyph, the centre and tangent marks start from CircleLayer, and HandOut
 * passes the finished symbol to the caller. The builders report 1 when built. Since 0 and 1 both
 * pass SUCCEEDED, a caller must compare the result with 1 or test the pointer it got. No state is
 * kept between calls, so repeating a call builds another symbol.
 */
#include "snap/snap_symbol.h"

#include <initializer_list>
#include <utility>

#include "kestrt/boundary.h"
#include "kestrt/creation.h"
#include "snap/snap_kind.h"
#include "snap/symbol_builders.h"

namespace kest::edit {

using kest::ComPtr;

namespace {

// OLE_COLOR keeps red in its low byte, so 255 is full red with no green or blue.
constexpr OLE_COLOR kRed = 255;
constexpr double kOutline = 0.3;
constexpr double kNoOutline = -1;  // the glyph keeps the platform's outline width
constexpr LONG kDottedLine = 2;
constexpr LONG kHollowSquare = 6;

template <class I>
ComPtr<I> Create(REFCLSID clsid, DWORD context) noexcept {
  ComPtr<I> obj;
  // The interface id is derived from I, so the requested interface and the pointer type cannot
  // drift apart. Failure comes back as null, which callers test before use.
  if (FAILED(CoCreateInstance(clsid, nullptr, context, kest::IidOfV<I>, obj.put_void())))
    obj.reset();
  return obj;
}

// Hands sym out as ISymbol: 1, or 0 when it answers no ISymbol.
LONG HandOut(IUnknown* sym, ISymbol** out) noexcept {
  ComPtr<ISymbol> s = kest::QueryTo<ISymbol>(sym);
  // Detach gives the reference to the caller, who must release it. On the failing path s releases
  // its own reference and out is not written.
  if (!s || !out) return 0;
  *out = s.Detach();
  return 1;
}

// A multi-layer marker holding the given layers in order.
ComPtr<IMultiLayerMarkerSymbol> MultiLayerOf(std::initializer_list<IMarkerSymbol*> layers) {
  ComPtr<IMultiLayerMarkerSymbol> multi = CreateMultiLayerMarker();
  if (!multi) return nullptr;
  // A null layer is skipped, so a mark survives a missing part: the tangent marker keeps its
  // circle when its bar cannot be created.
  for (IMarkerSymbol* layer : layers)
    if (layer) (void)multi->AddLayer(layer);
  return multi;
}

// A polygon glyph through the vertices in order (closed only where the list repeats its first
// vertex) as the only layer of a multi-layer marker; 1 when built.
LONG PolygonGlyph(std::initializer_list<std::pair<double, double>> vertices, double outline,
                  ISymbol** out) {
  ComPtr<ISimplePolygon> shape = Create<ISimplePolygon>(CLSID_SimplePolygon, CLSCTX_ALL);
  if (!shape) return 0;
  for (const auto& [x, y] : vertices) (void)shape->AddVertex(x, y);
  ComPtr<IPolygonMarkerSymbol> glyph =
      Create<IPolygonMarkerSymbol>(CLSID_PolygonMarkerSymbol, CLSCTX_ALL);
  if (!glyph) return 0;
  (void)glyph->putref_Shape(shape.get());
  (void)glyph->put_Color(kRed);
  // The value -1 is a signal and is never passed on: it skips put_OutlineWidth, whereas kOutline
  // sets a width of 0.3.
  if (outline != kNoOutline) (void)glyph->put_OutlineWidth(outline);
  ComPtr<IMultiLayerMarkerSymbol> multi = MultiLayerOf({glyph.get()});
  if (!multi) return 0;
  return HandOut(multi.get(), out);
}

// The ellipse layer of the centre and tangent markers.
ComPtr<IEllipseMarkerSymbol> CircleLayer() {
  ComPtr<IEllipseMarkerSymbol> circle =
      Create<IEllipseMarkerSymbol>(CLSID_EllipseMarkerSymbol, CLSCTX_INPROC_SERVER);
  if (!circle) return nullptr;
  (void)circle->put_OutlineWidth(kOutline);
  (void)circle->SetDimensions(1.5, 1.5, 0.0);
  (void)circle->put_Color(kRed);
  return circle;
}

}  // namespace

LONG ASnapSymbol::CreateSymbol(LONG kind, ISymbol** out) {
  switch (kind) {
    case SnapVertex:
      return CreateVertexMarker(out);
    case SnapMidpoint:
      return CreateMidpointMarker(out);
    case SnapCenter:
      return CreateCenterMarker(out);
    case SnapTangent:
      return CreateTangentMarker(out);
    case SnapThirdPoint:
      return CreateThirdPointMarker(out);
    case SnapQuarterPoint:
      return CreateQuarterPointMarker(out);
    case SnapIntersection:
      return CreateIntersectionMarker(out);
    case SnapPerpendicular:
      return CreatePerpendicularMarker(out);
    // These five kinds share one line style. They differ in the geometry along which the snap
    // agent draws the symbol, such as a horizontal line or a line from a tracked vertex.
    case SnapHorizontal:
    case SnapVertical:
    case SnapExtension:
    case SnapParallel:
    case SnapBisector:
      return CreateGuideLineSymbol(out);
    case SnapNearest:
      return CreateNearestMarker(out);
    default:  // SnapReserved and unknown codes have no symbol
      return 0;
  }
}

LONG ASnapSymbol::CreateVertexMarker(ISymbol** out) {
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<ISimpleMarkerSymbol> square =
        Create<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol, CLSCTX_INPROC_SERVER);
    if (!square) return E_FAIL;
    (void)square->put_Style(kHollowSquare);
    (void)square->put_Color(kRed);
    (void)square->put_Size(1.5);
    (void)square->put_OutlineWidth(kOutline);
    ComPtr<IMultiLayerMarkerSymbol> multi = MultiLayerOf({square.get()});
    if (!multi) return E_FAIL;
    return HandOut(multi.get(), out);
  });
}

LONG ASnapSymbol::CreateMidpointMarker(ISymbol** out) {
  return kest::Boundary([&]() -> HRESULT {
    // The base runs from (-1.8, -1.8) to (1.8, -1.8) and the apex is (0, 1.8). The fourth vertex
    // repeats the first to close the outline.
    return PolygonGlyph({{-1.8, -1.8}, {1.8, -1.8}, {0, 1.8}, {-1.8, -1.8}}, kNoOutline, out);
  });
}

LONG ASnapSymbol::CreateCenterMarker(ISymbol** out) {
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IEllipseMarkerSymbol> circle = CircleLayer();
    if (!circle) return 0;
    ComPtr<IMultiLayerMarkerSymbol> multi = MultiLayerOf({circle.get()});
    if (!multi) return 0;
    return HandOut(multi.get(), out);
  });
}

LONG ASnapSymbol::CreateTangentMarker(ISymbol** out) {
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IEllipseMarkerSymbol> circle = CircleLayer();
    if (!circle) return 0;
    ComPtr<ILineMarkerSymbol> bar =
        Create<ILineMarkerSymbol>(CLSID_LineMarkerSymbol, CLSCTX_INPROC_SERVER);
    if (bar) {
      (void)bar->put_FromPoint(-1.5, 1.9);
      (void)bar->put_ToPoint(1.5, 1.9);
      (void)bar->put_Color(kRed);
    }
    // The bar lies at y = 1.9, above the circle. It may be null here, and MultiLayerOf then adds
    // the circle alone.
    ComPtr<IMultiLayerMarkerSymbol> multi = MultiLayerOf({circle.get(), bar.get()});
    if (!multi) return 0;
    return HandOut(multi.get(), out);
  });
}

LONG ASnapSymbol::CreateThirdPointMarker(ISymbol** out) {
  return kest::Boundary([&]() -> HRESULT {
    // Top edge from left to right, diagonal down to the lower left, then bottom edge to the right.
    // The first vertex is not repeated, so the list stays open.
    return PolygonGlyph({{-1.8, 1.8}, {1.8, 1.8}, {-1.8, -1.8}, {1.8, -1.8}}, kNoOutline, out);
  });
}

LONG ASnapSymbol::CreateQuarterPointMarker(ISymbol** out) {
  return kest::Boundary([&]() -> HRESULT {
    // One stroke draws both figures: left side, top and right side of the square, then up to the
    // middle of the top (0, 1.8), down to the lower left corner, and along the bottom, which
    // square and triangle share.
    return PolygonGlyph(
        {{-1.8, -1.8}, {-1.8, 1.8}, {1.8, 1.8}, {1.8, -1.8}, {0, 1.8}, {-1.8, -1.8}, {1.8, -1.8}},
        kNoOutline, out);
  });
}

LONG ASnapSymbol::CreateIntersectionMarker(ISymbol** out) {
  return kest::Boundary([&]() -> HRESULT {
    // The cross is already a multi-layer marker, so it goes straight to HandOut. Its strokes reach
    // 1.5 each way, from (-1.5, -1.5) to (1.5, 1.5) and from (-1.5, 1.5) to (1.5, -1.5).
    ComPtr<IMarkerSymbol> cross = CreateCrossMarker(kRed, kOutline, 1.5);
    if (!cross) return 0;
    return HandOut(cross.get(), out);
  });
}

LONG ASnapSymbol::CreatePerpendicularMarker(ISymbol** out) {
  return kest::Boundary([&]() -> HRESULT {
    // Down the left side and then along the bottom, so the right angle sits at (-1.8, -1.8).
    return PolygonGlyph({{-1.8, 1.8}, {-1.8, -1.8}, {1.8, -1.8}}, kOutline, out);
  });
}

LONG ASnapSymbol::CreateGuideLineSymbol(ISymbol** out) {
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IMultiLayerLineSymbol> multi =
        Create<IMultiLayerLineSymbol>(CLSID_MultiLayerLineSymbol, CLSCTX_ALL);
    if (!multi) return 0;
    ComPtr<ISimpleLineSymbol> line = Create<ISimpleLineSymbol>(CLSID_SimpleLineSymbol, CLSCTX_ALL);
    if (line) {
      (void)line->put_Style(kDottedLine);
      (void)line->put_Color(kRed);
      if (auto layer = line.As<ILineSymbol>()) (void)multi->AddLayer(layer.get());
    }
    return HandOut(multi.get(), out);
  });
}

LONG ASnapSymbol::CreateNearestMarker(ISymbol** out) {
  return kest::Boundary([&]() -> HRESULT {
    // Both diagonals pass through (0, 0), which puts the waist of the hourglass on the marked
    // point. The last vertex repeats the first.
    return PolygonGlyph({{-1.5, 1.8}, {1.5, 1.8}, {-1.5, -1.8}, {1.5, -1.8}, {-1.5, 1.8}}, kOutline,
                        out);
  });
}

LONG ASnapSymbol::CreateTrackingCross(ISymbol** out) {
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IMultiLayerMarkerSymbol> multi = CreateMultiLayerMarker();
    if (!multi) return 0;
    // An upright cross centred on the marked point, unlike the diagonal X of CreateCrossMarker.
    // Each bar runs from -1.05 to 1.05, 2.1 units long.
    if (auto h = CreateLineMarker(kRed, 0.21, -1.05, 0, 1.05, 0)) (void)multi->AddLayer(h.get());
    if (auto v = CreateLineMarker(kRed, 0.21, 0, 1.05, 0, -1.05)) (void)multi->AddLayer(v.get());
    (void)multi->put_Color(kRed);
    return HandOut(multi.get(), out);
  });
}

LONG ASnapSymbol::CreateParallelGlyph(ISymbol** out) {
  return kest::Boundary([&]() -> HRESULT {
    // The first and last strokes are the parallel pair: both rise 1.35 over 3.6 units, a slope of
    // 0.375. The stroke along y = 0 joins them.
    return PolygonGlyph({{1.8, 1.35}, {-1.8, 0}, {1.8, 0}, {-1.8, -1.35}}, kOutline, out);
  });
}

LONG ASnapSymbol::CreateAngleGlyph(ISymbol** out) {
  return kest::Boundary([&]() -> HRESULT {
    // The corner is at (-0.9, 0) and the arms end at (0.9, 0.9) and (0.9, -0.9), so the angle
    // opens to the right.
    return PolygonGlyph({{0.9, 0.9}, {-0.9, 0}, {0.9, -0.9}}, kOutline, out);
  });
}

LONG ASnapSymbol::CreateFlatParallelGlyph(ISymbol** out) {
  return kest::Boundary([&]() -> HRESULT {
    // Same construction as the parallel glyph with a rise of 0.9 over 3.6, a slope of 0.25.
    return PolygonGlyph({{1.8, 0.9}, {-1.8, 0}, {1.8, 0}, {-1.8, -0.9}}, kOutline, out);
  });
}

}  // namespace kest::edit
