/*
 * Keeps an ordered list of layers with optional symbols and supplies their features to one screen
 * display. The map creates that display and registers itself as its layer source;
 * CollectLayerFeatures then turns the visible layers into plain shapes with symbols. The extent
 * and current scale are not stored here but read from and written to the display's transform,
 * while the layers and the reference scale belong to the map.
 */
#include "display/map.h"

#include "display/creators.h"
#include "display/object_factory.h"
#include "display/text_symbol.h"
#include "kestplatform/data.h"

namespace kest::platform::display {
namespace {

// The look of a layer that was given no symbol.
SymbolDesc DefaultLayerSymbol(LONG shapeType) {
  SymbolDesc d;
  switch (shapeType) {
    case kGeometryPoint:
    case kGeometryMultipoint:
      d.kind = SymbolKind::kSimpleMarker;
      d.style = kMarkerCircle;
      d.size = 2.0;
      d.color = 0x8C4A1E;  // dark blue
      d.outlineColor = 0xFFFFFF;
      d.outlineWidth = 0.2;
      break;
    case kGeometryPolygon: {
      d.kind = SymbolKind::kSimpleFill;
      d.style = kFillSolid;
      d.color = 0xB4E6C8;  // pale green
      SymbolDesc outline;
      outline.kind = SymbolKind::kSimpleLine;
      outline.color = 0x3C783C;
      outline.width = 0.3;
      d.outline.push_back(outline);
      break;
    }
    // Lines come here, and so do text layers whose features have no readable symbol of their own.
    default:
      d.kind = SymbolKind::kSimpleLine;
      d.color = 0x1E5AB4;  // brown
      d.width = 0.5;
      break;
  }
  return d;
}

// The text symbol of a text feature, read by the data component; false when there is none.
bool ReadText(IAnnotationUtility* texts, IFeature* feature, SymbolDesc* out) {
  // Null when the utility could not be created; the caller then falls back to the layer's symbol.
  if (!texts) return false;
  kest::ComPtr<ITextSymbol> symbol;
  // The data component fills a text symbol made here, which is then flattened into the
  // description.
  if (FAILED(CreateTextSymbol(nullptr, IID_ITextSymbol, symbol.put_void())) || !symbol)
    return false;
  if (FAILED(texts->ReadTextSymbol(feature, symbol.get()))) return false;
  return SUCCEEDED(DescribeSymbol(symbol.get(), out));
}

}  // namespace

CMap::CMap() : display_(kest::MakeObject<CScreenDisplay>()) {
  display_->SetLayerSource(this);
}

CMap::~CMap() {
  // get_ScreenDisplay hands out the display, so it can outlive the map. Clearing the source keeps
  // it from calling a destroyed object.
  display_->SetLayerSource(nullptr);
}

bool CMap::Init(LONG width, LONG height, double xmin, double ymin, double xmax, double ymax) {
  return display_->Init(width, height, xmin, ymin, xmax, ymax);
}

void CMap::CollectLayerFeatures(std::vector<LayerFeature>* out) {
  const double scale = display_->Transform()->Frame().Scale();
  // A reference scale of 10000 seen at a current scale of 5000 gives a factor of 2. A reference
  // scale of 0 switches this off and gives 1.
  const double factor = referenceScale_ > 0 && scale > 0 ? referenceScale_ / scale : 1.0;
  // The output follows the layer list, then the order of each cursor.
  for (const MapLayer& ml : layers_) {
    auto layer = kest::QueryTo<ILayer>(ml.layer.get());
    VARIANT_BOOL visible = VARIANT_FALSE;
    if (!layer || FAILED(layer->get_Visible(&visible)) || !visible) continue;
    LONG shapeType = kGeometryNull;
    (void)layer->get_ShapeType(&shapeType);
    SymbolDesc symbol;
    // Described once for the layer and copied to its features. A symbol that cannot be described
    // is treated like a missing one.
    if (!ml.symbol || FAILED(DescribeSymbol(ml.symbol.get(), &symbol)))
      symbol = DefaultLayerSymbol(shapeType);
    kest::ComPtr<IAnnotationUtility> texts;
    if (shapeType == kGeometryText) (void)NewObject(CLSID_AnnotationUtility, &texts);
    kest::ComPtr<IFeatureCursor> cursor;
    // A layer that cannot be searched is left out, and the ones after it are still collected.
    if (FAILED(layer->Search(nullptr, cursor.put())) || !cursor) continue;
    for (;;) {
      kest::ComPtr<IFeature> feature;
      const HRESULT hr = cursor->NextFeature(feature.put());
      // The end of the cursor and a failure both stop this layer; features already collected stay
      // in the output.
      if (hr != S_OK || !feature) break;
      kest::ComPtr<IGeometry> shape;
      if (FAILED(feature->get_Shape(shape.put())) || !shape) continue;
      LayerFeature f;
      // An unreadable or empty shape costs only its own feature, not the rest of the layer.
      if (FAILED(ReadShape(shape.get(), &f.shape)) || f.shape.Empty()) continue;
      f.factor = factor;
      // A text feature prefers the symbol stored with it; the test order means other layers never
      // call ReadText.
      if (shapeType != kGeometryText || !ReadText(texts.get(), feature.get(), &f.symbol))
        f.symbol = symbol;
      out->push_back(std::move(f));
    }
  }
}

HRESULT CMap::get_ScreenDisplay(IScreenDisplay** display) {
  if (!display) return E_POINTER;
  return kest::ComPtr<IScreenDisplay>(display_.get()).CopyTo(display);
}

HRESULT CMap::get_Extent(IEnvelope** extent) {
  return display_->Transform()->get_VisibleBounds(extent);
}

HRESULT CMap::put_Extent(IEnvelope* extent) {
  return display_->Transform()->put_VisibleBounds(extent);
}

HRESULT CMap::Refresh() {
  return kest::Boundary([&]() -> HRESULT {
    display_->RepaintAll();
    return S_OK;
  });
}

HRESULT CMap::RefreshArea(IEnvelope* area, LONG flags) {
  if (!area) return E_POINTER;
  DrawBox box;
  if (!GetBounds(area, &box)) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    display_->RepaintArea(box, flags);
    return S_OK;
  });
}

HRESULT CMap::get_ReferenceScale(double* scale) {
  if (!scale) return E_POINTER;
  *scale = referenceScale_;
  return S_OK;
}

HRESULT CMap::put_ReferenceScale(double scale) {
  if (!ValidMeasure(scale)) return E_INVALIDARG;
  // Nothing is repainted here; the new value counts from the next CollectLayerFeatures.
  referenceScale_ = scale;
  return S_OK;
}

HRESULT CMap::get_CurrentScale(double* scale) {
  return display_->Transform()->get_Scale(scale);
}

HRESULT CMap::AddLayer(IUnknown* layer, ISymbol* symbol) {
  if (!layer) return E_POINTER;
  // Refused at once, because CollectLayerFeatures would silently pass over an object without
  // ILayer.
  if (!kest::QueryTo<ILayer>(layer)) return E_INVALIDARG;
  if (symbol && !kest::QueryTo<ISymbolDescription>(symbol)) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // Duplicates are not filtered: a layer added twice is listed and collected twice.
    layers_.push_back({kest::ComPtr<IUnknown>(layer), kest::ComPtr<ISymbol>(symbol)});
    return S_OK;
  });
}

HRESULT CMap::get_LayerCount(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(layers_.size());
  return S_OK;
}

HRESULT CMap::get_Layer(LONG index, IUnknown** layer) {
  if (!layer) return E_POINTER;
  *layer = nullptr;
  // Valid indexes run from 0 to the count less one; outside them *layer stays null.
  if (index < 0 || static_cast<size_t>(index) >= layers_.size()) return E_INVALIDARG;
  return layers_[index].layer.CopyTo(layer);
}

HRESULT CMap::RemoveAllLayers() {
  // No repaint is requested, so the caller has to ask for one with Refresh.
  layers_.clear();
  return S_OK;
}

}  // namespace kest::platform::display
