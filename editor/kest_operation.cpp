/*
 * Holds one sketch step as two shared, unchanging copies and two flags that tell which direction
 * is open. Storing the after-geometry opens undo; Undo and Redo then check their flag, pass a copy
 * to the callback through HandBack and swap the flags last.
 */
#include "editor/kest_operation.h"

namespace kest::edit {

void CKestOperation::SetCallback(void* user, SketchCallback callback) noexcept {
  // Detaching is final: a late call cannot tie the operation to a tool again.
  if (detached_) return;
  user_ = user;
  callback_ = callback;
}

void CKestOperation::Detach() noexcept {
  detached_ = true;
  user_ = nullptr;
  callback_ = nullptr;
}

HRESULT CKestOperation::SetBeforeGeometry(IGeometry* geometry, const CKestOperation* previous) {
  std::shared_ptr<const CStepGeometry> copy;
  HRESULT hr = CStepGeometry::Make(geometry, &copy);
  if (FAILED(hr)) return hr;
  // The fresh copy is needed for the comparison and dropped on a match. Steps A to B and B to C
  // then keep three geometries, not four.
  if (previous && previous->after_ && previous->after_->SameContent(*copy)) copy = previous->after_;
  before_ = std::move(copy);
  return S_OK;
}

HRESULT CKestOperation::SetAfterGeometry(IGeometry* geometry) {
  std::shared_ptr<const CStepGeometry> copy;
  HRESULT hr = CStepGeometry::Make(geometry, &copy);
  if (FAILED(hr)) return hr;
  after_ = std::move(copy);
  // Until this runs both flags are off, so a step with only its before-geometry reports itself
  // empty.
  canUndo_ = VARIANT_TRUE;
  return S_OK;
}

HRESULT CKestOperation::get_Name(BSTR* name) {
  if (!name) return E_INVALIDARG;
  const std::u16string_view text = name_.view();
  // The caller owns the returned string and frees it with SysFreeString.
  BSTR copy = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  if (!copy) return E_OUTOFMEMORY;
  *name = copy;
  return S_OK;
}

HRESULT CKestOperation::put_Name(BSTR name) {
  return kest::Boundary([&]() -> HRESULT {
    name_ = kest::Bstr(kest::BstrView(name));
    return S_OK;
  });
}

HRESULT CKestOperation::put_Parent(IOperationStack* /*parent*/) {
  return S_OK;
}

HRESULT CKestOperation::get_Parent(IOperationStack** parent) {
  if (!parent) return E_INVALIDARG;
  *parent = nullptr;
  return S_OK;
}

HRESULT CKestOperation::get_CanUndo(VARIANT_BOOL* canUndo) {
  if (!canUndo) return E_INVALIDARG;
  *canUndo = callback_ ? canUndo_ : VARIANT_FALSE;
  return S_OK;
}

HRESULT CKestOperation::get_CanRedo(VARIANT_BOOL* canRedo) {
  if (!canRedo) return E_INVALIDARG;
  *canRedo = callback_ ? canRedo_ : VARIANT_FALSE;
  return S_OK;
}

HRESULT CKestOperation::HandBack(const std::shared_ptr<const CStepGeometry>& stored) {
  if (!user_ || !callback_) return S_OK;
  kest::ComPtr<IGeometry> copy;
  if (stored) {
    // Without its copy the tool could not follow the flags: change nothing then.
    HRESULT hr = stored->ToGeometry(copy.put());
    if (FAILED(hr)) return hr;
  }
  // The local reference ends with this function, so a tool that keeps the geometry must take its
  // own.
  callback_(user_, copy.get());
  return S_OK;
}

HRESULT CKestOperation::Undo() {
  return kest::Boundary([&]() -> HRESULT {
    VARIANT_BOOL can = VARIANT_FALSE;
    if (FAILED(get_CanUndo(&can)) || can == VARIANT_FALSE) return S_FALSE;
    HRESULT hr = HandBack(before_);
    if (FAILED(hr)) return hr;
    // Swapped only after the hand-back, so a failed copy leaves the step undoable. A finished step
    // goes from undo 1, redo 0 to undo 0, redo 1, and Redo turns it back.
    canRedo_ = VARIANT_TRUE;
    canUndo_ = VARIANT_FALSE;
    return S_OK;
  });
}

HRESULT CKestOperation::Redo() {
  return kest::Boundary([&]() -> HRESULT {
    VARIANT_BOOL can = VARIANT_FALSE;
    if (FAILED(get_CanRedo(&can)) || can == VARIANT_FALSE) return S_FALSE;
    HRESULT hr = HandBack(after_);
    if (FAILED(hr)) return hr;
    canRedo_ = VARIANT_FALSE;
    canUndo_ = VARIANT_TRUE;
    return S_OK;
  });
}

HRESULT CKestOperation::get_IsEmpty(VARIANT_BOOL* empty) {
  if (!empty) return E_INVALIDARG;
  // Detach leaves both flags as they were, so detached_ must be tested too; otherwise a detached
  // step with its after-geometry set would still count as content.
  const bool nothing = detached_ || (canUndo_ == VARIANT_FALSE && canRedo_ == VARIANT_FALSE);
  *empty = nothing ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace kest::edit
