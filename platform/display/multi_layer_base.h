// What the three multi-layer symbols share: an ordered list of held layers, drawn in the order
// added, and a colour that is also put on every layer.
#pragma once

#include <vector>

#include "display/symbol_base.h"

namespace kest::platform::display {

// Base: the kind's property base over the multi-layer interface; LayerI: the layers' interface.
template <class Base, class LayerI>
class CMultiLayerBase : public Base {
 public:
  HRESULT AddLayer(LayerI* layer) override {
    if (!layer) return E_POINTER;
    if (SymbolHolds(layer, this->ControllingUnknown())) return E_INVALIDARG;
    return kest::Boundary([&]() -> HRESULT {
      layers_.emplace_back(layer);
      return S_OK;
    });
  }
  HRESULT get_LayerCount(LONG* count) override {
    if (!count) return E_POINTER;
    *count = static_cast<LONG>(layers_.size());
    return S_OK;
  }
  HRESULT get_Layer(LONG index, LayerI** layer) override {
    if (!layer) return E_POINTER;
    *layer = nullptr;
    if (index < 0 || static_cast<size_t>(index) >= layers_.size()) return E_INVALIDARG;
    return layers_[index].CopyTo(layer);
  }
  HRESULT ClearLayers() override {
    layers_.clear();
    return S_OK;
  }
  HRESULT put_Color(OLE_COLOR color) override {
    HRESULT hr = Base::put_Color(color);
    if (FAILED(hr)) return hr;
    for (auto& layer : layers_) (void)layer->put_Color(color);
    return S_OK;
  }
  HRESULT Holds(IUnknown* target, int depth, bool* holds) override {
    HRESULT hr = Base::Holds(target, depth, holds);
    if (FAILED(hr) || *holds) return hr;
    for (auto& layer : layers_) {
      if (SymbolHolds(layer.get(), target, depth + 1)) {
        *holds = true;
        break;
      }
    }
    return S_OK;
  }

 protected:
  HRESULT DescribeLayers(SymbolDesc* d, int depth) const {
    for (const auto& layer : layers_) {
      SymbolDesc l;
      HRESULT hr = DescribeSymbol(layer.get(), &l, depth + 1);
      if (FAILED(hr)) return hr;
      d->layers.push_back(std::move(l));
    }
    return S_OK;
  }

  std::vector<kest::ComPtr<LayerI>> layers_;
};

}  // namespace kest::platform::display
