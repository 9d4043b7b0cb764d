// The fields of a feature class, in table order.
#pragma once

#include <memory>
#include <vector>

#include "core/platform_object.h"
#include "data/gpkg_schema.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

// The set of fields is fixed at construction, and asking twice for the same index gives the same
// object.
class CFields : public IFields, public CPlatformObject {
 public:
  explicit CFields(std::shared_ptr<const TableInfo> table);
  static kest::ComPtr<IFields> New(std::shared_ptr<const TableInfo> table);

  KEST_BEGIN_INTERFACE_MAP(CFields)
  KEST_INTERFACE(IFields)
  KEST_END_INTERFACE_MAP()

  [[nodiscard]] HRESULT get_Count(LONG* count) override;
  [[nodiscard]] HRESULT get_Field(LONG index, IField** field) override;
  [[nodiscard]] HRESULT FindField(BSTR name, LONG* index) override;

 private:
  // Shared ownership keeps the description alive for name lookups as long as this collection
  // lives.
  std::shared_ptr<const TableInfo> table_;
  // Same order and length as table_->columns.
  std::vector<kest::ComPtr<IField>> fields_;
};

}  // namespace kest::platform::data
