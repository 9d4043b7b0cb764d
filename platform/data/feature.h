// A feature object: a copy of one row of a feature class that is changed freely and written by
// Store. Its shape is decoded from the stored blob the first time it is asked for.
#pragma once

#include <optional>

#include "core/platform_object.h"
#include "data/feature_class.h"
#include "data/internal_interfaces.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

class CFeature : public IFeature, public IFeatureText, public CPlatformObject {
 public:
  CFeature(CFeatureClass* cls, int64_t oid, RowValues row, std::optional<TextStyle> text);

  static kest::ComPtr<IFeature> New(CFeatureClass* cls, int64_t oid, RowValues row,
                                    std::optional<TextStyle> text);

  KEST_BEGIN_INTERFACE_MAP(CFeature)
  KEST_INTERFACE(IFeature)
  KEST_INTERFACE(IFeatureText)
  KEST_END_INTERFACE_MAP()

  // IFeature
  [[nodiscard]] HRESULT get_OID(LONG* oid) override;
  [[nodiscard]] HRESULT get_Shape(IGeometry** shape) override;
  [[nodiscard]] HRESULT put_Shape(IGeometry* shape) override;
  [[nodiscard]] HRESULT Store() override;
  [[nodiscard]] HRESULT Delete() override;
  [[nodiscard]] HRESULT get_Fields(IFields** fields) override;
  [[nodiscard]] HRESULT get_Value(LONG index, VARIANT* value) override;
  [[nodiscard]] HRESULT put_Value(LONG index, VARIANT value) override;
  [[nodiscard]] HRESULT get_Class(IFeatureClass** cls) override;
  [[nodiscard]] HRESULT get_FeatureType(LONG* type) override;
  // IFeatureText
  [[nodiscard]] HRESULT GetTextStyle(TextStyle* style) override;
  [[nodiscard]] HRESULT SetTextStyle(const TextStyle& style) override;

 private:
  const TableInfo& info() const { return cls_->info(); }
  void LoadShape();
  bool InOperation() { return cls_->store().history().InOperation(); }

  kest::ComPtr<IFeatureClass> cls_ref_;
  CFeatureClass* cls_;
  int64_t oid_;
  RowValues row_;  // the shape column keeps the stored blob until the shape is decoded
  bool shape_loaded_ = false;
  kest::ComPtr<IGeometry> shape_;
  TextStyle text_;
};

}  // namespace kest::platform::data
