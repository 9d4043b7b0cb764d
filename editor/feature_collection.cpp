/*
 * Keeps features as counted references in a vector and walks them with one optional position. Both
 * bulk routes, from another collection and from a cursor, go through Add, while get_Shapes only
 * reads the list. Every change of the list clears the position, so an enumeration under way begins
 * again at the first item.
 */
#include "editor/feature_collection.h"

#include "kestplatform/geometry.h"
#include "kestrt/boundary.h"
#include "kestrt/creation.h"

namespace kest::edit {

using kest::ComPtr;

HRESULT CFeatureCollection::put_Item(LONG index, IUnknown* feature) {
  if (!feature) return E_INVALIDARG;
  // S_FALSE passes a SUCCEEDED test, so a caller has to compare with S_OK to know that the item
  // was stored.
  if (!InList(index)) return S_FALSE;
  items_[static_cast<size_t>(index)] = feature;
  position_.reset();
  return S_OK;
}

HRESULT CFeatureCollection::get_Item(LONG index, IUnknown** feature) {
  if (!feature) return E_INVALIDARG;
  *feature = nullptr;
  if (!InList(index)) return S_FALSE;
  return items_[static_cast<size_t>(index)].CopyTo(feature);
}

HRESULT CFeatureCollection::AddFrom(IUnknown* other) {
  if (!other) return E_INVALIDARG;
  ComPtr<IFeatureCollection> collection = kest::QueryTo<IFeatureCollection>(other);
  if (!collection) return E_INVALIDARG;
  return AddCollection(collection.get());
}

HRESULT CFeatureCollection::Add(IUnknown* feature) {
  if (!feature) return E_INVALIDARG;
  // The vector may throw while it grows, and no exception may cross a COM method. The position is
  // cleared only after the append, so a failed one leaves list and enumeration as they were.
  return kest::Boundary([&]() -> HRESULT {
    items_.emplace_back(feature);
    position_.reset();
    return S_OK;
  });
}

HRESULT CFeatureCollection::AddCollection(IFeatureCollection* other) {
  if (!other) return E_INVALIDARG;
  LONG count = 0;
  if (FAILED(other->get_Count(&count))) count = 0;
  // The count is read once: adding this very collection must not chase its own growth.
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> feature;
    // Comparing with S_OK also skips an S_FALSE answer, which carries no item. A list of 3 that
    // adds itself reads indices 0 to 2 and ends with 6.
    if (other->get_Item(i, feature.put()) != S_OK) continue;
    const HRESULT hr = Add(feature.get());
    if (hr == E_OUTOFMEMORY) return hr;
  }
  return S_OK;
}

HRESULT CFeatureCollection::AddFromCursor(IFeatureCursor* cursor) {
  if (!cursor) return E_INVALIDARG;
  // New items go only to the end, so the old size is enough to undo the call: with 4 items before
  // and 2 read, resize(4) releases just those 2.
  const size_t before = items_.size();
  for (;;) {
    ComPtr<IFeature> feature;
    const HRESULT hr = cursor->NextFeature(feature.put());
    if (FAILED(hr)) {
      // A cut-short read would pass for the whole set: take back what this call appended.
      items_.resize(before);
      position_.reset();
      return hr;
    }
    // The end, or a cursor that has nothing more to give (asking again would never end).
    if (hr == S_NO_MORE_FEATURES || !feature) break;
    const HRESULT added = Add(feature.get());
    if (FAILED(added)) {
      items_.resize(before);
      position_.reset();
      return added;
    }
  }
  return S_OK;
}

HRESULT CFeatureCollection::Remove(LONG index) {
  if (items_.empty()) return S_OK;
  if (!InList(index)) return E_INVALIDARG;
  // Later items move down by one: after Remove(1), the former item 2 answers to index 1.
  items_.erase(items_.begin() + index);
  position_.reset();
  return S_OK;
}

HRESULT CFeatureCollection::RemoveAll() {
  items_.clear();
  position_.reset();
  return S_OK;
}

HRESULT CFeatureCollection::get_Count(LONG* count) {
  if (!count) return E_INVALIDARG;
  *count = static_cast<LONG>(items_.size());
  return S_OK;
}

HRESULT CFeatureCollection::get_Shapes(IUnknown** geometries) {
  if (!geometries) return E_INVALIDARG;
  *geometries = nullptr;
  ComPtr<IGeometryCollection> bag;
  HRESULT hr = CoCreateInstance(CLSID_GeometryBag, nullptr, CLSCTX_ALL, IID_IGeometryCollection,
                                bag.put_void());
  if (FAILED(hr) || !bag) return E_FAIL;
  // Skipped items leave no gap, so an index in the bag need not match one in the list.
  for (const ComPtr<IUnknown>& item : items_) {
    ComPtr<IFeature> feature = kest::QueryTo<IFeature>(item.get());
    if (!feature) continue;
    ComPtr<IGeometry> shape;
    if (FAILED(feature->get_Shape(shape.put())) || !shape) continue;
    hr = bag->AddGeometry(shape.get());
    if (FAILED(hr)) return hr;
  }
  *geometries = bag.Detach();
  return S_OK;
}

HRESULT CFeatureCollection::Reset() {
  position_ = 0;
  return S_OK;
}

HRESULT CFeatureCollection::Next(IUnknown** feature) {
  if (!feature) return E_INVALIDARG;
  *feature = nullptr;
  if (items_.empty()) return S_FALSE;
  if (!position_) position_ = 0;
  // At the end the position stays equal to the size, so further calls keep giving S_FALSE until
  // Reset or a change of the list.
  if (*position_ >= items_.size()) return S_FALSE;
  const HRESULT hr = items_[*position_].CopyTo(feature);
  ++*position_;
  return hr;
}

}  // namespace kest::edit
