// The map object: an ordered list of layers shown on one screen display, the reference scale,
// and the repaints of the whole view or of an area.
#pragma once

#include <vector>

#include "core/platform_object.h"
#include "display/screen_display.h"
#include "kestplatform/display.h"

namespace kest::platform::display {

class CMap;

// Reaches the object behind a map of this component.
KEST_INTERFACE_ID(IMapObject, "{713A0093-15EE-4F46-9482-028A9FC45703}");
struct IMapObject : IUnknown {
  virtual CMap* Object() noexcept = 0;
};

class CMap : public IMap,
             public IMapView,
             public IMapObject,
             public CPlatformObject,
             public LayerSource {
 public:
  KEST_BEGIN_INTERFACE_MAP(CMap)
  KEST_INTERFACE(IMap)
  KEST_INTERFACE(IMapView)
  KEST_INTERFACE(IMapObject)
  KEST_END_INTERFACE_MAP()

  CMap();
  ~CMap() override;

  bool Init(LONG width, LONG height, double xmin, double ymin, double xmax, double ymax);
  CScreenDisplay* Display() const { return display_.get(); }
  CMap* Object() noexcept override { return this; }
  void CollectLayerFeatures(std::vector<LayerFeature>* out) override;

  HRESULT get_ScreenDisplay(IScreenDisplay** display) override;
  HRESULT get_Extent(IEnvelope** extent) override;
  HRESULT put_Extent(IEnvelope* extent) override;
  HRESULT Refresh() override;
  HRESULT RefreshArea(IEnvelope* area, LONG flags) override;

  HRESULT get_ReferenceScale(double* scale) override;
  HRESULT put_ReferenceScale(double scale) override;
  HRESULT get_CurrentScale(double* scale) override;
  HRESULT AddLayer(IUnknown* layer, ISymbol* symbol) override;
  HRESULT get_LayerCount(LONG* count) override;
  HRESULT get_Layer(LONG index, IUnknown** layer) override;
  HRESULT RemoveAllLayers() override;

 private:
  struct MapLayer {
    kest::ComPtr<IUnknown> layer;
    kest::ComPtr<ISymbol> symbol;  // null: the default of the shape type
  };

  kest::ComPtr<CScreenDisplay> display_;
  std::vector<MapLayer> layers_;
  double referenceScale_ = 0;
};

}  // namespace kest::platform::display
