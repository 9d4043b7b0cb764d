// The topology edit tool's first selection on a parcel layer of 10,000 adjacent squares of 49
// vertices (100 x 100, side 10, in a GeoPackage in memory): a rectangle dragged in pixels right
// after the model was dropped, so that the selection searches the layer for the view extent,
// reads and builds the model and selects, as on the first rectangle after activation. The view
// shows about 1,000 parcels (a working view) or all 10,000.
#include <benchmark/benchmark.h>

#include <cmath>
#include <map>
#include <memory>

#include "bench_objects.h"
#include "kestedit/edit_provider.h"
#include "kestedit/edit_tool.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestplatform/topology.h"
#include "kestrt/creation.h"
#include "square_grid.h"
#include "support/module_classes.h"
#include "support/platform_fixture.h"

namespace {

using kest::ComPtr;
using kest::bench::Create;

constexpr int kColumns = 100, kRows = 100, kPerSide = 12;
constexpr double kSide = 10;
constexpr LONG kPixels = 640;

ComPtr<IPoint> Pt(double x, double y) {
  auto p = Create<IPoint>(CLSID_Point);
  (void)p->PutCoords(x, y);
  return p;
}

// The parcels, made once.
struct Parcels {
  ComPtr<IDatabaseEdit> db;
  ComPtr<IFeatureClass> cls;
  ComPtr<ILayer> layer;

  Parcels() {
    (void)kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db.put());
    kest::platform::FeatureClassSpec spec;
    spec.name = u"parcels";
    spec.shape_type = kGeometryPolygon;
    (void)kest::platform::CreateFeatureClass(db.get(), spec, cls.put());
    (void)db->StartEditing();
    (void)db->StartEditOperation();
    for (int j = 0; j < kRows; ++j) {
      for (int i = 0; i < kColumns; ++i) {
        auto ring = Create<IPointCollection>(CLSID_Ring);
        for (const kest::bench::XY& p :
             kest::bench::SquareRing(i * kSide, j * kSide, kSide, kPerSide))
          (void)ring->AddPoint(Pt(p.x, p.y).get());
        auto polygon = Create<IGeometryCollection>(CLSID_Polygon);
        (void)polygon->AddGeometry(ring.As<IGeometry>().get());
        ComPtr<IFeature> f;
        (void)cls->CreateFeature(f.put());
        (void)f->put_Shape(polygon.As<IGeometry>().get());
        (void)f->Store();
      }
    }
    (void)db->StopEditOperation();
    (void)db->StopEditing(VARIANT_TRUE);
    (void)kest::platform::MakeLayer(cls.get(), VARIANT_TRUE, VARIANT_TRUE, nullptr, layer.put());
  }
};

// Argument: the width and height of the view in map units, round the middle of the parcels.
void BM_ToolFirstSelection(benchmark::State& state) {
  if (FAILED(kest::test::UsePlatform()) || FAILED(kest::test::UseModuleClasses())) {
    state.SkipWithError("the platform or the module classes cannot be used");
    return;
  }
  static Parcels parcels;
  const double half = static_cast<double>(state.range(0)) / 2;
  const double cx = kColumns * kSide / 2, cy = kRows * kSide / 2;
  ComPtr<IMap> map;
  (void)kest::platform::CreateMap(kPixels, kPixels, cx - half, cy - half, cx + half, cy + half,
                                  map.put());
  auto provider = Create<IEditProvider>(CLSID_EditProvider);
  auto tool = Create<IEditTool>(CLSID_TopoEditTool);
  if (!map || !provider || !tool) {
    state.SkipWithError("setup failed");
    return;
  }
  (void)provider->put_Map(map.get());
  (void)provider->StartEditing(parcels.db.get());
  (void)provider.As<IEditLayers>()->AddLayer(parcels.layer.get());
  (void)tool->Activate(provider.get());
  auto topo = tool.As<ITopoEditTool>();
  (void)topo->put_LayerEnabled(0, VARIANT_TRUE);
  // A rectangle of 6 x 6 pixels at the middle of the view, on a corner where four parcels meet.
  const LONG x = kPixels / 2 - 3, y = kPixels / 2 - 3;
  LONG selected = 0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)tool->OnKeyDown(13, 0);  // Enter drops the model: the next rectangle builds it
    (void)kest::platform::ClearDrawLog(map.get());
    state.ResumeTiming();
    (void)tool->OnMouseDown(1, 0, x, y);
    (void)tool->OnMouseMove(1, 0, x + 6, y + 6);
    (void)tool->OnMouseUp(1, 0, x + 6, y + 6);
    state.PauseTiming();
    kest::Variant ids;
    (void)topo->GetLayerFeatureIds(0, &ids, &selected);
    state.ResumeTiming();
  }
  state.counters["parcels touched"] = selected;
  state.counters["parcels in view"] = std::pow(std::ceil(2 * half / kSide), 2);
  (void)tool->Deactivate();
  (void)provider->StopEditing(VARIANT_FALSE);
}
// A working view of about 1,000 parcels, and all 10,000.
BENCHMARK(BM_ToolFirstSelection)->Arg(320)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
