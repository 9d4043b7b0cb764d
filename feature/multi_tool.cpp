#include "feature/multi_tool.h"

#include <utility>

#include "common/report_error.h"
#include "common/resources.h"
#include "kestrt/boundary.h"
#include "kestrt/resources.h"

namespace kest::edit {

using kest::ComPtr;

CMultiToolBase::CMultiToolBase(LONG component, UINT nameId, UINT categoryId, ToolAnswers answers)
    : CStackToolBase(component, nameId, categoryId, true, answers) {}

CMultiToolBase::~CMultiToolBase() {
  ForgetOwnedTools();
}

void CMultiToolBase::Reset() {
  ForgetOwnedTools();
  CStackToolBase::Reset();
}

void CMultiToolBase::ForgetOwnedTools() noexcept {
  for (const ComPtr<IEditTool>& tool : owned_) {
    if (auto* own = dynamic_cast<CToolBase*>(tool.get())) own->ForgetOwner(SelfStack());
  }
  owned_.clear();
}

// --- IMultiTool.

HRESULT CMultiToolBase::get_CurrentTool(IEditTool** tool) {
  if (!tool) return E_INVALIDARG;
  return inner_.CopyTo(tool);
}

HRESULT CMultiToolBase::QueueCount(LONG* count) {
  if (!count) return E_INVALIDARG;
  *count = static_cast<LONG>(queue_.size());
  return S_OK;
}

HRESULT CMultiToolBase::get_Item(LONG index, IEditTool** tool) {
  if (!tool) return E_INVALIDARG;
  *tool = nullptr;
  if (index < 0 || static_cast<size_t>(index) >= queue_.size()) {
    KEST_REPORT(component_, ERR_WRONG_INDEX);
    return E_EDIT_BAD_INDEX;
  }
  return queue_[static_cast<size_t>(index)].CopyTo(tool);
}

HRESULT CMultiToolBase::Add(IUnknown* tool, VARIANT_BOOL startNow) {
  if (!tool) return E_INVALIDARG;
  if (kest::SameObject(tool, SelfOperation())) return E_INVALIDARG;
  ComPtr<IEditTool> editTool = kest::QueryTo<IEditTool>(tool);
  if (!editTool) return E_POINTER;
  // A started tool is an entry of the private stack already; a second entry for it would make
  // its first step truncate the stack after the first one, clearing (deactivating) the tool
  // itself. Each new sketch needs a tool that has not run in this session.
  for (LONG i = 0, n = EntryCount(); i < n; ++i) {
    ComPtr<IOperation> entry;
    if (SUCCEEDED(stack_->get_Item(i, entry.put())) && kest::SameObject(entry.get(), tool))
      return E_INVALIDARG;
  }
  return kest::Boundary([&]() -> HRESULT {
    queue_.push_back(std::move(editTool));
    OnToolQueued();
    // The test is for -1, so a startNow of 1 only queues. TakeFrontTool hands out the oldest tool
    // first, so the tool taken next need not be the one just added.
    if (startNow == VARIANT_TRUE && active_) StartNextTool();
    return S_OK;
  });
}

HRESULT CMultiToolBase::QueueClear() {
  queue_.clear();
  return S_OK;
}

HRESULT CMultiToolBase::Remove(LONG index) {
  if (index < 0 || static_cast<size_t>(index) >= queue_.size()) {
    KEST_REPORT(component_, ERR_WRONG_INDEX);
    return E_EDIT_BAD_INDEX;
  }
  // Later tools move down one place: after removing index 1 of three, the former index 2 answers
  // to 1.
  queue_.erase(queue_.begin() + index);
  return S_OK;
}

// --- IOperation and IOperationStack.

HRESULT CMultiToolBase::OperationCanUndo(VARIANT_BOOL* canUndo) {
  if (!canUndo || !stackOperation_) return E_INVALIDARG;
  return stackOperation_->get_CanUndo(canUndo);
}

HRESULT CMultiToolBase::OperationCanRedo(VARIANT_BOOL* canRedo) {
  if (!canRedo || !stackOperation_) return E_INVALIDARG;
  return stackOperation_->get_CanRedo(canRedo);
}

HRESULT CMultiToolBase::TruncateAfter(IOperation* op) {
  if (!stack_) return S_FALSE;
  // Cuts the private stack's redo tail only: nothing is pushed or lost when it fails.
  (void)stack_->TruncateAfter(op);
  if (!parent_) return S_OK;
  LONG standalone = 0;
  // A flag that cannot be read is treated like a standalone stack, so the parent's redo tail is
  // cut only when the private stack is known to be linked to it.
  if (FAILED(stack_->get_Standalone(&standalone)) || standalone != 0) return S_OK;
  return parent_->TruncateAfter(SelfOperation());
}

// --- Inner tools.

VARIANT_BOOL CMultiToolBase::InnerFinished(VARIANT_BOOL preset) const {
  VARIANT_BOOL finished = preset;
  // On a failed query the preset is returned rather than finished, which the failed call may have
  // overwritten.
  if (!inner_ || FAILED(inner_->get_Finished(&finished))) return preset;
  return finished;
}

ComPtr<IEditTool> CMultiToolBase::TakeFrontTool() {
  if (queue_.empty()) return nullptr;
  ComPtr<IEditTool> tool = std::move(queue_.front());
  queue_.pop_front();
  return tool;
}

bool CMultiToolBase::LaunchInnerTool(IUnknown* collection, IEditTool* tool,
                                     bool operationRequired) {
  if (!collection || !tool) return false;
  // An input the tool refuses is no reason not to try it: it then starts from what it has.
  (void)tool->put_Geometries(collection);
  (void)tool->put_DrawSymbols(symbols_.get());
  (void)tool->put_ActionCursors(cursors_.get());
  if (tool->Activate(provider_.get()) != S_OK) return false;
  VARIANT_BOOL active = VARIANT_FALSE;
  if (FAILED(tool->get_Active(&active)) || active == VARIANT_FALSE) return false;
  ComPtr<IOperation> op = kest::QueryTo<IOperation>(tool);
  if (op && stack_) {
    const HRESULT added = stack_->Add(op.get());
    if (operationRequired && added != S_OK) return false;
    // A tool of this module holds the multi-tool without a counted reference, so that the
    // multi-tool, its private stack and the inner tool do not keep each other alive; any other
    // tool gets the counted parent.
    if (auto* own = dynamic_cast<CToolBase*>(tool)) {
      own->SetOwner(SelfStack());
      owned_.emplace_back(tool);
    } else {
      (void)op->put_Parent(SelfStack());  // a parent the tool refuses is no reason not to run it
    }
  } else if (operationRequired) {
    return false;
  }
  inner_ = tool;
  return true;
}

LONG CMultiToolBase::CurrentIndex() const {
  LONG index = -1;
  if (!stack_ || FAILED(stack_->get_CurrentIndex(&index))) return -1;
  return index;
}

LONG CMultiToolBase::EntryCount() const {
  LONG count = 0;
  if (!stack_ || FAILED(stack_->get_Count(&count))) return 0;
  return count;
}

ComPtr<IEditTool> CMultiToolBase::ToolEntry(LONG index) const {
  if (!stack_ || index < 0 || index >= EntryCount()) return nullptr;
  ComPtr<IOperation> op;
  if (FAILED(stack_->get_Item(index, op.put())) || !op) return nullptr;
  return op.As<IEditTool>();
}

bool CMultiToolBase::CurrentIsLastStore() const {
  const LONG index = CurrentIndex();
  // With three entries, index 2 holding no tool gives true, while index 1 gives false whatever it
  // holds.
  return index >= 0 && index == EntryCount() - 1 && !ToolEntry(index);
}

void CMultiToolBase::ResumeInnerTool(IEditTool* tool, bool renewInput) {
  VARIANT_BOOL active = VARIANT_FALSE;
  if (FAILED(tool->get_Active(&active))) active = VARIANT_FALSE;
  // The geometries go in before Activate so that the activation starts from them; the order must
  // stay.
  if ((renewInput || active == VARIANT_FALSE) && provider_) {
    ComPtr<IUnknown> own;
    // An input the tool refuses leaves it with what it had.
    if (SUCCEEDED(tool->get_Geometries(own.put())) && own) (void)tool->put_Geometries(own.get());
  }
  // An inner tool that cannot be activated answers S_FALSE to the input handed to it.
  if (active == VARIANT_FALSE && provider_) (void)tool->Activate(provider_.get());
  inner_ = tool;
  finished_ = 0;
  active_ = 1;
}

HRESULT CMultiToolBase::ResumeEntry(LONG offset, bool renewInput) {
  const LONG index = CurrentIndex();
  if (index == -1) return S_OK;
  // After an undo the undone tool lies just past the current entry, hence offset 1: with tools at
  // 0 and 1 and the index back at 0, entry 1 is resumed.
  ComPtr<IEditTool> tool = ToolEntry(index + offset);
  if (!tool) return S_FALSE;
  ResumeInnerTool(tool.get(), renewInput);
  return S_OK;
}

HRESULT CMultiToolBase::UndoWholeTool() {
  return kest::Boundary([&]() -> HRESULT {
    // The index goes onto the entry an undo takes back: after an undo of the store that the
    // database refused, that is the store again (the refused undo moved the index past it).
    VARIANT_BOOL can = VARIANT_FALSE;
    (void)stack_->get_CanUndo(&can);  // asked for the positioning only
    if (CurrentIsLastStore()) {
      // A store the database cannot take back leaves the tool as it is; the caller learns why.
      const HRESULT hr = stack_->Undo();
      if (FAILED(hr)) return hr;
    }
    (void)stack_->Undo();  // the inner tool's sketch steps, which never touch the database
    return ResumeEntry(1);
  });
}

HRESULT CMultiToolBase::ResumeAfterRedo(HRESULT hr, IGeometry* area) {
  const LONG index = CurrentIndex();
  if (index == -1) return hr;
  if (ComPtr<IEditTool> tool = ToolEntry(index)) {
    ResumeInnerTool(tool.get());
    return S_OK;
  }
  RefreshArea(area, 1);
  finished_ = 1;
  active_ = 0;
  return S_FALSE;
}

// --- The store's bracket.

void CMultiToolBase::ClearSnapFeedback() {
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  if (auto agents = kest::QueryTo<ISnapAgents>(provider_.get())) (void)agents->ClearFeedback();
}

bool CMultiToolBase::OpenEditOperation() {
  if (provider_ && SUCCEEDED(provider_->StartEditOperation())) return true;
  KEST_REPORT(component_, ERR_SAVE_FEATURE);
  return false;
}

bool CMultiToolBase::PushEditOperation() {
  return CommitEditOperation(provider_.get(), ERR_SAVE_FEATURE);
}

void CMultiToolBase::RefreshArea(IGeometry* area, LONG flags) {
  if (!map_ || !area) return;
  // Drawing only: a failed draw changes no data; the next refresh draws again.
  (void)editUse_.RefreshGeometry(map_.get(), area, flags);
}

// --- Helpers.

std::u16string CMultiToolBase::ResourceText(UINT id) {
  return kest::LoadResourceString(ModuleInstance(), id);
}

ComPtr<ISymbol> CMultiToolBase::NamedSymbol(UINT nameId) const {
  ComPtr<ISymbol> symbol;
  if (!symbols_) return symbol;
  kest::Bstr name(ResourceText(nameId));
  // The variant only borrows the string owned by name. It must not be cleared, because
  // VariantClear would free the string a second time, and name has to outlive the lookup.
  VARIANT key;
  VariantInit(&key);
  key.vt = VT_BSTR;
  key.bstrVal = name.get();
  if (FAILED(symbols_->get_Item(key, symbol.put()))) symbol.reset();
  return symbol;
}

ComPtr<IEnvelope> CMultiToolBase::CollectionEnvelope(IUnknown* collection) const {
  ComPtr<IEnvelope> envelope;
  if (!collection || editUse_.GetCollectionEnvelope(collection, envelope.put()) != S_OK)
    envelope.reset();
  return envelope;
}

}  // namespace kest::edit
