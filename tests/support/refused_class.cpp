/*
 * Registers a class factory whose CreateInstance hands back a fixed HRESULT, so that creating that
 * class id fails with it. The constructor keeps the registration's result and cookie, and the
 * destructor uses both to revoke it.
 */
#include "support/refused_class.h"

#include <atomic>

#include "kestrt/creation.h"

namespace kest::test {
namespace {

class RefusingFactory final : public IClassFactory {
 public:
  explicit RefusingFactory(HRESULT code) : code_(code) {}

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
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is kept in a local because refs_ is gone after the delete.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  [[nodiscard]] HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override {
    if (ppv) *ppv = nullptr;
    return code_;
  }
  [[nodiscard]] HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  std::atomic<ULONG> refs_{0};
  HRESULT code_;
};

}  // namespace

ScopedRefusedClass::ScopedRefusedClass(REFCLSID clsid, HRESULT code) {
  kest::ComPtr<IClassFactory> factory(new RefusingFactory(code));
  registered_ = CoRegisterClassObject(clsid, factory.get(), CLSCTX_ALL, 0, &cookie_);
}

ScopedRefusedClass::~ScopedRefusedClass() {
  // After a failed registration cookie_ names no registration, so there is nothing to revoke.
  if (SUCCEEDED(registered_)) (void)CoRevokeClassObject(cookie_);
}

}  // namespace kest::test
