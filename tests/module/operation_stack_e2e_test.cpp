// The operation stack as a host uses it: libKestEdit.so registered with kestreg into a registry
// of this test's own, stacks created by ProgID through the registry and dlopen, the host's own
// operations pushed and undone step by step.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kestedit/kestedit.h"
#include "kestrt/automation.h"
#include "kestrt/creation.h"
#include "kestrt/object.h"
#include "support/registered_host.h"
#include "support/test_objects.h"

namespace {

using kest::ComPtr;

// A host operation that can be undone once, then redone once.
class CHostStep : public IOperation, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CHostStep)
  KEST_INTERFACE(IOperation)
  KEST_END_INTERFACE_MAP()

  bool done = true;

  HRESULT get_Name(BSTR* name) override {
    *name = nullptr;
    return S_OK;
  }
  HRESULT put_Name(BSTR) override { return S_OK; }
  HRESULT put_Parent(IOperationStack*) override { return S_OK; }
  HRESULT get_Parent(IOperationStack** parent) override {
    *parent = nullptr;
    return S_OK;
  }
  HRESULT get_CanUndo(VARIANT_BOOL* out) override {
    *out = done ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_CanRedo(VARIANT_BOOL* out) override {
    *out = done ? VARIANT_FALSE : VARIANT_TRUE;
    return S_OK;
  }
  // Undo and Redo just flip done, and CanUndo and CanRedo report its two opposite states.
  HRESULT Undo() override {
    done = false;
    return S_OK;
  }
  HRESULT Redo() override {
    done = true;
    return S_OK;
  }
  HRESULT get_IsEmpty(VARIANT_BOOL* out) override {
    *out = VARIANT_FALSE;
    return S_OK;
  }
};

// A host operation that answers its questions by asking a stack, as an operation wrapping some
// other history might; pointed at a stack that holds it, it makes a cycle no entry list shows.
class CForwardingStep : public CHostStep {
 public:
  IOperation* target = nullptr;  // uncounted: the test clears it before the stack dies

  HRESULT get_CanUndo(VARIANT_BOOL* out) override {
    return target ? target->get_CanUndo(out) : CHostStep::get_CanUndo(out);
  }
  HRESULT get_IsEmpty(VARIANT_BOOL* out) override {
    return target ? target->get_IsEmpty(out) : CHostStep::get_IsEmpty(out);
  }
};

class OperationStackHost : public kest::test::RegisteredHost {
 protected:
  OperationStackHost() : RegisteredHost("kest-opstack-host", {kest::test::kModuleLibrary}) {}

  ComPtr<IOperationStack> NewStack(const char16_t* progid = u"KestEditor.OperationStack.1") {
    return kest::test::CreateByProgId<IOperationStack>(progid);
  }
};

TEST_F(OperationStackHost, StacksCreatedByProgIdNestAndUndoStepByStep) {
  auto S = NewStack();
  auto T = NewStack();
  ASSERT_TRUE(S && T);
  CLSID clsid{};
  ASSERT_EQ(S_OK, CLSIDFromProgID(u"KestEditor.OperationStack.1", &clsid));
  EXPECT_EQ(CLSID_OperationStack, clsid);
  auto a = kest::MakeObject<CHostStep>(), t = kest::MakeObject<CHostStep>();
  ASSERT_EQ(S_OK, S->Add(a.get()));
  ASSERT_EQ(S_OK, S->Add(T.As<IOperation>().get()));
  ASSERT_EQ(S_OK, T->Add(t.get()));

  EXPECT_EQ(S_OK, S->UndoStep());  // t, inside T
  EXPECT_FALSE(t->done);
  LONG index = -2;
  ASSERT_EQ(S_OK, S->get_CurrentIndex(&index));
  EXPECT_EQ(0, index);
  EXPECT_EQ(S_OK, S->UndoStep());  // a
  EXPECT_FALSE(a->done);
  EXPECT_EQ(S_OK, S->Redo());  // a again, as a whole
  EXPECT_TRUE(a->done);

  ComPtr<IOperation> item;
  EXPECT_EQ(E_EDIT_BAD_INDEX, S->get_Item(2, item.put()));
  EXPECT_EQ(E_INVALIDARG, S->Add(S.As<IOperation>().get()));

  ASSERT_EQ(S_OK, S->Clear());  // ends the S <-> T cycle
  S = nullptr;
  T = nullptr;
}

// A holds S (directly, or inside a stack T of its own); S is then added to B, so its parent is
// B, and A still holds it. Adding A into S would make A reachable from itself through entries
// although no parent link shows it: it is refused and nothing changes.
TEST_F(OperationStackHost, AddRefusesACycleThroughEntriesThatNoParentShows) {
  for (const bool throughT : {false, true}) {
    SCOPED_TRACE(throughT ? "S inside T inside A" : "S inside A");
    auto A = NewStack(), B = NewStack(), S = NewStack(), T = NewStack();
    ASSERT_TRUE(A && B && S && T);
    auto a = kest::MakeObject<CHostStep>(), s = kest::MakeObject<CHostStep>();
    ASSERT_EQ(S_OK, A->Add(a.get()));
    if (throughT) {
      ASSERT_EQ(S_OK, A->Add(T.As<IOperation>().get()));
      ASSERT_EQ(S_OK, T->Add(S.As<IOperation>().get()));
    } else {
      ASSERT_EQ(S_OK, A->Add(S.As<IOperation>().get()));
    }
    ASSERT_EQ(S_OK, B->Add(S.As<IOperation>().get()));
    ASSERT_EQ(S_OK, S->Add(s.get()));

    EXPECT_EQ(E_INVALIDARG, S->Add(A.As<IOperation>().get()));
    LONG count = -1, index = -2;
    ASSERT_EQ(S_OK, S->get_Count(&count));
    ASSERT_EQ(S_OK, S->get_CurrentIndex(&index));
    EXPECT_EQ(1, count);
    EXPECT_EQ(0, index);
    // The scans end: A can still be undone, and undoing it whole takes back s and a.
    VARIANT_BOOL can = 0;
    ASSERT_EQ(S_OK, A->get_CanUndo(&can));
    EXPECT_EQ(VARIANT_TRUE, can);
    ASSERT_EQ(S_OK, A.As<IOperation>()->Undo());
    EXPECT_FALSE(a->done);
    EXPECT_FALSE(s->done);

    for (auto* stack : {A.get(), B.get(), S.get(), T.get()}) ASSERT_EQ(S_OK, stack->Clear());
  }
}

// A cycle that no walk can see, through a host operation that asks the stack holding it: the
// stack's scans fail with E_FAIL at the nesting bound instead of running out of stack, and work
// again once the cycle is gone.
TEST_F(OperationStackHost, HiddenCycleFailsAtTheNestingBound) {
  auto A = NewStack();
  ASSERT_TRUE(A);
  auto step = kest::MakeObject<CForwardingStep>();
  ASSERT_EQ(S_OK, A->Add(step.get()));
  step->target = A.As<IOperation>().get();

  VARIANT_BOOL can = 0, empty = 0;
  EXPECT_EQ(E_FAIL, A->get_CanUndo(&can));
  EXPECT_EQ(E_FAIL, A.As<IOperation>()->get_IsEmpty(&empty));
  EXPECT_EQ(E_FAIL, A->UndoStep());
  EXPECT_TRUE(step->done) << "nothing was undone";

  step->target = nullptr;
  ASSERT_EQ(S_OK, A->get_CanUndo(&can));
  EXPECT_EQ(VARIANT_TRUE, can);
  EXPECT_EQ(S_OK, A->UndoStep());
  EXPECT_FALSE(step->done);
  ASSERT_EQ(S_OK, A->Clear());
}

}  // namespace
