// The operation stack (registered class OperationStack): the undo history, an ordered list of
// operations with a current index. Entries may be stacks themselves, and the stack may be an
// entry of a parent stack; as one operation it is undone and redone as a whole.
//
// Ownership: the stack holds its entries, and an entry that is a stack holds its parent. The
// cycle ends when the parent drops the entry (Clear, truncation, purge of empty entries).
//
// A stack never becomes reachable from itself through entries: Add refuses such an operation.
// Every call that goes down into entries (or up to the parent) counts its nesting on the thread;
// a chain deeper than kMaxNesting, as a cycle made through an operation that hides its entries
// would give, fails with E_FAIL all the way up instead of running out of stack.
#pragma once

#include <vector>

#include "common/edit_object.h"
#include "editor/operation_templates.h"
#include "kestrt/automation.h"

namespace kest::edit {

class COperationStack : public _IOperation<COperationStack>,
                        public _IOperationStack<COperationStack>,
                        public CEditObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(COperationStack)
  KEST_INTERFACE(IOperation)
  KEST_INTERFACE(IOperationStack)
  KEST_END_INTERFACE_MAP()

  // How deep stack calls may nest on one thread (entries inside entries, or parents above
  // parents) before they fail.
  static constexpr int kMaxNesting = 256;

  COperationStack() = default;
  ~COperationStack() override = default;

  // IOperation (get_CanUndo, get_CanRedo, Undo and Redo come from _IOperation).
  [[nodiscard]] HRESULT get_Name(BSTR* name) override;
  [[nodiscard]] HRESULT put_Name(BSTR name) override;
  [[nodiscard]] HRESULT put_Parent(IOperationStack* parent) override;
  [[nodiscard]] HRESULT get_Parent(IOperationStack** parent) override;
  [[nodiscard]] HRESULT get_IsEmpty(VARIANT_BOOL* empty) override;

  // IOperationStack (get_CanUndo, get_CanRedo, Undo and Redo come from _IOperationStack).
  [[nodiscard]] HRESULT get_Count(LONG* count) override;
  [[nodiscard]] HRESULT get_CurrentIndex(LONG* index) override;
  [[nodiscard]] HRESULT get_Item(LONG index, IOperation** op) override;
  [[nodiscard]] HRESULT put_Standalone(LONG value) override;
  [[nodiscard]] HRESULT get_Standalone(LONG* value) override;
  [[nodiscard]] HRESULT TruncateAfter(IOperation* op) override;
  [[nodiscard]] HRESULT Add(IOperation* op) override;
  [[nodiscard]] HRESULT UndoStep() override;
  [[nodiscard]] HRESULT RedoStep() override;
  [[nodiscard]] HRESULT Clear() override;

  // The stack as one operation: it can be undone when one of its entries can; undoing it undoes
  // its entries one after the other.
  [[nodiscard]] virtual HRESULT OperationCanUndo(VARIANT_BOOL* canUndo);
  [[nodiscard]] virtual HRESULT OperationCanRedo(VARIANT_BOOL* canRedo);
  [[nodiscard]] virtual HRESULT OperationUndo();
  [[nodiscard]] virtual HRESULT OperationRedo();
  // The stack as a list: scans that position the index, and undo or redo of one entry.
  [[nodiscard]] virtual HRESULT StackCanUndo(VARIANT_BOOL* canUndo);
  [[nodiscard]] virtual HRESULT StackCanRedo(VARIANT_BOOL* canRedo);
  [[nodiscard]] virtual HRESULT StackUndo();
  [[nodiscard]] virtual HRESULT StackRedo();

 private:
  // The bodies of UndoStep, RedoStep, StackUndo and StackRedo, one nesting level inside.
  HRESULT UndoOneStep();
  HRESULT RedoOneStep();
  HRESULT UndoCurrent();
  HRESULT RedoCurrent();
  // Drops every entry that reports itself empty. The index is left for the caller to re-position.
  void PurgeEmptyOperations();
  LONG Count() const noexcept { return static_cast<LONG>(entries_.size()); }
  // Moves the index to the entry before position, kept inside the entries.
  void StepBackFrom(LONG position) noexcept;
  // Takes every entry after position out of the list, sets the index to position, then clears the
  // nested stacks among them. Nothing of the list is held while they run.
  void DropAfter(LONG position);
  // True when op is this stack or one of its ancestors.
  bool IsSelfOrAncestor(IOperation* op);
  // True when this stack is reachable from op through the entries of stacks (op itself
  // included), or when the walk goes deeper than kMaxNesting.
  bool Reaches(IOperation* op);
  // Passes a change up to the parent unless this stack is standalone.
  void TellParent();

  // Runs call as one level of nesting: E_FAIL without running it when the thread is already
  // kMaxNesting stack calls deep, and E_FAIL when a call below it failed that way.
  template <class Call>
  HRESULT Nested(Call&& call);

  IOperationStack* AsStack() noexcept { return static_cast<IOperationStack*>(this); }
  IOperation* AsOperation() noexcept { return static_cast<IOperation*>(this); }

  kest::Bstr name_;
  LONG index_ = -1;
  std::vector<kest::ComPtr<IOperation>> entries_;
  LONG standalone_ = 0;
  kest::ComPtr<IOperationStack> parent_;
};

// Creates an operation stack, plain or aggregated inside outer (then only IUnknown may be asked).
HRESULT CreateOperationStack(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
