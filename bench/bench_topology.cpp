// The topology engine on GeoPackages in memory.
//
// - Polylines: 10,000 random walks; most lines go on from the end of the one before, and the
//   walks cross each other now and then, so the build meets shared ends, crossings and a few
//   arcs.
// - Grids of adjacent squares of 49 vertices (12 segments a side, so every shared side has 11
//   middle vertices), 1,000 (25 x 40) and 10,000 (100 x 100) of them, axis-aligned and turned by
//   7 degrees: the parcel case, where many vertices share an x coordinate.
//
// Each data set is timed three ways in the same run: the engine's Build (the features already
// read), GEOS's noding of the same boundaries (the union of all boundary lines through the GEOS C
// API, the lines already made), and the topology tool's first selection: the search of the view
// extent, the reading and build of the model and the selection of a small rectangle, as the tool
// runs them on the first rectangle after activation.
#include <benchmark/benchmark.h>
#include <geos_c.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/platform_object.h"
#include "kestplatform/data.h"
#include "kestplatform/geometry.h"
#include "kestplatform/topology.h"
#include "square_grid.h"

namespace {

using kest::ComPtr;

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

using kest::bench::SquareRing;
using kest::bench::XY;

// A data set: the features in a GeoPackage in memory, and the same boundaries as point lists
// (arcs by their three points, which is all GEOS needs to node them: they are rare).
struct DataSet {
  ComPtr<IDatabaseEdit> db;
  ComPtr<IFeatureClass> cls;
  std::vector<std::vector<XY>> lines;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;

  explicit DataSet(LONG shapeType) {
    (void)kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db.put());
    kest::platform::FeatureClassSpec spec;
    spec.name = u"data";
    spec.shape_type = shapeType;
    (void)kest::platform::CreateFeatureClass(db.get(), spec, cls.put());
    (void)db->StartEditing();
    (void)db->StartEditOperation();
  }
  void Store(const ComPtr<IGeometry>& shape) {
    ComPtr<IFeature> f;
    (void)cls->CreateFeature(f.put());
    (void)f->put_Shape(shape.get());
    (void)f->Store();
  }
  void Done() {
    (void)db->StopEditOperation();
    bool first = true;
    for (const auto& line : lines)
      for (const XY& p : line) {
        if (first || p.x < xmin) xmin = p.x;
        if (first || p.y < ymin) ymin = p.y;
        if (first || p.x > xmax) xmax = p.x;
        if (first || p.y > ymax) ymax = p.y;
        first = false;
      }
  }
};

// The polylines: random walks of 5 steps of 5 to 15 units; four in five start where the one
// before ended, and every tenth line ends in an arc.
std::unique_ptr<DataSet> MakePolylines() {
  constexpr int kLines = 10000, kSteps = 5;
  constexpr double kArea = 2000;
  auto set = std::make_unique<DataSet>(kGeometryPolyline);
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> where(0, kArea), step(5, 15), turn(0, 2 * M_PI);
  double x = where(rng), y = where(rng);
  for (int i = 0; i < kLines; ++i) {
    if (i % 5 == 0) {
      x = where(rng);
      y = where(rng);
    }
    auto path = Make<ISegmentCollection>(CLSID_Path);
    std::vector<XY> pts{{x, y}};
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
        pts.push_back({mx, my});
      } else {
        auto line = Make<ILine>(CLSID_Line);
        (void)line->PutCoords(NewPoint(x, y).get(), NewPoint(nx, ny).get());
        (void)path->AddSegment(line.As<ISegment>().get());
      }
      pts.push_back({nx, ny});
      x = nx;
      y = ny;
    }
    auto polyline = Make<IGeometryCollection>(CLSID_Polyline);
    (void)polyline->AddGeometry(path.As<IGeometry>().get());
    set->Store(polyline.As<IGeometry>());
    set->lines.push_back(std::move(pts));
  }
  set->Done();
  return set;
}

// A grid of columns x rows adjacent squares of side 10, 12 segments a side, turned by degrees
// about the origin.
std::unique_ptr<DataSet> MakeGrid(int columns, int rows, double degrees) {
  constexpr int kPerSide = 12;
  constexpr double kSide = 10;
  auto set = std::make_unique<DataSet>(kGeometryPolygon);
  const double c = std::cos(degrees * M_PI / 180), s = std::sin(degrees * M_PI / 180);
  auto turned = [&](double x, double y) { return XY{x * c - y * s, x * s + y * c}; };
  for (int j = 0; j < rows; ++j) {
    for (int i = 0; i < columns; ++i) {
      std::vector<XY> pts = SquareRing(i * kSide, j * kSide, kSide, kPerSide);
      for (XY& p : pts) p = turned(p.x, p.y);
      auto ring = Make<IPointCollection>(CLSID_Ring);
      for (const XY& p : pts) (void)ring->AddPoint(NewPoint(p.x, p.y).get());
      auto polygon = Make<IGeometryCollection>(CLSID_Polygon);
      (void)polygon->AddGeometry(ring.As<IGeometry>().get());
      set->Store(polygon.As<IGeometry>());
      set->lines.push_back(std::move(pts));
    }
  }
  set->Done();
  return set;
}

// The data sets by benchmark argument, made once each.
DataSet& Data(int which) {
  static std::map<int, std::unique_ptr<DataSet>> sets;
  std::unique_ptr<DataSet>& set = sets[which];
  if (!set) {
    switch (which) {
      case 0:
        set = MakePolylines();
        break;
      case 1:
        set = MakeGrid(25, 40, 0);
        break;
      case 2:
        set = MakeGrid(25, 40, 7);
        break;
      case 3:
        set = MakeGrid(100, 100, 0);
        break;
      default:
        set = MakeGrid(100, 100, 7);
        break;
    }
  }
  return *set;
}

const char* NameOf(int which) {
  static const char* const kNames[] = {"10000 polylines", "1000 squares", "1000 squares turned",
                                       "10000 squares", "10000 squares turned"};
  return kNames[which];
}

// A polygon of the rectangle.
ComPtr<IGeometry> Box(double xmin, double ymin, double xmax, double ymax) {
  auto ring = Make<IPointCollection>(CLSID_Ring);
  for (auto [px, py] :
       {XY{xmin, ymin}, XY{xmin, ymax}, XY{xmax, ymax}, XY{xmax, ymin}, XY{xmin, ymin}})
    (void)ring->AddPoint(NewPoint(px, py).get());
  auto box = Make<IGeometryCollection>(CLSID_Polygon);
  (void)box->AddGeometry(ring.As<IGeometry>().get());
  return box.As<IGeometry>();
}

// The model's size: everything selected by one box round the data.
void CountModel(benchmark::State& state, ITopoModel* model, const DataSet& data) {
  VARIANT_BOOL found = 0;
  (void)model->SelectByShape(Box(data.xmin - 1, data.ymin - 1, data.xmax + 1, data.ymax + 1).get(),
                             0, &found);
  LONG nodes = 0, edges = 0;
  (void)ComPtr<ITopoNodeSelection>(kest::QueryTo<ITopoNodeSelection>(model))->get_Count(&nodes);
  (void)ComPtr<ITopoEdgeSelection>(kest::QueryTo<ITopoEdgeSelection>(model))->get_Count(&edges);
  state.counters["nodes"] = nodes;
  state.counters["edges"] = edges;
}

// The engine's build of the data read from the database; tolerance in hundredths.
void BM_TopoBuild(benchmark::State& state) {
  DataSet& data = Data(static_cast<int>(state.range(0)));
  state.SetLabel(NameOf(static_cast<int>(state.range(0))));
  auto model = Make<ITopoModel>(CLSID_TopoModel);
  const double tolerance = state.range(1) / 100.0;
  for (auto _ : state) {
    state.PauseTiming();
    (void)model->Initialize(tolerance);
    ComPtr<IFeatureCursor> cursor;
    (void)data.cls->Search(nullptr, cursor.put());
    (void)model->AddFeatures(cursor.get());
    state.ResumeTiming();
    if (FAILED(model->Build())) state.SkipWithError("Build failed");
  }
  CountModel(state, model.get(), data);
}

// GEOS's noding of the same boundaries: the union of all boundary lines.
void BM_GeosNoding(benchmark::State& state) {
  DataSet& data = Data(static_cast<int>(state.range(0)));
  state.SetLabel(NameOf(static_cast<int>(state.range(0))));
  GEOSContextHandle_t h = GEOS_init_r();
  std::vector<GEOSGeometry*> lines;
  for (const auto& pts : data.lines) {
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(h, static_cast<unsigned>(pts.size()), 2);
    for (size_t i = 0; i < pts.size(); ++i)
      (void)GEOSCoordSeq_setXY_r(h, seq, static_cast<unsigned>(i), pts[i].x, pts[i].y);
    lines.push_back(GEOSGeom_createLineString_r(h, seq));
  }
  GEOSGeometry* all = GEOSGeom_createCollection_r(h, GEOS_MULTILINESTRING, lines.data(),
                                                  static_cast<unsigned>(lines.size()));
  int parts = 0;
  for (auto _ : state) {
    GEOSGeometry* noded = GEOSUnaryUnion_r(h, all);
    if (!noded) {
      state.SkipWithError("GEOS union failed");
      break;
    }
    parts = GEOSGetNumGeometries_r(h, noded);
    GEOSGeom_destroy_r(h, noded);
  }
  state.counters["lines"] = parts;
  GEOSGeom_destroy_r(h, all);
  GEOS_finish_r(h);
}

// The tool's first selection: the search of the view extent, the model's reading and build, and
// a small rectangle at the middle of the view. The view is the data's extent (second argument
// 100) or a part of it round its middle, that many hundredths of its width and height.
void BM_FirstSelection(benchmark::State& state) {
  DataSet& data = Data(static_cast<int>(state.range(0)));
  state.SetLabel(std::string(NameOf(static_cast<int>(state.range(0)))) + ", view " +
                 std::to_string(state.range(1)) + "%");
  auto model = Make<ITopoModel>(CLSID_TopoModel);
  const double cx = (data.xmin + data.xmax) / 2, cy = (data.ymin + data.ymax) / 2;
  const double half = state.range(1) / 200.0;
  const double hw = (data.xmax - data.xmin) * half, hh = (data.ymax - data.ymin) * half;
  const ComPtr<IGeometry> view = Box(cx - hw, cy - hh, cx + hw, cy + hh);
  const ComPtr<IGeometry> rectangle = Box(cx - 1, cy - 1, cx + 1, cy + 1);
  LONG selected = 0;
  LONG features = 0;  // the edges in view, counted once
  for (auto _ : state) {
    (void)model->Initialize(0);
    auto filter = Make<ISpatialFilter>(CLSID_SpatialFilter);
    (void)filter->put_Geometry(view.get());
    ComPtr<IFeatureCursor> cursor;
    (void)data.cls->Search(filter.get(), cursor.put());
    (void)model->AddFeatures(cursor.get());
    if (FAILED(model->Build())) state.SkipWithError("Build failed");
    (void)model->ClearSelection();
    if (features == 0) {
      VARIANT_BOOL all = 0;
      (void)model->SelectByShape(view.get(), 0, &all);
      LONG edges = 0;
      (void)ComPtr<ITopoEdgeSelection>(model.As<ITopoEdgeSelection>())->get_Count(&edges);
      features = edges;
      (void)model->ClearSelection();
    }
    VARIANT_BOOL found = 0;
    (void)model->SelectByShape(rectangle.get(), 0.5, &found);
    (void)ComPtr<ITopoEdgeSelection>(model.As<ITopoEdgeSelection>())->get_Count(&selected);
  }
  state.counters["selected edges"] = selected;
  state.counters["edges in view"] = features;
}

void DataSets(benchmark::internal::Benchmark* b) {
  for (int which = 0; which < 5; ++which) b->Args({which, 0});
}

// The whole of every data set in view, and a tenth of the 10,000 squares (a view of about 1,000
// of them, what a parcel editor works on).
void Views(benchmark::internal::Benchmark* b) {
  for (int which = 0; which < 5; ++which) b->Args({which, 100});
  b->Args({3, 32});
  b->Args({4, 32});
}

BENCHMARK(BM_TopoBuild)->Apply(DataSets)->Args({0, 50})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GeosNoding)->Apply(DataSets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstSelection)->Apply(Views)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
