// The module's own feature collection class: an ordered list of features (held as IUnknown, used
// as IFeature) with a simple forward enumerator over the same list. It is not in the module's
// class table, so nothing creates it by class id; the module's callers create feature
// collections through the platform, whose class behaves the same (one test runs over both).
#pragma once

#include <optional>
#include <vector>

#include "common/edit_object.h"
#include "kestplatform/data.h"

namespace kest::edit {

class CFeatureCollection : public IFeatureCollection, public IEnumFeature, public CEditObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CFeatureCollection)
  KEST_INTERFACE(IFeatureCollection)
  KEST_INTERFACE(IEnumFeature)
  KEST_END_INTERFACE_MAP()

  CFeatureCollection() = default;
  ~CFeatureCollection() override = default;

  // --- IFeatureCollection. Every change of the list starts the enumeration again.

  // Null feature: E_INVALIDARG; index outside 0 .. count-1: S_FALSE; else replaced.
  [[nodiscard]] HRESULT put_Item(LONG index, IUnknown* feature) override;
  // Null out: E_INVALIDARG; index outside: S_FALSE and null; else the item, counted.
  [[nodiscard]] HRESULT get_Item(LONG index, IUnknown** feature) override;
  // other as IFeatureCollection, through AddCollection (E_INVALIDARG when it is none).
  [[nodiscard]] HRESULT AddFrom(IUnknown* other) override;
  // Appends feature; E_INVALIDARG for null.
  [[nodiscard]] HRESULT Add(IUnknown* feature) override;
  // Appends every item that other's get_Item gives with S_OK, over the count other had when
  // the call began (so a collection can add itself).
  [[nodiscard]] HRESULT AddCollection(IFeatureCollection* other) override;
  // Appends the features of cursor up to S_NO_MORE_FEATURES or the first answer without a
  // feature. A failure of the cursor is returned and takes back what this call appended.
  [[nodiscard]] HRESULT AddFromCursor(IFeatureCursor* cursor) override;
  // Empty list: S_OK; index outside: E_INVALIDARG; else erased.
  [[nodiscard]] HRESULT Remove(LONG index) override;
  [[nodiscard]] HRESULT RemoveAll() override;
  [[nodiscard]] HRESULT get_Count(LONG* count) override;
  // A new platform GeometryBag holding, in list order, the shape of every item that is a
  // feature with a shape. E_FAIL when the bag cannot be made.
  [[nodiscard]] HRESULT get_Shapes(IUnknown** geometries) override;

  // --- IEnumFeature.

  // The next Next gives the first item.
  [[nodiscard]] HRESULT Reset() override;
  // The item at the position, counted, and the position advances; S_FALSE (and null) for an
  // empty list or at the end.
  [[nodiscard]] HRESULT Next(IUnknown** feature) override;

 private:
  bool InList(LONG index) const noexcept {
    return index >= 0 && static_cast<size_t>(index) < items_.size();
  }

  std::vector<kest::ComPtr<IUnknown>> items_;
  std::optional<size_t> position_;  // none: the next Next starts at the first item
};

}  // namespace kest::edit
