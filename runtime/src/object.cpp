/*
 * Answers interface queries from a table of casts, and compares objects by the IUnknown they
 * answer with.
 */
#include "kestrt/object.h"

namespace kest {

HRESULT QueryMap(void* self, std::span<const InterfaceEntry> map, REFIID iid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (map.empty()) return E_NOINTERFACE;
  void* found = nullptr;
  if (iid == IID_IUnknown) {
    // Entry 0 always answers IUnknown, so repeated queries give the one pointer that SameObject
    // depends on.
    found = map[0].cast(self);
  } else {
    for (const InterfaceEntry& e : map) {
      if (*e.iid == iid) {
        found = e.cast(self);
        break;
      }
    }
  }
  if (!found) return E_NOINTERFACE;
  static_cast<IUnknown*>(found)->AddRef();
  *ppv = found;
  return S_OK;
}

bool SameObject(IUnknown* a, IUnknown* b) noexcept {
  if (!a || !b) return a == b;
  ComPtr<IUnknown> ua = QueryTo<IUnknown>(a);
  ComPtr<IUnknown> ub = QueryTo<IUnknown>(b);
  // Two failed queries would leave equal nulls, so ua must be non-null too.
  return ua && ua == ub;
}

}  // namespace kest
