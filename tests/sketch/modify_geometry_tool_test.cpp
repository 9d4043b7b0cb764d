// The modify-geometry tool driven as a host drives it: an edit provider on a map whose pixels are
// map units (pixel (x, y) is map point (x, 300 - y)), input in pixels, and the results read from
// the host's collection, the tool's private stack, the cursor history and the display's draw log.
#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "common/report_error.h"
#include "common/resources.h"
#include "kestedit/edit_provider.h"
#include "kestedit/edit_tool.h"
#include "kestedit/ids.h"
#include "kestedit/operation.h"
#include "kestedit/snap.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestrt/creation.h"
#include "kestrt/resources.h"
#include "support/log_capture.h"
#include "support/module_classes.h"
#include "support/platform_fixture.h"
#include "support/refused_class.h"
#include "support/shapes.h"

namespace {

using kest::ComPtr;
using kest::platform::DrawEntry;
using kest::platform::DrawEvent;
using kest::test::MakeBag;
using kest::test::MakeEnvelope;
using kest::test::MakePath;
using kest::test::MakePoint;
using kest::test::MakePolygon;
using kest::test::MakePolyline;
using kest::test::New;
using kest::test::SameShape;
using kest::test::XY;

// The map is made kHeight pixels high over kHeight map units, and Py subtracts from the same
// constant to turn y upwards. A change of one without the other would shift each press off its
// target.
constexpr LONG kHeight = 300;
// Button codes and the shift mask. kRight and kCtrl share the value 2 but travel in different
// arguments of OnMouseDown, so swapping those arguments would still compile and mean something
// else.
constexpr SHORT kLeft = 1, kRight = 2, kCtrl = 2;

// Builds the full code the tool reports, component and error together, so that it can be compared
// directly with what LogCapture::Codes gives back.
constexpr LONG Code(LONG error) {
  return kest::edit::MAKE_EDIT_ERROR(kest::edit::COMP_MODIFYGEOMETRYTOOL, error);
}
// The code expected wherever a ScopedRefusedClass keeps the tool from creating one of its objects.
const LONG kCreateObject = Code(kest::edit::ERR_CREATE_OBJECT);

// Step names as the host reads them.
const std::u16string kMoveVertex = u"移动节点";
const std::u16string kMoveSketch = u"移动草图";
const std::u16string kDeleteVertex = u"删除一个节点";
const std::u16string kInsertVertex = u"插入一个节点";
const std::u16string kToMultipoint = u"将单点转换成多点";
const std::u16string kAddPoint = u"向多点中增加一个点";
const std::u16string kDeletePoint = u"删除多点中的一个点";

// Adds the points in the given order. The order matters to the tests, because the tool picks the
// first of equally near points and appends new ones at the end.
ComPtr<IGeometry> MakeMultipoint(const std::vector<XY>& points) {
  auto set = New<IPointCollection>(CLSID_Multipoint);
  for (const XY& p : points) EXPECT_EQ(S_OK, set->AddPoint(MakePoint(p.x, p.y).get()));
  return set.As<IGeometry>();
}

// Adds exactly the points given and no closing point, so a closed ring needs its first point
// repeated at the end, as kSquare has it.
ComPtr<IGeometry> MakeRing(const std::vector<XY>& points) {
  auto ring = New<IPointCollection>(CLSID_Ring);
  for (const XY& p : points) EXPECT_EQ(S_OK, ring->AddPoint(MakePoint(p.x, p.y).get()));
  return ring.As<IGeometry>();
}

// An independent copy of geometry.
ComPtr<IGeometry> Copy(IGeometry* geometry) {
  // A Ctrl edit can change the host's geometry object in place. A second pointer to that object
  // would change with it, and a check of undo against the shape before the edit would compare the
  // edited shape with itself.
  ComPtr<IClone> copy;
  EXPECT_EQ(S_OK, kest::QueryTo<IClone>(geometry)->Clone(copy.put()));
  return copy.As<IGeometry>();
}

// The vertices of a geometry as text, for failure messages.
std::string Describe(IUnknown* geometry) {
  // An object that does not answer as IGeometry is written as "null", so a failed lookup still
  // gives a readable message. The kLine polyline comes out as its type number followed by "[ (100
  // 100) (200 100) (200 200) ]".
  auto g = kest::QueryTo<IGeometry>(geometry);
  if (!g) return "null";
  std::ostringstream out;
  LONG type = 0;
  (void)g->get_GeometryType(&type);
  out << "type " << type << ":";
  // Writes the vertices of one part. A part without IPointCollection adds nothing to the text, and
  // a vertex that cannot be read shows as 0 0.
  auto points = [&](IUnknown* part) {
    auto collection = kest::QueryTo<IPointCollection>(part);
    LONG count = 0;
    if (!collection || FAILED(collection->get_PointCount(&count))) return;
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IPoint> p;
      double x = 0, y = 0;
      if (SUCCEEDED(collection->get_Point(i, p.put()))) (void)p->QueryCoords(&x, &y);
      out << " (" << x << " " << y << ")";
    }
  };
  // Points and envelopes are asked for first, through their own interfaces. Polylines and polygons
  // are written part by part, so a vertex that landed in the wrong part shows up. What remains,
  // such as a multipoint, a path or a ring, is written as one run of points.
  if (auto p = g.As<IPoint>()) {
    double x = 0, y = 0;
    (void)p->QueryCoords(&x, &y);
    out << " (" << x << " " << y << ")";
  } else if (auto e = g.As<IEnvelope>()) {
    double a = 0, b = 0, c = 0, d = 0;
    (void)e->get_XMin(&a), (void)e->get_YMin(&b), (void)e->get_XMax(&c), (void)e->get_YMax(&d);
    out << " [" << a << " " << b << ", " << c << " " << d << "]";
  } else if (type == kGeometryPolyline || type == kGeometryPolygon) {
    auto parts = g.As<IGeometryCollection>();
    LONG count = 0;
    (void)parts->get_GeometryCount(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<IGeometry> part;
      (void)parts->get_Geometry(i, part.put());
      out << " [";
      points(part.get());
      out << " ]";
    }
  } else {
    points(g.get());
  }
  return out.str();
}

// Gives each test a fresh map, provider and tool. A test calls Start to hand in a sketch and
// activate the tool, sends input in map units through Press, Move, Release and CtrlClick, then
// reads the outcome through Sketch, Steps, Active, Finished and the draw log. The tool is not
// activated by SetUp, so tests of the state before activation can use the fixture as well.
class ModifyGeometryToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, kest::test::UsePlatform());
    ASSERT_EQ(S_OK, kest::test::UseModuleClasses());
    // The same 400 by 300 for pixels and map units makes one pixel one map unit, so the distances
    // in the tests can be read directly as pixel tolerances.
    ASSERT_EQ(S_OK, kest::platform::CreateMap(400, kHeight, 0, 0, 400, kHeight, map_.put()));
    provider_ = New<IEditProvider>(CLSID_EditProvider);
    ASSERT_TRUE(provider_);
    ASSERT_EQ(S_OK, provider_->put_Map(map_.get()));
    tool_ = New<IEditTool>(CLSID_ModifyGeometryTool);
    ASSERT_TRUE(tool_);
    // This is the tool itself seen through another interface, not a separate stack object. It
    // holds a reference of its own, so releasing tool_ alone does not destroy the tool.
    stack_ = tool_.As<IOperationStack>();
    ASSERT_TRUE(stack_);
  }
  void TearDown() override {
    // KeptStepsOutliveTheirStackAndTool releases the tool itself, and googletest runs TearDown
    // even after a fatal failure in SetUp, so tool_ can be null here.
    if (tool_) {
      EXPECT_EQ(S_OK, tool_->Deactivate());
    }
  }

  // Hands the tool a bag holding geometry and activates it; the draw log starts empty.
  void Start(IGeometry* geometry) {
    // The collection is kept in input_ so that a test can check by identity whether get_Geometries
    // hands back this very object or another one.
    input_ = MakeBag({ComPtr<IGeometry>(geometry)}).As<IGeometryCollection>();
    // The input must come before Activate, which fails with ERR_NO_INPUT otherwise. A failed
    // ASSERT here leaves only this helper, which is why the table tests wrap the call in
    // ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(S_OK, tool_->put_Geometries(input_.get()));
    ASSERT_EQ(S_OK, tool_->Activate(provider_.get()));
    // Activation draws the sketch. Clearing the log afterwards lets the tests count just the
    // drawing caused by their own input.
    ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
  }

  // Returns the tool's raw answer, since the tests tell S_OK, S_FALSE and E_POINTER apart.
  HRESULT Press(double x, double y, SHORT button = kLeft, SHORT shift = 0) {
    return tool_->OnMouseDown(button, shift, Px(x), Py(y));
  }
  // The left button is passed even for plain hovering, so what the tool does with a move depends
  // on whether an earlier press started a drag and not on this argument.
  HRESULT Move(double x, double y) { return tool_->OnMouseMove(kLeft, 0, Px(x), Py(y)); }
  HRESULT Release(double x, double y) { return tool_->OnMouseUp(kLeft, 0, Px(x), Py(y)); }
  HRESULT CtrlClick(double x, double y) { return Press(x, y, kLeft, kCtrl); }

  // The cast cuts off fractions, so test coordinates have to be whole numbers to hit the intended
  // map point.
  static LONG Px(double x) { return static_cast<LONG>(x); }
  // Pixel rows count downwards while map y counts upwards: map y 100 becomes row 300 - 100 = 200.
  static LONG Py(double y) { return static_cast<LONG>(kHeight - y); }

  // Item 0 of what get_Geometries hands back.
  ComPtr<IGeometry> Sketch(ComPtr<IUnknown>* collection = nullptr) {
    // The collection is fetched anew on each call, because the tool may hand back the host's
    // collection or, after an undo, one of its own. A caller that cares which passes a pointer to
    // receive it.
    ComPtr<IUnknown> out;
    EXPECT_EQ(S_OK, tool_->get_Geometries(out.put()));
    ComPtr<IGeometry> first;
    if (auto bag = out.As<IGeometryCollection>()) {
      EXPECT_EQ(S_OK, bag->get_Geometry(0, first.put()));
    }
    if (collection) *collection = out;
    return first;
  }
  LONG Steps() {
    // Starting at -1 keeps a failed call from looking like an empty stack.
    LONG count = -1;
    EXPECT_EQ(S_OK, stack_->get_Count(&count));
    return count;
  }
  std::u16string StepName(LONG index) {
    ComPtr<IOperation> op;
    EXPECT_EQ(S_OK, stack_->get_Item(index, op.put()));
    kest::Bstr name;
    // A failed get_Item has already been recorded as a failure. The check keeps the test from
    // crashing on the null operation, so the remaining cases still run.
    if (op) {
      EXPECT_EQ(S_OK, op->get_Name(name.put()));
    }
    return std::u16string(name.view());
  }
  VARIANT_BOOL Active() {
    // The value 1 is neither VARIANT_TRUE, which is -1, nor VARIANT_FALSE, so a getter that
    // succeeds without writing its result fails a comparison with either.
    VARIANT_BOOL active = 1;
    EXPECT_EQ(S_OK, tool_->get_Active(&active));
    return active;
  }
  VARIANT_BOOL Finished() {
    VARIANT_BOOL finished = 1;
    EXPECT_EQ(S_OK, tool_->get_Finished(&finished));
    return finished;
  }
  const kest::platform::DrawLog& Log() { return *kest::platform::GetDrawLog(map_.get()); }
  // The classes of the feedbacks started since the log was cleared.
  std::vector<std::string> FeedbacksStarted() {
    // The list keeps the order of the starts and repeats a class that started twice. Drags of
    // single points and of points in a set start no feedback, so an empty list does not by itself
    // mean that nothing was dragged.
    std::vector<std::string> sources;
    for (const DrawEntry& e : Log().entries)
      if (e.event == DrawEvent::kFeedbackStart) sources.push_back(e.source);
    return sources;
  }

  ComPtr<IMap> map_;
  ComPtr<IEditProvider> provider_;
  ComPtr<IEditTool> tool_;
  ComPtr<IOperationStack> stack_;
  ComPtr<IGeometryCollection> input_;
};

// An open line with a corner at (200, 100). Its middle vertex and the midpoints of its two
// segments are far enough apart for the tests to aim at a vertex or a segment without doubt.
const std::vector<XY> kLine = {{100, 100}, {200, 100}, {200, 200}};
// The first point is repeated as the last: four corners, five stored points. Moving or deleting
// the first corner therefore has to change both ends of the ring.
const std::vector<XY> kSquare = {{100, 100}, {200, 100}, {200, 200}, {100, 200}, {100, 100}};

TEST_F(ModifyGeometryToolTest, NameCategoryAndEmptinessUntilActivated) {
  kest::Bstr name, category;
  ASSERT_EQ(S_OK, tool_->get_Name(name.put()));
  ASSERT_EQ(S_OK, tool_->get_Category(category.put()));
  EXPECT_EQ(u"ModifyTool", name.view());
  EXPECT_EQ(u"SketchTool", category.view());
  auto op = tool_.As<IOperation>();
  VARIANT_BOOL empty = 0;
  ASSERT_EQ(S_OK, op->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  // Before any input there is no collection to give: the call answers S_FALSE and the out pointer
  // stays null.
  ComPtr<IUnknown> nothing;
  EXPECT_EQ(S_FALSE, tool_->get_Geometries(nothing.put()));
  EXPECT_FALSE(nothing);

  // The provider need not be editing.
  Start(MakePolyline({kLine}).get());
  // No step has been made yet, so the tool's emptiness as an operation does not follow the number
  // of steps on its stack.
  ASSERT_EQ(S_OK, op->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_FALSE, empty);
}

TEST_F(ModifyGeometryToolTest, InputThatCannotBecomeASketchIsRefused) {
  struct Case {
    const char* what;
    ComPtr<IUnknown> input;
  };
  const Case cases[] = {
      {"an empty bag", MakeBag({})},
      {"a bag whose first geometry is empty", MakeBag({New<IGeometry>(CLSID_Polyline)})},
      {"an object that is no collection", MakePoint(1, 1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A capture for each case keeps the codes apart. The comparison with a one-element vector also
    // fails if the tool reports the same refusal twice.
    kest::test::LogCapture log;
    EXPECT_EQ(E_FAIL, tool_->put_Geometries(c.input.get()));
    EXPECT_EQ(std::vector<LONG>{Code(kest::edit::ERR_INIT_INPUT)}, log.Codes());
  }
  EXPECT_EQ(E_INVALIDARG, tool_->put_Geometries(nullptr));

  // None of them counts as input.
  kest::test::LogCapture log;
  // The provider is a good one here, so the failure can come only from the sketch that the refused
  // calls did not leave behind.
  EXPECT_EQ(E_FAIL, tool_->Activate(provider_.get()));
  EXPECT_EQ(std::vector<LONG>{Code(kest::edit::ERR_NO_INPUT)}, log.Codes());
  EXPECT_EQ(VARIANT_FALSE, Active());
}

TEST_F(ModifyGeometryToolTest, ActivationChecksInOrder) {
  // Valid input is set first. Otherwise the reports below could come from the lack of a sketch
  // instead of the provider.
  ASSERT_EQ(S_OK, tool_->put_Geometries(MakeBag({MakePolyline({kLine})}).get()));
  auto noMap = New<IEditProvider>(CLSID_EditProvider);
  // A COM object that does not offer the provider interface, used to show that the tool asks for
  // the interface and answers E_POINTER when it gets none.
  auto notAProvider = MakePoint(0, 0);
  struct Case {
    const char* what;
    IUnknown* provider;
    HRESULT result;
    std::vector<LONG> codes;
  };
  // The first two cases expect an empty code list: a wrong argument is answered by the result
  // alone, while a provider without a map is also reported.
  const Case cases[] = {
      {"null", nullptr, E_INVALIDARG, {}},
      {"an object that is no provider", notAProvider.get(), E_POINTER, {}},
      {"a provider without a map", noMap.get(), E_FAIL, {Code(kest::edit::ERR_NO_MAP)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    kest::test::LogCapture log;
    EXPECT_EQ(c.result, tool_->Activate(c.provider));
    EXPECT_EQ(c.codes, log.Codes());
    EXPECT_EQ(VARIANT_FALSE, Active());
  }

  ASSERT_EQ(S_OK, tool_->Activate(provider_.get()));
  // The log is read right after Activate and without Start, because Start clears it and would wipe
  // out the very drawing checked here.
  bool drewSketch = false;
  for (const DrawEntry& e : Log().entries)
    drewSketch |= e.event == DrawEvent::kDrawGeometry && e.geometryType == kGeometryPolyline;
  EXPECT_TRUE(drewSketch) << "activation draws the sketch";

  kest::test::LogCapture log;
  // A second activation is refused without disturbing the first. This is why the table tests stop
  // the tool with Esc before they start the next case.
  EXPECT_EQ(E_FAIL, tool_->Activate(provider_.get()));
  EXPECT_EQ(std::vector<LONG>{Code(kest::edit::ERR_TOOL_ACTIVE)}, log.Codes());
  EXPECT_EQ(VARIANT_TRUE, Active());
}

// The host gets its own collection back, holding the edited sketch; an edit in place changes
// the host's very geometry object.
TEST_F(ModifyGeometryToolTest, GeometriesAreTheHostsCollection) {
  auto line = MakePolyline({kLine});
  Start(line.get());
  // The click is 2 units above the segment from (100, 100) to (200, 100), within the tolerance of
  // 3, and the new vertex goes to the clicked place and not to its foot on the line.
  ASSERT_EQ(S_OK, CtrlClick(150, 102));  // inserts a vertex in place
  ComPtr<IUnknown> out;
  auto first = Sketch(&out);
  EXPECT_TRUE(kest::SameObject(out.get(), input_.get()));
  EXPECT_TRUE(kest::SameObject(first.get(), line.get()));
  EXPECT_TRUE(
      SameShape(line.get(), MakePolyline({{{100, 100}, {150, 102}, {200, 100}, {200, 200}}}).get()))
      << Describe(line.get());

  // A drag builds a new geometry, which replaces item 0 of the same collection.
  ASSERT_EQ(S_OK, Press(200, 200));
  // The move is needed before the release, since a release without a move commits nothing.
  ASSERT_EQ(S_OK, Move(210, 210));
  ASSERT_EQ(S_OK, Release(210, 210));
  first = Sketch(&out);
  EXPECT_TRUE(kest::SameObject(out.get(), input_.get()));
  // The drag result is a different object while the collection around it is the same one. A host
  // that keeps a pointer to its line must fetch item 0 again to see the drag.
  EXPECT_FALSE(kest::SameObject(first.get(), line.get()));
  EXPECT_TRUE(SameShape(first.get(),
                        MakePolyline({{{100, 100}, {150, 102}, {200, 100}, {210, 210}}}).get()))
      << Describe(first.get());
}

// One drag of every kind: what the press starts, the geometry the release commits as one step,
// the screen left clean, and undo and redo of the step.
TEST_F(ModifyGeometryToolTest, DragsCommitOneStepEach) {
  // The tolerance is 3 units. For the line at y = 100 a press at y = 103 drags and one at y = 104
  // does not. For the point (50, 50) a press at (52, 52) is about 2.8 away and is taken, one at
  // (53, 53) is about 4.2 away and is not.
  struct Case {
    const char* what;
    ComPtr<IGeometry> sketch;
    // A whole move shifts the sketch by to minus press: (150, 150) to (170, 140) is +20, -10,
    // which takes corner (100, 100) to (120, 90). A dragged point instead lands on the release
    // position: pressed at (52, 52) and released at (70, 60), it ends at (70, 60), not at (68,
    // 58).
    XY press, to;
    HRESULT pressResult;
    ComPtr<IGeometry> expected;  // null: nothing changes
    std::u16string step;
    // Compared as a whole list, so a second feedback started during the same drag would fail the
    // case too.
    std::vector<std::string> feedbacks;
  };
  // clang-format off
  const Case cases[] = {
      {"polyline vertex", MakePolyline({kLine}), {200, 100}, {220, 90}, S_OK,
       MakePolyline({{{100, 100}, {220, 90}, {200, 200}}}), kMoveVertex, {"LineVertexFeedback"}},
      {"polyline within the tolerance of the line", MakePolyline({kLine}), {150, 103}, {160, 113},
       S_OK, MakePolyline({{{110, 110}, {210, 110}, {210, 210}}}), kMoveSketch,
       {"MoveGeometryFeedback"}},
      {"polyline beyond the tolerance", MakePolyline({kLine}), {150, 104}, {160, 114}, S_FALSE,
       nullptr, u"", {}},
      {"polygon vertex", MakePolygon({kSquare}), {200, 200}, {230, 210}, S_OK,
       MakePolygon({{{100, 100}, {200, 100}, {230, 210}, {100, 200}, {100, 100}}}), kMoveVertex,
       {"PolygonVertexFeedback"}},
      {"polygon first vertex", MakePolygon({kSquare}), {100, 100}, {90, 80}, S_OK,
       MakePolygon({{{90, 80}, {200, 100}, {200, 200}, {100, 200}, {90, 80}}}), kMoveVertex,
       {"PolygonVertexFeedback"}},
      {"polygon interior", MakePolygon({kSquare}), {150, 150}, {170, 140}, S_OK,
       MakePolygon({{{120, 90}, {220, 90}, {220, 190}, {120, 190}, {120, 90}}}), kMoveSketch,
       {"MoveGeometryFeedback"}},
      {"polygon outline from outside", MakePolygon({kSquare}), {150, 99}, {160, 90}, S_FALSE,
       nullptr, u"", {}},
      {"envelope corner", MakeEnvelope(100, 100, 200, 200), {100, 100}, {90, 80}, S_OK,
       MakeEnvelope(90, 80, 200, 200), kMoveVertex, {"RubberEnvelopeFeedback"}},
      {"envelope upper left corner", MakeEnvelope(100, 100, 200, 200), {100, 200}, {80, 230},
       S_OK, MakeEnvelope(80, 100, 200, 230), kMoveVertex, {"RubberEnvelopeFeedback"}},
      {"envelope interior", MakeEnvelope(100, 100, 200, 200), {150, 150}, {160, 170}, S_OK,
       MakeEnvelope(110, 120, 210, 220), kMoveSketch, {"MoveGeometryFeedback"}},
      {"point", MakePoint(50, 50), {52, 52}, {70, 60}, S_OK, MakePoint(70, 60), kMoveVertex, {}},
      {"point beyond the tolerance", MakePoint(50, 50), {53, 53}, {70, 60}, S_FALSE, nullptr,
       u"", {}},
      {"the first of equally near points of a set",
       MakeMultipoint({{50, 50}, {54, 50}, {80, 80}}), {52, 50}, {60, 70}, S_OK,
       MakeMultipoint({{60, 70}, {54, 50}, {80, 80}}), kMoveVertex, {}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(c.sketch.get()));
    // Taken after Start and before the press, as the reference both for presses that must change
    // nothing and for the undo below.
    const ComPtr<IGeometry> before = Copy(c.sketch.get());
    EXPECT_EQ(c.pressResult, Press(c.press.x, c.press.y));
    // Moves and releases answer S_OK even in the cases whose press was refused, so only the press
    // result tells whether a drag began.
    EXPECT_EQ(S_OK, Move(c.to.x, c.to.y));
    EXPECT_EQ(S_OK, Release(c.to.x, c.to.y));
    EXPECT_EQ(c.feedbacks, FeedbacksStarted());
    EXPECT_TRUE(Log().OverlayClean()) << "the drag image is gone after the release";
    auto sketch = Sketch();
    // For a refused press both the step count and the shape are checked, so a changed sketch
    // without a step is caught as well.
    if (!c.expected) {
      EXPECT_EQ(0, Steps());
      EXPECT_TRUE(SameShape(sketch.get(), before.get())) << Describe(sketch.get());
    } else {
      EXPECT_TRUE(SameShape(sketch.get(), c.expected.get())) << Describe(sketch.get());
      // Fatal on purpose of what follows: without exactly one step, StepName(0) and the undo and
      // redo would have nothing meaningful to work on.
      ASSERT_EQ(1, Steps());
      EXPECT_EQ(c.step, StepName(0));
      ASSERT_EQ(S_OK, stack_->Undo());
      EXPECT_TRUE(SameShape(Sketch().get(), before.get())) << Describe(Sketch().get());
      ASSERT_EQ(S_OK, stack_->Redo());
      EXPECT_TRUE(SameShape(Sketch().get(), c.expected.get())) << Describe(Sketch().get());
    }
    // The drag is over: another release changes nothing.
    EXPECT_EQ(S_OK, Release(c.to.x + 5, c.to.y + 5));
    EXPECT_EQ(c.expected ? 1 : 0, Steps());
    EXPECT_EQ(VARIANT_TRUE, Active());
    // Deactivate leaves an active tool active and renews its private stack. Esc is thus needed for
    // the next Start to succeed, and Deactivate for the next case to count its steps from 0.
    EXPECT_EQ(S_OK, tool_->OnKeyDown(27, 0));  // stops, so the next case can activate
    EXPECT_EQ(S_OK, tool_->Deactivate());
  }
}

TEST_F(ModifyGeometryToolTest, ReleaseWithoutMoveKeepsTheDragArmed) {
  Start(MakePolyline({kLine}).get());
  ASSERT_EQ(S_OK, Press(200, 100));
  EXPECT_EQ(S_OK, Release(200, 100));
  EXPECT_EQ(0, Steps());
  ASSERT_EQ(S_OK, Move(210, 110));
  ASSERT_EQ(S_OK, Release(250, 250));
  ASSERT_EQ(1, Steps());
  EXPECT_TRUE(SameShape(Sketch().get(), MakePolyline({{{100, 100}, {210, 110}, {200, 200}}}).get()))
      << Describe(Sketch().get());
}

// A drag left armed by a press released without a move was committed by the release of any later
// press: a Ctrl click on another vertex deleted that vertex and then moved the armed one onto it.
// A new press ends the armed drag; a release commits only the drag its own press started.
TEST_F(ModifyGeometryToolTest, NewPressEndsAnArmedDrag) {
  const struct {
    const char* what;
    SHORT shift;
    std::vector<XY> expected;
    std::vector<std::string> feedbacks;
  } cases[] = {
      {"a Ctrl click deletes its vertex only",
       kCtrl,
       {{100, 100}, {200, 200}},
       {"LineVertexFeedback"}},
      {"a press starts its own drag",
       0,
       {{100, 100}, {150, 150}, {200, 200}},
       {"LineVertexFeedback", "LineVertexFeedback"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Start(MakePolyline({kLine}).get());
    ASSERT_EQ(S_OK, Press(200, 200));
    ASSERT_EQ(S_OK, Release(200, 200));
    ASSERT_EQ(S_OK, Move(200, 100));
    ASSERT_EQ(S_OK, Press(200, 100, kLeft, c.shift));
    ASSERT_EQ(S_OK, Move(150, 150));
    ASSERT_EQ(S_OK, tool_->OnMouseUp(kLeft, c.shift, Px(150), Py(150)));
    EXPECT_TRUE(SameShape(Sketch().get(), MakePolyline({c.expected}).get()))
        << Describe(Sketch().get());
    EXPECT_EQ(1, Steps());
    EXPECT_EQ(c.feedbacks, FeedbacksStarted());
    EXPECT_TRUE(Log().OverlayClean());
    EXPECT_EQ(S_OK, tool_->OnKeyDown(27, 0));  // stops, so the next case can activate
    EXPECT_EQ(S_OK, tool_->Deactivate());
  }
}

// Ctrl with a press: vertices deleted and inserted, points added and removed, each one step, and
// the refusals that change nothing.
TEST_F(ModifyGeometryToolTest, CtrlEdits) {
  // Inserting on a line includes the tolerance: (150, 103) is exactly 3 from y = 100 and gets a
  // vertex. Deleting from a point set excludes it: a click 2 away from (50, 50) deletes that
  // point, one exactly 3 away adds a new point. A set of one point is not emptied, so a click
  // right beside its point adds a second.
  struct Case {
    const char* what;
    ComPtr<IGeometry> sketch;
    XY at;
    // A ring keeps at least three corners and a line at least two vertices, so the triangle and
    // the two-point line stay as they are. When the first corner of the square goes, the ring is
    // closed again at the new first corner, (200, 100).
    ComPtr<IGeometry> expected;  // null: nothing changes
    std::u16string step;
    ComPtr<IGeometry> undone = nullptr;  // what an undo gives back; null: the sketch as given
  };
  // clang-format off
  const Case cases[] = {
      {"triangle vertex", MakePolygon({{{100, 100}, {200, 100}, {150, 200}, {100, 100}}}),
       {200, 100}, nullptr, u""},
      {"first vertex of a square", MakePolygon({kSquare}), {100, 100},
       MakePolygon({{{200, 100}, {200, 200}, {100, 200}, {200, 100}}}), kDeleteVertex},
      {"other vertex of a square", MakePolygon({kSquare}), {200, 200},
       MakePolygon({{{100, 100}, {200, 100}, {100, 200}, {100, 100}}}), kDeleteVertex},
      {"inner vertex of a line", MakePolyline({kLine}), {200, 100},
       MakePolyline({{{100, 100}, {200, 200}}}), kDeleteVertex},
      {"last vertex of a line", MakePolyline({kLine}), {200, 200},
       MakePolyline({{{100, 100}, {200, 100}}}), kDeleteVertex},
      {"vertex of a two-point line", MakePolyline({{{100, 100}, {200, 100}}}), {100, 100},
       nullptr, u""},
      {"a path becomes a polyline (not a step) and loses the vertex", MakePath(kLine),
       {200, 100}, MakePolyline({{{100, 100}, {200, 200}}}), kDeleteVertex,
       MakePolyline({kLine})},
      {"exactly one tolerance from a segment", MakePolyline({kLine}), {150, 103},
       MakePolyline({{{100, 100}, {150, 103}, {200, 100}, {200, 200}}}), kInsertVertex},
      {"beyond the tolerance", MakePolyline({kLine}), {150, 104}, nullptr, u""},
      {"equally near parts: the first takes it",
       MakePolyline({{{100, 100}, {200, 100}}, {{100, 106}, {200, 106}}}), {150, 103},
       MakePolyline({{{100, 100}, {150, 103}, {200, 100}}, {{100, 106}, {200, 106}}}),
       kInsertVertex},
      {"near a polygon's edge", MakePolygon({kSquare}), {150, 102},
       MakePolygon({{{100, 100}, {150, 102}, {200, 100}, {200, 200}, {100, 200}, {100, 100}}}),
       kInsertVertex},
      {"deep inside a polygon", MakePolygon({kSquare}), {150, 150}, nullptr, u""},
      {"point anywhere", MakePoint(50, 50), {100, 100}, MakeMultipoint({{50, 50}, {100, 100}}),
       kToMultipoint},
      {"one-point set, even on its point", MakeMultipoint({{50, 50}}), {51, 50},
       MakeMultipoint({{50, 50}, {51, 50}}), kAddPoint},
      {"set, strictly within the tolerance", MakeMultipoint({{50, 50}, {80, 80}}), {52, 50},
       MakeMultipoint({{80, 80}}), kDeletePoint},
      {"set, at the tolerance", MakeMultipoint({{50, 50}, {80, 80}}), {53, 50},
       MakeMultipoint({{50, 50}, {80, 80}, {53, 50}}), kAddPoint},
      {"envelope corner", MakeEnvelope(100, 100, 200, 200), {100, 100}, nullptr, u""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(c.sketch.get()));
    const ComPtr<IGeometry> before = Copy(c.sketch.get());
    // The answer is S_OK for refusals too. Only the step count and the shape below tell an edit
    // from a click that did nothing.
    EXPECT_EQ(S_OK, CtrlClick(c.at.x, c.at.y));
    auto sketch = Sketch();
    if (!c.expected) {
      EXPECT_EQ(0, Steps());
      EXPECT_TRUE(SameShape(sketch.get(), before.get())) << Describe(sketch.get());
    } else {
      EXPECT_TRUE(SameShape(sketch.get(), c.expected.get())) << Describe(sketch.get());
      ASSERT_EQ(1, Steps());
      EXPECT_EQ(c.step, StepName(0));
      ASSERT_EQ(S_OK, stack_->Undo());
      auto undone = Sketch();
      // The path case needs its own expectation: the change to a polyline happens before the step
      // is recorded, so undo returns to the polyline with three vertices and not to the path.
      const ComPtr<IGeometry>& expected = c.undone ? c.undone : before;
      EXPECT_TRUE(SameShape(undone.get(), expected.get())) << Describe(undone.get());
    }
    EXPECT_EQ(S_OK, tool_->OnKeyDown(27, 0));
    EXPECT_EQ(S_OK, tool_->Deactivate());
  }
}

TEST_F(ModifyGeometryToolTest, CtrlOnAnArcThroughPointStraightensIt) {
  // A half circle of radius 50 around (150, 100). Its through point (150, 150) lies on the curve
  // but is not one of the path's vertices.
  auto arc = New<ICircularArc>(CLSID_CircularArc);
  ASSERT_EQ(S_OK, arc->PutCoordsByThreePoints(MakePoint(100, 100).get(), MakePoint(150, 150).get(),
                                              MakePoint(200, 100).get()));
  auto path = New<ISegmentCollection>(CLSID_Path);
  ASSERT_EQ(S_OK, path->AddSegment(arc.get()));
  // Adding a point to a path that already has a segment continues it with a straight one, here
  // from the arc's end at (200, 100) to (300, 100).
  ASSERT_EQ(S_OK, path.As<IPointCollection>()->AddPoint(MakePoint(300, 100).get()));
  auto line = New<IGeometryCollection>(CLSID_Polyline);
  ASSERT_EQ(S_OK, line->AddGeometry(path.As<IGeometry>().get()));
  Start(line.As<IGeometry>().get());
  ASSERT_EQ(S_OK, CtrlClick(150, 150));
  ASSERT_EQ(1, Steps());
  EXPECT_EQ(kDeleteVertex, StepName(0));
  // The vertices (100, 100), (200, 100) and (300, 100) are the same before and after the edit. The
  // type of the first segment is what shows that the arc became a line.
  auto parts = Sketch().As<IGeometryCollection>();
  ComPtr<IGeometry> part;
  ASSERT_EQ(S_OK, parts->get_Geometry(0, part.put()));
  ComPtr<ISegment> segment;
  ASSERT_EQ(S_OK, part.As<ISegmentCollection>()->get_Segment(0, segment.put()));
  LONG type = 0;
  ASSERT_EQ(S_OK, segment->get_SegmentType(&type));
  EXPECT_EQ(kGeometryLine, type);
  EXPECT_TRUE(SameShape(Sketch().get(), MakePolyline({{{100, 100}, {200, 100}, {300, 100}}}).get()))
      << Describe(Sketch().get());
}

// The press that turns a ring into a polygon edits nothing; the next one edits the polygon.
TEST_F(ModifyGeometryToolTest, RingBecomesAPolygonThenEdits) {
  Start(MakeRing(kSquare).get());
  // On a polygon this click would delete the first corner. Here it is used up by the conversion,
  // which is no step and leaves nothing to undo.
  ASSERT_EQ(S_OK, CtrlClick(100, 100));
  EXPECT_EQ(0, Steps());
  auto sketch = Sketch();
  EXPECT_TRUE(SameShape(sketch.get(), MakePolygon({kSquare}).get())) << Describe(sketch.get());
  // The same click again now meets a polygon, deletes (100, 100) and closes the ring at (200,
  // 100).
  ASSERT_EQ(S_OK, CtrlClick(100, 100));
  ASSERT_EQ(1, Steps());
  EXPECT_TRUE(SameShape(Sketch().get(),
                        MakePolygon({{{200, 100}, {200, 200}, {100, 200}, {200, 100}}}).get()))
      << Describe(Sketch().get());
}

TEST_F(ModifyGeometryToolTest, CursorFollowsWhatThePointerIsOver) {
  Start(MakePolyline({kLine}).get());
  struct Case {
    const char* what;
    XY at;
    UINT cursor;
  };
  // Hovering is stricter than pressing at the edge of the tolerance. At (150, 103), exactly 3 from
  // the line, the select cursor shows, although a press there does start a whole move.
  const Case cases[] = {
      {"a vertex", {201, 101}, kest::edit::IDC_MOVE_VERTEX_CURSOR},
      {"the line", {150, 102}, kest::edit::IDC_MOVE_OBJECT_CURSOR},
      {"one tolerance from the line", {150, 103}, kest::edit::IDC_SELECT_CURSOR},
      {"nothing", {300, 250}, kest::edit::IDC_SELECT_CURSOR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The history is cleared before each move, so an old entry cannot satisfy the check when the
    // tool sets no cursor. The last entry counts, as it is what the user sees.
    kest::ClearCursorHistory();
    ASSERT_EQ(S_OK, Move(c.at.x, c.at.y));
    const auto history = kest::CursorHistory();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(c.cursor, history.back().resource_id);
  }
  // While a whole move is dragged the move cursor shows, away from the line too.
  ASSERT_EQ(S_OK, Press(150, 101));
  kest::ClearCursorHistory();
  ASSERT_EQ(S_OK, Move(300, 250));
  ASSERT_FALSE(kest::CursorHistory().empty());
  EXPECT_EQ(kest::edit::IDC_MOVE_OBJECT_CURSOR, kest::CursorHistory().back().resource_id);
}

TEST_F(ModifyGeometryToolTest, FinishingAndStopping) {
  // The edge from (100, 100) to (200, 200) and the edge from (200, 100) to (100, 200) cross at
  // (150, 150). A function makes a new polygon for each case, so no case works on another's
  // geometry.
  const auto bowTie = [] {
    return MakePolygon({{{100, 100}, {200, 200}, {200, 100}, {100, 200}, {100, 100}}});
  };
  struct Case {
    const char* what;
    ComPtr<IGeometry> sketch;
    int how;  // 0 Enter, 1 double click, 2 right button (with Ctrl)
    VARIANT_BOOL finished;
  };
  const Case cases[] = {
      {"Enter", MakePolyline({kLine}), 0, VARIANT_TRUE},
      {"double click", MakePolyline({kLine}), 1, VARIANT_TRUE},
      {"right button with Ctrl", MakePolyline({kLine}), 2, VARIANT_TRUE},
      {"Enter on a valid polygon", MakePolygon({kSquare}), 0, VARIANT_TRUE},
      {"Enter on a crossed polygon", bowTie(), 0, VARIANT_FALSE},
      {"double click on a crossed polygon", bowTie(), 1, VARIANT_FALSE},
      {"right button on a crossed polygon", bowTie(), 2, VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(Start(c.sketch.get()));
    // The right press is at (10, 10), far from the sketch, and carries Ctrl: the right button
    // finishes there without a Ctrl edit being made.
    HRESULT hr = c.how == 0   ? tool_->OnKeyDown(13, 0)
                 : c.how == 1 ? tool_->OnDblClick()
                              : Press(10, 10, kRight, kCtrl);
    // A refused finish also answers S_OK. The host has to read get_Finished to learn whether the
    // sketch was accepted.
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(c.finished, Finished());
    // A refused finish leaves the tool active, so the user can repair the polygon and try again.
    EXPECT_EQ(c.finished ? VARIANT_FALSE : VARIANT_TRUE, Active());
    EXPECT_EQ(0, Steps());
    EXPECT_EQ(S_OK, tool_->OnKeyDown(27, 0));
    EXPECT_EQ(S_OK, tool_->Deactivate());
  }

  // Esc stops; a stopped tool takes no pointer input, but Enter still finishes it.
  Start(MakePolyline({kLine}).get());
  EXPECT_EQ(S_OK, tool_->OnKeyDown(27, 0));
  EXPECT_EQ(VARIANT_FALSE, Active());
  EXPECT_EQ(VARIANT_FALSE, Finished());
  // While the tool is stopped, the double click and the right button, which finish an active tool,
  // answer S_FALSE and leave it unfinished.
  EXPECT_EQ(S_FALSE, tool_->OnDblClick());
  EXPECT_EQ(S_FALSE, Press(10, 10, kRight));
  EXPECT_EQ(S_FALSE, Press(200, 100));
  EXPECT_EQ(S_FALSE, Move(200, 100));
  EXPECT_EQ(S_FALSE, Release(200, 100));
  EXPECT_EQ(VARIANT_FALSE, Finished());
  EXPECT_EQ(S_OK, tool_->OnKeyDown(13, 0));
  EXPECT_EQ(VARIANT_TRUE, Finished());
  // A new activation goes on with the same sketch.
  ASSERT_EQ(S_OK, tool_->Activate(provider_.get()));
  EXPECT_EQ(VARIANT_FALSE, Finished());
  ASSERT_EQ(S_OK, CtrlClick(150, 101));
  EXPECT_EQ(1, Steps());
}

TEST_F(ModifyGeometryToolTest, UndoAndRedoAsAStackAndAsOneOperation) {
  Start(MakePolyline({kLine}).get());
  ASSERT_EQ(S_OK, CtrlClick(150, 101));
  // One unit beside the segment from (200, 100) to (200, 200), so the second vertex goes into
  // another segment than the first and the two steps can be told apart by shape.
  ASSERT_EQ(S_OK, CtrlClick(201, 150));
  ASSERT_EQ(2, Steps());
  const auto afterOne = MakePolyline({{{100, 100}, {150, 101}, {200, 100}, {200, 200}}});
  const auto afterTwo =
      MakePolyline({{{100, 100}, {150, 101}, {200, 100}, {201, 150}, {200, 200}}});
  EXPECT_EQ(S_OK, tool_->OnKeyDown(13, 0));
  ASSERT_EQ(VARIANT_TRUE, Finished());

  // One step back makes the finished tool active again; the restored sketch is in a new
  // collection of the tool's.
  ASSERT_EQ(S_OK, stack_->Undo());
  EXPECT_EQ(VARIANT_TRUE, Active());
  EXPECT_EQ(VARIANT_FALSE, Finished());
  ComPtr<IUnknown> out;
  auto sketch = Sketch(&out);
  // Hosts must not assume that their collection follows an undo: the restored sketch has to be
  // fetched through get_Geometries again.
  EXPECT_FALSE(kest::SameObject(out.get(), input_.get()));
  EXPECT_TRUE(SameShape(sketch.get(), afterOne.get())) << Describe(sketch.get());

  // Redo does not make a stopped tool active.
  EXPECT_EQ(S_OK, tool_->OnKeyDown(27, 0));
  // The undo above reopened a finished tool, but redo after Esc restores the geometry and leaves
  // the activity alone.
  ASSERT_EQ(S_OK, stack_->Redo());
  EXPECT_EQ(VARIANT_FALSE, Active());
  EXPECT_TRUE(SameShape(Sketch().get(), afterTwo.get())) << Describe(Sketch().get());

  // As one operation: everything at once.
  auto op = tool_.As<IOperation>();
  VARIANT_BOOL can = 0;
  ASSERT_EQ(S_OK, op->get_CanUndo(&can));
  EXPECT_EQ(VARIANT_TRUE, can);
  // Both steps are applied at this point, and one call takes back both. CanUndo is false
  // afterwards, and the single Redo below brings both back.
  ASSERT_EQ(S_OK, op->Undo());
  EXPECT_TRUE(SameShape(Sketch().get(), MakePolyline({kLine}).get())) << Describe(Sketch().get());
  ASSERT_EQ(S_OK, op->get_CanUndo(&can));
  EXPECT_EQ(VARIANT_FALSE, can);
  ASSERT_EQ(S_OK, op->Redo());
  EXPECT_TRUE(SameShape(Sketch().get(), afterTwo.get())) << Describe(Sketch().get());

  // The tool's stack takes nothing from outside and ignores truncation.
  auto foreign = New<IOperation>(CLSID_OperationStack);
  EXPECT_EQ(S_OK, stack_->Add(foreign.get()));
  ComPtr<IOperation> first;
  ASSERT_EQ(S_OK, stack_->get_Item(0, first.put()));
  // On a stack that honoured the call, cutting after the first step would drop the second. Both
  // calls answer S_OK, so the count of 2 is what proves that neither had an effect.
  EXPECT_EQ(S_OK, stack_->TruncateAfter(first.get()));
  EXPECT_EQ(2, Steps());
}

// What the view is told: a step redraws the old sketch's area (3 pixels around it) and draws
// the new sketch; undoing everything at once redraws once, a step undone on its own redraws the
// old and the restored area; a host repaint is followed by the drag image and the sketch.
TEST_F(ModifyGeometryToolTest, RedrawsOfStepsUndoAndRefresh) {
  // Tallies of one stretch of the draw log. Sketch drawings are recognised by an empty source,
  // which keeps apart what a feedback draws during a drag.
  struct Counts {
    int areas = 0, sketches = 0, feedbackRedraws = 0;
    kest::platform::DrawBox firstArea;
  };
  auto count = [&] {
    Counts c;
    for (const DrawEntry& e : Log().entries) {
      // The old value of the counter is tested while it is raised, so firstArea is taken from the
      // first refreshed area and not overwritten by later ones.
      if (e.event == DrawEvent::kRefreshArea && c.areas++ == 0) c.firstArea = e.area;
      if (e.event == DrawEvent::kDrawGeometry && e.source.empty() &&
          e.geometryType == kGeometryPolyline)
        ++c.sketches;
      if (e.event == DrawEvent::kFeedbackRefresh) ++c.feedbackRedraws;
    }
    // Clearing here makes each count cover only what happened since the one before. Calls whose
    // result is dropped serve just to discard the drawing of a step not under test.
    EXPECT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
    return c;
  };
  Start(MakePolyline({kLine}).get());
  ASSERT_EQ(S_OK, CtrlClick(150, 101));
  Counts c = count();
  EXPECT_EQ(1, c.areas);
  // The line spans 100 to 200 both ways, and 3 pixels more on each side give 97 to 203. The
  // upside-down pixel rows do not change the numbers, as 300 - 200 = 100 and 300 - 100 = 200.
  EXPECT_EQ((kest::platform::DrawBox{97, 97, 203, 203}), c.firstArea);
  EXPECT_EQ(1, c.sketches);
  ASSERT_EQ(S_OK, CtrlClick(201, 150));
  (void)count();

  // Two steps are taken back here, yet one area and one drawing are expected: the view is told
  // once for the whole undo and not once a step.
  ASSERT_EQ(S_OK, tool_.As<IOperation>()->Undo());
  c = count();
  EXPECT_EQ(1, c.areas);
  EXPECT_EQ(1, c.sketches);
  ASSERT_EQ(S_OK, tool_.As<IOperation>()->Redo());
  (void)count();
  ASSERT_EQ(S_OK, stack_->Undo());
  c = count();
  EXPECT_EQ(2, c.areas);
  EXPECT_EQ(1, c.sketches);

  ASSERT_EQ(S_OK, Press(200, 100));
  ASSERT_EQ(S_OK, Move(220, 120));
  // The host's repaint wipes the drag image while the drag goes on. Its own log entries are
  // discarded, so the counts below belong to the tool's Refresh alone.
  ASSERT_EQ(S_OK, map_.As<IMapView>()->Refresh());
  (void)count();
  ASSERT_EQ(S_OK, tool_->Refresh());
  c = count();
  EXPECT_EQ(1, c.feedbackRedraws);
  EXPECT_EQ(1, c.sketches);
}

// A host stack holding the tool and, undone behind it, another tool: a new step of the first
// leaves the host's redo tail alone.
TEST_F(ModifyGeometryToolTest, StepsNeverTellTheParentStack) {
  auto host = New<IOperationStack>(CLSID_OperationStack);
  Start(MakePolyline({kLine}).get());
  // The step comes before the tool is added, so the host's stack receives a tool that has
  // something to undo.
  ASSERT_EQ(S_OK, CtrlClick(150, 101));
  ASSERT_EQ(S_OK, host->Add(tool_.As<IOperation>().get()));
  auto other = New<IEditTool>(CLSID_ModifyGeometryTool);
  ASSERT_EQ(S_OK, other->put_Geometries(MakeBag({MakePolyline({kLine})}).get()));
  ASSERT_EQ(S_OK, other->Activate(provider_.get()));
  ASSERT_EQ(S_OK, other->OnMouseDown(kLeft, kCtrl, Px(150), Py(101)));
  ASSERT_EQ(S_OK, host->Add(other.As<IOperation>().get()));
  // This undoes the second tool and leaves it on the host's stack as the redo tail that the next
  // step might cut off.
  ASSERT_EQ(S_OK, host->Undo());

  ASSERT_EQ(S_OK, CtrlClick(201, 150));
  // The new step is on the tool's private stack, while the host still counts its two tools and can
  // still redo the second.
  EXPECT_EQ(2, Steps());
  LONG count = 0;
  ASSERT_EQ(S_OK, host->get_Count(&count));
  EXPECT_EQ(2, count);
  VARIANT_BOOL canRedo = 0;
  ASSERT_EQ(S_OK, host->get_CanRedo(&canRedo));
  EXPECT_EQ(VARIANT_TRUE, canRedo);
  ASSERT_EQ(S_OK, host->Clear());
}

// Deactivate (and Clear on the tool) only renew the helpers: the sketch, the session and the
// activity stay, the private stack starts empty, the host's lists give way to defaults.
TEST_F(ModifyGeometryToolTest, DeactivateOnlyRenewsTheHelpers) {
  for (int viaClear = 0; viaClear < 2; ++viaClear) {
    SCOPED_TRACE(viaClear ? "IOperationStack::Clear" : "Deactivate");
    auto line = MakePolyline({kLine});
    ASSERT_NO_FATAL_FAILURE(Start(line.get()));
    // The host's own cursor list is set only to see it go: afterwards the tool must answer with a
    // different object, its default list of six cursors.
    auto hostCursors = New<IActionCursors>(CLSID_ActionCursors);
    ASSERT_EQ(S_OK, tool_->put_ActionCursors(hostCursors.get()));
    ASSERT_EQ(S_OK, CtrlClick(150, 101));
    ASSERT_EQ(1, Steps());
    ASSERT_EQ(S_OK, viaClear ? stack_->Clear() : tool_->Deactivate());
    EXPECT_EQ(0, Steps());
    EXPECT_EQ(VARIANT_TRUE, Active());
    VARIANT_BOOL empty = -1;
    ASSERT_EQ(S_OK, tool_.As<IOperation>()->get_IsEmpty(&empty));
    EXPECT_EQ(VARIANT_FALSE, empty);
    ComPtr<IActionCursors> cursors;
    ASSERT_EQ(S_OK, tool_->get_ActionCursors(cursors.put()));
    EXPECT_FALSE(kest::SameObject(cursors.get(), hostCursors.get()));
    LONG count = 0;
    ASSERT_EQ(S_OK, cursors->get_Count(&count));
    EXPECT_EQ(6, count);
    // The geometry object is still the host's line, with the vertex inserted at (150, 101) in it.
    // The edit stays, but it can no longer be undone, as its step went with the old stack.
    EXPECT_TRUE(kest::SameObject(Sketch().get(), line.get()));
    // No new activation comes before this click, which shows that the provider and the map were
    // kept.
    ASSERT_EQ(S_OK, CtrlClick(201, 150));
    EXPECT_EQ(1, Steps());
    EXPECT_EQ(S_OK, tool_->OnKeyDown(27, 0));
    EXPECT_EQ(S_OK, tool_->Deactivate());
  }
}

// A step the host kept through get_Item never calls back once its stack was replaced or the
// tool is gone.
TEST_F(ModifyGeometryToolTest, KeptStepsOutliveTheirStackAndTool) {
  Start(MakePolyline({kLine}).get());
  ASSERT_EQ(S_OK, CtrlClick(150, 101));
  ComPtr<IOperation> kept;
  ASSERT_EQ(S_OK, stack_->get_Item(0, kept.put()));
  // Replaces the private stack while kept still holds a step of the old one. That step must let go
  // of the tool: it becomes empty, its Undo answers S_FALSE and the edited sketch stays as it is.
  ASSERT_EQ(S_OK, tool_->Deactivate());
  VARIANT_BOOL empty = 0;
  ASSERT_EQ(S_OK, kept->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  EXPECT_EQ(S_FALSE, kept->Undo());
  const auto edited = MakePolyline({{{100, 100}, {150, 101}, {200, 100}, {200, 200}}});
  EXPECT_TRUE(SameShape(Sketch().get(), edited.get())) << Describe(Sketch().get());

  ASSERT_EQ(S_OK, CtrlClick(201, 150));
  ASSERT_EQ(S_OK, stack_->get_Item(0, kept.put()));
  // Both pointers refer to the same object, so both must go before the tool is destroyed. Undo on
  // the kept step then runs with no tool behind it.
  stack_ = nullptr;
  tool_ = nullptr;
  EXPECT_EQ(S_FALSE, kept->Undo());
}

// The pressed point is snapped before it edits; the release point of a point drag is not.
TEST_F(ModifyGeometryToolTest, PressesSnapReleasesDoNot) {
  ComPtr<IDatabaseEdit> db;
  // A database in memory, so the test leaves no file behind and starts with no features.
  ASSERT_EQ(S_OK, kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db.put()));
  kest::platform::FeatureClassSpec definition;
  definition.name = u"marks";
  definition.shape_type = kGeometryPoint;
  ComPtr<IFeatureClass> cls;
  ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db.get(), definition, cls.put()));
  ASSERT_EQ(S_OK, db->StartEditing());
  ASSERT_EQ(S_OK, db->StartEditOperation());
  ComPtr<IFeature> feature;
  ASSERT_EQ(S_OK, cls->CreateFeature(feature.put()));
  // This feature is the one snapping target, placed 2 units off the line so that a snapped vertex
  // cannot be mistaken for a point of the line or for the click.
  ASSERT_EQ(S_OK, feature->put_Shape(MakePoint(150, 102).get()));
  ASSERT_EQ(S_OK, feature->Store());
  ASSERT_EQ(S_OK, db->StopEditOperation());
  ComPtr<ILayer> layer;
  ASSERT_EQ(S_OK, kest::platform::MakeLayer(cls.get(), -1, -1, nullptr, layer.put()));

  auto snapLayers = provider_.As<ISnapLayers>();
  auto agents = provider_.As<ISnapAgents>();
  ASSERT_EQ(S_OK, snapLayers->AddSnapLayer(layer.get()));
  ComPtr<IEnvelope> box;
  ASSERT_EQ(S_OK, map_.As<IMapView>()->get_Extent(box.put()));
  // The cache is refreshed after the feature is stored and the layer is added, over the whole map
  // extent, so that it covers (150, 102).
  ASSERT_EQ(S_OK, snapLayers->RefreshSnapCache(box.get(), VARIANT_TRUE));
  auto agent = New<ISnapAgent>(CLSID_SystemSnap);
  ASSERT_EQ(S_OK, agent.As<ISystemSnapAgentProp>()->put_SnapKindEnabled(0, VARIANT_TRUE));
  ASSERT_EQ(S_OK, agents->put_SnapTolerance(10));
  ASSERT_EQ(S_OK, agents->AddAgent(agent.get()));

  Start(MakePolyline({kLine}).get());
  // The click is about 6.1 from the feature at (150, 102), within the snap tolerance of 10. The
  // new vertex lies at the feature, not at (156, 101).
  ASSERT_EQ(S_OK, CtrlClick(156, 101));
  EXPECT_TRUE(SameShape(Sketch().get(),
                        MakePolyline({{{100, 100}, {150, 102}, {200, 100}, {200, 200}}}).get()))
      << Describe(Sketch().get());
  EXPECT_EQ(S_OK, tool_->OnKeyDown(27, 0));

  Start(MakePoint(50, 50).get());
  ASSERT_EQ(S_OK, Press(50, 50));
  // About 4.1 from the same feature, so a snapped release would have put the point at (150, 102).
  // It stays at (146, 103).
  ASSERT_EQ(S_OK, Move(146, 103));
  ASSERT_EQ(S_OK, Release(146, 103));
  EXPECT_TRUE(SameShape(Sketch().get(), MakePoint(146, 103).get())) << Describe(Sketch().get());

  ASSERT_EQ(S_OK, agents->RemoveAllAgents());
  ASSERT_EQ(S_OK, db->StopEditing(VARIANT_FALSE));
}

// Without a hit tester the tool shows no hover cursor, edits no line or area with Ctrl, drags
// no line, and a polygon drag reports the missing object.
TEST_F(ModifyGeometryToolTest, WithoutAHitTester) {
  Start(MakePolyline({kLine}).get());
  {
    kest::test::ScopedRefusedClass refused(CLSID_GeometryOperator, E_OUTOFMEMORY);
    ASSERT_EQ(S_OK, refused.registered());
    kest::test::LogCapture log;
    // Renewing the helpers is what makes the tool ask for a new hit tester. The call still answers
    // S_OK, with the failure visible only in the report. When the scope ends the class can be made
    // again, but the tool does not retry until its helpers are renewed.
    ASSERT_EQ(S_OK, tool_->Deactivate());
    EXPECT_EQ(std::vector<LONG>{kCreateObject}, log.Codes());
  }
  EXPECT_EQ(S_FALSE, Move(200, 100));
  // The Ctrl click answers S_OK and the plain press S_FALSE, as with a refused edit and a press on
  // nothing. The sketch and the stack are untouched in both cases.
  EXPECT_EQ(S_OK, CtrlClick(200, 100));
  EXPECT_EQ(S_FALSE, Press(200, 100));
  EXPECT_EQ(0, Steps());
  EXPECT_TRUE(SameShape(Sketch().get(), MakePolyline({kLine}).get()));

  // New input is accepted while the tool is active and does not bring the hit tester back, so the
  // polygon press below meets the same lack.
  ASSERT_EQ(S_OK, tool_->put_Geometries(MakeBag({MakePolygon({kSquare})}).get()));
  kest::test::LogCapture log;
  EXPECT_EQ(S_FALSE, Press(150, 150));
  EXPECT_EQ(std::vector<LONG>{kCreateObject}, log.Codes());
  EXPECT_TRUE(FeedbacksStarted().empty());
}

// --- Faults mended.

// A whole move whose geometry bag cannot be made starts no drag (a drag without a started
// feedback would hand back no geometry at the release and lose the sketch).
TEST_F(ModifyGeometryToolTest, MoveWithoutABagStartsNothing) {
  auto square = MakePolygon({kSquare});
  // Start builds a bag for the input, so it has to run before the class is refused.
  Start(square.get());
  {
    kest::test::ScopedRefusedClass refused(CLSID_GeometryBag, E_OUTOFMEMORY);
    kest::test::LogCapture log;
    EXPECT_EQ(S_FALSE, Press(150, 150));
    EXPECT_EQ(std::vector<LONG>{kCreateObject}, log.Codes());
  }
  // With no drag begun, the move and the release are harmless and answer S_OK. The sketch remains
  // the host's own object with its own coordinates.
  EXPECT_EQ(S_OK, Move(170, 170));
  EXPECT_EQ(S_OK, Release(170, 170));
  EXPECT_EQ(0, Steps());
  EXPECT_TRUE(kest::SameObject(Sketch().get(), square.get()));
  EXPECT_TRUE(SameShape(square.get(), MakePolygon({kSquare}).get()));
  EXPECT_TRUE(Log().OverlayClean());
}

// A path that cannot be turned into a polyline stays the sketch.
TEST_F(ModifyGeometryToolTest, FailedConversionKeepsTheSketch) {
  auto path = MakePath(kLine);
  Start(path.get());
  {
    kest::test::ScopedRefusedClass refused(CLSID_Polyline, E_OUTOFMEMORY);
    // A plain press and a Ctrl press both need the polyline first. They differ in their answers,
    // S_FALSE and S_OK, but both leave the path in place.
    EXPECT_EQ(S_FALSE, Press(200, 100));
    EXPECT_EQ(S_OK, CtrlClick(200, 100));
  }
  EXPECT_EQ(0, Steps());
  EXPECT_TRUE(kest::SameObject(Sketch().get(), path.get()));
  // Once the polyline can be made the path converts and edits.
  ASSERT_EQ(S_OK, CtrlClick(200, 100));
  EXPECT_TRUE(SameShape(Sketch().get(), MakePolyline({{{100, 100}, {200, 200}}}).get()))
      << Describe(Sketch().get());
}

// New input during a drag ends the drag: the old sketch's moved copy is never committed over
// the new input.
TEST_F(ModifyGeometryToolTest, NewInputEndsADrag) {
  Start(MakePolyline({kLine}).get());
  ASSERT_EQ(S_OK, Press(200, 100));
  // By now the drag holds a copy of the line with its corner at (250, 50), which the release below
  // would commit if the drag were still running.
  ASSERT_EQ(S_OK, Move(250, 50));
  auto other = MakePolygon({kSquare});
  auto bag = MakeBag({other});
  ASSERT_EQ(S_OK, tool_->put_Geometries(bag.get()));
  EXPECT_EQ(S_OK, Release(250, 50));
  EXPECT_EQ(0, Steps());
  ComPtr<IUnknown> out;
  auto sketch = Sketch(&out);
  // Identity is checked for the collection and the geometry, since a copy of equal shape would
  // hide that the tool had swapped the host's objects.
  EXPECT_TRUE(kest::SameObject(out.get(), bag.get()));
  EXPECT_TRUE(kest::SameObject(sketch.get(), other.get()));
  EXPECT_TRUE(SameShape(other.get(), MakePolygon({kSquare}).get())) << Describe(other.get());
  EXPECT_TRUE(Log().OverlayClean());
}

// A host collection that does not take the edited sketch as its item 0 is not handed back as if
// it held the edit.
TEST_F(ModifyGeometryToolTest, CollectionRefusingTheSketchIsAFailure) {
  auto hostLine = MakePolyline({kLine});  // a polyline is a collection of paths
  // The polyline itself serves as the collection, so the tool's sketch is its item 0, a path.
  // After the conversion the sketch is a polyline, which cannot take the place of a path inside a
  // polyline.
  ASSERT_EQ(S_OK, tool_->put_Geometries(hostLine.get()));
  ASSERT_EQ(S_OK, tool_->Activate(provider_.get()));
  ASSERT_EQ(S_OK, Press(200, 100));  // the path becomes a polyline and is dragged
  ASSERT_EQ(S_OK, Move(220, 90));
  ASSERT_EQ(S_OK, Release(220, 90));
  ComPtr<IUnknown> out;
  // The call fails and leaves the out pointer null, so the host cannot mistake its unchanged line
  // for the result of the drag.
  EXPECT_TRUE(FAILED(tool_->get_Geometries(out.put())));
  EXPECT_FALSE(out);
  EXPECT_TRUE(SameShape(hostLine.get(), MakePolyline({kLine}).get())) << Describe(hostLine.get());
}

// An undo before the tool was ever activated does not make it active: it has no session to
// draw into, its input is refused, and Activate then binds it as usual (an active flag set by the
// undo would have refused every Activate as a second one).
TEST_F(ModifyGeometryToolTest, UndoBeforeTheFirstActivationLeavesItInactive) {
  ASSERT_EQ(S_OK, tool_->put_Geometries(MakeBag({MakePolyline({kLine})}).get()));
  ASSERT_TRUE(SUCCEEDED(stack_->Undo()));
  EXPECT_EQ(VARIANT_FALSE, Active());
  EXPECT_EQ(S_FALSE, Press(200, 100));
  EXPECT_EQ(S_OK, tool_->Activate(provider_.get()));
  EXPECT_EQ(VARIANT_TRUE, Active());
  EXPECT_EQ(S_OK, Press(200, 100));
}

}  // namespace
