// The undo model: IOperation, one undoable step, and IOperationStack, an ordered and nestable list
// of operations with a current index. Stacks and tools implement both, so a stack or a whole
// tool session can itself be one step of an outer stack.
//
// A stack and the operations it holds refer to each other: the stack holds each entry, and each
// entry holds the stack as its parent (a counted reference). A host therefore clears its stack
// (IOperationStack::Clear), or lets it drop its entries (a deactivated tool reports itself empty
// and is dropped at the stack's next scan), before it releases the stack; a stack released while
// it still holds a tool keeps itself, the tool and everything the tool holds (provider, map,
// display, database) alive.
#pragma once

#include "kestedit/ids.h"
#include "kestrt/automation.h"

// One undoable step. VARIANT_BOOL answers are -1 for true and 0 for false.
struct IOperation : IUnknown {
  // A copy of the display name; E_INVALIDARG for a null out-pointer.
  [[nodiscard]] virtual HRESULT get_Name(BSTR* name) = 0;
  // Sets the display name (copied).
  [[nodiscard]] virtual HRESULT put_Name(BSTR name) = 0;
  // The stack that holds this operation; set by IOperationStack::Add; may be null.
  [[nodiscard]] virtual HRESULT put_Parent(IOperationStack* parent) = 0;
  // A counted reference to the parent, or null.
  [[nodiscard]] virtual HRESULT get_Parent(IOperationStack** parent) = 0;
  // -1 when Undo would change something.
  [[nodiscard]] virtual HRESULT get_CanUndo(VARIANT_BOOL* canUndo) = 0;
  // -1 when Redo would change something.
  [[nodiscard]] virtual HRESULT get_CanRedo(VARIANT_BOOL* canRedo) = 0;
  // Takes the whole operation back.
  [[nodiscard]] virtual HRESULT Undo() = 0;
  // Applies the whole operation again.
  [[nodiscard]] virtual HRESULT Redo() = 0;
  // -1 when the operation can neither be undone nor redone any more; stacks drop such entries.
  [[nodiscard]] virtual HRESULT get_IsEmpty(VARIANT_BOOL* empty) = 0;
};

// An ordered list of operations with a current index (-1 for none).
struct IOperationStack : IUnknown {
  [[nodiscard]] virtual HRESULT get_Count(LONG* count) = 0;
  // The index as the last scan, push, undo or truncation left it.
  [[nodiscard]] virtual HRESULT get_CurrentIndex(LONG* index) = 0;
  // A counted reference to entry index; outside 0 .. count-1 E_EDIT_BAD_INDEX.
  [[nodiscard]] virtual HRESULT get_Item(LONG index, IOperation** op) = 0;
  // Whether one entry can be undone; positions the index on the entry that would be undone.
  [[nodiscard]] virtual HRESULT get_CanUndo(VARIANT_BOOL* canUndo) = 0;
  // Whether one entry can be redone; positions the index on the entry that would be redone.
  [[nodiscard]] virtual HRESULT get_CanRedo(VARIANT_BOOL* canRedo) = 0;
  // 1: changes of this stack are not passed up to its parent; 0 (default): they are.
  [[nodiscard]] virtual HRESULT put_Standalone(LONG value) = 0;
  [[nodiscard]] virtual HRESULT get_Standalone(LONG* value) = 0;
  // Drops every entry after op; S_FALSE when op is not an entry.
  [[nodiscard]] virtual HRESULT TruncateAfter(IOperation* op) = 0;
  // Drops the redo tail, then appends op (when not null) as the current entry.
  [[nodiscard]] virtual HRESULT Add(IOperation* op) = 0;
  // Undoes the current entry as a whole and moves the index back.
  [[nodiscard]] virtual HRESULT Undo() = 0;
  // Redoes the next redoable entry as a whole.
  [[nodiscard]] virtual HRESULT Redo() = 0;
  // Undoes one elementary step, descending into nested stacks.
  [[nodiscard]] virtual HRESULT UndoStep() = 0;
  // Redoes one elementary step, descending into nested stacks.
  [[nodiscard]] virtual HRESULT RedoStep() = 0;
  // Empties the stack; nested stacks are cleared first.
  [[nodiscard]] virtual HRESULT Clear() = 0;
};
