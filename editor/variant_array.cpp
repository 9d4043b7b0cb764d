#include "editor/variant_array.h"

#include <cstdint>

namespace kest::edit {
namespace {

// The element count of v's array when v carries an array of the given tag and element size.
// The element size is checked too, so that a mistagged array is never read past its end.
LONG ArrayCount(const VARIANT& v, VARTYPE tag, UINT elem_size) noexcept {
  if (v.vt != tag || !v.parray) return 0;
  if (SafeArrayGetElemsize(v.parray) != elem_size) return 0;
  LONG lb = 0, ub = 0;
  if (FAILED(SafeArrayGetLBound(v.parray, 1, &lb)) || FAILED(SafeArrayGetUBound(v.parray, 1, &ub)))
    return 0;
  const int64_t count = int64_t{ub} - lb + 1;
  return count > 0 && count <= INT32_MAX ? static_cast<LONG>(count) : 0;
}

// The data address of a present array: locked, read, unlocked again at once.
void* ArrayData(SAFEARRAY* a) noexcept {
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(a, &data))) return nullptr;
  (void)SafeArrayUnaccessData(a);  // the lock taken above: its unlock cannot fail
  return data;
}

}  // namespace

LONG CLongArrayVariant::GetCount() const noexcept {
  return ArrayCount(*this, kType, sizeof(LONG));
}

LONG* CLongArrayVariant::GetData() const noexcept {
  return IsEmpty() ? nullptr : static_cast<LONG*>(ArrayData(parray));
}

HRESULT CLongArrayVariant::Resize(LONG count) noexcept {
  if (count < 0) return E_INVALIDARG;
  if (!IsEmpty()) {
    SAFEARRAYBOUND bound{static_cast<ULONG>(count), 0};
    return SafeArrayRedim(parray, &bound);
  }
  // Make the new array first: if that fails, or what the variant held cannot be cleared (a
  // locked array), the variant keeps its old value.
  SAFEARRAY* fresh = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(count));
  if (!fresh) return E_OUTOFMEMORY;
  HRESULT hr = VariantClear(this);
  if (FAILED(hr)) {
    (void)SafeArrayDestroy(fresh);  // never handed out; the clear's failure is returned
    return hr;
  }
  vt = kType;
  parray = fresh;
  return S_OK;
}

LONG CDoubleArrayVariant::GetCount() const noexcept {
  return ArrayCount(*this, kType, sizeof(double));
}

double* CDoubleArrayVariant::GetData() const noexcept {
  return IsEmpty() ? nullptr : static_cast<double*>(ArrayData(parray));
}

}  // namespace kest::edit
