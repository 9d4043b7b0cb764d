// Objects a benchmark creates as a host does, through CoCreateInstance: null when the class or
// the interface is not there, so that the benchmark can skip with a message of its own.
#pragma once

#include "kestrt/creation.h"
#include "kestrt/unknown.h"

namespace kest::bench {

// A new object of the class asked for I.
template <class I>
kest::ComPtr<I> Create(REFCLSID clsid) {
  kest::ComPtr<I> object;
  if (FAILED(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, kest::IidOfV<I>, object.put_void())))
    object.reset();
  return object;
}

// The same, the class found by its ProgID in the registry.
template <class I>
kest::ComPtr<I> CreateByProgId(const char16_t* progid) {
  CLSID clsid{};
  if (FAILED(CLSIDFromProgID(progid, &clsid))) return nullptr;
  return Create<I>(clsid);
}

}  // namespace kest::bench
