// The operation stack: scans, whole and step-wise undo and redo, nesting, truncation, purging,
// ownership, and the two operation templates.
#include "editor/operation_stack.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/edit_object.h"
#include "kestedit/kestedit.h"
#include "kestplatform/support.h"

namespace {

using kest::ComPtr;
using kest::edit::COperationStack;
using Log = std::vector<std::string>;

// The leaves register with a module of their own, separate from the edit module. LiveStacks reads
// the edit module's lock count, so leaves that counted there would upset the figures of the
// ownership test.
kest::Module leaf_module;

class LeafObject : public kest::ObjectRoot {
 public:
  static kest::Module& OwningModule() noexcept { return leaf_module; }
};

// A leaf operation that can be undone once and then redone once, and logs what is done to it.
// It keeps its parent uncounted, so leaves never form reference cycles of their own.
class CLeaf : public IOperation, public LeafObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CLeaf)
  KEST_INTERFACE(IOperation)
  KEST_END_INTERFACE_MAP()

  CLeaf(std::string name, Log* log) : name_(std::move(name)), log_(log) {}

  // A new leaf starts out done, as if its edit had just been made, so a push into a stack gives
  // that stack something to undo. Tests that want a redoable entry set this to false by hand.
  bool done = true;           // can be undone; false: can be redone
  bool empty = false;         // what get_IsEmpty answers
  bool stubborn = false;      // answers that it can be undone and redone, for 100 calls
  HRESULT undoResult = S_OK;  // a failure leaves the leaf as it was
  HRESULT redoResult = S_OK;
  int undos = 0;
  int redos = 0;
  // Holds the last pointer that put_Parent received, with no reference taken. It is public so that
  // tests can check which stack claimed the leaf.
  IOperationStack* parent = nullptr;

  HRESULT get_Name(BSTR* name) override {
    *name = SysAllocString(kest::Utf8ToUtf16(name_).c_str());
    return S_OK;
  }
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT put_Parent(IOperationStack* p) override {
    parent = p;
    return S_OK;
  }
  HRESULT get_Parent(IOperationStack** p) override {
    *p = parent;
    // The out-pointer carries a reference the caller must release, although the leaf itself holds
    // none on its parent.
    if (parent) parent->AddRef();
    return S_OK;
  }
  HRESULT get_CanUndo(VARIANT_BOOL* out) override {
    *out = (done || stubborn) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_CanRedo(VARIANT_BOOL* out) override {
    *out = (!done || stubborn) ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT Undo() override {
    // Counted before the result is decided, so a failing call still shows up in undos and in the
    // log. Tests can then tell a call that failed from one that was not made.
    ++undos;
    // The cap lets a loop without a bound of its own come to an end: after 100 calls in total, say
    // 60 undos and 40 redos, the flag drops and done alone decides what the leaf answers. A
    // missing bound then shows as a failed count instead of a hanging test.
    if (undos + redos >= 100) stubborn = false;
    if (log_) log_->push_back(name_ + ".Undo");
    // Returning before done changes keeps a leaf whose undo failed undoable, so a stack that asks
    // again still finds it.
    if (FAILED(undoResult)) return undoResult;
    done = false;
    return S_OK;
  }
  HRESULT Redo() override {
    ++redos;
    if (undos + redos >= 100) stubborn = false;
    if (log_) log_->push_back(name_ + ".Redo");
    if (FAILED(redoResult)) return redoResult;
    done = true;
    return S_OK;
  }
  HRESULT get_IsEmpty(VARIANT_BOOL* out) override {
    *out = empty ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }

 private:
  std::string name_;
  Log* log_;
};

// The log is kept as a bare pointer and must outlive the calls made on the leaf; null switches
// logging off.
ComPtr<CLeaf> NewLeaf(std::string name, Log* log = nullptr) {
  return kest::MakeObject<CLeaf>(std::move(name), log);
}

// The null outer makes a stack that is not aggregated. EXPECT is used here and in the helpers
// below because ASSERT can't be used in a function that returns a value; after a failure the
// caller gets whatever the pointer then holds.
ComPtr<IOperationStack> NewStack() {
  ComPtr<IOperationStack> s;
  EXPECT_EQ(S_OK, kest::edit::CreateOperationStack(nullptr, IID_IOperationStack, s.put_void()));
  return s;
}

// IOperation and IOperationStack both have Undo, Redo, get_CanUndo and get_CanRedo, and they
// behave differently. Going through Op(S) picks the IOperation versions; S-> picks those of the
// stack.
ComPtr<IOperation> Op(const ComPtr<IOperationStack>& s) {
  return s.As<IOperation>();
}

LONG Index(const ComPtr<IOperationStack>& s) {
  // The stack uses -1 for "nothing before the current position", so -2 marks an answer that was
  // not written.
  LONG i = -2;
  EXPECT_EQ(S_OK, s->get_CurrentIndex(&i));
  return i;
}
LONG Count(const ComPtr<IOperationStack>& s) {
  LONG n = -2;
  EXPECT_EQ(S_OK, s->get_Count(&n));
  return n;
}
// This is more than a read: the scan behind it may drop entries that report themselves empty and
// move the current index. The order of CanUndo, Count and Index calls in a test therefore matters.
VARIANT_BOOL CanUndo(const ComPtr<IOperationStack>& s) {
  // VARIANT_TRUE is -1 and VARIANT_FALSE is 0, so a starting value of 1 matches neither and
  // exposes an output that was left alone.
  VARIANT_BOOL b = 1;
  EXPECT_EQ(S_OK, s->get_CanUndo(&b));
  return b;
}
// Like CanUndo, this can move the index: after a whole undo of three entries the index is -1, and
// asking here puts it at 0, the first entry to redo.
VARIANT_BOOL CanRedo(const ComPtr<IOperationStack>& s) {
  VARIANT_BOOL b = 1;
  EXPECT_EQ(S_OK, s->get_CanRedo(&b));
  return b;
}
ComPtr<IOperation> Item(const ComPtr<IOperationStack>& s, LONG i) {
  ComPtr<IOperation> op;
  EXPECT_EQ(S_OK, s->get_Item(i, op.put()));
  return op;
}

// Live operation stacks, counted by the module's lock.
LONG LiveStacks() {
  // Tests compare this with a figure taken at their start instead of with a fixed number, so locks
  // that are already held don't matter.
  return kest::edit::EditModule().LockCount();
}

TEST(OperationStack, WorkedExampleOfNestedStepUndoAndRedo) {
  Log log;
  auto S = NewStack();
  auto T = NewStack();
  auto A = NewLeaf("A", &log), B = NewLeaf("B", &log);
  auto t1 = NewLeaf("t1", &log), t2 = NewLeaf("t2", &log);
  ASSERT_EQ(S_OK, S->Add(A.get()));
  ASSERT_EQ(S_OK, S->Add(Op(T).get()));
  // T is pushed while still empty and filled afterwards. Each push into T makes S truncate after
  // T, which drops nothing because T is the last entry of S.
  ASSERT_EQ(S_OK, T->Add(t1.get()));
  ASSERT_EQ(S_OK, T->Add(t2.get()));
  EXPECT_EQ(2, Count(S));
  EXPECT_EQ(1, Index(S));
  EXPECT_EQ(1, Index(T));

  // One row holds a call, its result, the leaf calls it must cause in order, and the positions of
  // both stacks afterwards. T's figures show whether a step went into the nested stack or past it.
  struct Step {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT result;
    Log calls;
    LONG sIndex, sCount, tIndex, tCount;
  };
  // The rows share one pair of stacks, so each starts where the one before it ended and they can't
  // be reordered. Row 6 logs only t1.Undo because t2 was left undone since row 1. In row 7 the
  // index of S is 0, so T is the redo tail: it is cleared and dropped, and B takes slot 1.
  const Step steps[] = {
      {"1 UndoStep into T", [&] { return S->UndoStep(); }, S_OK, {"t2.Undo"}, 1, 2, 0, 2},
      {"2 UndoStep empties T", [&] { return S->UndoStep(); }, S_OK, {"t1.Undo"}, 0, 2, -1, 2},
      {"3 UndoStep reaches A", [&] { return S->UndoStep(); }, S_OK, {"A.Undo"}, -1, 2, -1, 2},
      {"4 RedoStep A", [&] { return S->RedoStep(); }, S_OK, {"A.Redo"}, 0, 2, -1, 2},
      {"5 RedoStep into T", [&] { return S->RedoStep(); }, S_OK, {"t1.Redo"}, 1, 2, 0, 2},
      {"6 Undo T whole", [&] { return S->Undo(); }, S_OK, {"t1.Undo"}, 0, 2, -1, 2},
      {"7 Add B drops T", [&] { return S->Add(B.get()); }, S_OK, {}, 1, 2, -1, 0},
      {"8 RedoStep finds nothing", [&] { return S->RedoStep(); }, S_FALSE, {}, 1, 2, -1, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Cleared for each row so that the log holds the calls of that step alone.
    log.clear();
    EXPECT_EQ(step.result, step.call());
    EXPECT_EQ(step.calls, log);
    EXPECT_EQ(step.sIndex, Index(S));
    EXPECT_EQ(step.sCount, Count(S));
    EXPECT_EQ(step.tIndex, Index(T));
    EXPECT_EQ(step.tCount, Count(T));
  }
  EXPECT_TRUE(kest::SameObject(Item(S, 0).get(), A.get()));
  EXPECT_TRUE(kest::SameObject(Item(S, 1).get(), B.get()));
  // Add made S the parent of B. The comparison is by COM identity, not by raw pointer value.
  EXPECT_TRUE(kest::SameObject(B->parent, S.get()));
}

TEST(OperationStack, EmptyStackAnswers) {
  auto S = NewStack();
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
    HRESULT result;
  };
  // With nothing to do, the stack's own calls answer S_FALSE while the same names on IOperation
  // answer S_OK, so a parent that undoes an empty nested stack as an operation sees plain success.
  const Case cases[] = {
      {"stack Undo", [&] { return S->Undo(); }, S_FALSE},
      {"stack Redo", [&] { return S->Redo(); }, S_FALSE},
      {"UndoStep", [&] { return S->UndoStep(); }, S_FALSE},
      {"RedoStep", [&] { return S->RedoStep(); }, S_FALSE},
      {"operation Undo", [&] { return Op(S)->Undo(); }, S_OK},
      {"operation Redo", [&] { return Op(S)->Redo(); }, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.result, c.call());
    EXPECT_EQ(-1, Index(S));
  }
  EXPECT_EQ(VARIANT_FALSE, CanUndo(S));
  EXPECT_EQ(VARIANT_FALSE, CanRedo(S));
  EXPECT_EQ(-1, Index(S));
  VARIANT_BOOL empty = 0;
  EXPECT_EQ(S_OK, Op(S)->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
}

TEST(OperationStack, ScansPositionTheIndexAfterUndoingAndRedoingEverything) {
  auto S = NewStack();
  auto a = NewLeaf("a"), b = NewLeaf("b"), c = NewLeaf("c");
  for (auto* leaf : {a.get(), b.get(), c.get()}) ASSERT_EQ(S_OK, S->Add(leaf));

  ASSERT_EQ(S_OK, Op(S)->Undo());
  EXPECT_FALSE(a->done || b->done || c->done);
  EXPECT_EQ(-1, Index(S));
  EXPECT_EQ(VARIANT_TRUE, CanRedo(S));
  // The index moved from -1 to 0 between the two checks through the CanRedo call alone: its scan
  // stops on the first entry that can be redone.
  EXPECT_EQ(0, Index(S));

  ASSERT_EQ(S_OK, Op(S)->Redo());
  for (const auto& leaf : {a, b, c}) {
    // Exactly one undo and one redo per leaf shows that the whole-stack calls neither skip nor
    // repeat an entry.
    EXPECT_EQ(1, leaf->undos);
    EXPECT_EQ(1, leaf->redos);
  }
  EXPECT_EQ(VARIANT_FALSE, CanRedo(S));
  EXPECT_EQ(2, Index(S));
}

TEST(OperationStack, AddNullOnlyCutsTheRedoTailAndTellsTheParent) {
  auto P = NewStack();
  auto S = NewStack();
  auto x = NewLeaf("x");
  auto a = NewLeaf("a"), b = NewLeaf("b"), c = NewLeaf("c");
  ASSERT_EQ(S_OK, P->Add(Op(S).get()));
  for (auto* leaf : {a.get(), b.get(), c.get()}) ASSERT_EQ(S_OK, S->Add(leaf));
  ASSERT_EQ(S_OK, P->Add(x.get()));  // S is no longer P's last entry
  ASSERT_EQ(S_OK, S->Undo());
  ASSERT_EQ(S_OK, S->Undo());
  ASSERT_EQ(2, Count(P));

  // The two undos took back c and b, leaving a as the last done entry. Pushing null adds nothing
  // but still cuts what lies after a, so the count goes from 3 to 1.
  EXPECT_EQ(S_OK, S->Add(nullptr));
  EXPECT_EQ(1, Count(S));
  EXPECT_EQ(0, Index(S));
  EXPECT_TRUE(a->done);
  // Entries are cut without being undone or redone, and the one that stays isn't touched either.
  EXPECT_EQ(0, a->undos + a->redos);
  EXPECT_EQ(1, Count(P));  // x was after S
  EXPECT_EQ(0, Index(P));
  ASSERT_EQ(S_OK, P->Clear());  // ends the P <-> S cycle
}

TEST(OperationStack, PushIntoNestedStackTruncatesTheParentUnlessStandalone) {
  struct Case {
    LONG standalone;
    LONG parentCount;  // entries left in the parent after the push into the nested stack
  };
  // The value 1 alone keeps the parent as it is; 2 behaves like 0, although get_Standalone gives
  // back the number as it was stored. A test for "not zero" in the stack would fail the third
  // case.
  for (const Case c : {Case{0, 1}, Case{1, 2}, Case{2, 1}}) {
    SCOPED_TRACE(c.standalone);
    auto P = NewStack();
    auto T = NewStack();
    auto after = NewStack();  // a nested stack after T in P, with an entry of its own
    auto t0 = NewLeaf("t0"), t = NewLeaf("t"), inner = NewLeaf("inner");
    ASSERT_EQ(S_OK, P->Add(Op(T).get()));
    ASSERT_EQ(S_OK, T->Add(t0.get()));
    // Pushed after T got t0, since an earlier push of this stack would have been truncated away by
    // T's own Add while T is not standalone.
    ASSERT_EQ(S_OK, P->Add(Op(after).get()));
    ASSERT_EQ(S_OK, after->Add(inner.get()));
    ASSERT_EQ(S_OK, T->put_Standalone(c.standalone));
    LONG stored = -1;
    ASSERT_EQ(S_OK, T->get_Standalone(&stored));
    EXPECT_EQ(c.standalone, stored);

    EXPECT_EQ(S_OK, T->Add(t.get()));
    EXPECT_EQ(c.parentCount, Count(P));
    EXPECT_EQ(c.parentCount == 1 ? 0 : 1, Count(after));  // a dropped stack is cleared first
    ASSERT_EQ(S_OK, P->Clear());
  }
}

TEST(OperationStack, TruncateAfter) {
  struct Case {
    const char* what;
    int target;  // index of the entry to truncate after; -1 a stranger, -2 null
    HRESULT result;
    // Figures expected after the call. The parent starts with two entries, S and x, so a 1 in
    // parentCount means that S told it to truncate and x was dropped.
    LONG count, index, parentCount;
  };
  const Case cases[] = {
      {"null", -2, E_INVALIDARG, 3, 2, 2}, {"stranger", -1, S_FALSE, 3, 2, 2},
      {"last entry", 2, S_OK, 3, 2, 2},  // the parent is not told
      {"middle entry", 1, S_OK, 2, 1, 1},  {"first entry", 0, S_OK, 1, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto P = NewStack();
    auto S = NewStack();
    auto nested = NewStack();
    auto a = NewLeaf("a"), n = NewLeaf("n"), last = NewLeaf("last");
    auto x = NewLeaf("x"), stranger = NewLeaf("stranger");
    ASSERT_EQ(S_OK, S->Add(a.get()));
    ASSERT_EQ(S_OK, S->Add(Op(nested).get()));
    ASSERT_EQ(S_OK, nested->Add(n.get()));
    ASSERT_EQ(S_OK, S->Add(last.get()));
    // S joins P only once it is filled, and x comes after it, so the setup causes no truncation in
    // P and x is there to reveal one.
    ASSERT_EQ(S_OK, P->Add(Op(S).get()));
    ASSERT_EQ(S_OK, P->Add(x.get()));
    ASSERT_EQ(2, Index(S));

    // The ComPtr that Op makes is gone at the end of this statement; the raw pointer stays usable
    // because nested still holds the object.
    IOperation* targets[] = {a.get(), Op(nested).get(), last.get()};
    IOperation* target = c.target == -2   ? nullptr
                         : c.target == -1 ? stranger.get()
                                          : targets[c.target];
    EXPECT_EQ(c.result, S->TruncateAfter(target));
    EXPECT_EQ(c.count, Count(S));
    EXPECT_EQ(c.index, Index(S));
    EXPECT_EQ(c.parentCount, Count(P));
    EXPECT_EQ(c.count >= 2 ? 1 : 0, Count(nested));  // a dropped nested stack is cleared
    ASSERT_EQ(S_OK, P->Clear());
  }
}

TEST(OperationStack, EntriesThatTurnEmptyDisappearAtTheNextScan) {
  auto S = NewStack();
  auto T = NewStack();
  auto a = NewLeaf("a"), b = NewLeaf("b"), c = NewLeaf("c"), t = NewLeaf("t");
  ASSERT_EQ(S_OK, S->Add(a.get()));
  ASSERT_EQ(S_OK, S->Add(Op(T).get()));
  ASSERT_EQ(S_OK, T->Add(t.get()));
  ASSERT_EQ(S_OK, S->Add(b.get()));
  ASSERT_EQ(S_OK, S->Add(c.get()));
  c->done = false;  // only redoable
  // The scan starts at the top, passes c because it can only be redone, and rests on b. This fixes
  // the starting index before entries turn empty.
  ASSERT_EQ(VARIANT_TRUE, CanUndo(S));
  ASSERT_EQ(2, Index(S));  // b

  b->empty = true;
  t->empty = true;  // T now holds nothing and reports itself empty in turn
  // On the way down the scan drops b, asks T, which drops t and turns out empty, and drops T as
  // well. The four entries a, T, b, c become a, c, so c slides from slot 3 to slot 1.
  EXPECT_EQ(VARIANT_TRUE, CanUndo(S));
  EXPECT_EQ(2, Count(S));
  EXPECT_EQ(0, Index(S));  // a; c is not undoable
  EXPECT_TRUE(kest::SameObject(Item(S, 1).get(), c.get()));
  EXPECT_EQ(0, Count(T));
}

TEST(OperationStack, ParentIsReplacedButNeverItself) {
  auto S = NewStack();
  auto P = NewStack();
  ComPtr<IOperationStack> got;
  EXPECT_EQ(S_OK, Op(S)->put_Parent(P.get()));
  EXPECT_EQ(E_FAIL, Op(S)->put_Parent(S.get()));
  ASSERT_EQ(S_OK, Op(S)->get_Parent(got.put()));
  EXPECT_EQ(P.get(), got.get());  // unchanged by the refused call
  EXPECT_EQ(S_OK, Op(S)->put_Parent(nullptr));
  ASSERT_EQ(S_OK, Op(S)->get_Parent(got.put()));
  EXPECT_EQ(nullptr, got.get());
}

TEST(OperationStack, NameIsCopiedBothWays) {
  auto S = NewStack();
  // A non-null start value that is never dereferenced; it proves that get_Name writes null instead
  // of leaving the output as it was.
  BSTR name = reinterpret_cast<BSTR>(1);
  ASSERT_EQ(S_OK, Op(S)->get_Name(&name));
  EXPECT_EQ(nullptr, name);  // no name after construction

  kest::Bstr given(u"撤销 step");
  ASSERT_EQ(S_OK, Op(S)->put_Name(given.get()));
  // Replacing the caller's string after put_Name shows that the stack kept a copy and not the
  // pointer it was given.
  given = kest::Bstr(u"changed");
  ASSERT_EQ(S_OK, Op(S)->get_Name(&name));
  kest::Bstr got = kest::Bstr::Adopt(name);
  EXPECT_EQ(std::u16string_view(u"撤销 step"), got.view());
}

TEST(OperationStack, NullOutPointersAreInvalidArguments) {
  auto S = NewStack();
  auto leaf = NewLeaf("leaf");
  // The entry makes index 0 valid, so the get_Item case below can be refused for its null pointer
  // alone.
  ASSERT_EQ(S_OK, S->Add(leaf.get()));
  auto O = Op(S);
  struct Case {
    const char* what;
    std::function<HRESULT()> call;
  };
  const Case cases[] = {
      {"get_Name", [&] { return O->get_Name(nullptr); }},
      {"get_Parent", [&] { return O->get_Parent(nullptr); }},
      {"operation get_CanUndo", [&] { return O->get_CanUndo(nullptr); }},
      {"operation get_CanRedo", [&] { return O->get_CanRedo(nullptr); }},
      {"get_IsEmpty", [&] { return O->get_IsEmpty(nullptr); }},
      {"get_Count", [&] { return S->get_Count(nullptr); }},
      {"get_CurrentIndex", [&] { return S->get_CurrentIndex(nullptr); }},
      {"get_Item", [&] { return S->get_Item(0, nullptr); }},
      {"stack get_CanUndo", [&] { return S->get_CanUndo(nullptr); }},
      {"stack get_CanRedo", [&] { return S->get_CanRedo(nullptr); }},
      {"get_Standalone", [&] { return S->get_Standalone(nullptr); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(E_INVALIDARG, c.call());
  }
  EXPECT_EQ(1, Count(S));
}

TEST(OperationStack, ItemOutsideTheEntriesIsABadIndex) {
  auto S = NewStack();
  auto leaf = NewLeaf("leaf");
  ASSERT_EQ(S_OK, S->Add(leaf.get()));
  struct Report {
    std::string text;
    LONG level, code;
  };
  std::vector<Report> reports;
  // The sink captures the local reports vector by reference, so the previous sink has to be put
  // back before this test returns; a later log call would otherwise write to a destroyed vector.
  auto previous = kest::support::SetLogSink([&](std::u16string_view text, LONG level, LONG code) {
    reports.push_back({kest::Utf16ToUtf8(text), level, code});
  });
  // The stack holds one entry, so -1 and 1 are the nearest misses on either side, and the other
  // two are the ends of the 32-bit range. The lowest is written as a subtraction because
  // 0x80000000 would be an unsigned literal and the list needs one common type.
  for (LONG index : {-1, 1, 0x7fffffff, -0x7fffffff - 1}) {
    SCOPED_TRACE(index);
    reports.clear();
    ComPtr<IOperation> op;
    EXPECT_EQ(E_EDIT_BAD_INDEX, S->get_Item(index, op.put()));
    EXPECT_EQ(nullptr, op.get());
    ASSERT_EQ(1u, reports.size());
    EXPECT_EQ(2, reports[0].level);
    EXPECT_EQ(0x310304, reports[0].code);
    EXPECT_NE(std::string::npos, reports[0].text.find("operation_stack.cpp"));
  }
  // Emptied again so that the check below speaks for the valid index alone, which must not log.
  reports.clear();
  EXPECT_TRUE(kest::SameObject(Item(S, 0).get(), leaf.get()));
  EXPECT_TRUE(reports.empty());
  (void)kest::support::SetLogSink(std::move(previous));
}

// --- Faults that would hang, crash or hide a failure ---------------------------------------------

TEST(OperationStack, AddRefusesTheStackItselfAndItsAncestors) {
  auto S = NewStack();
  auto T = NewStack();
  auto U = NewStack();
  auto a = NewLeaf("a"), u = NewLeaf("u"), e = NewLeaf("e");
  ASSERT_EQ(S_OK, S->Add(a.get()));
  ASSERT_EQ(S_OK, S->Add(Op(T).get()));
  ASSERT_EQ(S_OK, T->Add(Op(U).get()));
  ASSERT_EQ(S_OK, U->Add(u.get()));
  ASSERT_EQ(S_OK, S->Add(e.get()));
  e->empty = true;  // an accepted push would purge it

  struct Case {
    const char* what;
    ComPtr<IOperationStack> into;
    ComPtr<IOperation> op;
  };
  // The nesting is S over T over U. Accepting one of these pushes would make a stack contain
  // itself, directly or through its children, and a scan that descends into nested stacks would go
  // round without end. S into U is the longest case: the parent is two levels up.
  const Case cases[] = {
      {"S into S", S, Op(S)}, {"S into T", T, Op(S)}, {"S into U", U, Op(S)},
      {"T into U", U, Op(T)}, {"U into U", U, Op(U)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both figures are taken per case, since a refusal must come before the target is purged,
    // truncated or repositioned.
    const LONG count = Count(c.into), index = Index(c.into);
    EXPECT_EQ(E_INVALIDARG, c.into->Add(c.op.get()));
    EXPECT_EQ(count, Count(c.into));
    EXPECT_EQ(index, Index(c.into));
  }
  EXPECT_EQ(3, Count(S));               // e survived every refusal
  EXPECT_EQ(VARIANT_TRUE, CanUndo(S));  // and the scans still end
  // The scan in CanUndo has now dropped the empty e, leaving a and T.
  EXPECT_EQ(2, Count(S));
  ASSERT_EQ(S_OK, S->Clear());
}

TEST(OperationStack, AddEndsAtAParentChainThatLoops) {
  auto S = NewStack();
  auto T = NewStack();
  ASSERT_EQ(S_OK, Op(S)->put_Parent(T.get()));
  ASSERT_EQ(S_OK, Op(T)->put_Parent(S.get()));  // set by hand: S and T are each other's parent
  auto leaf = NewLeaf("leaf");
  // The ancestor check follows parents from S to T and back to S without meeting the leaf. It has
  // to stop there and accept the push instead of circling.
  EXPECT_EQ(S_OK, S->Add(leaf.get()));
  EXPECT_EQ(1, Count(S));
  ASSERT_EQ(S_OK, Op(S)->put_Parent(nullptr));
}

TEST(OperationStack, FailingLeafCodeComesBack) {
  // The severity bit is set, so FAILED holds, and the exact comparison below shows that the stack
  // passes the leaf's own code up instead of a general one.
  constexpr HRESULT kFault = static_cast<HRESULT>(0x80041234u);
  struct Case {
    const char* what;
    bool nested;   // the failing leaf sits in a nested stack
    bool redo;     // the failing call is a redo
    bool wholeOp;  // through IOperation::Undo / Redo instead of the steps
    LONG index;    // the outer index afterwards
  };
  // A direct undo that fails still moves the index below the entry: bad sits in slot 1 and the
  // index ends at 0, although bad was not undone. A failing redo leaves the index on the entry, at
  // 1.
  const Case cases[] = {
      {"UndoStep", false, false, false, 0},       {"RedoStep", false, true, false, 1},
      {"nested UndoStep", true, false, false, 1},  // the nested stack can still undo
      {"nested RedoStep", true, true, false, 1},  {"operation Undo", false, false, true, 0},
      {"operation Redo", false, true, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto S = NewStack();
    auto T = NewStack();
    auto first = NewLeaf("first"), bad = NewLeaf("bad");
    ASSERT_EQ(S_OK, S->Add(first.get()));
    if (c.nested) {
      ASSERT_EQ(S_OK, S->Add(Op(T).get()));
      ASSERT_EQ(S_OK, T->Add(bad.get()));
    } else {
      ASSERT_EQ(S_OK, S->Add(bad.get()));
    }
    if (c.redo) {
      // Leaves first done and bad undone, so bad is the only entry a redo can reach, even for the
      // whole-operation case.
      bad->done = false;
      bad->redoResult = kFault;
    } else {
      bad->undoResult = kFault;
    }
    HRESULT hr = c.wholeOp ? (c.redo ? Op(S)->Redo() : Op(S)->Undo())
                           : (c.redo ? S->RedoStep() : S->UndoStep());
    EXPECT_EQ(kFault, hr);
    EXPECT_EQ(0, first->undos + first->redos);  // a whole undo stops at the failure
    EXPECT_EQ(c.index, Index(S));
    ASSERT_EQ(S_OK, S->Clear());
  }
}

TEST(OperationStack, WholeUndoAndRedoEndWhenAnEntryNeverDoes) {
  auto S = NewStack();
  auto a = NewLeaf("a"), stubborn = NewLeaf("stubborn");
  stubborn->stubborn = true;
  ASSERT_EQ(S_OK, S->Add(a.get()));
  ASSERT_EQ(S_OK, S->Add(stubborn.get()));
  // The leaf keeps saying it can be undone, so the answer to CanUndo can't end the loop. The bound
  // is the number of entries, here two, and running into it still counts as success.
  EXPECT_EQ(S_OK, Op(S)->Undo());
  EXPECT_LE(stubborn->undos, 2);  // one round per entry
  EXPECT_EQ(S_OK, Op(S)->Redo());
  EXPECT_LE(stubborn->redos, 2);
}

TEST(OperationStack, PushAfterAPartlyUndoneNestedStackSurvivesItsTruncation) {
  auto S = NewStack();
  auto T = NewStack();
  auto a = NewLeaf("a"), x = NewLeaf("x"), b = NewLeaf("b");
  auto t1 = NewLeaf("t1"), t2 = NewLeaf("t2");
  ASSERT_EQ(S_OK, S->Add(a.get()));
  ASSERT_EQ(S_OK, S->Add(Op(T).get()));
  ASSERT_EQ(S_OK, T->Add(t1.get()));
  ASSERT_EQ(S_OK, T->Add(t2.get()));
  ASSERT_EQ(S_OK, S->Add(x.get()));
  ASSERT_EQ(S_OK, S->UndoStep());  // x
  ASSERT_EQ(S_OK, S->UndoStep());  // t2: T can still undo and redo

  // T's Add(null) cuts t2 and makes S truncate after T (dropping x) while S is inside Add.
  EXPECT_EQ(S_OK, S->Add(b.get()));
  // Before the push S held a, T and x; the cut inside T removes x while S is still working, and b
  // must then go into slot 2. A count or position remembered from before that cut would be out of
  // date.
  EXPECT_EQ(3, Count(S));
  EXPECT_EQ(2, Index(S));
  EXPECT_TRUE(kest::SameObject(Item(S, 1).get(), T.get()));
  EXPECT_TRUE(kest::SameObject(Item(S, 2).get(), b.get()));
  EXPECT_EQ(1, Count(T));
  ASSERT_EQ(S_OK, S->Clear());
}

// --- Ownership ---------------------------------------------------------------------------------

TEST(OperationStack, NestedStackDiesWhenItsParentDropsIt) {
  struct Case {
    const char* what;
    // Takes the stack and the leaf by reference so that the lambdas add no references of their
    // own. They return void, which ASSERT needs; a failed ASSERT leaves just the lambda, and the
    // checks after the call still run.
    std::function<void(const ComPtr<IOperationStack>& S, const ComPtr<CLeaf>& a)> drop;
    LONG left;  // entries of S afterwards
  };
  const Case cases[] = {
      {"Clear", [](auto& S, auto&) { ASSERT_EQ(S_OK, S->Clear()); }, 0},
      {"TruncateAfter", [](auto& S, auto& a) { ASSERT_EQ(S_OK, S->TruncateAfter(a.get())); }, 1},
      {"redo tail of Add",
       [](auto& S, auto&) {
         ASSERT_EQ(S_OK, S->UndoStep());  // the nested leaf: T has nothing left to undo
         ASSERT_EQ(S_OK, S->Add(nullptr));
       },
       1},
      {"purge of an empty entry",
       [](auto& S, auto&) {
         ComPtr<IOperationStack> T = kest::QueryTo<IOperationStack>(Item(S, 1).get());
         ASSERT_EQ(S_OK, T->Clear());
         // Given up before the scan, so that the purge in S releases the last reference to T.
         T.reset();
         EXPECT_EQ(VARIANT_TRUE, CanUndo(S));
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const LONG before = LiveStacks();
    auto S = NewStack();
    auto a = NewLeaf("a"), t = NewLeaf("t");
    {
      // Declared in an inner block so that the test's own reference to T ends there and S alone
      // decides how long T lives.
      auto T = NewStack();
      ASSERT_EQ(S_OK, S->Add(a.get()));
      ASSERT_EQ(S_OK, S->Add(Op(T).get()));
      ASSERT_EQ(S_OK, T->Add(t.get()));
    }
    ASSERT_EQ(before + 2, LiveStacks());  // T lives on through S
    c.drop(S, a);
    EXPECT_EQ(c.left, Count(S));
    EXPECT_EQ(before + 1, LiveStacks());
    // S still has the leaf a here in three of the four cases. It can die all the same because the
    // leaf's pointer back to it is uncounted.
    S.reset();
    EXPECT_EQ(before, LiveStacks());
  }
}

// An outer object that aggregates a stack: the stack's identity is the outer object's.
class Outer final : public IUnknown {
 public:
  Outer() {
    // COM aggregation requires asking for IID_IUnknown here: the result is the inner object's own
    // IUnknown, whose references don't go back to the outer object. Holding another interface
    // would make the outer object keep itself alive.
    EXPECT_EQ(S_OK, kest::edit::CreateOperationStack(this, IID_IUnknown, inner_.put_void()));
  }
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    // Answered here and not by the inner stack, because the IUnknown pointer is what defines
    // identity. Other interfaces come from the stack, and references taken through them count on
    // this object.
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return inner_->QueryInterface(iid, ppv);
  }
  ULONG AddRef() override { return ++ref_; }
  ULONG Release() override {
    ULONG r = --ref_;
    if (r == 0) delete this;
    return r;
  }

 private:
  // Starts at 1 for the creator, so references taken and released by the stack during construction
  // can't bring the count to zero and delete a half-built object.
  ULONG ref_ = 1;
  ComPtr<IUnknown> inner_;
};

TEST(OperationStack, AggregatedStackIsItsOuterObject) {
  auto* outer = new Outer;
  auto S = kest::QueryTo<IOperationStack>(outer);
  ASSERT_TRUE(S);
  auto leaf = NewLeaf("leaf");
  ASSERT_EQ(S_OK, S->Add(leaf.get()));
  EXPECT_TRUE(kest::SameObject(leaf->parent, outer));
  // Own identity has to be compared through the outer object here; a check against the address of
  // the inner stack would miss that the operation is this very stack.
  EXPECT_EQ(E_INVALIDARG, S->Add(Op(S).get()));
  EXPECT_EQ(E_FAIL, Op(S)->put_Parent(S.get()));
  S.reset();
  // Gives back the reference from new. S was reset first, so this is the last one and deletes the
  // outer object together with its stack.
  outer->Release();
}

// --- The templates -----------------------------------------------------------------------------

// Records which hook each templated method reached, and with which out-pointer.
class CHooks : public kest::edit::_IOperation<CHooks>,
               public kest::edit::_IOperationStack<CHooks>,
               public LeafObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CHooks)
  KEST_INTERFACE(IOperation)
  KEST_INTERFACE(IOperationStack)
  KEST_END_INTERFACE_MAP()

  std::string hook;
  VARIANT_BOOL* out = nullptr;

  HRESULT get_Name(BSTR*) override { return E_NOTIMPL; }
  HRESULT put_Name(BSTR) override { return E_NOTIMPL; }
  HRESULT put_Parent(IOperationStack*) override { return E_NOTIMPL; }
  HRESULT get_Parent(IOperationStack**) override { return E_NOTIMPL; }
  HRESULT get_IsEmpty(VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_Count(LONG*) override { return E_NOTIMPL; }
  HRESULT get_CurrentIndex(LONG*) override { return E_NOTIMPL; }
  HRESULT get_Item(LONG, IOperation**) override { return E_NOTIMPL; }
  HRESULT put_Standalone(LONG) override { return E_NOTIMPL; }
  HRESULT get_Standalone(LONG*) override { return E_NOTIMPL; }
  HRESULT TruncateAfter(IOperation*) override { return E_NOTIMPL; }
  HRESULT Add(IOperation*) override { return E_NOTIMPL; }
  HRESULT UndoStep() override { return E_NOTIMPL; }
  HRESULT RedoStep() override { return E_NOTIMPL; }
  HRESULT Clear() override { return E_NOTIMPL; }

  // The two interfaces declare methods with the same names and signatures, so one override in a
  // class deriving from both would serve both. The templates send each to a differently named hook
  // instead. The results differ from hook to hook, 11 to 14 for the operation and 21 to 24 for the
  // stack, so a mix-up shows in the return value too.
  virtual HRESULT OperationCanUndo(VARIANT_BOOL* o) { return Hit("OperationCanUndo", o, 11); }
  virtual HRESULT OperationCanRedo(VARIANT_BOOL* o) { return Hit("OperationCanRedo", o, 12); }
  virtual HRESULT OperationUndo() { return Hit("OperationUndo", nullptr, 13); }
  virtual HRESULT OperationRedo() { return Hit("OperationRedo", nullptr, 14); }
  virtual HRESULT StackCanUndo(VARIANT_BOOL* o) { return Hit("StackCanUndo", o, 21); }
  virtual HRESULT StackCanRedo(VARIANT_BOOL* o) { return Hit("StackCanRedo", o, 22); }
  virtual HRESULT StackUndo() { return Hit("StackUndo", nullptr, 23); }
  virtual HRESULT StackRedo() { return Hit("StackRedo", nullptr, 24); }

 private:
  HRESULT Hit(const char* name, VARIANT_BOOL* o, HRESULT result) {
    hook = name;
    out = o;
    return result;
  }
};

TEST(OperationTemplates, EachMethodReachesItsOwnHookUnchanged) {
  ComPtr<IOperation> O;
  ASSERT_EQ(S_OK, kest::CreateComObject<CHooks>(nullptr, IID_IOperation, O.put_void()));
  auto S = O.As<IOperationStack>();
  ASSERT_TRUE(S);
  // Valid because the object was created above as a CHooks without an outer object, so the
  // IOperation pointer really points into one.
  auto* hooks = static_cast<CHooks*>(O.get());
  VARIANT_BOOL answer = 0;
  struct Case {
    std::function<HRESULT()> call;
    const char* hook;
    VARIANT_BOOL* out;
    HRESULT result;
  };
  // One call passes null on purpose: the templates hand the pointer on unchecked, so refusing null
  // is left to the hook behind them.
  const Case cases[] = {
      {[&] { return O->get_CanUndo(&answer); }, "OperationCanUndo", &answer, 11},
      {[&] { return O->get_CanRedo(nullptr); }, "OperationCanRedo", nullptr, 12},
      {[&] { return O->Undo(); }, "OperationUndo", nullptr, 13},
      {[&] { return O->Redo(); }, "OperationRedo", nullptr, 14},
      {[&] { return S->get_CanUndo(&answer); }, "StackCanUndo", &answer, 21},
      {[&] { return S->get_CanRedo(&answer); }, "StackCanRedo", &answer, 22},
      {[&] { return S->Undo(); }, "StackUndo", nullptr, 23},
      {[&] { return S->Redo(); }, "StackRedo", nullptr, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook);
    // The value 1 is neither null nor the address of answer, so a hook that wasn't reached can't
    // pass the check on the out-pointer with a leftover from the previous case.
    hooks->out = reinterpret_cast<VARIANT_BOOL*>(1);
    EXPECT_EQ(c.result, c.call());
    EXPECT_EQ(c.hook, hooks->hook);
    EXPECT_EQ(c.out, hooks->out);
  }
}

}  // namespace
