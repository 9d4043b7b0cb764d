// A new object by class id, through the component runtime (the process's class table, then the
// registry), asked for one interface.
#pragma once

#include "kestrt/creation.h"
#include "kestrt/unknown.h"

namespace kest::edit {

// A new object of clsid asked for I; a creation that succeeds without an object is a failure
// (E_NOINTERFACE), and *out is null after any failure.
template <class I>
HRESULT Create(REFCLSID clsid, kest::ComPtr<I>* out) noexcept {
  HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, kest::IidOfV<I>, out->put_void());
  if (SUCCEEDED(hr) && !*out) hr = E_NOINTERFACE;
  if (FAILED(hr)) out->reset();
  return hr;
}

}  // namespace kest::edit
