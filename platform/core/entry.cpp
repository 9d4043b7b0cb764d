// The four entry points of libKestPlatform.so and its registration. Loading the library
// initialises the module with the class table and nothing else.
#include <dlfcn.h>

#include <string>

#include "core/class_table.h"
#include "core/platform_object.h"
#include "core/registry_script.h"
#include "kestplatform/geometry.h"
#include "kestrt/boundary.h"
#include "kestrt/creation.h"

namespace kest::platform {
namespace {

// Any address inside this library; dladdr finds the library's base and file from it.
void Anchor() {}

HINSTANCE ThisInstance() noexcept {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0) return nullptr;
  return static_cast<HINSTANCE>(info.dli_fbase);
}

__attribute__((constructor)) void InitPlatformModule() {
  PlatformModule().Init(PlatformClassTable(), ThisInstance(), CLSID_KestPlatformTypeLib);
}

}  // namespace

std::string ThisLibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&Anchor), &info) == 0 || !info.dli_fname) return {};
  return info.dli_fname;
}

}  // namespace kest::platform

KEST_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  return kest::platform::PlatformModule().GetClassObject(clsid, iid, ppv);
}

KEST_EXPORT HRESULT DllCanUnloadNow() {
  return kest::platform::PlatformModule().CanUnloadNow();
}

KEST_EXPORT HRESULT DllRegisterServer() {
  return kest::Boundary([]() -> HRESULT { return kest::platform::RegisterPlatform(true); });
}

KEST_EXPORT HRESULT DllUnregisterServer() {
  return kest::Boundary([]() -> HRESULT { return kest::platform::RegisterPlatform(false); });
}
