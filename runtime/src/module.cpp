/*
 * Serves class factories from a table of classes. Init stores the table and an array of empty
 * factory slots; GetClassObject fills a slot on the first request for its class and reuses that
 * factory afterwards; Term releases the factories and empties the table. All three hold the same
 * mutex, so two threads cannot fill one slot. A factory passes creation to its class's function
 * and LockServer to the module.
 */
#include "kestrt/module.h"

#include <new>

#include "kestrt/object.h"

namespace kest {
namespace {

// Factories are not component objects of the module's class table: they live from first request
// until Term and do not count as live objects; only LockServer does.
class ClassFactory final : public IClassFactory {
 public:
  ClassFactory(Module& module, CreatorFn create) : module_(module), create_(create) {}

  [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++ref_; }
  ULONG Release() override {
    ULONG r = --ref_;
    if (r == 0) delete this;
    return r;
  }
  [[nodiscard]] HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    return create_(outer, iid, ppv);
  }
  [[nodiscard]] HRESULT LockServer(BOOL lock) override {
    if (lock)
      module_.Lock();
    else
      module_.Unlock();
    return S_OK;
  }

 private:
  std::atomic<ULONG> ref_{0};
  Module& module_;
  CreatorFn create_;
};

}  // namespace

// The new factory's count is zero, so the caller must add a reference; null means out of memory.
IClassFactory* NewClassFactory(Module& module, CreatorFn create) {
  return new (std::nothrow) ClassFactory(module, create);
}

Module::~Module() {
  Term();
}

void Module::Init(std::span<const ClassEntry> classes, HINSTANCE instance, const GUID& libid) {
  std::lock_guard lock(mutex_);
  classes_ = classes;
  instance_ = instance;
  libid_ = libid;
  delete[] factories_;
  // The trailing () nulls the slots, which is how Term and GetClassObject tell empty from filled.
  factories_ = new (std::nothrow) IClassFactory*[classes.size()]();
}

void Module::Term() noexcept {
  std::lock_guard lock(mutex_);
  if (factories_) {
    for (size_t i = 0; i < classes_.size(); ++i)
      if (factories_[i]) factories_[i]->Release();
    delete[] factories_;
    factories_ = nullptr;
  }
  classes_ = {};
}

HRESULT Module::GetClassObject(REFCLSID clsid, REFIID iid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  std::lock_guard lock(mutex_);
  for (size_t i = 0; i < classes_.size(); ++i) {
    if (*classes_[i].clsid != clsid) continue;
    if (!classes_[i].create || !factories_) return CLASS_E_CLASSNOTAVAILABLE;
    if (!factories_[i]) {
      factories_[i] = NewClassFactory(*this, classes_[i].create);
      if (!factories_[i]) return E_OUTOFMEMORY;
      // The slot's own reference keeps the factory alive between callers: a first successful
      // request counts 0, 1, 2, and the caller's Release brings it back to 1.
      factories_[i]->AddRef();
    }
    return factories_[i]->QueryInterface(iid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace kest
