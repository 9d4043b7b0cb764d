// Feedbacks: what Stop hands out after each kind of drag, that the caller's geometries never
// change, and the life every feedback class shares: tracking, the inverted image that follows the
// pointer, survives a repaint through Refresh(0) and leaves the screen clean after Erase.
#include <functional>

#include "display_test_util.h"

namespace displaytest {
namespace {

using kest::platform::DrawEvent;

// Takes feedbacks through Start, MoveTo and Stop and checks the results and the traces in the draw
// log. The first test compares what Stop hands out, as the text Describe makes of it. The second
// drags vertices of polylines and polygons and compares the geometry passed in before and after.
// The parameterised test puts the classes through one common life, using the start and stop
// functions of FeedbackClass where their interfaces differ. Moves count only between Start and
// Stop, and Stop leaves the image on the screen, so Erase has to follow it.
ComPtr<IGeometry> Arc(XY a, XY m, XY b) {
  auto arc = Make<ICircularArc>(CLSID_CircularArc);
  EXPECT_EQ(S_OK, arc->PutCoordsByThreePoints(Pt(a.x, a.y).get(), Pt(m.x, m.y).get(),
                                              Pt(b.x, b.y).get()));
  return arc.As<IGeometry>();
}

// A polyline of an arc (0 0) ~(5 5) (10 0) and a line on to (20 0).
ComPtr<IGeometry> ArcPolyline() {
  // In this path segment 0 is the arc and segment 1 the line; the vertex cases below count on
  // that.
  auto path = Make<ISegmentCollection>(CLSID_Path);
  EXPECT_EQ(S_OK, path->AddSegment(Arc({0, 0}, {5, 5}, {10, 0}).As<ISegment>().get()));
  // Adding a point to the same path through its other interface appends a straight segment from
  // the path's end, (10 0), to (20 0).
  EXPECT_EQ(S_OK, path.As<IPointCollection>()->AddPoint(Pt(20, 0).get()));
  auto line = Make<IGeometryCollection>(CLSID_Polyline);
  EXPECT_EQ(S_OK, line->AddGeometry(path.As<IGeometry>().get()));
  return line.As<IGeometry>();
}

ComPtr<ITextSymbol> Text(const char* text) {
  auto t = Make<ITextSymbol>(CLSID_TextSymbol);
  EXPECT_EQ(S_OK, t->put_Text(kest::Bstr(text).get()));
  return t;
}

// Makes the object with the interface the test needs and sets its display, so the caller can go on
// to Start.
template <class I>
ComPtr<I> Feedback(const CLSID& clsid, IScreenDisplay* display) {
  auto f = Make<I>(clsid);
  EXPECT_EQ(S_OK, f->put_Display(display));
  return f;
}

// Usable only during a drag: when the feedback is not tracking, MoveTo returns S_FALSE and the
// check fails.
void Moves(IDisplayFeedback* f, std::initializer_list<XY> points) {
  for (const XY& p : points) EXPECT_EQ(S_OK, f->MoveTo(Pt(p.x, p.y).get()));
}

TEST(Feedbacks, StopGivesNewObjectsAsDragged) {
  auto map = SmallMap();
  auto display = DisplayOf(map.get());
  // Serves two cases. The second expects the coordinates given here, so it also shows that
  // dragging the bag left the line alone.
  auto line = Polyline({{0, 0}, {10, 0}, {20, 0}});
  auto square = Polygon({{0, 0}, {0, 10}, {10, 10}, {10, 0}});

  struct Case {
    const char* what;
    std::function<std::string()> drag;  // drags and describes what Stop gave
    std::string expected;
  } cases[] = {
      {"rubber line without a move",
       [&] {
         auto f = Feedback<IRubberLineFeedback>(CLSID_RubberLineFeedback, display.get());
         EXPECT_EQ(S_OK, f->Start(Pt(5, 5).get()));
         ComPtr<ILine> r;
         // With no move the line ends where it began, and Stop still succeeds.
         EXPECT_EQ(S_OK, f->Stop(r.put()));
         return Describe(r.get());
       },
       "L(5 5, 5 5)"},
      {"rubber line to the last point",
       [&] {
         auto f = Feedback<IRubberLineFeedback>(CLSID_RubberLineFeedback, display.get());
         EXPECT_EQ(S_OK, f->Start(Pt(5, 5).get()));
         // Only the last move counts; (7 1) leaves no trace in the result.
         Moves(f.get(), {{7, 1}, {9, 3}});
         ComPtr<ILine> r;
         EXPECT_EQ(S_OK, f->Stop(r.put()));
         return Describe(r.get());
       },
       "L(5 5, 9 3)"},
      {"rubber arc through its point",
       [&] {
         auto f = Feedback<IRubberArcFeedback>(CLSID_RubberArcFeedback, display.get());
         EXPECT_EQ(S_OK, f->Start(Pt(0, 0).get()));
         Moves(f.get(), {{4, 4}});
         // Fixes the through point at (5 5). From here the moves drag the end instead, so (8 3) is
         // passed over and (10 0) is kept.
         EXPECT_EQ(S_OK, f->AddPoint(Pt(5, 5).get()));
         Moves(f.get(), {{8, 3}, {10, 0}});
         ComPtr<ICircularArc> r;
         EXPECT_EQ(S_OK, f->Stop(r.put()));
         return Describe(r.get());
       },
       "A(0 0, ~5 5, 10 0)"},
      {"rubber arc without a through point",
       [&] {
         auto f = Feedback<IRubberArcFeedback>(CLSID_RubberArcFeedback, display.get());
         EXPECT_EQ(S_OK, f->Start(Pt(0, 0).get()));
         Moves(f.get(), {{4, 4}});
         ComPtr<ICircularArc> r;
         // Without AddPoint there are just the start and the pointer, too few for an arc. S_FALSE
         // is a success code, so SUCCEEDED does not reveal that r stayed null.
         EXPECT_EQ(S_FALSE, f->Stop(r.put()));
         return Describe(r.get());
       },
       "null"},
      {"rubber envelope after a bare click",
       [&] {
         auto f = Feedback<IRubberEnvelopeFeedback>(CLSID_RubberEnvelopeFeedback, display.get());
         EXPECT_EQ(S_OK, f->Start(Pt(3, 4).get()));
         ComPtr<IEnvelope> r;
         EXPECT_EQ(S_OK, f->Stop(r.put()));
         return Describe(r.get());
       },
       "E(3 4 3 4)"},
      {"rubber envelope dragged down and left",
       [&] {
         auto f = Feedback<IRubberEnvelopeFeedback>(CLSID_RubberEnvelopeFeedback, display.get());
         EXPECT_EQ(S_OK, f->Start(Pt(10, 10).get()));
         // The start is one corner, not the minimum: (10 10) and the last move (4 1) are sorted
         // into minimum (4 1) and maximum (10 10).
         Moves(f.get(), {{2, 15}, {4, 1}});
         ComPtr<IEnvelope> r;
         EXPECT_EQ(S_OK, f->Stop(r.put()));
         return Describe(r.get());
       },
       "E(4 1 10 10)"},
      {"move of a bag, members in order",
       [&] {
         auto bag = Make<IGeometryCollection>(CLSID_GeometryBag);
         EXPECT_EQ(S_OK, bag->AddGeometry(Pt(1, 1).get()));
         EXPECT_EQ(S_OK, bag->AddGeometry(square.get()));
         EXPECT_EQ(S_OK, bag->AddGeometry(line.get()));
         auto f = Feedback<IMoveGeometryFeedback>(CLSID_MoveGeometryFeedback, display.get());
         EXPECT_EQ(S_OK, f->Start(bag.get(), Pt(50, 50).get()));
         // The shift runs from the start (50 50) to the last move (53 54), thus (3 4); the detour
         // to (60 60) adds nothing. Point (1 1) becomes (4 5) and the square's corner (0 0)
         // becomes (3 4).
         Moves(f.get(), {{60, 60}, {53, 54}});
         ComPtr<IGeometryCollection> r;
         EXPECT_EQ(S_OK, f->Stop(r.put()));
         return Describe(r.get());
       },
       "B[P(4 5); Polygon((3 4, 3 14, 13 14, 13 4, 3 4)); Polyline((3 4, 13 4, 23 4))]"},
      {"move of a polyline of edge paths",
       [&] {
         auto f = Feedback<IMoveGeometryFeedback>(CLSID_MoveGeometryFeedback, display.get());
         // A single geometry comes back inside a bag as well, so callers unpack both cases alike.
         EXPECT_EQ(S_OK, f->Start(line.get(), Pt(0, 0).get()));
         ComPtr<IGeometryCollection> r;
         EXPECT_EQ(S_OK, f->Stop(r.put()));
         return Describe(r.get());
       },
       "B[Polyline((0 0, 10 0, 20 0))]"},
      {"move of texts, in the order added",
       [&] {
         auto f = Feedback<IMoveTextFeedback>(CLSID_MoveTextFeedback, display.get());
         // "b" goes in before "a" and comes out first, so the order is that of adding, not of the
         // keys. The bag holds bare points, and their position is what ties them to the texts.
         EXPECT_EQ(S_OK, f->AddText(kest::Bstr("b").get(), Text("b").get(), Pt(30, 30).get()));
         EXPECT_EQ(S_OK, f->AddText(kest::Bstr("a").get(), Text("a").get(), Pt(10, 10).get()));
         EXPECT_EQ(S_OK, f->Start(Pt(0, 0).get()));
         Moves(f.get(), {{-1, 2}});
         ComPtr<IGeometryCollection> r;
         EXPECT_EQ(S_OK, f->Stop(r.put()));
         return Describe(r.get());
       },
       "B[P(29 32); P(9 12)]"},
      {"move of a point",
       [&] {
         auto f = Feedback<IMovePointFeedback>(CLSID_MovePointFeedback, display.get());
         EXPECT_EQ(S_OK, f->Start(Pt(1, 2).get(), 7));
         Moves(f.get(), {{3, 3}, {4, 6}});
         ComPtr<IPoint> r;
         EXPECT_EQ(S_OK, f->Stop(r.put()));
         return Describe(r.get());
       },
       "P(4 6)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, c.drag());
  }
}

TEST(Feedbacks, VertexDragsReshapeACopy) {
  auto map = SmallMap();
  auto display = DisplayOf(map.get());
  struct Case {
    const char* what;
    // A function, so that a case drags a geometry of its own.
    std::function<ComPtr<IGeometry>()> make;
    // part picks the path or ring, index the segment in it and kind the point of that segment. For
    // the arc's end, 0, 0 and kHitSegmentEnd name (10 0), which the next line shares: both follow,
    // giving (0 0, ~5 5, 7 7, 20 0).
    LONG part, index, kind;
    bool moved;
    std::string expected;
  } cases[] = {
      {"an interior vertex",
       [] {
         // Named as the start of segment 1, (10 0) is also the end of segment 0; both segments
         // have to follow or the line would come apart.
         return Polyline({{0, 0}, {10, 0}, {20, 0}});
       },
       0, 1, kHitSegmentStart, true, "Polyline((0 0, 7 7, 20 0))"},
      {"the last vertex",
       [] {
         // No segment starts at the last vertex, so it is named as the end of segment 1.
         return Polyline({{0, 0}, {10, 0}, {20, 0}});
       },
       0, 1, kHitSegmentEnd, true, "Polyline((0 0, 10 0, 7 7))"},
      {"the first vertex",
       [] {
         return Polyline({{0, 0}, {10, 0}, {20, 0}});
       },
       0, 0, kHitSegmentStart, true, "Polyline((7 7, 10 0, 20 0))"},
      {"an arc's through point", ArcPolyline, 0, 0, kHitArcMiddle, true,
       "Polyline((0 0, ~5 3, 10 0, 20 0))"},
      {"an arc's end (the through point stays)", ArcPolyline, 0, 0, kHitSegmentEnd, true,
       "Polyline((0 0, ~5 5, 7 7, 20 0))"},
      {"no move", ArcPolyline, 0, 0, kHitArcMiddle, false, "Polyline((0 0, ~5 5, 10 0, 20 0))"},
      {"a ring's first vertex with its closing vertex",
       [] {
         // The ring holds (0 0) twice, first and last. Moving one alone would open the ring, so
         // both go to (7 7).
         return Polygon({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
       },
       0, 0, kHitSegmentStart, true, "Polygon((7 7, 0 10, 10 10, 10 0, 7 7))"},
      {"a ring's interior vertex",
       [] {
         // Segment 2 starts at the third point, (10 10), and the closing vertex stays where it is.
         return Polygon({{0, 0}, {0, 10}, {10, 10}, {10, 0}});
       },
       0, 2, kHitSegmentStart, true, "Polygon((0 0, 0 10, 7 7, 10 0, 0 0))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto given = c.make();
    // Taken before the drag, so that a change to the given geometry shows up in the comparison at
    // the end.
    const std::string before = Describe(given.get());
    LONG type = 0;
    ASSERT_EQ(S_OK, given->get_GeometryType(&type));
    ComPtr<IGeometry> result;
    if (type == kGeometryPolyline) {
      auto f = Feedback<ILineVertexFeedback>(CLSID_LineVertexFeedback, display.get());
      ASSERT_EQ(S_OK, f->Start(given.As<IPolyline>().get(), c.part, c.index, c.kind));
      if (c.moved) Moves(f.get(), {{1, 1}, {5, 3}, {7, 7}});
      // Ends the drag of the through point at (5 3), midway between the arc's ends (0 0) and (10
      // 0), as the expected text has it.
      if (c.kind == kHitArcMiddle && c.moved) Moves(f.get(), {{5, 3}});
      ComPtr<IPolyline> r;
      ASSERT_EQ(S_OK, f->Stop(r.put()));
      result = r.As<IGeometry>();
    } else {
      auto f = Feedback<IEditVertexFeedback>(CLSID_PolygonVertexFeedback, display.get());
      ASSERT_EQ(S_OK, f->Start(given.get(), c.part, c.index, c.kind));
      if (c.moved) Moves(f.get(), {{1, 1}, {7, 7}});
      ASSERT_EQ(S_OK, f->Stop(result.put()));
    }
    EXPECT_EQ(c.expected, Describe(result.get()));
    // Holds for the case without a move too: Stop then gives an equal geometry, but a new object.
    EXPECT_FALSE(kest::SameObject(given.get(), result.get()));
    EXPECT_EQ(before, Describe(given.get()));  // the caller's geometry never changes
  }

  // A vertex that does not exist starts nothing.
  auto f = Feedback<ILineVertexFeedback>(CLSID_LineVertexFeedback, display.get());
  // One part with one straight segment. The first three rows miss on part or index; the last two
  // name the existing segment 0, so it is the kind that is refused.
  auto plain = Polyline({{0, 0}, {10, 0}});
  struct Bad {
    LONG part, index, kind;
  } bad[] = {{1, 0, 0}, {0, 1, 0}, {0, -1, 2}, {0, 0, 1}, {0, 0, 3}};
  for (const Bad& b : bad) {
    SCOPED_TRACE(testing::Message() << b.part << "," << b.index << "," << b.kind);
    EXPECT_EQ(E_INVALIDARG, f->Start(plain.As<IPolyline>().get(), b.part, b.index, b.kind));
  }
  // Set to true beforehand, so the check also fails if the getter writes nothing. The same
  // feedback went through all the refused starts.
  VARIANT_BOOL tracking = VARIANT_TRUE;
  ASSERT_EQ(S_OK, f->get_Tracking(&tracking));
  EXPECT_EQ(VARIANT_FALSE, tracking);
  ComPtr<IPolyline> none;
  EXPECT_EQ(E_UNEXPECTED, f->Stop(none.put()));
}

// ---------------------------------------------------------------------------------------------
// The life every feedback class shares.

struct FeedbackClass {
  // Also compared with the source in the draw log and used as the suffix of the test's name, so it
  // must match the log exactly and keep to characters GoogleTest allows there.
  const char* name;
  CLSID clsid;
  // Does all that the class needs for a drag that Stop can end with S_OK, not just the call to
  // Start.
  std::function<HRESULT(IUnknown*)> start;
  // Hands back only the HRESULT; the dragged result is dropped, as the first two tests check it.
  std::function<HRESULT(IUnknown*)> stop;
};

// GoogleTest uses this to print the parameter; without it a failure would show the raw bytes of
// the struct.
std::ostream& operator<<(std::ostream& os, const FeedbackClass& c) {
  return os << c.name;
}

// Stop differs by interface and by result type, so both are template parameters and the lambda
// gives them one signature. r releases the result on return.
template <class I, class R>
std::function<HRESULT(IUnknown*)> StopOf() {
  return [](IUnknown* f) {
    ComPtr<R> r;
    return kest::QueryTo<I>(f)->Stop(r.put());
  };
}

std::vector<FeedbackClass> Classes() {
  return {
      {"RubberLineFeedback", CLSID_RubberLineFeedback,
       [](IUnknown* f) { return kest::QueryTo<IRubberLineFeedback>(f)->Start(Pt(10, 10).get()); },
       StopOf<IRubberLineFeedback, ILine>()},
      {"RubberArcFeedback", CLSID_RubberArcFeedback,
       [](IUnknown* f) {
         auto arc = kest::QueryTo<IRubberArcFeedback>(f);
         HRESULT hr = arc->Start(Pt(10, 10).get());
         // The through point is set here because the shared test wants S_OK from Stop, and an arc
         // without one gives S_FALSE.
         return SUCCEEDED(hr) ? arc->AddPoint(Pt(20, 30).get()) : hr;
       },
       StopOf<IRubberArcFeedback, ICircularArc>()},
      {"RubberEnvelopeFeedback", CLSID_RubberEnvelopeFeedback,
       [](IUnknown* f) {
         return kest::QueryTo<IRubberEnvelopeFeedback>(f)->Start(Pt(10, 10).get());
       },
       StopOf<IRubberEnvelopeFeedback, IEnvelope>()},
      {"MoveGeometryFeedback", CLSID_MoveGeometryFeedback,
       [](IUnknown* f) {
         // The polygon is a temporary that this side releases after the call, so the feedback
         // itself must keep what the moves need.
         return kest::QueryTo<IMoveGeometryFeedback>(f)->Start(
             Polygon({{10, 10}, {10, 40}, {40, 40}}).get(), Pt(10, 10).get());
       },
       StopOf<IMoveGeometryFeedback, IGeometryCollection>()},
      {"MoveTextFeedback", CLSID_MoveTextFeedback,
       [](IUnknown* f) {
         auto texts = kest::QueryTo<IMoveTextFeedback>(f);
         HRESULT hr =
             texts->AddText(kest::Bstr("km 4").get(), Text("km 4").get(), Pt(20, 20).get());
         return SUCCEEDED(hr) ? texts->Start(Pt(20, 20).get()) : hr;
       },
       StopOf<IMoveTextFeedback, IGeometryCollection>()},
      {"MovePointFeedback", CLSID_MovePointFeedback,
       [](IUnknown* f) { return kest::QueryTo<IMovePointFeedback>(f)->Start(Pt(10, 10).get(), 3); },
       StopOf<IMovePointFeedback, IPoint>()},
      {"LineVertexFeedback", CLSID_LineVertexFeedback,
       [](IUnknown* f) {
         return kest::QueryTo<ILineVertexFeedback>(f)->Start(
             Polyline({{10, 10}, {50, 10}, {90, 50}}).As<IPolyline>().get(), 0, 0, 2);
       },
       StopOf<ILineVertexFeedback, IPolyline>()},
      {"PolygonVertexFeedback", CLSID_PolygonVertexFeedback,
       [](IUnknown* f) {
         return kest::QueryTo<IEditVertexFeedback>(f)->Start(
             Polygon({{10, 10}, {10, 40}, {40, 40}}).get(), 0, 0, 0);
       },
       StopOf<IEditVertexFeedback, IGeometry>()},
  };
}

class EveryFeedback : public testing::TestWithParam<FeedbackClass> {};

TEST_P(EveryFeedback, ShowsItsImageWhileTrackingAndLeavesTheScreenClean) {
  const FeedbackClass& c = GetParam();
  auto map = SmallMap();
  auto view = map.As<IMapView>();
  auto display = DisplayOf(map.get());
  // A reference to the live log, not a copy, so the checks below see new entries as they come.
  const auto& log = LogOf(map.get());
  auto feedback = Make<IDisplayFeedback>(c.clsid);
  ASSERT_TRUE(feedback);
  EXPECT_EQ(E_POINTER, feedback->put_Display(nullptr));
  ASSERT_EQ(S_OK, feedback->put_Display(display.get()));
  VARIANT_BOOL tracking = VARIANT_TRUE;
  ASSERT_EQ(S_OK, feedback->get_Tracking(&tracking));
  EXPECT_EQ(VARIANT_FALSE, tracking);
  EXPECT_EQ(S_FALSE, feedback->MoveTo(Pt(1, 1).get()));
  EXPECT_EQ(E_UNEXPECTED, c.stop(feedback.get()));
  // The calls so far, setting the display and the refused ones, must leave no entry, which is why
  // the expected life further down begins with the start.
  EXPECT_TRUE(log.entries.empty());

  ASSERT_EQ(S_OK, c.start(feedback.get()));
  ASSERT_EQ(S_OK, feedback->get_Tracking(&tracking));
  EXPECT_EQ(VARIANT_TRUE, tracking);
  EXPECT_TRUE(log.OverlayClean());  // nothing is drawn before the first move
  Moves(feedback.get(), {{30, 20}, {60, 50}, {80, 60}});
  ASSERT_FALSE(log.OverlayClean());
  // A copy this time, since the overlay is emptied by the repaint and the redrawn image is
  // compared with this one.
  const auto image = log.overlay;
  for (const auto& item : image) EXPECT_EQ(c.name, item.source);
  // Handing the same display again (tools do so before each drag) keeps the image known.
  ASSERT_EQ(S_OK, feedback->put_Display(display.get()));

  // A repaint takes the image away; Refresh(0) brings the same image back, once.
  ASSERT_EQ(S_OK, view->Refresh());
  EXPECT_TRUE(log.OverlayClean());
  ASSERT_EQ(S_OK, feedback->Refresh(0));
  // Drawing an inverted shape a second time takes it off again, so this call must notice that the
  // image is already shown and draw nothing.
  ASSERT_EQ(S_OK, feedback->Refresh(0));
  // Must stop the test on failure, as the loop indexes both lists by the same i.
  ASSERT_EQ(image.size(), log.overlay.size());
  for (size_t i = 0; i < image.size(); ++i)
    EXPECT_EQ(image[i].deviceShape, log.overlay[i].deviceShape);

  // Stop ends tracking and leaves the image; Erase takes it away, once.
  ASSERT_EQ(S_OK, c.stop(feedback.get()));
  ASSERT_EQ(S_OK, feedback->get_Tracking(&tracking));
  EXPECT_EQ(VARIANT_FALSE, tracking);
  EXPECT_EQ(S_FALSE, feedback->MoveTo(Pt(5, 5).get()));
  EXPECT_EQ(image.size(), log.overlay.size());
  ASSERT_EQ(S_OK, feedback->Erase());
  // A second Erase that drew would bring the inverted image back; the overlay has to stay clean.
  ASSERT_EQ(S_OK, feedback->Erase());
  EXPECT_TRUE(log.OverlayClean());

  for (const auto& e : log.entries) {
    if (e.event != DrawEvent::kDrawGeometry) continue;
    // Inverted drawing is what lets the image be removed by drawing it again, so no draw in the
    // log may use another mode.
    EXPECT_EQ(kDrawModeInvert, e.mode);
    EXPECT_EQ(c.name, e.source);
  }
  // Repeated calls to Refresh(0) and Erase are logged even when they draw nothing, hence the
  // pairs. The refused MoveTo after Stop is not logged, so there are just three moves.
  const DrawEvent life[] = {DrawEvent::kFeedbackStart,   DrawEvent::kFeedbackMove,
                            DrawEvent::kFeedbackMove,    DrawEvent::kFeedbackMove,
                            DrawEvent::kRefresh,         DrawEvent::kFeedbackRefresh,
                            DrawEvent::kFeedbackRefresh, DrawEvent::kFeedbackStop,
                            DrawEvent::kFeedbackErase,   DrawEvent::kFeedbackErase};
  std::vector<DrawEvent> events;
  // Drawing entries are left out, so this comparison does not depend on how many draws a class
  // makes for a move.
  for (const auto& e : log.entries)
    if (e.event != DrawEvent::kDrawGeometry) events.push_back(e.event);
  EXPECT_EQ(std::vector<DrawEvent>(std::begin(life), std::end(life)), events);
  // Gives up the test's reference while the map still lives, so the release can be read from the
  // log. shown is false because the image was erased before.
  feedback = nullptr;
  ASSERT_EQ(DrawEvent::kFeedbackRelease, log.entries.back().event);
  EXPECT_FALSE(log.entries.back().shown);
}

INSTANTIATE_TEST_SUITE_P(Classes, EveryFeedback, testing::ValuesIn(Classes()),
                         [](const testing::TestParamInfo<FeedbackClass>& info) {
                           // Names the tests after the class rather than by a running number;
                           // GoogleTest requires these names to be unique.
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace displaytest
