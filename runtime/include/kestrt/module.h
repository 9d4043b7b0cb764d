// The module object of a component library: its class table, instance handle, lock count and
// type-library id, and the class factories handed out by DllGetClassObject.
#pragma once

#include <atomic>
#include <mutex>
#include <span>

#include "kestrt/unknown.h"

namespace kest {

using CreatorFn = HRESULT (*)(IUnknown* outer, REFIID iid, void** ppv) noexcept;

// One class of a library. A class that is not built yet has no creator: it is registered but
// DllGetClassObject answers CLASS_E_CLASSNOTAVAILABLE for it.
struct ClassEntry {
  const CLSID* clsid;
  CreatorFn create;
  const char* name;         // registered name, e.g. "EditProvider"
  unsigned registryScript;  // id of the class's registry script resource
};

class KEST_RT_API Module {
 public:
  Module() = default;
  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  void Init(std::span<const ClassEntry> classes, HINSTANCE instance, const GUID& libid);
  void Term() noexcept;

  LONG Lock() noexcept { return ++locks_; }
  LONG Unlock() noexcept { return --locks_; }
  LONG LockCount() const noexcept { return locks_.load(); }

  HINSTANCE Instance() const noexcept { return instance_; }
  const GUID& TypeLibId() const noexcept { return libid_; }
  std::span<const ClassEntry> Classes() const noexcept { return classes_; }

  // The class factory of one class; the same factory for the same class until Term.
  [[nodiscard]] HRESULT GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) noexcept;
  // S_OK when no object and no factory lock is alive, else S_FALSE.
  [[nodiscard]] HRESULT CanUnloadNow() const noexcept {
    return locks_.load() == 0 ? S_OK : S_FALSE;
  }

 private:
  std::span<const ClassEntry> classes_;
  HINSTANCE instance_ = nullptr;
  GUID libid_{};
  std::atomic<LONG> locks_{0};
  std::mutex mutex_;
  IClassFactory** factories_ = nullptr;  // one slot per class, filled on first request
};

// A class factory that creates through one creator function. LockServer counts on the module;
// the factory itself does not keep the module loaded.
KEST_RT_API IClassFactory* NewClassFactory(Module& module, CreatorFn create);

}  // namespace kest
