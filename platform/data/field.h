// One field of a feature class: name, type, default value and read-only flag.
#pragma once

#include "core/platform_object.h"
#include "data/gpkg_schema.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

class CField : public IField, public CPlatformObject {
 public:
  explicit CField(const ColumnInfo& column) : column_(column) {}
  static kest::ComPtr<IField> New(const ColumnInfo& column);

  KEST_BEGIN_INTERFACE_MAP(CField)
  KEST_INTERFACE(IField)
  KEST_END_INTERFACE_MAP()

  [[nodiscard]] HRESULT get_Name(BSTR* name) override;
  [[nodiscard]] HRESULT get_Type(LONG* type) override;
  [[nodiscard]] HRESULT get_DefaultValue(VARIANT* value) override;
  [[nodiscard]] HRESULT get_ReadOnly(VARIANT_BOOL* read_only) override;

 private:
  ColumnInfo column_;
};

}  // namespace kest::platform::data
