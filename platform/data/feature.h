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
  // stored: the row is the stored one (else a new feature, not stored yet). data_version: the
  // database's data version when the row was read (by default, the current one).
  // decoded: the stored shape, flat, when the reader decoded it already.
  CFeature(CFeatureClass* cls, int64_t oid, RowValues row, std::optional<TextStyle> text,
           bool stored, std::optional<int64_t> data_version, std::optional<Shape> decoded);

  static kest::ComPtr<IFeature> New(CFeatureClass* cls, int64_t oid, RowValues row,
                                    std::optional<TextStyle> text, bool stored = true,
                                    std::optional<int64_t> data_version = std::nullopt,
                                    std::optional<Shape> decoded = std::nullopt);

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
  // True when the stored row is no longer the one this feature read or last wrote, changed by
  // another connection since.
  bool StoredRowChanged();
  // The shape to write, its arcs' stored through points kept where the arc is unchanged.
  Shape ShapeToWrite(Shape current) const;
  // The Z and M values of the vertices of a shape to write: a vertex where one was keeps its
  // values, a moved one those of the vertex it replaces, a new one those of its neighbour (or 0).
  ZmOutput ZmFor(const Shape& shape) const;

  kest::ComPtr<IFeatureClass> cls_ref_;
  CFeatureClass* cls_;
  int64_t oid_;
  RowValues row_;  // the shape column keeps the stored blob, written again only when changed
  bool shape_loaded_ = false;
  bool shape_set_ = false;   // put_Shape since the last load or store
  bool unreadable_ = false;  // the stored blob does not decode
  ZmValues zm_;              // the Z and M values of the stored blob
  kest::ComPtr<IGeometry> shape_;
  std::optional<Shape> loaded_;  // shape_ as it was when made from the stored blob
  // The stored blob decoded, with its arcs' own through points; kept for shapes with arcs or
  // with Z and M values.
  std::optional<Shape> decoded_;
  // What the store held when the feature was read or last stored: the data version of the file,
  // whether there was a row, and the digest of that row, made from row_ when first needed (while
  // row_ is still the stored row).
  int64_t data_version_ = 0;
  bool exists_ = false;
  bool row_is_stored_ = false;
  std::optional<uint64_t> stored_digest_;
  // The digest of the stored row (nothing without a row).
  std::optional<uint64_t> StoredDigest();
  TextStyle text_;
  std::optional<Shape> predecoded_;  // the stored blob decoded by the reader (flat), until loaded
};

}  // namespace kest::platform::data
