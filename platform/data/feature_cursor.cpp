#include "data/feature_cursor.h"

namespace kest::platform::data {

CFeatureCursor::CFeatureCursor(CFeatureClass* cls, std::vector<int64_t> ids)
    : cls_ref_(static_cast<IFeatureClass*>(cls)), cls_(cls), ids_(std::move(ids)) {}

kest::ComPtr<IFeatureCursor> CFeatureCursor::New(CFeatureClass* cls, std::vector<int64_t> ids) {
  auto* obj = new kest::ComObject<CFeatureCursor>(cls, std::move(ids));
  return kest::ComPtr<IFeatureCursor>(static_cast<IFeatureCursor*>(obj));
}

HRESULT CFeatureCursor::NextFeature(IFeature** feature) {
  if (!feature) return E_POINTER;
  *feature = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    while (next_ < ids_.size()) {
      HRESULT hr = cls_->LoadFeature(ids_[next_], feature);
      if (FAILED(hr)) return hr;  // the cursor stays on the row, which may be read again
      ++next_;
      if (hr == S_OK) return S_OK;
    }
    return S_NO_MORE_FEATURES;
  });
}

}  // namespace kest::platform::data
