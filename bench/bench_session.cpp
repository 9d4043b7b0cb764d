// Costs of a long edit session that do not depend on the size of the data alone:
// - SelectClickManyParts/N: one click of the select-feature tool (button down and up) on one
//   square of a polygon feature made of N disjoint squares, in a GeoPackage, through the edit
//   provider; click_ms is the time of one click, selected the number of features the click
//   selected (1 on every click).
// - DrawLogLongSession/M: M moves of a rubber line feedback on one screen display, as a sketch
//   tool makes them while the pointer moves, without the host ever emptying the draw log;
//   log_entries and log_kb are what the draw log holds at the end, max_move_us and p50_move_us
//   the slowest and the median move.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "bench_objects.h"
#include "kestedit/edit_provider.h"
#include "kestedit/edit_tool.h"
#include "kestedit/ids.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestrt/creation.h"
#include "support/module_classes.h"
#include "support/platform_fixture.h"
#include "support/shapes.h"

namespace {

using kest::ComPtr;
using Clock = std::chrono::steady_clock;
using kest::bench::Create;

constexpr LONG kView = 800;  // pixels on each side of the square view

// One polygon feature of n squares of side 1 on a grid of pitch 2, in a new in-memory
// GeoPackage, with a map over the grid, an edit provider editing it and an active select tool.
struct ManyParts {
  int perRow = 0;
  double side = 0;  // of the map extent
  ComPtr<IDatabaseEdit> db;
  ComPtr<IFeatureClass> parcels;
  ComPtr<ILayer> layer;
  ComPtr<IMap> map;
  ComPtr<IEditProvider> provider;
  ComPtr<IEditTool> tool;

  explicit ManyParts(int n) {
    perRow = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(n))));
    side = 2.0 * perRow;
    std::vector<std::vector<kest::test::XY>> rings;
    for (int i = 0; i < n; ++i) {
      const double x = 2.0 * (i % perRow) + 0.5, y = 2.0 * (i / perRow) + 0.5;
      rings.push_back({{x, y}, {x, y + 1}, {x + 1, y + 1}, {x + 1, y}, {x, y}});
    }
    if (FAILED(kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db.put())))
      return;
    kest::platform::FeatureClassSpec spec;
    spec.name = u"parcels";
    spec.shape_type = kGeometryPolygon;
    if (FAILED(kest::platform::CreateFeatureClass(db.get(), spec, parcels.put()))) return;
    ComPtr<IFeature> feature;
    if (FAILED(db->StartEditing()) || FAILED(db->StartEditOperation()) ||
        FAILED(parcels->CreateFeature(feature.put())) ||
        FAILED(feature->put_Shape(kest::test::MakePolygon(rings).get())) ||
        FAILED(feature->Store()) || FAILED(db->StopEditOperation()))
      return;
    if (FAILED(kest::platform::MakeLayer(parcels.get(), VARIANT_TRUE, VARIANT_TRUE, nullptr,
                                         layer.put())) ||
        FAILED(kest::platform::CreateMap(kView, kView, 0, 0, side, side, map.put())))
      return;
    provider = Create<IEditProvider>(CLSID_EditProvider);
    tool = Create<IEditTool>(CLSID_SelectFeatureTool);
    if (!provider || !tool || FAILED(provider->put_Map(map.get())) ||
        FAILED(provider->StartEditing(db.get())) ||
        FAILED(provider.As<IEditLayers>()->AddLayer(layer.get())) ||
        FAILED(tool->Activate(provider.get())))
      tool.reset();
  }
  ~ManyParts() {
    if (tool) (void)tool->Deactivate();
    tool.reset();
    if (provider) (void)provider->StopEditing(VARIANT_FALSE);
  }

  // The pixel of the centre of square i.
  LONG Px(int i) const { return std::lround((2.0 * (i % perRow) + 1.0) / side * kView); }
  LONG Py(int i) const { return std::lround((side - (2.0 * (i / perRow) + 1.0)) / side * kView); }

  LONG SelectedCount() {
    auto selection = layer.As<IFeatureSelection>();
    ComPtr<ISelectionSet> set;
    LONG count = -1;
    if (selection && SUCCEEDED(selection->get_SelectionSet(set.put())) && set)
      (void)set->get_Count(&count);
    return count;
  }
};

ManyParts& PartsOf(int n) {
  static std::map<int, std::unique_ptr<ManyParts>> made;
  auto& p = made[n];
  if (!p) p = std::make_unique<ManyParts>(n);
  return *p;
}

void BM_SelectClickManyParts(benchmark::State& state) {
  if (FAILED(kest::test::UsePlatform()) || FAILED(kest::test::UseModuleClasses())) {
    state.SkipWithError("the platform or the module classes are not usable");
    return;
  }
  const int n = static_cast<int>(state.range(0));
  ManyParts& parts = PartsOf(n);
  if (!parts.tool) {
    state.SkipWithError("the session could not be set up");
    return;
  }
  int click = 0;
  double total = 0;
  LONG selected = -1;
  for (auto _ : state) {
    // Squares far apart, so every click selects anew.
    const int square = (click++ % 2) ? n - 1 : n / 2;
    const auto t0 = Clock::now();
    (void)parts.tool->OnMouseDown(1, 0, parts.Px(square), parts.Py(square));
    (void)parts.tool->OnMouseUp(1, 0, parts.Px(square), parts.Py(square));
    total += std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    selected = parts.SelectedCount();
  }
  state.counters["click_ms"] = click ? total / click : 0;
  state.counters["selected"] = static_cast<double>(selected);
}
BENCHMARK(BM_SelectClickManyParts)
    ->Arg(2000)
    ->Arg(8000)
    ->Iterations(4)
    ->Unit(benchmark::kMillisecond);

// The heap the draw log's entries hold, as far as their own members tell.
double LogBytes(const kest::platform::DrawLog& log) {
  double bytes = 0;
  for (const auto& e : log.entries) {
    bytes += sizeof e + e.source.capacity() + e.symbol.capacity() + e.mapShape.capacity() +
             e.deviceShape.capacity() +
             (e.mapPoints.capacity() + e.devicePoints.capacity()) * sizeof(e.mapPoints[0]);
  }
  return bytes;
}

void BM_DrawLogLongSession(benchmark::State& state) {
  if (FAILED(kest::test::UsePlatform())) {
    state.SkipWithError("the platform is not usable");
    return;
  }
  const int moves = static_cast<int>(state.range(0));
  for (auto _ : state) {
    ComPtr<IMap> map;
    if (FAILED(kest::platform::CreateMap(kView, kView, 0, 0, 200, 200, map.put()))) {
      state.SkipWithError("no map");
      return;
    }
    ComPtr<IScreenDisplay> display;
    (void)map.As<IMapView>()->get_ScreenDisplay(display.put());
    auto feedback = Create<IRubberLineFeedback>(CLSID_RubberLineFeedback);
    auto point = Create<IPoint>(CLSID_Point);
    if (!display || !feedback || !point) {
      state.SkipWithError("no feedback");
      return;
    }
    (void)feedback->put_Display(display.get());
    (void)point->PutCoords(100, 100);
    (void)feedback->Start(point.get());
    std::vector<double> times;
    times.reserve(moves);
    for (int i = 0; i < moves; ++i) {
      const double a = i * 0.01;
      (void)point->PutCoords(100 + 80 * std::cos(a), 100 + 80 * std::sin(a * 1.3));
      const auto t0 = Clock::now();
      (void)feedback->MoveTo(point.get());
      times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
    }
    const kest::platform::DrawLog* log = kest::platform::GetDrawLog(map.get());
    state.counters["log_entries"] = log ? static_cast<double>(log->entries.size()) : -1;
    state.counters["log_kb"] = log ? LogBytes(*log) / 1024 : -1;
    std::sort(times.begin(), times.end());
    state.counters["max_move_us"] = times.back();
    state.counters["p50_move_us"] = times[times.size() / 2];
    ComPtr<ILine> line;
    (void)feedback->Stop(line.put());
  }
}
BENCHMARK(BM_DrawLogLongSession)
    ->Arg(10000)
    ->Arg(100000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
