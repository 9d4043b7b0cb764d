// The system snap agent on a real screen display: its interfaces, the vertex snap, the snap of
// every kind through the engine with the marks it leaves in the display's overlay, the re-centring
// of the cache, the tracking points and their limits, and a path of moves over a GeoPackage.
#include "snap/system_snap.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "kestrt/creation.h"
#include "snap/snap_cache.h"
#include "snap_test_objects.h"

namespace kest::edit {
namespace {

using kest::ComPtr;

using snaptest::New;
using snaptest::Pt;

CPoint2D Coords(IPoint* p) {
  CPoint2D c{-1e300, -1e300};
  EXPECT_EQ(S_OK, p->QueryCoords(&c.x, &c.y));
  return c;
}

using Chain = std::vector<CPoint2D>;

// A polyline with one straight path per chain.
ComPtr<IGeometry> Polyline(std::initializer_list<Chain> parts) {
  auto line = New<IGeometryCollection>(CLSID_Polyline);
  for (const Chain& chain : parts) {
    auto path = New<IPointCollection>(CLSID_Path);
    for (const CPoint2D& p : chain) EXPECT_EQ(S_OK, path->AddPoint(Pt(p.x, p.y).get()));
    EXPECT_EQ(S_OK, line->AddGeometry(path.As<IGeometry>().get()));
  }
  return line.As<IGeometry>();
}

struct Result {
  HRESULT hr = E_FAIL;
  LONG kind = -2;
  CPoint2D at{};
};

class SystemSnapTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, kest::platform::CreateMap(400, 400, 0, 0, 100, 100, map.put()));
    ASSERT_EQ(S_OK, map.As<IMapView>()->get_ScreenDisplay(display.put()));
    agent = kest::MakeObject<CSystemSnap>();
    cache = kest::MakeObject<CSnapCache>();
    ASSERT_EQ(S_OK, agent->Activate(display.get()));
    ASSERT_EQ(S_OK, agent->put_SnapCache(cache.get()));
  }
  void Enable(const std::vector<LONG>& kinds) {
    for (LONG k = 0; k < kSnapKindCount; ++k) ASSERT_EQ(S_OK, agent->put_SnapKindEnabled(k, 0));
    for (LONG k : kinds) ASSERT_EQ(S_OK, agent->put_SnapKindEnabled(k, VARIANT_TRUE));
  }
  Result SnapEx(IGeometry* sketch, double x, double y, double tolerance = 1,
                IPoint* anchor = nullptr) {
    Result r;
    auto target = Pt(x, y);
    r.hr = agent->SnapEx(sketch, anchor, tolerance, target.get(), &r.kind);
    r.at = Coords(target.get());
    return r;
  }
  // The map shapes of the inverted marks on the screen now, in the order they were shown.
  std::vector<std::string> Overlay() const {
    std::vector<std::string> shapes;
    for (const auto& item : kest::platform::GetDrawLog(display.get())->overlay)
      shapes.push_back(item.mapShape);
    return shapes;
  }
  size_t DrawCount() const { return kest::platform::GetDrawLog(display.get())->entries.size(); }
  std::vector<std::pair<CPoint2D, LONG>> Tracked() const {
    std::vector<std::pair<CPoint2D, LONG>> out;
    for (const CCapSelectPoint* p : agent->Engine().TrackPoints(SnapExtension))
      out.push_back({p->point, p->state});
    return out;
  }

  ComPtr<IMap> map;
  ComPtr<IScreenDisplay> display;
  ComPtr<CSystemSnap> agent;
  ComPtr<CSnapCache> cache;
};

TEST_F(SystemSnapTest, InterfacesAndProperties) {
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK,
            EditModule().GetClassObject(CLSID_SystemSnap, IID_IClassFactory, factory.put_void()));
  ComPtr<ISnapAgent2> created;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ISnapAgent2, created.put_void()));
  // ISnapAgent is answered by the ISnapAgent2 pointer, ISnapAgentProp by ISystemSnapAgentProp;
  // ISystemSnapAgent is a pointer of its own.
  auto base = created.As<ISnapAgent>();
  auto own = created.As<ISystemSnapAgent>();
  auto props = created.As<ISystemSnapAgentProp>();
  auto prop = created.As<ISnapAgentProp>();
  ASSERT_TRUE(base && own && props && prop);
  EXPECT_EQ(static_cast<ISnapAgent*>(created.get()), base.get());
  EXPECT_EQ(static_cast<ISnapAgentProp*>(props.get()), prop.get());
  EXPECT_NE(static_cast<void*>(own.get()), static_cast<void*>(base.get()));

  VARIANT_BOOL b = -7;
  EXPECT_EQ(S_OK, created->get_Active(&b));
  EXPECT_EQ(0, b);
  EXPECT_EQ(S_OK, own->Activate(display.get()));
  EXPECT_EQ(S_OK, created->get_Active(&b));
  EXPECT_EQ(1, b);  // 1, not -1
  EXPECT_EQ(S_OK, created->get_ShowFeedback(&b));
  EXPECT_EQ(VARIANT_TRUE, b);
  EXPECT_EQ(S_OK, props->put_SnapKindEnabled(SnapMidpoint, 1));
  EXPECT_EQ(S_OK, props->get_SnapKindEnabled(SnapMidpoint, &b));
  EXPECT_EQ(VARIANT_TRUE, b);
  ComPtr<ISnapCache> noCache;
  EXPECT_EQ(E_INVALIDARG, created->get_SnapCache(noCache.put()));

  VARIANT v{};
  EXPECT_EQ(E_NOTIMPL, created->put_Reserved(v));
  EXPECT_EQ(E_NOTIMPL, created->get_Reserved(&v));
  EXPECT_EQ(E_POINTER, created->get_Reserved(nullptr));
  EXPECT_EQ(E_NOTIMPL, props->get_ReservedProp(&v));

  // The default marker symbol: one simple marker layer of outline width 8.
  ComPtr<IUnknown> marker;
  ASSERT_EQ(S_OK, props->get_MarkerSymbol(marker.put()));
  auto multi = kest::QueryTo<IMultiLayerMarkerSymbol>(marker.get());
  ASSERT_TRUE(multi);
  ComPtr<IMarkerSymbol> layer;
  ASSERT_EQ(S_OK, multi->get_Layer(0, layer.put()));
  double width = 0;
  EXPECT_EQ(S_OK, layer.As<ISimpleMarkerSymbol>()->get_OutlineWidth(&width));
  EXPECT_EQ(8.0, width);

  // A line symbol must be a symbol; a refused one leaves none held.
  EXPECT_EQ(S_OK, props->put_LineSymbol(New<ISymbol>(CLSID_SimpleLineSymbol).get()));
  EXPECT_TRUE(FAILED(props->put_LineSymbol(Pt(0, 0).get())));
  ComPtr<ILineSymbol> line;
  EXPECT_EQ(S_FALSE, props->get_LineSymbol(line.put()));
  EXPECT_FALSE(line);
}

TEST_F(SystemSnapTest, KindCodesOutsideTheTableAreRefused) {
  Enable({SnapVertex, SnapBisector});
  for (LONG kind : {15, -1, 1000, kSnapKindCount}) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(E_INVALIDARG, agent->put_SnapKindEnabled(kind, VARIANT_TRUE));
    EXPECT_EQ(E_INVALIDARG, agent->put_SnapKindEnabled(kind, 0));
    VARIANT_BOOL b = -7;
    EXPECT_EQ(E_INVALIDARG, agent->get_SnapKindEnabled(kind, &b));
    EXPECT_EQ(-7, b);
  }
  for (LONG k = 0; k < kSnapKindCount; ++k) {
    VARIANT_BOOL b = 0;
    EXPECT_EQ(S_OK, agent->get_SnapKindEnabled(k, &b));
    EXPECT_EQ(k == SnapVertex || k == SnapBisector ? VARIANT_TRUE : 0, b) << k;
  }
  // The engine's state next to the flags is intact: a snap still works.
  auto sketch = Polyline({{{10, 10}, {20, 10}}});
  const Result r = SnapEx(sketch.get(), 10.3, 10.2);
  EXPECT_EQ(SnapVertex, r.kind);
}

TEST_F(SystemSnapTest, SnapWithoutACache) {
  auto lone = kest::MakeObject<CSystemSnap>();
  ASSERT_EQ(S_OK, lone->Activate(display.get()));
  ASSERT_EQ(S_OK, lone->put_SnapKindEnabled(SnapVertex, VARIANT_TRUE));
  auto point = Pt(10.2, 10.1);
  VARIANT_BOOL snapped = -7;
  EXPECT_EQ(S_FALSE, lone->Snap(Polyline({{{10, 10}, {20, 10}}}).get(), 1, point.get(), &snapped));
  EXPECT_EQ(0, snapped);
  EXPECT_EQ(10.2, Coords(point.get()).x);
  LONG kind = -2;
  EXPECT_EQ(S_FALSE, lone->SnapEx(nullptr, nullptr, 1, point.get(), &kind));
  EXPECT_EQ(-1, kind);
  EXPECT_EQ(0u, DrawCount());
}

// A point that cannot be moved: it reads as the platform point it wraps and refuses every move.
class FixedPoint final : public IPoint {
 public:
  explicit FixedPoint(IPoint* inner) : inner_(inner) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == kest::IidOfV<IGeometry> || iid == kest::IidOfV<IPoint>) {
      *ppv = static_cast<IPoint*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT get_GeometryType(LONG* type) override { return inner_->get_GeometryType(type); }
  HRESULT get_IsEmpty(VARIANT_BOOL* empty) override { return inner_->get_IsEmpty(empty); }
  HRESULT get_Envelope(IEnvelope** e) override { return inner_->get_Envelope(e); }
  HRESULT QueryEnvelope(IEnvelope* e) override { return inner_->QueryEnvelope(e); }
  HRESULT QueryCoords(double* x, double* y) override { return inner_->QueryCoords(x, y); }
  HRESULT PutCoords(double, double) override { return E_FAIL; }
  HRESULT get_X(double* x) override { return inner_->get_X(x); }
  HRESULT put_X(double) override { return E_FAIL; }
  HRESULT get_Y(double* y) override { return inner_->get_Y(y); }
  HRESULT put_Y(double) override { return E_FAIL; }

 private:
  ULONG refs_ = 0;
  ComPtr<IPoint> inner_;
};

// A snap whose point refuses to move did not snap: no kind and no mark; the same snap on a
// movable point is a hit.
TEST_F(SystemSnapTest, APointThatCannotBeMovedIsNotSnapped) {
  Enable({SnapVertex});
  auto sketch = Polyline({{{10, 10}, {20, 10}}});
  for (const bool movable : {false, true}) {
    SCOPED_TRACE(movable);
    auto inner = Pt(10.3, 10.2);
    ComPtr<IPoint> target = movable ? inner : ComPtr<IPoint>(new FixedPoint(inner.get()));
    LONG kind = -2;
    ASSERT_EQ(S_OK, agent->SnapEx(sketch.get(), nullptr, 1, target.get(), &kind));
    EXPECT_EQ(movable ? SnapVertex : -1, kind);
    EXPECT_EQ(movable ? std::vector<std::string>{"P(10 10)"} : std::vector<std::string>{},
              Overlay());
    VARIANT_BOOL snapped = -7;
    ASSERT_EQ(S_OK, agent->Snap(sketch.get(), 1, target.get(), &snapped));
    EXPECT_EQ(movable ? 1 : 0, snapped);
    EXPECT_EQ(movable ? std::vector<std::string>{"P(10 10)"} : std::vector<std::string>{},
              Overlay());
  }
}

TEST_F(SystemSnapTest, VertexSnapTakesTheNearestAndTheEarlierOnTies) {
  Enable({SnapMidpoint});  // Snap looks at vertices whichever kind is on
  auto extra = Polyline({{{10, 10}, {20, 10}}, {{10, 12}, {30, 30}}});
  const struct {
    double x, y;
    VARIANT_BOOL snapped;
    CPoint2D at;
    std::vector<std::string> overlay;
  } moves[] = {
      {10.5, 11, 1, {10, 10}, {"P(10 10)"}},    // both at distance 1.118: the earlier wins
      {10.2, 11.8, 1, {10, 12}, {"P(10 12)"}},  // the marker moves
      {50, 50, 0, {50, 50}, {}},                // nothing near: the marker is erased
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(testing::Message() << m.x << " " << m.y);
    auto point = Pt(m.x, m.y);
    VARIANT_BOOL snapped = -7;
    ASSERT_EQ(S_OK, agent->Snap(extra.get(), 2, point.get(), &snapped));
    EXPECT_EQ(m.snapped, snapped);
    EXPECT_EQ(m.at.x, Coords(point.get()).x);
    EXPECT_EQ(m.at.y, Coords(point.get()).y);
    EXPECT_EQ(m.overlay, Overlay());
  }
}

TEST_F(SystemSnapTest, CacheIsReCentredWhenTheSearchBoxLeavesIt) {
  Enable({SnapVertex});
  auto extent = [&] {
    ComPtr<IEnvelope> e;
    EXPECT_EQ(S_OK, cache->get_Extent(e.put()));
    CEnvelope2D r{};
    (void)e->get_XMin(&r.XMin), (void)e->get_YMin(&r.YMin);
    (void)e->get_XMax(&r.XMax), (void)e->get_YMax(&r.YMax);
    return r;
  };
  // Never refreshed: re-centring asks for size 0, which the cache refuses.
  SnapEx(nullptr, 40, 40);
  EXPECT_EQ(0, extent().XMax);
  ASSERT_EQ(S_OK, cache->Refresh(Pt(20, 20).get(), 20, 20));  // [10, 30] x [10, 30]
  const struct {
    double x, y;
    CPoint2D centre;
  } moves[] = {
      {20, 20, {20, 20}},  // strictly inside: kept
      {29, 20, {29, 20}},  // the search box touches XMax = 30: re-centred
      {29, 20, {29, 20}},
      {60, 70, {60, 70}},  // far outside
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(testing::Message() << m.x << " " << m.y);
    SnapEx(nullptr, m.x, m.y);
    const CEnvelope2D e = extent();
    EXPECT_EQ(m.centre.x, (e.XMin + e.XMax) / 2);
    EXPECT_EQ(m.centre.y, (e.YMin + e.YMax) / 2);
    EXPECT_EQ(20, e.XMax - e.XMin);
  }
}

// The multi-part sketch whose part i is the segment from (10 i + 5, 20) up to (10 i + 5, 30): the
// start vertices can all be tracked, none lying on another tracked vertex's segment.
ComPtr<IGeometry> Posts(int n) {
  auto line = New<IGeometryCollection>(CLSID_Polyline);
  for (int i = 0; i < n; ++i) {
    auto path = New<IPointCollection>(CLSID_Path);
    EXPECT_EQ(S_OK, path->AddPoint(Pt(10 * i + 5, 20).get()));
    EXPECT_EQ(S_OK, path->AddPoint(Pt(10 * i + 5, 30).get()));
    EXPECT_EQ(S_OK, line->AddGeometry(path.As<IGeometry>().get()));
  }
  return line.As<IGeometry>();
}

std::string Cross(int i) {
  return "P(" + std::to_string(10 * i + 5) + " 20)";
}

TEST_F(SystemSnapTest, ExtensionPointsAreLimitedToEight) {
  Enable({SnapExtension});
  auto sketch = Posts(10);
  std::vector<std::string> crosses;
  for (int i = 0; i < 9; ++i) {
    SCOPED_TRACE(i);
    SnapEx(sketch.get(), 10 * i + 5.2, 20.2);  // hovers the start of post i
    crosses.push_back(Cross(i));
    if (crosses.size() > 8) crosses.erase(crosses.begin());  // the oldest active one goes
    EXPECT_EQ(crosses, Overlay());
    EXPECT_EQ(std::min(i + 1, 8), static_cast<int>(Tracked().size()));
  }
  EXPECT_EQ(CPoint2D(15, 20), Tracked().front().first);
}

TEST_F(SystemSnapTest, HoveringATrackedVertexAgainReleasesIt) {
  Enable({SnapExtension});
  auto sketch = Posts(2);
  const struct {
    const char* what;
    double x, y;
    LONG state;  // of the point at (5, 20); -1: removed
    std::vector<std::string> overlay;
  } moves[] = {
      {"acquire", 5.2, 20.2, 0, {Cross(0)}},
      {"stay on it", 5.1, 20.1, 0, {Cross(0)}},
      {"leave", 50, 50, 1, {Cross(0)}},
      {"hover again", 5.2, 20.2, 2, {}},
      {"hover another point", 15.2, 20.2, 3, {Cross(1)}},
      {"hover nothing", 50, 50, -1, {Cross(1)}},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.what);
    SnapEx(sketch.get(), m.x, m.y);
    LONG state = -1;
    for (const auto& [p, s] : Tracked())
      if (p == CPoint2D(5, 20)) state = s;
    EXPECT_EQ(m.state, state);
    EXPECT_EQ(m.overlay, Overlay());
  }
}

TEST_F(SystemSnapTest, TrackingPointsLastAsLongAsTheSketch) {
  Enable({SnapExtension, SnapParallel, SnapBisector});
  auto sketch = Posts(3);
  SnapEx(sketch.get(), 5.2, 20.2);
  SnapEx(sketch.get(), 15.2, 20.2);
  SnapEx(Posts(3).get(), 50, 50);  // an equal copy is the same sketch
  EXPECT_EQ(2u, Tracked().size());
  EXPECT_EQ((std::vector<std::string>{Cross(0), Cross(1)}), Overlay());

  // A changed sketch drops the points and erases their marks; the new sketch keeps its own.
  auto longer = Posts(4);
  SnapEx(longer.get(), 50, 50);
  EXPECT_EQ(0u, Tracked().size());
  EXPECT_EQ(std::vector<std::string>{}, Overlay());
  SnapEx(longer.get(), 35.2, 20.2);
  SnapEx(longer.get(), 50, 50);
  EXPECT_EQ(1u, Tracked().size());

  // Switching the kind off takes its points and marks with it.
  ASSERT_EQ(S_OK, agent->put_SnapKindEnabled(SnapExtension, 0));
  EXPECT_EQ(0u, Tracked().size());
  EXPECT_EQ(std::vector<std::string>{}, Overlay());

  // No sketch drops them too; leaving points behind at destruction must not leak them.
  ASSERT_EQ(S_OK, agent->put_SnapKindEnabled(SnapExtension, 1));
  SnapEx(longer.get(), 35.2, 20.2);
  SnapEx(nullptr, 50, 50);
  EXPECT_EQ(0u, Tracked().size());
  SnapEx(longer.get(), 35.2, 20.2);
  EXPECT_EQ(1u, Tracked().size());
}

// A segment acquired for the parallel snap by hovering its middle, then a path along the parallel
// through the anchor: the glyph marks the tracking point, the guide line runs through the result
// towards the anchor across the whole view, and only the guide line follows the pointer.
TEST_F(SystemSnapTest, ParallelGuideLineFollowsThePointer) {
  Enable({SnapParallel});
  auto sketch = Polyline({{{20, 20}, {60, 20}}});
  auto anchor = Pt(30, 40);
  const struct {
    const char* what;
    double x, y;
    LONG kind;
    CPoint2D at;
    std::vector<std::string> overlay;
  } moves[] = {
      {"acquire the segment", 40, 20.3, -1, {40, 20.3}, {"P(40 20)"}},
      {"on the parallel",
       50,
       40.4,
       SnapParallel,
       {50, 40},
       {"P(40 20)", "P(40 20)", "C(-250 40, 350 40)"}},
      {"along it",
       55,
       40.3,
       SnapParallel,
       {55, 40},
       {"P(40 20)", "P(40 20)", "C(-245 40, 355 40)"}},
      {"away", 80, 80, -1, {80, 80}, {"P(40 20)"}},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.what);
    const Result r = SnapEx(sketch.get(), m.x, m.y, 1, anchor.get());
    EXPECT_EQ(m.kind, r.kind);
    EXPECT_NEAR(m.at.x, r.at.x, 1e-9);
    EXPECT_NEAR(m.at.y, r.at.y, 1e-9);
    EXPECT_EQ(m.overlay, Overlay());
  }
}

// What the overlay holds after each step of a sequence of snaps, feedback switches and clears:
// a mark is recorded as shown only when it was drawn and as hidden only when it was erased, so
// nothing stray is left or drawn.
TEST_F(SystemSnapTest, MarksFollowShowFeedbackAndClearFeedback) {
  enum Action { kSnap, kShow, kHide, kClear };
  struct Step {
    Action action;
    double x = 0, y = 0;
    std::vector<std::string> overlay = {};
  };
  const std::string vertex = "P(10 10)";
  // The alignment line crosses the whole visible map (100 wide) through the anchor's y.
  const std::string horizontalLine = "C(-60 11, 140 11)";
  const std::vector<LONG> points = {SnapVertex, SnapHorizontal};
  const struct {
    const char* name;
    std::vector<LONG> kinds;
    std::vector<Step> steps;
  } cases[] = {
      {"hidden while a mark is shown",
       points,
       {{kSnap, 10.2, 10.2, {vertex}},
        {kHide},
        {kSnap, 60, 60, {vertex}},  // not erased while hidden
        {kShow},
        {kSnap, 60, 60, {}}}},
      {"snapped while hidden",
       points,
       {{kSnap, 10.2, 10.2, {vertex}},
        {kSnap, 60, 60, {}},
        {kHide},
        {kSnap, 20.2, 10.2, {}},  // nothing drawn, so nothing to erase later
        {kShow},
        {kSnap, 60, 60, {}}}},
      {"clear after a mark", points, {{kSnap, 10.2, 10.2, {vertex}}, {kClear, 0, 0, {}}}},
      {"clear after an alignment line",
       points,
       {{kSnap, 40, 11.4, {horizontalLine}}, {kClear, 0, 0, {}}, {kSnap, 60, 60, {}}}},
      {"clear after tracking",
       {SnapVertex, SnapExtension},
       {{kSnap, 20.3, 10.2, {"P(20 10)", "P(20 10)"}},  // the vertex and an extension cross
        {kSnap, 60, 60, {"P(20 10)"}},
        {kClear, 0, 0, {}},
        {kSnap, 20.3, 10.2, {"P(20 10)"}},  // hovered again: released, nothing stray
        {kSnap, 60, 60, {}}}},
  };
  auto sketch = Polyline({{{10, 10}, {20, 10}}});
  auto anchor = Pt(0, 11);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Enable(c.kinds);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      const Step& s = c.steps[i];
      switch (s.action) {
        case kSnap:
          SnapEx(sketch.get(), s.x, s.y, 1, anchor.get());
          EXPECT_EQ(s.overlay, Overlay());
          break;
        case kShow:
        case kHide:
          ASSERT_EQ(S_OK, agent->put_ShowFeedback(s.action == kShow ? VARIANT_TRUE : 0));
          break;
        case kClear:
          ASSERT_EQ(S_OK, agent->ClearFeedback());
          EXPECT_EQ(s.overlay, Overlay());
          break;
      }
    }
  }
}

// A GeoPackage file with one class of line features, one per chain, removed at the end.
class RoadsFile {
 public:
  explicit RoadsFile(const std::vector<Chain>& chains)
      : file_((std::filesystem::temp_directory_path() / ("snap_agent_" + std::to_string(getpid()) +
                                                         "_" + std::to_string(++serial_) + ".gpkg"))
                  .string()) {
    std::filesystem::remove(file_);
    EXPECT_EQ(S_OK,
              kest::platform::OpenDatabase(file_.c_str(), kest::platform::kOpenCreate, db_.put()));
    kest::platform::FeatureClassSpec spec;
    spec.name = u"roads";
    spec.shape_type = kGeometryPolyline;
    EXPECT_EQ(S_OK, kest::platform::CreateFeatureClass(db_.get(), spec, roads_.put()));
    EXPECT_EQ(S_OK, db_->StartEditing());
    EXPECT_EQ(S_OK, db_->StartEditOperation());
    for (const Chain& c : chains) {
      ComPtr<IFeature> f;
      EXPECT_EQ(S_OK, roads_->CreateFeature(f.put()));
      EXPECT_EQ(S_OK, f->put_Shape(Polyline({c}).get()));
      EXPECT_EQ(S_OK, f->Store());
    }
    EXPECT_EQ(S_OK, db_->StopEditOperation());
    EXPECT_EQ(S_OK, db_->StopEditing(VARIANT_TRUE));
  }
  ~RoadsFile() {
    roads_.reset();
    db_.reset();
    std::filesystem::remove(file_);
  }
  IFeatureClass* roads() const { return roads_.get(); }
  IDatabaseEdit* db() const { return db_.get(); }
  const std::string& file() const { return file_; }

 private:
  static inline int serial_ = 0;
  std::string file_;
  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> roads_;
};

// A path of moves over line features stored in a GeoPackage: a crossing, a midpoint, a vertex
// (which also acquires it for the extension) and the extension beyond it.
TEST_F(SystemSnapTest, PathOverAGeoPackage) {
  RoadsFile data(
      {{{10, 10}, {30, 10}}, {{25, 4}, {25, 14}}, {{50, 50}, {60, 50}}, {{90, 5}, {95, 5}}});
  ASSERT_EQ(S_OK, cache->AddFeatureClass(data.roads()));
  ASSERT_EQ(S_OK, cache->Refresh(Pt(40, 40).get(), 80, 80));  // (95, 5) lies outside
  Enable({SnapVertex, SnapMidpoint, SnapIntersection, SnapExtension});
  const struct {
    const char* what;
    double x, y;
    LONG kind;
    CPoint2D at;
    std::vector<std::string> overlay;
  } moves[] = {
      {"crossing", 25.2, 10.3, SnapIntersection, {25, 10}, {"P(25 10)"}},
      {"midpoint", 20, 10.4, SnapMidpoint, {20, 10}, {"P(20 10)"}},
      {"vertex", 60.3, 50.2, SnapVertex, {60, 50}, {"P(60 50)", "P(60 50)"}},
      {"extension", 68, 50.4, SnapExtension, {68, 50}, {"P(60 50)", "C(60 50, 68 50)"}},
      {"nothing", 80, 80, -1, {80, 80}, {"P(60 50)"}},
      {"re-centred", 94.8, 5.3, SnapVertex, {95, 5}, {"P(60 50)", "P(95 5)", "P(95 5)"}},
  };
  for (const auto& m : moves) {
    SCOPED_TRACE(m.what);
    const Result r = SnapEx(nullptr, m.x, m.y);
    EXPECT_EQ(S_OK, r.hr);
    EXPECT_EQ(m.kind, r.kind);
    EXPECT_NEAR(m.at.x, r.at.x, 1e-9);
    EXPECT_NEAR(m.at.y, r.at.y, 1e-9);
    EXPECT_EQ(m.overlay, Overlay());
  }
  ASSERT_EQ(S_OK, agent->ClearFeedback());
  EXPECT_EQ(std::vector<std::string>{}, Overlay());
  ASSERT_EQ(S_OK, cache->RemoveAll());
}

// The coordinates of every shape a cache hands out, in its order.
std::vector<std::vector<double>> ShapesOf(IGeometryCollection* shapes) {
  std::vector<std::vector<double>> out;
  LONG n = 0;
  EXPECT_EQ(S_OK, shapes->get_GeometryCount(&n));
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IGeometry> shape;
    EXPECT_EQ(S_OK, shapes->get_Geometry(i, shape.put()));
    auto path = kest::QueryTo<IPointCollection>(shape.get());
    std::vector<double> xy;
    ComPtr<IGeometryCollection> parts = kest::QueryTo<IGeometryCollection>(shape.get());
    LONG count = 0;
    EXPECT_EQ(S_OK, parts->get_GeometryCount(&count));
    for (LONG k = 0; k < count; ++k) {
      ComPtr<IGeometry> part;
      EXPECT_EQ(S_OK, parts->get_Geometry(k, part.put()));
      auto points = kest::QueryTo<IPointCollection>(part.get());
      LONG m = 0;
      EXPECT_EQ(S_OK, points->get_PointCount(&m));
      for (LONG j = 0; j < m; ++j) {
        ComPtr<IPoint> p;
        EXPECT_EQ(S_OK, points->get_Point(j, p.put()));
        const CPoint2D c = Coords(p.get());
        xy.insert(xy.end(), {c.x, c.y});
      }
    }
    out.push_back(xy);
  }
  return out;
}

std::vector<std::vector<double>> HeldShapes(ISnapCache* cache) {
  ComPtr<IGeometryCollection> shapes;
  CEnvelope2D* envelopes = nullptr;
  if (FAILED(cache->GetGeometries(shapes.put(), &envelopes))) return {};
  CoTaskMemFree(envelopes);
  return ShapesOf(shapes.get());
}

// The shapes the cache's index hands the snap agent for the whole cached box.
std::vector<std::vector<double>> IndexedShapes(CSnapCache* cache) {
  auto bag = New<IGeometryCollection>(CLSID_GeometryBag);
  (void)cache->AppendShapesMeeting(cache->CachedBox(), bag.get());  // the count is in the bag
  return ShapesOf(bag.get());
}

// What a new cache of the class loads for the box centre +- size / 2.
std::vector<std::vector<double>> FreshLoad(IFeatureClass* cls, double cx, double cy, double w,
                                           double h) {
  auto fresh = kest::MakeObject<CSnapCache>();
  EXPECT_EQ(S_OK, fresh->AddFeatureClass(cls));
  EXPECT_EQ(S_OK, fresh->Refresh(Pt(cx, cy).get(), w, h));
  return HeldShapes(fresh.get());
}

// Lines for the boxes [0, 100] x [0, 100] and the ones moved from it: one in the first box only,
// one in the overlap with the box one half to the right, one beyond, one across the edge, an L
// whose envelope reaches into the right box while its lines do not, and a diagonal whose envelope
// meets the right box's corner only.
const std::vector<Chain> kBoxLines = {
    {{10, 10}, {20, 10}},
    {{60, 20}, {70, 20}},
    {{120, 30}, {130, 30}},
    {{95, 95}, {105, 99}},
    {{40, 10}, {40, 110}, {60, 110}},
    {{142, 110}, {162, 90}},
    {{75, 60}, {75, 70}},
    {{-20, 50}, {5, 50}},
    {{60, -30}, {70, -20}},
};

// A re-centred cache holds what a new cache loading the new box holds, in the same order, for
// boxes that overlap the old one in every way and for one that does not, also when the next
// boxes were prepared before.
TEST_F(SystemSnapTest, RecentredCacheHoldsWhatAFreshLoadHolds) {
  RoadsFile data(kBoxLines);
  const struct {
    const char* what;
    double cx, cy, w, h;
  } boxes[] = {
      {"half right", 100, 50, 100, 100},  {"back", 50, 50, 100, 100},
      {"diagonal", 80, 20, 100, 100},     {"up-left", 20, 90, 100, 100},
      {"same box", 20, 90, 100, 100},     {"far away", 500, 500, 100, 100},
      {"back again", 50, 50, 100, 100},   {"larger", 60, 40, 300, 300},
      {"smaller inside", 60, 40, 30, 30}, {"edge on edge", 105, 40, 60, 30},
  };
  // Each time with and without the next boxes prepared in between (which caches nothing).
  for (const bool prepare : {false, true}) {
    SCOPED_TRACE(prepare ? "prepared" : "not prepared");
    auto moving = kest::MakeObject<CSnapCache>();
    ASSERT_EQ(S_OK, moving->AddFeatureClass(data.roads()));
    ASSERT_EQ(S_OK, moving->Refresh(Pt(50, 50).get(), 100, 100));
    for (const auto& b : boxes) {
      SCOPED_TRACE(b.what);
      if (prepare) {
        const auto before = HeldShapes(moving.get());
        EXPECT_FALSE(moving->Prepare({b.cx, b.cy}, 1e9));  // all of it: nothing is left
        EXPECT_EQ(before, HeldShapes(moving.get()));
      }
      ASSERT_EQ(S_OK, moving->Refresh(Pt(b.cx, b.cy).get(), b.w, b.h));
      EXPECT_EQ(FreshLoad(data.roads(), b.cx, b.cy, b.w, b.h), HeldShapes(moving.get()));
      // The index holds the entries in the order they were decoded, not by id: it still hands
      // them out in the cache's order.
      EXPECT_EQ(HeldShapes(moving.get()), IndexedShapes(moving.get()));
    }
  }
  ASSERT_EQ(S_OK, cache->AddFeatureClass(data.roads()));
  // The L and the diagonal are held only with a box that reaches their lines.
  ASSERT_EQ(S_OK, cache->Refresh(Pt(100, 50).get(), 100, 100));
  for (const auto& shape : HeldShapes(cache.get())) {
    EXPECT_NE((std::vector<double>{40, 10, 40, 110, 60, 110}), shape);
    EXPECT_NE((std::vector<double>{142, 110, 162, 90}), shape);
  }
}

// Every change of the rows after a load, also one in the part of the old box that the new box
// keeps, is seen by the next re-centring: stores, deletions, new features, undo, redo, an
// aborted operation and another connection's commit.
TEST_F(SystemSnapTest, EditInTheOverlapIsSeenAfterRecentring) {
  const Chain added{{80, 80}, {85, 85}};
  const auto store = [&](IFeatureClass* cls, const Chain& c) {
    ComPtr<IFeature> f;
    ASSERT_EQ(S_OK, cls->CreateFeature(f.put()));
    ASSERT_EQ(S_OK, f->put_Shape(Polyline({c}).get()));
    ASSERT_EQ(S_OK, f->Store());
  };
  struct Case {
    const char* what;
    std::function<void(RoadsFile&)> before;  // before the cache loads the first box
    std::function<void(RoadsFile&)> after;   // between the load and the re-centring
    bool seesAdded;
  };
  const Case cases[] = {
      {"store", nullptr,
       [&](RoadsFile& d) {
         ASSERT_EQ(S_OK, d.db()->StartEditOperation());
         ComPtr<IFeature> f;
         ASSERT_EQ(S_OK, d.roads()->GetFeature(2, f.put()));  // (60, 20)-(70, 20)
         ASSERT_EQ(S_OK, f->put_Shape(Polyline({added}).get()));
         ASSERT_EQ(S_OK, f->Store());
         ASSERT_EQ(S_OK, d.db()->StopEditOperation());
       },
       true},
      {"delete", nullptr,
       [&](RoadsFile& d) {
         ASSERT_EQ(S_OK, d.db()->StartEditOperation());
         ComPtr<IFeature> f;
         ASSERT_EQ(S_OK, d.roads()->GetFeature(7, f.put()));  // (75, 60)-(75, 70)
         ASSERT_EQ(S_OK, f->Delete());
         ASSERT_EQ(S_OK, d.db()->StopEditOperation());
       },
       false},
      {"create", nullptr,
       [&](RoadsFile& d) {
         ASSERT_EQ(S_OK, d.db()->StartEditOperation());
         store(d.roads(), added);
         ASSERT_EQ(S_OK, d.db()->StopEditOperation());
       },
       true},
      {"undo",
       [&](RoadsFile& d) {
         ASSERT_EQ(S_OK, d.db()->StartEditOperation());
         store(d.roads(), added);
         ASSERT_EQ(S_OK, d.db()->StopEditOperation());
       },
       [&](RoadsFile& d) { ASSERT_EQ(S_OK, d.db()->UndoEditOperation()); }, false},
      {"redo",
       [&](RoadsFile& d) {
         ASSERT_EQ(S_OK, d.db()->StartEditOperation());
         store(d.roads(), added);
         ASSERT_EQ(S_OK, d.db()->StopEditOperation());
         ASSERT_EQ(S_OK, d.db()->UndoEditOperation());
       },
       [&](RoadsFile& d) { ASSERT_EQ(S_OK, d.db()->RedoEditOperation()); }, true},
      {"abort",
       [&](RoadsFile& d) {
         ASSERT_EQ(S_OK, d.db()->StartEditOperation());
         store(d.roads(), added);
       },
       [&](RoadsFile& d) { ASSERT_EQ(S_OK, d.db()->AbortEditOperation()); }, false},
      {"another connection's commit", nullptr,
       [&](RoadsFile& d) {
         ASSERT_EQ(S_OK, d.db()->StopEditing(VARIANT_TRUE));  // frees the file for the other
         ComPtr<IDatabaseEdit> other;
         ASSERT_EQ(S_OK, kest::platform::OpenDatabase(d.file().c_str(),
                                                      kest::platform::kOpenExisting, other.put()));
         ComPtr<IFeatureClass> roads;
         ASSERT_EQ(S_OK, kest::platform::OpenFeatureClass(other.get(), u"roads", roads.put()));
         ASSERT_EQ(S_OK, other->StartEditing());
         ASSERT_EQ(S_OK, other->StartEditOperation());
         store(roads.get(), added);
         ASSERT_EQ(S_OK, other->StopEditOperation());
         ASSERT_EQ(S_OK, other->StopEditing(VARIANT_TRUE));
         ASSERT_EQ(S_OK, d.db()->StartEditing());
       },
       true},
  };
  const std::vector<double> addedShape{80, 80, 85, 85};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoadsFile data(kBoxLines);
    ASSERT_EQ(S_OK, data.db()->StartEditing());
    if (c.before) c.before(data);
    auto moving = kest::MakeObject<CSnapCache>();
    ASSERT_EQ(S_OK, moving->AddFeatureClass(data.roads()));
    ASSERT_EQ(S_OK, moving->Refresh(Pt(50, 50).get(), 100, 100));
    (void)moving->Prepare({90, 50}, 1e9);  // what is prepared goes with the rows as well
    c.after(data);
    ASSERT_EQ(S_OK, moving->Refresh(Pt(100, 50).get(), 100, 100));
    const auto held = HeldShapes(moving.get());
    EXPECT_EQ(FreshLoad(data.roads(), 100, 50, 100, 100), held);
    EXPECT_EQ(c.seesAdded, std::find(held.begin(), held.end(), addedShape) != held.end());
    moving = nullptr;
    (void)data.db()->StopEditing(VARIANT_FALSE);
  }
}

// What the cache hands out cannot change what it holds: shapes of GetGeometries and the shapes of
// features of GetFeatures moved in place leave the cached coordinates, and snapping, as loaded.
TEST_F(SystemSnapTest, HandedOutShapesDoNotChangeTheCache) {
  RoadsFile data({{{10, 10}, {30, 10}}});
  ASSERT_EQ(S_OK, cache->AddFeatureClass(data.roads()));
  ASSERT_EQ(S_OK, cache->Refresh(Pt(50, 50).get(), 100, 100));
  Enable({SnapVertex});
  ComPtr<IGeometryCollection> shapes;
  CEnvelope2D* envelopes = nullptr;
  ASSERT_EQ(S_OK, cache->GetGeometries(shapes.put(), &envelopes));
  CoTaskMemFree(envelopes);
  ComPtr<IGeometry> shape;
  ASSERT_EQ(S_OK, shapes->get_Geometry(0, shape.put()));
  ASSERT_EQ(S_OK, kest::QueryTo<IGeometryTransform>(shape.get())->Move(0, 40));
  ComPtr<IFeatureCollection> features;
  ASSERT_EQ(S_OK, cache->GetFeatures(data.roads(), features.put()));
  ComPtr<IUnknown> item;
  ASSERT_EQ(S_OK, features->get_Item(0, item.put()));
  ComPtr<IGeometry> featureShape;
  ASSERT_EQ(S_OK, kest::QueryTo<IFeature>(item.get())->get_Shape(featureShape.put()));
  ASSERT_EQ(S_OK, kest::QueryTo<IGeometryTransform>(featureShape.get())->Move(0, 20));

  EXPECT_EQ((std::vector<std::vector<double>>{{10, 10, 30, 10}}), HeldShapes(cache.get()));
  EXPECT_EQ(SnapVertex, SnapEx(nullptr, 30.2, 10.1).kind);
  EXPECT_EQ(-1, SnapEx(nullptr, 30.2, 50.1).kind);
  EXPECT_EQ(-1, SnapEx(nullptr, 30.2, 30.1).kind);
}

// Another cache implementation: the agent reaches it only through ISnapCache, with a copy of
// every cached shape and a scan of the envelopes on every snap.
class ForwardingCache : public ISnapCache, public CEditObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(ForwardingCache)
  KEST_INTERFACE(ISnapCache)
  KEST_END_INTERFACE_MAP()
  HRESULT AddFeatureClass(IFeatureClass* c) override { return inner->AddFeatureClass(c); }
  HRESULT RemoveFeatureClass(LONG i) override { return inner->RemoveFeatureClass(i); }
  HRESULT RemoveAll() override { return inner->RemoveAll(); }
  HRESULT get_FeatureClassCount(LONG* n) override { return inner->get_FeatureClassCount(n); }
  HRESULT put_FeatureClass(LONG i, IFeatureClass* c) override {
    return inner->put_FeatureClass(i, c);
  }
  HRESULT get_FeatureClass(LONG i, IFeatureClass** c) override {
    return inner->get_FeatureClass(i, c);
  }
  HRESULT HasFeatureClass(IFeatureClass* c, VARIANT_BOOL* b) override {
    return inner->HasFeatureClass(c, b);
  }
  HRESULT get_Extent(IEnvelope** e) override { return inner->get_Extent(e); }
  HRESULT ContainsPoint(IPoint* p, VARIANT_BOOL* b) override { return inner->ContainsPoint(p, b); }
  HRESULT Refresh(IPoint* c, double w, double h) override { return inner->Refresh(c, w, h); }
  HRESULT GetFeatures(IFeatureClass* c, IFeatureCollection** f) override {
    return inner->GetFeatures(c, f);
  }
  HRESULT GetAllFeatures(IFeatureCollection** f) override { return inner->GetAllFeatures(f); }
  HRESULT GetGeometries(IGeometryCollection** s, CEnvelope2D** e) override {
    return inner->GetGeometries(s, e);
  }
  ComPtr<ISnapCache> inner;
};

// The cache's index must hand the agent the same candidates in the same order as the scan of
// every cached envelope does: along a path with every kind on, both agents snap alike and leave
// the same marks.
TEST_F(SystemSnapTest, IndexedCandidatesAgreeWithAScan) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> pos(5, 95), step(-4, 4);
  std::vector<Chain> chains;
  for (int i = 0; i < 150; ++i) {
    Chain c{{pos(rng), pos(rng)}};
    for (int k = 0; k < 3; ++k) c.push_back({c.back().x + step(rng), c.back().y + step(rng)});
    chains.push_back(c);
  }
  RoadsFile data(chains);

  ComPtr<IMap> otherMap;
  ASSERT_EQ(S_OK, kest::platform::CreateMap(400, 400, 0, 0, 100, 100, otherMap.put()));
  ComPtr<IScreenDisplay> otherDisplay;
  ASSERT_EQ(S_OK, otherMap.As<IMapView>()->get_ScreenDisplay(otherDisplay.put()));
  auto scanning = kest::MakeObject<CSystemSnap>();
  auto forwarding = kest::MakeObject<ForwardingCache>();
  forwarding->inner = kest::MakeObject<CSnapCache>();
  ASSERT_EQ(S_OK, scanning->Activate(otherDisplay.get()));
  ASSERT_EQ(S_OK, scanning->put_SnapCache(forwarding.get()));
  for (ISnapCache* c : {static_cast<ISnapCache*>(cache.get()), forwarding->inner.get()}) {
    ASSERT_EQ(S_OK, c->AddFeatureClass(data.roads()));
    ASSERT_EQ(S_OK, c->Refresh(Pt(30, 30).get(), 40, 40));
  }
  std::vector<LONG> all;
  for (LONG k = 0; k < kSnapKindCount; ++k) all.push_back(k);
  Enable(all);
  for (LONG k : all) ASSERT_EQ(S_OK, scanning->put_SnapKindEnabled(k, VARIANT_TRUE));

  std::uniform_real_distribution<double> wander(-1.5, 1.5);
  CPoint2D cursor{50, 50};
  int snapped = 0;
  for (int i = 0; i < 300; ++i) {
    SCOPED_TRACE(i);
    cursor = {std::clamp(cursor.x + wander(rng), 2.0, 98.0),
              std::clamp(cursor.y + wander(rng), 2.0, 98.0)};
    auto anchor = i % 3 ? Pt(cursor.x - 3, cursor.y + 2) : ComPtr<IPoint>();
    auto a = Pt(cursor.x, cursor.y), b = Pt(cursor.x, cursor.y);
    LONG ka = -2, kb = -2;
    ASSERT_EQ(S_OK, agent->SnapEx(nullptr, anchor.get(), 1.5, a.get(), &ka));
    ASSERT_EQ(S_OK, scanning->SnapEx(nullptr, anchor.get(), 1.5, b.get(), &kb));
    ASSERT_EQ(kb, ka);
    ASSERT_EQ(Coords(b.get()).x, Coords(a.get()).x);
    ASSERT_EQ(Coords(b.get()).y, Coords(a.get()).y);
    std::vector<std::string> other;
    for (const auto& item : kest::platform::GetDrawLog(otherDisplay.get())->overlay)
      other.push_back(item.mapShape);
    ASSERT_EQ(other, Overlay());
    snapped += ka != -1;
  }
  EXPECT_GT(snapped, 100);  // the path really snaps
}

}  // namespace
}  // namespace kest::edit
