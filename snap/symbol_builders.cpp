/*
 * Builds marker, line and fill symbols from the platform's COM classes and returns each behind a
 * general symbol interface. CreateLineSymbol, CreateFillSymbol and the two simple marker builders
 * set up one simple symbol and put it into a new multi-layer symbol, while the cross gets two line
 * markers as layers. A failed creation gives null, but the results of the property setters and of
 * AddLayer are ignored, so a non-null symbol only says that its objects exist. No state is kept
 * between calls.
 */
#include "snap/symbol_builders.h"

#include "kestrt/creation.h"

namespace kest::edit {
namespace {

// The interface id follows from the template argument, so the pointer type and the requested
// interface cannot disagree. Only in-process servers are used, and COM must be initialised on the
// calling thread.
template <class I>
kest::ComPtr<I> Create(const CLSID& clsid) noexcept {
  kest::ComPtr<I> obj;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kest::IidOfV<I>,
                              obj.put_void()))) {
    obj.reset();
  }
  return obj;
}

}  // namespace

kest::ComPtr<IMultiLayerMarkerSymbol> CreateMultiLayerMarker() noexcept {
  return Create<IMultiLayerMarkerSymbol>(CLSID_MultiLayerMarkerSymbol);
}

// The marker comes back without a multi-layer wrapper, which lets CreateCrossMarker add it
// directly as a layer.
kest::ComPtr<IMarkerSymbol> CreateLineMarker(OLE_COLOR color, double width, double x1, double y1,
                                             double x2, double y2) noexcept {
  auto marker = Create<ILineMarkerSymbol>(CLSID_LineMarkerSymbol);
  if (!marker) return nullptr;
  (void)marker->put_FromPoint(x1, y1);
  (void)marker->put_ToPoint(x2, y2);
  (void)marker->put_Color(color);
  (void)marker->put_Width(width);
  return marker.As<IMarkerSymbol>();
}

kest::ComPtr<IMarkerSymbol> CreateCrossMarker(OLE_COLOR color, double width,
                                              double halfSize) noexcept {
  auto cross = CreateMultiLayerMarker();
  if (!cross) return nullptr;
  const double d = halfSize;
  // With halfSize 4 the two layers run from (-4, -4) to (4, 4) and from (-4, 4) to (4, -4). An arm
  // that cannot be created is left out and the cross is still returned.
  if (auto a = CreateLineMarker(color, width, -d, -d, d, d)) (void)cross->AddLayer(a.get());
  if (auto b = CreateLineMarker(color, width, -d, d, d, -d)) (void)cross->AddLayer(b.get());
  (void)cross->put_Color(color);
  return cross.As<IMarkerSymbol>();
}

kest::ComPtr<ILineSymbol> CreateLineSymbol(LONG style, OLE_COLOR color) noexcept {
  auto simple = Create<ISimpleLineSymbol>(CLSID_SimpleLineSymbol);
  if (!simple) return nullptr;
  (void)simple->put_Color(color);
  (void)simple->put_Style(style);
  auto multi = Create<IMultiLayerLineSymbol>(CLSID_MultiLayerLineSymbol);
  if (!multi) return nullptr;
  (void)multi->AddLayer(simple.get());
  return multi.As<ILineSymbol>();
}

// The outline belongs to the simple fill inside, not to the multi-layer symbol around it.
kest::ComPtr<IFillSymbol> CreateFillSymbol(LONG style, OLE_COLOR color,
                                           ILineSymbol* outline) noexcept {
  auto simple = Create<ISimpleFillSymbol>(CLSID_SimpleFillSymbol);
  if (!simple) return nullptr;
  (void)simple->put_Color(color);
  (void)simple->put_Style(style);
  if (outline) (void)simple->put_Outline(outline);
  auto multi = Create<IMultiLayerFillSymbol>(CLSID_MultiLayerFillSymbol);
  if (!multi) return nullptr;
  (void)multi->AddLayer(simple.get());
  return multi.As<IFillSymbol>();
}

namespace {

// layer wrapped as the only layer of a new multi-layer marker; null when that cannot be made.
kest::ComPtr<IMarkerSymbol> WrapMarker(IMarkerSymbol* layer) noexcept {
  auto multi = CreateMultiLayerMarker();
  if (!multi) return nullptr;
  (void)multi->AddLayer(layer);
  return multi.As<IMarkerSymbol>();
}

}  // namespace

kest::ComPtr<IMarkerSymbol> CreateSimpleMarker(OLE_COLOR outlineColor, OLE_COLOR color, LONG style,
                                               double outlineWidth) noexcept {
  auto simple = Create<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol);
  if (!simple) return nullptr;
  (void)simple->put_OutlineColor(outlineColor);
  (void)simple->put_Color(color);
  (void)simple->put_Style(style);
  (void)simple->put_OutlineWidth(outlineWidth);
  return WrapMarker(simple.get());
}

kest::ComPtr<IMarkerSymbol> CreatePlainMarker(OLE_COLOR color, double size) noexcept {
  auto simple = Create<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol);
  if (!simple) return nullptr;
  (void)simple->put_Color(color);
  (void)simple->put_Size(size);
  return WrapMarker(simple.get());
}

}  // namespace kest::edit
