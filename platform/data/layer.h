// A layer: one feature class as the host shows it, with its visibility, selectability, its own
// definition clause and its selection.
#pragma once

#include <memory>
#include <string>

#include "core/platform_object.h"
#include "data/feature_class.h"
#include "data/selection_set.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

// Ties display flags, a clause and a set of selected ids to one feature class, and shows them
// through three COM interfaces on a single object. The interfaces share the private fields, so the
// clause from ILayerDefinition and the ids from IFeatureSelection belong to the same layer that
// ILayer exposes. The ids sit behind a shared_ptr so that a selection set object can look at the
// same set.
class CLayer : public ILayer,
               public ILayerDefinition,
               public IFeatureSelection,
               public CPlatformObject {
 public:
  CLayer(CFeatureClass* cls, bool visible, bool selectable);
  static kest::ComPtr<ILayer> New(CFeatureClass* cls, bool visible, bool selectable);

  KEST_BEGIN_INTERFACE_MAP(CLayer)
  KEST_INTERFACE(ILayer)
  KEST_INTERFACE(ILayerDefinition)
  KEST_INTERFACE(IFeatureSelection)
  KEST_END_INTERFACE_MAP()

  // ILayer
  [[nodiscard]] HRESULT get_FeatureClass(IFeatureClass** cls) override;
  [[nodiscard]] HRESULT get_ShapeType(LONG* type) override;
  [[nodiscard]] HRESULT get_Visible(VARIANT_BOOL* visible) override;
  [[nodiscard]] HRESULT put_Visible(VARIANT_BOOL visible) override;
  [[nodiscard]] HRESULT get_Selectable(VARIANT_BOOL* selectable) override;
  [[nodiscard]] HRESULT put_Selectable(VARIANT_BOOL selectable) override;
  [[nodiscard]] HRESULT Search(IQueryFilter* filter, IFeatureCursor** cursor) override;
  [[nodiscard]] HRESULT get_Name(BSTR* name) override;
  // ILayerDefinition
  [[nodiscard]] HRESULT get_WhereClause(BSTR* clause) override;
  [[nodiscard]] HRESULT put_WhereClause(BSTR clause) override;
  // IFeatureSelection
  [[nodiscard]] HRESULT get_SelectionSet(ISelectionSet** set) override;
  [[nodiscard]] HRESULT SelectFeatures(IQueryFilter* filter, LONG method) override;
  [[nodiscard]] HRESULT Add(IFeature* feature) override;
  [[nodiscard]] HRESULT Clear() override;

 private:
  // The counted reference to the class; cls_ is a plain pointer and keeps nothing alive by itself.
  kest::ComPtr<IFeatureClass> cls_ref_;
  CFeatureClass* cls_;
  bool visible_;
  bool selectable_;
  std::u16string where_;
  // Starts as an empty set rather than null. Being a std::set, it keeps an id added twice only
  // once.
  std::shared_ptr<IdSet> selection_ = std::make_shared<IdSet>();
  kest::ComPtr<ISelectionSet> selection_set_;
};

}  // namespace kest::platform::data
