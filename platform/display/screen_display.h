// The screen display: the symbol registry, the drawing bracket and DrawGeometry, the draw log with
// its overlay of inverted items, and the replay list of what was drawn since the last repaint,
// from which a picture of the screen is made.
#pragma once

#include <string>
#include <vector>

#include "core/platform_object.h"
#include "display/display_transform.h"
#include "display/flat_shape.h"
#include "display/layer_source.h"
#include "display/raster.h"
#include "display/replay_list.h"
#include "display/symbol_desc.h"
#include "kestplatform/display.h"

namespace kest::platform::display {

class CScreenDisplay;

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
  void SetLayerSource(LayerSource* source) { replay_.SetLayerSource(source); }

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
  // The number of steps a picture of the screen is replayed from, over its pixel layer.
  size_t ReplayLength() const { return replay_.Length(); }
  // The memory those steps hold, and the pixel layer's.
  size_t ReplayBytes() const { return replay_.HeldBytes(); }
  size_t ReplayLayerBytes() const { return replay_.LayerBytes(); }
  // At most steps steps and about bytes of memory held as steps (ReplayList's defaults unless
  // set); older steps are painted into the pixel layer.
  void SetReplayLimits(size_t steps, size_t bytes) { replay_.SetLimits(steps, bytes); }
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
  struct Entry {
    std::u16string key;
    kest::ComPtr<ISymbol> symbol;
  };

  std::string ItemKey(const FlatShape& device, const SymbolDesc& symbol, double factor) const;
  Entry* Find(std::u16string_view key);

  kest::ComPtr<CDisplayTransform> transform_;
  std::vector<Entry> registry_;
  bool hasSelection_ = false;
  std::u16string selected_;
  int depth_ = 0;
  DrawLog log_;
  std::vector<std::string> overlayKeys_;  // the key of each item of log_.overlay
  ReplayList replay_;
};

// The display object behind a screen display or a map of this component; null for others.
CScreenDisplay* DisplayObject(IUnknown* mapOrDisplay) noexcept;

}  // namespace kest::platform::display
