/*
 * Answers a field's name, type, default value and read-only flag from the ColumnInfo copied into
 * the object when it was made, so a field does not depend on the table description it came from.
 */
#include "data/field.h"

#include "data/field_value.h"

namespace kest::platform::data {

kest::ComPtr<IField> CField::New(const ColumnInfo& column) {
  auto* obj = new kest::ComObject<CField>(column);
  return kest::ComPtr<IField>(static_cast<IField*>(obj));
}

HRESULT CField::get_Name(BSTR* name) {
  if (!name) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    *name = kest::Bstr(std::string_view(column_.name)).Detach();
    return S_OK;
  });
}

HRESULT CField::get_Type(LONG* type) {
  if (!type) return E_POINTER;
  *type = column_.field_type;
  return S_OK;
}

HRESULT CField::get_DefaultValue(VARIANT* value) {
  if (!value) return E_POINTER;
  if (IsNull(column_.default_value)) {
    // VariantClear fails on a VARIANT without a valid type, for example one never initialised;
    // VariantInit then makes it VT_EMPTY without trying to free anything.
    if (FAILED(VariantClear(value))) VariantInit(value);
    return S_OK;  // VT_EMPTY: no default
  }
  return kest::Boundary(
      [&]() -> HRESULT { return VariantOf(column_, column_.default_value, value); });
}

HRESULT CField::get_ReadOnly(VARIANT_BOOL* read_only) {
  if (!read_only) return E_POINTER;
  *read_only = column_.read_only ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace kest::platform::data
