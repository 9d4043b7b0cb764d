#include "editor/tool_frame.h"

#include "common/report_error.h"
#include "common/resources.h"
#include "kestedit/ids.h"
#include "kestrt/boundary.h"
#include "kestrt/creation.h"

namespace kest::edit {
namespace {

using kest::ComPtr;

// A new BSTR holding string id of the module's string table.
HRESULT LoadBstr(UINT id, BSTR* out) {
  if (!out) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    const std::u16string text = kest::LoadResourceString(ModuleInstance(), id);
    // The length is passed explicitly, so an empty text still gives a non-null BSTR and null can
    // only mean that memory ran out. The caller owns the result and frees it with SysFreeString.
    BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (!copy) return E_OUTOFMEMORY;
    *out = copy;
    return S_OK;
  });
}

// VARIANT_TRUE is -1, so a flag byte of 1 must be converted: a caller comparing the raw 1 with
// VARIANT_TRUE would read it as false.
VARIANT_BOOL AsVariantBool(BYTE flag) noexcept {
  return flag ? VARIANT_TRUE : VARIANT_FALSE;
}

}  // namespace

CToolBase::CToolBase(LONG component, UINT nameId, UINT categoryId, bool privateStack,
                     ToolAnswers answers)
    : component_(component),
      nameId_(nameId),
      categoryId_(categoryId),
      hasPrivateStack_(privateStack),
      answers_(answers) {}

// A host may still hold steps whose callback argument is this object, so they are cut off before
// the members go. Reset is not called here, because in a base destructor it would no longer reach
// a derived tool's override.
CToolBase::~CToolBase() {
  DetachSteps();
}

// --- IEditTool.

HRESULT CToolBase::get_ActionCursors(IActionCursors** cursors) {
  if (!cursors) return answers_.nullArgument;
  return cursors_.CopyTo(cursors);
}

HRESULT CToolBase::put_ActionCursors(IActionCursors* cursors) {
  if (!cursors) return answers_.nullArgument;
  cursors_ = cursors;
  return S_OK;
}

HRESULT CToolBase::get_DrawSymbols(IDrawSymbols** symbols) {
  if (!symbols) return answers_.nullArgument;
  return symbols_.CopyTo(symbols);
}

HRESULT CToolBase::put_DrawSymbols(IDrawSymbols* symbols) {
  if (!symbols) return answers_.nullArgument;
  symbols_ = symbols;
  return S_OK;
}

HRESULT CToolBase::get_Features(IUnknown** features) {
  if (features) *features = nullptr;
  return S_FALSE;
}

HRESULT CToolBase::put_Features(IUnknown* /*features*/) {
  return S_FALSE;
}

HRESULT CToolBase::get_Active(VARIANT_BOOL* active) {
  if (!active) return answers_.nullArgument;
  *active = active_ ? answers_.activeTrue : VARIANT_FALSE;
  return S_OK;
}

HRESULT CToolBase::ToolName(BSTR* name) {
  if (!name) return answers_.nullArgument;
  return LoadBstr(nameId_, name);
}

HRESULT CToolBase::get_Category(BSTR* category) {
  if (!category) return answers_.nullArgument;
  return LoadBstr(categoryId_, category);
}

HRESULT CToolBase::get_Finished(VARIANT_BOOL* finished) {
  if (!finished) return answers_.nullArgument;
  *finished = finished_ ? answers_.finishedTrue : VARIANT_FALSE;
  return S_OK;
}

HRESULT CToolBase::Deactivate() {
  return kest::Boundary([&]() -> HRESULT {
    // Both calls are virtual, so a tool's own overrides run. Reset has to come first: it clears
    // the old stack and detaches its steps, and run second it would drop the stack and lists that
    // InitHelpers has just made.
    Reset();
    InitHelpers();
    // The frame's Reset leaves this flag alone, so it is set here; SetActive clears it at the next
    // activation.
    empty_ = 1;
    return S_OK;
  });
}

// --- IOperation.

HRESULT CToolBase::OperationName(BSTR* name) {
  if (!name) return answers_.nullArgument;
  if (!stackOperation_) {
    *name = nullptr;
    return S_FALSE;
  }
  return stackOperation_->get_Name(name);
}

HRESULT CToolBase::put_Name(BSTR name) {
  if (!stackOperation_) return S_FALSE;
  return stackOperation_->put_Name(name);
}

HRESULT CToolBase::put_Parent(IOperationStack* parent) {
  if (!parent && answers_.refusesNullParent) return answers_.nullArgument;
  // Its own parent would keep the tool alive for good.
  if (parent && kest::SameObject(parent, SelfOperation())) return E_FAIL;
  parent_ = parent;
  owner_ = nullptr;
  return S_OK;
}

HRESULT CToolBase::get_Parent(IOperationStack** parent) {
  if (!parent) return answers_.nullArgument;
  *parent = Parent();
  if (*parent) (*parent)->AddRef();
  return S_OK;
}

void CToolBase::SetOwner(IOperationStack* owner) noexcept {
  parent_ = nullptr;
  owner_ = owner;
}

void CToolBase::ForgetOwner(IOperationStack* owner) noexcept {
  if (owner_ == owner) owner_ = nullptr;
}

HRESULT CToolBase::get_IsEmpty(VARIANT_BOOL* empty) {
  if (!empty) return answers_.nullArgument;
  *empty = AsVariantBool(empty_);
  return S_OK;
}

HRESULT CToolBase::OperationCanUndo(VARIANT_BOOL* canUndo) {
  if (!canUndo) return answers_.nullArgument;
  *canUndo = VARIANT_FALSE;
  if (!stackOperation_) return answers_.canUndoWithoutStack;
  return stackOperation_->get_CanUndo(canUndo);
}

HRESULT CToolBase::OperationCanRedo(VARIANT_BOOL* canRedo) {
  if (!canRedo) return answers_.nullArgument;
  *canRedo = VARIANT_FALSE;
  if (!stackOperation_) return answers_.canUndoWithoutStack;
  return stackOperation_->get_CanRedo(canRedo);
}

HRESULT CToolBase::OperationUndo() {
  if (!stackOperation_) return S_FALSE;
  return stackOperation_->Undo();
}

HRESULT CToolBase::OperationRedo() {
  if (!stackOperation_) return S_FALSE;
  return stackOperation_->Redo();
}

// --- Internal operations.

void CToolBase::Reset() {
  CountReset();
  active_ = 0;
  finished_ = 0;
  RestoreDrawingScale();  // a reset in the middle of a text gesture puts the host's scale back
  provider_ = nullptr;
  map_ = nullptr;
  display_ = nullptr;
  // The stack is dropped next: entries a failed Clear left go with it.
  if (stack_) (void)stack_->Clear();
  stack_ = nullptr;
  stackOperation_ = nullptr;
  DetachSteps();
  cursors_ = nullptr;
  symbols_ = nullptr;
}

void CToolBase::InitHelpers() {
  cursors_ = nullptr;
  symbols_ = nullptr;
  // A list that cannot be made is reported by the helper; the tool goes on without it.
  (void)editUse_.CreateActionCursors(cursors_.put());
  (void)editUse_.CreateDrawSymbols(symbols_.put());
  if (!hasPrivateStack_) return;

  // The two interfaces are gathered in locals first, so the members end up either both set or both
  // null and a test of one also answers for the other.
  ComPtr<IOperationStack> stack;
  ComPtr<IOperation> operation;
  HRESULT hr = CoCreateInstance(CLSID_OperationStack, nullptr, CLSCTX_ALL, IID_IOperationStack,
                                stack.put_void());
  if (SUCCEEDED(hr) && stack) operation = stack.As<IOperation>();
  if (FAILED(hr) || !operation) {
    KEST_REPORT(component_, ERR_CREATE_OBJECT);
    stack_ = nullptr;
    stackOperation_ = nullptr;
    return;
  }
  stack_ = std::move(stack);
  stackOperation_ = std::move(operation);
}

void CToolBase::RestoreSketch(IUnknown* /*geometry*/) {}

HRESULT CToolBase::BeginActivate(IUnknown* editProvider, bool needsEditing,
                                 ComPtr<IEditProvider>* provider) {
  if (!editProvider || !provider) return E_INVALIDARG;
  if (active_) {
    KEST_REPORT(component_, ERR_TOOL_ACTIVE);
    return E_FAIL;
  }
  // Asked for, not cast: the provider's identity need not be its IEditProvider.
  ComPtr<IEditProvider> session = kest::QueryTo<IEditProvider>(editProvider);
  if (!session) return E_POINTER;
  if (needsEditing) {
    VARIANT_BOOL editing = VARIANT_FALSE;
    // A provider that cannot answer counts as one that is not editing.
    if (FAILED(session->get_IsEditing(&editing))) editing = VARIANT_FALSE;
    if (editing == VARIANT_FALSE) {
      KEST_REPORT(component_, ERR_EDITING_REQUIRED);
      return E_FAIL;
    }
  }
  ComPtr<IUnknown> map;
  HRESULT hr = session->get_Map(map.put());
  if (FAILED(hr) || !map) {
    KEST_REPORT(component_, ERR_NO_MAP);
    return E_FAIL;
  }
  // Nothing is stored before this point, so a refused activation leaves the tool as it was. The
  // provider itself is not kept until BindSession.
  map_ = std::move(map);
  *provider = std::move(session);
  return S_OK;
}

void CToolBase::BindSession(ComPtr<IEditProvider> provider) {
  provider_ = std::move(provider);
  FetchScreenDisplay();
}

void CToolBase::SetActive() noexcept {
  active_ = 1;
  finished_ = 0;
  empty_ = 0;
}

bool CToolBase::CommitEditOperation(IEditProvider* provider, LONG error,
                                    const std::u16string_view* name) {
  if (!provider) return false;
  ComPtr<IOperation> operation;
  if (FAILED(provider->StopEditOperation(operation.put())) || !operation) {
    // Left open, the operation would take in every later edit of the session. An abort after a
    // stop that closed it finds nothing to take back.
    (void)provider->AbortEditOperation();
    KEST_REPORT(component_, error);
    return false;
  }
  if (name) {
    kest::Bstr text(*name);
    (void)operation->put_Name(text.get());  // an unnamed step undoes all the same
  }
  if (!stack_ || SUCCEEDED(stack_->Add(operation.get()))) return true;
  // The database undoes what it just committed; should even that fail, the report still tells
  // the user that the edit is not the tool's to take back.
  (void)operation->Undo();
  KEST_REPORT(component_, error);
  return false;
}

void CToolBase::SaveDrawingScale() noexcept {
  if (scaleSaved_ || !display_) return;
  ComPtr<IDisplayTransform> transform;
  if (FAILED(display_->get_DisplayTransform(transform.put())) || !transform) return;
  if (SUCCEEDED(transform->get_DrawingScale(&savedScale_))) scaleSaved_ = true;
}

void CToolBase::RestoreDrawingScale() noexcept {
  if (!scaleSaved_) return;
  scaleSaved_ = false;
  ComPtr<IDisplayTransform> transform;
  // A display that refuses its own earlier scale has nothing better to be given.
  if (display_ && SUCCEEDED(display_->get_DisplayTransform(transform.put())) && transform)
    (void)transform->put_DrawingScale(savedScale_);
}

void CToolBase::EraseFeedbacks(std::initializer_list<IUnknown*> feedbacks,
                               bool onlyTracking) noexcept {
  for (IUnknown* feedback : feedbacks) {
    auto display = kest::QueryTo<IDisplayFeedback>(feedback);
    if (!display) continue;
    VARIANT_BOOL tracking = VARIANT_FALSE;
    if (onlyTracking && (FAILED(display->get_Tracking(&tracking)) || tracking == VARIANT_FALSE))
      continue;
    // Erase hides a shown image and does nothing to a hidden one; there is nothing to do about
    // a feedback that cannot.
    (void)display->Erase();
  }
}

bool CToolBase::ResumeDrawing() noexcept {
  if (!map_) return false;
  active_ = 1;
  finished_ = 0;
  return true;
}

void CToolBase::FetchScreenDisplay() {
  // Dropped first, so that a failure below leaves null and not the display of an earlier map.
  display_ = nullptr;
  ComPtr<IMapView> view = kest::QueryTo<IMapView>(map_.get());
  if (!view) return;
  ComPtr<IScreenDisplay> display;
  if (FAILED(view->get_ScreenDisplay(display.put())) || !display) return;
  display_ = kest::QueryTo<IScreenDisplay>(display.get());
}

HRESULT CToolBase::BeginStep(IGeometry* sketch, ComPtr<CKestOperation>* step) {
  if (!step) return E_INVALIDARG;
  if (!stack_) return E_FAIL;
  return kest::Boundary([&]() -> HRESULT {
    ForgetDroppedSteps();
    // The sketch before this step is, as a rule, the sketch after the step before: held once.
    const CKestOperation* previous = steps_.empty() ? nullptr : steps_.back().get();
    ComPtr<CKestOperation> made = kest::MakeObject<CKestOperation>();
    made->SetCallback(this, &CToolBase::StepCallback);
    steps_.push_back(made);
    HRESULT hr = made->SetBeforeGeometry(sketch, previous);
    if (FAILED(hr)) return hr;
    *step = std::move(made);
    return S_OK;
  });
}

HRESULT CToolBase::EndStep(CKestOperation* step, std::u16string_view name, IGeometry* sketch,
                           bool tellParent) {
  if (!step) return E_INVALIDARG;
  if (!stack_) return E_FAIL;
  return kest::Boundary([&]() -> HRESULT {
    IOperation* op = static_cast<IOperation*>(step);
    kest::Bstr text(name);
    HRESULT hr = op->put_Name(text.get());
    if (FAILED(hr)) return hr;
    hr = step->SetAfterGeometry(sketch);
    if (FAILED(hr)) return hr;
    hr = stack_->Add(op);
    if (FAILED(hr)) return hr;
    if (IOperationStack* parent = Parent(); tellParent && parent) {
      LONG standalone = 0;
      // The parent's answer changes nothing here: the step is recorded either way.
      if (SUCCEEDED(stack_->get_Standalone(&standalone)) && standalone == 0)
        (void)parent->TruncateAfter(SelfOperation());
    }
    return S_OK;
  });
}

void CToolBase::StepCallback(void* user, IUnknown* geometry) {
  static_cast<CToolBase*>(user)->RestoreSketch(geometry);
}

void CToolBase::ForgetDroppedSteps() noexcept {
  std::erase_if(steps_, [](const ComPtr<CKestOperation>& step) {
    // Release returns the remaining count, which is the only way to read it. A step held by list
    // and stack goes 2, 3, 2 and stays; one held by the list alone goes 1, 2, 1 and is erased.
    IOperation* op = step.get();
    op->AddRef();
    return op->Release() == 1;  // nobody but this list holds it: it can never call back
  });
}

void CToolBase::DetachSteps() noexcept {
  for (const ComPtr<CKestOperation>& step : steps_) step->Detach();
  steps_.clear();
}

// --- CStackToolBase: the tool as an operation stack over its private stack.

HRESULT CStackToolBase::StackCount(LONG* count) {
  if (!count) return E_INVALIDARG;
  if (!stack_) {
    *count = 0;
    return S_FALSE;
  }
  return stack_->get_Count(count);
}

HRESULT CStackToolBase::get_CurrentIndex(LONG* index) {
  if (!index) return E_INVALIDARG;
  if (!stack_) {
    *index = -1;
    return S_FALSE;
  }
  return stack_->get_CurrentIndex(index);
}

HRESULT CStackToolBase::get_Item(LONG index, IOperation** op) {
  if (!op) return E_INVALIDARG;
  if (!stack_) {
    *op = nullptr;
    return S_FALSE;
  }
  return stack_->get_Item(index, op);
}

HRESULT CStackToolBase::put_Standalone(LONG value) {
  if (!stack_) return S_FALSE;
  return stack_->put_Standalone(value);
}

HRESULT CStackToolBase::get_Standalone(LONG* value) {
  if (!value) return E_INVALIDARG;
  if (!stack_) {
    *value = 0;
    return S_FALSE;
  }
  return stack_->get_Standalone(value);
}

HRESULT CStackToolBase::TruncateAfter(IOperation* op) {
  if (answers_.ignoresTruncate) return S_OK;
  if (!stack_) return S_FALSE;
  return stack_->TruncateAfter(op);
}

HRESULT CStackToolBase::Add(IOperation* /*op*/) {
  return answers_.outsideAdd;
}

HRESULT CStackToolBase::UndoStep() {
  // Goes through the virtual StackUndo, so a tool that overrides that one changes both methods.
  return StackUndo();
}

HRESULT CStackToolBase::RedoStep() {
  return StackRedo();
}

HRESULT CStackToolBase::StackClear() {
  // Does more than empty the private stack: the tool also becomes inactive and gets new helpers.
  return Deactivate();
}

HRESULT CStackToolBase::StackCanUndo(VARIANT_BOOL* canUndo) {
  if (!canUndo) return E_INVALIDARG;
  if (!stack_) {
    *canUndo = VARIANT_FALSE;
    return S_FALSE;
  }
  return stack_->get_CanUndo(canUndo);
}

HRESULT CStackToolBase::StackCanRedo(VARIANT_BOOL* canRedo) {
  if (!canRedo) return E_INVALIDARG;
  if (!stack_) {
    *canRedo = VARIANT_FALSE;
    return S_FALSE;
  }
  return stack_->get_CanRedo(canRedo);
}

HRESULT CStackToolBase::StackUndo() {
  if (!stack_) return S_FALSE;
  return stack_->Undo();
}

HRESULT CStackToolBase::StackRedo() {
  if (!stack_) return S_FALSE;
  return stack_->Redo();
}

}  // namespace kest::edit
