// The data component on 100,000 ten-vertex lines in a GeoPackage file, driven through the public
// headers as a host drives it, and GDAL's GeoPackage driver on the same input in the same run
// (when the benchmark was built with GDAL's C API):
// - Insert100kAndSave: every line stored in one edit operation, then the session saved; GDAL:
//   one transaction, then the file closed. mem_mb is the growth of the peak resident memory.
// - Undo100k / Redo100k: undo and redo of that operation, each followed by a search of a small
//   box (the session brings its spatial index up to date before a search); GDAL: deleting every
//   row, and inserting them again, one transaction each.
// - BoxSearch: a search with a box of about 1,000 features around each position of the pointer
//   path, every found feature's shape read; p50_ms is the median search.
// - FullScan: every feature of the file with its shape; FullScanWithoutShapes: the features
//   only (GDAL told to ignore the geometry), which tells reading from making shapes.
//
// Input: generated (100,000 lines on a grid, a path across it), or given with --gpkg FILE (a
// GeoPackage; its first feature table is searched and scanned, and when it holds lines, they are
// what the inserts store) and --path FILE (a pointer path: one "x y" pair of map coordinates per
// line, # starts a comment). --keep DIR writes the generated input to DIR, so that any other
// program can be measured on the same files.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/creators.h"
#include "geometry/creators.h"
#include "kestplatform/data.h"
#include "kestrt/automation.h"

#ifdef KEST_BENCH_GDAL
#include <gdal.h>
#include <ogr_api.h>
#include <ogr_srs_api.h>
#endif

namespace {

using kest::ComPtr;
using namespace kest::platform;
using Clock = std::chrono::steady_clock;

constexpr int kFeatures = 100000;
constexpr int kColumns = 316;         // the generated lines lie on a grid, 10 units apart
constexpr int kVertices = 10;         // per generated line
constexpr double kSearchHits = 1000;  // features a search box holds on average
constexpr int kPathPositions = 100;   // of the generated pointer path

// One line: its parts' vertex counts and its x, y pairs.
struct Line {
  std::vector<LONG> counts;
  std::vector<double> xy;
};

struct Box {
  double xmin, ymin, xmax, ymax;
};

// The input of every benchmark, made or read once.
struct Input {
  std::string dir;          // a folder of our own for the files the benchmarks write
  std::string search_file;  // the GeoPackage searched and scanned
  std::u16string table = u"lines";
  std::vector<Line> lines;  // what the inserts store
  std::vector<std::pair<double, double>> path;
  Box extent{0, 0, 0, 0};
  double box_side = 0;  // of the search boxes
  int64_t rows = 0;     // of the searched file
};
Input g_in;

template <class I>
ComPtr<I> Make(HRESULT (*create)(IUnknown*, REFIID, void**) noexcept) {
  ComPtr<I> p;
  (void)create(nullptr, kest::IidOfV<I>, p.put_void());
  return p;
}

void Check(HRESULT hr, const char* what) {
  if (FAILED(hr)) {
    std::fprintf(stderr, "bench_data: %s failed (0x%08x)\n", what, static_cast<unsigned>(hr));
    std::exit(1);
  }
}

// Peak resident memory in kB since the last ResetPeak.
long PeakKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}
long ResidentKb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}
// Gives freed memory back to the system, so that a run does not reuse what an earlier one left,
// and starts a new peak.
void ResetPeak() {
  (void)malloc_trim(0);
  std::ofstream("/proc/self/clear_refs") << "5";
}

std::vector<Line> GeneratedLines() {
  std::vector<Line> out(kFeatures);
  for (int i = 0; i < kFeatures; ++i) {
    const double x = (i % kColumns) * 10.0, y = (i / kColumns) * 10.0;
    Line& l = out[static_cast<size_t>(i)];
    l.counts = {kVertices};
    for (int k = 0; k < kVertices; ++k) {
      l.xy.push_back(x + 0.8 * k);
      l.xy.push_back(y + ((k * 7 + i) % 5) * 0.9);
    }
  }
  return out;
}

ComPtr<IGeometry> MakeLine(const Line& l) {
  auto line = Make<ICoordinateArrays>(CreatePolyline);
  kest::Variant coords, counts;
  coords.vt = VT_ARRAY | VT_R8;
  coords.parray = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(l.xy.size()));
  void* data = nullptr;
  Check(SafeArrayAccessData(coords.parray, &data), "access");
  std::memcpy(data, l.xy.data(), l.xy.size() * sizeof(double));
  (void)SafeArrayUnaccessData(coords.parray);
  // The layout: the type, the part count, each part's point count, then one code per point
  // (all of them plain vertices).
  std::vector<LONG> layout = {kGeometryPolyline, static_cast<LONG>(l.counts.size())};
  layout.insert(layout.end(), l.counts.begin(), l.counts.end());
  layout.resize(layout.size() + l.xy.size() / 2, kCoordVertex);
  counts.vt = VT_ARRAY | VT_I4;
  counts.parray = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(layout.size()));
  Check(SafeArrayAccessData(counts.parray, &data), "access");
  std::memcpy(data, layout.data(), layout.size() * sizeof(LONG));
  (void)SafeArrayUnaccessData(counts.parray);
  Check(line->PutCoordinateArrays(&coords, &counts, kCoordinateLayoutParts), "coordinates");
  return line.As<IGeometry>();
}

// Our side: a new file with one line class and a text field, open for editing.
struct OurFile {
  ComPtr<IDatabaseEdit> db;
  ComPtr<IFeatureClass> cls;
  static constexpr LONG kName = 2;

  explicit OurFile(const std::string& file) {
    std::filesystem::remove(file);
    Check(OpenDatabase(file.c_str(), kOpenCreate, db.put()), "open");
    FeatureClassSpec spec;
    spec.name = u"lines";
    spec.shape_type = kGeometryPolyline;
    FieldSpec f;
    f.name = u"name";
    spec.fields.push_back(f);
    Check(CreateFeatureClass(db.get(), spec, cls.put()), "create class");
    Check(db->StartEditing(), "start editing");
  }
  // One edit operation storing every line.
  void Fill() {
    Check(db->StartEditOperation(), "start operation");
    kest::Variant label;
    label.vt = VT_BSTR;
    label.bstrVal = kest::Bstr("road").Detach();
    for (const Line& l : g_in.lines) {
      ComPtr<IFeature> f;
      Check(cls->CreateFeature(f.put()), "create feature");
      Check(f->put_Shape(MakeLine(l).get()), "shape");
      Check(f->put_Value(kName, label), "value");
      if (f->Store() != S_OK) Check(E_FAIL, "store");
    }
    Check(db->StopEditOperation(), "stop operation");
  }
};

void BM_Ours_Insert100kAndSave(benchmark::State& state) {
  const std::string file = g_in.dir + "/ours-insert.gpkg";
  double growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto f = std::make_unique<OurFile>(file);
    ResetPeak();
    const long before = ResidentKb();
    state.ResumeTiming();
    f->Fill();
    Check(f->db->StopEditing(VARIANT_TRUE), "save");
    state.PauseTiming();
    growth = std::max(growth, (PeakKb() - before) / 1024.0);
    f.reset();
    state.ResumeTiming();
  }
  state.counters["mem_mb"] = growth;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_in.lines.size()));
}

int64_t Walk(IFeatureCursor* cursor, bool shapes);

// A search of a small box, which needs the spatial index exact.
void SearchSmallBox(IFeatureClass* cls) {
  auto filter = Make<ISpatialFilter>(kest::platform::data::CreateSpatialFilter);
  auto env = Make<IEnvelope>(CreateEnvelope);
  (void)env->put_XMax(1);
  (void)env->put_YMax(1);
  Check(filter->put_Geometry(env.As<IGeometry>().get()), "filter");
  ComPtr<IFeatureCursor> cursor;
  Check(cls->Search(filter.As<IQueryFilter>().get(), cursor.put()), "search");
  benchmark::DoNotOptimize(Walk(cursor.get(), true));
}

// Undo (or redo) of the operation that stored every line, timed alone, with the spatial index
// brought up to date by a search of a small box after it (the session keeps the index in
// batches, and a search is where the batch is due).
void UndoRedo(benchmark::State& state, bool timeUndo) {
  OurFile f(g_in.dir + "/ours-undo.gpkg");
  f.Fill();
  SearchSmallBox(f.cls.get());
  for (auto _ : state) {
    if (!timeUndo) state.PauseTiming();
    if (f.db->UndoEditOperation() != S_OK) Check(E_FAIL, "undo");
    SearchSmallBox(f.cls.get());
    if (!timeUndo) state.ResumeTiming();
    if (timeUndo) state.PauseTiming();
    if (f.db->RedoEditOperation() != S_OK) Check(E_FAIL, "redo");
    SearchSmallBox(f.cls.get());
    if (timeUndo) state.ResumeTiming();
  }
  Check(f.db->StopEditing(VARIANT_FALSE), "discard");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_in.lines.size()));
}
void BM_Ours_Undo100k(benchmark::State& state) {
  UndoRedo(state, true);
}
void BM_Ours_Redo100k(benchmark::State& state) {
  UndoRedo(state, false);
}

Box SearchBox(size_t k) {
  const auto& [x, y] = g_in.path[k % g_in.path.size()];
  const double h = g_in.box_side / 2;
  return {x - h, y - h, x + h, y + h};
}

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + static_cast<long>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// Runs search(box) once per path position and iteration; each call returns the features found.
template <class Search>
void TimeSearches(benchmark::State& state, Search search) {
  std::vector<double> ms;
  int64_t found = 0;
  size_t k = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    found += search(SearchBox(k++));
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  state.counters["p50_ms"] = Median(ms);
  state.counters["hits"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// Walks a cursor, reading every shape unless told not to; the number of features.
int64_t Walk(IFeatureCursor* cursor, bool shapes = true) {
  int64_t n = 0;
  for (;;) {
    ComPtr<IFeature> f;
    if (cursor->NextFeature(f.put()) != S_OK) break;
    if (shapes) {
      ComPtr<IGeometry> shape;
      Check(f->get_Shape(shape.put()), "shape");
      benchmark::DoNotOptimize(shape.get());
    }
    ++n;
  }
  return n;
}

struct OurReader {
  ComPtr<IDatabaseEdit> db;
  ComPtr<IFeatureClass> cls;
  OurReader() {
    Check(OpenDatabase(g_in.search_file.c_str(), kOpenExisting, db.put()), "open");
    Check(OpenFeatureClass(db.get(), g_in.table.c_str(), cls.put()), "open class");
  }
};

void BM_Ours_BoxSearch(benchmark::State& state) {
  OurReader r;
  auto filter = Make<ISpatialFilter>(kest::platform::data::CreateSpatialFilter);
  auto env = Make<IEnvelope>(CreateEnvelope);
  TimeSearches(state, [&](const Box& b) {
    // The corners put so that the box is never inverted on the way.
    (void)env->put_XMin(-1e300);
    (void)env->put_YMin(-1e300);
    (void)env->put_XMax(b.xmax);
    (void)env->put_YMax(b.ymax);
    (void)env->put_XMin(b.xmin);
    (void)env->put_YMin(b.ymin);
    Check(filter->put_Geometry(env.As<IGeometry>().get()), "filter");
    ComPtr<IFeatureCursor> cursor;
    Check(r.cls->Search(filter.As<IQueryFilter>().get(), cursor.put()), "search");
    return Walk(cursor.get());
  });
}

void OursFullScan(benchmark::State& state, bool shapes) {
  OurReader r;
  int64_t n = 0;
  for (auto _ : state) {
    ComPtr<IFeatureCursor> cursor;
    Check(r.cls->Search(nullptr, cursor.put()), "search");
    n = Walk(cursor.get(), shapes);
  }
  state.counters["features"] = static_cast<double>(n);
}
void BM_Ours_FullScan(benchmark::State& state) {
  OursFullScan(state, true);
}
void BM_Ours_FullScanWithoutShapes(benchmark::State& state) {
  OursFullScan(state, false);
}

#ifdef KEST_BENCH_GDAL

OGRGeometryH GdalLine(const Line& l) {
  auto part = [&](size_t first, LONG n) {
    OGRGeometryH g = OGR_G_CreateGeometry(wkbLineString);
    OGR_G_SetPointCount(g, n);
    for (LONG k = 0; k < n; ++k)
      OGR_G_SetPoint_2D(g, k, l.xy[2 * (first + static_cast<size_t>(k))],
                        l.xy[2 * (first + static_cast<size_t>(k)) + 1]);
    return g;
  };
  if (l.counts.size() == 1) return part(0, l.counts[0]);
  OGRGeometryH multi = OGR_G_CreateGeometry(wkbMultiLineString);
  size_t first = 0;
  for (LONG n : l.counts) {
    (void)OGR_G_AddGeometryDirectly(multi, part(first, n));
    first += static_cast<size_t>(n);
  }
  return multi;
}

// GDAL's side: a GeoPackage made, or opened, through its C API.
struct GdalFile {
  GDALDatasetH ds = nullptr;
  OGRLayerH layer = nullptr;

  static GdalFile Create(const std::string& file) {
    std::filesystem::remove(file);
    GdalFile g;
    GDALDriverH drv = GDALGetDriverByName("GPKG");
    g.ds = GDALCreate(drv, file.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
    if (!g.ds) Check(E_FAIL, "GDAL create");
    g.layer = GDALDatasetCreateLayer(g.ds, "lines", nullptr, wkbLineString, nullptr);
    OGRFieldDefnH fd = OGR_Fld_Create("name", OFTString);
    (void)OGR_L_CreateField(g.layer, fd, TRUE);
    OGR_Fld_Destroy(fd);
    return g;
  }
  static GdalFile Open(const std::string& file, bool update) {
    GdalFile g;
    g.ds = GDALOpenEx(file.c_str(), GDAL_OF_VECTOR | (update ? GDAL_OF_UPDATE : 0), nullptr,
                      nullptr, nullptr);
    if (!g.ds) Check(E_FAIL, "GDAL open");
    g.layer = GDALDatasetGetLayer(g.ds, 0);
    return g;
  }
  // Every line in one transaction; with keepIds the features get ids 1, 2, ... explicitly.
  void Insert(bool keepIds) {
    (void)GDALDatasetStartTransaction(ds, FALSE);
    OGRFeatureDefnH defn = OGR_L_GetLayerDefn(layer);
    GIntBig id = 0;
    for (const Line& l : g_in.lines) {
      OGRFeatureH f = OGR_F_Create(defn);
      (void)OGR_F_SetGeometryDirectly(f, GdalLine(l));
      OGR_F_SetFieldString(f, 0, "road");
      if (keepIds) OGR_F_SetFID(f, ++id);
      if (OGR_L_CreateFeature(layer, f) != OGRERR_NONE) Check(E_FAIL, "GDAL insert");
      OGR_F_Destroy(f);
    }
    (void)GDALDatasetCommitTransaction(ds);
  }
  void DeleteAll() {
    (void)GDALDatasetStartTransaction(ds, FALSE);
    OGRLayerH r = GDALDatasetExecuteSQL(ds, "DELETE FROM lines", nullptr, nullptr);
    if (r) GDALDatasetReleaseResultSet(ds, r);
    (void)GDALDatasetCommitTransaction(ds);
  }
  void Close() {
    if (ds) GDALClose(ds);
    ds = nullptr;
  }
};

void BM_Gdal_Insert100kAndSave(benchmark::State& state) {
  const std::string file = g_in.dir + "/gdal-insert.gpkg";
  double growth = 0;
  for (auto _ : state) {
    state.PauseTiming();
    GdalFile g = GdalFile::Create(file);
    ResetPeak();
    const long before = ResidentKb();
    state.ResumeTiming();
    g.Insert(false);
    g.Close();
    state.PauseTiming();
    growth = std::max(growth, (PeakKb() - before) / 1024.0);
    state.ResumeTiming();
  }
  state.counters["mem_mb"] = growth;
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_in.lines.size()));
}

void GdalDeleteInsert(benchmark::State& state, bool timeDelete) {
  const std::string file = g_in.dir + "/gdal-undo.gpkg";
  GdalFile g = GdalFile::Create(file);
  g.Insert(true);
  g.Close();
  g = GdalFile::Open(file, true);
  for (auto _ : state) {
    if (!timeDelete) state.PauseTiming();
    g.DeleteAll();
    if (!timeDelete) state.ResumeTiming();
    if (timeDelete) state.PauseTiming();
    g.Insert(true);
    if (timeDelete) state.ResumeTiming();
  }
  g.Close();
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_in.lines.size()));
}
void BM_Gdal_Undo100k(benchmark::State& state) {
  GdalDeleteInsert(state, true);
}
void BM_Gdal_Redo100k(benchmark::State& state) {
  GdalDeleteInsert(state, false);
}

int64_t GdalWalk(OGRLayerH layer) {
  int64_t n = 0;
  OGR_L_ResetReading(layer);
  while (OGRFeatureH f = OGR_L_GetNextFeature(layer)) {
    benchmark::DoNotOptimize(OGR_F_GetGeometryRef(f));
    OGR_F_Destroy(f);
    ++n;
  }
  return n;
}

void BM_Gdal_BoxSearch(benchmark::State& state) {
  GdalFile g = GdalFile::Open(g_in.search_file, false);
  TimeSearches(state, [&](const Box& b) {
    OGR_L_SetSpatialFilterRect(g.layer, b.xmin, b.ymin, b.xmax, b.ymax);
    return GdalWalk(g.layer);
  });
  g.Close();
}

void GdalFullScan(benchmark::State& state, bool shapes) {
  GdalFile g = GdalFile::Open(g_in.search_file, false);
  if (!shapes) {
    const char* ignored[] = {"OGR_GEOMETRY", nullptr};
    (void)OGR_L_SetIgnoredFields(g.layer, ignored);
  }
  int64_t n = 0;
  for (auto _ : state) n = GdalWalk(g.layer);
  state.counters["features"] = static_cast<double>(n);
  g.Close();
}
void BM_Gdal_FullScan(benchmark::State& state) {
  GdalFullScan(state, true);
}
void BM_Gdal_FullScanWithoutShapes(benchmark::State& state) {
  GdalFullScan(state, false);
}

#endif  // KEST_BENCH_GDAL

// Writes the search file from the lines: through GDAL when it is there (the files of the peers'
// measurements are GDAL's), else through this component.
void WriteSearchFile(const std::string& file) {
#ifdef KEST_BENCH_GDAL
  GdalFile g = GdalFile::Create(file);
  g.Insert(false);
  g.Close();
#else
  OurFile f(file);
  f.Fill();
  Check(f.db->StopEditing(VARIANT_TRUE), "save");
#endif
}

// The lines of the first feature table of a given file, its extent and row count.
void ReadGivenFile(const std::string& file) {
  ComPtr<IDatabaseEdit> db;
  Check(OpenDatabase(file.c_str(), kOpenExisting, db.put()), "open --gpkg");
  std::vector<std::u16string> names;
  Check(ListFeatureClasses(db.get(), &names), "list classes");
  if (names.empty()) Check(E_INVALIDARG, "a feature table in --gpkg");
  g_in.table = names.front();
  ComPtr<IFeatureClass> cls;
  Check(OpenFeatureClass(db.get(), g_in.table.c_str(), cls.put()), "open class");
  LONG type = 0;
  Check(cls->get_ShapeType(&type), "shape type");
  ComPtr<IFeatureCursor> cursor;
  Check(cls->Search(nullptr, cursor.put()), "search");
  g_in.extent = {1e300, 1e300, -1e300, -1e300};
  std::vector<Line> lines;
  for (;;) {
    ComPtr<IFeature> f;
    if (cursor->NextFeature(f.put()) != S_OK) break;
    ++g_in.rows;
    ComPtr<IGeometry> shape;
    if (f->get_Shape(shape.put()) != S_OK || !shape) continue;
    ComPtr<IEnvelope> env;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (SUCCEEDED(shape->get_Envelope(env.put())) && SUCCEEDED(env->get_XMin(&x0)) &&
        SUCCEEDED(env->get_YMin(&y0)) && SUCCEEDED(env->get_XMax(&x1)) &&
        SUCCEEDED(env->get_YMax(&y1))) {
      g_in.extent = {std::min(g_in.extent.xmin, x0), std::min(g_in.extent.ymin, y0),
                     std::max(g_in.extent.xmax, x1), std::max(g_in.extent.ymax, y1)};
    }
    if (type != kGeometryPolyline) continue;
    kest::Variant coords, counts;
    auto arrays = shape.As<ICoordinateArrays>();
    if (!arrays || FAILED(arrays->QueryCoordinateArrays(&coords, &counts, nullptr))) continue;
    Line l;
    void* data = nullptr;
    LONG lo = 0, hi = -1;
    (void)SafeArrayGetLBound(counts.parray, 1, &lo);
    (void)SafeArrayGetUBound(counts.parray, 1, &hi);
    (void)SafeArrayAccessData(counts.parray, &data);
    const std::vector<LONG> layout(static_cast<LONG*>(data),
                                   static_cast<LONG*>(data) + (hi - lo + 1));
    (void)SafeArrayUnaccessData(counts.parray);
    // Lines of plain vertices only: the peer is given the same lines.
    const size_t parts = layout.size() > 1 ? static_cast<size_t>(layout[1]) : 0;
    if (layout.size() < 2 + parts) continue;
    l.counts.assign(layout.begin() + 2, layout.begin() + 2 + static_cast<long>(parts));
    if (std::any_of(layout.begin() + 2 + static_cast<long>(parts), layout.end(),
                    [](LONG code) { return code != kCoordVertex; }))
      continue;
    (void)SafeArrayGetLBound(coords.parray, 1, &lo);
    (void)SafeArrayGetUBound(coords.parray, 1, &hi);
    (void)SafeArrayAccessData(coords.parray, &data);
    l.xy.assign(static_cast<double*>(data), static_cast<double*>(data) + (hi - lo + 1));
    (void)SafeArrayUnaccessData(coords.parray);
    lines.push_back(std::move(l));
  }
  if (!lines.empty()) g_in.lines = std::move(lines);
}

std::vector<std::pair<double, double>> ReadPath(const std::string& file) {
  std::ifstream in(file);
  if (!in) Check(E_INVALIDARG, "reading --path");
  std::vector<std::pair<double, double>> out;
  std::string line;
  while (std::getline(in, line)) {
    if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    std::istringstream s(line);
    double x, y;
    if (s >> x >> y) out.push_back({x, y});
  }
  if (out.empty()) Check(E_INVALIDARG, "positions in --path");
  return out;
}

// A path across the extent: a diagonal that winds back and forth.
std::vector<std::pair<double, double>> GeneratedPath(const Box& e) {
  std::vector<std::pair<double, double>> out;
  for (int k = 0; k < kPathPositions; ++k) {
    const double t = (k + 0.5) / kPathPositions;
    const double x = e.xmin + (e.xmax - e.xmin) * (0.1 + 0.8 * t);
    const double y = e.ymin + (e.ymax - e.ymin) * (0.5 + 0.35 * std::sin(t * 6 * M_PI));
    out.push_back({x, y});
  }
  return out;
}

// Takes --gpkg, --path and --keep out of argv.
void Prepare(int* argc, char** argv) {
  std::string gpkg, path, keep;
  int out = 1;
  for (int i = 1; i < *argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name, std::string* into) {
      const std::string flag = std::string("--") + name;
      if (a == flag && i + 1 < *argc) {
        *into = argv[++i];
        return true;
      }
      if (a.rfind(flag + "=", 0) == 0) {
        *into = a.substr(flag.size() + 1);
        return true;
      }
      return false;
    };
    if (value("gpkg", &gpkg) || value("path", &path) || value("keep", &keep)) continue;
    argv[out++] = argv[i];
  }
  *argc = out;
  char pattern[] = "/tmp/bench-data-XXXXXX";
  g_in.dir = mkdtemp(pattern);
  g_in.lines = GeneratedLines();
  if (!gpkg.empty()) {
    g_in.search_file = gpkg;
    ReadGivenFile(gpkg);
  } else {
    g_in.search_file = g_in.dir + "/search.gpkg";
    WriteSearchFile(g_in.search_file);
    g_in.rows = kFeatures;
    g_in.extent = {0, 0, (kColumns - 1) * 10.0 + 0.8 * (kVertices - 1),
                   (kFeatures / kColumns) * 10.0 + 3.6};
  }
  g_in.path = path.empty() ? GeneratedPath(g_in.extent) : ReadPath(path);
  const double area = (g_in.extent.xmax - g_in.extent.xmin) * (g_in.extent.ymax - g_in.extent.ymin);
  g_in.box_side = std::sqrt(area * std::min(1.0, kSearchHits / std::max<double>(1, g_in.rows)));
  if (!keep.empty()) {
    std::filesystem::create_directories(keep);
    if (gpkg.empty())
      std::filesystem::copy_file(g_in.search_file, keep + "/lines.gpkg",
                                 std::filesystem::copy_options::overwrite_existing);
    std::ofstream p(keep + "/path.txt");
    p << "# pointer path: x y in map units; search boxes " << g_in.box_side << " wide\n";
    p.precision(17);
    for (const auto& [x, y] : g_in.path) p << x << ' ' << y << '\n';
  }
}

}  // namespace

int main(int argc, char** argv) {
#ifdef KEST_BENCH_GDAL
  GDALAllRegister();
#endif
  Prepare(&argc, argv);
  // Each insert, undo and redo moves 100,000 rows; three runs of each are enough to see the
  // spread. The searches run once per path position.
  const auto few = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(3);
  };
  const auto searches = [](benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->Iterations(static_cast<int64_t>(g_in.path.size()));
  };
  few(benchmark::RegisterBenchmark("Ours/Insert100kAndSave", BM_Ours_Insert100kAndSave));
  few(benchmark::RegisterBenchmark("Ours/Undo100k", BM_Ours_Undo100k));
  few(benchmark::RegisterBenchmark("Ours/Redo100k", BM_Ours_Redo100k));
  searches(benchmark::RegisterBenchmark("Ours/BoxSearch", BM_Ours_BoxSearch));
  few(benchmark::RegisterBenchmark("Ours/FullScan", BM_Ours_FullScan));
  few(benchmark::RegisterBenchmark("Ours/FullScanWithoutShapes", BM_Ours_FullScanWithoutShapes));
#ifdef KEST_BENCH_GDAL
  few(benchmark::RegisterBenchmark("Gdal/Insert100kAndSave", BM_Gdal_Insert100kAndSave));
  few(benchmark::RegisterBenchmark("Gdal/Undo100k", BM_Gdal_Undo100k));
  few(benchmark::RegisterBenchmark("Gdal/Redo100k", BM_Gdal_Redo100k));
  searches(benchmark::RegisterBenchmark("Gdal/BoxSearch", BM_Gdal_BoxSearch));
  few(benchmark::RegisterBenchmark("Gdal/FullScan", BM_Gdal_FullScan));
  few(benchmark::RegisterBenchmark("Gdal/FullScanWithoutShapes", BM_Gdal_FullScanWithoutShapes));
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(g_in.dir, ec);
  return 0;
}
