// The line tool driven as a host drives it: an edit provider on a map of the display component,
// screen-pixel input, the sketch read back through get_Geometries, the steps on the tool's stack
// and the host's stack, snapping through the system snap agent over a GeoPackage layer, and what
// the tool leaves in the display's draw log and overlay.
#include "sketch/line_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "editor/kest_operation.h"
#include "kestedit/edit_provider.h"
#include "kestedit/edit_tool.h"
#include "kestedit/snap.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestrt/connection.h"
#include "kestrt/creation.h"
#include "support/log_capture.h"
#include "support/module_classes.h"
#include "support/platform_fixture.h"
#include "support/refused_class.h"
#include "support/shapes.h"

namespace kest::edit {
namespace {

using kest::ComPtr;
using kest::test::MakeBag;
using kest::test::MakePath;
using kest::test::MakePoint;
using kest::test::MakePolygon;
using kest::test::MakePolyline;
using kest::test::XY;
using Parts = std::vector<std::vector<XY>>;

// The map is 400 x 400 pixels over [0, 100] x [0, 100]: four pixels a map unit, y down.
LONG Px(double x) {
  return std::lround(x * 4);
}
LONG Py(double y) {
  return std::lround((100 - y) * 4);
}

constexpr XY A{10, 10}, B{30, 10}, C{30, 30}, D{50, 50}, E{60, 50}, F{60, 70};
constexpr std::u16string_view kPointStep = u"绘制点";
constexpr std::u16string_view kLineStep = u"绘制折线";

// One input event: a left click, a Ctrl + left click, a right click, a click of another button,
// a move, a key or a double click.
struct Act {
  enum Kind { kLeft, kCtrl, kRight, kOther, kMove, kKey, kDouble } kind;
  XY at{0, 0};
  SHORT key = 0;
};
Act L(XY p) {
  return {Act::kLeft, p};
}
Act Ctrl(XY p) {
  return {Act::kCtrl, p};
}
Act R(XY p) {
  return {Act::kRight, p};
}
Act Other(XY p) {
  return {Act::kOther, p};
}
Act M(XY p) {
  return {Act::kMove, p};
}
Act Key(SHORT key) {
  return {Act::kKey, {0, 0}, key};
}
Act Dbl() {
  return {Act::kDouble};
}
const Act kEnter = Key(13), kEsc = Key(27);

ComPtr<IGeometry> MakeMultipoint(const std::vector<XY>& points) {
  auto multi = kest::test::New<IPointCollection>(CLSID_Multipoint);
  for (const XY& p : points) EXPECT_EQ(S_OK, multi->AddPoint(MakePoint(p.x, p.y).get()));
  return multi.As<IGeometry>();
}

// The expected sketch of a kind: the parts as paths, rings (closing point given) or points.
ComPtr<IGeometry> Expected(LONG kind, const Parts& parts) {
  if (kind == kGeometryPolygon) return MakePolygon(parts);
  if (kind == kGeometryMultipoint)
    return MakeMultipoint(parts.empty() ? std::vector<XY>{} : parts[0]);
  return MakePolyline(parts);
}

// An empty sketch of a kind, as the create-feature tool hands it in.
ComPtr<IGeometry> EmptyOf(LONG kind) {
  if (kind == kGeometryPolygon) return kest::test::New<IGeometry>(CLSID_Polygon);
  if (kind == kGeometryMultipoint) return kest::test::New<IGeometry>(CLSID_Multipoint);
  return kest::test::New<IGeometry>(CLSID_Polyline);
}

class LineToolTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, kest::test::UsePlatform());
    ASSERT_EQ(S_OK, kest::test::UseModuleClasses());
    ASSERT_EQ(S_OK, kest::platform::CreateMap(400, 400, 0, 0, 100, 100, map.put()));
    provider = kest::test::New<IEditProvider>(CLSID_EditProvider);
    ASSERT_TRUE(provider);
    ASSERT_EQ(S_OK, provider->put_Map(map.get()));
    tool = NewTool();
    ASSERT_TRUE(tool);
  }

  static ComPtr<IEditTool> NewTool() { return kest::test::New<IEditTool>(CLSID_LineTool); }

  ComPtr<IOperationStack> Stack() const { return tool.As<IOperationStack>(); }
  ComPtr<IOperation> Operation() const { return tool.As<IOperation>(); }

  // Starts the tool on a sketch of kind (the default polyline when kind is 0).
  void Start(LONG kind = 0) {
    if (kind) {
      ASSERT_EQ(S_OK, tool->put_Geometries(MakeBag({EmptyOf(kind)}).get()));
    }
    ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  }

  HRESULT Do(const Act& a) {
    const LONG x = Px(a.at.x), y = Py(a.at.y);
    switch (a.kind) {
      case Act::kLeft:
        return tool->OnMouseDown(1, 0, x, y);
      case Act::kCtrl:
        return tool->OnMouseDown(1, 2, x, y);
      case Act::kRight:
        return tool->OnMouseDown(2, 0, x, y);
      case Act::kOther:
        return tool->OnMouseDown(4, 0, x, y);
      case Act::kMove:
        return tool->OnMouseMove(0, 0, x, y);
      case Act::kKey:
        return tool->OnKeyDown(a.key, 0);
      case Act::kDouble:
        return tool->OnDblClick();
    }
    return E_FAIL;
  }
  void Run(const std::vector<Act>& acts) {
    for (const Act& a : acts) {
      const HRESULT hr = Do(a);
      if (a.kind == Act::kKey) {
        // A key answers S_OK exactly when the tool is finished afterwards.
        EXPECT_EQ(Finished() ? S_OK : S_FALSE, hr);
      } else {
        EXPECT_TRUE(SUCCEEDED(hr)) << hr;
      }
    }
  }

  // The first item of a fresh copy of the result (null when there is none).
  ComPtr<IGeometry> Sketch() const {
    ComPtr<IUnknown> bag;
    if (FAILED(tool->get_Geometries(bag.put())) || !bag) return nullptr;
    auto items = bag.As<IGeometryCollection>();
    ComPtr<IGeometry> first;
    if (!items || FAILED(items->get_Geometry(0, first.put()))) return nullptr;
    return first;
  }
  void ExpectSketch(LONG kind, const Parts& parts) const {
    auto sketch = Sketch();
    ASSERT_TRUE(sketch);
    auto expected = Expected(kind, parts);
    EXPECT_TRUE(kest::test::SameShape(sketch.get(), expected.get()))
        << "got " << Shape(sketch.get());
  }
  // The vertices of every part, for failure messages.
  static std::string Shape(IGeometry* geometry) {
    std::string text;
    auto describe = [&](IUnknown* part) {
      auto points = kest::QueryTo<IPointCollection>(part);
      LONG n = 0;
      if (!points || FAILED(points->get_PointCount(&n))) return;
      text += "(";
      for (LONG i = 0; i < n; ++i) {
        ComPtr<IPoint> p;
        double x = 0, y = 0;
        if (SUCCEEDED(points->get_Point(i, p.put())) && SUCCEEDED(p->QueryCoords(&x, &y)))
          text += (i ? ", " : "") + std::to_string(x) + " " + std::to_string(y);
      }
      text += ")";
    };
    LONG type = 0;
    (void)geometry->get_GeometryType(&type);
    auto parts = kest::QueryTo<IGeometryCollection>(geometry);
    if (type == kGeometryMultipoint || !parts) {
      describe(geometry);
      return text;
    }
    LONG count = 0;
    (void)parts->get_GeometryCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IGeometry> part;
      if (SUCCEEDED(parts->get_Geometry(i, part.put()))) describe(part.get());
    }
    return text;
  }

  bool Active() const {
    VARIANT_BOOL b = 7;
    EXPECT_EQ(S_OK, tool->get_Active(&b));
    return b == VARIANT_TRUE;
  }
  bool Finished() const {
    VARIANT_BOOL b = 7;
    EXPECT_EQ(S_OK, tool->get_Finished(&b));
    return b == VARIANT_TRUE;
  }
  bool CanUndo() const {
    VARIANT_BOOL b = 7;
    EXPECT_EQ(S_OK, Operation()->get_CanUndo(&b));
    return b == VARIANT_TRUE;
  }
  bool CanRedoStep() const {
    VARIANT_BOOL b = 7;
    EXPECT_EQ(S_OK, Stack()->get_CanRedo(&b));
    return b == VARIANT_TRUE;
  }
  // The names of the steps on the tool's private stack, in order.
  std::vector<std::u16string> Steps() const {
    std::vector<std::u16string> names;
    LONG count = 0;
    EXPECT_EQ(S_OK, Stack()->get_Count(&count));
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IOperation> op;
      EXPECT_EQ(S_OK, Stack()->get_Item(i, op.put()));
      kest::Bstr name;
      EXPECT_EQ(S_OK, op->get_Name(name.put()));
      names.emplace_back(name.view());
    }
    return names;
  }

  const kest::platform::DrawLog& Log() const { return *kest::platform::GetDrawLog(map.get()); }
  // The map shapes of the tool's inverted images on the screen now.
  std::vector<std::string> Overlay() const {
    std::vector<std::string> shapes;
    for (const auto& item : Log().overlay) shapes.push_back(item.mapShape);
    return shapes;
  }

  ComPtr<IMap> map;
  ComPtr<IEditProvider> provider;
  ComPtr<IEditTool> tool;
  kest::test::LogCapture reports;
};

// --- Sketching and finishing ------------------------------------------------------------------

struct SketchCase {
  const char* name;
  LONG kind;  // 0: the tool's default (a polyline)
  std::vector<Act> acts;
  bool finished;
  LONG resultKind;
  Parts parts;
  std::vector<std::u16string_view> steps;
};

TEST_F(LineToolTest, SketchesAndFinishes) {
  const auto P = kPointStep, S = kLineStep;
  const SketchCase cases[] = {
      {"two clicks and Enter", 0, {L(A), L(B), kEnter}, true, 6, {{A, B}}, {P, S}},
      {"a double click", 0, {L(A), L(B), L(C), Dbl()}, true, 6, {{A, B, C}}, {P, S, S}},
      {"the right button adds no point", 0, {L(A), L(B), R(C)}, true, 6, {{A, B}}, {P, S}},
      {"other buttons add nothing", 0, {L(A), Other(C), L(B), kEnter}, true, 6, {{A, B}}, {P, S}},
      {"a polygon is closed, unrecorded",
       3,
       {L(A), L(B), L(C), kEnter},
       true,
       3,
       {{A, B, C, A}},
       {P, S, S}},
      {"one straight segment is no polygon", 3, {L(A), L(B), kEnter}, false, 3, {{A, B}}, {P, S}},
      {"Ctrl starts a new path",
       0,
       {L(A), L(B), Ctrl(C), L(D), kEnter},
       true,
       6,
       {{A, B}, {C, D}},
       {P, S, P, S}},
      {"an empty last path is removed",
       0,
       {L(A), L(B), Ctrl(C), kEnter},
       true,
       6,
       {{A, B}},
       {P, S, P}},
      {"Ctrl closes a ring and starts one",
       3,
       {L(A), L(B), L(C), Ctrl(D), L(E), L(F), kEnter},
       true,
       3,
       {{A, B, C, A}, {D, E, F, D}},
       {P, S, S, P, S, S}},
      {"a second ring of one segment is not finished",
       3,
       {L(A), L(B), L(C), Ctrl(D), L(E), kEnter},
       false,
       3,
       {{A, B, C, A}, {D, E}},
       {P, S, S, P, S}},
      {"points of a multipoint", 5, {L(A), L(B), kEnter}, true, 5, {{A, B}}, {P, P}},
      // A finish of a lone vertex is refused without doubling it: a doubled vertex would be a
      // zero-length segment of the finished sketch.
      {"a lone vertex is not finished", 0, {L(A), kEnter}, false, 6, {{A}}, {P}},
      {"nor by a second finish", 0, {L(A), kEnter, kEnter}, false, 6, {{A}}, {P}},
      {"drawing goes on after a refused finish",
       0,
       {L(A), M(E), kEnter, L(B), L(C), kEnter},
       true,
       6,
       {{A, B, C}},
       {P, S, S}},
      {"Esc clears the part being drawn",
       0,
       {L(A), L(B), kEsc, L(C), L(D), kEnter},
       true,
       6,
       {{C, D}},
       {P, S}},
      {"Esc keeps the earlier parts",
       0,
       {L(A), L(B), Ctrl(C), L(D), kEsc, L(E), L(F), kEnter},
       true,
       6,
       {{A, B}, {E, F}},
       {P, S}},
      {"Esc of a lone vertex", 0, {L(A), kEsc, L(B), L(C), kEnter}, true, 6, {{B, C}}, {P, S}},
  };
  for (const SketchCase& c : cases) {
    SCOPED_TRACE(c.name);
    tool = NewTool();
    Start(c.kind);
    Run(c.acts);
    EXPECT_EQ(c.finished, Finished());
    EXPECT_EQ(!c.finished, Active());
    ExpectSketch(c.resultKind, c.parts);
    EXPECT_EQ(std::vector<std::u16string>(c.steps.begin(), c.steps.end()), Steps());
    EXPECT_TRUE(reports.Codes().empty());
  }
}

// Esc leaves nothing to undo; the tool stays active and unfinished.
TEST_F(LineToolTest, EscEmptiesThePrivateStack) {
  Start();
  Run({L(A), L(B)});
  EXPECT_TRUE(CanUndo());
  EXPECT_EQ(S_FALSE, tool->OnKeyDown(27, 0));
  EXPECT_FALSE(CanUndo());
  EXPECT_TRUE(Active());
  EXPECT_FALSE(Finished());
}

// --- The rubber lines on the display ----------------------------------------------------------

struct RubberCase {
  const char* name;
  LONG kind;
  std::vector<Act> acts;
  std::vector<std::string> overlay;  // after the acts
};

TEST_F(LineToolTest, RubberLinesFollowThePointerAndGo) {
  const RubberCase cases[] = {
      {"nothing before the first move", 0, {L(A)}, {}},
      {"from the last vertex", 0, {L(A), M(D)}, {"C(10 10, 50 50)"}},
      {"a taken segment leaves no image", 0, {L(A), M(D), L(B)}, {}},
      {"from the new vertex", 0, {L(A), M(D), L(B), M(D)}, {"C(30 10, 50 50)"}},
      {"a polygon of two segments gets its closing line",
       3,
       {L(A), L(B), L(C), M(D)},
       {"C(30 30, 50 50)", "C(10 10, 50 50)"}},
      {"one straight segment has none", 3, {L(A), L(B), M(D)}, {"C(30 10, 50 50)"}},
      {"finishing erases both", 3, {L(A), L(B), L(C), M(D), kEnter}, {}},
      {"Esc erases them, and they do not come back", 3, {L(A), L(B), L(C), M(D), kEsc, M(E)}, {}},
      {"a refused finish stops the rubber line",
       0,
       {L(A), M(D), kEnter, M(E)},
       {"C(10 10, 50 50)"}},
      {"which goes when drawing goes on", 0, {L(A), M(D), kEnter, L(B)}, {}},
      {"a multipoint has none", 5, {L(A), M(D), L(B), M(E)}, {}},
  };
  for (const RubberCase& c : cases) {
    SCOPED_TRACE(c.name);
    tool = NewTool();
    ASSERT_EQ(S_OK, map.As<IMapView>()->Refresh());
    ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map.get()));
    Start(c.kind);
    Run(c.acts);
    EXPECT_EQ(c.overlay, Overlay());
    if (c.kind == kGeometryMultipoint) {
      for (const auto& entry : Log().entries) EXPECT_NE("RubberLineFeedback", entry.source);
    }
  }
}

TEST_F(LineToolTest, DrawsTheSketchInNormalMode) {
  Start();
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map.get()));
  Run({L(A), L(B)});
  bool drawn = false;
  for (const auto& entry : Log().entries) {
    if (entry.event != kest::platform::DrawEvent::kDrawGeometry || !entry.source.empty()) continue;
    EXPECT_NE(kDrawModeInvert, entry.mode);
    if (entry.geometryType == kGeometryPolyline && entry.mapShape == "C(10 10, 30 10)")
      drawn = true;
  }
  EXPECT_TRUE(drawn);
}

// After the host repainted the view, Refresh draws the sketch and the rubber line again.
TEST_F(LineToolTest, RefreshRedrawsAfterARepaint) {
  Start();
  Run({L(A), L(B), M(D)});
  ASSERT_EQ(S_OK, map.As<IMapView>()->Refresh());
  EXPECT_TRUE(Overlay().empty());
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map.get()));
  EXPECT_EQ(S_OK, tool->Refresh());
  EXPECT_EQ(std::vector<std::string>{"C(30 10, 50 50)"}, Overlay());
  bool sketchDrawn = false;
  for (const auto& entry : Log().entries)
    sketchDrawn |= entry.geometryType == kGeometryPolyline && entry.mapShape == "C(10 10, 30 10)";
  EXPECT_TRUE(sketchDrawn);
}

// --- Undo and redo ----------------------------------------------------------------------------

TEST_F(LineToolTest, UndoAndRedoVertexByVertex) {
  Start();
  Run({L(A), L(B), L(C)});
  ASSERT_EQ(S_OK, Stack()->Undo());
  ExpectSketch(6, {{A, B}});
  ASSERT_EQ(S_OK, Stack()->UndoStep());
  ExpectSketch(6, {{A}});
  ASSERT_EQ(S_OK, Stack()->Redo());
  ExpectSketch(6, {{A, B}});
  EXPECT_TRUE(CanRedoStep());
  // A new vertex continues from the restored one and cuts the redo tail.
  Run({M(D), L(D)});
  ExpectSketch(6, {{A, B, D}});
  EXPECT_FALSE(CanRedoStep());
  EXPECT_EQ(3u, Steps().size());
}

TEST_F(LineToolTest, UndoOfAFinishedToolReopensIt) {
  Start(kGeometryPolygon);
  Run({L(A), L(B), L(C), L(D), kEnter});
  ASSERT_TRUE(Finished());
  ASSERT_EQ(S_OK, Stack()->Undo());
  EXPECT_TRUE(Active());
  EXPECT_FALSE(Finished());
  ExpectSketch(3, {{A, B, C}});
  Run({L(E), kEnter});
  ExpectSketch(3, {{A, B, C, E, A}});
}

// The tool as one operation of the host: everything at once, flags untouched.
TEST_F(LineToolTest, UndoAndRedoOfEverything) {
  Start();
  Run({L(A), L(B), L(C), kEnter});
  ASSERT_EQ(S_OK, Operation()->Undo());
  auto sketch = Sketch();
  ASSERT_TRUE(sketch);
  VARIANT_BOOL empty = 0;
  EXPECT_EQ(S_OK, sketch->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  EXPECT_TRUE(Finished());
  EXPECT_FALSE(Active());
  ASSERT_EQ(S_OK, Operation()->Redo());
  ExpectSketch(6, {{A, B, C}});
  EXPECT_TRUE(Overlay().empty());
}

// The routine that appends a zero-length segment at the last vertex as a recorded step.
TEST_F(LineToolTest, AddZeroLengthLineRecordsAStepAtTheLastVertex) {
  const std::u16string P(kPointStep), S(kLineStep);
  const struct {
    const char* what;
    LONG kind;
    std::vector<Act> acts;
    HRESULT result;
    Parts parts;
    std::vector<std::u16string> steps;
  } cases[] = {
      {"after a lone vertex", 0, {L(A)}, S_OK, {{A, A}}, {P, S}},
      {"after a segment", 3, {L(A), L(B)}, S_OK, {{A, B, B}}, {P, S, S}},
      {"before any vertex", 0, {}, S_FALSE, {{}}, {}},
      {"on a multipoint", 5, {L(A)}, S_FALSE, {{A}}, {P}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    tool = NewTool();
    Start(c.kind);
    Run(c.acts);
    EXPECT_EQ(c.result, static_cast<CLineTool*>(tool.get())->AddZeroLengthLine());
    ExpectSketch(c.kind ? c.kind : 6, c.parts);
    EXPECT_EQ(c.steps, Steps());
    if (c.result == S_OK) {
      ASSERT_EQ(S_OK, Stack()->Undo());
      EXPECT_EQ(c.steps.size(), Steps().size());
      auto parts = c.parts;
      parts[0].pop_back();
      ExpectSketch(c.kind ? c.kind : 6, parts);
    }
  }
}

// Each state of the sketch is held once: the steps of consecutive clicks share it.
TEST_F(LineToolTest, ConsecutiveStepsShareTheSketchBetweenThem) {
  Start();
  Run({L(A), L(B), L(C)});
  auto step = [&](LONG i) {
    ComPtr<IOperation> op;
    EXPECT_EQ(S_OK, Stack()->get_Item(i, op.put()));
    return ComPtr<CKestOperation>(static_cast<CKestOperation*>(op.get()));
  };
  ASSERT_TRUE(step(0) && step(1) && step(2));
  EXPECT_EQ(step(0)->AfterStep(), step(1)->BeforeStep());
  EXPECT_EQ(step(1)->AfterStep(), step(2)->BeforeStep());
  ASSERT_EQ(S_OK, Stack()->Undo());
  ASSERT_EQ(S_OK, Stack()->Undo());
  ExpectSketch(6, {{A}});
  ASSERT_EQ(S_OK, Stack()->Redo());
  ExpectSketch(6, {{A, B}});
}

// The closing segment of a finished polygon is no recorded step: the host taking back and
// redoing everything got the open ring back while the tool stayed finished.
TEST_F(LineToolTest, RedoOfAFinishedPolygonClosesItsRingAgain) {
  Start(kGeometryPolygon);
  Run({L(A), L(B), L(C), kEnter});
  ASSERT_TRUE(Finished());
  ASSERT_EQ(S_OK, Operation()->Undo());
  ASSERT_EQ(S_OK, Operation()->Redo());
  EXPECT_TRUE(Finished());
  ExpectSketch(3, {{A, B, C, A}});
  EXPECT_TRUE(Overlay().empty());
}

// A polygon whose only ring is one arc was finished with the ring open.
TEST_F(LineToolTest, FinishingARingOfOneArcClosesIt) {
  auto arc = kest::test::New<ICircularArc>(CLSID_CircularArc);
  ASSERT_EQ(S_OK, arc->PutCoordsByThreePoints(MakePoint(A.x, A.y).get(), MakePoint(B.x, C.y).get(),
                                              MakePoint(C.x, A.y).get()));
  auto ring = kest::test::New<ISegmentCollection>(CLSID_Ring);
  ASSERT_EQ(S_OK, ring->AddSegment(arc.As<ISegment>().get()));
  auto polygon = kest::test::New<IGeometryCollection>(CLSID_Polygon);
  ASSERT_EQ(S_OK, polygon->AddGeometry(ring.As<IGeometry>().get()));
  ASSERT_EQ(S_OK, tool->put_Geometries(MakeBag({polygon.As<IGeometry>()}).get()));
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Run({kEnter});
  ASSERT_TRUE(Finished());
  auto sketch = Sketch();
  ASSERT_TRUE(sketch);
  ComPtr<IGeometry> part;
  ASSERT_EQ(S_OK, sketch.As<IGeometryCollection>()->get_Geometry(0, part.put()));
  VARIANT_BOOL closed = VARIANT_FALSE;
  ASSERT_EQ(S_OK, part.As<IRing>()->get_IsClosed(&closed));
  EXPECT_EQ(VARIANT_TRUE, closed);
  LONG segments = 0;
  ASSERT_EQ(S_OK, part.As<ISegmentCollection>()->get_SegmentCount(&segments));
  EXPECT_EQ(2, segments);  // the arc and a straight closing segment
}

// Undo of one step restores it exactly: a ring closed by a click snapped onto its first vertex
// is closed again when that click is redone.
TEST_F(LineToolTest, RedoRestoresAStepExactly) {
  Start(kGeometryPolygon);
  Run({L(A), L(B), L(C), L(A)});
  ExpectSketch(3, {{A, B, C, A}});
  ASSERT_EQ(S_OK, Stack()->Undo());
  ExpectSketch(3, {{A, B, C}});
  ASSERT_EQ(S_OK, Stack()->Redo());
  ExpectSketch(3, {{A, B, C, A}});
  // The same when the host takes back and redoes everything.
  ASSERT_EQ(S_OK, Operation()->Undo());
  ASSERT_EQ(S_OK, Operation()->Redo());
  ExpectSketch(3, {{A, B, C, A}});
}

// A step tells the host's stack, unless the tool's stack is standalone: the tool becomes the
// last entry and the host's redo tail goes.
TEST_F(LineToolTest, StepsTruncateTheHostStack) {
  for (LONG standalone : {0, 1}) {
    SCOPED_TRACE(standalone);
    tool = NewTool();
    Start();
    ASSERT_EQ(S_OK, Stack()->put_Standalone(standalone));
    auto host = kest::test::New<IOperationStack>(CLSID_OperationStack);
    auto later = kest::MakeObject<CKestOperation>();
    ASSERT_EQ(S_OK, later->SetAfterGeometry(MakePoint(1, 1).get()));
    ASSERT_EQ(S_OK, host->Add(Operation().get()));
    // The tool must have something to undo, or the host drops it as its redo tail.
    Run({L(A)});
    ASSERT_EQ(S_OK, host->Add(later.get()));
    ComPtr<IOperationStack> parent;
    ASSERT_EQ(S_OK, Operation()->get_Parent(parent.put()));
    EXPECT_TRUE(kest::SameObject(parent.get(), host.get()));
    Run({L(B)});
    LONG count = 0;
    ASSERT_EQ(S_OK, host->get_Count(&count));
    EXPECT_EQ(standalone ? 2 : 1, count);
    ASSERT_EQ(S_OK, host->Clear());
  }
}

// --- Input geometries and continuing ----------------------------------------------------------

struct ContinueCase {
  const char* name;
  ComPtr<IGeometry> input;
  LONG kind;
  std::vector<Act> acts;
  Parts parts;
};

TEST_F(LineToolTest, ContinuesGivenGeometries) {
  const ContinueCase cases[] = {
      {"a closed ring is opened at its last vertex",
       MakePolygon({{A, B, C, A}}),
       3,
       {L(D), kEnter},
       {{A, B, C, D, A}}},
      {"the last path goes on",
       MakePolyline({{D, E}, {A, B}}),
       6,
       {L(C), kEnter},
       {{D, E}, {A, B, C}}},
      {"a multipoint gets more points", MakeMultipoint({A}), 5, {L(B), kEnter}, {{A, B}}},
      {"a polygon without rings gets one",
       kest::test::New<IGeometry>(CLSID_Polygon),
       3,
       {L(A), L(B), L(C), kEnter},
       {{A, B, C, A}}},
  };
  for (const ContinueCase& c : cases) {
    SCOPED_TRACE(c.name);
    tool = NewTool();
    auto given = MakeBag({c.input});
    ASSERT_EQ(S_OK, tool->put_Geometries(given.get()));
    ASSERT_EQ(S_OK, tool->Activate(provider.get()));
    Run(c.acts);
    EXPECT_TRUE(Finished());
    ExpectSketch(c.kind, c.parts);
  }
  // The caller's geometry is copied, never changed.
  auto ring = MakePolygon({{A, B, C, A}});
  tool = NewTool();
  ASSERT_EQ(S_OK, tool->put_Geometries(MakeBag({ring}).get()));
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Run({L(D), kEnter});
  EXPECT_TRUE(kest::test::SameShape(ring.get(), MakePolygon({{A, B, C, A}}).get()));
}

TEST_F(LineToolTest, RefusedInputKeepsTheSketch) {
  ASSERT_EQ(S_OK, tool->put_Geometries(MakeBag({MakePolyline({{A, B}})}).get()));
  EXPECT_EQ(E_INVALIDARG, tool->put_Geometries(nullptr));
  for (ComPtr<IUnknown> bad :
       {ComPtr<IUnknown>(MakeBag({MakePoint(5, 5)})), ComPtr<IUnknown>(MakePoint(5, 5))}) {
    reports.Clear();
    EXPECT_EQ(E_FAIL, tool->put_Geometries(bad.get()));
    EXPECT_EQ(std::vector<LONG>{0x311009}, reports.Codes());
    ExpectSketch(6, {{A, B}});
  }
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Run({L(C), kEnter});
  ExpectSketch(6, {{A, B, C}});
}

// An empty collection keeps the kind: the tool appends a new empty sketch of it.
TEST_F(LineToolTest, AnEmptyCollectionKeepsTheKind) {
  ASSERT_EQ(S_OK, tool->put_Geometries(MakeBag({MakePolygon({{A, B, C, A}})}).get()));
  ASSERT_EQ(S_OK, tool->put_Geometries(MakeBag({}).get()));
  auto sketch = Sketch();
  ASSERT_TRUE(sketch);
  LONG type = 0;
  EXPECT_EQ(S_OK, sketch->get_GeometryType(&type));
  EXPECT_EQ(kGeometryPolygon, type);
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Run({L(D), L(E), L(F), kEnter});
  ExpectSketch(3, {{D, E, F, D}});
}

// New input while drawing: the next segment starts at the new sketch's last vertex.
TEST_F(LineToolTest, InputWhileDrawingMovesTheRubberLine) {
  Start();
  Run({L(A), L(B), M(C)});
  ASSERT_EQ(S_OK, tool->put_Geometries(MakeBag({MakePolyline({{D, E}})}).get()));
  EXPECT_TRUE(Overlay().empty());
  Run({L(F), kEnter});
  ExpectSketch(6, {{D, E, F}});
}

// A finished tool activated again continues the sketch it finished.
TEST_F(LineToolTest, ActivatingAFinishedToolContinuesItsSketch) {
  struct Case {
    const char* name;
    LONG kind;
    std::vector<Act> first;
    std::vector<Act> more;
    Parts parts;
  } cases[] = {
      {"a polyline", 0, {L(A), L(B), kEnter}, {L(C), kEnter}, {{A, B, C}}},
      {"after its empty last path was removed",
       0,
       {L(A), L(B), Ctrl(C), kEnter},
       {L(D), kEnter},
       {{A, B, D}}},
      {"a polygon, its ring opened again",
       3,
       {L(A), L(B), L(C), kEnter},
       {L(D), kEnter},
       {{A, B, C, D, A}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tool = NewTool();
    Start(c.kind);
    Run(c.first);
    ASSERT_TRUE(Finished());
    ASSERT_EQ(S_OK, tool->Activate(provider.get()));
    EXPECT_TRUE(Active());
    EXPECT_FALSE(Finished());
    Run(c.more);
    EXPECT_TRUE(Finished());
    ExpectSketch(c.kind ? c.kind : 6, c.parts);
    EXPECT_TRUE(Overlay().empty());
  }
}

// --- Snapping ---------------------------------------------------------------------------------

class LineToolSnapTest : public LineToolTest {
 protected:
  // A point feature at (50, 50) in a GeoPackage layer that is the provider's snap layer, and the
  // system snap agent snapping to vertices within 10 pixels (2.5 map units).
  void SetUp() override {
    LineToolTest::SetUp();
    ASSERT_EQ(S_OK,
              kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db.put()));
    kest::platform::FeatureClassSpec spec;
    spec.name = u"wells";
    spec.shape_type = kGeometryPoint;
    ComPtr<IFeatureClass> cls;
    ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db.get(), spec, cls.put()));
    ASSERT_EQ(S_OK, db->StartEditing());
    ASSERT_EQ(S_OK, db->StartEditOperation());
    ComPtr<IFeature> feature;
    ASSERT_EQ(S_OK, cls->CreateFeature(feature.put()));
    ASSERT_EQ(S_OK, feature->put_Shape(MakePoint(D.x, D.y).get()));
    ASSERT_EQ(S_OK, feature->Store());
    ASSERT_EQ(S_OK, db->StopEditOperation());
    ComPtr<ILayer> layer;
    ASSERT_EQ(S_OK, kest::platform::MakeLayer(cls.get(), VARIANT_TRUE, VARIANT_TRUE, nullptr,
                                              layer.put()));
    auto snapLayers = provider.As<ISnapLayers>();
    ASSERT_EQ(S_OK, snapLayers->AddSnapLayer(layer.get()));
    ComPtr<IEnvelope> extent;
    ASSERT_EQ(S_OK, map.As<IMapView>()->get_Extent(extent.put()));
    ASSERT_EQ(S_OK, snapLayers->RefreshSnapCache(extent.get(), VARIANT_TRUE));
    auto agent = kest::test::New<ISnapAgent>(CLSID_SystemSnap);
    ASSERT_EQ(S_OK, agent.As<ISystemSnapAgentProp>()->put_SnapKindEnabled(0, VARIANT_TRUE));
    auto agents = provider.As<ISnapAgents>();
    ASSERT_EQ(S_OK, agents->put_SnapTolerance(10));
    ASSERT_EQ(S_OK, agents->AddAgent(agent.get()));
  }
  void TearDown() override {
    if (auto agents = provider.As<ISnapAgents>()) (void)agents->RemoveAllAgents();
    tool = nullptr;
    if (db) (void)db->StopEditing(VARIANT_FALSE);
  }

  ComPtr<IDatabaseEdit> db;
};

TEST_F(LineToolSnapTest, InputPointsAreSnapped) {
  const XY nearA{10.5, 10.5}, nearD{51, 50.5};  // whole pixels
  const struct {
    const char* name;
    LONG kind;
    std::vector<Act> acts;
    Parts parts;
  } cases[] = {
      {"to a feature of the snap layer", 0, {M(nearD), L(nearD), L(E), kEnter}, {{D, E}}},
      // The zero-length segment of the snapped click is gone from the finished sketch.
      {"to the first vertex, before there is a segment",
       0,
       {L(A), L(nearA), L(C), kEnter},
       {{A, C}}},
      {"to the sketch's own vertices", 0, {L(A), L(B), L(nearA), kEnter}, {{A, B, A}}},
      {"a multipoint does not snap to itself", 5, {L(A), L(nearA), kEnter}, {{A, nearA}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool = NewTool();
    Start(c.kind);
    Run(c.acts);
    ExpectSketch(c.kind ? c.kind : 6, c.parts);
  }
}

// --- Errors, inactive tools, deactivation -----------------------------------------------------

TEST_F(LineToolTest, ActivateErrors) {
  EXPECT_EQ(E_INVALIDARG, tool->Activate(nullptr));
  EXPECT_EQ(E_POINTER, tool->Activate(MakePoint(1, 1).get()));  // asked for, never cast
  auto noMap = kest::test::New<IEditProvider>(CLSID_EditProvider);
  EXPECT_EQ(E_FAIL, tool->Activate(noMap.get()));
  EXPECT_EQ(std::vector<LONG>{0x31100B}, reports.Codes());
  EXPECT_FALSE(Active());
  reports.Clear();

  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Run({L(A)});
  EXPECT_EQ(E_FAIL, tool->Activate(provider.get()));
  EXPECT_EQ(std::vector<LONG>{0x31100A}, reports.Codes());
  EXPECT_TRUE(Active());
  Run({L(B), kEnter});
  ExpectSketch(6, {{A, B}});
}

TEST_F(LineToolTest, InactiveToolsTakeNoInput) {
  auto finished = NewTool();
  tool = finished;
  Start();
  Run({L(A), L(B), kEnter});
  for (ComPtr<IEditTool> t : {NewTool(), finished}) {
    SCOPED_TRACE(t == finished ? "finished" : "new");
    EXPECT_EQ(S_FALSE, t->OnMouseDown(1, 0, 10, 10));
    EXPECT_EQ(S_FALSE, t->OnMouseMove(0, 0, 10, 10));
    EXPECT_EQ(S_FALSE, t->OnMouseUp(1, 0, 10, 10));
    EXPECT_EQ(S_FALSE, t->OnDblClick());
    EXPECT_EQ(S_FALSE, t->OnKeyDown(13, 0));
    EXPECT_EQ(S_FALSE, t->OnKeyDown(27, 0));
    EXPECT_EQ(S_OK, t->OnKeyUp(13, 0));
  }
  ExpectSketch(6, {{A, B}});
}

TEST_F(LineToolTest, TheToolAsAnObject) {
  kest::Bstr name, category;
  ASSERT_EQ(S_OK, tool->get_Name(name.put()));
  ASSERT_EQ(S_OK, tool->get_Category(category.put()));
  EXPECT_EQ(u"LineTool", name.view());
  EXPECT_EQ(u"SketchTool", category.view());
  EXPECT_FALSE(tool.As<IConnectionPointContainer>());
  // A new line tool is not empty as an operation, and has no sketch to give yet.
  VARIANT_BOOL empty = 7;
  ASSERT_EQ(S_OK, Operation()->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_FALSE, empty);
  IUnknown* out = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(S_FALSE, tool->get_Geometries(&out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(E_INVALIDARG, tool->get_Geometries(nullptr));
  EXPECT_EQ(E_INVALIDARG, Operation()->put_Parent(nullptr));

  Start();
  Run({L(A)});
  auto step = kest::MakeObject<CKestOperation>();
  EXPECT_EQ(S_FALSE, Stack()->Add(step.get()));
  EXPECT_EQ(1u, Steps().size());
}

TEST_F(LineToolTest, DeactivateResetsTheTool) {
  ASSERT_EQ(S_OK, tool->put_Geometries(MakeBag({EmptyOf(kGeometryPolygon)}).get()));
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Run({L(A), L(B), L(C), M(D)});
  ASSERT_EQ(S_OK, tool->Deactivate());
  EXPECT_FALSE(Active());
  EXPECT_FALSE(Finished());
  EXPECT_TRUE(Overlay().empty());
  VARIANT_BOOL empty = 0;
  ASSERT_EQ(S_OK, Operation()->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  EXPECT_TRUE(Steps().empty());
  EXPECT_FALSE(Sketch());
  // The kind stays: the next sketch is a polygon again.
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Run({L(D), L(E), L(F), kEnter});
  ExpectSketch(3, {{D, E, F, D}});
  // Clear on the tool deactivates it.
  ASSERT_EQ(S_OK, Stack()->Clear());
  EXPECT_FALSE(Active());
}

// Undoing a step of a tool that was never activated does not make it active: it could never be
// activated then.
TEST_F(LineToolTest, UndoOnAnUnboundToolLeavesItInactive) {
  EXPECT_EQ(S_FALSE, Stack()->Undo());
  EXPECT_FALSE(Active());
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  EXPECT_TRUE(reports.Codes().empty());
}

// A step kept by the host outlives the tool without calling it.
TEST_F(LineToolTest, KeptStepsAreDetached) {
  Start();
  Run({L(A), L(B)});
  ComPtr<IOperation> kept;
  ASSERT_EQ(S_OK, Stack()->get_Item(1, kept.put()));
  tool = nullptr;
  EXPECT_EQ(S_FALSE, kept->Undo());
  VARIANT_BOOL empty = 0;
  ASSERT_EQ(S_OK, kept->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
}

TEST_F(LineToolTest, ObjectsThatCannotBeMade) {
  {
    // No bag for the first sketch: Activate fails and the tool stays inactive.
    kest::test::ScopedRefusedClass refused(CLSID_GeometryBag, E_OUTOFMEMORY);
    ASSERT_EQ(S_OK, refused.registered());
    EXPECT_EQ(E_FAIL, tool->Activate(provider.get()));
    EXPECT_EQ((std::vector<LONG>{0x311008, 0x311009}), reports.Codes());
    EXPECT_FALSE(Active());
  }
  ASSERT_EQ(S_OK, tool->put_Geometries(MakeBag({EmptyOf(kGeometryPolygon)}).get()));
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  {
    // No rubber line for the first vertex: nothing is recorded and the tool is not stuck.
    kest::test::ScopedRefusedClass refused(CLSID_RubberLineFeedback, E_OUTOFMEMORY);
    EXPECT_EQ(S_FALSE, Do(L(A)));
    EXPECT_TRUE(Steps().empty());
  }
  Run({L(A), L(B), L(C)});
  reports.Clear();
  {
    // No new ring: the current ring is neither closed nor left; the click still adds its point.
    kest::test::ScopedRefusedClass refused(CLSID_Ring, E_OUTOFMEMORY);
    Run({Ctrl(D)});
    EXPECT_EQ(std::vector<LONG>{0x311008}, reports.Codes());
  }
  ExpectSketch(3, {{A, B, C, D}});
  reports.Clear();
  {
    // No closing line: the polygon is not finished.
    kest::test::ScopedRefusedClass refused(CLSID_Line, E_OUTOFMEMORY);
    Run({kEnter});
    EXPECT_EQ(std::vector<LONG>{0x311008}, reports.Codes());
    EXPECT_FALSE(Finished());
  }
  Run({kEnter});
  ExpectSketch(3, {{A, B, C, D, A}});
}

}  // namespace
}  // namespace kest::edit
