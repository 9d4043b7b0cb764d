// The system snap agent as a host drives it: the module and the platform registered, the edit
// provider and the system snap agent created by ProgID, the snap layers given to the provider and
// the snap cache refreshed over the view, then one snap per position of a pointer path through
// ISnapAgents::Snap (which calls the agent's SnapEx with the sketch and its anchor). The path
// reaches the view's edges, so the cache is re-centred on the way, inside the moves that leave
// its box. Marks are drawn on the map's screen display.
//
// Input: a GeoPackage of N polylines and polygons (about 10 vertices each, every tenth with a
// circular arc, one feature per 25 x 25 map units) made for N = 1,000, 10,000 and 100,000, or the
// file given with --gpkg (every feature class a snap layer); the 1,000-position wandering path,
// or the pixel positions of --path. The view is 800 x 600 pixels at 0.25 map units a pixel in the
// middle of the data, the tolerance 10 pixels.
// - ProviderSnap/N/K/B: K = 0 every snap kind on, K = 1 vertices only. B = 0: the cache is
//   refreshed over the view, as a host does, and re-centred on the way; B = 1: over the whole
//   data set, so that it holds all N features. p50_us, p95_us, max_us per move; recentred: the
//   moves of one pass that re-centred the cache; cache_MB: the heap the loaded cache holds (its
//   first refresh, the features included).
// - AgentSnapEx/N: the same path through the agent's own ISnapAgent2::SnapEx, every kind on, the
//   cache over the view.
// - SnapExPathScan/N: SnapEx with a cache the agent knows only through ISnapCache (every cached
//   shape and envelope taken on every move), the cache over the whole data set, for comparison.
// - CacheRefresh/N: one Refresh of the cache over all features; cache_MB its heap.
// - CacheRecentre/N: the cache over all features re-centred by half its width, back and forth:
//   what the move that leaves the cached box pays.
#include <map>
#include <memory>

#include "bench_host.h"
#include "kestrt/module.h"
#include "kestrt/object.h"
#include "snap/envelope2d.h"

namespace kest::bench {
namespace {

constexpr double kCell = 25;  // one feature per cell of 25 x 25 map units
constexpr LONG kViewWidth = 800, kViewHeight = 600;
constexpr double kTolerancePixels = 10;
constexpr double kUnitsPerPixel = 0.25;
constexpr int kMoves = 1000;

// Feature i: a path or ring of about ten vertices in its cell; every tenth has one arc segment.
ComPtr<IGeometry> MakeShape(long i, long perRow, std::mt19937& rng) {
  std::uniform_real_distribution<double> u(0, 1);
  const double cx = (i % perRow + 0.5) * kCell, cy = (i / perRow + 0.5) * kCell;
  const bool area = i % 2 == 1;
  std::vector<std::pair<double, double>> pts;
  for (int k = 0; k < 10; ++k) {
    if (area) {
      const double a = k * 2 * M_PI / 10, r = 5 + 4 * u(rng);
      pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    } else {
      pts.push_back({cx - 9 + 2 * k, cy + 6 * (u(rng) - 0.5)});
    }
  }
  if (area) pts.push_back(pts.front());
  auto part = area ? New<ISegmentCollection>(CLSID_Ring) : New<ISegmentCollection>(CLSID_Path);
  for (size_t k = 1; k < pts.size(); ++k) {
    auto from = Pt(pts[k - 1].first, pts[k - 1].second), to = Pt(pts[k].first, pts[k].second);
    if (i % 10 == 0 && k == 3) {
      // An arc bulging to the side of the chord.
      const double mx = (pts[k - 1].first + pts[k].first) / 2,
                   my = (pts[k - 1].second + pts[k].second) / 2 + 1.0;
      auto arc = New<ICircularArc>(CLSID_CircularArc);
      (void)arc->PutCoordsByThreePoints(from.get(), Pt(mx, my).get(), to.get());
      (void)part->AddSegment(arc.get());
    } else {
      auto line = New<ILine>(CLSID_Line);
      (void)line->PutCoords(from.get(), to.get());
      (void)part->AddSegment(line.get());
    }
  }
  auto shape =
      area ? New<IGeometryCollection>(CLSID_Polygon) : New<IGeometryCollection>(CLSID_Polyline);
  (void)shape->AddGeometry(part.As<IGeometry>().get());
  return shape.As<IGeometry>();
}

// The data set of n features (or the given file), made once per n.
Data* GetData(long n) {
  static std::map<long, std::unique_ptr<Data>> made;
  const bool given = !GivenInputs().gpkg.empty();
  auto& slot = made[given ? 0 : n];
  if (slot) return slot.get();
  auto d = std::make_unique<Data>();
  bool ok;
  if (given) {
    ok = OpenData(GivenInputs().gpkg, d.get());
  } else {
    const long perRow = static_cast<long>(std::ceil(std::sqrt(static_cast<double>(n))));
    std::mt19937 rng(1234);
    ok = MakeData(
        "snap-agent-" + std::to_string(n), n,
        {{u"lines", kGeometryPolyline}, {u"areas", kGeometryPolygon}},
        [&](long i) {
          return std::pair{size_t(i % 2), MakeShape(i, perRow, rng)};
        },
        d.get());
    d->xmin = d->ymin = 0;
    d->xmax = d->ymax = perRow * kCell;
  }
  if (!ok) return nullptr;
  slot = std::move(d);
  return slot.get();
}

PixelPath GetPath() {
  if (!GivenInputs().path.empty()) return ReadPath(GivenInputs().path);
  return WanderingPath(kViewWidth, kViewHeight, kMoves);
}

// The host's session: a map showing the whole data set, the provider with every class as a snap
// layer and the cache refreshed over the view, the system snap agent added.
struct Session {
  ComPtr<IMap> map;
  ComPtr<IScreenDisplay> display;
  ComPtr<IDisplayTransform> transform;
  ComPtr<IEditProvider> provider;
  ComPtr<ISnapAgents> agents;
  ComPtr<ISnapCache> cache;
  ComPtr<ISnapAgent> agent;
  double cacheBytes = 0;

  bool Open(Data* d, bool everyKind, bool wholeData) {
    map = MakeMap(kViewWidth, kViewHeight, (d->xmin + d->xmax) / 2, (d->ymin + d->ymax) / 2,
                  kUnitsPerPixel);
    if (!map || FAILED(map.As<IMapView>()->get_ScreenDisplay(display.put())) ||
        FAILED(display->get_DisplayTransform(transform.put())))
      return false;
    provider = CreateByProgId<IEditProvider>(u"KestEditor.EditProvider.1");
    if (!provider || FAILED(provider->put_Map(map.get()))) return false;
    auto layers = provider.As<ISnapLayers>();
    agents = provider.As<ISnapAgents>();
    for (const auto& cls : d->classes) {
      ComPtr<ILayer> layer;
      if (FAILED(kest::platform::MakeLayer(cls.get(), VARIANT_TRUE, VARIANT_TRUE, nullptr,
                                           layer.put())) ||
          FAILED(layers->AddSnapLayer(layer.get())))
        return false;
    }
    ComPtr<IEnvelope> extent;
    if (FAILED(map.As<IMapView>()->get_Extent(extent.put()))) return false;
    if (wholeData) {
      extent = New<IEnvelope>(CLSID_Envelope);
      (void)extent->put_XMin(d->xmin - 2 * kCell);
      (void)extent->put_YMin(d->ymin - 2 * kCell);
      (void)extent->put_XMax(d->xmax + 2 * kCell);
      (void)extent->put_YMax(d->ymax + 2 * kCell);
    }
    const double before = HeapInUse();
    if (FAILED(layers->RefreshSnapCache(extent.get(), VARIANT_TRUE))) return false;
    cacheBytes = HeapInUse() - before;
    if (FAILED(layers->get_SnapCache(cache.put()))) return false;
    agent = CreateByProgId<ISnapAgent>(u"KestEditor.SystemSnap.1");
    auto prop = agent.As<ISystemSnapAgentProp>();
    if (!agent || !prop) return false;
    for (LONG k = 0; k < 15; ++k)
      (void)prop->put_SnapKindEnabled(k, everyKind || k == 0 ? VARIANT_TRUE : VARIANT_FALSE);
    return SUCCEEDED(agents->AddAgent(agent.get())) &&
           SUCCEEDED(agents->put_SnapTolerance(kTolerancePixels));
  }
  ~Session() {
    if (agents) (void)agents->RemoveAllAgents();
  }
  ComPtr<IPoint> MapPoint(LONG x, LONG y) const {
    ComPtr<IPoint> p;
    if (FAILED(transform->ToMapPoint(x, y, p.put()))) p.reset();
    return p;
  }
};

// A sketch of three placed vertices near the view's centre; the last one is the anchor.
std::pair<ComPtr<IGeometry>, ComPtr<IPoint>> Sketch(const Session& s) {
  const LONG cx = kViewWidth / 2, cy = kViewHeight / 2;
  std::vector<std::pair<double, double>> pts;
  for (auto [x, y] : {std::pair{cx - 80, cy + 40}, {cx - 30, cy - 12}, {cx + 8, cy + 8}}) {
    auto p = s.MapPoint(x, y);
    double mx = 0, my = 0;
    (void)p->QueryCoords(&mx, &my);
    pts.push_back({mx, my});
  }
  return {MakePart(pts, false), Pt(pts.back().first, pts.back().second)};
}

std::pair<double, double> Box(ISnapCache* cache) {
  ComPtr<IEnvelope> e;
  double x = 0, y = 0;
  if (SUCCEEDED(cache->get_Extent(e.put()))) {
    (void)e->get_XMin(&x);
    (void)e->get_YMin(&y);
  }
  return {x, y};
}

// Runs the path once per iteration through snap(sketch, anchor, target) -> kind.
template <class SnapFn>
void RunPath(benchmark::State& state, Session& s, SnapFn&& snap) {
  const PixelPath path = GetPath();
  auto [sketch, anchor] = Sketch(s);
  std::vector<ComPtr<IPoint>> points;
  for (auto [x, y] : path) points.push_back(s.MapPoint(x, y));
  auto target = Pt(0, 0);
  Moves moves;
  long snapped = 0, recentred = 0;
  for (auto _ : state) {
    double total = 0;
    for (const auto& p : points) {
      double x = 0, y = 0;
      (void)p->QueryCoords(&x, &y);
      (void)target->PutCoords(x, y);
      const auto box = Box(s.cache.get());
      LONG kind = -1;
      const double us = TimeUs([&] { kind = snap(sketch.get(), anchor.get(), target.get()); });
      moves.us.push_back(us);
      total += us;
      snapped += kind != -1;
      if (Box(s.cache.get()) != box) ++recentred;
    }
    state.SetIterationTime(total / 1e6 / static_cast<double>(points.size()));
    state.PauseTiming();
    (void)kest::platform::ClearDrawLog(s.display.get());  // the test log, not the screen
    state.ResumeTiming();
  }
  moves.Report(state);
  state.counters["recentred"] =
      static_cast<double>(recentred) / static_cast<double>(state.iterations());
  state.counters["snapped"] =
      static_cast<double>(snapped) / static_cast<double>(state.iterations());
  state.counters["moves"] = static_cast<double>(points.size());
  (void)s.agents->ClearFeedback();
}

void ProviderSnap(benchmark::State& state) {
  if (!Ready(state)) return;
  Data* d = GetData(state.range(0));
  if (!d) return state.SkipWithError("the GeoPackage could not be made or opened");
  Session s;
  if (!s.Open(d, state.range(1) == 0, state.range(2) == 1))
    return state.SkipWithError("no session");
  RunPath(state, s, [&](IGeometry* sketch, IPoint* anchor, IPoint* target) {
    LONG kind = -1;
    (void)s.agents->Snap(sketch, anchor, target, &kind);
    return kind;
  });
  state.counters["cached"] = static_cast<double>(d->features);
  state.counters["cache_MB"] = s.cacheBytes / 1e6;
}
BENCHMARK(ProviderSnap)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1}, {0, 1}})
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void AgentSnapEx(benchmark::State& state) {
  if (!Ready(state)) return;
  Data* d = GetData(state.range(0));
  if (!d) return state.SkipWithError("the GeoPackage could not be made or opened");
  Session s;
  if (!s.Open(d, true, false)) return state.SkipWithError("no session");
  auto agent2 = s.agent.As<ISnapAgent2>();
  ComPtr<IUnknown> map;
  const double upp = [&] {
    ComPtr<IEnvelope> b;
    double w = 0;
    if (SUCCEEDED(s.transform->get_VisibleBounds(b.put()))) (void)b->get_Width(&w);
    return w / kViewWidth;
  }();
  RunPath(state, s, [&](IGeometry* sketch, IPoint* anchor, IPoint* target) {
    LONG kind = -1;
    (void)agent2->SnapEx(sketch, anchor, kTolerancePixels * upp, target, &kind);
    return kind;
  });
  state.counters["cached"] = static_cast<double>(d->features);
}
BENCHMARK(AgentSnapEx)
    ->Arg(1000)
    ->Arg(100000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// Another cache, reached only through ISnapCache: the agent then takes every cached shape and
// envelope on every move and scans them, as it must for a cache it does not know.
inline kest::Module bench_objects_module;
class ForwardingCache : public ISnapCache, public kest::ObjectRoot {
 public:
  static kest::Module& OwningModule() noexcept { return bench_objects_module; }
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
  HRESULT GetGeometries(IGeometryCollection** s, kest::edit::CEnvelope2D** e) override {
    return inner->GetGeometries(s, e);
  }
  ComPtr<ISnapCache> inner;
};

void SnapExPathScan(benchmark::State& state) {
  if (!Ready(state)) return;
  Data* d = GetData(state.range(0));
  if (!d) return state.SkipWithError("the GeoPackage could not be made or opened");
  Session s;
  if (!s.Open(d, true, true)) return state.SkipWithError("no session");
  auto forwarding = kest::MakeObject<ForwardingCache>();
  forwarding->inner = s.cache;
  if (FAILED(s.agent->put_SnapCache(forwarding.get()))) return state.SkipWithError("no cache");
  RunPath(state, s, [&](IGeometry* sketch, IPoint* anchor, IPoint* target) {
    LONG kind = -1;
    (void)s.agents->Snap(sketch, anchor, target, &kind);
    return kind;
  });
  state.counters["cached"] = static_cast<double>(d->features);
}
BENCHMARK(SnapExPathScan)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void CacheRefresh(benchmark::State& state) {
  if (!Ready(state)) return;
  Data* d = GetData(state.range(0));
  if (!d) return state.SkipWithError("the GeoPackage could not be made or opened");
  auto cache = CreateByProgId<ISnapCache>(u"KestEditor.SnapCache.1");
  if (!cache) return state.SkipWithError("no cache");
  auto centre = Pt((d->xmin + d->xmax) / 2, (d->ymin + d->ymax) / 2);
  const double w = d->xmax - d->xmin + 4 * kCell, h = d->ymax - d->ymin + 4 * kCell;
  double bytes = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)cache->RemoveAll();  // a cold refresh every time: nothing held from the last one
    for (const auto& cls : d->classes) (void)cache->AddFeatureClass(cls.get());
    const double before = HeapInUse();
    state.ResumeTiming();
    if (cache->Refresh(centre.get(), w, h) != S_OK) return state.SkipWithError("refresh failed");
    bytes = HeapInUse() - before;
  }
  state.counters["cached"] = static_cast<double>(d->features);
  state.counters["cache_MB"] = bytes / 1e6;
}
BENCHMARK(CacheRefresh)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

void CacheRecentre(benchmark::State& state) {
  if (!Ready(state)) return;
  Data* d = GetData(state.range(0));
  if (!d) return state.SkipWithError("the GeoPackage could not be made or opened");
  auto cache = CreateByProgId<ISnapCache>(u"KestEditor.SnapCache.1");
  if (!cache) return state.SkipWithError("no cache");
  for (const auto& cls : d->classes) (void)cache->AddFeatureClass(cls.get());
  const double w = d->xmax - d->xmin + 4 * kCell, h = d->ymax - d->ymin + 4 * kCell;
  const double cx = (d->xmin + d->xmax) / 2, cy = (d->ymin + d->ymax) / 2;
  auto home = Pt(cx, cy), away = Pt(cx + w / 2, cy + h / 8);
  if (cache->Refresh(home.get(), w, h) != S_OK) return state.SkipWithError("refresh failed");
  Moves moves;
  bool there = false;
  for (auto _ : state) {
    there = !there;
    const double us = TimeUs([&] { (void)cache->Refresh((there ? away : home).get(), w, h); });
    moves.us.push_back(us);
    state.SetIterationTime(us / 1e6);
  }
  moves.Report(state);
  state.counters["cached"] = static_cast<double>(d->features);
}
BENCHMARK(CacheRecentre)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(6)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kest::bench

int main(int argc, char** argv) {
  return kest::bench::RunBenchmarks(argc, argv);
}
