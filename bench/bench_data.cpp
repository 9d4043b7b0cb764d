// The data component on 100,000 features in a GeoPackage file: storing them in one edit
// operation, undoing and redoing that operation, and a box search over them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "data/creators.h"
#include "geometry/creators.h"
#include "kestplatform/data.h"

namespace {

using kest::ComPtr;
using namespace kest::platform;

constexpr int kFeatures = 100000;
constexpr int kColumns = 316;  // the features lie on a grid of kColumns columns, 10 units apart

template <class I>
ComPtr<I> Make(HRESULT (*create)(IUnknown*, REFIID, void**) noexcept) {
  ComPtr<I> p;
  (void)create(nullptr, kest::IidOfV<I>, p.put_void());
  return p;
}

// A short two-segment polyline at grid cell i.
ComPtr<IGeometry> Shape(int i) {
  double x = (i % kColumns) * 10.0, y = (i / kColumns) * 10.0;
  auto path = Make<IPointCollection>(CreatePath);
  auto p = Make<IPoint>(CreatePoint);
  const double pts[][2] = {{x, y}, {x + 3, y + 4}, {x + 6, y}};
  for (const auto& xy : pts) {
    (void)p->PutCoords(xy[0], xy[1]);
    (void)path->AddPoint(p.get());
  }
  auto line = Make<IGeometryCollection>(CreatePolyline);
  (void)line->AddGeometry(path.As<IGeometry>().get());
  return line.As<IGeometry>();
}

// A database file of its own with one polyline class, removed when done.
struct Database {
  std::string dir;
  ComPtr<IDatabaseEdit> db;
  ComPtr<IFeatureClass> cls;
  LONG name = -1;

  Database() {
    char pattern[] = "/tmp/bench-data-XXXXXX";
    dir = mkdtemp(pattern);
    (void)OpenDatabase((dir + "/bench.gpkg").c_str(), kOpenCreate, db.put());
    FeatureClassSpec spec;
    spec.name = u"roads";
    spec.shape_type = kGeometryPolyline;
    FieldSpec f;
    f.name = u"name";
    spec.fields.push_back(f);
    (void)CreateFeatureClass(db.get(), spec, cls.put());
    name = 2;
    (void)db->StartEditing();
  }
  ~Database() {
    cls = nullptr;
    db = nullptr;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  // One edit operation storing every feature.
  void Fill() {
    (void)db->StartEditOperation();
    kest::Variant label;
    label.vt = VT_BSTR;
    label.bstrVal = kest::Bstr("road").Detach();
    for (int i = 0; i < kFeatures; ++i) {
      ComPtr<IFeature> f;
      (void)cls->CreateFeature(f.put());
      (void)f->put_Shape(Shape(i).get());
      (void)f->put_Value(name, label);
      if (f->Store() != S_OK) std::abort();
    }
    (void)db->StopEditOperation();
  }
};

void BM_Store100kInOneOperation(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    auto d = std::make_unique<Database>();
    state.ResumeTiming();
    d->Fill();
    state.PauseTiming();  // removing the file is not part of the figure
    d.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFeatures);
}
BENCHMARK(BM_Store100kInOneOperation)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_UndoRedo100k(benchmark::State& state) {
  Database d;
  d.Fill();
  for (auto _ : state) {
    if (d.db->UndoEditOperation() != S_OK) std::abort();
    if (d.db->RedoEditOperation() != S_OK) std::abort();
  }
  state.SetItemsProcessed(state.iterations() * 2 * kFeatures);
}
BENCHMARK(BM_UndoRedo100k)->Unit(benchmark::kMillisecond)->Iterations(2);

std::unique_ptr<Database> g_search;

void BM_BoxSearch(benchmark::State& state) {
  // Google Benchmark calls this several times to choose the number of iterations; the
  // database is filled once.
  if (!g_search) {
    g_search = std::make_unique<Database>();
    g_search->Fill();
  }
  Database& d = *g_search;
  ComPtr<ISpatialFilter> filter = Make<ISpatialFilter>(kest::platform::data::CreateSpatialFilter);
  auto box = Make<IEnvelope>(CreateEnvelope);
  // About 1% of the grid: 32 x 32 cells in the middle.
  (void)box->put_XMin(1500);
  (void)box->put_YMin(1500);
  (void)box->put_XMax(1815);
  (void)box->put_YMax(1815);
  (void)filter->put_Geometry(box.As<IGeometry>().get());
  int64_t found = 0;
  for (auto _ : state) {
    ComPtr<IFeatureCursor> cursor;
    (void)d.cls->Search(filter.As<IQueryFilter>().get(), cursor.put());
    for (;;) {
      ComPtr<IFeature> f;
      if (cursor->NextFeature(f.put()) != S_OK) break;
      ++found;
    }
  }
  state.SetItemsProcessed(found);
  state.counters["hits"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BoxSearch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  g_search.reset();  // its file is removed while the component is still loaded
  benchmark::Shutdown();
  return 0;
}
