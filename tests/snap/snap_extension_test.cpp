// The point history with its marks (CSnapExtension) and the nearest crossing of candidate
// segments (CSnapInterSect), on a real screen display.
#include "snap/snap_extension.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestplatform/display.h"
#include "snap/snap_intersect.h"
#include "snap_test_objects.h"
#include "support/shapes.h"

namespace kest::edit {
namespace {

using kest::ComPtr;
using snaptest::ArcOf;
using snaptest::LineOf;
using snaptest::New;
using snaptest::PartsOf;
using snaptest::Pt;
using snaptest::SegmentPath;

// Rebuilds the text under which the draw log records a point, so that marks can be compared as
// strings. For 10 the steps are 10.000000, then 10. and finally 10.
std::string Mark(double x, double y) {
  auto text = [](double v) {
    std::string s = std::to_string(v);
    // The decimal point stops this search, so the zeros of a whole number such as 10 survive.
    s.erase(s.find_last_not_of('0') + 1);
    if (s.back() == '.') s.pop_back();
    return s;
  };
  return "P(" + text(x) + " " + text(y) + ")";
}

// Attaches the extension to the display of a real map, so that marks can be read back from the
// draw log. The steps in SetUp build on one another and are therefore fatal on failure.
class SnapExtensionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, kest::platform::CreateMap(400, 400, 0, 0, 100, 100, map.put()));
    ASSERT_EQ(S_OK, map.As<IMapView>()->get_ScreenDisplay(display.put()));
    ASSERT_EQ(S_OK, extension.SetDisplay(display.get()));
  }
  // The shapes now standing on the overlay, in drawing order. A mark drawn a second time
  // disappears from it, so the list shows what a user would still see.
  std::vector<std::string> Overlay() const {
    std::vector<std::string> shapes;
    for (const auto& item : kest::platform::GetDrawLog(display.get())->overlay)
      shapes.push_back(item.mapShape);
    return shapes;
  }
  // Copies the points out so that tests can use front, back and size on them.
  std::vector<CPoint2D> History() const {
    std::vector<CPoint2D> out;
    for (LONG i = 0; i < extension.History().GetCount(); ++i)
      out.push_back(extension.History().GetAt(i));
    return out;
  }

  ComPtr<IMap> map;
  ComPtr<IScreenDisplay> display;
  // Declared last and so destroyed first, while the display and the map it draws on still exist.
  CSnapExtension extension;
};

// Starts from the default symbol, then checks what each setter refuses and that a refusal keeps
// the symbol in place.
TEST_F(SnapExtensionTest, SymbolsAndDisplay) {
  ComPtr<IMarkerSymbol> marker;
  ASSERT_EQ(S_OK, extension.GetMarkerSymbol(marker.put()));
  auto cross = marker.As<IMultiLayerMarkerSymbol>();
  ASSERT_TRUE(cross);
  LONG layers = 0;
  ASSERT_EQ(S_OK, cross->get_LayerCount(&layers));
  EXPECT_EQ(2, layers);
  OLE_COLOR color = 0;
  ASSERT_EQ(S_OK, cross->get_Color(&color));
  // An OLE colour holds blue in the high byte and red in the low one, so this is blue 255, green
  // 128 and red 0.
  EXPECT_EQ(0xFF8000u, color);
  ASSERT_TRUE(extension.LineSymbol());

  EXPECT_EQ(E_INVALIDARG, extension.GetMarkerSymbol(nullptr));
  EXPECT_EQ(E_INVALIDARG, extension.SetMarkerSymbol(nullptr));
  EXPECT_EQ(E_INVALIDARG, extension.SetSymbol(nullptr));
  EXPECT_EQ(E_INVALIDARG, extension.SetDisplay(nullptr));

  // A line symbol is no marker: refused by SetMarkerSymbol, taken by SetSymbol.
  auto line = New<ILineSymbol>(CLSID_SimpleLineSymbol);
  // S_FALSE is a success code, so a caller testing with FAILED would not notice the refusal.
  EXPECT_EQ(S_FALSE, extension.SetMarkerSymbol(line.get()));
  ComPtr<IMarkerSymbol> still;
  ASSERT_EQ(S_OK, extension.GetMarkerSymbol(still.put()));
  EXPECT_EQ(marker.get(), still.get());
  EXPECT_EQ(E_NOINTERFACE, extension.SetSymbol(Pt(0, 0).get()));
  // This replaces the marker in the shared symbol slot, which is why asking for a marker symbol
  // fails just below.
  EXPECT_EQ(S_OK, extension.SetSymbol(line.get()));
  ComPtr<IMarkerSymbol> none;
  EXPECT_EQ(E_NOINTERFACE, extension.GetMarkerSymbol(none.put()));

  auto simple = New<IMarkerSymbol>(CLSID_SimpleMarkerSymbol);
  // A marker can be set again even while the slot holds a symbol of another type.
  EXPECT_EQ(S_OK, extension.SetMarkerSymbol(simple.get()));
  ComPtr<IMarkerSymbol> now;
  ASSERT_EQ(S_OK, extension.GetMarkerSymbol(now.put()));
  EXPECT_EQ(simple.get(), now.get());
}

// AddPoint works as a toggle: a point not yet in the history is added and drawn, one already there
// is removed and its mark erased.
TEST_F(SnapExtensionTest, APointAddedTwiceLeavesHistoryAndScreenAsTheyWere) {
  // Two segments meet at (10, 10); a third passes elsewhere.
  auto corner =
      PartsOf(CLSID_Polyline, {SegmentPath({LineOf(0, 10, 10, 10), LineOf(10, 10, 10, 0)}),
                               SegmentPath({LineOf(50, 50, 60, 60)})});
  extension.AddPoint({10, 10}, corner.get());
  ASSERT_EQ(1, extension.History().GetCount());
  const auto records = extension.HistorySegments().GetAt(0);
  // Just the segments meeting at the point are stored with it, in the order of the geometry; the
  // path from (50, 50) is left out.
  ASSERT_EQ(2, records.GetCount());
  EXPECT_TRUE(records.GetAt(0).line.start == CPoint2D(0, 10));
  EXPECT_TRUE(records.GetAt(1).line.end == CPoint2D(10, 0));
  EXPECT_EQ(std::vector<std::string>{Mark(10, 10)}, Overlay());
  const auto& entries = kest::platform::GetDrawLog(display.get())->entries;
  // Guards the loop below, which would pass without checking anything if no geometry had been
  // drawn.
  bool drawn = false;
  for (const auto& e : entries) {
    if (e.event != kest::platform::DrawEvent::kDrawGeometry) continue;
    drawn = true;
    // Inverting is what lets a second drawing of the same mark restore the pixels, and the erasing
    // here depends on it.
    EXPECT_EQ(kDrawModeInvert, e.mode);
  }
  EXPECT_TRUE(drawn);

  extension.AddPoint({10, 10}, corner.get());
  EXPECT_EQ(0, extension.History().GetCount());
  EXPECT_EQ(0, extension.HistorySegments().GetCount());
  EXPECT_TRUE(Overlay().empty());

  // A point of a history of several leaves the others in order.
  extension.AddPoint({1, 1}, nullptr);
  extension.AddPoint({2, 2}, nullptr);
  extension.AddPoint({3, 3}, nullptr);
  // Removal goes by coordinates, and a null geometry is accepted: such a point just has no
  // segments.
  extension.AddPoint({2, 2}, nullptr);
  ASSERT_EQ(2u, History().size());
  EXPECT_TRUE(History()[0] == CPoint2D(1, 1));
  EXPECT_TRUE(History()[1] == CPoint2D(3, 3));
  EXPECT_EQ((std::vector<std::string>{Mark(1, 1), Mark(3, 3)}), Overlay());
}

// Adds x = 5 to 15. The limit keeps ten points, so 5 is dropped and 6 to 15 remain.
TEST_F(SnapExtensionTest, TheEleventhPointDropsTheOldestAndErasesItsMark) {
  std::vector<std::string> marks;
  for (int i = 0; i < 11; ++i) {
    extension.AddPoint({5.0 + i, 20}, nullptr);
    if (i > 0) marks.push_back(Mark(5.0 + i, 20));
  }
  ASSERT_EQ(CSnapExtension::kHistoryLimit, extension.History().GetCount());
  // Points and segment lists are matched by index, so both must shrink together.
  EXPECT_EQ(CSnapExtension::kHistoryLimit, extension.HistorySegments().GetCount());
  EXPECT_TRUE(History().front() == CPoint2D(6, 20));
  EXPECT_TRUE(History().back() == CPoint2D(15, 20));
  EXPECT_EQ(marks, Overlay());
}

TEST_F(SnapExtensionTest, DrawPointsNeedsActivityAndErasesOnTheSecondCall) {
  extension.AddPoint({1, 1}, nullptr);
  extension.AddPoint({2, 2}, nullptr);
  ASSERT_EQ(2u, Overlay().size());
  // AddPoint has drawn its marks while inactive, but DrawPoints refuses to act and leaves the
  // screen as it is.
  EXPECT_EQ(S_FALSE, extension.DrawPoints());  // inactive
  EXPECT_EQ(2u, Overlay().size());
  extension.SetActive(1);
  EXPECT_EQ(S_OK, extension.DrawPoints());
  // The marks were on the screen already, so the first active call inverts them away and the next
  // brings them back. A caller has to know which of the two states the screen is in.
  EXPECT_TRUE(Overlay().empty());
  EXPECT_EQ(S_OK, extension.DrawPoints());
  EXPECT_EQ((std::vector<std::string>{Mark(1, 1), Mark(2, 2)}), Overlay());

  // Extension lines: a line and an arc, drawn and erased again.
  CSegmentRecord line, arc;
  (void)line.SetLine(CLineSeg({0, 0}, {10, 0}));
  (void)arc.SetArc(CArc3P({0, 0}, {5, 5}, {10, 0}));
  // Add gives 0 for the second record as well, so the value is a status and not an index.
  ASSERT_EQ(0, extension.ExtensionLines().Add(line));
  ASSERT_EQ(0, extension.ExtensionLines().Add(arc));
  auto symbol = New<ISymbol>(CLSID_SimpleLineSymbol);
  EXPECT_EQ(S_OK, extension.DrawExtensionLines(symbol.get()));
  // Two point marks plus two extension lines. The second call removes the lines and leaves the
  // points alone.
  EXPECT_EQ(4u, Overlay().size());
  EXPECT_EQ(S_OK, extension.DrawExtensionLines(symbol.get()));
  EXPECT_EQ(2u, Overlay().size());
}

// A collection of the given geometries.
ComPtr<IGeometryCollection> Candidates(const std::vector<ComPtr<IGeometry>>& items) {
  return PartsOf(CLSID_GeometryBag, items).As<IGeometryCollection>();
}

// Starts from -1 so that a failed query cannot pass for an empty path. ASSERT is not possible here
// because the function returns a value.
LONG SegmentCount(IGeometry* path) {
  LONG n = -1;
  EXPECT_EQ(S_OK, kest::QueryTo<ISegmentCollection>(path)->get_SegmentCount(&n));
  return n;
}

// While inactive the search reports S_OK and gives no geometry, even though the two diagonals
// cross exactly at the point passed in.
TEST(SnapInterSect, InactiveAndBadArguments) {
  CSnapInterSect intersect;
  const double box[4] = {0, 0, 2, 2};
  CPoint2D p{1, 1};
  ComPtr<IGeometry> out;
  auto items = Candidates({LineOf(0, 0, 2, 2).As<IGeometry>(), LineOf(0, 2, 2, 0).As<IGeometry>()});
  EXPECT_EQ(S_OK, intersect.FindIntersection(items.get(), box, p, out.put()));
  EXPECT_FALSE(out);
  intersect.SetActive(1);
  EXPECT_EQ(E_INVALIDARG, intersect.FindIntersection(nullptr, box, p, out.put()));
  EXPECT_EQ(E_INVALIDARG, intersect.FindIntersection(items.get(), nullptr, p, out.put()));
  EXPECT_EQ(E_INVALIDARG, intersect.FindIntersection(items.get(), box, p, nullptr));
}

// Segments are extended to their carrying lines. Here y = 0 and x = 3 meet outside both segments,
// about 0.14 from the point, with a tolerance of 1 from the box width of 2.
TEST(SnapInterSect, CrossingBeyondTheEndsGivesOnePathPerSegment) {
  CSnapInterSect intersect;
  intersect.SetActive(1);
  // The carrying lines cross at (3, 0), beyond the ends of both; a third segment lies apart.
  auto items = Candidates({LineOf(0, 0, 1, 0).As<IGeometry>(), SegmentPath({LineOf(3, -2, 3, -1)}),
                           LineOf(0, 40, 1, 40).As<IGeometry>()});
  const double box[4] = {0, 0, 2, 2};
  CPoint2D p{2.9, 0.1};
  ComPtr<IGeometry> out;
  // The result codes run against habit: S_FALSE means a crossing was found, and S_OK that there
  // was none.
  ASSERT_EQ(S_FALSE, intersect.FindIntersection(items.get(), box, p, out.put()));
  // The point is both input and output, and a find overwrites it with the crossing.
  EXPECT_TRUE(p == CPoint2D(3, 0));
  ASSERT_TRUE(out);
  LONG type = 0;
  ASSERT_EQ(S_OK, out->get_GeometryType(&type));
  EXPECT_EQ(kGeometryPolyline, type);
  // Each record through the crossing is a path of its own, in record order.
  auto expected = PartsOf(CLSID_Polyline,
                          {SegmentPath({LineOf(0, 0, 1, 0)}), SegmentPath({LineOf(3, -2, 3, -1)})});
  EXPECT_TRUE(kest::test::SameShape(out.get(), expected.get()));
  auto parts = out.As<IGeometryCollection>();
  LONG count = 0;
  ASSERT_EQ(S_OK, parts->get_GeometryCount(&count));
  ASSERT_EQ(2, count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IGeometry> part;
    ASSERT_EQ(S_OK, parts->get_Geometry(i, part.put()));
    // The paths hold the original segments, not ones lengthened to the crossing.
    EXPECT_EQ(1, SegmentCount(part.get()));
  }
}

// The carrying lines cross at (3, 0). From (3, 1) the distance is exactly 1: refused at width 2,
// where the limit is 1, and taken at 2.5, where it is 1.25.
TEST(SnapInterSect, ToleranceIsHalfTheBoxWidthAndStrict) {
  CSnapInterSect intersect;
  intersect.SetActive(1);
  auto items =
      Candidates({LineOf(0, 0, 1, 0).As<IGeometry>(), LineOf(3, -2, 3, -1).As<IGeometry>()});
  struct Case {
    const char* name;
    CPoint2D p;
    double width;
    HRESULT hr;
  } cases[] = {
      {"exactly half the width away", {3, 1}, 2, S_OK},
      {"just inside", {3, 0.99}, 2, S_FALSE},
      {"a wider box", {3, 1}, 2.5, S_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double box[4] = {0, 0, c.width, c.width};
    // Copied because a find changes the point.
    CPoint2D p = c.p;
    ComPtr<IGeometry> out;
    EXPECT_EQ(c.hr, intersect.FindIntersection(items.get(), box, p, out.put()));
    // A miss leaves the point as passed and the output empty, so callers can go on using their own
    // point.
    EXPECT_EQ(c.hr == S_FALSE, p == CPoint2D(3, 0));
    EXPECT_EQ(c.hr == S_FALSE, out != nullptr);
  }
}

// The limit is 0.5 for both halves of this test, and both points lie about 0.14 from a place where
// two segments meet.
TEST(SnapInterSect, ArcsCountAndPolygonsGiveNoRecords) {
  CSnapInterSect intersect;
  intersect.SetActive(1);
  const double box[4] = {0, 0, 1, 1};
  // A half circle of radius 1 about the origin and a vertical line through its top.
  auto items =
      Candidates({ArcOf(-1, 0, 0, 1, 1, 0).As<IGeometry>(), LineOf(0, -2, 0, 2).As<IGeometry>()});
  CPoint2D p{0.1, 1.1};
  ComPtr<IGeometry> out;
  ASSERT_EQ(S_FALSE, intersect.FindIntersection(items.get(), box, p, out.put()));
  // The arc crossing is computed through its circle, so rounding is allowed here, unlike the exact
  // comparison for two lines.
  EXPECT_NEAR(0, p.x, 1e-12);
  EXPECT_NEAR(1, p.y, 1e-12);
  auto expected = PartsOf(CLSID_Polyline, {SegmentPath({ArcOf(-1, 0, 0, 1, 1, 0)}),
                                           SegmentPath({LineOf(0, -2, 0, 2)})});
  EXPECT_TRUE(kest::test::SameShape(out.get(), expected.get()));

  // The same crossing made of a polygon's edges is not searched.
  auto square = PartsOf(
      CLSID_Polygon,
      {SegmentPath({LineOf(0, 0, 0, 1), LineOf(0, 1, 1, 1), LineOf(1, 1, 1, 0), LineOf(1, 0, 0, 0)},
                   CLSID_Ring)});
  auto polygons = Candidates({square});
  CPoint2D q{0.1, 0.1};
  ComPtr<IGeometry> none;
  // The edges meet at the corner (0, 0), well within reach, so it is the polygon type that
  // excludes them.
  EXPECT_EQ(S_OK, intersect.FindIntersection(polygons.get(), box, q, none.put()));
  EXPECT_TRUE(q == CPoint2D(0.1, 0.1));
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace kest::edit
