/*
 * Answers counts, searches and sub-selections over a set of object ids. Search and Select both go
 * through Members, which narrows the ids by an optional filter; Search wraps the result in a
 * cursor and Select in a new set.
 */
#include "data/selection_set.h"

#include <algorithm>

#include "data/feature_cursor.h"

namespace kest::platform::data {

CSelectionSet::CSelectionSet(CFeatureClass* cls, std::shared_ptr<IdSet> members)
    : cls_ref_(static_cast<IFeatureClass*>(cls)), cls_(cls), members_(std::move(members)) {}

kest::ComPtr<ISelectionSet> CSelectionSet::New(CFeatureClass* cls, std::shared_ptr<IdSet> members) {
  auto* obj = new kest::ComObject<CSelectionSet>(cls, std::move(members));
  return kest::ComPtr<ISelectionSet>(static_cast<ISelectionSet*>(obj));
}

std::vector<int64_t> CSelectionSet::Members(IQueryFilter* filter) {
  if (!filter) return {members_->begin(), members_->end()};
  std::vector<int64_t> hits = cls_->SearchIds(filter, {});
  std::vector<int64_t> out;
  // set_intersection needs both lists ascending: std::set ensures it for the members, and
  // SearchIds must deliver it. Hits 2, 5, 9 with members 5, 7, 9 give 5, 9.
  std::set_intersection(hits.begin(), hits.end(), members_->begin(), members_->end(),
                        std::back_inserter(out));
  return out;
}

HRESULT CSelectionSet::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(members_->size());
  return S_OK;
}

HRESULT CSelectionSet::Search(IQueryFilter* filter, IFeatureCursor** cursor) {
  if (!cursor) return E_POINTER;
  *cursor = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    *cursor = CFeatureCursor::New(cls_, Members(filter)).Detach();
    return S_OK;
  });
}

HRESULT CSelectionSet::Select(IQueryFilter* filter, ISelectionSet** subset) {
  if (!subset) return E_POINTER;
  *subset = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    // The ids are copied into a new set, so later changes to members_ do not reach the subset.
    std::vector<int64_t> ids = Members(filter);
    *subset = New(cls_, std::make_shared<IdSet>(ids.begin(), ids.end())).Detach();
    return S_OK;
  });
}

}  // namespace kest::platform::data
