// VARIANT: a type tag and a value; VT_BSTR, VT_UNKNOWN and VT_ARRAY values are owned by the
// variant, VT_BYREF values never are.
#include <cstring>

#include "kestrt/automation.h"

namespace {

bool IsScalarType(VARTYPE vt) {
  switch (vt) {
    case VT_I1:
    case VT_UI1:
    case VT_I2:
    case VT_UI2:
    case VT_BOOL:
    case VT_I4:
    case VT_UI4:
    case VT_INT:
    case VT_UINT:
    case VT_R4:
    case VT_ERROR:
    case VT_I8:
    case VT_UI8:
    case VT_R8:
    case VT_DATE:
      return true;
    default:
      return false;
  }
}

// The element types a SAFEARRAY can hold (see automation.h).
bool IsArrayElementType(VARTYPE vt) {
  return IsScalarType(vt) || vt == VT_BSTR || vt == VT_UNKNOWN || vt == VT_VARIANT;
}

bool IsValidType(VARTYPE vt) {
  if (vt & VT_BYREF) {
    const VARTYPE base = vt & ~VT_BYREF;
    if (base & VT_ARRAY) return IsArrayElementType(base & ~VT_ARRAY);
    return IsArrayElementType(base);
  }
  if (vt & VT_ARRAY) return IsArrayElementType(vt & ~VT_ARRAY);
  return vt == VT_EMPTY || vt == VT_NULL || vt == VT_BSTR || vt == VT_UNKNOWN || IsScalarType(vt);
}

}  // namespace

void VariantInit(VARIANT* v) {
  if (v) std::memset(v, 0, sizeof(VARIANT));  // VT_EMPTY
}

HRESULT VariantClear(VARIANT* v) {
  if (!v) return E_INVALIDARG;
  if (!IsValidType(v->vt)) return DISP_E_BADVARTYPE;
  if (!(v->vt & VT_BYREF)) {
    if (v->vt & VT_ARRAY) {
      HRESULT hr = SafeArrayDestroy(v->parray);
      if (FAILED(hr)) return hr;
    } else if (v->vt == VT_BSTR) {
      SysFreeString(v->bstrVal);
    } else if (v->vt == VT_UNKNOWN) {
      if (v->punkVal) v->punkVal->Release();
    }
  }
  VariantInit(v);
  return S_OK;
}

HRESULT VariantCopy(VARIANT* dest, const VARIANT* src) {
  if (!dest || !src) return E_INVALIDARG;
  if (dest == src) return S_OK;
  if (!IsValidType(src->vt)) return DISP_E_BADVARTYPE;
  // Build the copy aside first, so that a failure leaves dest as it was.
  VARIANT copy;
  std::memcpy(&copy, src, sizeof copy);
  if (!(src->vt & VT_BYREF)) {
    if (src->vt & VT_ARRAY) {
      HRESULT hr = SafeArrayCopy(src->parray, &copy.parray);
      if (FAILED(hr)) return hr;
    } else if (src->vt == VT_BSTR) {
      if (src->bstrVal) {
        copy.bstrVal = SysAllocStringLen(src->bstrVal, SysStringLen(src->bstrVal));
        if (!copy.bstrVal) return E_OUTOFMEMORY;
      }
    } else if (src->vt == VT_UNKNOWN) {
      if (src->punkVal) src->punkVal->AddRef();
    }
  }
  HRESULT hr = VariantClear(dest);
  if (FAILED(hr)) {
    (void)VariantClear(&copy);  // frees the copy; the failure that counts is dest's
    return hr;
  }
  std::memcpy(dest, &copy, sizeof copy);
  return S_OK;
}
