// Creation by class id and ProgID through the registry and dlopen of the test component library
// (this program is not linked against it), the process's own class table, and unloading.
#include "kestrt/creation.h"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "kestrt/automation.h"
#include "kestrt/object.h"
#include "testlib/temp_registry.h"
#include "testlib/testcomp.h"

namespace {

constexpr char kLibrary[] = KEST_TEST_COMPONENT;
const std::string kClassKey = "CLSID\\" + kest::FormatGuid(CLSID_TestCounter);

bool LibraryLoaded() {
  void* h = dlopen(kLibrary, RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

class Creation : public TempRegistry {
 protected:
  void SetUp() override {
    TempRegistry::SetUp();
    // Registers through the library's own entry point, then lets it go again.
    void* h = dlopen(kLibrary, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, h) << dlerror();
    auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(h, "DllRegisterServer"));
    ASSERT_NE(nullptr, reg);
    ASSERT_EQ(S_OK, reg());
    dlclose(h);
    CoFreeUnusedLibrariesEx(0, 0);
    ASSERT_FALSE(LibraryLoaded());
  }
  void TearDown() override {
    CoFreeUnusedLibrariesEx(0, 0);
    TempRegistry::TearDown();
  }

  static kest::ComPtr<ITestCounter> NewCounter(DWORD context = CLSCTX_INPROC_SERVER) {
    kest::ComPtr<ITestCounter> counter;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_TestCounter, nullptr, context, IID_ITestCounter,
                                     counter.put_void()));
    return counter;
  }
  static LONG Next(ITestCounter* counter) {
    LONG v = -1;
    EXPECT_EQ(S_OK, counter->Next(&v));
    return v;
  }
};

TEST_F(Creation, ByClassIdLoadsTheRegisteredLibrary) {
  auto counter = NewCounter();
  ASSERT_TRUE(counter);
  EXPECT_TRUE(LibraryLoaded());
  EXPECT_EQ(1, Next(counter.get()));
  EXPECT_EQ(2, Next(counter.get()));
  // The class object comes from the same library.
  kest::ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr,
                                   IID_IClassFactory, factory.put_void()));
  kest::ComPtr<ITestCounter> second;
  ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_ITestCounter, second.put_void()));
  EXPECT_EQ(1, Next(second.get()));
}

TEST_F(Creation, AnyContextWithInProcessServersIsAccepted) {
  struct Case {
    DWORD context;
    HRESULT expected;
  };
  const Case cases[] = {
      {CLSCTX_INPROC_SERVER, S_OK},
      {CLSCTX_ALL, S_OK},
      {CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, S_OK},
      {CLSCTX_LOCAL_SERVER, REGDB_E_CLASSNOTREG},
      {CLSCTX_INPROC_HANDLER, REGDB_E_CLASSNOTREG},
      {0, REGDB_E_CLASSNOTREG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.context);
    kest::ComPtr<ITestCounter> counter;
    EXPECT_EQ(c.expected, CoCreateInstance(CLSID_TestCounter, nullptr, c.context, IID_ITestCounter,
                                           counter.put_void()));
    EXPECT_EQ(c.expected == S_OK, counter != nullptr);
    kest::ComPtr<IClassFactory> factory;
    EXPECT_EQ(c.expected, CoGetClassObject(CLSID_TestCounter, c.context, nullptr, IID_IClassFactory,
                                           factory.put_void()));
  }
}

TEST_F(Creation, ProgIdsFollowCurVerAndRefuseWhatIsNoProgId) {
  ASSERT_EQ(S_OK, kest::registry::SetValue("KestTest.Latest\\CurVer", "", "KestTest.Counter.1"));
  ASSERT_EQ(S_OK, kest::registry::SetValue("KestTest.Loop\\CurVer", "", "KestTest.Loop"));
  ASSERT_EQ(S_OK, kest::registry::SetValue("KestTest.Bad\\CLSID", "", "not a guid"));
  ASSERT_EQ(S_OK, kest::registry::SetValue("KestTest.Dangling\\CurVer", "", "KestTest.Gone"));
  struct Case {
    std::string progid;
    HRESULT expected;
  };
  const Case cases[] = {
      {kTestCounterProgId, S_OK},
      {kTestCounterIndependentProgId, S_OK},
      {"kesttest.COUNTER.1", S_OK},
      {"KestTest.Latest", S_OK},  // only CurVer leads to the class
      {"KestTest.Loop", CO_E_CLASSSTRING},
      {"KestTest.Dangling", CO_E_CLASSSTRING},
      {"KestTest.Bad", CO_E_CLASSSTRING},
      {"KestTest.Missing", CO_E_CLASSSTRING},
      {"", CO_E_CLASSSTRING},
      {kClassKey + "\\ProgID", CO_E_CLASSSTRING},  // a path reaching into another key
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progid);
    kest::Bstr name(c.progid);
    CLSID clsid = GUID_NULL;
    EXPECT_EQ(c.expected, CLSIDFromProgID(name.get() ? name.get() : u"", &clsid));
    EXPECT_EQ(c.expected == S_OK ? CLSID_TestCounter : GUID_NULL, clsid);
  }
  CLSID clsid;
  EXPECT_EQ(E_INVALIDARG, CLSIDFromProgID(nullptr, &clsid));
  EXPECT_EQ(E_POINTER, CLSIDFromProgID(u"KestTest.Counter", nullptr));

  OLECHAR* progid = nullptr;
  ASSERT_EQ(S_OK, ProgIDFromCLSID(CLSID_TestCounter, &progid));
  EXPECT_EQ(std::u16string(u"KestTest.Counter.1"), progid);
  CoTaskMemFree(progid);
  EXPECT_EQ(REGDB_E_CLASSNOTREG, ProgIDFromCLSID(IID_ITestCounter, &progid));
  EXPECT_EQ(nullptr, progid);
  EXPECT_EQ(E_POINTER, ProgIDFromCLSID(CLSID_TestCounter, nullptr));
}

TEST_F(Creation, BrokenRegistrationsGiveCodesNotCrashes) {
  const std::string text_file = dir_ + "/not-a-library.so";
  WriteFile(text_file, "just text\n");
  constexpr CLSID kOther = kest::MakeGuid("{6A1F0C3E-5B2D-4E7A-9C81-2D4B6E8F0AFF}");
  const std::string other_key = "CLSID\\" + kest::FormatGuid(kOther) + "\\InprocServer32";
  struct Case {
    const char* name;
    std::optional<std::string> library;  // InprocServer32 of kOther; none: no such key
    HRESULT expected;
  };
  const Case cases[] = {
      {"class not registered", std::nullopt, REGDB_E_CLASSNOTREG},
      {"missing file", dir_ + "/missing.so", CO_E_DLLNOTFOUND},
      {"not a library", text_file, CO_E_DLLNOTFOUND},
      {"empty path", "", CO_E_DLLNOTFOUND},
      {"no DllGetClassObject", KEST_BUILD_DIR "/lib/libKestRuntime.so", CO_E_ERRORINDLL},
      {"library without this class", kLibrary, CLASS_E_CLASSNOTAVAILABLE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    (void)kest::registry::DeleteKey("CLSID\\" + kest::FormatGuid(kOther));
    if (c.library) {
      ASSERT_EQ(S_OK, kest::registry::SetValue(other_key, "", *c.library));
    }
    void* p = &p;
    EXPECT_EQ(c.expected, CoCreateInstance(kOther, nullptr, CLSCTX_ALL, IID_IUnknown, &p));
    EXPECT_EQ(nullptr, p);
    p = &p;
    EXPECT_EQ(c.expected,
              CoGetClassObject(kOther, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, &p));
    EXPECT_EQ(nullptr, p);
  }
  EXPECT_EQ(E_POINTER,
            CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_ALL, IID_IUnknown, nullptr));
}

TEST_F(Creation, ALibraryInUseStaysLoadedUntilItCanUnload) {
  struct Case {
    const char* name;
    std::function<std::function<void()>()> hold;  // takes a use; returns its release
  };
  const Case cases[] = {
      {"a live object",
       [] {
         auto counter = NewCounter();
         return [counter]() mutable { counter = nullptr; };
       }},
      {"a locked factory",
       [] {
         kest::ComPtr<IClassFactory> factory;
         EXPECT_EQ(S_OK, CoGetClassObject(CLSID_TestCounter, CLSCTX_INPROC_SERVER, nullptr,
                                          IID_IClassFactory, factory.put_void()));
         EXPECT_EQ(S_OK, factory->LockServer(1));
         IClassFactory* raw = factory.Detach();
         raw->Release();  // the lock alone must keep the library
         return [raw] { EXPECT_EQ(S_OK, raw->LockServer(0)); };
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto release = c.hold();
    CoFreeUnusedLibrariesEx(0, 0);
    ASSERT_TRUE(LibraryLoaded());
    auto counter = NewCounter();  // still usable
    EXPECT_EQ(1, Next(counter.get()));
    counter = nullptr;
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_TRUE(LibraryLoaded());
    release();
    CoFreeUnusedLibrariesEx(0, 0);
    EXPECT_FALSE(LibraryLoaded());
  }
  // Loaded again on demand, afresh.
  auto counter = NewCounter();
  ASSERT_TRUE(counter);
  EXPECT_EQ(1, Next(counter.get()));
}

// A counter of this program, registered in-process for the test library's class id.
kest::Module local_module;
class CLocalCounter : public ITestCounter, public kest::ObjectRoot {
 public:
  static kest::Module& OwningModule() { return local_module; }
  KEST_BEGIN_INTERFACE_MAP(CLocalCounter)
  KEST_INTERFACE(ITestCounter)
  KEST_END_INTERFACE_MAP()
  HRESULT Next(LONG* value) override {
    *value = 100;
    return S_OK;
  }
};
HRESULT CreateLocalCounter(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CLocalCounter>(outer, iid, ppv);
}

TEST_F(Creation, TheProcessClassTableComesFirst) {
  kest::ComPtr<IClassFactory> local(kest::NewClassFactory(local_module, &CreateLocalCounter));
  DWORD cookie = 0;
  ASSERT_EQ(S_OK, CoRegisterClassObject(CLSID_TestCounter, local.get(), CLSCTX_INPROC_SERVER, 0,
                                        &cookie));
  EXPECT_EQ(100, Next(NewCounter().get()));
  EXPECT_FALSE(LibraryLoaded());
  kest::ComPtr<IClassFactory> factory;
  ASSERT_EQ(S_OK, CoGetClassObject(CLSID_TestCounter, CLSCTX_ALL, nullptr, IID_IClassFactory,
                                   factory.put_void()));
  EXPECT_EQ(factory.get(), local.get());

  ASSERT_EQ(S_OK, CoRevokeClassObject(cookie));
  EXPECT_EQ(E_INVALIDARG, CoRevokeClassObject(cookie));
  EXPECT_EQ(1, Next(NewCounter().get()));  // from the registered library again
  EXPECT_EQ(E_INVALIDARG,
            CoRegisterClassObject(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER, 0, &cookie));
}

// Creation on several threads while another keeps freeing unused libraries: the library must
// never go while a call into it or one of its objects is under way.
// A library that can be unloaded is only marked by the first call; it goes once it has stayed
// unused for the delay, and a creation from it in between starts the wait again.
TEST_F(Creation, UnusedLibrariesGoOnlyAfterTheDelay) {
  NewCounter() = nullptr;
  CoFreeUnusedLibrariesEx(50, 0);  // marks it
  EXPECT_TRUE(LibraryLoaded());
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  NewCounter() = nullptr;  // used again: the wait starts anew
  CoFreeUnusedLibrariesEx(50, 0);
  EXPECT_TRUE(LibraryLoaded());
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  CoFreeUnusedLibrariesEx(50, 0);
  EXPECT_FALSE(LibraryLoaded());
}

// The thread that releases a library's last object is still returning through the library's
// code when its count reaches zero; the default delay keeps the library loaded for it.
TEST_F(Creation, CreatingWhileFreeingLibrariesIsSafe) {
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread freer([&] {
    while (!stop) CoFreeUnusedLibraries();
  });
  std::vector<std::thread> creators;
  for (int t = 0; t < 4; ++t) {
    creators.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        kest::ComPtr<ITestCounter> counter;
        LONG v = 0;
        if (FAILED(CoCreateInstance(CLSID_TestCounter, nullptr, CLSCTX_INPROC_SERVER,
                                    IID_ITestCounter, counter.put_void())) ||
            FAILED(counter->Next(&v)) || v != 1)
          ++wrong;
      }
    });
  }
  for (auto& t : creators) t.join();
  stop = true;
  freer.join();
  EXPECT_EQ(0, wrong.load());
}

}  // namespace
