#include "feature/build_by_point_tool.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include "common/create.h"
#include "common/report_error.h"
#include "common/resources.h"
#include "editor/variant_array.h"
#include "feature/feature_access.h"
#include "kestedit/ids.h"
#include "kestrt/boundary.h"
#include "kestrt/creation.h"

namespace kest::edit {
namespace {

using feature_access::CountOf;
using feature_access::ResourceText;
using kest::ComPtr;

// The flag of the partial redraw of a new polygon's area.
constexpr LONG kRefreshPartial = 1;
// What CreateFeatureFromFace answers when its edit operation cannot be opened (reported there):
// nothing was written, and the caller frees the face again.
constexpr HRESULT kNoEditOperation = E_FAIL;

LONG CountOf(IGeometryCollection* collection) {
  LONG n = 0;
  if (!collection || FAILED(collection->get_GeometryCount(&n))) return 0;
  return n;
}

// Hands the line to the face builder; a geometry without coordinate arrays is skipped.
void AddLine(IFaceBuilder* builder, IUnknown* line) {
  auto arrays = kest::QueryTo<ICoordinateArrays>(line);
  if (!arrays) return;
  kest::Variant coordinates, counts;
  if (FAILED(arrays->QueryCoordinateArrays(&coordinates, &counts, nullptr))) return;
  // A line the builder does not take makes no face, which the click then finds (nothing built).
  (void)builder->AddLine(&counts, &coordinates);
}

}  // namespace

CBuildByPointTool::CBuildByPointTool()
    : CStackToolBase(
          COMP_BUILDBYPOINTTOOL, IDS_BUILD_BY_POINT_TOOL, IDS_FACE_TOOL_CATEGORY, true,
          {.finishedTrue = 1, .refusesNullParent = true, .canUndoWithoutStack = S_FALSE}) {
  Reset();
  InitHelpers();
}

CBuildByPointTool::~CBuildByPointTool() {
  // Destroying the tool takes its polygons back, as deactivating it does.
  Reset();
  builtFaces_.clear();
  undoneFaces_.clear();
}

// --- IEditTool.

HRESULT CBuildByPointTool::get_Geometries(IUnknown** geometryCollection) {
  if (!geometryCollection) return E_INVALIDARG;
  *geometryCollection = inputGeometries_.get();
  if (inputGeometries_) (*geometryCollection)->AddRef();
  return S_OK;
}

HRESULT CBuildByPointTool::get_Features(IUnknown** featureCollection) {
  if (!featureCollection) return E_INVALIDARG;
  *featureCollection = inputFeatures_.get();
  if (inputFeatures_) (*featureCollection)->AddRef();
  return S_OK;
}

HRESULT CBuildByPointTool::put_Geometries(IUnknown* geometryCollection) {
  if (!geometryCollection) return E_INVALIDARG;
  auto geometries = kest::QueryTo<IGeometryCollection>(geometryCollection);
  if (!geometries) return E_POINTER;
  inputGeometries_ = std::move(geometries);
  inputGiven_ = 1;
  return S_OK;
}

HRESULT CBuildByPointTool::put_Features(IUnknown* featureCollection) {
  if (!featureCollection) return E_INVALIDARG;
  auto features = kest::QueryTo<IFeatureCollection>(featureCollection);
  if (!features) return E_POINTER;
  inputFeatures_ = std::move(features);
  inputGiven_ = 1;
  return S_OK;
}

HRESULT CBuildByPointTool::Activate(IUnknown* editProvider) {
  if (!editProvider || !faceBuilder_) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IEditProvider> provider = kest::QueryTo<IEditProvider>(editProvider);
    if (!provider) return E_POINTER;
    provider_ = provider;
    if (active_) return S_FALSE;
    VARIANT_BOOL editing = VARIANT_FALSE;
    if (FAILED(provider->get_IsEditing(&editing))) editing = VARIANT_FALSE;
    if (editing == VARIANT_FALSE) return E_FAIL;
    map_ = nullptr;
    if (FAILED(provider->get_Map(map_.put())) || !map_) return S_FALSE;

    auto layers = kest::QueryTo<IEditLayers>(provider.get());
    ComPtr<ILayer> layer;
    if (!layers || FAILED(layers->get_CurrentLayer(layer.put())) || !layer) return S_FALSE;
    LONG shapeType = 0;
    if (FAILED(layer->get_ShapeType(&shapeType)) || shapeType != kGeometryPolygon) return S_FALSE;
    targetLayer_ = layer;
    targetClass_ = nullptr;
    // A read with a fallback: without a class the click answers E_INVALIDARG and stores nothing.
    (void)layer->get_FeatureClass(targetClass_.put());

    if (!inputGiven_) return S_FALSE;
    if (BuildFaces()) {
      active_ = 1;
      empty_ = 0;
      finished_ = 0;
    }
    // Also when no face was formed: the tool then stays inactive and refuses every input.
    return S_OK;
  });
}

bool CBuildByPointTool::BuildFaces() {
  if (inputGeometries_) {
    const LONG n = CountOf(inputGeometries_.get());
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IGeometry> line;
      if (SUCCEEDED(inputGeometries_->get_Geometry(i, line.put())) && line)
        AddLine(faceBuilder_.get(), line.get());
    }
  } else if (inputFeatures_) {
    const LONG n = CountOf(inputFeatures_.get());
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IUnknown> item;
      if (inputFeatures_->get_Item(i, item.put()) != S_OK) continue;
      auto feature = kest::QueryTo<IFeature>(item.get());
      ComPtr<IGeometry> shape;
      if (feature && SUCCEEDED(feature->get_Shape(shape.put())) && shape)
        AddLine(faceBuilder_.get(), shape.get());
    }
  }
  LONG faces = 0;
  if (faceBuilder_->BuildFaces(kFaceBuildNoded) != S_OK) return false;
  return SUCCEEDED(faceBuilder_->get_FaceCount(&faces)) && faces > 0;
}

HRESULT CBuildByPointTool::Deactivate() {
  return kest::Boundary([&]() -> HRESULT {
    Reset();
    InitHelpers();
    active_ = 0;
    return S_OK;
  });
}

HRESULT CBuildByPointTool::OnKeyUp(SHORT /*keyCode*/, SHORT /*shift*/) {
  return S_FALSE;
}

HRESULT CBuildByPointTool::OnKeyDown(SHORT keyCode, SHORT /*shift*/) {
  if (!active_) return S_FALSE;
  if (keyCode == kKeyEnter) {
    finished_ = 1;
    active_ = 0;
  }
  return S_OK;
}

HRESULT CBuildByPointTool::OnDblClick() {
  return S_FALSE;
}

HRESULT CBuildByPointTool::OnMouseMove(SHORT /*button*/, SHORT /*shift*/, LONG /*x*/, LONG /*y*/) {
  if (!active_) return S_FALSE;
  if (!cursors_) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    ShowDrawCursor();
    return S_OK;
  });
}

HRESULT CBuildByPointTool::OnMouseUp(SHORT button, SHORT /*shift*/, LONG /*x*/, LONG /*y*/) {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    if (button == kButtonRight) {
      HRESULT hr = Deactivate();
      if (FAILED(hr)) return hr;
    }
    ShowDrawCursor();
    return S_OK;
  });
}

HRESULT CBuildByPointTool::OnMouseDown(SHORT button, SHORT /*shift*/, LONG x, LONG y) {
  if (!map_) return E_INVALIDARG;
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    ShowDrawCursor();
    if (button == kButtonRight) {
      active_ = 0;
      finished_ = 1;
      return S_OK;
    }
    if (!faceBuilder_) return E_POINTER;
    ComPtr<IPoint> point;
    if (FAILED(editUse_.ScreenToMap(map_.get(), x, y, point.put())) || !point) return S_FALSE;
    auto arrays = kest::QueryTo<ICoordinateArrays>(point.get());
    if (!arrays) return S_FALSE;
    kest::Variant coordinates, counts;
    if (FAILED(arrays->QueryCoordinateArrays(&coordinates, &counts, nullptr))) return S_FALSE;
    CLongArrayVariant ids;
    if (faceBuilder_->FacesAtPoint(&counts, &coordinates, &ids) != S_OK || ids.IsEmpty() ||
        !ids.GetData())
      return S_FALSE;
    const LONG faceId = *ids.GetAt(0);
    if (IsUsed(faceId)) return S_OK;
    // Used before the feature exists, so that a face whose feature fails is not offered again.
    builtFaces_.push_back({faceId, false});
    const HRESULT hr = CreateFeatureFromFace(faceId);
    // A click that could not open its edit operation changed nothing: the face stays free.
    if (hr == kNoEditOperation) {
      builtFaces_.pop_back();
      return S_FALSE;
    }
    return hr;
  });
}

HRESULT CBuildByPointTool::Refresh() {
  return S_OK;
}

// --- IOperation.

HRESULT CBuildByPointTool::put_Name(BSTR name) {
  if (!name) return E_INVALIDARG;
  if (!stackOperation_) return S_FALSE;
  return stackOperation_->put_Name(name);
}

HRESULT CBuildByPointTool::OperationUndo() {
  if (!stackOperation_ || !stack_) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // Entry by entry, newest first, as the private stack undoes itself as a whole; each undone
    // entry moves its face, so the face lists stay in step with what the stack undid.
    HRESULT hr = UndoOne();
    if (hr != S_OK) return hr;
    while (hr == S_OK) hr = UndoOne();
    RefreshView();
    return FAILED(hr) ? hr : S_OK;
  });
}

HRESULT CBuildByPointTool::OperationRedo() {
  if (!stackOperation_ || !stack_) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    HRESULT hr = RedoOne();
    if (hr != S_OK) return hr;
    while (hr == S_OK) hr = RedoOne();
    RefreshView();
    return FAILED(hr) ? hr : S_OK;
  });
}

// --- IOperationStack.

HRESULT CBuildByPointTool::put_Standalone(LONG value) {
  if (!stack_) return E_INVALIDARG;
  return stack_->put_Standalone(value);
}

HRESULT CBuildByPointTool::get_Standalone(LONG* value) {
  if (!stack_) return E_INVALIDARG;
  return stack_->get_Standalone(value);
}

HRESULT CBuildByPointTool::TruncateAfter(IOperation* op) {
  if (!stack_) return E_INVALIDARG;
  return stack_->TruncateAfter(op);
}

HRESULT CBuildByPointTool::StackUndo() {
  if (!stack_) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    HRESULT hr = UndoOne();
    if (hr != S_OK) return hr;
    ResumeDrawing();  // an unbound tool stays inactive
    RefreshView();
    return S_OK;
  });
}

HRESULT CBuildByPointTool::StackRedo() {
  if (!stack_) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    HRESULT hr = RedoOne();
    if (hr != S_OK) return hr;
    ResumeDrawing();  // an unbound tool stays inactive
    RefreshView();
    return S_OK;
  });
}

HRESULT CBuildByPointTool::UndoOne() {
  const ptrdiff_t last = LastRecorded();
  if (last < 0) return S_FALSE;
  // A stack whose entries ended with their edit session has nothing left to take back.
  VARIANT_BOOL can = VARIANT_FALSE;
  if (FAILED(stack_->get_CanUndo(&can)) || can == VARIANT_FALSE) return S_FALSE;
  // The face moves only once its polygon was taken back: an undo the database refused (its next
  // step is someone else's edit) leaves the polygon stored and its face used.
  HRESULT hr = stack_->Undo();
  if (FAILED(hr)) return hr;
  undoneFaces_.push_back(builtFaces_[static_cast<size_t>(last)].id);
  builtFaces_.erase(builtFaces_.begin() + last);
  return S_OK;
}

HRESULT CBuildByPointTool::RedoOne() {
  if (undoneFaces_.empty()) return S_FALSE;
  VARIANT_BOOL can = VARIANT_FALSE;
  if (FAILED(stack_->get_CanRedo(&can)) || can == VARIANT_FALSE) return S_FALSE;
  HRESULT hr = stack_->Redo();
  if (FAILED(hr)) return hr;
  builtFaces_.push_back({undoneFaces_.back(), true});
  undoneFaces_.pop_back();
  return S_OK;
}

// --- Internal operations.

void CBuildByPointTool::Reset() {
  map_ = nullptr;
  // Every polygon built is taken back in the edit database while its session can still undo it;
  // a session that can no longer undo keeps them, and a reset has no one to tell.
  if (stackOperation_) (void)stackOperation_->Undo();
  // The frame clears and drops the private stack, the provider, the display and the lists.
  CStackToolBase::Reset();
  parent_ = nullptr;
  inputFeatures_ = nullptr;
  inputGeometries_ = nullptr;
  faceBuilder_ = nullptr;
  inputGiven_ = 0;
  active_ = 0;
  finished_ = 0;
  empty_ = 1;
  targetLayer_ = nullptr;
  targetClass_ = nullptr;
}

void CBuildByPointTool::InitHelpers() {
  undoneFaces_.clear();
  builtFaces_.clear();
  cursors_ = nullptr;
  symbols_ = nullptr;
  // A list that cannot be made is reported by the helper.
  (void)editUse_.CreateActionCursors(cursors_.put());
  // A list that cannot be made is reported by the helper.
  (void)editUse_.CreateDrawSymbols(symbols_.put());
  if (Create(CLSID_FaceBuilder, &faceBuilder_) != S_OK) return;
  ComPtr<IOperationStack> stack;
  if (Create(CLSID_OperationStack, &stack) != S_OK) return;
  ComPtr<IOperation> operation = stack.As<IOperation>();
  if (!operation) return;
  stack_ = std::move(stack);
  stackOperation_ = std::move(operation);
}

HRESULT CBuildByPointTool::CreateFeatureFromFace(LONG faceId) {
  if (!targetLayer_ || !targetClass_) return E_INVALIDARG;
  kest::Variant counts, coordinates;
  if (faceBuilder_->GetFace(faceId, &counts, &coordinates) != S_OK) return S_FALSE;
  // Without an edit operation of its own the polygon would go into someone else's, or nowhere.
  // The provider is held here: a sink may deactivate the tool inside either event, which drops
  // the tool's own; the polygon it cut short is then taken back.
  const ComPtr<IEditProvider> provider = provider_;
  const unsigned long resets = ResetCount();
  if (!provider || FAILED(provider->StartEditOperation())) {
    KEST_REPORT(COMP_BUILDBYPOINTTOOL, ERR_CREATE_FEATURE);
    return kNoEditOperation;
  }
  // An abort that fails leaves nothing more for the tool to take back.
  auto abort = [&]() { (void)provider->AbortEditOperation(); };

  ComPtr<IFeature> feature;
  if (FAILED(targetClass_->CreateFeature(feature.put())) || !feature) {
    KEST_REPORT(COMP_BUILDBYPOINTTOOL, ERR_CREATE_FEATURE);
    abort();
    return S_FALSE;
  }
  (void)Fire_OnFeatureCreated(feature.get());  // events inform only
  if (ResetCount() != resets) {
    abort();
    return S_FALSE;
  }

  // A polygon that did not take the face's outline, or a feature that refused it, would be
  // stored without a shape: nothing is stored then.
  ComPtr<IGeometry> polygon;
  ComPtr<ICoordinateArrays> arrays;
  if (Create(CLSID_Polygon, &polygon) == S_OK) arrays = polygon.As<ICoordinateArrays>();
  if (!arrays ||
      FAILED(arrays->PutCoordinateArrays(&coordinates, &counts, kCoordinateLayoutParts)) ||
      FAILED(feature->put_Shape(polygon.get()))) {
    abort();
    return S_FALSE;
  }
  SetDefaultValues(feature.get());
  (void)Fire_OnShapeChanged(feature.get());  // events inform only
  if (ResetCount() != resets) {
    abort();
    return S_FALSE;
  }

  if (feature->Store() != S_OK) {
    KEST_REPORT(COMP_BUILDBYPOINTTOOL, ERR_SAVE_FEATURE);
    abort();
    return S_FALSE;
  }
  // A stop or a push that fails is a failed store, reported and taken back.
  if (!CommitEditOperation(provider.get(), ERR_SAVE_FEATURE)) {
    RefreshView();
    return S_FALSE;
  }
  if (stack_) {
    for (UsedFace& face : builtFaces_) {
      if (face.id == faceId) face.recorded = true;
    }
    // The push cut the private stack's redo tail: those faces can no longer be redone.
    undoneFaces_.clear();
  }
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)editUse_.RefreshGeometry(map_.get(), polygon.get(), kRefreshPartial);
  return S_OK;
}

void CBuildByPointTool::SetDefaultValues(IFeature* feature) {
  if (!feature) return;
  ComPtr<IFields> fields;
  if (FAILED(feature->get_Fields(fields.put())) || !fields) return;
  LONG count = 0;
  if (FAILED(fields->get_Count(&count))) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    if (FAILED(fields->get_Field(i, field.put())) || !field) return;
    VARIANT_BOOL readOnly = VARIANT_FALSE;
    // Reads with a fallback: each out value starts at what is right when the call fails.
    (void)field->get_ReadOnly(&readOnly);
    if (readOnly != VARIANT_FALSE) continue;
    kest::Variant value;
    if (FAILED(feature->get_Value(i, &value))) continue;
    if (value.vt != VT_EMPTY && value.vt != VT_NULL) continue;
    LONG type = -1;
    // Reads with a fallback: each out value starts at what is right when the call fails.
    (void)field->get_Type(&type);
    if (type == kFieldOID || type == kFieldGeometry) return;
    if (type == kFieldString) {
      kest::Bstr text(kDefaultText);
      VARIANT none;
      VariantInit(&none);
      none.vt = VT_BSTR;
      none.bstrVal = text.get();
      // Defaults for empty fields: a field that does not take one stays empty, as it was.
      (void)feature->put_Value(i, none);
    } else {
      (void)feature->put_Value(i, value);
    }
  }
}

bool CBuildByPointTool::IsUsed(LONG faceId) const {
  return std::any_of(builtFaces_.begin(), builtFaces_.end(),
                     [faceId](const UsedFace& face) { return face.id == faceId; });
}

ptrdiff_t CBuildByPointTool::LastRecorded() const {
  for (ptrdiff_t i = static_cast<ptrdiff_t>(builtFaces_.size()) - 1; i >= 0; --i) {
    if (builtFaces_[static_cast<size_t>(i)].recorded) return i;
  }
  return -1;
}

void CBuildByPointTool::ShowDrawCursor() {
  editUse_.SetCursorByName(cursors_.get(), ResourceText(IDS_DRAW_CURSOR));
}

void CBuildByPointTool::RefreshView() {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (auto view = kest::QueryTo<IMapView>(map_.get())) (void)view->Refresh();
}

HRESULT CreateBuildByPointTool(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CBuildByPointTool>(outer, iid, ppv);
}

}  // namespace kest::edit
