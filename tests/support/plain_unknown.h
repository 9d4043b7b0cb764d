// The IUnknown part of an object that a test writes as a host without this runtime's object
// macros would, to the public headers alone: it answers IUnknown, Main and each interface of Also
// (interfaces Main derives from) with its Main face, counts its references (from any thread) and
// deletes itself, as Derived, when the last one goes.
#pragma once

#include <atomic>

#include "kestrt/unknown.h"

namespace kest::test {

template <class Derived, class Main, class... Also>
class PlainUnknown : public Main {
 public:
  [[nodiscard]] HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == kest::IidOfV<Main> || ((iid == kest::IidOfV<Also>) || ...)) {
      *ppv = static_cast<Main*>(this);
      AddRef();
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    const ULONG left = --refs_;
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 private:
  std::atomic<ULONG> refs_{0};
};

}  // namespace kest::test
