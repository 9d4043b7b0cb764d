/*
 * Builds a list of LONG values as an automation array in a local variant and moves it to the
 * caller's variant as the last step.
 */
#include "topology/long_array.h"

#include <algorithm>
#include <limits>

namespace kest::platform::topology {

HRESULT MakeLongArray(const std::vector<LONG>& values, kest::Variant* out) {
  if (values.size() > static_cast<size_t>(std::numeric_limits<LONG>::max())) return E_INVALIDARG;
  SAFEARRAY* a = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(values.size()));
  if (!a) return E_OUTOFMEMORY;
  if (!values.empty()) {
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(a, &data))) {
      (void)SafeArrayDestroy(a);
      return E_FAIL;
    }
    std::copy(values.begin(), values.end(), static_cast<LONG*>(data));
    (void)SafeArrayUnaccessData(a);
  }
  // Until out takes the array, this function owns it, so each failure path destroys it.
  HRESULT hr = VariantClear(out);
  if (FAILED(hr)) {
    (void)SafeArrayDestroy(a);
    return hr;
  }
  out->vt = static_cast<VARTYPE>(VT_ARRAY | VT_I4);
  out->parray = a;
  return S_OK;
}

HRESULT HandOver(kest::Variant* from, VARIANT* to) {
  HRESULT hr = VariantClear(to);
  if (FAILED(hr)) return hr;
  *to = *static_cast<VARIANT*>(from);
  // Only the array pointer was copied; without this both variants would free the same array.
  from->vt = VT_EMPTY;
  return S_OK;
}

}  // namespace kest::platform::topology
