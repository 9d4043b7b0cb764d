#include "feature/modify_feature_tool.h"

#include <utility>

#include "common/report_error.h"
#include "common/resources.h"
#include "kestrt/boundary.h"
#include "kestrt/creation.h"

namespace kest::edit {

using kest::ComPtr;

// Inside a constructor the virtual call runs this class's own Reset, so the feature and input
// members start out cleared as well as the base state.
CModifyFeatureTool::CModifyFeatureTool()
    : CMultiToolBase(COMP_MODIFYFEATURETOOL, IDS_MODIFY_FEATURE_TOOL, IDS_FEATURE_TOOL_CATEGORY) {
  Reset();
  InitHelpers();
}

CModifyFeatureTool::~CModifyFeatureTool() = default;

// --- IEditTool.

HRESULT CModifyFeatureTool::put_ActionCursors(IActionCursors* cursors) {
  if (!cursors) return E_INVALIDARG;
  if (!cursors_) return S_FALSE;
  cursors_ = cursors;
  return S_OK;
}

// This tool takes its input as features only: geometries are neither given out nor accepted, and
// the output pointer is cleared so that a caller ignoring S_FALSE reads null.
HRESULT CModifyFeatureTool::get_Geometries(IUnknown** geometryCollection) {
  if (geometryCollection) *geometryCollection = nullptr;
  return S_FALSE;
}

HRESULT CModifyFeatureTool::put_Geometries(IUnknown* /*geometryCollection*/) {
  return S_FALSE;
}

HRESULT CModifyFeatureTool::get_Features(IUnknown** featureCollection) {
  if (!featureCollection) return E_INVALIDARG;
  *featureCollection = nullptr;
  // The output is already null here, so S_FALSE always comes with a defined pointer. On S_OK the
  // caller owns the reference added below and must release it.
  if (!features_) return S_FALSE;
  *featureCollection = features_.get();
  features_->AddRef();
  return S_OK;
}

// Keeps a reference to the host's collection, not a copy. A refused or empty collection leaves the
// previous one in place, and a new one reaches the inner tools only at the next Activate, when
// PrepareInput reads it.
HRESULT CModifyFeatureTool::put_Features(IUnknown* featureCollection) {
  if (!featureCollection) return E_INVALIDARG;
  ComPtr<IFeatureCollection> features = kest::QueryTo<IFeatureCollection>(featureCollection);
  if (!features) return E_POINTER;
  LONG count = 0;
  if (FAILED(features->get_Count(&count)) || count < 1) return S_FALSE;
  features_ = std::move(features);
  return S_OK;
}

HRESULT CModifyFeatureTool::Activate(IUnknown* editProvider) {
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IEditProvider> provider;
    HRESULT hr = BeginActivate(editProvider, /*needsEditing=*/true, &provider);
    if (hr != S_OK) return hr;
    // HasCurrentLayer and PrepareInput read provider_, so the session has to be bound before
    // either runs.
    BindSession(std::move(provider));
    if (!HasCurrentLayer() || !features_) return S_FALSE;
    if (!PrepareInput()) return S_FALSE;
    StartNextTool();
    // S_FALSE does not always mean that nothing happened: with an empty queue and no inner tool,
    // StartNextTool stores the input shape at once, leaving finished_ set and inner_ null.
    if (!inner_) return S_FALSE;
    SetActive();
    return S_OK;
  });
}

// Only Enter reaches the inner tool; other keys are answered with S_OK and dropped. The inner
// tool's own answer is ignored, since its finished state decides whether to move on.
HRESULT CModifyFeatureTool::ForwardKey(SHORT keyCode, SHORT shift, bool keyUp) {
  if (!active_ || !inner_) return S_FALSE;
  if (keyCode != kKeyEnter) return S_OK;
  return kest::Boundary([&]() -> HRESULT {
    // Input handed to the inner tool: it reports its own failures, and its answer is not the
    // host's.
    (void)(keyUp ? inner_->OnKeyUp(kKeyEnter, shift) : inner_->OnKeyDown(kKeyEnter, shift));
    if (InnerFinished(VARIANT_TRUE) != VARIANT_FALSE) StartNextTool();
    return S_OK;
  });
}

HRESULT CModifyFeatureTool::OnKeyUp(SHORT keyCode, SHORT shift) {
  return ForwardKey(keyCode, shift, /*keyUp=*/true);
}

HRESULT CModifyFeatureTool::OnKeyDown(SHORT keyCode, SHORT shift) {
  return ForwardKey(keyCode, shift, /*keyUp=*/false);
}

HRESULT CModifyFeatureTool::OnDblClick() {
  if (!active_ || !inner_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    // Input handed to the inner tool: it reports its own failures, and its answer is not the
    // host's.
    (void)inner_->OnDblClick();
    if (InnerFinished(VARIANT_TRUE) != VARIANT_FALSE) StartNextTool();
    return S_OK;
  });
}

// A move is passed on without a finished check, so it cannot start the next tool or trigger a
// store.
HRESULT CModifyFeatureTool::OnMouseMove(SHORT button, SHORT shift, LONG x, LONG y) {
  if (!active_ || !inner_) return S_FALSE;
  // Input handed to the inner tool: it reports its own failures, and its answer is not the host's.
  (void)inner_->OnMouseMove(button, shift, x, y);
  return S_OK;
}

HRESULT CModifyFeatureTool::OnMouseUp(SHORT button, SHORT shift, LONG x, LONG y) {
  if (!active_ || !inner_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    // Input handed to the inner tool: it reports its own failures, and its answer is not the
    // host's.
    (void)inner_->OnMouseUp(button, shift, x, y);
    if (InnerFinished(VARIANT_TRUE) != VARIANT_FALSE) StartNextTool();
    return S_OK;
  });
}

HRESULT CModifyFeatureTool::OnMouseDown(SHORT button, SHORT shift, LONG x, LONG y) {
  if (!active_) return S_FALSE;
  return kest::Boundary([&]() -> HRESULT {
    // An active tool can be without an inner tool, for instance after a queued one failed to
    // start. The press then starts the next tool and is also passed to it; if none starts, the
    // answer is S_FALSE even when StartNextTool has stored a shape.
    if (!inner_) StartNextTool();
    if (!inner_) return S_FALSE;
    // Input handed to the inner tool: it reports its own failures, and its answer is not the
    // host's.
    (void)inner_->OnMouseDown(button, shift, x, y);
    if (InnerFinished(VARIANT_FALSE) != VARIANT_FALSE) StartNextTool();
    return S_OK;
  });
}

HRESULT CModifyFeatureTool::Refresh() {
  if (!active_ || !inner_) return S_FALSE;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)inner_->Refresh();
  return S_OK;
}

// --- IOperation.

HRESULT CModifyFeatureTool::OperationName(BSTR* name) {
  // A missing stack operation gives the same E_INVALIDARG as a null argument, here and in the
  // methods below that depend on stackOperation_ or stack_.
  if (!name || !stackOperation_) return E_INVALIDARG;
  return stackOperation_->get_Name(name);
}

HRESULT CModifyFeatureTool::put_Name(BSTR name) {
  if (!name || !stackOperation_) return E_INVALIDARG;
  return stackOperation_->put_Name(name);
}

HRESULT CModifyFeatureTool::put_Parent(IOperationStack* parent) {
  if (!parent) return E_INVALIDARG;
  return CMultiToolBase::put_Parent(parent);
}

// Undoes through the stack operation alone: unlike UndoStep, it neither redraws an area nor
// resumes an inner tool here.
HRESULT CModifyFeatureTool::OperationUndo() {
  if (!stackOperation_) return E_INVALIDARG;
  return stackOperation_->Undo();
}

HRESULT CModifyFeatureTool::OperationRedo() {
  if (!stackOperation_) return E_INVALIDARG;
  return stackOperation_->Redo();
}

// --- IOperationStack.

HRESULT CModifyFeatureTool::StackCount(LONG* count) {
  if (!count || !stack_) return E_INVALIDARG;
  return stack_->get_Count(count);
}

HRESULT CModifyFeatureTool::get_CurrentIndex(LONG* index) {
  if (!index || !stack_) return E_INVALIDARG;
  return stack_->get_CurrentIndex(index);
}

HRESULT CModifyFeatureTool::get_Item(LONG index, IOperation** op) {
  if (!op || !stack_) return E_INVALIDARG;
  return stack_->get_Item(index, op);
}

HRESULT CModifyFeatureTool::put_Standalone(LONG value) {
  if (!stack_) return E_INVALIDARG;
  return stack_->put_Standalone(value);
}

HRESULT CModifyFeatureTool::get_Standalone(LONG* value) {
  if (!value || !stack_) return E_INVALIDARG;
  return stack_->get_Standalone(value);
}

HRESULT CModifyFeatureTool::StackCanUndo(VARIANT_BOOL* canUndo) {
  if (!canUndo || !stack_) return E_INVALIDARG;
  return stack_->get_CanUndo(canUndo);
}

HRESULT CModifyFeatureTool::StackCanRedo(VARIANT_BOOL* canRedo) {
  if (!canRedo || !stack_) return E_INVALIDARG;
  return stack_->get_CanRedo(canRedo);
}

HRESULT CModifyFeatureTool::TruncateAfter(IOperation* op) {
  if (!op || !stack_) return E_INVALIDARG;
  return CMultiToolBase::TruncateAfter(op);
}

HRESULT CModifyFeatureTool::StackUndo() {
  if (!stack_) return E_INVALIDARG;
  return UndoWholeTool();
}

HRESULT CModifyFeatureTool::StackRedo() {
  if (!stack_) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    if (EntryCount() == 0) return S_FALSE;
    // Failure codes are folded into S_FALSE here, whereas UndoStep and RedoStep return them to the
    // caller.
    if (stack_->Redo() != S_OK) return S_FALSE;
    return ResumeEntry(0);
  });
}

HRESULT CModifyFeatureTool::UndoStep() {
  if (!stack_) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // Both values describe the entry about to be undone, so they must be read before UndoStep
    // moves the stack.
    const bool store = CurrentIsLastStore();
    const LONG before = CurrentIndex();
    HRESULT hr = stack_->UndoStep();
    if (FAILED(hr)) return hr;
    // Undoing a store takes a second step, so that one call also goes back into the entry before
    // it instead of stopping at a finished sketch.
    if (store) {
      RefreshArea(newArea_.get(), 1);
      hr = stack_->UndoStep();
      if (FAILED(hr)) return hr;
    }
    // The resumed tool gets its input again only if the current entry changed; a step undone
    // within the same tool leaves the index as it was.
    return ResumeEntry(0, /*renewInput=*/CurrentIndex() != before);
  });
}

HRESULT CModifyFeatureTool::RedoStep() {
  if (!stack_) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    const HRESULT hr = stack_->RedoStep();
    if (FAILED(hr)) return hr;
    return ResumeAfterRedo(hr, newArea_.get());
  });
}

// --- Internal operations.

void CModifyFeatureTool::Reset() {
  // These references keep the provider and the display alive across the base Reset, so the tool
  // can be used again in the same session.
  ComPtr<IEditProvider> provider = provider_;
  ComPtr<IScreenDisplay> display = display_;
  CMultiToolBase::Reset();
  provider_ = std::move(provider);
  display_ = std::move(display);
  features_ = nullptr;
  inputShapes_ = nullptr;
  inner_ = nullptr;
  empty_ = 1;
}

// Moves the chain on by one link. With tools A and B queued, the first call starts A on the input
// shapes, the call after A finishes starts B on A's result, and the call after B finishes finds
// the queue empty and stores B's result.
void CModifyFeatureTool::StartNextTool() {
  ComPtr<IUnknown> result;
  if (!TakeInnerResult(&result)) return;
  if (queue_.empty()) {
    StoreShape(result.get());
    return;
  }
  // One queued tool is tried per call; the others stay queued.
  ComPtr<IEditTool> tool = TakeFrontTool();
  if (StartInnerTool(result.get(), tool.get())) return;
  // If the tool did not start and no inner tool is set, the result so far is stored: when A has
  // finished and B fails to start, A's shape is written. A null result is ignored by StoreShape.
  if (!inner_) StoreShape(result.get());
}

bool CModifyFeatureTool::TakeInnerResult(ComPtr<IUnknown>* result) {
  *result = nullptr;
  // Without an inner tool the chain is at its beginning, so the prepared copies serve as the
  // result.
  if (!inner_) {
    *result = inputShapes_.get();
    return true;
  }
  // The inner tool finishes if it can: its get_Finished is read next.
  (void)inner_->OnKeyDown(kKeyEnter, 0);
  // A failed get_Finished counts as not finished, which keeps the inner tool and its sketch. Once
  // it is finished the tool is released even if its geometries cannot be read; the result is then
  // null but the answer still true.
  VARIANT_BOOL finished = VARIANT_FALSE;
  if (FAILED(inner_->get_Finished(&finished))) finished = VARIANT_FALSE;
  if (finished == VARIANT_FALSE) return false;
  if (FAILED(inner_->get_Geometries(result->put()))) *result = nullptr;
  inner_ = nullptr;
  return true;
}

bool CModifyFeatureTool::StartInnerTool(IUnknown* result, IEditTool* tool) {
  if (!result || !tool) return false;
  return LaunchInnerTool(result, tool, /*operationRequired=*/true);
}

void CModifyFeatureTool::StoreShape(IUnknown* result) {
  ComPtr<IGeometryCollection> items = kest::QueryTo<IGeometryCollection>(result);
  LONG count = 0;
  if (!items || FAILED(items->get_GeometryCount(&count)) || count < 1) return;
  ClearSnapFeedback();
  if (!OpenEditOperation()) {
    // Nothing was written: the sketch's area is redrawn and the tool starts over.
    newArea_ = CollectionEnvelope(items.get());
    RefreshBothAreas();
    // The store is over (its result is what counts): the tool starts over as the gesture ends.
    (void)Deactivate();
    return;
  }
  ComPtr<IUnknown> item;
  ComPtr<IFeature> feature;
  ComPtr<IGeometry> shape;
  if (FAILED(features_ ? features_->get_Item(0, item.put()) : E_POINTER) || !item ||
      !(feature = kest::QueryTo<IFeature>(item.get())) ||
      FAILED(items->get_Geometry(0, shape.put())) || !shape) {
    // Clean-up where the path ends: the first failure is what counts.
    (void)provider_->AbortEditOperation();
    return;
  }
  newArea_ = CollectionEnvelope(items.get());
  // A shape the feature's class refuses is a failed store, told as one: the edit is not kept.
  HRESULT stored = feature->put_Shape(shape.get());
  if (SUCCEEDED(stored)) {
    // A sink may deactivate the tool inside the event: the edit it cut short is taken back.
    const ComPtr<IEditProvider> provider = provider_;
    const unsigned long resets = ResetCount();
    (void)Fire_OnShapeChanged(feature.get());  // events inform only
    if (ResetCount() != resets) {
      (void)provider->AbortEditOperation();  // nothing more to take back when it fails
      return;
    }
    stored = feature->Store();
  }
  if (stored == S_OK && !PushEditOperation()) {
    // A failed stop or push is a failed store, reported and taken back: the tool starts over.
    RefreshBothAreas();
    // The store is over (its result is what counts): the tool starts over as the gesture ends.
    (void)Deactivate();
    return;
  }
  if (stored == S_OK) {
    active_ = 0;
    finished_ = 1;
    inner_ = nullptr;
    RefreshBothAreas();
    return;
  }
  KEST_REPORT(component_, ERR_SAVE_FEATURE);
  // Clean-up where the path ends: the first failure is what counts.
  (void)provider_->AbortEditOperation();
  RefreshBothAreas();
  // The store is over (its result is what counts): the tool starts over as the gesture ends.
  (void)Deactivate();
}

bool CModifyFeatureTool::PrepareInput() {
  if (!provider_ || !HasCurrentLayer()) return false;
  LONG count = 0;
  // The host still holds the same collection and may have emptied it since put_Features, so the
  // count is read again.
  if (FAILED(features_->get_Count(&count)) || count < 1) {
    features_ = nullptr;
    return false;
  }
  ComPtr<IUnknown> shapes;
  if (FAILED(features_->get_Shapes(shapes.put())) || !shapes) return false;
  // The features' own shape objects stay out of the inner tools' reach: a tool that edits its
  // input in place would otherwise change the host's features before anything is stored.
  ComPtr<IGeometryCollection> copies;
  if (FAILED(editUse_.CloneGeometryCollection(shapes.get(), copies.put())) || !copies) return false;
  inputShapes_ = copies;
  LONG shapeCount = 0;
  if (FAILED(copies->get_GeometryCount(&shapeCount)) || shapeCount < 1) {
    inputShapes_ = nullptr;
    return false;
  }
  ComPtr<IGeometry> first;
  if (FAILED(copies->get_Geometry(0, first.put())) || !first) return false;
  // If the type cannot be read it stays kGeometryNull, which falls to the default case and leaves
  // the shape as it is.
  LONG type = kGeometryNull;
  // Reads with a fallback: each out value starts at what is right when the call fails.
  (void)first->get_GeometryType(&type);
  ComPtr<IGeometry> normalized = first;
  // Single parts are wrapped or converted into whole shapes for the inner tools: a point into a
  // multipoint, a path, line or arc into a polyline, an envelope or ring into a polygon. Only the
  // first shape is treated this way.
  switch (type) {
    case kGeometryPoint: {
      ComPtr<IGeometryCollection> multipoint;
      if (FAILED(NewObject(CLSID_Multipoint, &multipoint)) ||
          FAILED(multipoint->AddGeometry(first.get())))
        return false;
      normalized = multipoint.As<IGeometry>();
      break;
    }
    case kGeometryPath:
    case kGeometryLine:
    case kGeometryCircularArc:
      if (FAILED(editUse_.ToPolyline(first.get(), normalized.put()))) return false;
      break;
    case kGeometryEnvelope:
      if (FAILED(editUse_.EnvelopeToPolygon(first.get(), normalized.put()))) return false;
      break;
    case kGeometryRing: {
      ComPtr<IGeometryCollection> polygon;
      if (FAILED(NewObject(CLSID_Polygon, &polygon)) || FAILED(polygon->AddGeometry(first.get())))
        return false;
      normalized = polygon.As<IGeometry>();
      break;
    }
    default:
      break;
  }
  if (!normalized) return false;
  ComPtr<IEnvelope> envelope;
  if (FAILED(first->get_Envelope(envelope.put())) || !envelope) return false;
  // The area is taken before any inner tool runs, so the place of the unedited shape can still be
  // redrawn after the store.
  oldArea_ = std::move(envelope);
  // The inner tool then edits the shape as it was: still the feature's own, only not normalized.
  if (normalized.get() != first.get()) (void)copies->ReplaceGeometry(0, normalized.get());
  return true;
}

// A provider without edit layers, a failed call and an unset layer are all reported as the same
// error.
bool CModifyFeatureTool::HasCurrentLayer() const {
  ComPtr<ILayer> layer;
  auto layers = kest::QueryTo<IEditLayers>(provider_.get());
  if (!layers || FAILED(layers->get_CurrentLayer(layer.put())) || !layer) {
    KEST_REPORT(component_, ERR_NO_CURRENT_LAYER);
    return false;
  }
  return true;
}

// An edit can move a shape away from where it was, so the old place must be cleared as well as the
// new one drawn.
void CModifyFeatureTool::RefreshBothAreas() {
  RefreshArea(oldArea_.get(), 1);
  RefreshArea(newArea_.get(), 1);
}

HRESULT CreateModifyFeatureTool(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CModifyFeatureTool>(outer, iid, ppv);
}

}  // namespace kest::edit
