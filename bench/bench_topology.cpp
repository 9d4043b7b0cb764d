// The topology engine on 10,000 polylines of a GeoPackage in memory: noding them into nodes and
// edges (Build). Most lines go on from the end of the one before, and the walks cross each other
// now and then, so the build meets shared ends, crossings and a few arcs.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

#include "core/platform_object.h"
#include "kestplatform/data.h"
#include "kestplatform/geometry.h"
#include "kestplatform/topology.h"

namespace {

using kest::ComPtr;

constexpr int kLines = 10000;
constexpr int kSteps = 5;
constexpr double kArea = 2000;

template <class I>
ComPtr<I> Make(const CLSID& clsid) {
  ComPtr<IClassFactory> factory;
  ComPtr<I> obj;
  if (SUCCEEDED(kest::platform::PlatformModule().GetClassObject(clsid, IID_IClassFactory,
                                                                factory.put_void())))
    (void)factory->CreateInstance(nullptr, kest::IidOfV<I>, obj.put_void());
  return obj;
}

ComPtr<IPoint> NewPoint(double x, double y) {
  auto p = Make<IPoint>(CLSID_Point);
  (void)p->PutCoords(x, y);
  return p;
}

// The lines: random walks of kSteps steps of 5 to 15 units; four in five start where the one
// before ended, and every tenth line ends in an arc.
struct Lines {
  ComPtr<IDatabaseEdit> db;
  ComPtr<IFeatureClass> cls;

  Lines() {
    (void)kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db.put());
    kest::platform::FeatureClassSpec spec;
    spec.name = u"roads";
    spec.shape_type = kGeometryPolyline;
    (void)kest::platform::CreateFeatureClass(db.get(), spec, cls.put());
    (void)db->StartEditing();
    (void)db->StartEditOperation();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> where(0, kArea), step(5, 15), turn(0, 2 * M_PI);
    double x = where(rng), y = where(rng);
    for (int i = 0; i < kLines; ++i) {
      if (i % 5 == 0) {
        x = where(rng);
        y = where(rng);
      }
      auto path = Make<ISegmentCollection>(CLSID_Path);
      for (int k = 0; k < kSteps; ++k) {
        const double a = turn(rng), len = step(rng);
        const double nx = std::clamp(x + len * std::cos(a), 0.0, kArea);
        const double ny = std::clamp(y + len * std::sin(a), 0.0, kArea);
        if (i % 10 == 0 && k == kSteps - 1) {
          auto arc = Make<ICircularArc>(CLSID_CircularArc);
          const double mx = (x + nx) / 2 - (ny - y) / 4, my = (y + ny) / 2 + (nx - x) / 4;
          (void)arc->PutCoordsByThreePoints(NewPoint(x, y).get(), NewPoint(mx, my).get(),
                                            NewPoint(nx, ny).get());
          (void)path->AddSegment(arc.As<ISegment>().get());
        } else {
          auto line = Make<ILine>(CLSID_Line);
          (void)line->PutCoords(NewPoint(x, y).get(), NewPoint(nx, ny).get());
          (void)path->AddSegment(line.As<ISegment>().get());
        }
        x = nx;
        y = ny;
      }
      auto polyline = Make<IGeometryCollection>(CLSID_Polyline);
      (void)polyline->AddGeometry(path.As<IGeometry>().get());
      ComPtr<IFeature> f;
      (void)cls->CreateFeature(f.put());
      (void)f->put_Shape(polyline.As<IGeometry>().get());
      (void)f->Store();
    }
    (void)db->StopEditOperation();
  }
};

void BM_BuildPolylines(benchmark::State& state) {
  static Lines lines;
  auto model = Make<ITopoModel>(CLSID_TopoModel);
  const double tolerance = state.range(0) / 100.0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)model->Initialize(tolerance);
    ComPtr<IFeatureCursor> cursor;
    (void)lines.cls->Search(nullptr, cursor.put());
    (void)model->AddFeatures(cursor.get());
    state.ResumeTiming();
    if (FAILED(model->Build())) state.SkipWithError("Build failed");
  }
  // The size of the model: everything selected by one box round the area.
  auto ring = Make<IPointCollection>(CLSID_Ring);
  for (auto [px, py] : {std::pair{-1.0, -1.0},
                        {-1.0, kArea + 1},
                        {kArea + 1, kArea + 1},
                        {kArea + 1, -1.0},
                        {-1.0, -1.0}})
    (void)ring->AddPoint(NewPoint(px, py).get());
  auto box = Make<IGeometryCollection>(CLSID_Polygon);
  (void)box->AddGeometry(ring.As<IGeometry>().get());
  VARIANT_BOOL found = 0;
  (void)model->SelectByShape(box.As<IGeometry>().get(), 0, &found);
  LONG nodes = 0, edges = 0;
  (void)model.As<ITopoNodeSelection>()->get_Count(&nodes);
  (void)model.As<ITopoEdgeSelection>()->get_Count(&edges);
  state.counters["nodes"] = nodes;
  state.counters["edges"] = edges;
  state.SetItemsProcessed(state.iterations() * kLines);
}
// Tolerance 0 (exact noding) and 0.5 units.
BENCHMARK(BM_BuildPolylines)->Arg(0)->Arg(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
