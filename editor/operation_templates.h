// IOperation and IOperationStack share the names get_CanUndo, get_CanRedo, Undo and Redo, so a
// class that implements both cannot override them directly. These two bases implement them for
// the class T by forwarding to T's hook methods:
//   _IOperation<T>:      OperationCanUndo, OperationCanRedo, OperationUndo, OperationRedo
//   _IOperationStack<T>: StackCanUndo, StackCanRedo, StackUndo, StackRedo
// T declares the hooks as its own virtual methods, checks their out-pointers itself, writes every
// other method of the interfaces, and lists IOperation (and IOperationStack) in its interface map.
#pragma once

#include "kestedit/operation.h"

namespace kest::edit {

template <class T>
class _IOperation : public IOperation {
 public:
  [[nodiscard]] HRESULT get_CanUndo(VARIANT_BOOL* canUndo) override {
    return static_cast<T*>(this)->OperationCanUndo(canUndo);
  }
  [[nodiscard]] HRESULT get_CanRedo(VARIANT_BOOL* canRedo) override {
    return static_cast<T*>(this)->OperationCanRedo(canRedo);
  }
  [[nodiscard]] HRESULT Undo() override { return static_cast<T*>(this)->OperationUndo(); }
  [[nodiscard]] HRESULT Redo() override { return static_cast<T*>(this)->OperationRedo(); }
};

template <class T>
class _IOperationStack : public IOperationStack {
 public:
  [[nodiscard]] HRESULT get_CanUndo(VARIANT_BOOL* canUndo) override {
    return static_cast<T*>(this)->StackCanUndo(canUndo);
  }
  [[nodiscard]] HRESULT get_CanRedo(VARIANT_BOOL* canRedo) override {
    return static_cast<T*>(this)->StackCanRedo(canRedo);
  }
  [[nodiscard]] HRESULT Undo() override { return static_cast<T*>(this)->StackUndo(); }
  [[nodiscard]] HRESULT Redo() override { return static_cast<T*>(this)->StackRedo(); }
};

}  // namespace kest::edit
