// The edit-use helper on real platform objects: coordinate conversion, what is drawn for a sketch
// (read back from the display's draw log), the refreshed areas, the emptiness test, copies and
// nearest-segment searches.
#include "editor/edit_use.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "editor/draw_symbols.h"
#include "kestrt/creation.h"
#include "support/log_capture.h"
#include "support/module_classes.h"
#include "support/platform_fixture.h"
#include "support/refused_class.h"
#include "support/shapes.h"

namespace kest::edit {
namespace {

using kest::ComPtr;
using kest::platform::DrawBox;
using kest::platform::DrawEntry;
using kest::platform::DrawEvent;
using kest::platform::DrawPoint;

using kest::test::MakeBag;
using kest::test::MakeEnvelope;
using kest::test::MakePath;
using kest::test::MakePoint;
using kest::test::MakePolygon;
using kest::test::MakePolyline;
using kest::test::New;

// The lower corner of the extent is fixed at 0,0, so map units a pixel are xmax / width: 200 / 100
// gives two, 200 / 200 gives one. A failed creation is only an EXPECT failure, because ASSERT
// macros need a function that returns void, and the pointer is returned all the same.
ComPtr<IMap> NewMap(LONG width, LONG height, double xmax, double ymax) {
  ComPtr<IMap> map;
  EXPECT_EQ(S_OK, kest::platform::CreateMap(width, height, 0, 0, xmax, ymax, map.put()));
  return map;
}

ComPtr<IScreenDisplay> DisplayOf(IMap* map) {
  ComPtr<IScreenDisplay> display;
  EXPECT_EQ(S_OK, kest::QueryTo<IMapView>(map)->get_ScreenDisplay(display.put()));
  return display;
}

ComPtr<IDisplayTransform> TransformOf(IMap* map) {
  ComPtr<IDisplayTransform> transform;
  EXPECT_EQ(S_OK, DisplayOf(map)->get_DisplayTransform(transform.put()));
  return transform;
}

// A string_view need not end in a null character, so the string is allocated with its length
// given.
kest::Variant NameKey(std::u16string_view name) {
  kest::Variant v;
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
  return v;
}

// Picks the entries of one kind in log order. They are copies, so the result can still be read
// after the log is cleared.
std::vector<DrawEntry> Entries(IMap* map, DrawEvent event) {
  std::vector<DrawEntry> found;
  for (const DrawEntry& e : kest::platform::GetDrawLog(map)->entries)
    if (e.event == event) found.push_back(e);
  return found;
}

// Each test gets a fresh fixture object, so the map, its draw log and roles_ start anew. Tests on
// sketches call DistinctSymbols first, which fills roles_ and clears the log, then draw, then read
// the result back through DrawnItems.
class EditUseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A fatal failure here leaves the function, so the module classes are not set up without the
    // platform.
    ASSERT_EQ(S_OK, kest::test::UsePlatform());
    ASSERT_EQ(S_OK, kest::test::UseModuleClasses());
  }

  // A map of 200 x 100 pixels showing [0, 200] x [0, 100]: one map unit a pixel.
  void SetUp() override { map_ = NewMap(200, 100, 200, 100); }

  // A symbol list whose five sketch symbols all draw differently, and the role of each symbol's
  // summary in the draw log.
  ComPtr<IDrawSymbols> DistinctSymbols(bool withFill = true) {
    ComPtr<IDrawSymbols> list;
    EXPECT_EQ(S_OK, CreateDrawSymbols(nullptr, IID_IDrawSymbols, list.put_void()));
    // The log does not know role names, only the display's summary of a symbol. Each symbol is
    // therefore drawn once by itself and its summary stored as the key to its role. An ASSERT in
    // here leaves only the lambda, not DistinctSymbols.
    auto add = [&](const char* role, ComPtr<ISymbol> symbol) {
      kest::Bstr name(role);
      EXPECT_EQ(S_OK, list->Add(symbol.get(), name.get()));
      // Learn how the display summarises it.
      ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
      use_.DrawTrackerGeometry(DisplayOf(map_.get()).get(), symbol.get(), MakePoint(1, 1).get());
      auto drawn = Entries(map_.get(), DrawEvent::kDrawGeometry);
      // The log was cleared just before, so the single geometry entry has to be this symbol's.
      ASSERT_EQ(1u, drawn.size());
      roles_[drawn[0].symbol] = role;
    };
    for (const char* role : {"StartVertexSymbol", "VertexSymbol", "EndVertexSymbol"}) {
      auto marker = New<ISimpleMarkerSymbol>(CLSID_SimpleMarkerSymbol);
      // The three markers must differ in something the summary shows, or a later one would take
      // over the earlier one's key in roles_. Each add leaves one more entry in the map, so the
      // colours come out as 1, 2 and 3.
      EXPECT_EQ(S_OK, marker->put_Color(static_cast<OLE_COLOR>(roles_.size() + 1)));
      add(role, ComPtr<ISymbol>(marker.get()));
    }
    auto line = New<ISimpleLineSymbol>(CLSID_SimpleLineSymbol);
    EXPECT_EQ(S_OK, line->put_Color(0x123456));
    add("LineSymbol", ComPtr<ISymbol>(line.get()));
    // Without the fill the list still holds the other four symbols, which gives the test of a
    // missing symbol its input.
    if (withFill) {
      auto fill = New<ISimpleFillSymbol>(CLSID_SimpleFillSymbol);
      EXPECT_EQ(S_OK, fill->put_Color(0x654321));
      add("FillSymbol", ComPtr<ISymbol>(fill.get()));
    }
    // Removes the trial drawings, so that the log a test reads holds only its own.
    EXPECT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
    return list;
  }

  struct Drawn {
    std::string role;
    std::vector<DrawPoint> points;
    friend bool operator==(const Drawn&, const Drawn&) = default;
    // GoogleTest finds this function by argument-dependent lookup and uses it to print role and
    // points when a comparison fails.
    friend void PrintTo(const Drawn& d, std::ostream* os) {
      *os << d.role;
      for (const DrawPoint& p : d.points) *os << " (" << p.x << " " << p.y << ")";
    }
  };

  // The geometries drawn since the log was last cleared, by symbol role. Lines and fills are
  // given without their points.
  std::vector<Drawn> DrawnItems() {
    // Keeps the drawing order, so comparing the result with an expected list checks the order of
    // the symbols as well as their places.
    std::vector<Drawn> items;
    for (const DrawEntry& e : Entries(map_.get(), DrawEvent::kDrawGeometry)) {
      // The count is tested first because operator[] would insert an empty role for a symbol it
      // does not know. Such a symbol is reported as "unknown" and matches no expected item.
      const std::string role = roles_.count(e.symbol) ? roles_[e.symbol] : "unknown";
      // "Vertex" occurs in the three marker roles and not in LineSymbol or FillSymbol, so points
      // are kept for markers alone.
      const bool marker = role.find("Vertex") != std::string::npos;
      items.push_back({role, marker ? e.mapPoints : std::vector<DrawPoint>{}});
    }
    return items;
  }

  CEditUse use_;
  ComPtr<IMap> map_;
  // From the display's summary of a symbol to the symbol's role; filled by DistinctSymbols and
  // read by DrawnItems.
  std::map<std::string, std::string> roles_;
};

TEST_F(EditUseTest, ScreenPositionsAndPixelDistancesInMapUnits) {
  // Two map units a pixel; window y grows downwards, map y upwards.
  auto map = NewMap(100, 50, 200, 100);
  // Pixel (10, 20) gives x = 10 * 2 = 20 and y = 100 - 20 * 2 = 60. The first and last cases are
  // opposite corners of the window: top left is (0, 100), bottom right is (200, 0).
  const struct {
    LONG x, y;
    double mapX, mapY;
  } cases[] = {{0, 0, 0, 100}, {10, 20, 20, 60}, {100, 50, 200, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    ComPtr<IPoint> p;
    ASSERT_EQ(S_OK, use_.ScreenToMap(map.get(), c.x, c.y, p.put()));
    double x = 0, y = 0;
    ASSERT_EQ(S_OK, p->QueryCoords(&x, &y));
    EXPECT_DOUBLE_EQ(c.mapX, x);
    EXPECT_DOUBLE_EQ(c.mapY, y);
    // Starts at values no case expects, so an output left unwritten shows up.
    double xy[2] = {-1, -1};
    ASSERT_EQ(S_OK, use_.ScreenToMapXY(map.get(), c.x, c.y, &xy[0], &xy[1]));
    EXPECT_DOUBLE_EQ(c.mapX, xy[0]);
    EXPECT_DOUBLE_EQ(c.mapY, xy[1]);
  }
  double distance = -1;
  EXPECT_EQ(S_OK, use_.PixelsToMapDistance(map.get(), 3, &distance));
  // Three pixels at two map units each.
  EXPECT_DOUBLE_EQ(6.0, distance);

  // Something that is not a map: the failing step's code, nothing written.
  auto notAMap = MakePoint(1, 1);
  ComPtr<IPoint> p;
  // A point object can be passed where a map is expected because the parameter takes a general
  // interface. The refusal comes from the query for a map interface and is handed on unchanged.
  EXPECT_EQ(E_NOINTERFACE, use_.ScreenToMap(notAMap.get(), 1, 1, p.put()));
  EXPECT_FALSE(p);
  distance = -1;
  EXPECT_EQ(E_NOINTERFACE, use_.PixelsToMapDistance(notAMap.get(), 3, &distance));
  EXPECT_EQ(-1, distance);
  EXPECT_EQ(E_INVALIDARG, use_.ScreenToMap(nullptr, 1, 1, p.put()));
  EXPECT_EQ(E_INVALIDARG, use_.ScreenToMap(map.get(), 1, 1, nullptr));
  // One pair of variables serves all the refused calls below and is checked once at the end. A
  // call that wrote its one valid output before noticing that the other is null would change the
  // -1.
  double x = -1, y = -1;
  EXPECT_EQ(E_NOINTERFACE, use_.ScreenToMapXY(notAMap.get(), 1, 1, &x, &y));
  EXPECT_EQ(E_INVALIDARG, use_.ScreenToMapXY(nullptr, 1, 1, &x, &y));
  EXPECT_EQ(E_INVALIDARG, use_.ScreenToMapXY(map.get(), 1, 1, &x, nullptr));
  EXPECT_EQ(E_INVALIDARG, use_.ScreenToMapXY(map.get(), 1, 1, nullptr, &y));
  EXPECT_EQ(-1, x);
  EXPECT_EQ(-1, y);
}

TEST_F(EditUseTest, SketchMarkersAreThinnedAndKeptStrictlyInsideTheView) {
  // The order expected below is line or fill first, then for each part its vertex markers, its
  // start marker and its end marker. The first vertex of a part is left to the start marker. A
  // vertex marker needs a place strictly inside the view and more than five pixels from the vertex
  // marker drawn before it.
  auto symbols = DistinctSymbols();
  using P = DrawPoint;
  // Without points, because DrawnItems drops them for lines and fills.
  const Drawn line{"LineSymbol", {}}, fill{"FillSymbol", {}};
  auto start = [](double x, double y) { return Drawn{"StartVertexSymbol", {P{x, y}}}; };
  auto vertex = [](double x, double y) { return Drawn{"VertexSymbol", {P{x, y}}}; };
  auto end = [](double x, double y) { return Drawn{"EndVertexSymbol", {P{x, y}}}; };
  const struct {
    const char* what;
    std::function<ComPtr<IGeometry>()> shape;
    std::vector<Drawn> drawn;
  } cases[] = {
      {"a point: the vertex marker",
       [] { return MakePoint(50, 50).As<IGeometry>(); },
       {vertex(50, 50)}},
      {"a polyline of one point: only the end marker",
       [] {
         // The only point is first and last at once. It gets the end marker alone, and no line is
         // drawn.
         return MakePolyline({{{50, 50}}});
       },
       {end(50, 50)}},
      {"two points: start and end, no vertex marker",
       [] {
         // With just two points even the last one gets no vertex marker, unlike the last point of
         // the longer lines below.
         return MakePolyline({{{50, 50}, {80, 50}}});
       },
       {line, start(50, 50), end(80, 50)}},
      {"vertices one pixel apart: the first in-view end only, then the end marker",
       [] {
         // The gap is not measured from the start point: 51 is marked although it is one pixel
         // from 50. After that 52 is one pixel from 51 and is left out as a vertex, but still gets
         // the end marker.
         return MakePolyline({{{50, 50}, {51, 50}, {52, 50}}});
       },
       {line, vertex(51, 50), start(50, 50), end(52, 50)}},
      {"exactly five pixels is too close; the gap counts from the last marker drawn",
       [] {
         // 60 is marked first. 65 is exactly 5 away and skipped. 68 is 8 away from 60, the last
         // one marked, and so is drawn although it is only 3 from 65. 90 is 22 from 68, and as the
         // last point it also gets the end marker.
         return MakePolyline({{{50, 50}, {60, 50}, {65, 50}, {68, 50}, {90, 50}}});
       },
       {line, vertex(60, 50), vertex(68, 50), vertex(90, 50), start(50, 50), end(90, 50)}},
      {"vertices on the edge of or outside the view get no vertex marker",
       [] {
         // The view is 200 by 100, so (200, 10) lies on its right edge, (100, 100) on its top edge
         // and (250, 50) outside. Only (150, 50) is left for a vertex marker.
         return MakePolyline({{{10, 10}, {200, 10}, {100, 100}, {250, 50}, {150, 50}}});
       },
       {line, vertex(150, 50), start(10, 10), end(150, 50)}},
      {"every part of a polygon after its fill",
       [] {
         // A ring repeats its first point at the end, so (10, 10) gets three markers: as the last
         // vertex, as start and as end. The markers of the first ring are complete before those of
         // the second begin, while the fill is drawn once for both.
         return MakePolygon({{{10, 10}, {10, 40}, {40, 40}, {10, 10}},
                             {{100, 10}, {100, 40}, {140, 40}, {100, 10}}});
       },
       {fill, vertex(10, 40), vertex(40, 40), vertex(10, 10), start(10, 10), end(10, 10),
        vertex(100, 40), vertex(140, 40), vertex(100, 10), start(100, 10), end(100, 10)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The log keeps growing from one drawing to the next, so it is emptied for each case.
    ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
    ASSERT_EQ(S_OK, use_.DrawGeometryOnMap(c.shape().get(), map_.get(), symbols.get(), 0));
    EXPECT_EQ(c.drawn, DrawnItems());
  }
}

TEST_F(EditUseTest, ArcThroughPointIsMarkedAfterTheArcsEnd) {
  auto symbols = DistinctSymbols();
  auto arc = New<ICircularArc>(CLSID_CircularArc);
  // The arguments are start, through point and end: a half circle around (70, 50) with radius 20.
  // Its highest point (70, 70) is no vertex of the path.
  ASSERT_EQ(S_OK, arc->PutCoordsByThreePoints(MakePoint(50, 50).get(), MakePoint(70, 70).get(),
                                              MakePoint(90, 50).get()));
  auto firstLine = New<ILine>(CLSID_Line);
  // Ends at (50, 50), where the arc begins, so the two segments join into one path.
  ASSERT_EQ(S_OK, firstLine->PutCoords(MakePoint(10, 50).get(), MakePoint(50, 50).get()));
  auto path = New<ISegmentCollection>(CLSID_Path);
  ASSERT_EQ(S_OK, path->AddSegment(firstLine.get()));
  ASSERT_EQ(S_OK, path->AddSegment(arc.get()));

  // Only the vertex markers are asked for: no start or end symbol.
  ComPtr<ISymbol> vertex;
  // Taken from the list because DrawnItems can name only symbols whose summary was learnt there.
  ASSERT_EQ(S_OK, symbols->get_Item(NameKey(u"VertexSymbol"), vertex.put()));
  use_.DrawVertices(DisplayOf(map_.get()).get(), path.get(), nullptr, vertex.get(), nullptr);
  // (50, 50) ends the line and (90, 50) ends the arc; the through point follows its arc's end
  // although it lies before it on the curve. The path's first point (10, 50) belongs to the start
  // marker, which was not asked for.
  const std::vector<Drawn> expected = {
      {"VertexSymbol", {{50, 50}}}, {"VertexSymbol", {{90, 50}}}, {"VertexSymbol", {{70, 70}}}};
  EXPECT_EQ(expected, DrawnItems());
}

TEST_F(EditUseTest, NothingIsDrawnWhenASketchSymbolIsMissing) {
  auto symbols = DistinctSymbols(/*withFill=*/false);
  kest::test::LogCapture log;
  // Neither shape would use the fill symbol, yet its absence stops both: the whole set of five is
  // needed before anything is drawn. The call still returns S_OK, so the log is the only sign.
  for (auto shape : {MakePoint(50, 50).As<IGeometry>(), MakePolyline({{{10, 10}, {90, 90}}})}) {
    ASSERT_EQ(S_OK, use_.DrawGeometryOnMap(shape.get(), map_.get(), symbols.get(), 0));
  }
  // The whole log is empty, so drawing was not even started on the display.
  EXPECT_TRUE(kest::platform::GetDrawLog(map_.get())->entries.empty());
  EXPECT_EQ((std::vector<LONG>{0x310504, 0x310504}), log.Codes());
}

// A screen display without a symbol registry: every IScreenDisplay call goes to a real one.
class DisplayWithoutRegistry final : public IScreenDisplay {
 public:
  explicit DisplayWithoutRegistry(IScreenDisplay* inner) : inner_(inner) {}
  [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The registry is reached by querying the display for its interface, so refusing all but these
    // two interfaces is what makes it absent here.
    if (iid != IID_IUnknown && iid != IID_IScreenDisplay) return E_NOINTERFACE;
    *ppv = static_cast<IScreenDisplay*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override { return --refs_; }  // lives on the test's stack
  [[nodiscard]] HRESULT get_DisplayTransform(IDisplayTransform** t) override {
    return inner_->get_DisplayTransform(t);
  }
  [[nodiscard]] HRESULT get_DeviceContext(LONG_PTR* dc) override {
    return inner_->get_DeviceContext(dc);
  }
  [[nodiscard]] HRESULT StartDrawing(LONG_PTR dc, SHORT cache) override {
    return inner_->StartDrawing(dc, cache);
  }
  [[nodiscard]] HRESULT DrawGeometry(IGeometry* g) override { return inner_->DrawGeometry(g); }
  [[nodiscard]] HRESULT FinishDrawing() override { return inner_->FinishDrawing(); }

 private:
  // Counted but never acted on: reaching zero destroys nothing, since the object belongs to the
  // stack frame that declares it.
  std::atomic<ULONG> refs_{0};
  // Holds a reference to the real display. Calls passed on to it still reach the map's transform
  // and draw log, so both can be checked after drawing through the wrapper.
  ComPtr<IScreenDisplay> inner_;
};

TEST_F(EditUseTest, TrackerDrawingKeepsTheDrawingScaleAndTheRegistry) {
  auto display = DisplayOf(map_.get());
  auto transform = TransformOf(map_.get());
  auto registry = display.As<ISymbolRegistry>();
  ComPtr<ISymbol> symbol;
  ASSERT_EQ(S_OK, use_.CreateVertexSymbol(symbol.put()));
  // The count before and after drawing is compared, so a key that is added for the drawing has to
  // be removed again.
  LONG keysBefore = -1;
  ASSERT_EQ(S_OK, registry->get_Count(&keysBefore));

  // A definite value to recognise afterwards. The drawing itself is expected at size factor 1,
  // whatever scale is set here.
  ASSERT_EQ(S_OK, transform->put_DrawingScale(2500.0));
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
  use_.DrawTrackerGeometry(display.get(), symbol.get(), MakePoint(20, 20).get());
  double scale = 0;
  ASSERT_EQ(S_OK, transform->get_DrawingScale(&scale));
  EXPECT_EQ(2500.0, scale);
  const auto& log = kest::platform::GetDrawLog(map_.get())->entries;
  // Exactly one start, one geometry and one finish: each start of drawing is matched by its
  // finish.
  ASSERT_EQ(3u, log.size());
  EXPECT_EQ(DrawEvent::kStartDrawing, log[0].event);
  EXPECT_EQ(-1, log[0].flags);
  EXPECT_EQ(DrawEvent::kDrawGeometry, log[1].event);
  EXPECT_EQ(1.0, log[1].sizeFactor);  // drawn at the nominal size
  EXPECT_EQ(DrawEvent::kFinishDrawing, log[2].event);
  LONG keysAfter = -1;
  ASSERT_EQ(S_OK, registry->get_Count(&keysAfter));
  EXPECT_EQ(keysBefore, keysAfter);

  // Without a registry nothing is drawn, and the scale is still put back.
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
  DisplayWithoutRegistry bare(display.get());
  use_.DrawTrackerGeometry(&bare, symbol.get(), MakePoint(20, 20).get());
  ASSERT_EQ(S_OK, transform->get_DrawingScale(&scale));
  EXPECT_EQ(2500.0, scale);
  // Only geometry entries are ruled out; the test leaves open whether drawing was started and
  // finished.
  EXPECT_TRUE(Entries(map_.get(), DrawEvent::kDrawGeometry).empty());
}

TEST_F(EditUseTest, RefreshCoversTheEnvelopeWithAThreePixelMargin) {
  // One pixel is one map unit on this map, so the margin adds 3 on each side: the point at 50
  // gives 47 to 53. A geometry without extent gives S_FALSE and no refresh, which is neither a
  // failure nor an empty area.
  const struct {
    const char* what;
    std::function<ComPtr<IGeometry>()> shape;
    LONG flags;
    HRESULT result;
    std::vector<DrawBox> areas;
  } cases[] = {
      {"a point: a six-pixel square",
       [] { return MakePoint(50, 50).As<IGeometry>(); },
       1,
       S_OK,
       {{47, 47, 53, 53}}},
      {"a polyline",
       [] {
         // The envelope (20, 20) to (60, 40) grows to (17, 17) to (63, 43).
         return MakePolyline({{{20, 20}, {60, 40}}});
       },
       2,
       S_OK,
       {{17, 17, 63, 43}}},
      {"an empty polyline: nothing", [] { return MakePolyline({{}}); }, 1, S_FALSE, {}},
      {"a never-set point: nothing", [] { return New<IGeometry>(CLSID_Point); }, 1, S_FALSE, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
    EXPECT_EQ(c.result, use_.RefreshGeometry(map_.get(), c.shape().get(), c.flags));
    std::vector<DrawBox> areas;
    for (const DrawEntry& e : Entries(map_.get(), DrawEvent::kRefreshArea)) {
      areas.push_back(e.area);
      // The caller's flags have to arrive at the display unchanged.
      EXPECT_EQ(c.flags, e.flags);
    }
    EXPECT_EQ(c.areas, areas);
  }
  EXPECT_EQ(E_INVALIDARG, use_.RefreshGeometry(nullptr, MakePoint(1, 1).get(), 1));
  EXPECT_EQ(E_INVALIDARG, use_.RefreshGeometry(map_.get(), nullptr, 1));

  // Drawing on the map with refreshFirst redraws the area before drawing.
  auto symbols = DistinctSymbols();
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
  ASSERT_EQ(S_OK, use_.DrawGeometryOnMap(MakePoint(50, 50).As<IGeometry>().get(), map_.get(),
                                         symbols.get(), 1));
  const auto& log = kest::platform::GetDrawLog(map_.get())->entries;
  ASSERT_FALSE(log.empty());
  // The refresh has to come first, since a refresh after the drawing would wipe out what was just
  // drawn.
  EXPECT_EQ(DrawEvent::kRefreshArea, log.front().event);
  EXPECT_EQ(1u, Entries(map_.get(), DrawEvent::kDrawGeometry).size());
}

TEST_F(EditUseTest, EmptinessByGeometryType) {
  // Made outside the table because a lambda there returns it; the lambda captures by reference, so
  // the object has to outlive the loop.
  auto line = New<ILine>(CLSID_Line);
  ASSERT_EQ(S_OK, line->PutCoords(MakePoint(0, 0).get(), MakePoint(1, 1).get()));
  auto filledMultipoint = New<IPointCollection>(CLSID_Multipoint);
  ASSERT_EQ(S_OK, filledMultipoint->AddPoint(MakePoint(3, 3).get()));
  // Results are VARIANT_BOOL values: -1 is true and 0 is false. Paths and polylines need a segment
  // to count as filled, so a lone point leaves them empty, while a multipoint is filled by one
  // point. A bag is reported as empty even with a member in it.
  const struct {
    const char* what;
    std::function<ComPtr<IGeometry>()> shape;
    VARIANT_BOOL empty;
  } cases[] = {
      {"point with coordinates", [] { return MakePoint(1, 2).As<IGeometry>(); }, 0},
      {"point never set", [] { return New<IGeometry>(CLSID_Point); }, -1},
      {"envelope", [] { return MakeEnvelope(0, 0, 1, 1); }, 0},
      {"line", [&] { return line.As<IGeometry>(); }, 0},
      {"path of a lone point",
       [] {
         return MakePath({{1, 1}});
       },
       -1},
      {"path of two points",
       [] {
         return MakePath({{1, 1}, {2, 2}});
       },
       0},
      {"polyline of a lone point",
       [] {
         return MakePolyline({{{1, 1}}});
       },
       -1},
      {"polyline with an empty and a full part",
       [] {
         // One part with a segment is enough, wherever it stands among the parts.
         return MakePolyline({{}, {{1, 1}, {2, 2}}});
       },
       0},
      {"empty multipoint", [] { return New<IGeometry>(CLSID_Multipoint); }, -1},
      {"multipoint of one point", [&] { return filledMultipoint.As<IGeometry>(); }, 0},
      {"bag with a member (type 4)", [] { return MakeBag({MakePoint(1, 1).As<IGeometry>()}); }, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Neither true nor false, so a call that writes nothing fails the comparison.
    VARIANT_BOOL empty = 7;
    EXPECT_EQ(S_OK, use_.IsEmptyGeometry(c.shape().get(), &empty));
    EXPECT_EQ(c.empty, empty);
  }
  VARIANT_BOOL empty = 0;
  EXPECT_EQ(E_INVALIDARG, use_.IsEmptyGeometry(nullptr, &empty));
}

TEST_F(EditUseTest, CollectionCopiesAndEnvelopes) {
  auto source = MakeBag({MakePoint(10, 10).As<IGeometry>(), MakePolyline({{{0, 20}, {5, 60}}}),
                         MakePoint(30, 50).As<IGeometry>()});
  ComPtr<IGeometryCollection> copy;
  ASSERT_EQ(S_OK, use_.CloneGeometryCollection(source.get(), copy.put()));
  LONG count = 0;
  ASSERT_EQ(S_OK, copy->get_GeometryCount(&count));
  ASSERT_EQ(3, count);
  auto members = source.As<IGeometryCollection>();
  for (LONG i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ComPtr<IGeometry> original, copied;
    ASSERT_EQ(S_OK, members->get_Geometry(i, original.put()));
    ASSERT_EQ(S_OK, copy->get_Geometry(i, copied.put()));
    // Different objects with equal content: changing a member of the copy must not touch the
    // source.
    EXPECT_FALSE(kest::SameObject(original.get(), copied.get()));
    VARIANT_BOOL equal = 0;
    ASSERT_EQ(S_OK, original.As<IClone>()->IsEqual(copied.As<IClone>().get(), &equal));
    EXPECT_EQ(VARIANT_TRUE, equal);
  }

  ComPtr<IEnvelope> envelope;
  ASSERT_EQ(S_OK, use_.GetCollectionEnvelope(copy.get(), envelope.put()));
  double b[4] = {};
  ASSERT_EQ(S_OK, envelope->get_XMin(&b[0]));
  ASSERT_EQ(S_OK, envelope->get_YMin(&b[1]));
  ASSERT_EQ(S_OK, envelope->get_XMax(&b[2]));
  ASSERT_EQ(S_OK, envelope->get_YMax(&b[3]));
  // The members cover x 10, 0 to 5 and 30, and y 10, 20 to 60 and 50. Together that is 0 to 30 by
  // 10 to 60, with the polyline giving the lowest x and the highest y.
  EXPECT_EQ((std::vector<double>{0, 10, 30, 60}), std::vector<double>(b, b + 4));

  // An empty collection leaves the caller's envelope as it was.
  IEnvelope* inout = envelope.get();
  EXPECT_EQ(S_FALSE, use_.GetCollectionEnvelope(MakeBag({}).get(), &inout));
  EXPECT_EQ(envelope.get(), inout);
}

TEST_F(EditUseTest, StartAndEndPointsOfCurves) {
  auto line = New<ILine>(CLSID_Line);
  ASSERT_EQ(S_OK, line->PutCoords(MakePoint(1, 2).get(), MakePoint(3, 4).get()));
  auto arc = New<ICircularArc>(CLSID_CircularArc);
  ASSERT_EQ(S_OK, arc->PutCoordsByThreePoints(MakePoint(0, 0).get(), MakePoint(5, 5).get(),
                                              MakePoint(10, 0).get()));
  ComPtr<IGeometry> ring;
  // A ring is not built directly but taken out of a polygon, as its first part.
  ASSERT_EQ(S_OK, MakePolygon({{{0, 0}, {0, 5}, {5, 5}, {0, 0}}})
                      .As<IGeometryCollection>()
                      ->get_Geometry(0, ring.put()));
  const struct {
    const char* what;
    ComPtr<IGeometry> geometry;
    kest::test::XY start, end;
  } cases[] = {
      {"path", MakePath({{1, 1}, {2, 5}, {7, 3}}), {1, 1}, {7, 3}},
      {"ring", ring, {0, 0}, {0, 0}},
      {"polyline of two parts", MakePolyline({{{0, 0}, {1, 1}}, {{5, 5}, {6, 8}}}), {0, 0}, {6, 8}},
      {"line", line.As<IGeometry>(), {1, 2}, {3, 4}},
      {"circular arc", arc.As<IGeometry>(), {0, 0}, {10, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both ends go through the same checks. For the polyline of two parts the start comes from the
    // first part and the end from the last: (0, 0) and (6, 8).
    for (const bool end : {false, true}) {
      ComPtr<IPoint> p;
      ASSERT_EQ(S_OK, end ? use_.GetEndPoint(c.geometry.get(), p.put())
                          : use_.GetStartPoint(c.geometry.get(), p.put()));
      double x = 0, y = 0;
      ASSERT_EQ(S_OK, p->QueryCoords(&x, &y));
      EXPECT_EQ(end ? c.end.x : c.start.x, x);
      EXPECT_EQ(end ? c.end.y : c.start.y, y);
    }
  }
  // Geometries without a start and an end, and empty curves.
  const struct {
    const char* what;
    ComPtr<IGeometry> geometry;
  } refused[] = {
      {"point", MakePoint(1, 1).As<IGeometry>()},
      {"polygon", MakePolygon({{{0, 0}, {0, 5}, {5, 5}, {0, 0}}})},
      {"envelope", MakeEnvelope(0, 0, 1, 1)},
      {"no geometry", nullptr},
      {"empty polyline", New<IGeometry>(CLSID_Polyline)},
      {"empty path", New<IGeometry>(CLSID_Path)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    ComPtr<IPoint> p;
    // Only failure is required, not a particular code, and the output has to stay null.
    EXPECT_TRUE(FAILED(use_.GetStartPoint(c.geometry.get(), p.put())));
    EXPECT_FALSE(p);
    EXPECT_TRUE(FAILED(use_.GetEndPoint(c.geometry.get(), p.put())));
    EXPECT_FALSE(p);
  }
  EXPECT_EQ(E_INVALIDARG, use_.GetStartPoint(line.As<IGeometry>().get(), nullptr));
  // A null output is reported as E_INVALIDARG even for a point, which has no end to give.
  EXPECT_EQ(E_INVALIDARG, use_.GetEndPoint(MakePoint(1, 1).As<IGeometry>().get(), nullptr));
}

TEST_F(EditUseTest, CollectionCopiedOntoAnother) {
  const auto membersOf = [](IUnknown* collection) {
    std::vector<IUnknown*> members;  // identities, held by the collection
    auto c = kest::QueryTo<IGeometryCollection>(collection);
    LONG n = 0;
    EXPECT_EQ(S_OK, c->get_GeometryCount(&n));
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IGeometry> g;
      EXPECT_EQ(S_OK, c->get_Geometry(i, g.put()));
      // COM gives one IUnknown pointer for an object whichever interface is asked, so these
      // pointers can be compared for identity. The temporary reference ends with this statement.
      members.push_back(kest::QueryTo<IUnknown>(g.get()).get());
    }
    return members;
  };
  auto source = MakeBag({MakePoint(1, 1).As<IGeometry>(), MakePolyline({{{0, 0}, {5, 5}}})});
  auto target = MakeBag({MakePoint(9, 9).As<IGeometry>()});
  ASSERT_EQ(S_OK, use_.CopyCollection(target.get(), source.get()));
  // The members are shared, not cloned as in CloneGeometryCollection, and they replace the
  // target's own point (9, 9) instead of following it.
  EXPECT_EQ(membersOf(source.get()), membersOf(target.get())) << "the same members, in order";
  // Emptying the target before reading the source would lose everything here, because both are the
  // same object.
  ASSERT_EQ(S_OK, use_.CopyCollection(target.get(), target.get()));
  EXPECT_EQ(membersOf(source.get()), membersOf(target.get())) << "onto itself: unchanged";
  ASSERT_EQ(S_OK, use_.CopyCollection(target.get(), MakeBag({}).get()));
  EXPECT_TRUE(membersOf(target.get()).empty());

  // A polygon takes no open path: it keeps its ring, and the refusal is returned.
  auto polygon = MakePolygon({{{0, 0}, {0, 5}, {5, 5}, {0, 0}}});
  // Identities are noted before the refused copy, so the check afterwards shows that the very same
  // ring object is still in place, not an equal one.
  const auto rings = membersOf(polygon.get());
  EXPECT_EQ(E_INVALIDARG,
            use_.CopyCollection(polygon.get(), MakePolyline({{{0, 0}, {5, 5}}}).get()));
  EXPECT_EQ(rings, membersOf(polygon.get()));

  EXPECT_EQ(E_INVALIDARG, use_.CopyCollection(nullptr, source.get()));
  EXPECT_EQ(E_INVALIDARG, use_.CopyCollection(target.get(), nullptr));
  // An object that is no collection gives E_POINTER on either side, as distinct from E_INVALIDARG
  // for null.
  EXPECT_EQ(E_POINTER, use_.CopyCollection(MakePoint(1, 1).get(), source.get()));
  EXPECT_EQ(E_POINTER, use_.CopyCollection(target.get(), MakePoint(1, 1).get()));
}

TEST_F(EditUseTest, CollectionCopyReportsAFailedBag) {
  auto source = MakeBag({MakePoint(10, 10).As<IGeometry>()});
  // Declared after the source is made, because from here to the end of the scope creating a
  // geometry bag fails with the given code, and the source is a bag too.
  kest::test::ScopedRefusedClass refused(CLSID_GeometryBag, E_OUTOFMEMORY);
  ASSERT_EQ(S_OK, refused.registered());
  kest::test::LogCapture log;
  ComPtr<IGeometryCollection> copy;
  EXPECT_EQ(E_OUTOFMEMORY, use_.CloneGeometryCollection(source.get(), copy.put()));
  EXPECT_FALSE(copy);
  EXPECT_EQ(std::vector<LONG>{0x310008}, log.Codes());
}

TEST_F(EditUseTest, NearestSegmentOverAllParts) {
  // Two level lines at y = 0 and y = 10, each with two segments that meet at x = 10.
  auto shape = MakePolyline({{{0, 0}, {10, 0}, {20, 0}}, {{0, 10}, {10, 10}, {20, 10}}});
  // (15, 8) is 2 from the upper line and 8 from the lower one. (10, 5) is 5 from all four
  // segments, so a later segment must be strictly nearer to replace the one found. (20, -1) lies 1
  // below the end of the first part.
  const struct {
    const char* what;
    double x, y;
    LONG part, index;
    double distance;
  } cases[] = {
      {"second part, second segment", 15, 8, 1, 1, 2},
      {"a tie goes to the first part and segment", 10, 5, 0, 0, 5},
      {"first part, last segment", 20, -1, 0, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LONG part = -7;
    double distance = -1;
    ComPtr<ISegment> nearest;
    // The return value is the segment's index within its part; the part itself comes back through
    // the pointer.
    EXPECT_EQ(c.index, use_.FindNearestPartSegment(MakePoint(c.x, c.y).get(), shape.get(), &part,
                                                   &distance, nearest.put()));
    EXPECT_EQ(c.part, part);
    EXPECT_DOUBLE_EQ(c.distance, distance);
    EXPECT_TRUE(nearest);
  }
  LONG part = -7;
  double distance = -1;
  ComPtr<ISegment> nearest;
  // A point has no segments to search, and -1 as the index says that nothing was found.
  EXPECT_EQ(-1, use_.FindNearestPartSegment(MakePoint(0, 0).get(), MakePoint(1, 1).get(), &part,
                                            &distance, nearest.put()));
}

TEST_F(EditUseTest, ShapesMadeFromSegmentsAndEnvelopes) {
  auto line = New<ILine>(CLSID_Line);
  ASSERT_EQ(S_OK, line->PutCoords(MakePoint(1, 2).get(), MakePoint(3, 4).get()));
  ComPtr<IGeometry> polyline;
  ASSERT_EQ(S_OK, use_.ToPolyline(line.As<IGeometry>().get(), polyline.put()));
  VARIANT_BOOL equal = 0;
  ASSERT_EQ(S_OK, polyline.As<IClone>()->IsEqual(
                      MakePolyline({{{1, 2}, {3, 4}}}).As<IClone>().get(), &equal));
  EXPECT_EQ(VARIANT_TRUE, equal);

  // Anything but a path or a segment gives an empty polyline.
  ASSERT_EQ(S_OK, use_.ToPolyline(MakeEnvelope(0, 0, 1, 1).get(), polyline.put()));
  // Starts at -1 so that the expected 0 parts must really have been written.
  LONG type = 0, parts = -1;
  ASSERT_EQ(S_OK, polyline->get_GeometryType(&type));
  ASSERT_EQ(S_OK, polyline.As<IGeometryCollection>()->get_GeometryCount(&parts));
  EXPECT_EQ(kGeometryPolyline, type);
  EXPECT_EQ(0, parts);

  ComPtr<IGeometry> polygon;
  ASSERT_EQ(S_OK, use_.EnvelopeToPolygon(MakeEnvelope(0, 0, 10, 5).get(), polygon.put()));
  ASSERT_EQ(S_OK, polygon.As<IClone>()->IsEqual(
                      MakePolygon({{{0, 0}, {0, 5}, {10, 5}, {10, 0}, {0, 0}}}).As<IClone>().get(),
                      &equal));
  EXPECT_EQ(VARIANT_TRUE, equal);
}

TEST_F(EditUseTest, CursorSetByNameFromTheList) {
  ComPtr<IActionCursors> cursors;
  ASSERT_EQ(S_OK, use_.CreateActionCursors(cursors.put()));
  (void)use_.SetCursor(nullptr);
  use_.SetCursorByName(cursors.get(), u"selectcursor");
  // The cursor was set to null beforehand, so one that is found here comes from the lookup by
  // name. The check is fatal because the next line dereferences the pointer.
  ASSERT_NE(nullptr, CurrentCursor());
  EXPECT_EQ(204u, CurrentCursor()->resource_id);

  kest::test::LogCapture log;
  use_.SetCursorByName(cursors.get(), u"NoSuchCursor");
  use_.SetCursorByName(nullptr, u"DrawCursor");
  // Neither an unknown name nor a missing list may change the cursor that is in place.
  EXPECT_EQ(204u, CurrentCursor()->resource_id);
  // Two calls failed to find a cursor, but only one of them is logged.
  EXPECT_EQ(std::vector<LONG>{0x310404}, log.Codes());
  (void)use_.SetCursor(nullptr);
}

}  // namespace
}  // namespace kest::edit
