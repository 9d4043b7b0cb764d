/*
 * Registers a factory that answers every creation with one fixed code, and keeps the cookie so the
 * registration ends with the object that made it.
 */
#include "support/refused_class.h"

#include "kestrt/creation.h"
#include "support/plain_unknown.h"

namespace kest::test {
namespace {

class RefusingFactory final : public PlainUnknown<RefusingFactory, IClassFactory> {
 public:
  explicit RefusingFactory(HRESULT code) : code_(code) {}

  [[nodiscard]] HRESULT CreateInstance(IUnknown*, REFIID, void** ppv) override {
    // Cleared first, so a caller that ignores the code finds null, not a stale pointer.
    if (ppv) *ppv = nullptr;
    return code_;
  }
  [[nodiscard]] HRESULT LockServer(BOOL) override { return S_OK; }

 private:
  HRESULT code_;
};

}  // namespace

ScopedRefusedClass::ScopedRefusedClass(REFCLSID clsid, HRESULT code) {
  kest::ComPtr<IClassFactory> factory(new RefusingFactory(code));
  registered_ = CoRegisterClassObject(clsid, factory.get(), CLSCTX_ALL, 0, &cookie_);
}

ScopedRefusedClass::~ScopedRefusedClass() {
  // After a failed registration the cookie names nothing to revoke.
  if (SUCCEEDED(registered_)) (void)CoRevokeClassObject(cookie_);
}

}  // namespace kest::test
