// The frame shared by every tool, exercised through a small tool built on it: the common steps
// of activation and their reports, deactivation with fresh helpers, the tool as an operation and
// as a stack over its private stack, and the recording of sketch steps with the host's stack.
#include "editor/tool_frame.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/report_error.h"
#include "common/resources.h"
#include "editor/operation_stack.h"
#include "kestplatform/display.h"
#include "kestrt/creation.h"
#include "support/log_capture.h"
#include "support/module_classes.h"
#include "support/platform_fixture.h"
#include "support/shapes.h"
#include "support/test_objects.h"

namespace kest::edit {
namespace {

using kest::ComPtr;
using kest::test::MakePoint;
using kest::test::MakePolyline;
using kest::test::SameShape;

// An edit session whose editing state and map the test sets.
class FakeProvider : public IEditProvider, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(FakeProvider)
  KEST_INTERFACE(IEditProvider)
  KEST_END_INTERFACE_MAP()

  VARIANT_BOOL editing = VARIANT_TRUE;
  // Returned by get_IsEditing as it stands. A failure code here leaves the caller's flag
  // unwritten, so a caller has to look at the result before the flag.
  HRESULT editingResult = S_OK;
  // Null until a test sets it, so a freshly made provider is an editing session without a map.
  ComPtr<IUnknown> map;
  HRESULT mapResult = S_OK;

  HRESULT get_IsEditing(VARIANT_BOOL* out) override {
    if (FAILED(editingResult)) return editingResult;
    *out = editing;
    return editingResult;
  }
  HRESULT get_EditDatabase(IUnknown** db) override {
    *db = nullptr;
    return S_FALSE;
  }
  HRESULT get_Map(IUnknown** out) override {
    if (FAILED(mapResult)) return mapResult;
    return map.CopyTo(out);
  }
  HRESULT put_Map(IUnknown* m) override {
    map = m;
    return S_OK;
  }
  HRESULT StartEditing(IUnknown*) override { return E_NOTIMPL; }
  HRESULT StopEditing(VARIANT_BOOL) override { return E_NOTIMPL; }
  HRESULT ResetEditState() override { return E_NOTIMPL; }
  HRESULT StartEditOperation() override { return E_NOTIMPL; }
  HRESULT StopEditOperation(IOperation**) override { return E_NOTIMPL; }
  HRESULT AbortEditOperation() override { return E_NOTIMPL; }
};

// A tool on the frame: it sketches a polyline vertex by vertex, each vertex one recorded step.
class CTestTool : public CStackToolBase {
 public:
  KEST_BEGIN_INTERFACE_MAP(CTestTool)
  KEST_INTERFACE(IEditTool)
  KEST_INTERFACE(IOperation)
  KEST_INTERFACE(IOperationStack)
  KEST_END_INTERFACE_MAP()

  explicit CTestTool(bool needsEditing = false, bool privateStack = true)
      : CStackToolBase(COMP_LINETOOL, IDS_LINE_TOOL, IDS_SKETCH_TOOL_CATEGORY, privateStack),
        needsEditing_(needsEditing) {
    Reset();
    InitHelpers();
  }

  HRESULT Activate(IUnknown* editProvider) override {
    ComPtr<IEditProvider> provider;
    // Nothing of the session is bound until BeginActivate has answered S_OK. Comparing with S_OK
    // rather than using FAILED also stops on success codes such as S_FALSE and passes them on
    // unchanged.
    HRESULT hr = BeginActivate(editProvider, needsEditing_, &provider);
    if (hr != S_OK) return hr;
    // The empty polyline has one part without points. AddVertex fetches part 0, so a polyline with
    // no parts would not do. An existing sketch is kept: this class clears it nowhere, so it
    // outlives a Deactivate and goes on at the next activation.
    if (!sketch) sketch = MakePolyline({{}});
    BindSession(provider);
    SetActive();
    return S_OK;
  }
  HRESULT get_Geometries(IUnknown**) override { return E_NOTIMPL; }
  HRESULT put_Geometries(IUnknown*) override { return E_NOTIMPL; }
  HRESULT OnKeyUp(SHORT, SHORT) override { return S_OK; }
  HRESULT OnKeyDown(SHORT, SHORT) override { return S_OK; }
  HRESULT OnDblClick() override { return S_OK; }
  HRESULT OnMouseMove(SHORT, SHORT, LONG, LONG) override { return S_OK; }
  HRESULT OnMouseUp(SHORT, SHORT, LONG, LONG) override { return S_OK; }
  HRESULT OnMouseDown(SHORT, SHORT, LONG, LONG) override { return S_OK; }
  HRESULT Refresh() override { return S_OK; }

  // Called when a step is undone or redone. The list lets a test see which shapes came back, and
  // replacing the sketch makes the next vertex build on the restored shape. The sketch and the
  // newest entry then refer to one geometry, so a vertex added after an undo shows in that entry
  // too.
  void RestoreSketch(IUnknown* geometry) override {
    restored.push_back(kest::QueryTo<IGeometry>(geometry));
    sketch = restored.back();
  }

  // One vertex appended to the first part of the sketch, as a recorded step.
  HRESULT AddVertex(double x, double y, bool tellParent = true) {
    // The callback changes the sketch in place, so the step has to hold its own copies of the
    // shape before and after the change. Otherwise undoing the second of two vertices could not
    // bring back a sketch with one. The result is S_OK for a recorded step and S_FALSE when the
    // tool has no private stack.
    return RecordStep(
        sketch.get(), u"vertex",
        [&]() -> HRESULT {
          ComPtr<IGeometry> part;
          // The part handed out belongs to the sketch and is not a copy, which is why adding a
          // point to it changes the sketch without putting the part back.
          HRESULT hr = sketch.As<IGeometryCollection>()->get_Geometry(0, part.put());
          if (FAILED(hr)) return hr;
          return part.As<IPointCollection>()->AddPoint(MakePoint(x, y).get());
        },
        tellParent);
  }

  // These three accessors return the frame's pointers without adding a reference, so a result is
  // good only while the tool still holds the object.
  IUnknown* heldMap() const { return map_.get(); }
  IEditProvider* heldProvider() const { return provider_.get(); }
  IScreenDisplay* heldDisplay() const { return display_.get(); }

  ComPtr<IGeometry> sketch;
  std::vector<ComPtr<IGeometry>> restored;

 private:
  const bool needsEditing_;
};

// The flag starts at 7, which is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0). A getter that
// answers S_OK without writing its output therefore fails the caller's comparison instead of
// passing by chance.
VARIANT_BOOL Flag(HRESULT (IEditTool::*get)(VARIANT_BOOL*), IEditTool* tool) {
  VARIANT_BOOL v = 7;
  EXPECT_EQ(S_OK, (tool->*get)(&v));
  return v;
}
VARIANT_BOOL Active(IEditTool* tool) {
  return Flag(&IEditTool::get_Active, tool);
}
VARIANT_BOOL Finished(IEditTool* tool) {
  return Flag(&IEditTool::get_Finished, tool);
}
VARIANT_BOOL IsEmpty(IOperation* op) {
  VARIANT_BOOL v = 7;
  EXPECT_EQ(S_OK, op->get_IsEmpty(&v));
  return v;
}
LONG Count(IOperationStack* stack) {
  // No stack can have a negative count, so a getter that leaves its output alone is noticed.
  LONG n = -7;
  EXPECT_EQ(S_OK, stack->get_Count(&n));
  return n;
}
// Takes over the string: it is copied first and then freed, so the caller must not touch the BSTR
// afterwards. That is what lets the tests reuse one variable for several names without leaking.
std::u16string Text(BSTR b) {
  std::u16string s(kest::BstrView(b));
  SysFreeString(b);
  return s;
}

class ToolFrameTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(S_OK, kest::test::UsePlatform());
    ASSERT_EQ(S_OK, kest::test::UseModuleClasses());
  }
  void SetUp() override {
    ASSERT_EQ(S_OK, kest::platform::CreateMap(200, 100, 0, 0, 200, 100, map_.put()));
    provider_ = kest::MakeObject<FakeProvider>();
    provider_->map = map_.get();
  }

  ComPtr<IMap> map_;
  ComPtr<FakeProvider> provider_;
};

TEST_F(ToolFrameTest, ActivateTestsItsPreconditionsInOrderAndChangesNothingOnFailure) {
  auto notEditing = kest::MakeObject<FakeProvider>();
  notEditing->editing = VARIANT_FALSE;
  notEditing->map = map_.get();
  auto stateFails = kest::MakeObject<FakeProvider>();  // a failing query counts as not editing
  stateFails->editingResult = E_FAIL;
  stateFails->map = map_.get();
  auto noMap = kest::MakeObject<FakeProvider>();
  auto mapFails = kest::MakeObject<FakeProvider>();
  mapFails->map = map_.get();
  // The map itself is set, so this case is refused for the failing result alone. Activate does not
  // pass E_UNEXPECTED on; the table expects E_FAIL, the same as for a session without a map.
  mapFails->mapResult = E_UNEXPECTED;

  struct Case {
    const char* name;
    IUnknown* provider;
    bool needsEditing;
    HRESULT result;
    // The reports expected from this one activation, in order. Empty for a success and also for a
    // null or unsuitable object, which is refused by its result alone.
    std::vector<LONG> codes;
  };
  // A null pointer and an object lacking IEditProvider are told apart: E_INVALIDARG for the first,
  // E_POINTER for the second, for which the map serves. The same non-editing session appears twice
  // and is refused or accepted depending on whether the tool needs editing.
  const Case cases[] = {
      {"null", nullptr, true, E_INVALIDARG, {}},
      {"no IEditProvider", map_.get(), false, E_POINTER, {}},
      {"not editing", static_cast<IEditProvider*>(notEditing.get()), true, E_FAIL, {0x31100D}},
      {"state query fails",
       static_cast<IEditProvider*>(stateFails.get()),
       true,
       E_FAIL,
       {0x31100D}},
      {"not editing, not needed", static_cast<IEditProvider*>(notEditing.get()), false, S_OK, {}},
      {"no map", static_cast<IEditProvider*>(noMap.get()), false, E_FAIL, {0x31100B}},
      {"map fails", static_cast<IEditProvider*>(mapFails.get()), true, E_FAIL, {0x31100B}},
      {"ready", static_cast<IEditProvider*>(provider_.get()), true, S_OK, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs its own tool, because one that a former case activated would refuse for
    // being active already.
    auto tool = kest::MakeObject<CTestTool>(c.needsEditing);
    kest::test::LogCapture log;
    EXPECT_EQ(c.result, tool->Activate(c.provider));
    EXPECT_EQ(c.codes, log.Codes());
    const bool ok = c.result == S_OK;
    EXPECT_EQ(ok ? VARIANT_TRUE : VARIANT_FALSE, Active(tool.get()));
    // Map, provider and display are checked together: a refused activation may not leave some of
    // them bound.
    EXPECT_EQ(ok, tool->heldMap() != nullptr);
    EXPECT_EQ(ok, tool->heldProvider() != nullptr);
    EXPECT_EQ(ok, tool->heldDisplay() != nullptr);
  }
}

TEST_F(ToolFrameTest, SecondActivateReportsAndLeavesTheToolAsItWas) {
  auto tool = kest::MakeObject<CTestTool>();
  ASSERT_EQ(S_OK, tool->Activate(static_cast<IEditProvider*>(provider_.get())));
  // The second session is complete and has its own map, so being active is the one ground for
  // refusal, and a tool that rebound itself before refusing would show the other map.
  ComPtr<IMap> otherMap;
  ASSERT_EQ(S_OK, kest::platform::CreateMap(10, 10, 0, 0, 10, 10, otherMap.put()));
  auto other = kest::MakeObject<FakeProvider>();
  other->map = otherMap.get();

  kest::test::LogCapture log;
  EXPECT_EQ(E_FAIL, tool->Activate(static_cast<IEditProvider*>(other.get())));
  EXPECT_EQ(std::vector<LONG>{0x31100A}, log.Codes());
  EXPECT_EQ(VARIANT_TRUE, Active(tool.get()));
  EXPECT_TRUE(kest::SameObject(tool->heldMap(), map_.get()));
  EXPECT_TRUE(kest::SameObject(tool->heldProvider(), provider_.get()));
}

// The module's own edit provider answers IEditLayers as its identity, so the provider a host
// passes as IUnknown must be asked for IEditProvider, never used as one directly.
TEST_F(ToolFrameTest, ActivateAsksTheRealProviderForItsSessionInterface) {
  ComPtr<IUnknown> session;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_EditProvider, nullptr, CLSCTX_ALL, IID_IUnknown,
                                   session.put_void()));
  ASSERT_EQ(S_OK, kest::QueryTo<IEditProvider>(session.get())->put_Map(map_.get()));

  auto tool = kest::MakeObject<CTestTool>();
  EXPECT_EQ(S_OK, tool->Activate(session.get()));
  EXPECT_TRUE(kest::SameObject(tool->heldMap(), map_.get()));

  // The same session without StartEditing: the tool above accepts it, one that needs editing does
  // not.
  auto editingTool = kest::MakeObject<CTestTool>(/*needsEditing=*/true);
  kest::test::LogCapture log;
  EXPECT_EQ(E_FAIL, editingTool->Activate(session.get()));  // no database: not editing
  EXPECT_EQ(std::vector<LONG>{0x31100D}, log.Codes());
}

TEST_F(ToolFrameTest, DeactivateAndClearGiveAnInactiveEmptyToolWithFreshHelpers) {
  struct Case {
    const char* name;
    bool activate;
    bool throughClear;
  };
  for (const Case c : {Case{"never activated", false, false}, Case{"active", true, false},
                       Case{"cleared as a stack", true, true}}) {
    SCOPED_TRACE(c.name);
    auto tool = kest::MakeObject<CTestTool>();
    if (c.activate) {
      ASSERT_EQ(S_OK, tool->Activate(static_cast<IEditProvider*>(provider_.get())));
      // Gives the private stack a step, so that the count of 0 checked below shows it was emptied.
      ASSERT_EQ(S_OK, tool->AddVertex(1, 1));
    }
    // The host's list replaces the default one, which makes a fresh list recognisable after the
    // reset. Holding the old cursors and symbols through the reset also keeps their addresses from
    // being reused, so the identity checks below cannot be misled by a new object in the old
    // place.
    ComPtr<IActionCursors> hostCursors;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_ActionCursors, nullptr, CLSCTX_ALL, IID_IActionCursors,
                                     hostCursors.put_void()));
    ASSERT_EQ(S_OK, tool->put_ActionCursors(hostCursors.get()));
    ComPtr<IDrawSymbols> oldSymbols;
    ASSERT_EQ(S_OK, tool->get_DrawSymbols(oldSymbols.put()));

    // Clear on the stack interface has to leave the tool in the same state as Deactivate, so both
    // go through one set of checks.
    EXPECT_EQ(S_OK, c.throughClear ? static_cast<IOperationStack*>(tool.get())->Clear()
                                   : tool->Deactivate());

    EXPECT_EQ(VARIANT_FALSE, Active(tool.get()));
    EXPECT_EQ(VARIANT_FALSE, Finished(tool.get()));
    EXPECT_EQ(VARIANT_TRUE, IsEmpty(tool.get()));
    EXPECT_EQ(0, Count(tool.get()));
    EXPECT_EQ(nullptr, tool->heldMap());
    ComPtr<IActionCursors> cursors;
    ASSERT_EQ(S_OK, tool->get_ActionCursors(cursors.put()));
    ASSERT_TRUE(cursors);
    EXPECT_FALSE(kest::SameObject(cursors.get(), hostCursors.get()));
    LONG n = 0;
    EXPECT_EQ(S_OK, cursors->get_Count(&n));
    EXPECT_EQ(6, n);  // the default list
    ComPtr<IDrawSymbols> symbols;
    ASSERT_EQ(S_OK, tool->get_DrawSymbols(symbols.put()));
    EXPECT_TRUE(symbols && !kest::SameObject(symbols.get(), oldSymbols.get()));
    // The tool can be activated again afterwards.
    EXPECT_EQ(S_OK, tool->Activate(static_cast<IEditProvider*>(provider_.get())));
    // No step has been recorded since the reset, yet the tool is not empty: an active tool counts
    // as something even while its stack holds nothing.
    EXPECT_EQ(VARIANT_FALSE, IsEmpty(tool.get()));
  }
}

TEST_F(ToolFrameTest, NameCategoryAndOperationNameReachTheirOwnSlots) {
  auto tool = kest::MakeObject<CTestTool>();
  BSTR name = nullptr;
  // IEditTool and IOperation both declare get_Name, and the two answer differently, so the call
  // has to say which interface it means. get_Category needs no cast.
  ASSERT_EQ(S_OK, static_cast<IEditTool*>(tool.get())->get_Name(&name));
  EXPECT_EQ(u"LineTool", Text(name));
  ASSERT_EQ(S_OK, tool->get_Category(&name));
  EXPECT_EQ(u"SketchTool", Text(name));

  // As an operation the tool carries its private stack's name, not its own.
  IOperation* op = tool.get();
  kest::Bstr opName(u"草图");
  ASSERT_EQ(S_OK, op->put_Name(opName.get()));
  ASSERT_EQ(S_OK, op->get_Name(&name));
  EXPECT_EQ(u"草图", Text(name));
  // Renaming the operation must not reach the tool's own name.
  ASSERT_EQ(S_OK, static_cast<IEditTool*>(tool.get())->get_Name(&name));
  EXPECT_EQ(u"LineTool", Text(name));

  EXPECT_EQ(E_INVALIDARG, static_cast<IEditTool*>(tool.get())->get_Name(nullptr));
  EXPECT_EQ(E_INVALIDARG, op->get_Name(nullptr));
}

TEST_F(ToolFrameTest, AddFromOutsideIsRefusedWithoutKeepingOrReleasing) {
  auto tool = kest::MakeObject<CTestTool>();
  ASSERT_EQ(S_OK, tool->Activate(static_cast<IEditProvider*>(provider_.get())));
  ASSERT_EQ(S_OK, tool->AddVertex(1, 1));
  ComPtr<COperationStack> foreign = kest::MakeObject<COperationStack>();
  IOperation* op = foreign.get();
  // Release returns the number of references left, so an AddRef followed by a Release reads the
  // count without changing it.
  op->AddRef();
  const ULONG before = op->Release();

  // The refusal is S_FALSE, a success code, so a host testing with FAILED will not notice it. The
  // count of 1 is the tool's own vertex step.
  EXPECT_EQ(S_FALSE, static_cast<IOperationStack*>(tool.get())->Add(op));
  EXPECT_EQ(1, Count(tool.get()));
  op->AddRef();
  EXPECT_EQ(before, op->Release());
}

TEST_F(ToolFrameTest, RecordedStepsUndoAndRedoThroughBothInterfaces) {
  auto tool = kest::MakeObject<CTestTool>();
  ASSERT_EQ(S_OK, tool->Activate(static_cast<IEditProvider*>(provider_.get())));
  ASSERT_EQ(S_OK, tool->AddVertex(0, 0));
  ASSERT_EQ(S_OK, tool->AddVertex(10, 0));
  EXPECT_EQ(2, Count(tool.get()));
  ComPtr<IOperation> step;
  // Items count from 0, so this is the second vertex, under the name AddVertex passes to
  // RecordStep.
  ASSERT_EQ(S_OK, tool->get_Item(1, step.put()));
  BSTR name = nullptr;
  ASSERT_EQ(S_OK, step->get_Name(&name));
  EXPECT_EQ(u"vertex", Text(name));

  // Two views of one object with different reach: Undo on the stack takes back one step, Undo on
  // the operation takes back whatever is recorded.
  IOperationStack* stack = tool.get();
  IOperation* whole = tool.get();
  VARIANT_BOOL can = 7;
  ASSERT_EQ(S_OK, stack->get_CanUndo(&can));
  EXPECT_EQ(VARIANT_TRUE, can);

  // One step back through the stack: the sketch before the second vertex.
  ASSERT_EQ(S_OK, stack->Undo());
  ASSERT_EQ(1u, tool->restored.size());
  EXPECT_TRUE(SameShape(tool->restored.back().get(), MakePolyline({{{0, 0}}}).get()));
  ASSERT_EQ(S_OK, stack->Redo());
  EXPECT_TRUE(SameShape(tool->restored.back().get(), MakePolyline({{{0, 0}, {10, 0}}}).get()));

  // Everything back through the operation: the empty sketch the first step started from.
  ASSERT_EQ(S_OK, whole->Undo());
  // Just the newest restored shape is compared, so the test does not depend on how many shapes are
  // restored on the way back through two steps.
  EXPECT_TRUE(SameShape(tool->restored.back().get(), MakePolyline({{}}).get()));
  ASSERT_EQ(S_OK, whole->get_CanUndo(&can));
  EXPECT_EQ(VARIANT_FALSE, can);
  ASSERT_EQ(S_OK, whole->get_CanRedo(&can));
  EXPECT_EQ(VARIANT_TRUE, can);
  ASSERT_EQ(S_OK, whole->Redo());
  EXPECT_TRUE(SameShape(tool->restored.back().get(), MakePolyline({{{0, 0}, {10, 0}}}).get()));
}

// A dummy entry of the host's stack that can be undone.
struct HostStep {
  static void Callback(void*, IUnknown*) {}
  static ComPtr<CKestOperation> Make() {
    auto op = kest::MakeObject<CKestOperation>();
    // Serves as an address to hand over with the callback, which ignores it. Being static, it
    // outlives any step that keeps the pointer.
    static int user;
    op->SetCallback(&user, &Callback);
    EXPECT_EQ(S_OK, op->SetBeforeGeometry(MakePoint(0, 0).get()));
    EXPECT_EQ(S_OK, op->SetAfterGeometry(MakePoint(1, 1).get()));
    return op;
  }
};

TEST_F(ToolFrameTest, RecordingMakesTheToolTheLastEntryOfTheHostStackUnlessStandalone) {
  struct Case {
    const char* name;
    LONG standalone;
    bool tellParent;
    // The host starts with two entries, the tool and then a dummy step. A recorded step that tells
    // the parent drops what follows the tool, leaving 1; a standalone tool, or a step that keeps
    // quiet, leaves both.
    LONG hostCountAfter;
  };
  const Case cases[] = {
      {"tells the parent", 0, true, 1},
      {"standalone private stack", 1, true, 2},
      {"step that keeps the parent out", 0, false, 2},
  };
  {
    // A tool that were its own parent would never be freed.
    auto tool = kest::MakeObject<CTestTool>();
    EXPECT_EQ(E_FAIL, tool->put_Parent(static_cast<IOperationStack*>(tool.get())));
    ComPtr<IOperationStack> parent;
    EXPECT_EQ(S_OK, tool->get_Parent(parent.put()));
    EXPECT_EQ(nullptr, parent.get());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto host = kest::MakeObject<COperationStack>();
    auto tool = kest::MakeObject<CTestTool>();
    ASSERT_EQ(S_OK, tool->Activate(static_cast<IEditProvider*>(provider_.get())));
    ASSERT_EQ(S_OK, host->Add(static_cast<IOperation*>(tool.get())));
    ComPtr<IOperationStack> parent;
    // The tool was given no parent here: being added to the host's stack is what set it.
    ASSERT_EQ(S_OK, tool->get_Parent(parent.put()));
    EXPECT_TRUE(kest::SameObject(parent.get(), static_cast<IOperationStack*>(host.get())));
    ASSERT_EQ(S_OK, tool->AddVertex(1, 1));  // something to undo, so the host keeps the tool
    ASSERT_EQ(S_OK, host->Add(HostStep::Make().get()));
    ASSERT_EQ(2, Count(host.get()));
    // Set after the first vertex, so the setting bears on the step recorded next and not on how
    // the entries got into the host.
    ASSERT_EQ(S_OK, tool->put_Standalone(c.standalone));

    ASSERT_EQ(S_OK, tool->AddVertex(5, 5, c.tellParent));
    EXPECT_EQ(c.hostCountAfter, Count(host.get()));
    ComPtr<IOperation> first;
    ASSERT_EQ(S_OK, host->get_Item(0, first.put()));
    EXPECT_TRUE(kest::SameObject(first.get(), static_cast<IOperation*>(tool.get())));
    ASSERT_EQ(S_OK, host->Clear());  // ends the cycle between the host and the tool
  }
}

// A step that the host took out of the tool must not call into a tool that was reset or is gone.
TEST_F(ToolFrameTest, StepsKeptByTheHostAreDetachedOnResetAndDestruction) {
  for (const bool destroy : {false, true}) {
    SCOPED_TRACE(destroy ? "destroyed" : "deactivated");
    auto tool = kest::MakeObject<CTestTool>();
    ASSERT_EQ(S_OK, tool->Activate(static_cast<IEditProvider*>(provider_.get())));
    ASSERT_EQ(S_OK, tool->AddVertex(1, 1));
    ComPtr<IOperation> kept;
    ASSERT_EQ(S_OK, tool->get_Item(0, kept.put()));
    ASSERT_EQ(VARIANT_FALSE, IsEmpty(kept.get()));

    // This drops the last reference to the tool, as a kept step does not hold its tool alive. The
    // step itself lives on through the test's own reference and must still answer.
    if (destroy)
      tool = nullptr;
    else
      ASSERT_EQ(S_OK, tool->Deactivate());

    EXPECT_EQ(VARIANT_TRUE, IsEmpty(kept.get()));
    EXPECT_EQ(S_FALSE, kept->Undo());
    // A destroyed tool has no list left to look at, so that case rests on the answers of the kept
    // step.
    if (tool) {
      EXPECT_TRUE(tool->restored.empty());
    }
  }
}

TEST_F(ToolFrameTest, WithoutPrivateStackTheForwardedCallsAnswerWithoutRecording) {
  auto tool = kest::MakeObject<CTestTool>(false, /*privateStack=*/false);
  ASSERT_EQ(S_OK, tool->Activate(static_cast<IEditProvider*>(provider_.get())));
  IOperation* op = tool.get();
  IOperationStack* stack = tool.get();
  VARIANT_BOOL can = 7;
  LONG n = 7;
  BSTR name = nullptr;
  ComPtr<IOperation> item;
  // The two interfaces differ without a stack: CanUndo is E_INVALIDARG on the operation, but
  // S_FALSE with a written VARIANT_FALSE on the stack.
  EXPECT_EQ(E_INVALIDARG, op->get_CanUndo(&can));
  EXPECT_EQ(S_FALSE, op->Undo());
  EXPECT_EQ(S_FALSE, op->get_Name(&name));
  EXPECT_EQ(nullptr, name);
  EXPECT_EQ(S_FALSE, stack->get_Count(&n));
  EXPECT_EQ(S_FALSE, stack->get_Item(0, item.put()));
  EXPECT_EQ(S_FALSE, stack->get_CanUndo(&can));
  EXPECT_EQ(VARIANT_FALSE, can);
  EXPECT_EQ(S_FALSE, stack->Undo());
  EXPECT_EQ(S_FALSE, stack->UndoStep());
  // The change is made; nothing is recorded.
  EXPECT_EQ(S_FALSE, tool->AddVertex(3, 4));
  EXPECT_TRUE(SameShape(tool->sketch.get(), MakePolyline({{{3, 4}}}).get()));
}

}  // namespace
}  // namespace kest::edit
