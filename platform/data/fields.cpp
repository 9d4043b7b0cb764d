/*
 * Makes one field object for each column when the collection is built and then serves them by
 * position, so index i is column i of the table.
 */
#include "data/fields.h"

#include "data/field.h"

namespace kest::platform::data {

CFields::CFields(std::shared_ptr<const TableInfo> table) : table_(std::move(table)) {
  for (const ColumnInfo& c : table_->columns) fields_.push_back(CField::New(c));
}

kest::ComPtr<IFields> CFields::New(std::shared_ptr<const TableInfo> table) {
  auto* obj = new kest::ComObject<CFields>(std::move(table));
  return kest::ComPtr<IFields>(static_cast<IFields*>(obj));
}

HRESULT CFields::get_Count(LONG* count) {
  if (!count) return E_POINTER;
  *count = static_cast<LONG>(fields_.size());
  return S_OK;
}

HRESULT CFields::get_Field(LONG index, IField** field) {
  if (!field) return E_POINTER;
  *field = nullptr;
  // The out pointer is already null at this point, so a bad index cannot leave the caller with a
  // stale one.
  if (index < 0 || index >= static_cast<LONG>(fields_.size())) return E_INVALIDARG;
  return fields_[static_cast<size_t>(index)].CopyTo(field);
}

HRESULT CFields::FindField(BSTR name, LONG* index) {
  if (!index) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    *index = table_->FindColumn(kest::Utf16ToUtf8(kest::BstrView(name)));
    // An unknown name is no failure: S_FALSE passes SUCCEEDED, so callers must test for S_OK or a
    // negative index.
    return *index < 0 ? S_FALSE : S_OK;
  });
}

}  // namespace kest::platform::data
