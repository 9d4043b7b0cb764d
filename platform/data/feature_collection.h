// FeatureCollection: an ordered list of features (held as IUnknown) with a simple forward
// enumerator.
#pragma once

#include <optional>
#include <vector>

#include "core/platform_object.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

// List and enumerator are one object with one position, so two callers enumerating it at the same
// time take items from each other.
class CFeatureCollection : public IFeatureCollection, public IEnumFeature, public CPlatformObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CFeatureCollection)
  KEST_INTERFACE(IFeatureCollection)
  KEST_INTERFACE(IEnumFeature)
  KEST_END_INTERFACE_MAP()

  // IFeatureCollection
  [[nodiscard]] HRESULT put_Item(LONG index, IUnknown* feature) override;
  [[nodiscard]] HRESULT get_Item(LONG index, IUnknown** feature) override;
  [[nodiscard]] HRESULT AddFrom(IUnknown* other) override;
  [[nodiscard]] HRESULT Add(IUnknown* feature) override;
  [[nodiscard]] HRESULT AddCollection(IFeatureCollection* other) override;
  [[nodiscard]] HRESULT AddFromCursor(IFeatureCursor* cursor) override;
  [[nodiscard]] HRESULT Remove(LONG index) override;
  [[nodiscard]] HRESULT RemoveAll() override;
  [[nodiscard]] HRESULT get_Count(LONG* count) override;
  [[nodiscard]] HRESULT get_Shapes(IUnknown** geometries) override;
  // IEnumFeature
  [[nodiscard]] HRESULT Reset() override;
  [[nodiscard]] HRESULT Next(IUnknown** feature) override;

 private:
  // The sign is tested first, since a negative index cast to size_t would turn into a huge number.
  // No index passes for an empty list.
  bool InRange(LONG index) const {
    return index >= 0 && static_cast<size_t>(index) < items_.size();
  }

  // Entries are not null: Add and put_Item refuse null.
  std::vector<kest::ComPtr<IUnknown>> items_;
  // Index of the item Next returns, equal to the list's size at the end; unset means that Next
  // begins at 0.
  std::optional<size_t> position_;
};

}  // namespace kest::platform::data
