// IUnknown, IClassFactory, a counted smart pointer and identity comparison.
//
// An interface is a struct of pure virtual functions in slot order, with no data and no virtual
// destructor, so that vtable slot n is the method of slot n for any host compiler.
#pragma once

#include <type_traits>
#include <utility>

#include "kestrt/guid.h"

KEST_INTERFACE_ID(IUnknown, "{00000000-0000-0000-C000-000000000046}");
struct IUnknown {
  [[nodiscard]] virtual HRESULT QueryInterface(REFIID iid, void** ppv) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

KEST_INTERFACE_ID(IClassFactory, "{00000001-0000-0000-C000-000000000046}");
struct IClassFactory : IUnknown {
  [[nodiscard]] virtual HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) = 0;
  [[nodiscard]] virtual HRESULT LockServer(BOOL lock) = 0;
};

namespace kest {

class ObjectRoot;

namespace detail {
// A component class that answers several interfaces inherits QueryInterface, AddRef and Release
// from each of them; going through its controlling unknown resolves that (and, for an aggregated
// object, counts on the outer object as the interfaces it hands out do).
template <class I>
IUnknown* UnknownOf(I* p) noexcept {
  if constexpr (std::is_base_of_v<ObjectRoot, I>)
    return p->ControllingUnknown();
  else
    return p;
}
template <class I>
ULONG AddRefOf(I* p) noexcept {
  return UnknownOf(p)->AddRef();
}
template <class I>
ULONG ReleaseOf(I* p) noexcept {
  return UnknownOf(p)->Release();
}
}  // namespace detail

// A counted reference to an interface. Copying adds a reference, destruction releases it.
template <class I>
class ComPtr {
 public:
  ComPtr() noexcept = default;
  ComPtr(std::nullptr_t) noexcept {}
  // Takes a new reference to p.
  ComPtr(I* p) noexcept : p_(p) {
    if (p_) detail::AddRefOf(p_);
  }
  ComPtr(const ComPtr& o) noexcept : ComPtr(o.p_) {}
  ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  template <class J>
  ComPtr(const ComPtr<J>& o) noexcept : ComPtr(static_cast<I*>(o.get())) {}
  ~ComPtr() { reset(); }

  ComPtr& operator=(const ComPtr& o) noexcept {
    ComPtr(o).swap(*this);
    return *this;
  }
  ComPtr& operator=(ComPtr&& o) noexcept {
    ComPtr(std::move(o)).swap(*this);
    return *this;
  }
  ComPtr& operator=(I* p) noexcept {
    ComPtr(p).swap(*this);
    return *this;
  }
  ComPtr& operator=(std::nullptr_t) noexcept {
    reset();
    return *this;
  }

  // Adopts a reference the caller already owns.
  static ComPtr Adopt(I* p) noexcept {
    ComPtr r;
    r.p_ = p;
    return r;
  }
  void Attach(I* p) noexcept {
    reset();
    p_ = p;
  }
  [[nodiscard]] I* Detach() noexcept { return std::exchange(p_, nullptr); }
  // Hands out a new reference through an out parameter (which may be null).
  HRESULT CopyTo(I** out) const noexcept {
    if (!out) return E_POINTER;
    *out = p_;
    if (p_) detail::AddRefOf(p_);
    return S_OK;
  }

  void reset() noexcept {
    if (I* p = std::exchange(p_, nullptr)) detail::ReleaseOf(p);
  }
  void swap(ComPtr& o) noexcept { std::swap(p_, o.p_); }

  I* get() const noexcept { return p_; }
  I* operator->() const noexcept { return p_; }
  I& operator*() const noexcept { return *p_; }
  explicit operator bool() const noexcept { return p_ != nullptr; }

  // Releases what is held and returns the address to receive a new reference.
  I** put() noexcept {
    reset();
    return &p_;
  }
  void** put_void() noexcept { return reinterpret_cast<void**>(put()); }

  // Asks for another interface of the same object; null when the object does not answer it.
  template <class J>
  ComPtr<J> As() const noexcept {
    ComPtr<J> r;
    if (p_ && FAILED(Unknown()->QueryInterface(IidOfV<J>, r.put_void()))) r.reset();
    return r;
  }
  template <class J>
  [[nodiscard]] HRESULT As(ComPtr<J>* out) const noexcept {
    if (!p_) return E_POINTER;
    return Unknown()->QueryInterface(IidOfV<J>, out->put_void());
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

 private:
  IUnknown* Unknown() const noexcept { return detail::UnknownOf(p_); }

 public:
  friend bool operator==(const ComPtr& a, std::nullptr_t) { return a.p_ == nullptr; }

 private:
  I* p_ = nullptr;
};

// Asks p for interface J; null when p is null or does not answer J.
template <class J, class I>
ComPtr<J> QueryTo(I* p) noexcept {
  ComPtr<J> r;
  if (p && FAILED(detail::UnknownOf(p)->QueryInterface(IidOfV<J>, r.put_void()))) r.reset();
  return r;
}

// True when a and b are the same object: their IUnknown pointers are equal. Two nulls are the
// same; a null and an object are not.
KEST_RT_API bool SameObject(IUnknown* a, IUnknown* b) noexcept;

}  // namespace kest
