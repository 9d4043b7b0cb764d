#include "data/feature_cursor.h"

#include <algorithm>

namespace kest::platform::data {

CFeatureCursor::CFeatureCursor(CFeatureClass* cls, CFeatureClass::Found found)
    : cls_ref_(static_cast<IFeatureClass*>(cls)),
      cls_(cls),
      ids_(std::move(found.ids)),
      ahead_(std::move(found.records)),
      ahead_mark_(found.mark) {}

kest::ComPtr<IFeatureCursor> CFeatureCursor::New(CFeatureClass* cls, CFeatureClass::Found found) {
  auto* obj = new kest::ComObject<CFeatureCursor>(cls, std::move(found));
  return kest::ComPtr<IFeatureCursor>(static_cast<IFeatureCursor*>(obj));
}

kest::ComPtr<IFeatureCursor> CFeatureCursor::New(CFeatureClass* cls, std::vector<int64_t> ids) {
  CFeatureClass::Found found;
  found.ids = std::move(ids);
  return New(cls, std::move(found));
}

namespace {

// Rows read ahead at a time: enough to share one statement and its read transaction among many
// rows, few enough to keep what is read ahead small.
constexpr size_t kReadAhead = 256;

}  // namespace

std::optional<CFeatureClass::Record> CFeatureCursor::TakeRecord() {
  const FeatureStore::RowMark mark = cls_->store().Mark();
  if (mark == ahead_mark_ && next_ >= ahead_first_ && next_ - ahead_first_ < ahead_.size())
    return std::move(ahead_[next_ - ahead_first_]);
  ahead_.clear();
  const size_t end = std::min(ids_.size(), next_ + kReadAhead);
  ahead_ = cls_->ReadRecords(std::span<const int64_t>(ids_).subspan(next_, end - next_));
  ahead_first_ = next_;
  ahead_mark_ = mark;
  return std::move(ahead_.front());
}

HRESULT CFeatureCursor::NextFeature(IFeature** feature) {
  if (!feature) return E_POINTER;
  *feature = nullptr;
  HRESULT hr = kest::Boundary([&]() -> HRESULT {
    while (next_ < ids_.size()) {
      // A failure leaves the cursor on the row, which may be read again.
      std::optional<CFeatureClass::Record> record = TakeRecord();
      const int64_t oid = ids_[next_];
      if (!record) {
        ++next_;  // deleted since the search
        continue;
      }
      kest::ComPtr<IFeature> made = cls_->FeatureOf(oid, std::move(*record));
      ++next_;
      *feature = made.Detach();
      return S_OK;
    }
    return S_NO_MORE_FEATURES;
  });
  // A record taken from the rows read ahead is gone; after a failure they are read again.
  if (FAILED(hr)) ahead_.clear();
  return hr;
}

}  // namespace kest::platform::data
