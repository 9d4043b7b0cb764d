// Creates objects of the platform library's classes (geometry, data, display) in-process: through
// the library's own class table when the class is there, else through the runtime.
#pragma once

#include "kestrt/unknown.h"

namespace kest::platform::display {

HRESULT NewPlatformObject(REFCLSID clsid, REFIID iid, void** ppv) noexcept;

template <class I>
HRESULT NewObject(REFCLSID clsid, kest::ComPtr<I>* out) noexcept {
  return NewPlatformObject(clsid, kest::IidOfV<I>, out->put_void());
}

}  // namespace kest::platform::display
