// A cursor over the features a search selected: their ids were fixed by the search, each feature
// is read when the cursor reaches it (one deleted since is skipped).
#pragma once

#include <vector>

#include "core/platform_object.h"
#include "data/feature_class.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

class CFeatureCursor : public IFeatureCursor, public CPlatformObject {
 public:
  CFeatureCursor(CFeatureClass* cls, std::vector<int64_t> ids);
  static kest::ComPtr<IFeatureCursor> New(CFeatureClass* cls, std::vector<int64_t> ids);

  KEST_BEGIN_INTERFACE_MAP(CFeatureCursor)
  KEST_INTERFACE(IFeatureCursor)
  KEST_END_INTERFACE_MAP()

  [[nodiscard]] HRESULT NextFeature(IFeature** feature) override;

 private:
  kest::ComPtr<IFeatureClass> cls_ref_;
  CFeatureClass* cls_;
  std::vector<int64_t> ids_;
  size_t next_ = 0;
};

}  // namespace kest::platform::data
