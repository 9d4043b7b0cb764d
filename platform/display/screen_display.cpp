#include "display/screen_display.h"

#include <algorithm>
#include <cmath>

#include "display/map.h"

namespace kest::platform::display {
namespace {

bool Inside(const DrawBox& inner, const DrawBox& outer) {
  return inner.xmin >= outer.xmin && inner.xmax <= outer.xmax && inner.ymin >= outer.ymin &&
         inner.ymax <= outer.ymax;
}

bool SameSeg(const Seg& a, const Seg& b) {
  return a.from == b.from && a.to == b.to && a.arc == b.arc && (!a.arc || a.mid == b.mid);
}

// True when every pixel inner paints is painted by outer too: outer is inner with more points,
// line segments or parts appended (a sketch drawn again after a vertex was added).
bool Covers(const FlatShape& outer, const FlatShape& inner) {
  if (outer.type != inner.type || inner.points.size() > outer.points.size() ||
      inner.parts.size() > outer.parts.size() ||
      !std::equal(inner.points.begin(), inner.points.end(), outer.points.begin()))
    return false;
  for (size_t i = 0; i < inner.parts.size(); ++i) {
    const Part& a = inner.parts[i];
    const Part& b = outer.parts[i];
    if (a.lone != b.lone || a.area != b.area || (a.lone && !(a.point == b.point))) return false;
    // Only the last part of inner may have grown, and only a line: the area of a grown ring
    // need not hold the area it had.
    const bool last = i + 1 == inner.parts.size();
    if (a.segs.size() > b.segs.size() || ((!last || a.area) && a.segs.size() != b.segs.size()))
      return false;
    if (!std::equal(a.segs.begin(), a.segs.end(), b.segs.begin(), SameSeg)) return false;
  }
  return true;
}

}  // namespace

CScreenDisplay::CScreenDisplay() : transform_(kest::MakeObject<CDisplayTransform>()) {
  Op all;
  all.frame = transform_->Frame();
  AppendOp(std::move(all));
}

bool CScreenDisplay::Init(LONG width, LONG height, double xmin, double ymin, double xmax,
                          double ymax) {
  if (!transform_->Init(width, height, xmin, ymin, xmax, ymax)) return false;
  ClearOps();
  Op all;
  all.frame = transform_->Frame();
  AppendOp(std::move(all));
  return true;
}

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

  Op op;
  op.kind = invert ? Op::kInvert : Op::kPaint;
  op.device = device;
  op.symbol = symbol;
  op.scale = {frame.dpi, factor};
  // The key of ItemKey, from the texts the log entry already holds.
  op.key = e.symbol + "|" + e.deviceShape + "|" + FormatNumber(factor);

  if (invert) {
    // The overlay: drawing an inverted item toggles it.
    auto it = std::find(overlayKeys_.begin(), overlayKeys_.end(), op.key);
    if (it != overlayKeys_.end()) {
      const auto at = it - overlayKeys_.begin();
      log_.overlay.erase(log_.overlay.begin() + at);
      overlayKeys_.erase(it);
      e.shown = false;
    } else {
      log_.overlay.push_back(
          {source, e.symbol, shape.type, e.mapShape, e.deviceShape, shape.Bounds()});
      overlayKeys_.push_back(op.key);
      e.shown = true;
    }
    // Inversions commute with each other: an inversion undoes an equal one drawn since the last
    // paint or repaint, so the replay list stays short while feedbacks track the pointer.
    bool cancelled = false;
    for (auto r = ops_.rbegin(); r != ops_.rend() && r->kind == Op::kInvert; ++r) {
      if (r->key == op.key) {
        seqs_.erase(seqs_.begin() + (std::next(r).base() - ops_.begin()));
        ops_.erase(std::next(r).base());
        cancelled = true;
        break;
      }
    }
    if (!cancelled) AppendOp(std::move(op));
  } else {
    PushPaint(std::move(op), e.symbol + "|" + FormatNumber(factor));
  }
  if (shown) *shown = e.shown;
  log_.entries.push_back(std::move(e));
}

void CScreenDisplay::PushPaint(Op op, std::string symbolKey) {
  // Painting the same thing again changes no pixel, so an earlier paint that this one repeats,
  // or covers with the same symbol, has no part in the picture any more: a sketch drawn again
  // after every vertex keeps one item of each kind in the replay list, not one a vertex. The
  // earlier paint is only marked; the list is compacted once half of it is marked.
  // A dropped paint lets go of its content at once, so that the compaction only moves husks.
  const auto drop = [&](Op* earlier) {
    Op husk;
    husk.kind = earlier->kind;
    husk.seq = earlier->seq;
    husk.dropped = true;
    *earlier = std::move(husk);
    ++dropped_;
  };
  if (auto last = lastPaintBySymbol_.find(symbolKey); last != lastPaintBySymbol_.end()) {
    Op* earlier = FindOp(last->second);
    if (earlier && !earlier->dropped && Covers(op.device, earlier->device)) {
      // The key of a covered paint is seldom drawn again: forget it (it may be long).
      if (auto key = paintByKey_.find(earlier->key);
          key != paintByKey_.end() && key->second == earlier->seq)
        paintByKey_.erase(key);
      drop(earlier);
    }
    last->second = nextSeq_;
  } else {
    lastPaintBySymbol_.emplace(symbolKey, nextSeq_);
  }
  if (auto [same, added] = paintByKey_.try_emplace(op.key, nextSeq_); !added) {
    if (Op* earlier = FindOp(same->second); earlier && !earlier->dropped) drop(earlier);
    same->second = nextSeq_;
  }
  op.symbolKey = std::move(symbolKey);
  AppendOp(std::move(op));
  if (dropped_ > 64 && dropped_ * 2 > ops_.size()) {
    std::erase_if(ops_, [](const Op& o) { return o.dropped; });
    ListSeqs();
    dropped_ = 0;
  }
}

void CScreenDisplay::AppendOp(Op op) {
  op.seq = nextSeq_++;
  seqs_.push_back(op.seq);
  ops_.push_back(std::move(op));
}

CScreenDisplay::Op* CScreenDisplay::FindOp(uint64_t seq) {
  // Sequence numbers grow along the list, which only appends and erases; they are searched in
  // their own list, which keeps the search off the large ops.
  auto at = std::lower_bound(seqs_.begin(), seqs_.end(), seq);
  return at != seqs_.end() && *at == seq ? &ops_[static_cast<size_t>(at - seqs_.begin())] : nullptr;
}

void CScreenDisplay::ClearOps() {
  ops_.clear();
  seqs_.clear();
  dropped_ = 0;
  paintByKey_.clear();
  lastPaintBySymbol_.clear();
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

void CScreenDisplay::RepaintAll() {
  log_.overlay.clear();
  overlayKeys_.clear();
  ClearOps();
  Op all;
  all.frame = transform_->Frame();
  AppendOp(std::move(all));
  LogEvent(DrawEvent::kRefresh, "");
}

void CScreenDisplay::RepaintArea(const DrawBox& area, LONG flags) {
  for (size_t i = log_.overlay.size(); i-- > 0;) {
    if (Inside(log_.overlay[i].mapBounds, area)) {
      log_.overlay.erase(log_.overlay.begin() + i);
      overlayKeys_.erase(overlayKeys_.begin() + i);
    }
  }
  Op part;
  part.frame = transform_->Frame();
  const Pt a = part.frame.ToDevice({area.xmin, area.ymax});
  const Pt b = part.frame.ToDevice({area.xmax, area.ymin});
  part.clipped = true;
  part.clip = {a.x, a.y, b.x, b.y};
  // The repaint clears its area and paints the layers there again: a step drawn before whose
  // pixels all lie in it can no longer show, and without dropping such steps a session of
  // redraws would make the replay list grow without end.
  DropCoveredBy({std::ceil(std::min(a.x, b.x)), std::ceil(std::min(a.y, b.y)),
                 std::floor(std::max(a.x, b.x)), std::floor(std::max(a.y, b.y))});
  AppendOp(std::move(part));
  DrawEntry e;
  e.event = DrawEvent::kRefreshArea;
  e.area = area;
  e.flags = flags;
  log_.entries.push_back(std::move(e));
}

void CScreenDisplay::DropCoveredBy(const DrawBox& inner) {
  if (inner.xmin >= inner.xmax || inner.ymin >= inner.ymax) return;
  std::erase_if(ops_, [&](Op& op) {
    if (op.dropped) {
      // A paint a later one repeats or covers goes here too.
      --dropped_;
      return true;
    }
    if (op.kind == Op::kLayers) {
      // The first repaint of the whole view stays: every later step is replayed over it.
      if (!op.clipped) return false;
      const DrawBox& c = op.clip;
      const DrawBox outer{std::floor(std::min(c.xmin, c.xmax)),
                          std::floor(std::min(c.ymin, c.ymax)), std::ceil(std::max(c.xmin, c.xmax)),
                          std::ceil(std::max(c.ymin, c.ymax))};
      return Inside(outer, inner);
    }
    if (!op.inkKnown) {
      op.inked = Raster::InkBounds(op.device, op.symbol, op.scale, &op.ink);
      op.inkKnown = true;
    }
    return op.inked && Inside(op.ink, inner);
  });
  ListSeqs();
}

void CScreenDisplay::ListSeqs() {
  seqs_.clear();
  seqs_.reserve(ops_.size());
  for (const Op& op : ops_) seqs_.push_back(op.seq);
}

void CScreenDisplay::ReplayInto(Raster& raster) const {
  std::vector<LayerFeature> features;
  bool collected = false;
  for (const Op& op : ops_) {
    if (op.dropped) continue;
    switch (op.kind) {
      case Op::kLayers: {
        const DrawBox* clip = op.clipped ? &op.clip : nullptr;
        raster.Clear(clip);
        if (!layers_) break;
        if (!collected) {
          layers_->CollectLayerFeatures(&features);
          collected = true;
        }
        for (const LayerFeature& f : features)
          raster.Paint(ToDevice(f.shape, op.frame), f.symbol, {op.frame.dpi, f.factor}, clip);
        break;
      }
      case Op::kPaint:
        raster.Paint(op.device, op.symbol, op.scale, nullptr);
        break;
      case Op::kInvert:
        raster.Invert(op.device, op.symbol, op.scale);
        break;
    }
  }
}

HRESULT CScreenDisplay::Render(Picture* picture) const {
  if (!picture) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    const ViewFrame f = transform_->Frame();
    Raster raster(f.width, f.height);
    if (!raster.Ok()) return E_OUTOFMEMORY;
    ReplayInto(raster);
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
    ReplayInto(raster);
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
  if (!dc) return E_POINTER;
  *dc = reinterpret_cast<LONG_PTR>(this);
  return S_OK;
}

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
  Entry* entry = Find(selected_);
  if (!entry) return E_UNEXPECTED;
  return kest::Boundary([&]() -> HRESULT {
    SymbolDesc symbol;
    HRESULT hr = DescribeSymbol(entry->symbol.get(), &symbol);
    if (FAILED(hr)) return hr;
    FlatShape shape;
    if (FAILED(hr = ReadShape(geometry, &shape))) return hr;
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
    selected_ = k;
    hasSelection_ = true;
    return S_OK;
  });
}

HRESULT CScreenDisplay::RemoveSymbol(BSTR key) {
  const std::u16string_view k = kest::BstrView(key);
  for (auto it = registry_.begin(); it != registry_.end(); ++it) {
    if (it->key != k) continue;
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
  if (!hasSelection_) return S_OK;
  *key = SysAllocStringLen(selected_.data(), static_cast<UINT>(selected_.size()));
  return *key ? S_OK : E_OUTOFMEMORY;
}

HRESULT CScreenDisplay::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(registry_.size());
  return S_OK;
}

CScreenDisplay* DisplayObject(IUnknown* mapOrDisplay) noexcept {
  if (!mapOrDisplay) return nullptr;
  if (auto d = kest::QueryTo<IScreenDisplayObject>(mapOrDisplay)) return d->Object();
  if (auto m = kest::QueryTo<IMapObject>(mapOrDisplay)) return m->Object()->Display();
  return nullptr;
}

}  // namespace kest::platform::display
