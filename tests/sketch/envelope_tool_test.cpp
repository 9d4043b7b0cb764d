// The envelope tool driven as a host drives it: a map from the display component, an edit
// provider on a GeoPackage with a snap layer, and mouse input in screen pixels. Checked: the
// rectangle and the collection it lands in, the tool as one undoable operation, what it draws
// and when its image goes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kestedit/cursors_symbols.h"
#include "kestedit/edit_provider.h"
#include "kestedit/edit_tool.h"
#include "kestedit/operation.h"
#include "kestedit/snap.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestrt/creation.h"
#include "sketch/road_host_fixture.h"
#include "support/log_capture.h"
#include "support/module_classes.h"
#include "support/platform_fixture.h"
#include "support/refused_class.h"
#include "support/shapes.h"

namespace {

using kest::ComPtr;
using kest::platform::DrawBox;
using kest::platform::DrawEvent;
using kest::test::MakeBag;
using kest::test::MakePoint;
using kest::test::MakePolygon;
using kest::test::MakePolyline;
using kest::test::New;

constexpr SHORT kLeft = 1, kRight = 2;

// The map shows [0, 100] x [0, 100] on 400 x 400 pixels: 4 pixels a map unit, y up.
LONG Px(double x) {
  return static_cast<LONG>(std::lround(x * 4));
}
LONG Py(double y) {
  return static_cast<LONG>(std::lround((100 - y) * 4));
}

// The bounds of an envelope geometry.
DrawBox Bounds(IUnknown* geometry) {
  DrawBox box{-1, -1, -1, -1};
  auto envelope = kest::QueryTo<IEnvelope>(geometry);
  if (!envelope) return box;
  EXPECT_EQ(S_OK, envelope->get_XMin(&box.xmin));
  EXPECT_EQ(S_OK, envelope->get_YMin(&box.ymin));
  EXPECT_EQ(S_OK, envelope->get_XMax(&box.xmax));
  EXPECT_EQ(S_OK, envelope->get_YMax(&box.ymax));
  return box;
}

// The road host and a new envelope tool.
class EnvelopeToolTest : public kest::test::RoadHostTest {
 protected:
  void SetUp() override {
    RoadHostTest::SetUp();
    if (HasFatalFailure()) return;

    tool = New<IEditTool>(CLSID_EnvelopeTool);
    ASSERT_TRUE(tool);
    operation = tool.As<IOperation>();
    ASSERT_TRUE(operation);
  }

  void TearDown() override {
    tool = nullptr;
    operation = nullptr;
    RoadHostTest::TearDown();
  }

  HRESULT Down(double x, double y, SHORT button = kLeft) {
    return tool->OnMouseDown(button, 0, Px(x), Py(y));
  }
  HRESULT Move(double x, double y) { return tool->OnMouseMove(kLeft, 0, Px(x), Py(y)); }
  HRESULT Up(double x, double y, SHORT button = kLeft) {
    return tool->OnMouseUp(button, 0, Px(x), Py(y));
  }
  // A drag as a host forwards it: down at the first corner, a move to the other, up there.
  void Drag(double x0, double y0, double x1, double y1) {
    ASSERT_EQ(S_OK, Down(x0, y0));
    ASSERT_EQ(S_OK, Move(x1, y1));
    ASSERT_EQ(S_OK, Up(x1, y1));
  }

  ComPtr<IGeometryCollection> Result() {
    ComPtr<IUnknown> result;
    EXPECT_EQ(S_OK, tool->get_Geometries(result.put()));
    return result.As<IGeometryCollection>();
  }
  ComPtr<IGeometry> Item(IGeometryCollection* collection, LONG index) {
    ComPtr<IGeometry> item;
    EXPECT_EQ(S_OK, collection->get_Geometry(index, item.put()));
    return item;
  }
  LONG Count(IGeometryCollection* collection) {
    LONG count = -1;
    EXPECT_EQ(S_OK, collection->get_GeometryCount(&count));
    return count;
  }
  VARIANT_BOOL Flag(HRESULT (IEditTool::*get)(VARIANT_BOOL*)) {
    VARIANT_BOOL value = 1;
    (void)(tool.get()->*get)(&value);
    return value;
  }
  VARIANT_BOOL Finished() { return Flag(&IEditTool::get_Finished); }
  VARIANT_BOOL Active() { return Flag(&IEditTool::get_Active); }
  VARIANT_BOOL CanUndo() {
    VARIANT_BOOL value = 1;
    EXPECT_EQ(S_OK, operation->get_CanUndo(&value));
    return value;
  }
  VARIANT_BOOL CanRedo() {
    VARIANT_BOOL value = 1;
    EXPECT_EQ(S_OK, operation->get_CanRedo(&value));
    return value;
  }
  const kest::platform::DrawLog& Log() { return *kest::platform::GetDrawLog(map.get()); }
  // The bounds of the rubber band's images on the screen now.
  std::vector<DrawBox> Bands() {
    std::vector<DrawBox> bands;
    for (const auto& item : Log().overlay) {
      EXPECT_EQ("RubberEnvelopeFeedback", item.source);
      bands.push_back(item.mapBounds);
    }
    return bands;
  }
  bool Logged(DrawEvent event) {
    for (const auto& e : Log().entries)
      if (e.event == event) return true;
    return false;
  }

  ComPtr<IEditTool> tool;
  ComPtr<IOperation> operation;
};

TEST_F(EnvelopeToolTest, IsOneOperationOfItsOwnAndNoStack) {
  EXPECT_FALSE(tool.As<IOperationStack>());
  kest::Bstr name, category, opName;
  ASSERT_EQ(S_OK, tool->get_Name(name.put()));
  ASSERT_EQ(S_OK, tool->get_Category(category.put()));
  EXPECT_EQ("EnvelopeTool", name.utf8());
  EXPECT_EQ("SketchTool", category.utf8());
  ASSERT_EQ(S_OK, operation->get_Name(opName.put()));
  EXPECT_EQ("", opName.utf8());
  kest::Bstr given("框选");
  ASSERT_EQ(S_OK, operation->put_Name(given.get()));
  ASSERT_EQ(S_OK, operation->get_Name(opName.put()));
  EXPECT_EQ("框选", opName.utf8());
  VARIANT_BOOL empty = 0;
  ASSERT_EQ(S_OK, operation->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  EXPECT_EQ(VARIANT_FALSE, CanUndo());
  EXPECT_EQ(VARIANT_FALSE, CanRedo());
  EXPECT_EQ(S_FALSE, operation->Undo());
  EXPECT_EQ(S_FALSE, operation->Redo());
  // No parent is kept.
  auto host = New<IOperationStack>(CLSID_OperationStack);
  EXPECT_EQ(S_FALSE, operation->put_Parent(host.get()));
  ComPtr<IOperationStack> parent;
  EXPECT_EQ(S_FALSE, operation->get_Parent(parent.put()));
  EXPECT_FALSE(parent);
}

TEST_F(EnvelopeToolTest, InputIsRefusedWhileNotTakenAndKeysAlways) {
  const auto refused = [&](const char* when, bool mouse) {
    SCOPED_TRACE(when);
    if (mouse) {
      EXPECT_EQ(S_FALSE, Down(10, 10));
      EXPECT_EQ(S_FALSE, Move(20, 20));
      EXPECT_EQ(S_FALSE, Up(20, 20));
    }
    EXPECT_EQ(S_FALSE, tool->OnKeyDown(13, 0));
    EXPECT_EQ(S_FALSE, tool->OnKeyDown(27, 0));
    EXPECT_EQ(S_FALSE, tool->OnKeyUp(13, 0));
    EXPECT_EQ(S_FALSE, tool->OnDblClick());
  };
  refused("new tool", true);
  EXPECT_EQ(VARIANT_FALSE, Active());
  EXPECT_EQ(E_INVALIDARG, tool->get_Active(nullptr));
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  refused("active tool", false);
  Drag(10, 10, 20, 20);
  refused("done tool", true);
}

TEST_F(EnvelopeToolTest, DragCompletesTheRectangleFromTheFirstCorner) {
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  VARIANT_BOOL active = 0;
  EXPECT_EQ(S_OK, tool->get_Active(&active));
  EXPECT_EQ(VARIANT_TRUE, active);
  // Down and up without a move complete nothing; any button fixes the first corner.
  EXPECT_EQ(S_OK, Down(10, 10, kRight));
  EXPECT_EQ(S_OK, Up(10, 10, kRight));
  EXPECT_EQ(VARIANT_FALSE, Finished());
  ComPtr<IUnknown> none;
  EXPECT_EQ(S_FALSE, tool->get_Geometries(none.put()));
  EXPECT_FALSE(none);
  EXPECT_EQ(S_OK, Move(30, 25));
  EXPECT_EQ((std::vector<DrawBox>{{10, 10, 30, 25}}), Bands());
  // A second mouse-down keeps the first corner.
  EXPECT_EQ(S_OK, Down(50, 50));
  EXPECT_EQ(S_OK, Move(40, 5));
  EXPECT_EQ(S_OK, Up(40, 5));

  EXPECT_EQ(VARIANT_TRUE, Finished());
  EXPECT_EQ(S_FALSE, tool->get_Active(&active));
  EXPECT_EQ(VARIANT_FALSE, active);
  EXPECT_EQ(VARIANT_TRUE, CanUndo());
  VARIANT_BOOL empty = -1;
  ASSERT_EQ(S_OK, operation->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_FALSE, empty);
  auto result = Result();
  ASSERT_TRUE(result);
  ASSERT_EQ(1, Count(result.get()));
  EXPECT_EQ((DrawBox{10, 5, 40, 10}), Bounds(Item(result.get(), 0).get()));
  // The tool's own collection, not a copy; the rectangle stays shown.
  EXPECT_TRUE(kest::SameObject(result.get(), Result().get()));
  EXPECT_EQ((std::vector<DrawBox>{{10, 5, 40, 10}}), Bands());
}

TEST_F(EnvelopeToolTest, GivenCollectionGetsTheRectangleAsItsFirstItem) {
  EXPECT_EQ(E_INVALIDARG, tool->put_Geometries(nullptr));
  EXPECT_EQ(E_POINTER, tool->put_Geometries(MakePoint(1, 1).get()));
  const struct {
    const char* what;
    std::vector<ComPtr<IGeometry>> items;
  } cases[] = {
      {"empty", {}},
      {"three geometries",
       {MakePoint(1, 1).As<IGeometry>(), MakePolyline({{{0, 0}, {5, 5}}}),
        MakePolygon({{{0, 0}, {0, 5}, {5, 5}, {0, 0}}})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, tool->Deactivate());
    auto given = MakeBag(c.items).As<IGeometryCollection>();
    ASSERT_EQ(S_OK, tool->put_Geometries(given.get()));
    ASSERT_EQ(S_OK, tool->Activate(provider.get()));
    Drag(60, 60, 70, 65);
    auto result = Result();
    EXPECT_TRUE(kest::SameObject(given.get(), result.get()));
    const LONG expected = c.items.empty() ? 1 : static_cast<LONG>(c.items.size());
    ASSERT_EQ(expected, Count(result.get()));
    EXPECT_EQ((DrawBox{60, 60, 70, 65}), Bounds(Item(result.get(), 0).get()));
    for (LONG i = 1; i < expected; ++i)
      EXPECT_TRUE(kest::SameObject(c.items[i].get(), Item(result.get(), i).get())) << i;
  }
}

TEST_F(EnvelopeToolTest, UndoRedrawsTheViewAndRedoGivesTheRectangleBack) {
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Drag(10, 10, 30, 25);
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map.get()));
  EXPECT_EQ(S_OK, operation->Undo());
  EXPECT_TRUE(Logged(DrawEvent::kRefresh));
  EXPECT_TRUE(Log().OverlayClean());
  EXPECT_EQ(VARIANT_FALSE, Finished());
  EXPECT_EQ(VARIANT_FALSE, CanUndo());
  EXPECT_EQ(VARIANT_TRUE, CanRedo());
  EXPECT_EQ(S_FALSE, operation->Undo());
  ComPtr<IUnknown> none;
  EXPECT_EQ(S_FALSE, tool->get_Geometries(none.put()));
  // The undone tool takes no input.
  EXPECT_EQ(S_FALSE, Down(50, 50));

  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map.get()));
  EXPECT_EQ(S_OK, operation->Redo());
  EXPECT_TRUE(Log().entries.empty()) << "nothing is redrawn";
  EXPECT_EQ(VARIANT_TRUE, Finished());
  EXPECT_EQ(VARIANT_TRUE, CanUndo());
  EXPECT_EQ(VARIANT_FALSE, CanRedo());
  EXPECT_EQ(S_FALSE, operation->Redo());
  EXPECT_EQ((DrawBox{10, 10, 30, 25}), Bounds(Item(Result().get(), 0).get()));
}

TEST_F(EnvelopeToolTest, EmptyCursorListRefusesTheMouse) {
  auto cursors = New<IActionCursors>(CLSID_ActionCursors);
  ASSERT_EQ(S_OK, tool->put_ActionCursors(cursors.get()));
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  kest::test::LogCapture log;
  EXPECT_EQ(S_FALSE, Down(10, 10));
  EXPECT_EQ(S_FALSE, Move(20, 20));
  EXPECT_EQ(S_FALSE, Up(20, 20));
  // A move looks its cursor up before it tests the list; the list reports the missing name.
  EXPECT_EQ(std::vector<LONG>{0x310404}, log.Codes());
  EXPECT_TRUE(Log().OverlayClean());
  EXPECT_EQ(VARIANT_FALSE, Finished());
}

TEST_F(EnvelopeToolTest, ActivationFailuresAreQuiet) {
  kest::test::LogCapture log;
  EXPECT_EQ(E_INVALIDARG, tool->Activate(nullptr));
  EXPECT_EQ(E_POINTER, tool->Activate(MakePoint(1, 1).get()));
  auto mapless = New<IEditProvider>(CLSID_EditProvider);
  EXPECT_EQ(S_FALSE, tool->Activate(mapless.get()));
  EXPECT_EQ(VARIANT_FALSE, Active());
  EXPECT_EQ(S_FALSE, Down(10, 10));
  // An active tool is activated again without complaint.
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  EXPECT_EQ(S_OK, tool->Activate(provider.get()));
  EXPECT_TRUE(log.Codes().empty());
}

TEST_F(EnvelopeToolTest, CornersAreSnapped) {
  AddSnapAgent();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Drag(90.6, 89.5, 94.5, 80.7);
  EXPECT_EQ((DrawBox{90, 80, 95, 90}), Bounds(Item(Result().get(), 0).get()));
}

TEST_F(EnvelopeToolTest, DeactivateTakesTheRectangleAway) {
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Drag(10, 10, 30, 25);
  ASSERT_FALSE(Log().OverlayClean());
  ASSERT_EQ(S_OK, tool->Deactivate());
  EXPECT_TRUE(Log().OverlayClean()) << "the rubber band's image goes with it";
  EXPECT_EQ(VARIANT_FALSE, Finished());
  EXPECT_EQ(VARIANT_FALSE, CanUndo());
  VARIANT_BOOL empty = 0;
  ASSERT_EQ(S_OK, operation->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  ComPtr<IUnknown> none;
  EXPECT_EQ(S_FALSE, tool->get_Geometries(none.put()));
  ComPtr<IActionCursors> cursors;
  ASSERT_EQ(S_OK, tool->get_ActionCursors(cursors.put()));
  EXPECT_TRUE(cursors);
}

// --- Faults of the tool as first designed, each mended.

// The tool said it was finished before the rectangle was in a collection, so a collection that
// could not be made left a finished tool with nothing to hand out.
TEST_F(EnvelopeToolTest, RectangleThatCannotBeDeliveredLeavesTheToolUnfinished) {
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  ASSERT_EQ(S_OK, Down(10, 10));
  ASSERT_EQ(S_OK, Move(30, 25));
  kest::test::LogCapture log;
  {
    kest::test::ScopedRefusedClass refused(CLSID_GeometryBag, E_OUTOFMEMORY);
    ASSERT_EQ(S_OK, refused.registered());
    EXPECT_EQ(S_FALSE, Up(30, 25));
  }
  EXPECT_EQ(std::vector<LONG>{0x311208}, log.Codes());
  EXPECT_EQ(VARIANT_FALSE, Finished());
  EXPECT_EQ(VARIANT_TRUE, Active());
  EXPECT_EQ(VARIANT_FALSE, CanUndo());
  ComPtr<IUnknown> none;
  EXPECT_EQ(S_FALSE, tool->get_Geometries(none.put()));
  // The next mouse-up delivers it.
  EXPECT_EQ(S_OK, Up(30, 25));
  EXPECT_EQ(VARIANT_TRUE, Finished());
  EXPECT_EQ((DrawBox{10, 10, 30, 25}), Bounds(Item(Result().get(), 0).get()));
}

// A second Activate kept the old first corner and the stopped rubber band, so every later drag
// gave the old rectangle again.
TEST_F(EnvelopeToolTest, SecondActivationDrawsANewRectangle) {
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Drag(10, 10, 30, 25);
  auto first = Result();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  EXPECT_TRUE(Log().OverlayClean()) << "the old rectangle's image goes";
  EXPECT_EQ(VARIANT_FALSE, Finished());
  Drag(50, 50, 60, 70);
  EXPECT_EQ((std::vector<DrawBox>{{50, 50, 60, 70}}), Bands());
  auto second = Result();
  EXPECT_TRUE(kest::SameObject(first.get(), second.get()));
  ASSERT_EQ(1, Count(second.get()));
  EXPECT_EQ((DrawBox{50, 50, 60, 70}), Bounds(Item(second.get(), 0).get()));
}

}  // namespace
