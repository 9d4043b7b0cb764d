// The screen display under a long line sketch that is never refreshed, drawn as the line tool
// draws it: at every click the whole sketch painted again as one line and every vertex as a
// marker of its own, after three moves of an inverted rubber line. The replay list a picture is
// made from keeps to its limits by painting its oldest steps into a pixel layer.
// - LongSketch/N/H/P: N clicks; H 0 with the display's limits, 1 with every step held (as the
//   display did before it had limits); P 0 on the path of bench/long_sketch.sh (rows far apart:
//   every segment crosses most rows of pixels, the costliest line to paint), 1 on a meander of
//   10-pixel steps (rows 12 pixels apart, as a digitised road).
// Counters: p50_click_ms and max_click_ms (every draw of one click), max_draw_ms (the slowest
// single DrawGeometry, the longest the drawing can stall), steps (held at the end), held_kb (the
// memory of the held steps and of the pixel layer at the end).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <vector>

#include "display/creators.h"
#include "display/screen_display.h"
#include "geometry/creators.h"
#include "kestplatform/display.h"
#include "kestrt/automation.h"

namespace {

using kest::ComPtr;
using Clock = std::chrono::steady_clock;
namespace display = kest::platform::display;

template <class I>
ComPtr<I> Make(HRESULT (*create)(IUnknown*, REFIID, void**) noexcept) {
  ComPtr<I> p;
  (void)create(nullptr, kest::IidOfV<I>, p.put_void());
  return p;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// Draws with one symbol inside a drawing bracket, through the registry, as the module does;
// remembers the slowest DrawGeometry.
class Painter {
 public:
  explicit Painter(IScreenDisplay* d) : display_(d), registry_(kest::QueryTo<ISymbolRegistry>(d)) {}

  void Begin(ISymbol* symbol) {
    (void)display_->StartDrawing(0, -1);
    (void)registry_->AddSymbol(key_.get(), symbol);
    (void)registry_->SelectSymbol(key_.get());
  }
  void Draw(IGeometry* g) {
    const auto t0 = Clock::now();
    (void)display_->DrawGeometry(g);
    slowest = std::max(slowest, Ms(Clock::now() - t0));
  }
  void End() { (void)display_->FinishDrawing(); }

  double slowest = 0;

 private:
  IScreenDisplay* display_;
  ComPtr<ISymbolRegistry> registry_;
  kest::Bstr key_{"DrawTrackerGeometryzqw"};
};

void BM_LongSketch(benchmark::State& state) {
  const int clicks = static_cast<int>(state.range(0));
  const bool whole = state.range(1) != 0;
  const bool meander = state.range(2) != 0;
  for (auto _ : state) {
    ComPtr<IMap> map;
    if (FAILED(kest::platform::CreateMap(800, 600, 0, 0, 800, 600, map.put()))) {
      state.SkipWithError("no map");
      return;
    }
    ComPtr<IScreenDisplay> screen;
    (void)map.As<IMapView>()->get_ScreenDisplay(screen.put());
    display::CScreenDisplay* object = display::DisplayObject(map.get());
    if (whole) object->SetReplayLimits(SIZE_MAX, SIZE_MAX);
    (void)kest::platform::SetDrawLogCapacity(map.get(), 0);  // the log is not measured here

    auto line = Make<ISimpleLineSymbol>(display::CreateSimpleLineSymbol);
    (void)line->put_Width(0.3);
    auto rubber = Make<ISimpleLineSymbol>(display::CreateSimpleLineSymbol);
    (void)rubber->put_DrawMode(kDrawModeInvert);
    auto marker = Make<ISimpleMarkerSymbol>(display::CreateSimpleMarkerSymbol);
    (void)marker->put_Size(2);
    auto sketch = Make<IPointCollection>(kest::platform::CreatePath);
    std::vector<ComPtr<IPoint>> vertices;
    ComPtr<IGeometry> band;
    Painter painter(screen.get());
    std::vector<double> times;
    times.reserve(clicks);
    for (int i = 0; i < clicks; ++i) {
      double x = 0, y = 0;
      if (meander) {
        const int row = i / 76, at = i % 76;
        x = 20 + 10 * (row % 2 ? 75 - at : at);
        y = 590 - 12 * (row % 48);
      } else {
        // The path of bench/long_sketch.sh: a sweep across the map and back, rows far apart.
        const int sweep = i % 1520;
        x = 20 + (sweep >= 760 ? 1519 - sweep : sweep);
        y = 590 - (i * 37) % 577;
      }
      auto p = Make<IPoint>(kest::platform::CreatePoint);
      (void)p->PutCoords(x, y);
      const auto t0 = Clock::now();
      if (!vertices.empty()) {
        for (int m = 1; m <= 3; ++m) {
          auto to = Make<IPoint>(kest::platform::CreatePoint);
          (void)to->PutCoords(x - 3 + m, y);
          auto next = Make<IPointCollection>(kest::platform::CreatePath);
          (void)next->AddPoint(vertices.back().get());
          (void)next->AddPoint(to.get());
          painter.Begin(rubber.get());
          if (band) painter.Draw(band.get());
          band = next.As<IGeometry>();
          painter.Draw(band.get());
          painter.End();
        }
        painter.Begin(rubber.get());
        painter.Draw(band.get());
        painter.End();
        band.reset();
      }
      (void)sketch->AddPoint(p.get());
      vertices.push_back(p);
      if (vertices.size() > 1) {
        painter.Begin(line.get());
        painter.Draw(sketch.As<IGeometry>().get());
        painter.End();
      }
      painter.Begin(marker.get());
      for (const auto& v : vertices) painter.Draw(v.As<IGeometry>().get());
      painter.End();
      times.push_back(Ms(Clock::now() - t0));
    }
    std::sort(times.begin(), times.end());
    state.counters["p50_click_ms"] = times[times.size() / 2];
    state.counters["max_click_ms"] = times.back();
    state.counters["max_draw_ms"] = painter.slowest;
    state.counters["steps"] = static_cast<double>(object->ReplayLength());
    state.counters["held_kb"] =
        static_cast<double>(object->ReplayBytes() + object->ReplayLayerBytes()) / 1024;
  }
}
BENCHMARK(BM_LongSketch)
    ->Args({1000, 0, 0})
    ->Args({4000, 0, 0})
    ->Args({1000, 1, 0})
    ->Args({1000, 0, 1})
    ->Args({4000, 0, 1})
    ->Args({1000, 1, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
