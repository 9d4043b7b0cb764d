// Small reads the feature tools share: a resource string, a symbol of a tool's list by the name
// of a string, and a feature collection's count, items and shapes, each giving an empty answer
// (0 or null) where the object is missing or the call fails.
#pragma once

#include <string>
#include <string_view>

#include "kestedit/cursors_symbols.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestplatform/geometry.h"
#include "kestrt/automation.h"
#include "kestrt/resources.h"
#include "module/resources.h"

namespace kest::edit::feature_access {

inline std::u16string ResourceText(UINT id) {
  return kest::LoadResourceString(ModuleInstance(), id);
}

// A VARIANT key holding a name, for the cursor and symbol lists.
class NameKey {
 public:
  explicit NameKey(std::u16string_view name) : text_(name) {
    VariantInit(&key_);
    key_.vt = VT_BSTR;
    key_.bstrVal = text_.get();
  }
  const VARIANT& get() const noexcept { return key_; }

 private:
  kest::Bstr text_;
  VARIANT key_;
};

inline kest::ComPtr<ISymbol> NamedSymbol(IDrawSymbols* symbols, UINT nameId) {
  kest::ComPtr<ISymbol> symbol;
  if (!symbols) return symbol;
  NameKey key(ResourceText(nameId));
  if (FAILED(symbols->get_Item(key.get(), symbol.put()))) symbol.reset();
  return symbol;
}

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
