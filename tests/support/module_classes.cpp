#include "support/module_classes.h"

#include <cstdlib>
#include <vector>

#include "common/edit_object.h"
#include "kestrt/creation.h"

namespace kest::test {
namespace {

std::vector<DWORD>& Cookies() {
  static std::vector<DWORD> cookies;
  return cookies;
}

// Runs before the module object is terminated (it was made before this handler was added).
void RevokeModuleClasses() {
  for (DWORD cookie : Cookies()) (void)CoRevokeClassObject(cookie);
  Cookies().clear();
}

HRESULT RegisterModuleClasses() {
  (void)Cookies();  // made before the handler is added, so it is still alive when the handler runs
  std::atexit(RevokeModuleClasses);
  for (const kest::ClassEntry& entry : kest::edit::EditModule().Classes()) {
    if (!entry.create) continue;
    kest::ComPtr<IClassFactory> factory;
    HRESULT hr = kest::edit::EditModule().GetClassObject(*entry.clsid, IID_IClassFactory,
                                                         factory.put_void());
    if (FAILED(hr)) return hr;
    DWORD cookie = 0;
    hr = CoRegisterClassObject(*entry.clsid, factory.get(), CLSCTX_INPROC_SERVER, 0, &cookie);
    if (FAILED(hr)) return hr;
    Cookies().push_back(cookie);
  }
  return S_OK;
}

}  // namespace

HRESULT UseModuleClasses() {
  static const HRESULT result = RegisterModuleClasses();
  return result;
}

}  // namespace kest::test
