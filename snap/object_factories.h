// Making the platform's objects from the snap classes: a class factory kept for objects made
// often, objects from such a factory, and single objects by class id. Each answers null on any
// failure, so a caller checks the pointer only.
#pragma once

#include "kestrt/creation.h"

namespace kest::edit {

// The class factory of clsid (in process); null when there is none.
inline kest::ComPtr<IClassFactory> FactoryOf(REFCLSID clsid) noexcept {
  kest::ComPtr<IClassFactory> f;
  if (FAILED(
          CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory, f.put_void())))
    f.reset();
  return f;
}

// A new object of a kept factory, asked for I; null for a null factory.
template <class I>
kest::ComPtr<I> NewFrom(IClassFactory* factory) noexcept {
  kest::ComPtr<I> obj;
  if (!factory || FAILED(factory->CreateInstance(nullptr, kest::IidOfV<I>, obj.put_void())))
    obj.reset();
  return obj;
}

// A new object of clsid, asked for I, in the given server context.
template <class I>
kest::ComPtr<I> NewObject(REFCLSID clsid, DWORD context = CLSCTX_INPROC_SERVER) noexcept {
  kest::ComPtr<I> obj;
  if (FAILED(CoCreateInstance(clsid, nullptr, context, kest::IidOfV<I>, obj.put_void())))
    obj.reset();
  return obj;
}

}  // namespace kest::edit
