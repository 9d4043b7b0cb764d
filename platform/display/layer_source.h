// What a display asks of its map when it repaints layers: every feature to draw, ready to be
// drawn.
#pragma once

#include <vector>

#include "display/flat_shape.h"
#include "display/symbol_desc.h"

namespace kest::platform::display {

// One feature of a layer, ready to be drawn.
struct LayerFeature {
  FlatShape shape;  // map units
  SymbolDesc symbol;
  double factor = 1;
};

class LayerSource {
 public:
  virtual void CollectLayerFeatures(std::vector<LayerFeature>* out) = 0;

 protected:
  ~LayerSource() = default;
};

}  // namespace kest::platform::display
