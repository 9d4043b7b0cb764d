// Small reads the feature tools share: those of every tool (a resource string, a symbol of a
// tool's list by the name of a string) and a feature collection's count, items and shapes, each
// giving an empty answer (0 or null) where the object is missing or the call fails.
#pragma once

#include "editor/tool_access.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestplatform/geometry.h"

namespace kest::edit::feature_access {

using tool_access::NamedSymbol;
using tool_access::NameKey;
using tool_access::ResourceText;

inline LONG CountOf(IFeatureCollection* collection) {
  LONG n = 0;
  if (!collection || FAILED(collection->get_Count(&n))) return 0;
  return n;
}

inline kest::ComPtr<IFeature> FeatureAt(IFeatureCollection* collection, LONG index) {
  kest::ComPtr<IUnknown> item;
  if (!collection || collection->get_Item(index, item.put()) != S_OK) return nullptr;
  return kest::QueryTo<IFeature>(item.get());
}

inline kest::ComPtr<IGeometry> ShapeOf(IFeature* feature) {
  kest::ComPtr<IGeometry> shape;
  if (!feature || FAILED(feature->get_Shape(shape.put()))) shape.reset();
  return shape;
}

}  // namespace kest::edit::feature_access
