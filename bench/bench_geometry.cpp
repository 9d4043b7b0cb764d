// The platform's geometry on large inputs: the distance from a point to a polyline and the vertex
// hit test on a polygon, each of 100,000 vertices.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "core/platform_object.h"
#include "kestplatform/geometry.h"

namespace {

constexpr int kVertices = 100000;

// The factory comes straight from the platform module, so no class lookup through CoCreateInstance
// is involved. If no factory is found, the returned pointer is null.
template <class I>
kest::ComPtr<I> Make(const CLSID& clsid) {
  kest::ComPtr<IClassFactory> factory;
  kest::ComPtr<I> obj;
  if (SUCCEEDED(kest::platform::PlatformModule().GetClassObject(clsid, IID_IClassFactory,
                                                                factory.put_void())))
    (void)factory->CreateInstance(nullptr, kest::IidOfV<I>, obj.put_void());
  return obj;
}

kest::ComPtr<IPoint> NewPoint(double x, double y) {
  auto p = Make<IPoint>(CLSID_Point);
  (void)p->PutCoords(x, y);
  return p;
}

// A wavy circle of radius about 1000 as the vertices of one part (closed for a ring).
template <class Part>
kest::ComPtr<Part> WavyCircle(const CLSID& clsid, bool close) {
  auto part = Make<Part>(clsid);
  // A second interface on the same object, so points added through pc become vertices of the
  // returned part.
  auto pc = part.template As<IPointCollection>();
  auto p = NewPoint(0, 0);
  // A ring gets 99,999 points here, which leaves one of the kVertices for the closing vertex; a
  // path gets all 100,000.
  for (int i = 0; i < kVertices - (close ? 1 : 0); ++i) {
    const double a = 2 * std::numbers::pi * i / kVertices;
    // The radius swings between 995 and 1005 in 200 waves round the circle, 500 vertex steps to a
    // wave.
    const double r = 1000 + 5 * std::sin(200 * a);
    (void)p->PutCoords(r * std::cos(a), r * std::sin(a));
    (void)pc->AddPoint(p.get());
  }
  if (close) (void)part.template As<IRing>()->Close();
  return part;
}

// The fixed seed gives both benchmarks the same points on each run. They fill a square of 2400
// units about the origin, so they can fall inside the circle, near it or well outside.
std::vector<kest::ComPtr<IPoint>> QueryPoints(int n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> d(-1200, 1200);
  std::vector<kest::ComPtr<IPoint>> pts;
  for (int i = 0; i < n; ++i) pts.push_back(NewPoint(d(rng), d(rng)));
  return pts;
}

void BM_PolylinePointDistance(benchmark::State& state) {
  auto path = WavyCircle<IPath>(CLSID_Path, false);
  auto polyline = Make<IGeometryCollection>(CLSID_Polyline);
  (void)polyline->AddGeometry(kest::QueryTo<IGeometry>(path.get()).get());
  auto line = polyline.As<IPolyline>();
  auto nearest = Make<IPoint>(CLSID_Point);
  auto pts = QueryPoints(64);
  // Runs on across iterations and wraps at 64, so the figure averages over many positions instead
  // of resting on one.
  size_t i = 0;
  for (auto _ : state) {
    double along = 0, distance = 0;
    (void)line->QueryPointAndDistance(pts[i++ % pts.size()].get(), 0, nearest.get(), &along,
                                      &distance);
    benchmark::DoNotOptimize(distance);
  }
  // Counts vertices, not calls, so the reported rate is polyline vertices per second.
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_PolylinePointDistance)->Unit(benchmark::kMillisecond);

void BM_PolygonHitTest(benchmark::State& state) {
  // Built before the loop, so making the 100,000 vertices is not timed.
  auto ring = WavyCircle<IRing>(CLSID_Ring, true);
  auto polygon = Make<IGeometryCollection>(CLSID_Polygon);
  (void)polygon->AddGeometry(kest::QueryTo<IGeometry>(ring.get()).get());
  auto geometry = polygon.As<IGeometry>();
  auto op = Make<IGeometryHitTest>(CLSID_GeometryOperator);
  auto hitPoint = Make<IPoint>(CLSID_Point);
  auto pts = QueryPoints(64);
  size_t i = 0;
  for (auto _ : state) {
    VARIANT_BOOL hit = 0;
    LONG part = 0, index = 0, kind = 0;
    (void)op->HitTest(geometry.get(), pts[i++ % pts.size()].get(), 3.0, &hit, hitPoint.get(), &part,
                      &index, &kind);
    // Uses the result, so the compiler cannot discard it as dead.
    benchmark::DoNotOptimize(hit);
  }
  state.SetItemsProcessed(state.iterations() * kVertices);
}
BENCHMARK(BM_PolygonHitTest)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
