// The screen display: the symbol registry, the drawing bracket and DrawGeometry, the draw log with
// its overlay of inverted items, and the list of what was drawn since the last repaint, from
// which a picture of the screen is made.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/platform_object.h"
#include "display/display_transform.h"
#include "display/flat_shape.h"
#include "display/raster.h"
#include "display/symbol_desc.h"
#include "kestplatform/display.h"

namespace kest::platform::display {

class CScreenDisplay;

// One feature of a layer, ready to be drawn.
struct LayerFeature {
  FlatShape shape;  // map units
  SymbolDesc symbol;
  double factor = 1;
};

// What the display asks of its map when it repaints layers.
class LayerSource {
 public:
  virtual void CollectLayerFeatures(std::vector<LayerFeature>* out) = 0;

 protected:
  ~LayerSource() = default;
};

// Reaches the object behind a screen display of this component.
KEST_INTERFACE_ID(IScreenDisplayObject, "{30801E73-1F0A-4B49-A564-2548B693CB5B}");
struct IScreenDisplayObject : IUnknown {
  virtual CScreenDisplay* Object() noexcept = 0;
};

class CScreenDisplay : public IScreenDisplay,
                       public ISymbolRegistry,
                       public IScreenDisplayObject,
                       public CPlatformObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CScreenDisplay)
  KEST_INTERFACE(IScreenDisplay)
  KEST_INTERFACE(ISymbolRegistry)
  KEST_INTERFACE(IScreenDisplayObject)
  KEST_END_INTERFACE_MAP()

  CScreenDisplay();

  bool Init(LONG width, LONG height, double xmin, double ymin, double xmax, double ymax);
  CDisplayTransform* Transform() const { return transform_.get(); }
  const DrawLog& Log() const { return log_; }
  void ClearLog() { log_.entries.clear(); }
  void SetLogCapacity(size_t capacity) { log_.entries.SetCapacity(capacity); }
  // The map whose layers a repaint draws (null: none). The map clears it before it dies.
  void SetLayerSource(LayerSource* source) { layers_ = source; }

  // Draws one item: shape (map units) with symbol at size factor, inverting or painting. Logs
  // it under source. shown (may be null) tells whether an inverted item is on the screen now.
  void DrawItem(const FlatShape& shape, const SymbolDesc& symbol, double factor, bool invert,
                const std::string& source, bool* shown);
  // True when the inverted item that DrawItem would draw for these is on the screen.
  bool ItemShown(const FlatShape& shape, const SymbolDesc& symbol, double factor) const;
  void LogEvent(DrawEvent event, const std::string& source, bool shown = false);

  // The view repainted: the layers drawn again, nothing else left on the screen.
  void RepaintAll();
  // area (map units) repainted; the inverted items lying inside it are gone.
  void RepaintArea(const DrawBox& area, LONG flags);

  HRESULT Render(Picture* picture) const;
  // The number of steps a picture of the screen is replayed from.
  size_t ReplayLength() const { return ops_.size(); }
  HRESULT RenderToPng(const char* path) const;

  CScreenDisplay* Object() noexcept override { return this; }

  HRESULT get_DisplayTransform(IDisplayTransform** transform) override;
  HRESULT get_DeviceContext(LONG_PTR* dc) override;
  HRESULT StartDrawing(LONG_PTR dc, SHORT cache) override;
  HRESULT DrawGeometry(IGeometry* geometry) override;
  HRESULT FinishDrawing() override;

  HRESULT AddSymbol(BSTR key, ISymbol* symbol) override;
  HRESULT SelectSymbol(BSTR key) override;
  HRESULT RemoveSymbol(BSTR key) override;
  HRESULT get_Symbol(BSTR key, ISymbol** symbol) override;
  HRESULT get_SelectedKey(BSTR* key) override;
  HRESULT get_Count(LONG* count) override;

 private:
  // One step of what is on the screen, replayed in order to make a picture.
  struct Op {
    enum Kind { kLayers, kPaint, kInvert } kind = kLayers;
    bool clipped = false;
    DrawBox clip;      // kLayers: the repainted device area when clipped
    ViewFrame frame;   // kLayers: the view it was painted in
    FlatShape device;  // kPaint, kInvert: the shape in device pixels
    SymbolDesc symbol;
    SymbolScale scale;
    std::string key;
    // kPaint, kInvert: the whole pixels the step may touch, found once when first needed.
    bool inkKnown = false;
    bool inked = false;  // the bounds could be found (false also for a step that draws nothing)
    DrawBox ink;
    std::string symbolKey;  // kPaint: the symbol and size factor of the key
    bool dropped = false;   // kPaint: a later paint repeats or covers it
    uint64_t seq = 0;       // the order of the ops (every op gets one, growing)
  };
  struct Entry {
    std::u16string key;
    kest::ComPtr<ISymbol> symbol;
  };

  std::string ItemKey(const FlatShape& device, const SymbolDesc& symbol, double factor) const;
  Entry* Find(std::u16string_view key);
  void ReplayInto(Raster& raster) const;
  // Drops the steps whose pixels all lie inside inner (whole device pixels), which a repaint of
  // that area is about to cover: they can no longer show.
  void DropCoveredBy(const DrawBox& inner);
  // Appends a paint, marking the earlier paint it repeats or covers (symbolKey: the symbol and
  // size factor).
  void PushPaint(Op op, std::string symbolKey);
  // Appends op with the next sequence number.
  void AppendOp(Op op);
  // The op of a sequence number; null when it is gone.
  Op* FindOp(uint64_t seq);
  // seqs_ made again from ops_ after ops were erased.
  void ListSeqs();
  void ClearOps();

  kest::ComPtr<CDisplayTransform> transform_;
  std::vector<Entry> registry_;
  bool hasSelection_ = false;
  std::u16string selected_;
  int depth_ = 0;
  DrawLog log_;
  std::vector<std::string> overlayKeys_;  // the key of each item of log_.overlay
  std::vector<Op> ops_;
  std::vector<uint64_t> seqs_;  // the sequence number of each op of ops_, in order
  size_t dropped_ = 0;          // paints of ops_ marked dropped
  uint64_t nextSeq_ = 1;        // the sequence number of the next op
  // The sequence number of the last paint of each key, and of each symbol key.
  std::unordered_map<std::string, uint64_t> paintByKey_;
  std::unordered_map<std::string, uint64_t> lastPaintBySymbol_;
  LayerSource* layers_ = nullptr;
};

// The display object behind a screen display or a map of this component; null for others.
CScreenDisplay* DisplayObject(IUnknown* mapOrDisplay) noexcept;

}  // namespace kest::platform::display
