// The system snap agent as a sketch tool drives it: SnapEx along a recorded path of 1,000 mouse
// positions over a GeoPackage of N polylines and polygons (about 10 vertices each, every tenth
// with a circular arc), every snap kind on, a 10-pixel tolerance, a sketch with an anchor, and the
// marks drawn on a real screen display. The cache holds all N features; their density stays the
// same at every N (the data covers a larger area), so what grows is the cache, not the number of
// features near the cursor.
// - SnapExPath/N: p50_us and p95_us are the median and 95th percentile of one move, marks
//   included; cached is the number of cached features.
// - SnapExPathScan/N: the same with a cache the agent reaches only through ISnapCache (every
//   cached shape copied and every envelope scanned on every move), for comparison.
// - DrawOneMark/K: one mark of snap kind K drawn in the inverting mode.
// - CacheRefresh/N: one Refresh of the cache over all N features (the database search, the
//   features' envelopes and the index).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestrt/creation.h"
#include "snap/snap_cache.h"
#include "snap/snap_symbol.h"
#include "snap/system_snap.h"
#include "snap/tracker_drawing.h"
#include "support/platform_fixture.h"

namespace kest::edit {
namespace {

using kest::ComPtr;

constexpr double kCell = 25;             // one feature per cell of 25 x 25 map units
constexpr double kUnitsPerPixel = 0.25;  // the view: 800 x 600 pixels, 200 x 150 map units
constexpr LONG kViewWidth = 800, kViewHeight = 600;
constexpr double kTolerance = 10 * kUnitsPerPixel;
constexpr int kMoves = 1000;

// Platform objects through their class factories, each looked up once.
template <class I>
ComPtr<I> New(REFCLSID clsid) {
  static std::map<std::string, ComPtr<IClassFactory>> factories;
  ComPtr<IClassFactory>& f = factories[kest::FormatGuid(clsid)];
  if (!f && FAILED(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                                    f.put_void())))
    return nullptr;
  ComPtr<I> obj;
  if (FAILED(f->CreateInstance(nullptr, kest::IidOfV<I>, obj.put_void()))) obj.reset();
  return obj;
}

ComPtr<IPoint> Pt(double x, double y) {
  auto p = New<IPoint>(CLSID_Point);
  (void)p->PutCoords(x, y);
  return p;
}

double Side(int n) {
  return std::ceil(std::sqrt(static_cast<double>(n))) * kCell;
}

// Feature i: a path or ring of about ten vertices in its cell; every tenth has one arc segment.
ComPtr<IGeometry> MakeShape(int i, int perRow, std::mt19937& rng) {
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

// A GeoPackage file of n features in a line class and an area class, made once per n.
struct Dataset {
  std::string file;
  ComPtr<IDatabaseEdit> db;
  ComPtr<IFeatureClass> lines, areas;
  double side = 0;

  ~Dataset() {
    lines.reset();
    areas.reset();
    db.reset();
    std::filesystem::remove(file);
  }
};

Dataset* GetDataset(int n) {
  static std::map<int, std::unique_ptr<Dataset>> made;
  auto& slot = made[n];
  if (slot) return slot.get();
  auto d = std::make_unique<Dataset>();
  d->file = (std::filesystem::temp_directory_path() /
             ("bench_snap_agent_" + std::to_string(getpid()) + "_" + std::to_string(n) + ".gpkg"))
                .string();
  std::filesystem::remove(d->file);
  if (FAILED(
          kest::platform::OpenDatabase(d->file.c_str(), kest::platform::kOpenCreate, d->db.put())))
    return nullptr;
  kest::platform::FeatureClassSpec spec;
  spec.name = u"lines";
  spec.shape_type = kGeometryPolyline;
  if (FAILED(kest::platform::CreateFeatureClass(d->db.get(), spec, d->lines.put()))) return nullptr;
  spec.name = u"areas";
  spec.shape_type = kGeometryPolygon;
  if (FAILED(kest::platform::CreateFeatureClass(d->db.get(), spec, d->areas.put()))) return nullptr;
  const int perRow = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
  d->side = Side(n);
  std::mt19937 rng(1234);
  if (FAILED(d->db->StartEditing()) || FAILED(d->db->StartEditOperation())) return nullptr;
  for (int i = 0; i < n; ++i) {
    IFeatureClass* cls = i % 2 ? d->areas.get() : d->lines.get();
    ComPtr<IFeature> f;
    if (FAILED(cls->CreateFeature(f.put())) ||
        FAILED(f->put_Shape(MakeShape(i, perRow, rng).get())) || FAILED(f->Store()))
      return nullptr;
  }
  if (FAILED(d->db->StopEditOperation()) || FAILED(d->db->StopEditing(VARIANT_TRUE)))
    return nullptr;
  slot = std::move(d);
  return slot.get();
}

// A cache listing both classes, loaded over the whole data set.
ComPtr<CSnapCache> LoadedCache(Dataset* d) {
  auto cache = kest::MakeObject<CSnapCache>();
  (void)cache->AddFeatureClass(d->lines.get());
  (void)cache->AddFeatureClass(d->areas.get());
  (void)cache->Refresh(Pt(d->side / 2, d->side / 2).get(), d->side + 4 * kCell,
                       d->side + 4 * kCell);
  return cache;
}

// The recorded path: a wandering pointer of small steps (0.5 to 4 pixels) inside the view.
std::vector<std::pair<double, double>> Path(double cx, double cy) {
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> turn(-0.6, 0.6), step(0.5, 4);
  const double halfW = kViewWidth * kUnitsPerPixel / 2 - 5,
               halfH = kViewHeight * kUnitsPerPixel / 2 - 5;
  std::vector<std::pair<double, double>> path;
  double x = cx, y = cy, heading = 0.3;
  for (int i = 0; i < kMoves; ++i) {
    heading += turn(rng);
    x += std::cos(heading) * step(rng) * kUnitsPerPixel;
    y += std::sin(heading) * step(rng) * kUnitsPerPixel;
    if (std::fabs(x - cx) > halfW || std::fabs(y - cy) > halfH) {
      heading += M_PI;
      x = std::clamp(x, cx - halfW, cx + halfW);
      y = std::clamp(y, cy - halfH, cy + halfH);
    }
    path.push_back({x, y});
  }
  return path;
}

bool Ready(benchmark::State& state) {
  if (SUCCEEDED(kest::test::UsePlatform())) return true;
  state.SkipWithError("the platform classes could not be registered");
  return false;
}

// Another cache, reached only through ISnapCache: the agent then takes every cached shape and
// envelope on every move and scans them, as it must for a cache it does not know.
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

void RunPath(benchmark::State& state, bool scan) {
  if (!Ready(state)) return;
  const int n = static_cast<int>(state.range(0));
  Dataset* d = GetDataset(n);
  if (!d) return state.SkipWithError("the GeoPackage could not be made");
  ComPtr<ISnapCache> cache = LoadedCache(d);
  if (scan) {
    auto forwarding = kest::MakeObject<ForwardingCache>();
    forwarding->inner = cache;
    cache = forwarding;
  }
  const double cx = d->side / 2, cy = d->side / 2;
  const double halfW = kViewWidth * kUnitsPerPixel / 2, halfH = kViewHeight * kUnitsPerPixel / 2;
  ComPtr<IMap> map;
  ComPtr<IScreenDisplay> display;
  if (FAILED(kest::platform::CreateMap(kViewWidth, kViewHeight, cx - halfW, cy - halfH, cx + halfW,
                                       cy + halfH, map.put())) ||
      FAILED(map.As<IMapView>()->get_ScreenDisplay(display.put())))
    return state.SkipWithError("no map");
  auto agent = kest::MakeObject<CSystemSnap>();
  (void)agent->Activate(display.get());
  (void)agent->put_SnapCache(cache.get());
  for (LONG k = 0; k < kSnapKindCount; ++k) (void)agent->put_SnapKindEnabled(k, VARIANT_TRUE);

  // The sketch being drawn: three vertices placed, the last one is the anchor.
  auto sketchPath = New<IPointCollection>(CLSID_Path);
  for (auto [x, y] : {std::pair{cx - 20, cy - 10}, {cx - 8, cy + 3}, {cx + 2, cy - 2}})
    (void)sketchPath->AddPoint(Pt(x, y).get());
  auto sketch = New<IGeometryCollection>(CLSID_Polyline);
  (void)sketch->AddGeometry(sketchPath.As<IGeometry>().get());
  auto anchor = Pt(cx + 2, cy - 2);

  const auto path = Path(cx, cy);
  auto target = Pt(0, 0);
  std::vector<double> micros(path.size());
  std::vector<double> all;
  long snapped = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < path.size(); ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      (void)target->PutCoords(path[i].first, path[i].second);
      LONG kind = -1;
      (void)agent->SnapEx(sketch.As<IGeometry>().get(), anchor.get(), kTolerance, target.get(),
                          &kind);
      const auto t1 = std::chrono::steady_clock::now();
      micros[i] = std::chrono::duration<double, std::micro>(t1 - t0).count();
      snapped += kind != -1;
    }
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        static_cast<double>(path.size()));
    all.insert(all.end(), micros.begin(), micros.end());
    state.PauseTiming();
    (void)kest::platform::ClearDrawLog(display.get());  // the test log, not the screen
    state.ResumeTiming();
  }
  std::sort(all.begin(), all.end());
  state.counters["p50_us"] = all[all.size() / 2];
  state.counters["p95_us"] = all[all.size() * 95 / 100];
  state.counters["cached"] = n;
  state.counters["snapped_per_path"] =
      static_cast<double>(snapped) / static_cast<double>(state.iterations());
  (void)agent->ClearFeedback();
}

void SnapExPath(benchmark::State& state) {
  RunPath(state, false);
}
BENCHMARK(SnapExPath)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

void SnapExPathScan(benchmark::State& state) {
  RunPath(state, true);
}
BENCHMARK(SnapExPathScan)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// One mark drawn on the screen display (kinds 0, 1, 6 and 11 at a point, 10 on a line), the unit
// of which every move draws about two: the erasure of the old mark and the new one.
void DrawOneMark(benchmark::State& state) {
  if (!Ready(state)) return;
  ComPtr<IMap> map;
  ComPtr<IScreenDisplay> display;
  (void)kest::platform::CreateMap(kViewWidth, kViewHeight, 0, 0, 200, 150, map.put());
  (void)map.As<IMapView>()->get_ScreenDisplay(display.put());
  ASnapSymbol builder;
  ComPtr<ISymbol> sym;
  if (builder.CreateSymbol(static_cast<LONG>(state.range(0)), sym.put()) != 1)
    return state.SkipWithError("no symbol");
  (void)sym->put_DrawMode(kDrawModeInvert);
  auto p = Pt(50, 50);
  auto line = New<ILine>(CLSID_Line);
  (void)line->PutCoords(Pt(10, 10).get(), Pt(60, 70).get());
  IGeometry* g = state.range(0) == 10 ? line.As<IGeometry>().get() : p.As<IGeometry>().get();
  int i = 0;
  for (auto _ : state) {
    DrawTrackerGeometryPlain(display.get(), sym.get(), g);
    if (++i % 1000 == 0) {
      state.PauseTiming();
      (void)kest::platform::ClearDrawLog(display.get());
      state.ResumeTiming();
    }
  }
}
BENCHMARK(DrawOneMark)->Arg(0)->Arg(1)->Arg(6)->Arg(10)->Arg(11)->Unit(benchmark::kMicrosecond);

void CacheRefresh(benchmark::State& state) {
  if (!Ready(state)) return;
  const int n = static_cast<int>(state.range(0));
  Dataset* d = GetDataset(n);
  if (!d) return state.SkipWithError("the GeoPackage could not be made");
  auto cache = kest::MakeObject<CSnapCache>();
  (void)cache->AddFeatureClass(d->lines.get());
  (void)cache->AddFeatureClass(d->areas.get());
  auto centre = Pt(d->side / 2, d->side / 2);
  for (auto _ : state) {
    if (cache->Refresh(centre.get(), d->side + 4 * kCell, d->side + 4 * kCell) != S_OK)
      return state.SkipWithError("refresh failed");
  }
  state.counters["cached"] = n;
}
BENCHMARK(CacheRefresh)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kest::edit

BENCHMARK_MAIN();
