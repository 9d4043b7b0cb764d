/*
 * Keeps an ordered list of COM objects with one shared enumeration position that Next walks.
 * AddFrom, AddCollection and AddFromCursor all append through Add, and a successful change to the
 * list sends the enumeration back to its start. Items are held as plain IUnknown, so only
 * get_Shapes asks whether an item is a feature.
 */
#include "data/feature_collection.h"

#include "data/geometry_bridge.h"

namespace kest::platform::data {

HRESULT CFeatureCollection::put_Item(LONG index, IUnknown* feature) {
  if (!feature) return E_INVALIDARG;
  if (!InRange(index)) return S_FALSE;
  items_[static_cast<size_t>(index)] = feature;
  (void)Reset();
  return S_OK;
}

HRESULT CFeatureCollection::get_Item(LONG index, IUnknown** feature) {
  if (!feature) return E_INVALIDARG;
  *feature = nullptr;
  if (!InRange(index)) return S_FALSE;
  return items_[static_cast<size_t>(index)].CopyTo(feature);
}

HRESULT CFeatureCollection::AddFrom(IUnknown* other) {
  if (!other) return E_INVALIDARG;
  // A null result of this query needs no check here, because AddCollection answers it with
  // E_INVALIDARG.
  kest::ComPtr<IFeatureCollection> collection = kest::QueryTo<IFeatureCollection>(other);
  return AddCollection(collection.get());
}

HRESULT CFeatureCollection::Add(IUnknown* feature) {
  if (!feature) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    items_.emplace_back(feature);
    (void)Reset();
    return S_OK;
  });
}

HRESULT CFeatureCollection::AddCollection(IFeatureCollection* other) {
  if (!other) return E_INVALIDARG;
  LONG count = 0;
  // The count is read once, before anything is appended, so a collection of 3 items added to
  // itself ends with 6 instead of growing without end.
  if (FAILED(other->get_Count(&count))) count = 0;
  for (LONG i = 0; i < count; ++i) {
    kest::ComPtr<IUnknown> item;
    // Testing for S_OK rather than success matters: get_Item answers an index out of range with
    // S_FALSE, and such an item is skipped.
    if (other->get_Item(i, item.put()) == S_OK && item) {
      HRESULT hr = Add(item.get());
      if (FAILED(hr)) return hr;
    }
  }
  return S_OK;
}

HRESULT CFeatureCollection::AddFromCursor(IFeatureCursor* cursor) {
  if (!cursor) return E_INVALIDARG;
  // Marks where this call's items begin: with 3 items held before, a failure after 4 appends cuts
  // the list back to those 3.
  const size_t before = items_.size();
  for (;;) {
    kest::ComPtr<IFeature> feature;
    HRESULT hr = cursor->NextFeature(feature.put());
    if (FAILED(hr)) {
      // A cut-short read would pass for the whole set: take back what this call appended.
      items_.resize(before);
      (void)Reset();
      return hr;
    }
    // The end, or a cursor that has nothing more to give (asking again would never end).
    if (hr == S_NO_MORE_FEATURES || !feature) break;
    hr = Add(feature.get());
    if (FAILED(hr)) {
      items_.resize(before);
      (void)Reset();
      return hr;
    }
  }
  return S_OK;
}

HRESULT CFeatureCollection::Remove(LONG index) {
  if (items_.empty()) return S_OK;
  if (!InRange(index)) return E_INVALIDARG;
  items_.erase(items_.begin() + index);
  (void)Reset();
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

// Items that are not features or yield no shape are skipped, so an index in the bag need not match
// one in the collection. The result is handed out only at the end, leaving the caller null after a
// failure.
HRESULT CFeatureCollection::get_Shapes(IUnknown** geometries) {
  if (!geometries) return E_INVALIDARG;
  *geometries = nullptr;
  kest::ComPtr<IGeometryCollection> bag;
  HRESULT hr = kest::Boundary([&]() -> HRESULT {
    bag = MakeEmptyGeometry(kGeometryBag).As<IGeometryCollection>();
    return bag ? S_OK : E_FAIL;
  });
  if (FAILED(hr)) return E_FAIL;
  for (const auto& item : items_) {
    kest::ComPtr<IFeature> feature = item.As<IFeature>();
    if (!feature) continue;
    kest::ComPtr<IGeometry> shape;
    if (FAILED(feature->get_Shape(shape.put())) || !shape) continue;
    hr = bag->AddGeometry(shape.get());
    if (FAILED(hr)) return hr;
  }
  *geometries = bag.As<IUnknown>().Detach();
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
  if (!position_) (void)Reset();
  // With 2 items the third call stops here, and later calls do too until a change or Reset rewinds
  // the position.
  if (*position_ >= items_.size()) return S_FALSE;
  HRESULT hr = items_[*position_].CopyTo(feature);
  ++*position_;
  return hr;
}

HRESULT CreateFeatureCollection(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CFeatureCollection>(outer, iid, ppv);
}

}  // namespace kest::platform::data
