// The object framework: reference counting, interface maps, aggregation and creation.
//
// A component class derives from its interfaces and from a library's object base (which names
// the library's Module), declares its interface map, and is instantiated as ComObject<T> (plain)
// or AggObject<T> (aggregated inside an outer object):
//
//   class CThing : public IThing, public IOther, public MyLibraryObject {
//    public:
//     KEST_BEGIN_INTERFACE_MAP(CThing)
//       KEST_INTERFACE(IThing)          // the first entry is the object's identity
//       KEST_INTERFACE(IOther)
//       KEST_INTERFACE_AS(IBase, IThing) // IThing derives from IBase: one pointer answers both
//     KEST_END_INTERFACE_MAP()
//     ...
//   };
#pragma once

#include <atomic>
#include <span>
#include <type_traits>
#include <utility>

#include "kestrt/boundary.h"
#include "kestrt/module.h"
#include "kestrt/unknown.h"

namespace kest {

struct InterfaceEntry {
  const IID* iid;
  void* (*cast)(void* self);  // self is the T*; returns the interface pointer
};

// Finds iid in the map of the object at self; entry 0 answers IUnknown. Adds a reference to the
// interface found through that interface (so an aggregated object counts on its outer object).
KEST_RT_API HRESULT QueryMap(void* self, std::span<const InterfaceEntry> map, REFIID iid,
                             void** ppv) noexcept;

// State shared by all component objects: the reference count, and for an aggregated object the
// outer (controlling) unknown.
class ObjectRoot {
 public:
  ObjectRoot() = default;
  ObjectRoot(const ObjectRoot&) = delete;
  ObjectRoot& operator=(const ObjectRoot&) = delete;
  virtual ~ObjectRoot() = default;

  // The unknown that controls the object's lifetime: the outer object when aggregated.
  IUnknown* ControllingUnknown() const noexcept { return controlling_; }

 protected:
  std::atomic<ULONG> ref_{0};
  IUnknown* controlling_ = nullptr;  // set by the wrapper; never counted

  template <class T>
  friend class ComObject;
  template <class T>
  friend class ContainedObject;
  template <class T>
  friend class AggObject;
};

#define KEST_BEGIN_INTERFACE_MAP(Class)                                    \
  using KestMapSelf = Class;                                               \
  static std::span<const ::kest::InterfaceEntry> InterfaceMap() noexcept { \
    static const ::kest::InterfaceEntry entries[] = {
#define KEST_INTERFACE(I) \
  {&::kest::IidOfV<I>,    \
   [](void* self) -> void* { return static_cast<I*>(static_cast<KestMapSelf*>(self)); }},
// Answers interface I with the pointer of interface Via (Via derives from I, or has its shape).
#define KEST_INTERFACE_AS(I, Via)                                                \
  {&::kest::IidOfV<I>, [](void* self) -> void* {                                 \
     return static_cast<I*>(static_cast<Via*>(static_cast<KestMapSelf*>(self))); \
   }},
#define KEST_END_INTERFACE_MAP() \
  }                              \
  ;                              \
  return entries;                \
  }

// The plain object: T's IUnknown methods count on the object itself. Constructing one locks
// T's library module; destroying it unlocks it.
template <class T>
class ComObject final : public T {
 public:
  template <class... A>
  explicit ComObject(A&&... a) : T(std::forward<A>(a)...) {
    T::OwningModule().Lock();
    this->controlling_ = static_cast<IUnknown*>(QueryIdentity());
  }
  ~ComObject() override { T::OwningModule().Unlock(); }

  [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** ppv) override {
    return QueryMap(static_cast<T*>(this), T::InterfaceMap(), iid, ppv);
  }
  ULONG AddRef() override { return ++this->ref_; }
  ULONG Release() override {
    ULONG r = --this->ref_;
    if (r == 0) delete this;
    return r;
  }

 private:
  void* QueryIdentity() noexcept { return T::InterfaceMap()[0].cast(static_cast<T*>(this)); }
};

// T inside an aggregate: every IUnknown call goes to the outer object.
template <class T>
class ContainedObject final : public T {
 public:
  template <class... A>
  explicit ContainedObject(IUnknown* outer, A&&... a) : T(std::forward<A>(a)...) {
    this->controlling_ = outer;
  }
  [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** ppv) override {
    return this->controlling_->QueryInterface(iid, ppv);
  }
  ULONG AddRef() override { return this->controlling_->AddRef(); }
  ULONG Release() override { return this->controlling_->Release(); }
};

// The aggregated object: its own (non-delegating) unknown answers T's map; the interfaces it
// hands out delegate to the outer object.
template <class T>
class AggObject final : public IUnknown {
 public:
  template <class... A>
  explicit AggObject(IUnknown* outer, A&&... a) : inner_(outer, std::forward<A>(a)...) {
    T::OwningModule().Lock();
  }
  ~AggObject() { T::OwningModule().Unlock(); }
  AggObject(const AggObject&) = delete;
  AggObject& operator=(const AggObject&) = delete;

  [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown) {
      *ppv = static_cast<IUnknown*>(this);
      AddRef();
      return S_OK;
    }
    return QueryMap(static_cast<T*>(&inner_), T::InterfaceMap(), iid, ppv);
  }
  ULONG AddRef() override { return ++ref_; }
  ULONG Release() override {
    ULONG r = --ref_;
    if (r == 0) delete this;
    return r;
  }
  T* object() noexcept { return &inner_; }

 private:
  std::atomic<ULONG> ref_{0};
  ContainedObject<T> inner_;
};

// Makes a plain object and returns it with one reference. Throws std::bad_alloc on exhaustion
// (inside a Boundary this becomes E_OUTOFMEMORY).
template <class T, class... A>
ComPtr<T> MakeObject(A&&... a) {
  auto* p = new ComObject<T>(std::forward<A>(a)...);
  return ComPtr<T>(static_cast<T*>(p));
}

// The creation rule of every class factory: plain without an outer unknown, aggregated with one
// (then only IUnknown may be asked for).
template <class T>
HRESULT CreateComObject(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
  return Boundary([&]() -> HRESULT {
    IUnknown* unk;
    if (outer) {
      unk = new AggObject<T>(outer);
    } else {
      auto* obj = new ComObject<T>();
      unk = static_cast<IUnknown*>(obj->ControllingUnknown());
    }
    unk->AddRef();
    HRESULT hr = unk->QueryInterface(iid, ppv);
    unk->Release();
    return hr;
  });
}

}  // namespace kest
