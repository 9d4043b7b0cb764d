// The geometry operation of the sketch tools: one editing step of a sketch, remembered as a
// compact copy (CStepGeometry) of the sketch before and after the step. Undo hands a fresh copy of
// the before-geometry to the tool through a plain callback, redo one of the after-geometry; the
// stored copies never change, so a step can be undone and redone again and again. Not registered
// and not creatable from outside: a tool makes one with kest::MakeObject<CKestOperation>() and
// pushes its IOperation onto its private stack.
//
// The operation points back at its tool without a reference count. Since a host can keep the
// operation (through IOperationStack::get_Item) past the tool's life, the tool detaches its
// operations when it resets or dies; a detached operation calls nothing and reports itself
// empty, so every stack drops it.
#pragma once

#include <memory>

#include "common/edit_object.h"
#include "editor/step_geometry.h"
#include "kestedit/operation.h"
#include "kestrt/automation.h"

namespace kest::edit {

class CKestOperation : public IOperation, public CEditObject {
 public:
  // Receives the tool's user value and a copy of the geometry to rebuild the sketch from (null
  // when the operation holds none).
  using SketchCallback = void (*)(void* user, IUnknown* geometry);

  KEST_BEGIN_INTERFACE_MAP(CKestOperation)
  KEST_INTERFACE(IOperation)
  KEST_END_INTERFACE_MAP()

  CKestOperation() = default;
  ~CKestOperation() override = default;

  // Set by the creating tool right after construction, before anything else.
  void SetCallback(void* user, SketchCallback callback) noexcept;
  // Forgets the tool: the user value and the callback are cleared for good. From then on the
  // operation can neither undo nor redo (Undo and Redo give S_FALSE) and reports itself empty.
  void Detach() noexcept;
  bool IsDetached() const noexcept { return detached_; }

  // The before-geometry becomes a fresh copy of geometry; the flags stay. When previous is given
  // and its after-geometry has the same content, that copy is shared instead: the steps of a
  // sketch hold each state of the sketch once.
  [[nodiscard]] HRESULT SetBeforeGeometry(IGeometry* geometry,
                                          const CKestOperation* previous = nullptr);
  // The after-geometry becomes a fresh copy of geometry, and the step can be undone.
  [[nodiscard]] HRESULT SetAfterGeometry(IGeometry* geometry);

  // IOperation.
  [[nodiscard]] HRESULT get_Name(BSTR* name) override;
  [[nodiscard]] HRESULT put_Name(BSTR name) override;
  // The operation keeps no parent: put_Parent is accepted and ignored, get_Parent gives null.
  [[nodiscard]] HRESULT put_Parent(IOperationStack* parent) override;
  [[nodiscard]] HRESULT get_Parent(IOperationStack** parent) override;
  // 0 without a callback, else the flag.
  [[nodiscard]] HRESULT get_CanUndo(VARIANT_BOOL* canUndo) override;
  [[nodiscard]] HRESULT get_CanRedo(VARIANT_BOOL* canRedo) override;
  // S_FALSE when there is nothing to undo (or redo); else the tool gets its copy and S_OK.
  [[nodiscard]] HRESULT Undo() override;
  [[nodiscard]] HRESULT Redo() override;
  // -1 when the step can neither be undone nor redone, or the operation is detached.
  [[nodiscard]] HRESULT get_IsEmpty(VARIANT_BOOL* empty) override;

  // The stored copies (null until set).
  const std::shared_ptr<const CStepGeometry>& BeforeStep() const noexcept { return before_; }
  const std::shared_ptr<const CStepGeometry>& AfterStep() const noexcept { return after_; }

 private:
  // Hands a copy of stored to the tool.
  HRESULT HandBack(const std::shared_ptr<const CStepGeometry>& stored);

  void* user_ = nullptr;
  SketchCallback callback_ = nullptr;
  bool detached_ = false;
  kest::Bstr name_;
  VARIANT_BOOL canRedo_ = VARIANT_FALSE;
  VARIANT_BOOL canUndo_ = VARIANT_FALSE;
  std::shared_ptr<const CStepGeometry> before_;
  std::shared_ptr<const CStepGeometry> after_;
};

}  // namespace kest::edit
