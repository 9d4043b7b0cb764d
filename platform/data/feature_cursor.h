// A cursor over the features a search selected: their ids were fixed by the search, each feature
// shows its row as it is when the cursor reaches it (one deleted since is skipped). The rows a
// spatial search read, and after them the next rows read ahead together in one statement and one
// read transaction, are used while this connection has written no row and rolled nothing back
// since; after that the rows are read again.
#pragma once

#include <vector>

#include "core/platform_object.h"
#include "data/feature_class.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

class CFeatureCursor : public IFeatureCursor, public CPlatformObject {
 public:
  CFeatureCursor(CFeatureClass* cls, CFeatureClass::Found found);
  static kest::ComPtr<IFeatureCursor> New(CFeatureClass* cls, CFeatureClass::Found found);
  static kest::ComPtr<IFeatureCursor> New(CFeatureClass* cls, std::vector<int64_t> ids);

  KEST_BEGIN_INTERFACE_MAP(CFeatureCursor)
  KEST_INTERFACE(IFeatureCursor)
  KEST_END_INTERFACE_MAP()

  [[nodiscard]] HRESULT NextFeature(IFeature** feature) override;

 private:
  // The record of ids_[next_], from the rows read ahead when they are still current.
  std::optional<CFeatureClass::Record> TakeRecord();

  kest::ComPtr<IFeatureClass> cls_ref_;
  CFeatureClass* cls_;
  std::vector<int64_t> ids_;
  size_t next_ = 0;
  std::vector<std::optional<CFeatureClass::Record>> ahead_;  // of ids_[ahead_first_] on
  size_t ahead_first_ = 0;
  FeatureStore::RowMark ahead_mark_;
};

}  // namespace kest::platform::data
