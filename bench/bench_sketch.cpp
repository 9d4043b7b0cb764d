// A long sketch drawn as a host draws it: libKestEdit.so and libKestPlatform.so registered with
// kestreg into a registry of this program's own, the edit provider and the line tool created by
// ProgID, a map of 800 x 600 pixels, and N left clicks (a move, a press and a release each) along
// a zigzag that never repeats a pixel. The host empties the display's draw log after every click,
// so what grows is the sketch and its undo steps.
// - LineToolClicks/N: peak_MB is the peak resident memory of the process that drew the sketch
//   (each size runs in a child process of its own), max_click_ms the slowest click (move, press
//   and release), mean_click_ms the mean, and steps the private stack's entries afterwards.
#include <benchmark/benchmark.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_objects.h"
#include "kestedit/kestedit.h"
#include "kestplatform/display.h"
#include "kestrt/creation.h"

namespace {

namespace fs = std::filesystem;
using kest::ComPtr;
using kest::bench::CreateByProgId;

constexpr LONG kWidth = 800, kHeight = 600;

// The programs and libraries next to this program's own folder.
fs::path BuildDir() {
  char self[PATH_MAX];
  if (!realpath("/proc/self/exe", self)) return {};
  return fs::path(self).parent_path().parent_path();
}

// Registers both libraries into a new registry once per process.
bool RegisterOnce() {
  static const bool done = [] {
    const fs::path build = BuildDir();
    static char pattern[] = "/tmp/bench_sketch.XXXXXX";
    if (!mkdtemp(pattern)) return false;
    // The registry goes with the program (a child process leaves through _exit).
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(pattern, ignored);
    });
    const std::string registry = std::string(pattern) + "/registry";
    setenv("KEST_REGISTRY", registry.c_str(), 1);
    for (const char* library : {"libKestEdit.so", "libKestPlatform.so"}) {
      const std::string command = (build / "bin" / "kestreg").string() + " register " +
                                  (build / "lib" / library).string() + " >/dev/null 2>&1";
      if (std::system(command.c_str()) != 0) return false;
    }
    return true;
  }();
  return done;
}

struct Figures {
  double peakMb = 0;
  double maxClickMs = 0;
  double meanClickMs = 0;
  long steps = 0;
  int failed = 0;
};

// Draws the sketch in this process and measures it.
Figures DrawSketch(int clicks) {
  Figures f;
  ComPtr<IMap> map;
  if (FAILED(kest::platform::CreateMap(kWidth, kHeight, 0, 0, kWidth, kHeight, map.put()))) {
    f.failed = 1;
    return f;
  }
  auto provider = CreateByProgId<IEditProvider>(u"KestEditor.EditProvider.1");
  auto tool = CreateByProgId<IEditTool>(u"KestEditor.LineTool.1");
  if (!provider || !tool || FAILED(provider->put_Map(map.get())) ||
      tool->Activate(provider.get()) != S_OK) {
    f.failed = 1;
    return f;
  }
  double total = 0;
  for (int i = 0; i < clicks; ++i) {
    // Rows of 700 pixels, 2 pixels apart, walked back and forth 5 pixels at a time.
    const int column = i % 140, row = i / 140;
    const LONG x = 50 + 5 * (row % 2 ? 139 - column : column), y = 20 + 2 * (row % 280);
    const auto start = std::chrono::steady_clock::now();
    // The press is the click; the move and the release only move the rubber line and the cursor.
    (void)tool->OnMouseMove(0, 0, x, y);
    if (tool->OnMouseDown(1, 0, x, y) != S_OK) ++f.failed;
    (void)tool->OnMouseUp(1, 0, x, y);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    f.maxClickMs = std::max(f.maxClickMs, ms);
    total += ms;
    (void)kest::platform::ClearDrawLog(map.get());  // a log kept longer only costs memory
  }
  f.meanClickMs = clicks ? total / clicks : 0;
  LONG steps = 0;
  if (auto stack = tool.As<IOperationStack>(); stack && SUCCEEDED(stack->get_Count(&steps)))
    f.steps = steps;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  f.peakMb = usage.ru_maxrss / 1024.0;  // kilobytes on Linux
  return f;
}

// Runs DrawSketch in a child process, so that the peak memory is the sketch's alone.
Figures DrawSketchInChild(int clicks) {
  Figures f;
  int channel[2];
  if (pipe(channel) != 0) {
    f.failed = 1;
    return f;
  }
  const pid_t child = fork();
  if (child == 0) {
    close(channel[0]);
    const Figures measured = DrawSketch(clicks);
    const ssize_t written = write(channel[1], &measured, sizeof measured);
    _exit(written == static_cast<ssize_t>(sizeof measured) ? 0 : 1);
  }
  close(channel[1]);
  if (child < 0 || read(channel[0], &f, sizeof f) != static_cast<ssize_t>(sizeof f)) f.failed = 1;
  close(channel[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return f;
}

void LineToolClicks(benchmark::State& state) {
  if (!RegisterOnce()) {
    state.SkipWithError("registering the libraries failed");
    return;
  }
  const int clicks = static_cast<int>(state.range(0));
  Figures f;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    f = DrawSketchInChild(clicks);
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  if (f.failed) state.SkipWithError("a click was refused or the child failed");
  state.counters["peak_MB"] = f.peakMb;
  state.counters["max_click_ms"] = f.maxClickMs;
  state.counters["mean_click_ms"] = f.meanClickMs;
  state.counters["steps"] = static_cast<double>(f.steps);
}
BENCHMARK(LineToolClicks)
    ->Arg(1000)
    ->Arg(4000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
