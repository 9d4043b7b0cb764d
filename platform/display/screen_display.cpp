/*
 * Turns each drawn item into a log entry and a step of the replay list, and builds a picture from
 * those steps when one is asked for. DrawGeometry needs an open StartDrawing and a selected
 * symbol; it reads both symbol and geometry into plain descriptions and passes them to DrawItem,
 * which does the recording. Inverted items are also held in log_.overlay and overlayKeys_, two
 * lists matched by index, so each change to one must be made to the other. The repaint methods
 * clear overlay items and replay steps together.
 */
#include "display/screen_display.h"

#include <algorithm>
#include <cmath>

#include "display/map.h"

namespace kest::platform::display {

// replay_ is built from the frame of transform_, so transform_ has to be declared before it in the
// class.
CScreenDisplay::CScreenDisplay()
    : transform_(kest::MakeObject<CDisplayTransform>()), replay_(transform_->Frame()) {}

bool CScreenDisplay::Init(LONG width, LONG height, double xmin, double ymin, double xmax,
                          double ymax) {
  if (!transform_->Init(width, height, xmin, ymin, xmax, ymax)) return false;
  // The list took its device size from the frame before Init; without this reset its pixel layer
  // would keep that size.
  replay_.Reset(transform_->Frame());
  return true;
}

// Must give the same text as the key built in DrawItem, or ItemShown finds nothing. The shape is
// in device pixels, so one map shape has different keys in different views.
std::string CScreenDisplay::ItemKey(const FlatShape& device, const SymbolDesc& symbol,
                                    double factor) const {
  return Summary(symbol) + "|" + device.Text() + "|" + FormatNumber(factor);
}

void CScreenDisplay::DrawItem(const FlatShape& shape, const SymbolDesc& symbol, double factor,
                              bool invert, const std::string& source, bool* shown) {
  const ViewFrame frame = transform_->Frame();
  const FlatShape device = ToDevice(shape, frame);
  DrawEntry e;
  e.event = DrawEvent::kDrawGeometry;
  e.source = source;
  e.mode = invert ? kDrawModeInvert : symbol.mode;
  e.symbol = Summary(symbol);
  e.geometryType = shape.type;
  e.mapShape = shape.Text();
  e.deviceShape = device.Text();
  e.mapPoints = shape.AllPoints();
  e.devicePoints = device.AllPoints();
  e.sizeFactor = factor;

  // The key of ItemKey, from the texts the log entry already holds.
  std::string key = e.symbol + "|" + e.deviceShape + "|" + FormatNumber(factor);
  const SymbolScale scale{frame.dpi, factor};

  if (invert) {
    // The overlay: drawing an inverted item toggles it.
    auto it = std::find(overlayKeys_.begin(), overlayKeys_.end(), key);
    if (it != overlayKeys_.end()) {
      // The index is taken before either erase and removes the same item from both lists.
      const auto at = it - overlayKeys_.begin();
      log_.overlay.erase(log_.overlay.begin() + at);
      overlayKeys_.erase(it);
      e.shown = false;
    } else {
      // The bounds are kept in map units because RepaintArea compares them with a map area.
      log_.overlay.push_back(
          {source, e.symbol, shape.type, e.mapShape, e.deviceShape, shape.Bounds()});
      overlayKeys_.push_back(key);
      e.shown = true;
    }
    // Both branches send the inversion: the replay list cancels it against an equal one since the
    // last paint, or records it as a new step. The key is moved away here, so overlayKeys_ had to
    // copy it earlier.
    replay_.Invert(device, symbol, scale, std::move(key));
  } else {
    // The last argument leaves out the shape, which lets the list find the previous paint of this
    // symbol and size: a line of 3 points drawn again with a fourth replaces the shorter one.
    replay_.Paint(device, symbol, scale, std::move(key), e.symbol + "|" + FormatNumber(factor));
  }
  if (shown) *shown = e.shown;
  log_.entries.push_back(std::move(e));
}

bool CScreenDisplay::ItemShown(const FlatShape& shape, const SymbolDesc& symbol,
                               double factor) const {
  const std::string key = ItemKey(ToDevice(shape, transform_->Frame()), symbol, factor);
  return std::find(overlayKeys_.begin(), overlayKeys_.end(), key) != overlayKeys_.end();
}

void CScreenDisplay::LogEvent(DrawEvent event, const std::string& source, bool shown) {
  DrawEntry e;
  e.event = event;
  e.source = source;
  e.shown = shown;
  log_.entries.push_back(std::move(e));
}

// The replay list restarts with the layers alone, so the overlay has to be emptied too; otherwise
// the next draw of an inverted item would count as switching it off.
void CScreenDisplay::RepaintAll() {
  log_.overlay.clear();
  overlayKeys_.clear();
  replay_.Reset(transform_->Frame());
  LogEvent(DrawEvent::kRefresh, "");
}

void CScreenDisplay::RepaintArea(const DrawBox& area, LONG flags) {
  // Going backwards keeps the indexes still to be visited valid after an erase. Only items wholly
  // inside the area go; one that reaches outside stays listed.
  for (size_t i = log_.overlay.size(); i-- > 0;) {
    if (BoxInside(log_.overlay[i].mapBounds, area)) {
      log_.overlay.erase(log_.overlay.begin() + i);
      overlayKeys_.erase(overlayKeys_.begin() + i);
    }
  }
  const ViewFrame frame = transform_->Frame();
  const Pt a = frame.ToDevice({area.xmin, area.ymax});
  const Pt b = frame.ToDevice({area.xmax, area.ymin});
  // The list shrinks this box to whole pixels before dropping covered steps: edges at 10.3 and
  // 20.7 count as 11 to 20, so a step inking a partly covered pixel is kept.
  replay_.RepaintArea({a.x, a.y, b.x, b.y}, frame);
  DrawEntry e;
  e.event = DrawEvent::kRefreshArea;
  e.area = area;
  e.flags = flags;
  log_.entries.push_back(std::move(e));
}

HRESULT CScreenDisplay::Render(Picture* picture) const {
  if (!picture) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    const ViewFrame f = transform_->Frame();
    Raster raster(f.width, f.height);
    // A raster that could not be made reports it through Ok, so this test must come before the
    // replay draws on it.
    if (!raster.Ok()) return E_OUTOFMEMORY;
    replay_.ReplayInto(raster);
    raster.Take(picture);
    return S_OK;
  });
}

HRESULT CScreenDisplay::RenderToPng(const char* path) const {
  if (!path) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    const ViewFrame f = transform_->Frame();
    Raster raster(f.width, f.height);
    if (!raster.Ok()) return E_OUTOFMEMORY;
    replay_.ReplayInto(raster);
    return raster.WritePng(path);
  });
}

HRESULT CScreenDisplay::get_DisplayTransform(IDisplayTransform** transform) {
  if (!transform) return E_POINTER;
  *transform = transform_.get();
  transform_->AddRef();
  return S_OK;
}

HRESULT CScreenDisplay::get_DeviceContext(LONG_PTR* dc) {
  // The handle is this object's own address, not a system device context, and holds no reference:
  // it is valid only while the display lives.
  if (!dc) return E_POINTER;
  *dc = reinterpret_cast<LONG_PTR>(this);
  return S_OK;
}

// Calls nest: depth_ counts them, and drawing stays allowed until FinishDrawing has been called as
// often. The device context argument is ignored.
HRESULT CScreenDisplay::StartDrawing(LONG_PTR, SHORT cache) {
  return kest::Boundary([&]() -> HRESULT {
    ++depth_;
    DrawEntry e;
    e.event = DrawEvent::kStartDrawing;
    e.flags = cache;
    log_.entries.push_back(std::move(e));
    return S_OK;
  });
}

HRESULT CScreenDisplay::DrawGeometry(IGeometry* geometry) {
  if (!geometry) return E_POINTER;
  if (depth_ == 0 || !hasSelection_) return E_UNEXPECTED;
  // The symbol is looked up by key at each draw, so one replaced through AddSymbol takes effect
  // without selecting it again.
  Entry* entry = Find(selected_);
  if (!entry) return E_UNEXPECTED;
  return kest::Boundary([&]() -> HRESULT {
    SymbolDesc symbol;
    HRESULT hr = DescribeSymbol(entry->symbol.get(), &symbol);
    if (FAILED(hr)) return hr;
    FlatShape shape;
    if (FAILED(hr = ReadShape(geometry, &shape))) return hr;
    // An empty geometry is a success that leaves neither a log entry nor a replay step.
    if (shape.Empty()) return S_FALSE;
    DrawItem(shape, symbol, transform_->SizeFactor(), symbol.mode == kDrawModeInvert, "", nullptr);
    return S_OK;
  });
}

HRESULT CScreenDisplay::FinishDrawing() {
  if (depth_ == 0) return E_UNEXPECTED;
  return kest::Boundary([&]() -> HRESULT {
    --depth_;
    LogEvent(DrawEvent::kFinishDrawing, "");
    return S_OK;
  });
}

// The pointer leads into registry_, so don't keep it across an add or a remove.
CScreenDisplay::Entry* CScreenDisplay::Find(std::u16string_view key) {
  for (Entry& e : registry_)
    if (e.key == key) return &e;
  return nullptr;
}

HRESULT CScreenDisplay::AddSymbol(BSTR key, ISymbol* symbol) {
  if (!symbol) return E_POINTER;
  const std::u16string_view k = kest::BstrView(key);
  if (k.empty()) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    if (Entry* e = Find(k)) {
      // Replacing in place keeps the entry's position and any selection of its key.
      e->symbol = symbol;
    } else {
      registry_.push_back({std::u16string(k), kest::ComPtr<ISymbol>(symbol)});
    }
    return S_OK;
  });
}

HRESULT CScreenDisplay::SelectSymbol(BSTR key) {
  const std::u16string_view k = kest::BstrView(key);
  if (!Find(k)) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // k only views the caller's string, so the text is copied.
    selected_ = k;
    hasSelection_ = true;
    return S_OK;
  });
}

HRESULT CScreenDisplay::RemoveSymbol(BSTR key) {
  const std::u16string_view k = kest::BstrView(key);
  for (auto it = registry_.begin(); it != registry_.end(); ++it) {
    if (it->key != k) continue;
    // The selection goes with its symbol, so a later DrawGeometry fails until another is selected.
    if (hasSelection_ && selected_ == k) {
      hasSelection_ = false;
      selected_.clear();
    }
    registry_.erase(it);
    return S_OK;
  }
  return S_FALSE;
}

HRESULT CScreenDisplay::get_Symbol(BSTR key, ISymbol** symbol) {
  if (!symbol) return E_POINTER;
  *symbol = nullptr;
  Entry* e = Find(kest::BstrView(key));
  if (!e) return E_INVALIDARG;
  return e->symbol.CopyTo(symbol);
}

HRESULT CScreenDisplay::get_SelectedKey(BSTR* key) {
  if (!key) return E_POINTER;
  *key = nullptr;
  // No selection is not an error: the caller gets S_OK and a null key.
  if (!hasSelection_) return S_OK;
  *key = SysAllocStringLen(selected_.data(), static_cast<UINT>(selected_.size()));
  return *key ? S_OK : E_OUTOFMEMORY;
}

HRESULT CScreenDisplay::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(registry_.size());
  return S_OK;
}

// Accepts a display or a map, trying the display first, and gives null for anything else. No
// AddRef is made here, so the caller must keep the object it passed in alive while using the
// result.
CScreenDisplay* DisplayObject(IUnknown* mapOrDisplay) noexcept {
  if (!mapOrDisplay) return nullptr;
  if (auto d = kest::QueryTo<IScreenDisplayObject>(mapOrDisplay)) return d->Object();
  if (auto m = kest::QueryTo<IMapObject>(mapOrDisplay)) return m->Object()->Display();
  return nullptr;
}

}  // namespace kest::platform::display
