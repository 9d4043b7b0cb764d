// What a host may do from several threads at once: create objects of every class by ProgID
// through the registry and dlopen, lock and unlock class factories and release the objects,
// each object used by the one thread that made it. libKestEdit.so and libKestPlatform.so (whose
// objects every tool creates in its constructor) are registered into a registry of this test's
// own. Run under the sanitizers of the test build; a ThreadSanitizer build finds the races.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "expected_keys.h"
#include "kestedit/kestedit.h"
#include "kestrt/automation.h"
#include "kestrt/creation.h"
#include "support/registered_host.h"

namespace kest::edit {
namespace {

using expected::kExpectedClasses;

constexpr int kThreads = 8;
constexpr int kRounds = 6;

class ThreadsHost : public kest::test::RegisteredHost {
 protected:
  ThreadsHost() : RegisteredHost("kest-threads-host") {}
};

// What one thread did wrong, kept for the main thread to report (gtest's checks are made there).
struct Faults {
  std::atomic<int> count{0};
  std::atomic<HRESULT> last{S_OK};
  void Add(HRESULT hr) {
    ++count;
    last = hr;
  }
};

// One thread: every class, starting at a class of its own so that the threads create different
// classes at the same moment; half of the objects made through a locked class factory.
void CreateAndRelease(int thread, Faults* faults) {
  const int n = static_cast<int>(std::size(kExpectedClasses));
  for (int round = 0; round < kRounds; ++round) {
    std::vector<ComPtr<IUnknown>> alive;
    for (int k = 0; k < n; ++k) {
      const auto& c = kExpectedClasses[(thread + k) % n];
      const std::u16string progid = u"KestEditor." + Utf8ToUtf16(c.name) + u".1";
      CLSID clsid{};
      HRESULT hr = CLSIDFromProgID(progid.c_str(), &clsid);
      if (FAILED(hr)) {
        faults->Add(hr);
        continue;
      }
      ComPtr<IUnknown> object;
      if ((thread + round + k) % 2 == 0) {
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, object.put_void());
      } else {
        ComPtr<IClassFactory> factory;
        hr = CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                              factory.put_void());
        if (SUCCEEDED(hr)) hr = factory->LockServer(1);
        if (SUCCEEDED(hr)) {
          hr = factory->CreateInstance(nullptr, IID_IUnknown, object.put_void());
          const HRESULT unlocked = factory->LockServer(0);
          if (SUCCEEDED(hr)) hr = unlocked;
        }
      }
      if (FAILED(hr) || !object) {
        faults->Add(FAILED(hr) ? hr : E_POINTER);
        continue;
      }
      alive.push_back(std::move(object));
    }
    // Released in another order than made, some while other threads create the same class.
    while (!alive.empty()) {
      alive.erase(alive.begin() + static_cast<long>((thread * 7 + alive.size()) % alive.size()));
    }
  }
}

TEST_F(ThreadsHost, EveryClassCreatedAndReleasedFromSeveralThreadsAtOnce) {
  Faults faults;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(CreateAndRelease, t, &faults);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(0, faults.count.load()) << "last failure 0x" << std::hex << faults.last.load();

  // Every object and every factory lock has gone: the module's lock count is back at 0.
  void* module = dlopen(kest::test::FullPath(kest::test::kModuleLibrary).c_str(),
                        RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  ASSERT_NE(nullptr, module) << "the module was loaded by the creations";
  auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(module, "DllCanUnloadNow"));
  ASSERT_NE(nullptr, can_unload);
  EXPECT_EQ(S_OK, can_unload());
  dlclose(module);
}

}  // namespace
}  // namespace kest::edit
