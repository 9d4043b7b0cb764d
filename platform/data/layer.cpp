/*
 * Presents a feature class as a layer with its own visible and selectable flags, where clause and
 * selection of feature ids. Searches and selections by filter are passed to the class together
 * with the layer's clause. The id set is also given to the selection set object when the layer is
 * built, so later changes edit that set in place instead of putting another in its position.
 */
#include "data/layer.h"

#include "data/feature_cursor.h"

namespace kest::platform::data {

// cls_ is a plain pointer to the object that cls_ref_ keeps alive. Members are initialised in the
// order of their declaration, so selection_ has to be declared before selection_set_, which
// receives it.
CLayer::CLayer(CFeatureClass* cls, bool visible, bool selectable)
    : cls_ref_(static_cast<IFeatureClass*>(cls)),
      cls_(cls),
      visible_(visible),
      selectable_(selectable),
      selection_set_(CSelectionSet::New(cls, selection_)) {}

kest::ComPtr<ILayer> CLayer::New(CFeatureClass* cls, bool visible, bool selectable) {
  auto* obj = new kest::ComObject<CLayer>(cls, visible, selectable);
  return kest::ComPtr<ILayer>(static_cast<ILayer*>(obj));
}

HRESULT CLayer::get_FeatureClass(IFeatureClass** cls) {
  if (!cls) return E_POINTER;
  return cls_ref_.CopyTo(cls);
}

HRESULT CLayer::get_ShapeType(LONG* type) {
  return cls_->get_ShapeType(type);
}

HRESULT CLayer::get_Visible(VARIANT_BOOL* visible) {
  if (!visible) return E_POINTER;
  *visible = visible_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CLayer::put_Visible(VARIANT_BOOL visible) {
  visible_ = visible != VARIANT_FALSE;
  return S_OK;
}

HRESULT CLayer::get_Selectable(VARIANT_BOOL* selectable) {
  if (!selectable) return E_POINTER;
  *selectable = selectable_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

HRESULT CLayer::put_Selectable(VARIANT_BOOL selectable) {
  selectable_ = selectable != VARIANT_FALSE;
  return S_OK;
}

HRESULT CLayer::Search(IQueryFilter* filter, IFeatureCursor** cursor) {
  if (!cursor) return E_POINTER;
  *cursor = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    *cursor = CFeatureCursor::New(cls_, cls_->Find(filter, where_, true)).Detach();
    return S_OK;
  });
}

HRESULT CLayer::get_Name(BSTR* name) {
  return cls_->get_Name(name);
}

HRESULT CLayer::get_WhereClause(BSTR* clause) {
  if (!clause) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    *clause = kest::Bstr(std::u16string_view(where_)).Detach();
    return S_OK;
  });
}

HRESULT CLayer::put_WhereClause(BSTR clause) {
  return kest::Boundary([&]() -> HRESULT {
    std::u16string_view text = kest::BstrView(clause);
    // Compiled before where_ is touched, so a refused clause leaves the previous one in force. A
    // blank clause is stored as an empty string.
    if (!cls_->Compile(text)) return E_INVALIDARG;
    where_ = IsBlankWhere(text) ? std::u16string() : std::u16string(text);
    return S_OK;
  });
}

HRESULT CLayer::get_SelectionSet(ISelectionSet** set) {
  if (!set) return E_POINTER;
  return selection_set_.CopyTo(set);
}

HRESULT CLayer::SelectFeatures(IQueryFilter* filter, LONG method) {
  if (method != SELECT_METHOD_NEW && method != SELECT_METHOD_COMBINE) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    std::vector<int64_t> hits = cls_->SearchIds(filter, where_);  // throws before any change
    // With no hits, SELECT_METHOD_NEW empties the selection while SELECT_METHOD_COMBINE leaves it
    // as it was.
    if (method == SELECT_METHOD_NEW) {
      IdSet next(hits.begin(), hits.end());
      selection_->swap(next);
    } else {
      selection_->insert(hits.begin(), hits.end());
    }
    return S_OK;
  });
}

HRESULT CLayer::Add(IFeature* feature) {
  if (!feature) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    kest::ComPtr<IFeatureClass> cls;
    // An id means something only within its own class, so features of other classes are refused.
    // The layer's where clause is not consulted here.
    if (FAILED(feature->get_Class(cls.put())) || !kest::SameObject(cls.get(), cls_ref_.get()))
      return E_INVALIDARG;
    LONG oid = 0;
    Check(feature->get_OID(&oid));
    selection_->insert(oid);
    return S_OK;
  });
}

HRESULT CLayer::Clear() {
  selection_->clear();
  return S_OK;
}

}  // namespace kest::platform::data
