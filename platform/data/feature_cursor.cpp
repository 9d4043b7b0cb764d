#include "data/feature_cursor.h"

#include <algorithm>

namespace kest::platform::data {

CFeatureCursor::CFeatureCursor(CFeatureClass* cls, std::vector<int64_t> ids)
    : cls_ref_(static_cast<IFeatureClass*>(cls)), cls_(cls), ids_(std::move(ids)) {}

kest::ComPtr<IFeatureCursor> CFeatureCursor::New(CFeatureClass* cls, std::vector<int64_t> ids) {
  auto* obj = new kest::ComObject<CFeatureCursor>(cls, std::move(ids));
  return kest::ComPtr<IFeatureCursor>(static_cast<IFeatureCursor*>(obj));
}

namespace {

// Rows read ahead at a time: enough to share the read transaction's locking among many rows.
constexpr size_t kReadAhead = 64;

}  // namespace

std::optional<CFeatureClass::Record> CFeatureCursor::TakeRecord() {
  FeatureStore& store = cls_->store();
  const std::optional<int64_t> mark = store.RowMark();
  if (mark && *mark == ahead_mark_ && next_ >= ahead_first_ && next_ - ahead_first_ < ahead_.size())
    return std::move(ahead_[next_ - ahead_first_]);
  ahead_.clear();
  if (!mark) return cls_->ReadRecord(ids_[next_]);
  std::vector<std::optional<CFeatureClass::Record>> rows;
  const size_t end = std::min(ids_.size(), next_ + kReadAhead);
  rows.reserve(end - next_);
  {
    FeatureStore::ReadBatch batch(store);
    for (size_t i = next_; i < end; ++i) rows.push_back(cls_->ReadRecord(ids_[i]));
  }
  ahead_ = std::move(rows);
  ahead_first_ = next_;
  ahead_mark_ = *mark;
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
