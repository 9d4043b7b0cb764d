/*
 * Creates an object by class id, trying the module's own class table before the COM runtime.
 */
#include "display/object_factory.h"

#include "core/platform_object.h"
#include "kestrt/creation.h"
#include "kestrt/module.h"

namespace kest::platform::display {

HRESULT NewPlatformObject(REFCLSID clsid, REFIID iid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  kest::ComPtr<IClassFactory> factory;
  if (SUCCEEDED(PlatformModule().GetClassObject(clsid, IID_IClassFactory, factory.put_void())) &&
      factory) {
    // Once a factory is found its answer is final; a failure here doesn't fall through to
    // CoCreateInstance.
    return factory->CreateInstance(nullptr, iid, ppv);
  }
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, ppv);
}

}  // namespace kest::platform::display
