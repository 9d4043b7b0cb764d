// The line tool with snapping as a host drives it: the module and the platform registered, the
// edit provider, the system snap agent (vertex snapping, 10 pixels) and the line tool created by
// ProgID, the snap cache refreshed over the view, one click to start a line, then single mouse
// moves in pixels (OnMouseMove) along a path of 2,000 positions that reaches the view's edges,
// so that the snap cache is re-centred inside some of the moves. Every move is timed on its own.
//
// Input: 100,000 lines of 10 vertices over 3,200 x 2,400 map units (the view of 800 x 600 pixels
// at 4 map units per pixel shows all of them), or the file given with --gpkg (its classes are the
// snap layers, the first line class is edited); the generated path or the one of --path.
// - LineToolMoves/U: U map units per pixel (1, 2, 4); p50_us, p95_us, max_us of one move,
//   over_16.7ms the moves slower than one frame at 60 Hz.
#include <map>
#include <memory>

#include "bench_host.h"

namespace kest::bench {
namespace {

constexpr LONG kViewWidth = 800, kViewHeight = 600;
constexpr long kLines = 100000;
constexpr double kAreaWidth = 3200, kAreaHeight = 2400;
constexpr int kMoves = 2000;

Data* GetData() {
  static std::unique_ptr<Data> made;
  if (made) return made.get();
  auto d = std::make_unique<Data>();
  bool ok;
  if (!GivenInputs().gpkg.empty()) {
    ok = OpenData(GivenInputs().gpkg, d.get());
  } else {
    std::mt19937 rng(4321);
    std::uniform_real_distribution<double> ux(0, kAreaWidth), uy(0, kAreaHeight), ua(0, 2 * M_PI),
        wobble(-0.4, 0.4);
    ok = MakeData(
        "line-tool", kLines, {{u"lines", kGeometryPolyline}},
        [&](long) {
          // A wandering line of 10 vertices about 2 units apart.
          double x = ux(rng), y = uy(rng), a = ua(rng);
          std::vector<std::pair<double, double>> pts;
          for (int k = 0; k < 10; ++k) {
            pts.push_back({x, y});
            a += wobble(rng);
            x += 2 * std::cos(a);
            y += 2 * std::sin(a);
          }
          return std::pair{size_t{0}, MakePart(pts, false)};
        },
        d.get());
    d->xmin = d->ymin = 0;
    d->xmax = kAreaWidth;
    d->ymax = kAreaHeight;
  }
  if (!ok) return nullptr;
  made = std::move(d);
  return made.get();
}

void LineToolMoves(benchmark::State& state) {
  if (!Ready(state)) return;
  Data* d = GetData();
  if (!d) return state.SkipWithError("the GeoPackage could not be made or opened");
  const double upp = static_cast<double>(state.range(0));
  auto map =
      MakeMap(kViewWidth, kViewHeight, (d->xmin + d->xmax) / 2, (d->ymin + d->ymax) / 2, upp);
  ComPtr<IScreenDisplay> display;
  if (!map || FAILED(map.As<IMapView>()->get_ScreenDisplay(display.put())))
    return state.SkipWithError("no map");
  auto provider = CreateByProgId<IEditProvider>(u"KestEditor.EditProvider.1");
  if (!provider || FAILED(provider->put_Map(map.get())) ||
      FAILED(provider->StartEditing(d->db.get())))
    return state.SkipWithError("no edit session");
  auto layers = provider.As<ISnapLayers>();
  auto edited = provider.As<IEditLayers>();
  bool current = false;
  for (const auto& cls : d->classes) {
    ComPtr<ILayer> layer;
    if (FAILED(kest::platform::MakeLayer(cls.get(), VARIANT_TRUE, VARIANT_TRUE, nullptr,
                                         layer.put())) ||
        FAILED(layers->AddSnapLayer(layer.get())))
      return state.SkipWithError("no layer");
    LONG type = 0;
    if (!current && SUCCEEDED(cls->get_ShapeType(&type)) && type == kGeometryPolyline)
      current = SUCCEEDED(edited->put_CurrentLayer(layer.get()));
  }
  ComPtr<IEnvelope> extent;
  if (FAILED(map.As<IMapView>()->get_Extent(extent.put())) ||
      FAILED(layers->RefreshSnapCache(extent.get(), VARIANT_TRUE)))
    return state.SkipWithError("no snap cache");
  auto agent = CreateByProgId<ISnapAgent>(u"KestEditor.SystemSnap.1");
  auto prop = agent.As<ISystemSnapAgentProp>();
  auto agents = provider.As<ISnapAgents>();
  if (!prop || FAILED(prop->put_SnapKindEnabled(0, VARIANT_TRUE)) ||
      FAILED(agents->AddAgent(agent.get())) || FAILED(agents->put_SnapTolerance(10)))
    return state.SkipWithError("no snap agent");
  auto tool = CreateByProgId<IEditTool>(u"KestEditor.LineTool.1");
  if (!tool || FAILED(tool->Activate(provider.get()))) return state.SkipWithError("no line tool");
  const PixelPath path = GivenInputs().path.empty()
                             ? WanderingPath(kViewWidth, kViewHeight, kMoves, 7)
                             : ReadPath(GivenInputs().path);
  // The line's first vertex, then only moves: the rubber line follows the snapped pointer.
  (void)tool->OnMouseDown(1, 0, kViewWidth / 2, kViewHeight / 2);
  (void)tool->OnMouseUp(1, 0, kViewWidth / 2, kViewHeight / 2);
  Moves moves;
  for (auto _ : state) {
    double total = 0;
    for (auto [x, y] : path) {
      const double us = TimeUs([&] { (void)tool->OnMouseMove(0, 0, x, y); });
      moves.us.push_back(us);
      total += us;
      state.PauseTiming();
      (void)kest::platform::ClearDrawLog(display.get());  // the test log, not the screen
      state.ResumeTiming();
    }
    state.SetIterationTime(total / 1e6 / static_cast<double>(path.size()));
  }
  moves.Report(state);
  state.counters["units_per_pixel"] = upp;
  (void)tool->Deactivate();
  (void)agents->RemoveAllAgents();
  (void)provider->StopEditing(VARIANT_FALSE);
}
BENCHMARK(LineToolMoves)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kest::bench

int main(int argc, char** argv) {
  return kest::bench::RunBenchmarks(argc, argv);
}
