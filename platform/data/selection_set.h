// A set of object ids of one feature class: a layer's selection, or a subset taken from one.
#pragma once

#include <memory>
#include <set>

#include "core/platform_object.h"
#include "data/feature_class.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

using IdSet = std::set<int64_t>;

class CSelectionSet : public ISelectionSet, public CPlatformObject {
 public:
  // members is shared with the layer for its own selection, private for a subset.
  CSelectionSet(CFeatureClass* cls, std::shared_ptr<IdSet> members);
  static kest::ComPtr<ISelectionSet> New(CFeatureClass* cls, std::shared_ptr<IdSet> members);

  KEST_BEGIN_INTERFACE_MAP(CSelectionSet)
  KEST_INTERFACE(ISelectionSet)
  KEST_END_INTERFACE_MAP()

  [[nodiscard]] HRESULT get_Count(LONG* count) override;
  [[nodiscard]] HRESULT Search(IQueryFilter* filter, IFeatureCursor** cursor) override;
  [[nodiscard]] HRESULT Select(IQueryFilter* filter, ISelectionSet** subset) override;

 private:
  std::vector<int64_t> Members(IQueryFilter* filter);

  kest::ComPtr<IFeatureClass> cls_ref_;
  CFeatureClass* cls_;
  std::shared_ptr<IdSet> members_;
};

}  // namespace kest::platform::data
