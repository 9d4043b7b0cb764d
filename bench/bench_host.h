// What the host-style benchmarks share: the module and the platform registered into a registry
// file of the run and created by ProgID, the input files (--gpkg FILE: a GeoPackage whose feature
// classes are the snap layers; --path FILE: a pointer path of "x y" pixel positions, one a line),
// the generated data sets and paths used without them, and the figures of a series of moves.
#pragma once

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kestedit/kestedit.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestrt/creation.h"

namespace kest::bench {

using kest::ComPtr;

// The input files named on the command line; empty when not given.
struct Inputs {
  std::string gpkg;
  std::string path;
};

inline Inputs& GivenInputs() {
  static Inputs inputs;
  return inputs;
}

// Takes --gpkg FILE and --path FILE (also --gpkg=FILE) out of the arguments, so that Google
// Benchmark sees only its own.
inline void TakeInputs(int* argc, char** argv) {
  int out = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string a = argv[i];
    std::string* target = nullptr;
    std::string value;
    for (auto [name, slot] :
         {std::pair{"--gpkg", &GivenInputs().gpkg}, std::pair{"--path", &GivenInputs().path}}) {
      const std::string n = name;
      if (a == n && i + 1 < *argc) {
        target = slot;
        value = argv[++i];
      } else if (a.rfind(n + "=", 0) == 0) {
        target = slot;
        value = a.substr(n.size() + 1);
      }
    }
    if (target) {
      *target = value;
      continue;
    }
    argv[out++] = argv[i];
  }
  *argc = out;
}

// Registers libKestEdit.so and libKestPlatform.so (in ../lib beside the program) into a registry
// file of this process, as kestreg does for a host. Once per process.
inline HRESULT RegisterLibraries() {
  static const HRESULT result = []() -> HRESULT {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return E_FAIL;
    const std::filesystem::path lib = program.parent_path().parent_path() / "lib";
    const std::string registry = (std::filesystem::temp_directory_path() /
                                  ("kest-bench-registry-" + std::to_string(getpid())))
                                     .string();
    std::filesystem::remove(registry, error);
    if (setenv("KEST_REGISTRY", registry.c_str(), 1) != 0) return E_FAIL;
    for (const char* name : {"libKestPlatform.so", "libKestEdit.so"}) {
      void* library = dlopen((lib / name).c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!library) return CO_E_DLLNOTFOUND;
      auto registerServer =
          reinterpret_cast<DllRegisterServerFn>(dlsym(library, "DllRegisterServer"));
      if (!registerServer) return CO_E_ERRORINDLL;
      const HRESULT hr = registerServer();
      if (FAILED(hr)) return hr;
    }
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove(getenv("KEST_REGISTRY"), ignored);
    });
    return S_OK;
  }();
  return result;
}

inline bool Ready(benchmark::State& state) {
  if (SUCCEEDED(RegisterLibraries())) return true;
  state.SkipWithError("the module and the platform could not be registered");
  return false;
}

template <class I>
ComPtr<I> CreateByProgId(const char16_t* progid) {
  CLSID clsid{};
  ComPtr<I> object;
  if (FAILED(CLSIDFromProgID(progid, &clsid)) ||
      FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, kest::IidOfV<I>, object.put_void())))
    object.reset();
  return object;
}

template <class I>
ComPtr<I> New(REFCLSID clsid) {
  ComPtr<I> object;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kest::IidOfV<I>,
                              object.put_void())))
    object.reset();
  return object;
}

inline ComPtr<IPoint> Pt(double x, double y) {
  auto p = New<IPoint>(CLSID_Point);
  if (p) (void)p->PutCoords(x, y);
  return p;
}

// A polyline of one path through the points, or a polygon of one ring through them (closed).
inline ComPtr<IGeometry> MakePart(const std::vector<std::pair<double, double>>& pts, bool area) {
  auto part = New<IPointCollection>(area ? CLSID_Ring : CLSID_Path);
  for (auto [x, y] : pts) (void)part->AddPoint(Pt(x, y).get());
  if (area) (void)part->AddPoint(Pt(pts.front().first, pts.front().second).get());
  auto shape = New<IGeometryCollection>(area ? CLSID_Polygon : CLSID_Polyline);
  (void)shape->AddGeometry(part.As<IGeometry>().get());
  return shape.As<IGeometry>();
}

// An open GeoPackage with its feature classes and the bounds of their features.
struct Data {
  std::string file;
  bool own = false;  // made by the benchmark, removed at the end
  ComPtr<IDatabaseEdit> db;
  std::vector<ComPtr<IFeatureClass>> classes;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  long features = 0;

  ~Data() {
    classes.clear();
    db.reset();
    if (own) {
      std::error_code ignored;
      std::filesystem::remove(file, ignored);
    }
  }
};

// Opens the given GeoPackage: every feature class, the bounds and count of its features.
inline bool OpenData(const std::string& file, Data* d) {
  d->file = file;
  if (FAILED(
          kest::platform::OpenDatabase(file.c_str(), kest::platform::kOpenExisting, d->db.put())))
    return false;
  std::vector<std::u16string> names;
  if (FAILED(kest::platform::ListFeatureClasses(d->db.get(), &names))) return false;
  bool first = true;
  auto env = New<IEnvelope>(CLSID_Envelope);
  for (const std::u16string& name : names) {
    ComPtr<IFeatureClass> cls;
    if (FAILED(kest::platform::OpenFeatureClass(d->db.get(), name.c_str(), cls.put()))) continue;
    ComPtr<IFeatureCursor> cursor;
    if (FAILED(cls->Search(nullptr, cursor.put())) || !cursor) continue;
    for (;;) {
      ComPtr<IFeature> f;
      if (cursor->NextFeature(f.put()) != S_OK || !f) break;
      ComPtr<IGeometry> shape;
      if (FAILED(f->get_Shape(shape.put())) || !shape || FAILED(shape->QueryEnvelope(env.get())))
        continue;
      double a = 0, b = 0, c = 0, e = 0;
      (void)env->get_XMin(&a);
      (void)env->get_YMin(&b);
      (void)env->get_XMax(&c);
      (void)env->get_YMax(&e);
      if (first) {
        d->xmin = a, d->ymin = b, d->xmax = c, d->ymax = e;
        first = false;
      }
      d->xmin = std::min(d->xmin, a), d->ymin = std::min(d->ymin, b);
      d->xmax = std::max(d->xmax, c), d->ymax = std::max(d->ymax, e);
      ++d->features;
    }
    d->classes.push_back(cls);
  }
  return !d->classes.empty();
}

// Makes a GeoPackage of the given classes (name, shape type) and fills it: make(i) gives feature
// i's class index and shape, for i from 0 to n - 1, all written in one edit operation.
inline bool MakeData(const std::string& tag, long n,
                     const std::vector<std::pair<std::u16string, LONG>>& classes,
                     const std::function<std::pair<size_t, ComPtr<IGeometry>>(long)>& make,
                     Data* d) {
  d->file = (std::filesystem::temp_directory_path() /
             ("kest-bench-" + tag + "-" + std::to_string(getpid()) + ".gpkg"))
                .string();
  d->own = true;
  std::error_code ignored;
  std::filesystem::remove(d->file, ignored);
  if (FAILED(
          kest::platform::OpenDatabase(d->file.c_str(), kest::platform::kOpenCreate, d->db.put())))
    return false;
  for (const auto& [name, type] : classes) {
    kest::platform::FeatureClassSpec spec;
    spec.name = name;
    spec.shape_type = type;
    ComPtr<IFeatureClass> cls;
    if (FAILED(kest::platform::CreateFeatureClass(d->db.get(), spec, cls.put()))) return false;
    d->classes.push_back(cls);
  }
  if (FAILED(d->db->StartEditing()) || FAILED(d->db->StartEditOperation())) return false;
  for (long i = 0; i < n; ++i) {
    auto [index, shape] = make(i);
    ComPtr<IFeature> f;
    if (FAILED(d->classes[index]->CreateFeature(f.put())) || FAILED(f->put_Shape(shape.get())) ||
        FAILED(f->Store()))
      return false;
  }
  if (FAILED(d->db->StopEditOperation()) || FAILED(d->db->StopEditing(VARIANT_TRUE))) return false;
  d->features = n;
  return true;
}

using PixelPath = std::vector<std::pair<LONG, LONG>>;

// The path of the file given with --path: "x y" pixel positions, one a line.
inline PixelPath ReadPath(const std::string& file) {
  PixelPath path;
  std::ifstream in(file);
  double x, y;
  while (in >> x >> y) path.push_back({std::lround(x), std::lround(y)});
  return path;
}

// A wandering pointer of small steps (0.5 to 4 pixels) over a view of width x height pixels that
// turns back at the view's edges, which it reaches (so that the snap box leaves the cached box).
inline PixelPath WanderingPath(LONG width, LONG height, int moves, unsigned seed = 99) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> turn(-0.6, 0.6), step(0.5, 4);
  PixelPath path;
  double x = width / 2.0, y = height / 2.0, heading = 0.3;
  // Long straight runs now and then, so that the pointer crosses the view and meets its edges.
  for (int i = 0; i < moves; ++i) {
    if (i % 200 < 150) heading += turn(rng);
    x += std::cos(heading) * step(rng) * (i % 200 < 150 ? 1 : 4);
    y += std::sin(heading) * step(rng) * (i % 200 < 150 ? 1 : 4);
    if (x < 0 || y < 0 || x > width - 1 || y > height - 1) {
      heading += M_PI;
      x = std::clamp(x, 0.0, width - 1.0);
      y = std::clamp(y, 0.0, height - 1.0);
    }
    path.push_back({std::lround(x), std::lround(y)});
  }
  return path;
}

// The figures of a series of timed moves, in microseconds.
struct Moves {
  std::vector<double> us;
  void Report(benchmark::State& state, const std::string& prefix = "") const {
    if (us.empty()) return;
    std::vector<double> s = us;
    std::sort(s.begin(), s.end());
    state.counters[prefix + "p50_us"] = s[s.size() / 2];
    state.counters[prefix + "p95_us"] = s[s.size() * 95 / 100];
    state.counters[prefix + "max_us"] = s.back();
    state.counters[prefix + "over_16.7ms"] =
        static_cast<double>(std::count_if(s.begin(), s.end(), [](double v) { return v > 16700; }));
  }
};

template <class F>
double TimeUs(F&& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

// Bytes of the heap in use now.
inline double HeapInUse() {
  return static_cast<double>(mallinfo2().uordblks);
}

// A host's map of width x height pixels centred on (cx, cy) at the given map units per pixel.
inline ComPtr<IMap> MakeMap(LONG width, LONG height, double cx, double cy, double unitsPerPixel) {
  ComPtr<IMap> map;
  const double hw = width * unitsPerPixel / 2, hh = height * unitsPerPixel / 2;
  if (FAILED(
          kest::platform::CreateMap(width, height, cx - hw, cy - hh, cx + hw, cy + hh, map.put())))
    map.reset();
  return map;
}

// The main program of a host-style benchmark: takes the input files out of the arguments, then
// runs the benchmarks Google Benchmark is asked for. 1 when an argument is not known.
inline int RunBenchmarks(int argc, char** argv) {
  TakeInputs(&argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

}  // namespace kest::bench
