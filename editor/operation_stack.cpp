#include "editor/operation_stack.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

#include "common/report_error.h"
#include "kestedit/ids.h"
#include "kestrt/nesting.h"

namespace kest::edit {

using kest::ComPtr;

namespace {

// One level of nesting for as long as it lives. Once the bound is passed every level fails until
// the outermost call has returned.
class NestingLevel {
 public:
  NestingLevel() noexcept : nesting_(kest::StackCallNesting()) {
    if (++nesting_.depth > COperationStack::kMaxNesting) nesting_.tooDeep = true;
  }
  ~NestingLevel() {
    if (--nesting_.depth == 0) nesting_.tooDeep = false;
  }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
  bool TooDeep() const noexcept { return nesting_.tooDeep; }

 private:
  kest::CallNesting& nesting_;  // this thread's, held by the runtime
};

}  // namespace

template <class Call>
HRESULT COperationStack::Nested(Call&& call) {
  NestingLevel level;
  if (level.TooDeep()) return E_FAIL;
  const HRESULT hr = call();
  return level.TooDeep() ? E_FAIL : hr;
}

// --- IOperation ---------------------------------------------------------------------------------

HRESULT COperationStack::get_Name(BSTR* name) {
  if (!name) return E_INVALIDARG;
  *name = nullptr;
  if (!name_.get()) return S_OK;
  *name = SysAllocStringLen(name_.get(), SysStringLen(name_.get()));
  return *name ? S_OK : E_OUTOFMEMORY;
}

HRESULT COperationStack::put_Name(BSTR name) {
  BSTR copy = nullptr;
  if (name) {
    copy = SysAllocStringLen(name, SysStringLen(name));
    if (!copy) return E_OUTOFMEMORY;
  }
  name_ = kest::Bstr::Adopt(copy);
  return S_OK;
}

HRESULT COperationStack::put_Parent(IOperationStack* parent) {
  if (parent && kest::SameObject(parent, AsStack())) return E_FAIL;
  parent_ = parent;
  return S_OK;
}

HRESULT COperationStack::get_Parent(IOperationStack** parent) {
  if (!parent) return E_INVALIDARG;
  return parent_.CopyTo(parent);
}

HRESULT COperationStack::get_IsEmpty(VARIANT_BOOL* empty) {
  if (!empty) return E_INVALIDARG;
  return Nested([&] {
    return kest::Boundary([&]() -> HRESULT {
      PurgeEmptyOperations();
      *empty = entries_.empty() ? VARIANT_TRUE : VARIANT_FALSE;
      return S_OK;
    });
  });
}

// --- IOperationStack ----------------------------------------------------------------------------

HRESULT COperationStack::get_Count(LONG* count) {
  if (!count) return E_INVALIDARG;
  *count = Count();
  return S_OK;
}

HRESULT COperationStack::get_CurrentIndex(LONG* index) {
  if (!index) return E_INVALIDARG;
  *index = index_;
  return S_OK;
}

HRESULT COperationStack::get_Item(LONG index, IOperation** op) {
  if (!op) return E_INVALIDARG;
  *op = nullptr;
  if (index < 0 || index >= Count()) {
    KEST_REPORT(COMP_OPERATIONSTACK, ERR_WRONG_INDEX);
    return E_EDIT_BAD_INDEX;
  }
  return entries_[index].CopyTo(op);
}

HRESULT COperationStack::put_Standalone(LONG value) {
  standalone_ = value;
  return S_OK;
}

HRESULT COperationStack::get_Standalone(LONG* value) {
  if (!value) return E_INVALIDARG;
  *value = standalone_;
  return S_OK;
}

HRESULT COperationStack::TruncateAfter(IOperation* op) {
  if (!op) return E_INVALIDARG;
  return Nested([&] {
    return kest::Boundary([&]() -> HRESULT {
      LONG found = -1;
      for (LONG i = 0; i < Count(); ++i) {
        ComPtr<IOperation> entry = entries_[i];
        if (kest::SameObject(entry.get(), op)) {
          found = i;
          break;
        }
      }
      if (found < 0) return S_FALSE;
      if (found == Count() - 1) return S_OK;  // nothing after it: the parent is not told either
      DropAfter(found);
      TellParent();
      return S_OK;
    });
  });
}

HRESULT COperationStack::Add(IOperation* op) {
  return Nested([&] {
    return kest::Boundary([&]() -> HRESULT {
      // A stack inside itself would make every scan recurse without end: refused whether the way
      // back runs through parents or through entries (a stack may still hold an entry that has
      // been added to another stack since).
      if (op && (IsSelfOrAncestor(op) || Reaches(op))) return E_INVALIDARG;

      // Purges empty entries and puts the index on the last entry that can be undone.
      VARIANT_BOOL ignored = VARIANT_FALSE;
      (void)StackCanUndo(&ignored);  // run for its purge and index; the answer is not needed

      // A partly undone nested stack at the index loses its own redo tail. Its Add(null) tells
      // this stack to truncate after it, so the list may have changed when it returns.
      if (index_ >= 0 && index_ < Count()) {
        ComPtr<IOperation> current = entries_[index_];
        VARIANT_BOOL canRedo = VARIANT_FALSE;  // an entry that cannot answer has nothing to redo
        (void)current->get_CanRedo(&canRedo);
        if (canRedo == VARIANT_TRUE) {
          // Add(null) only cuts the nested stack's redo tail; the drop below goes on either way.
          if (auto nested = current.As<IOperationStack>()) (void)nested->Add(nullptr);
        }
      }

      if (index_ >= -1 && index_ < Count() - 1) DropAfter(index_);

      if (op) {
        entries_.reserve(entries_.size() + 1);  // the push below cannot fail after put_Parent
        (void)op->put_Parent(
            AsStack());  // an operation that keeps no parent is listed all the same
        entries_.push_back(ComPtr<IOperation>(op));
        index_ = Count() - 1;
      }
      TellParent();
      return S_OK;
    });
  });
}

HRESULT COperationStack::UndoStep() {
  return Nested([&] { return UndoOneStep(); });
}

HRESULT COperationStack::UndoOneStep() {
  VARIANT_BOOL can = VARIANT_FALSE;
  HRESULT hr = StackCanUndo(&can);
  if (FAILED(hr)) return hr;
  if (can != VARIANT_TRUE) return S_FALSE;
  const LONG position = index_;
  ComPtr<IOperation> entry;
  if (FAILED(get_Item(position, entry.put())) || !entry) return S_FALSE;

  if (auto nested = entry.As<IOperationStack>()) {
    hr = nested->UndoStep();
    // The index leaves the nested stack only once nothing in it is left to undo.
    VARIANT_BOOL more = VARIANT_FALSE;  // no answer: nothing more to undo in it
    (void)nested->get_CanUndo(&more);
    if (more == VARIANT_FALSE) StepBackFrom(position);
  } else {
    hr = entry->Undo();
    StepBackFrom(position);
  }
  // S_FALSE: the entry did nothing (a database that still holds its step); the next scan finds
  // it again.
  return (FAILED(hr) || hr == S_FALSE) ? hr : S_OK;
}

HRESULT COperationStack::RedoStep() {
  return Nested([&] { return RedoOneStep(); });
}

HRESULT COperationStack::RedoOneStep() {
  VARIANT_BOOL can = VARIANT_FALSE;
  HRESULT hr = StackCanRedo(&can);
  if (FAILED(hr)) return hr;
  if (can != VARIANT_TRUE) return S_FALSE;
  ComPtr<IOperation> entry;
  if (FAILED(get_Item(index_, entry.put())) || !entry) return S_FALSE;

  // The index stays: the next scan moves past the entry that is now done.
  if (auto nested = entry.As<IOperationStack>())
    hr = nested->RedoStep();
  else
    hr = entry->Redo();
  return (FAILED(hr) || hr == S_FALSE) ? hr : S_OK;
}

HRESULT COperationStack::Clear() {
  return Nested([&] {
    return kest::Boundary([&]() -> HRESULT {
      DropAfter(-1);
      return S_OK;
    });
  });
}

// --- Hooks --------------------------------------------------------------------------------------

HRESULT COperationStack::OperationCanUndo(VARIANT_BOOL* canUndo) {
  return StackCanUndo(canUndo);
}

HRESULT COperationStack::OperationCanRedo(VARIANT_BOOL* canRedo) {
  return StackCanRedo(canRedo);
}

namespace {

// Undoes (or redoes) the whole stack as one operation: when can answers yes, step runs until it
// answers anything but S_OK. Each round takes one entry, so one round per entry (count, read
// after the answer) is enough; an entry that keeps answering that it can go again cannot hold
// the caller longer.
template <class Can, class Count, class Step>
HRESULT StepEveryEntry(Can can, Count count, Step step) {
  VARIANT_BOOL answer = VARIANT_FALSE;
  HRESULT hr = can(&answer);
  if (FAILED(hr)) return hr;
  if (answer != VARIANT_TRUE) return S_OK;
  const LONG rounds = count();
  for (LONG n = 0; n < rounds; ++n) {
    hr = step();
    if (hr != S_OK) break;
  }
  return FAILED(hr) ? hr : S_OK;
}

}  // namespace

HRESULT COperationStack::OperationUndo() {
  return Nested([&] {
    return StepEveryEntry([&](VARIANT_BOOL* can) { return OperationCanUndo(can); },
                          [&] { return Count(); }, [&] { return StackUndo(); });
  });
}

HRESULT COperationStack::OperationRedo() {
  return Nested([&] {
    return StepEveryEntry([&](VARIANT_BOOL* can) { return OperationCanRedo(can); },
                          [&] { return Count(); }, [&] { return StackRedo(); });
  });
}

HRESULT COperationStack::StackCanUndo(VARIANT_BOOL* canUndo) {
  if (!canUndo) return E_INVALIDARG;
  *canUndo = VARIANT_FALSE;
  return Nested([&] {
    return kest::Boundary([&]() -> HRESULT {
      PurgeEmptyOperations();
      // From the last entry down to the first that can be undone; -1 when none can.
      for (LONG i = Count() - 1; i >= 0; --i) {
        if (i >= Count()) {  // an entry's answer shortened the list: go on below its new end
          i = Count();
          continue;
        }
        ComPtr<IOperation> entry = entries_[i];
        VARIANT_BOOL can = VARIANT_FALSE;
        (void)entry->get_CanUndo(&can);
        if (can == VARIANT_TRUE) {
          index_ = i;
          *canUndo = VARIANT_TRUE;
          return S_OK;
        }
      }
      index_ = -1;
      return S_OK;
    });
  });
}

HRESULT COperationStack::StackCanRedo(VARIANT_BOOL* canRedo) {
  if (!canRedo) return E_INVALIDARG;
  *canRedo = VARIANT_FALSE;
  return Nested([&] {
    return kest::Boundary([&]() -> HRESULT {
      PurgeEmptyOperations();
      // From the first entry up, whatever the index was; when none can be redone the index is
      // left on the last entry (-1 for an empty stack).
      for (LONG i = 0; i < Count(); ++i) {
        ComPtr<IOperation> entry = entries_[i];
        VARIANT_BOOL can = VARIANT_FALSE;
        (void)entry->get_CanRedo(&can);
        if (can == VARIANT_TRUE) {
          index_ = i;
          *canRedo = VARIANT_TRUE;
          return S_OK;
        }
      }
      index_ = Count() - 1;
      return S_OK;
    });
  });
}

HRESULT COperationStack::StackUndo() {
  return Nested([&] { return UndoCurrent(); });
}

HRESULT COperationStack::UndoCurrent() {
  VARIANT_BOOL can = VARIANT_FALSE;
  HRESULT hr = StackCanUndo(&can);
  if (FAILED(hr)) return hr;
  if (can != VARIANT_TRUE) return S_FALSE;
  const LONG position = index_;
  ComPtr<IOperation> entry;
  if (FAILED(get_Item(position, entry.put())) || !entry) return S_FALSE;
  hr = entry->Undo();  // a nested stack is undone whole
  StepBackFrom(position);
  return hr;
}

HRESULT COperationStack::StackRedo() {
  return Nested([&] { return RedoCurrent(); });
}

HRESULT COperationStack::RedoCurrent() {
  VARIANT_BOOL can = VARIANT_FALSE;
  HRESULT hr = StackCanRedo(&can);
  if (FAILED(hr)) return hr;
  if (can != VARIANT_TRUE) return S_FALSE;
  ComPtr<IOperation> entry;
  if (FAILED(get_Item(index_, entry.put())) || !entry) return S_FALSE;
  return entry->Redo();
}

// --- Helpers ------------------------------------------------------------------------------------

void COperationStack::PurgeEmptyOperations() {
  // Ask a copy of the list, so that an entry's answer cannot move the walk.
  const std::vector<ComPtr<IOperation>> asked = entries_;
  std::vector<IOperation*> empty;
  for (const auto& entry : asked) {
    VARIANT_BOOL isEmpty = VARIANT_FALSE;  // an entry that cannot answer is kept
    (void)entry->get_IsEmpty(&isEmpty);
    if (isEmpty == VARIANT_TRUE) empty.push_back(entry.get());
  }
  if (empty.empty()) return;
  std::vector<ComPtr<IOperation>> kept;
  kept.reserve(entries_.size());
  for (const auto& entry : entries_)
    if (std::find(empty.begin(), empty.end(), entry.get()) == empty.end()) kept.push_back(entry);
  entries_.swap(kept);
  // The dropped entries are released with `kept` and `asked`, once the list is whole again.
}

void COperationStack::StepBackFrom(LONG position) noexcept {
  index_ = std::min(position - 1, Count() - 1);
}

void COperationStack::DropAfter(LONG position) {
  const auto first = entries_.begin() + (position + 1);
  std::vector<ComPtr<IOperation>> dropped(std::make_move_iterator(first),
                                          std::make_move_iterator(entries_.end()));
  entries_.erase(entries_.begin() + (position + 1), entries_.end());
  index_ = Count() - 1;
  for (const auto& entry : dropped)
    if (auto nested = entry.As<IOperationStack>()) (void)nested->Clear();  // dropped either way
  // `dropped` releases the entries here; a nested stack still holds this stack as its parent
  // until it dies.
}

bool COperationStack::IsSelfOrAncestor(IOperation* op) {
  if (kest::SameObject(op, AsOperation())) return true;
  // A parent chain that comes back to a stack already seen (set up by hand through put_Parent)
  // ends the walk.
  std::vector<ComPtr<IUnknown>> seen{kest::QueryTo<IUnknown>(AsOperation())};
  ComPtr<IOperationStack> ancestor = parent_;
  while (ancestor) {
    if (kest::SameObject(op, ancestor.get())) return true;
    auto identity = kest::QueryTo<IUnknown>(ancestor.get());
    if (std::find(seen.begin(), seen.end(), identity) != seen.end()) break;
    seen.push_back(identity);
    auto asOperation = ancestor.As<IOperation>();
    ComPtr<IOperationStack> next;
    if (!asOperation || FAILED(asOperation->get_Parent(next.put()))) break;
    ancestor = std::move(next);
  }
  return false;
}

bool COperationStack::Reaches(IOperation* op) {
  const ComPtr<IUnknown> self = kest::QueryTo<IUnknown>(AsOperation());
  // Depth-first down the entries; every object is walked once, so shared entries and cycles
  // among other stacks end the walk too.
  struct Level {
    ComPtr<IUnknown> node;
    int depth;
  };
  std::vector<ComPtr<IOperationStack>> walked;  // holds the stacks that seen names
  std::unordered_set<IUnknown*> seen;
  std::vector<Level> pending{{kest::QueryTo<IUnknown>(op), 0}};
  while (!pending.empty()) {
    Level level = std::move(pending.back());
    pending.pop_back();
    if (!level.node) continue;
    if (level.node == self) return true;
    auto stack = kest::QueryTo<IOperationStack>(level.node.get());
    if (!stack || !seen.insert(level.node.get()).second) continue;  // a leaf, or walked already
    walked.push_back(stack);
    if (level.depth >= kMaxNesting) return true;  // too deep to be held safely
    LONG count = 0;
    if (FAILED(stack->get_Count(&count))) continue;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IOperation> entry;
      if (SUCCEEDED(stack->get_Item(i, entry.put())) && entry)
        pending.push_back({kest::QueryTo<IUnknown>(entry.get()), level.depth + 1});
    }
  }
  return false;
}

void COperationStack::TellParent() {
  if (standalone_ == 1 || !parent_) return;
  ComPtr<IOperationStack> parent = parent_;  // held across the call, whatever it does to parent_
  // The parent's answer changes nothing here: this stack's own change is made already.
  (void)parent->TruncateAfter(AsOperation());
}

// Declared in creators.h; the class table refers to it.
HRESULT CreateOperationStack(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<COperationStack>(outer, iid, ppv);
}

}  // namespace kest::edit
