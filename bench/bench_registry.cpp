// Creation by ProgID through the registry, as a host creates a class: CLSIDFromProgID and then
// CoCreateInstance, on a store holding the platform library's classes (about 40 KB). The store
// does not change while the loop runs, so no call needs to read the file again.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "kestplatform/geometry.h"
#include "kestrt/creation.h"

namespace {

// A store of the benchmark's own with the platform library registered in it.
class PlatformRegistry {
 public:
  PlatformRegistry() {
    char dir[] = "/tmp/kest-bench-registry-XXXXXX";
    if (!mkdtemp(dir)) return;
    dir_ = dir;
    setenv("KEST_REGISTRY", (dir_ + "/registry").c_str(), 1);
    void* library = dlopen(KEST_PLATFORM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) return;
    auto registerServer = reinterpret_cast<HRESULT (*)()>(dlsym(library, "DllRegisterServer"));
    ok_ = registerServer && SUCCEEDED(registerServer());
  }
  ~PlatformRegistry() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  bool ok() const { return ok_; }

 private:
  std::string dir_;
  bool ok_ = false;
};

PlatformRegistry& Registry() {
  static PlatformRegistry registry;
  return registry;
}

void BM_CLSIDFromProgID(benchmark::State& state) {
  if (!Registry().ok()) return state.SkipWithError("the platform could not be registered");
  CLSID clsid{};
  for (auto _ : state) {
    if (FAILED(CLSIDFromProgID(u"KestPlatform.Point", &clsid)))
      return state.SkipWithError("CLSIDFromProgID failed");
    benchmark::DoNotOptimize(clsid);
  }
}
BENCHMARK(BM_CLSIDFromProgID);

void BM_CreateByProgID(benchmark::State& state) {
  if (!Registry().ok()) return state.SkipWithError("the platform could not be registered");
  for (auto _ : state) {
    CLSID clsid{};
    kest::ComPtr<IPoint> point;
    if (FAILED(CLSIDFromProgID(u"KestPlatform.Point", &clsid)) ||
        FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IPoint, point.put_void())))
      return state.SkipWithError("creation by ProgID failed");
    benchmark::DoNotOptimize(point.get());
  }
}
BENCHMARK(BM_CreateByProgID);

}  // namespace

BENCHMARK_MAIN();
