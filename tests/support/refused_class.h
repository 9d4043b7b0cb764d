// Makes the creation of one class fail for a while: a class factory that refuses every creation
// is registered in-process, where the runtime looks before the registry. The first in-process
// registration of a class wins, so this works for classes that are not registered in-process
// already (the platform's classes, which tests reach through the registry).
#pragma once

#include "kestrt/unknown.h"

namespace kest::test {

class ScopedRefusedClass {
 public:
  // While this object lives, creating clsid gives code.
  ScopedRefusedClass(REFCLSID clsid, HRESULT code);
  ~ScopedRefusedClass();
  ScopedRefusedClass(const ScopedRefusedClass&) = delete;
  ScopedRefusedClass& operator=(const ScopedRefusedClass&) = delete;

  // The result of the registration.
  HRESULT registered() const { return registered_; }

 private:
  DWORD cookie_ = 0;
  HRESULT registered_ = E_FAIL;
};

}  // namespace kest::test
