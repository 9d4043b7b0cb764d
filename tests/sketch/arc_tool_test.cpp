// The arc tool driven as a host drives it: a map from the display component, an edit provider
// editing a GeoPackage with a snap layer and the system snap agent, and mouse and key input in
// screen pixels. Checked: the sketch the tool hands out, its recorded steps with their undo and
// redo, its reports, what it draws and that no feedback image stays on the screen.
#include "sketch/arc_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "common/report_error.h"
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
using kest::platform::DrawEvent;
using kest::test::MakeBag;
using kest::test::MakePoint;
using kest::test::MakePolygon;
using kest::test::MakePolyline;
using kest::test::New;

constexpr SHORT kLeft = 1, kRight = 2, kCtrl = 2;
constexpr SHORT kEnter = 13, kEsc = 27;

// The map shows [0, 100] x [0, 100] on 400 x 400 pixels: 4 pixels a map unit, y up.
LONG Px(double x) {
  return static_cast<LONG>(std::lround(x * 4));
}
LONG Py(double y) {
  return static_cast<LONG>(std::lround((100 - y) * 4));
}

std::string Coords(IPoint* p) {
  double x = 0, y = 0;
  if (!p || FAILED(p->QueryCoords(&x, &y))) return "?";
  char text[64];
  std::snprintf(text, sizeof text, "%g %g", x, y);
  return text;
}

// A polyline or polygon as text: parts separated by " | ", each a list of segments
// ("A(from>to)" an arc, "L(from>to)" a line), a lone point "P(x y)", an empty part "-".
std::string Describe(IGeometry* shape) {
  LONG type = 0;
  if (!shape || FAILED(shape->get_GeometryType(&type))) return "?";
  std::string text = type == kGeometryPolygon    ? "polygon "
                     : type == kGeometryPolyline ? "polyline "
                                                 : "other ";
  auto parts = kest::QueryTo<IGeometryCollection>(shape);
  LONG count = 0;
  if (!parts || FAILED(parts->get_GeometryCount(&count))) return text + "?";
  for (LONG i = 0; i < count; ++i) {
    if (i) text += " | ";
    ComPtr<IGeometry> part;
    EXPECT_EQ(S_OK, parts->get_Geometry(i, part.put()));
    auto segments = part.As<ISegmentCollection>();
    auto points = part.As<IPointCollection>();
    LONG n = 0, m = 0;
    EXPECT_EQ(S_OK, segments->get_SegmentCount(&n));
    EXPECT_EQ(S_OK, points->get_PointCount(&m));
    if (n == 0) {
      ComPtr<IPoint> p;
      if (m > 0) {
        EXPECT_EQ(S_OK, points->get_Point(0, p.put()));
      }
      text += m == 0 ? "-" : "P(" + Coords(p.get()) + ")";
      continue;
    }
    for (LONG s = 0; s < n; ++s) {
      ComPtr<ISegment> segment;
      EXPECT_EQ(S_OK, segments->get_Segment(s, segment.put()));
      LONG kind = 0;
      EXPECT_EQ(S_OK, segment->get_SegmentType(&kind));
      ComPtr<IPoint> from, to;
      EXPECT_EQ(S_OK, segment->get_FromPoint(from.put()));
      EXPECT_EQ(S_OK, segment->get_ToPoint(to.put()));
      if (s) text += " ";
      text += (kind == kGeometryCircularArc ? "A(" : "L(") + Coords(from.get()) + ">" +
              Coords(to.get()) + ")";
    }
  }
  return text;
}

// The road host and a new arc tool.
class ArcToolTest : public kest::test::RoadHostTest {
 protected:
  void SetUp() override {
    RoadHostTest::SetUp();
    if (HasFatalFailure()) return;

    tool = New<IEditTool>(CLSID_ArcTool);
    ASSERT_TRUE(tool);
    stack = tool.As<IOperationStack>();
    operation = tool.As<IOperation>();
    ASSERT_TRUE(stack && operation);
  }

  void TearDown() override {
    tool = nullptr;
    stack = nullptr;
    operation = nullptr;
    RoadHostTest::TearDown();
  }

  // A polygon sketch: the tool continues an empty polygon.
  void SketchPolygons() { ASSERT_EQ(S_OK, tool->put_Geometries(MakeBag({MakePolygon({})}).get())); }
  void ActivateTool() { ASSERT_EQ(S_OK, tool->Activate(provider.get())); }

  HRESULT Move(double x, double y) { return tool->OnMouseMove(0, 0, Px(x), Py(y)); }
  HRESULT Down(double x, double y, SHORT button = kLeft, SHORT shift = 0) {
    return tool->OnMouseDown(button, shift, Px(x), Py(y));
  }
  // A click as a host forwards it: the pointer moves there, the button goes down and up.
  HRESULT Click(double x, double y, SHORT button = kLeft, SHORT shift = 0) {
    (void)Move(x, y);
    const HRESULT hr = Down(x, y, button, shift);
    (void)tool->OnMouseUp(button, shift, Px(x), Py(y));
    return hr;
  }
  void Clicks(const std::vector<kest::test::XY>& points) {
    for (const auto& p : points) {
      SCOPED_TRACE(testing::Message() << "click " << p.x << " " << p.y);
      EXPECT_EQ(S_OK, Click(p.x, p.y));
    }
  }

  // The first geometry of what get_Geometries hands out, as text; "none" without a result.
  std::string Sketch() {
    ComPtr<IUnknown> result;
    if (tool->get_Geometries(result.put()) != S_OK || !result) return "none";
    auto bag = result.As<IGeometryCollection>();
    ComPtr<IGeometry> first;
    if (!bag || FAILED(bag->get_Geometry(0, first.put()))) return "empty";
    return Describe(first.get());
  }
  std::vector<std::string> StepNames() {
    std::vector<std::string> names;
    LONG count = 0;
    EXPECT_EQ(S_OK, stack->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IOperation> step;
      EXPECT_EQ(S_OK, stack->get_Item(i, step.put()));
      kest::Bstr name;
      EXPECT_EQ(S_OK, step->get_Name(name.put()));
      names.push_back(name.utf8());
    }
    return names;
  }
  VARIANT_BOOL Active() {
    VARIANT_BOOL active = 1;
    EXPECT_EQ(S_OK, tool->get_Active(&active));
    return active;
  }
  VARIANT_BOOL Finished() {
    VARIANT_BOOL finished = 1;
    EXPECT_EQ(S_OK, tool->get_Finished(&finished));
    return finished;
  }
  const kest::platform::DrawLog& Log() { return *kest::platform::GetDrawLog(map.get()); }
  // The inverted images on the screen now, as "source shape".
  std::vector<std::string> Overlay() {
    std::vector<std::string> items;
    for (const auto& item : Log().overlay) items.push_back(item.source + " " + item.mapShape);
    return items;
  }
  std::vector<kest::platform::DrawBox> RefreshedAreas() {
    std::vector<kest::platform::DrawBox> areas;
    for (const auto& e : Log().entries)
      if (e.event == DrawEvent::kRefreshArea) areas.push_back(e.area);
    return areas;
  }

  ComPtr<IEditTool> tool;
  ComPtr<IOperationStack> stack;
  ComPtr<IOperation> operation;
};

TEST_F(ArcToolTest, NewToolIsAnEmptySketchToolThatSketchesPolylines) {
  kest::Bstr name, category;
  ASSERT_EQ(S_OK, tool->get_Name(name.put()));
  ASSERT_EQ(S_OK, tool->get_Category(category.put()));
  EXPECT_EQ("ArcTool", name.utf8());
  EXPECT_EQ("SketchTool", category.utf8());
  VARIANT_BOOL empty = 0;
  ASSERT_EQ(S_OK, operation->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  EXPECT_EQ("none", Sketch());

  ActivateTool();
  EXPECT_EQ(VARIANT_TRUE, Active());
  ASSERT_EQ(S_OK, operation->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_FALSE, empty);
  EXPECT_EQ("polyline -", Sketch());
  // Nothing to take from outside, and truncation of the tool itself changes nothing.
  EXPECT_EQ(S_FALSE, stack->Add(operation.get()));
  EXPECT_EQ(S_OK, stack->TruncateAfter(nullptr));
}

TEST_F(ArcToolTest, InactiveToolRefusesInputButKeyUp) {
  const auto refused = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(S_FALSE, Move(10, 10));
    EXPECT_EQ(S_FALSE, Down(10, 10));
    EXPECT_EQ(S_FALSE, tool->OnMouseUp(kLeft, 0, Px(10), Py(10)));
    EXPECT_EQ(S_FALSE, tool->OnDblClick());
    EXPECT_EQ(S_FALSE, tool->OnKeyDown(kEnter, 0));
    EXPECT_EQ(S_FALSE, tool->OnKeyDown(kEsc, 0));
    EXPECT_EQ(S_OK, tool->OnKeyUp(kEnter, 0));
  };
  refused("new tool");
  ActivateTool();
  Clicks({{10, 10}, {20, 20}, {30, 10}});
  ASSERT_EQ(S_OK, tool->OnKeyDown(kEnter, 0));
  refused("finished tool");
  EXPECT_EQ("polyline A(10 10>30 10)", Sketch());
}

TEST_F(ArcToolTest, ActivationAndInputErrorsAreReported) {
  kest::test::LogCapture log;
  EXPECT_EQ(E_INVALIDARG, tool->Activate(nullptr));
  EXPECT_EQ(E_INVALIDARG, tool->put_Geometries(nullptr));
  EXPECT_EQ(E_INVALIDARG, tool->get_Geometries(nullptr));
  auto mapless = New<IEditProvider>(CLSID_EditProvider);
  EXPECT_EQ(E_FAIL, tool->Activate(mapless.get()));
  EXPECT_EQ(VARIANT_FALSE, Active());
  // Only polygons and polylines can be continued; a refused input leaves the sketch unbuilt.
  EXPECT_EQ(E_FAIL, tool->put_Geometries(MakeBag({MakePoint(1, 1)}).get()));
  EXPECT_EQ(E_FAIL, tool->put_Geometries(MakePoint(1, 1).get()));
  EXPECT_EQ("none", Sketch());
  ActivateTool();
  EXPECT_EQ(E_FAIL, tool->Activate(provider.get()));
  EXPECT_EQ(VARIANT_TRUE, Active());
  EXPECT_EQ((std::vector<LONG>{0x31110B, 0x311109, 0x311109, 0x31110A}), log.Codes());
}

TEST_F(ArcToolTest, ArcsChainIntoOnePathAndFinishingHandsItOut) {
  ActivateTool();
  EXPECT_EQ(S_OK, Click(10, 10));
  EXPECT_EQ((std::vector<std::string>{"绘制点"}), StepNames());
  EXPECT_EQ("polyline P(10 10)", Sketch());
  EXPECT_EQ(S_OK, Click(20, 20));  // the through point records nothing
  EXPECT_EQ(1u, StepNames().size());
  // The rubber arc follows the pointer through the through point.
  ASSERT_EQ(S_OK, Move(30, 12));
  EXPECT_EQ(std::vector<std::string>{"RubberArcFeedback C(10 10, ~(20 20) 30 12)"}, Overlay());
  EXPECT_EQ(S_OK, Click(30, 10));
  EXPECT_EQ("polyline A(10 10>30 10)", Sketch());
  // Further arcs start at the end of the last one and take two clicks.
  Clicks({{40, 0}, {50, 10}});
  EXPECT_EQ("polyline A(10 10>30 10) A(30 10>50 10)", Sketch());
  EXPECT_EQ((std::vector<std::string>{"绘制点", "绘制圆弧", "绘制圆弧"}), StepNames());

  ASSERT_EQ(S_OK, Move(60, 20));
  EXPECT_EQ(S_OK, tool->OnKeyDown(kEnter, 0));
  EXPECT_EQ(VARIANT_TRUE, Finished());
  EXPECT_EQ(VARIANT_FALSE, Active());
  EXPECT_EQ("polyline A(10 10>30 10) A(30 10>50 10)", Sketch());
  EXPECT_TRUE(Log().OverlayClean()) << testing::PrintToString(Overlay());
}

TEST_F(ArcToolTest, FinishingByDoubleClickOrRightButton) {
  const struct {
    const char* how;
    bool rightButton;
  } cases[] = {{"double click", false}, {"right button", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_EQ(S_OK, tool->Deactivate());
    ActivateTool();
    Clicks({{10, 10}, {20, 20}, {30, 10}});
    if (c.rightButton)
      EXPECT_EQ(S_OK, Click(70, 70, kRight));  // the point is not added
    else
      EXPECT_EQ(S_OK, tool->OnDblClick());
    EXPECT_EQ(VARIANT_TRUE, Finished());
    EXPECT_EQ("polyline A(10 10>30 10)", Sketch());
  }
}

TEST_F(ArcToolTest, DegenerateArcIsRefusedAndTheNextClickIsAThroughPointAgain) {
  const struct {
    const char* what;
    kest::test::XY through, end;
  } cases[] = {
      {"on one line", {20, 10}, {30, 10}},
      {"end on the start", {20, 20}, {10, 10}},
      {"end on the through point", {20, 20}, {20, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, tool->Deactivate());
    ActivateTool();
    Clicks({{10, 10}, c.through});
    EXPECT_EQ(S_FALSE, Click(c.end.x, c.end.y));
    EXPECT_EQ(1u, StepNames().size());
    EXPECT_EQ("polyline P(10 10)", Sketch());
    EXPECT_TRUE(Log().OverlayClean()) << testing::PrintToString(Overlay());
    // The rubber arc starts over at the start point.
    ASSERT_EQ(S_OK, Move(14, 16));
    EXPECT_EQ(std::vector<std::string>{"RubberArcFeedback C(10 10, 14 16)"}, Overlay());
    Clicks({{14, 16}, {30, 10}});
    EXPECT_EQ("polyline A(10 10>30 10)", Sketch());
  }
}

TEST_F(ArcToolTest, FinishingAPolygonClosesOrDropsItsLastRing) {
  const struct {
    const char* what;
    std::vector<std::vector<kest::test::XY>> rings;
    std::vector<kest::test::XY> clicks;
    HRESULT enter;
    std::string sketch;
  } cases[] = {
      {"a ring of one arc is closed",
       {},
       {{10, 10}, {20, 20}, {30, 10}},
       S_OK,
       "polygon A(10 10>30 10) L(30 10>10 10)"},
      {"a ring of two arcs is closed",
       {},
       {{10, 10}, {20, 20}, {30, 10}, {20, 0}, {10, 5}},
       S_OK,
       "polygon A(10 10>30 10) A(30 10>10 5) L(10 5>10 10)"},
      {"a last ring of one line goes",
       {{{0, 0}, {0, 5}, {5, 5}, {0, 0}}, {{60, 60}, {70, 60}}},
       {},
       S_OK,
       "polygon L(0 0>0 5) L(0 5>5 5) L(5 5>0 0)"},
      {"an only ring of one line stays open",
       {{{60, 60}, {70, 60}}},
       {},
       S_FALSE,
       "polygon L(60 60>70 60)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, tool->Deactivate());
    ASSERT_EQ(S_OK, tool->put_Geometries(MakeBag({MakePolygon(c.rings)}).get()));
    ActivateTool();
    Clicks(c.clicks);
    EXPECT_EQ(c.enter, tool->OnKeyDown(kEnter, 0));
    EXPECT_EQ(c.enter == S_OK ? VARIANT_TRUE : VARIANT_FALSE, Finished());
    EXPECT_EQ(c.enter == S_OK ? VARIANT_FALSE : VARIANT_TRUE, Active());
    EXPECT_EQ(c.sketch, Sketch());
  }
}

TEST_F(ArcToolTest, ClosedInputRingContinuesAtItsLastRealVertex) {
  ASSERT_EQ(S_OK, tool->put_Geometries(
                      MakeBag({MakePolygon({{{10, 10}, {10, 30}, {30, 30}, {10, 10}}})}).get()));
  ActivateTool();
  EXPECT_EQ("polygon L(10 10>10 30) L(10 30>30 30)", Sketch());
  Clicks({{35, 20}, {30, 10}});
  ASSERT_EQ(S_OK, tool->OnKeyDown(kEnter, 0));
  EXPECT_EQ("polygon L(10 10>10 30) L(10 30>30 30) A(30 30>30 10) L(30 10>10 10)", Sketch());
}

TEST_F(ArcToolTest, EnterOnAnEmptySketchStopsTheToolWithoutFinishingIt) {
  const struct {
    const char* what;
    std::vector<kest::test::XY> clicks;
  } cases[] = {{"nothing drawn", {}}, {"a single point", {{10, 10}}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, tool->Deactivate());
    ActivateTool();
    Clicks(c.clicks);
    ASSERT_EQ(S_OK, Move(30, 30));
    EXPECT_EQ(S_FALSE, tool->OnKeyDown(kEnter, 0));
    EXPECT_EQ(VARIANT_FALSE, Active());
    EXPECT_EQ(VARIANT_FALSE, Finished());
    EXPECT_EQ(S_FALSE, Click(40, 40));
    EXPECT_TRUE(Log().OverlayClean()) << testing::PrintToString(Overlay());
  }
}

TEST_F(ArcToolTest, CtrlClickStartsANewPartAtTheClick) {
  ActivateTool();
  Clicks({{10, 10}, {20, 20}, {30, 10}});
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map.get()));
  EXPECT_EQ(S_OK, Click(60, 60, kLeft, kCtrl));
  // The view is not redrawn before the click draws the new part's first vertex.
  EXPECT_TRUE(RefreshedAreas().empty());
  EXPECT_EQ("polyline A(10 10>30 10) | P(60 60)", Sketch());
  Clicks({{70, 70}, {80, 60}});
  EXPECT_EQ("polyline A(10 10>30 10) | A(60 60>80 60)", Sketch());
  EXPECT_EQ(4u, StepNames().size());

  // A polygon's ring is closed back to its first vertex when the next one starts.
  ASSERT_EQ(S_OK, tool->Deactivate());
  SketchPolygons();
  ActivateTool();
  Clicks({{10, 10}, {20, 20}, {30, 10}});
  EXPECT_EQ(S_OK, Click(60, 60, kLeft, kCtrl));
  EXPECT_EQ("polygon A(10 10>30 10) L(30 10>10 10) | P(60 60)", Sketch());
}

TEST_F(ArcToolTest, EscThrowsAwayThePartBeingDrawn) {
  ActivateTool();
  // An arc bulging above its three points, then a through point of the next arc.
  Clicks({{10, 50}, {12, 56}, {30, 50}, {40, 40}});
  ASSERT_EQ(S_OK, Move(45, 45));
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map.get()));
  EXPECT_EQ(S_FALSE, tool->OnKeyDown(kEsc, 0));
  EXPECT_EQ(VARIANT_TRUE, Active());
  EXPECT_EQ("polyline -", Sketch());
  LONG count = -1;
  ASSERT_EQ(S_OK, stack->get_Count(&count));
  EXPECT_EQ(0, count);
  VARIANT_BOOL canUndo = -1;
  ASSERT_EQ(S_OK, operation->get_CanUndo(&canUndo));
  EXPECT_EQ(VARIANT_FALSE, canUndo);
  // The area redrawn covers every clicked point, the pointer and the arc's top at (20 60).
  const auto areas = RefreshedAreas();
  ASSERT_EQ(1u, areas.size());
  EXPECT_LE(areas[0].xmin, 10);
  EXPECT_GE(areas[0].xmax, 45);
  EXPECT_LE(areas[0].ymin, 40);
  EXPECT_GE(areas[0].ymax, 60);
  EXPECT_TRUE(Log().OverlayClean()) << testing::PrintToString(Overlay());
  // The next click starts a new part.
  EXPECT_EQ(S_OK, Click(70, 10));
  EXPECT_EQ("polyline P(70 10)", Sketch());
  EXPECT_EQ((std::vector<std::string>{"绘制点"}), StepNames());
}

TEST_F(ArcToolTest, StepsAreUndoneAndRedoneOneAtATimeAndAsAWhole) {
  ActivateTool();
  Clicks({{10, 10}, {20, 20}, {30, 10}, {40, 0}, {50, 10}});
  ASSERT_EQ(S_OK, tool->OnKeyDown(kEnter, 0));
  const std::string whole = "polyline A(10 10>30 10) A(30 10>50 10)";
  const struct {
    const char* call;
    std::string sketch;
  } steps[] = {
      {"undo", "polyline A(10 10>30 10)"},
      {"undo", "polyline P(10 10)"},
      {"undo", "polyline -"},
      {"redo", "polyline P(10 10)"},
      {"redo", "polyline A(10 10>30 10)"},
      {"redo", whole},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(testing::Message() << s.call << " to " << s.sketch);
    EXPECT_EQ(S_OK, std::string(s.call) == "undo" ? stack->Undo() : stack->Redo());
    EXPECT_EQ(s.sketch, Sketch());
    // Undoing a step of a finished tool puts it back into drawing.
    EXPECT_EQ(VARIANT_TRUE, Active());
    EXPECT_EQ(VARIANT_FALSE, Finished());
  }
  // The tool drawing again continues from the end of the sketch.
  Clicks({{60, 0}, {70, 10}});
  EXPECT_EQ("polyline A(10 10>30 10) A(30 10>50 10) A(50 10>70 10)", Sketch());

  // As one operation: everything at once, the flags unchanged.
  ASSERT_EQ(S_OK, operation->Undo());
  EXPECT_EQ("polyline -", Sketch());
  EXPECT_EQ(VARIANT_TRUE, Active());
  ASSERT_EQ(S_OK, operation->Redo());
  EXPECT_EQ("polyline A(10 10>30 10) A(30 10>50 10) A(50 10>70 10)", Sketch());
  EXPECT_EQ(S_OK, Move(75, 15));
  EXPECT_EQ(std::vector<std::string>{"RubberArcFeedback C(70 10, 75 15)"}, Overlay());
}

TEST_F(ArcToolTest, RecordingMakesTheToolTheLastStepOfTheHostStack) {
  auto host = New<IOperationStack>(CLSID_OperationStack);
  // A later entry of the host's stack: another active tool (not empty, so no scan drops it).
  auto later = New<IEditTool>(CLSID_ArcTool);
  ASSERT_EQ(S_OK, later->Activate(provider.get()));
  ActivateTool();
  Clicks({{10, 10}});
  ASSERT_EQ(S_OK, host->Add(operation.get()));
  ASSERT_EQ(S_OK, host->Add(later.As<IOperation>().get()));
  LONG count = 0;
  ASSERT_EQ(S_OK, host->get_Count(&count));
  ASSERT_EQ(2, count);
  Clicks({{20, 20}, {30, 10}});
  ASSERT_EQ(S_OK, host->get_Count(&count));
  EXPECT_EQ(1, count);
  ASSERT_EQ(S_OK, host->Clear());
}

TEST_F(ArcToolTest, PointsAreSnappedToTheSnapLayerAndTheSketch) {
  AddSnapAgent();
  ActivateTool();
  // The first vertex onto the road's vertex, the end of the third arc onto the sketch's own.
  Clicks({{90.5, 89.4}, {85, 70}, {70, 70}, {60, 60}, {50, 70}, {60, 80}, {70.6, 70.5}});
  EXPECT_EQ("polyline A(90 90>70 70) A(70 70>50 70) A(50 70>70 70)", Sketch());
}

TEST_F(ArcToolTest, DeactivateLeavesAnEmptyToolAndACleanScreen) {
  ActivateTool();
  Clicks({{10, 10}, {20, 20}});
  ASSERT_EQ(S_OK, Move(30, 12));
  ASSERT_FALSE(Log().OverlayClean());
  ASSERT_EQ(S_OK, tool->Deactivate());
  EXPECT_TRUE(Log().OverlayClean()) << testing::PrintToString(Overlay());
  EXPECT_EQ(VARIANT_FALSE, Active());
  VARIANT_BOOL empty = 0;
  ASSERT_EQ(S_OK, operation->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  EXPECT_EQ("none", Sketch());
  // Clear on the tool as a stack does the same.
  ActivateTool();
  ASSERT_EQ(S_OK, stack->Clear());
  EXPECT_EQ(VARIANT_FALSE, Active());
}

// --- Faults of the tool as first designed, each mended.

// The arc ended at the pointer's last move while the next arc started at the click, so a click
// without a move before it left a gap in the part.
TEST_F(ArcToolTest, ClickWithoutAMoveEndsTheArcThere) {
  ActivateTool();
  for (const kest::test::XY& p : std::vector<kest::test::XY>{{10, 10}, {20, 20}})
    ASSERT_EQ(S_OK, Click(p.x, p.y));
  ASSERT_EQ(S_OK, Move(25, 25));
  ASSERT_EQ(S_OK, Down(30, 10));
  ASSERT_EQ(S_OK, Down(40, 0));
  ASSERT_EQ(S_OK, Down(50, 10));
  EXPECT_EQ("polyline A(10 10>30 10) A(30 10>50 10)", Sketch());
}

// A reset tool made active by an undo of its (empty) stack refused every later Activate.
TEST_F(ArcToolTest, UndoOnAResetToolLeavesItInactive) {
  ActivateTool();
  ASSERT_EQ(S_OK, tool->Deactivate());
  EXPECT_EQ(S_FALSE, stack->Undo());
  EXPECT_EQ(VARIANT_FALSE, Active());
  EXPECT_EQ(S_OK, tool->Activate(provider.get()));
}

// Finishing removed an empty last part but kept drawing into it, so what a reactivated tool drew
// never reached the sketch.
TEST_F(ArcToolTest, ReactivatedToolDrawsIntoTheSketchAfterAnEmptyPartWasRemoved) {
  ActivateTool();
  Clicks({{10, 10}, {20, 20}, {30, 10}});
  ASSERT_EQ(S_OK, Click(60, 60, kLeft, kCtrl));
  ASSERT_EQ(S_OK, tool->OnKeyDown(kEnter, 0));
  EXPECT_EQ("polyline A(10 10>30 10)", Sketch());
  ActivateTool();
  Clicks({{40, 0}, {50, 10}});
  EXPECT_EQ("polyline A(10 10>30 10) A(30 10>50 10)", Sketch());
}

// A through point left from before finishing made the first click after a new Activate an end
// click on a rubber arc that had none: the click was lost and the rubber arc stopped for good.
TEST_F(ArcToolTest, ReactivatedToolWaitsForANewThroughPoint) {
  ActivateTool();
  Clicks({{10, 10}, {20, 20}, {30, 10}, {40, 0}});
  ASSERT_EQ(S_OK, tool->OnKeyDown(kEnter, 0));
  ActivateTool();
  Clicks({{40, 20}, {50, 10}});
  EXPECT_EQ("polyline A(10 10>30 10) A(30 10>50 10)", Sketch());
  ASSERT_EQ(S_OK, Move(55, 15));
  EXPECT_EQ(std::vector<std::string>{"RubberArcFeedback C(50 10, 55 15)"}, Overlay());
}

// Without a rubber arc the first click used to keep its start point but record no vertex.
TEST_F(ArcToolTest, FirstClickWithoutARubberArcChangesNothing) {
  ActivateTool();
  kest::test::LogCapture log;
  {
    kest::test::ScopedRefusedClass refused(CLSID_RubberArcFeedback, E_OUTOFMEMORY);
    ASSERT_EQ(S_OK, refused.registered());
    EXPECT_EQ(S_FALSE, Click(10, 10));
  }
  EXPECT_TRUE(log.Codes().empty());
  EXPECT_EQ("polyline -", Sketch());
  EXPECT_TRUE(StepNames().empty());
  Clicks({{10, 10}, {20, 20}, {30, 10}});
  EXPECT_EQ("polyline A(10 10>30 10)", Sketch());
}

// Finishing closes the ring with a straight segment; a new Activate did not open it again, so the
// next arcs were appended after that closing segment.
TEST_F(ArcToolTest, ReactivatedPolygonGoesOnFromItsLastRealVertex) {
  SketchPolygons();
  ActivateTool();
  Clicks({{10, 50}, {30, 70}, {50, 50}});
  ASSERT_EQ(S_OK, tool->OnKeyDown(kEnter, 0));
  EXPECT_EQ("polygon A(10 50>50 50) L(50 50>10 50)", Sketch());
  ActivateTool();
  Clicks({{30, 30}, {10, 50}});
  ASSERT_EQ(S_OK, tool->OnKeyDown(kEnter, 0));
  EXPECT_EQ("polygon A(10 50>50 50) A(50 50>10 50)", Sketch());
}

// Restoring a step opened every closed ring: the redone arc that closed the ring was lost and
// Enter closed the ring with a straight segment instead.
TEST_F(ArcToolTest, RedoneArcThatClosedTheRingStays) {
  const struct {
    const char* how;
    bool wholeTool;
  } cases[] = {{"one step through IOperationStack", false},
               {"everything through IOperation", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    ASSERT_EQ(S_OK, tool->Deactivate());
    SketchPolygons();
    ActivateTool();
    Clicks({{10, 50}, {30, 70}, {50, 50}, {30, 30}, {10, 50}});
    ASSERT_EQ(S_OK, c.wholeTool ? operation->Undo() : stack->Undo());
    ASSERT_EQ(S_OK, c.wholeTool ? operation->Redo() : stack->Redo());
    EXPECT_EQ("polygon A(10 50>50 50) A(50 50>10 50)", Sketch());
    ASSERT_EQ(S_OK, tool->OnKeyDown(kEnter, 0));
    EXPECT_EQ("polygon A(10 50>50 50) A(50 50>10 50)", Sketch());
  }
}

// One click and Enter doubled the clicked point: the next arc after a new Activate began after a
// zero-length segment.
TEST_F(ArcToolTest, RefusedFinishLeavesNoZeroLengthSegment) {
  ActivateTool();
  Clicks({{10, 50}});
  EXPECT_EQ(S_FALSE, tool->OnKeyDown(kEnter, 0));
  ActivateTool();
  Clicks({{30, 70}, {50, 50}});
  ASSERT_EQ(S_OK, tool->OnKeyDown(kEnter, 0));
  EXPECT_EQ("polyline A(10 50>50 50)", Sketch());
}

// The routine that appends a zero-length arc at the start point as a recorded step.
TEST_F(ArcToolTest, AddZeroLengthArcRecordsAStepAtTheStartPoint) {
  auto* arcTool = static_cast<kest::edit::CArcTool*>(tool.get());
  ActivateTool();
  EXPECT_EQ(S_FALSE, arcTool->AddZeroLengthArc());
  EXPECT_EQ(std::vector<std::string>{}, StepNames());
  Clicks({{10, 50}, {30, 70}, {50, 50}});
  ASSERT_EQ(S_OK, arcTool->AddZeroLengthArc());
  EXPECT_EQ("polyline A(10 50>50 50) A(50 50>50 50)", Sketch());
  EXPECT_EQ((std::vector<std::string>{"绘制点", "绘制圆弧", "绘制圆弧"}), StepNames());
  ASSERT_EQ(S_OK, stack->Undo());
  EXPECT_EQ("polyline A(10 50>50 50)", Sketch());
}

}  // namespace
