// Object creation: the process's own class table first, then the registry's InprocServer32
// libraries, loaded once per library and unloaded only when they say they can be.
#include "kestrt/creation.h"

#include <dlfcn.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kestrt/automation.h"
#include "kestrt/boundary.h"
#include "kestrt/registry.h"

namespace {

// A loaded component library. busy counts the calls into it that are under way, during which it
// is never unloaded.
struct Library {
  void* handle;
  DllGetClassObjectFn get_class_object;
  DllCanUnloadNowFn can_unload_now;  // may be null: such a library stays loaded
  int busy = 0;
  // When the library began to answer S_OK to DllCanUnloadNow without a call into it since.
  std::optional<std::chrono::steady_clock::time_point> idle_since;
};

struct ProcessClass {
  DWORD cookie;
  CLSID clsid;
  DWORD context;
  IUnknown* factory;  // counted
};

struct State {
  std::mutex libraries_mutex;
  std::vector<std::unique_ptr<Library>> libraries;
  std::mutex classes_mutex;
  std::vector<ProcessClass> classes;
  DWORD next_cookie = 1;
};

// Never destroyed: libraries may still call in while the process exits.
State& TheState() {
  static State* state = new State;
  return *state;
}

// A ProgID chain of CurVer links longer than this is taken as a loop.
constexpr int kMaxCurVerLinks = 8;

// Keeps a loaded library from being unloaded while a call into it is under way.
class LibraryUse {
 public:
  LibraryUse() = default;
  LibraryUse(const LibraryUse&) = delete;
  LibraryUse& operator=(const LibraryUse&) = delete;
  ~LibraryUse() {
    if (lib_) {
      std::lock_guard lock(TheState().libraries_mutex);
      --lib_->busy;
    }
  }
  Library* get() const { return lib_; }

  // Finds the class's library in the registry and loads it (or takes the one already loaded).
  HRESULT Acquire(REFCLSID clsid) {
    std::string path;
    HRESULT hr = kest::registry::GetValue("CLSID\\" + kest::FormatGuid(clsid) + "\\InprocServer32",
                                          "", &path);
    if (hr == kest::registry::kNotFound) return REGDB_E_CLASSNOTREG;
    if (FAILED(hr)) return hr;
    // dlopen("") would hand back the program itself.
    if (path.empty() || std::memchr(path.data(), '\0', path.size())) return CO_E_DLLNOTFOUND;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return CO_E_DLLNOTFOUND;

    State& state = TheState();
    std::unique_lock lock(state.libraries_mutex);
    for (auto& lib : state.libraries) {
      if (lib->handle != handle) continue;
      ++lib->busy;
      lib->idle_since.reset();
      lib_ = lib.get();
      lock.unlock();
      dlclose(handle);  // one handle per library: drop the reference this dlopen added
      return S_OK;
    }
    auto get = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    if (!get) {
      lock.unlock();
      dlclose(handle);
      return CO_E_ERRORINDLL;
    }
    auto lib = std::make_unique<Library>();
    lib->handle = handle;
    lib->get_class_object = get;
    lib->can_unload_now = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
    lib->busy = 1;
    lib_ = lib.get();
    state.libraries.push_back(std::move(lib));
    return S_OK;
  }

 private:
  Library* lib_ = nullptr;
};

// The factory of a class registered in this process, with a new reference; null when none.
IUnknown* ProcessClassFactory(REFCLSID clsid, DWORD context) {
  State& state = TheState();
  std::lock_guard lock(state.classes_mutex);
  for (const ProcessClass& c : state.classes) {
    if (c.clsid == clsid && (c.context & context) != 0) {
      c.factory->AddRef();
      return c.factory;
    }
  }
  return nullptr;
}

// The class object of clsid answering iid; use keeps its library loaded while the caller uses it.
HRESULT GetClassObject(REFCLSID clsid, DWORD context, REFIID iid, void** ppv, LibraryUse* use) {
  if (IUnknown* factory = ProcessClassFactory(clsid, context)) {
    HRESULT hr = factory->QueryInterface(iid, ppv);
    factory->Release();
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
  }
  HRESULT hr = use->Acquire(clsid);
  if (FAILED(hr)) return hr;
  Library* lib = use->get();
  hr = kest::Boundary([&]() -> HRESULT { return lib->get_class_object(clsid, iid, ppv); });
  if (FAILED(hr)) *ppv = nullptr;
  return hr;
}

std::u16string ProgIdText(const OLECHAR* s) {
  size_t n = 0;
  while (s[n]) ++n;
  return std::u16string(s, n);
}

}  // namespace

extern "C" {

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*server_info*/, REFIID iid,
                         void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  return kest::Boundary([&]() -> HRESULT {
    LibraryUse use;
    return GetClassObject(clsid, context, iid, ppv, &use);
  });
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
  return kest::Boundary([&]() -> HRESULT {
    LibraryUse use;  // held until the factory is released again
    kest::ComPtr<IClassFactory> factory;
    HRESULT hr = GetClassObject(clsid, context, IID_IClassFactory, factory.put_void(), &use);
    if (FAILED(hr)) return hr;
    if (!factory) return E_NOINTERFACE;
    hr = factory->CreateInstance(outer, iid, ppv);
    if (FAILED(hr)) *ppv = nullptr;
    return hr;
  });
}

HRESULT CLSIDFromProgID(const OLECHAR* progid, CLSID* clsid) {
  if (!progid) return E_INVALIDARG;
  if (!clsid) return E_POINTER;
  return kest::Boundary([&]() -> HRESULT {
    std::string name = kest::Utf16ToUtf8(ProgIdText(progid));
    // The shared image: an unchanged store is not read again.
    std::shared_ptr<const kest::registry::Hive> shared;
    HRESULT hr = kest::registry::LoadShared(&shared);
    if (FAILED(hr)) return hr;
    const kest::registry::Hive& hive = *shared;
    // A ProgID is one key name: a '\' would reach into some other key.
    for (int link = 0; link <= kMaxCurVerLinks; ++link) {
      if (!kest::registry::Hive::ValidKeyName(name) || !hive.HasKey(name)) return CO_E_CLASSSTRING;
      if (auto text = hive.Value(name + "\\CLSID", "")) {
        auto parsed = kest::ParseGuid(*text);
        if (!parsed) return CO_E_CLASSSTRING;
        *clsid = *parsed;
        return S_OK;
      }
      auto current = hive.Value(name + "\\CurVer", "");
      if (!current) return CO_E_CLASSSTRING;
      name = *current;
    }
    return CO_E_CLASSSTRING;
  });
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, OLECHAR** progid) {
  if (!progid) return E_POINTER;
  *progid = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    std::string name;
    HRESULT hr =
        kest::registry::GetValue("CLSID\\" + kest::FormatGuid(clsid) + "\\ProgID", "", &name);
    if (hr == kest::registry::kNotFound) return REGDB_E_CLASSNOTREG;
    if (FAILED(hr)) return hr;
    std::u16string text = kest::Utf8ToUtf16(name);
    auto* out = static_cast<OLECHAR*>(CoTaskMemAlloc((text.size() + 1) * sizeof(OLECHAR)));
    if (!out) return E_OUTOFMEMORY;
    std::memcpy(out, text.c_str(), (text.size() + 1) * sizeof(OLECHAR));
    *progid = out;
    return S_OK;
  });
}

void CoFreeUnusedLibrariesEx(DWORD delay_ms, DWORD /*reserved*/) {
  State& state = TheState();
  const auto now = std::chrono::steady_clock::now();
  const auto delay = std::chrono::milliseconds(delay_ms);
  std::vector<void*> unload;
  {
    std::lock_guard lock(state.libraries_mutex);
    auto& libs = state.libraries;
    for (auto it = libs.begin(); it != libs.end();) {
      Library& lib = **it;
      HRESULT answer = S_FALSE;
      if (lib.busy == 0 && lib.can_unload_now)
        answer = kest::Boundary([&]() -> HRESULT { return lib.can_unload_now(); });
      if (answer != S_OK) {
        lib.idle_since.reset();
        ++it;
        continue;
      }
      if (!lib.idle_since) lib.idle_since = now;
      if (now - *lib.idle_since >= delay) {
        unload.push_back(lib.handle);
        it = libs.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (void* handle : unload) dlclose(handle);
}

void CoFreeUnusedLibraries() {
  CoFreeUnusedLibrariesEx(1000, 0);
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD /*flags*/,
                              DWORD* cookie) {
  if (!cookie) return E_POINTER;
  *cookie = 0;
  if (!factory || context == 0) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    State& state = TheState();
    std::lock_guard lock(state.classes_mutex);
    DWORD id = state.next_cookie++;
    if (state.next_cookie == 0) state.next_cookie = 1;
    state.classes.push_back(ProcessClass{id, clsid, context, factory});
    factory->AddRef();
    *cookie = id;
    return S_OK;
  });
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  State& state = TheState();
  IUnknown* factory = nullptr;
  {
    std::lock_guard lock(state.classes_mutex);
    for (auto it = state.classes.begin(); it != state.classes.end(); ++it) {
      if (it->cookie != cookie) continue;
      factory = it->factory;
      state.classes.erase(it);
      break;
    }
  }
  if (!factory) return E_INVALIDARG;
  factory->Release();  // outside the lock: the factory's destructor may call back in
  return S_OK;
}

}  // extern "C"
