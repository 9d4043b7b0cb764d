// Automation types: BSTR (length-prefixed UTF-16), VARIANT and one-dimensional SAFEARRAY, with the
// standard functions of the same names, plus UTF-8/UTF-16 conversion.
#pragma once

#include <string>
#include <string_view>

#include "kestrt/unknown.h"

// A BSTR points at the first character; the byte length (uint32) is stored just before it and a
// terminating zero after it. A null BSTR is the empty string.
using BSTR = OLECHAR*;

enum VARENUM : uint16_t {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
};
using VARTYPE = uint16_t;

struct SAFEARRAYBOUND {
  ULONG cElements;
  LONG lLbound;
};

struct SAFEARRAY {
  USHORT cDims;
  USHORT fFeatures;
  ULONG cbElements;
  ULONG cLocks;
  void* pvData;
  SAFEARRAYBOUND rgsabound[1];
};

struct VARIANT {
  VARTYPE vt;
  uint16_t wReserved1;
  uint16_t wReserved2;
  uint16_t wReserved3;
  union {
    int64_t llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    float fltVal;
    double dblVal;
    VARIANT_BOOL boolVal;
    HRESULT scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    SAFEARRAY* parray;
    void* byref;
    struct {
      void* pvRecord;
      void* pRecInfo;
    } record;
  };
};
static_assert(sizeof(VARIANT) == 24);
using VARIANTARG = VARIANT;

extern "C" {
KEST_RT_API BSTR SysAllocString(const OLECHAR* s);
KEST_RT_API BSTR SysAllocStringLen(const OLECHAR* s, UINT len);
KEST_RT_API void SysFreeString(BSTR s);
KEST_RT_API UINT SysStringLen(BSTR s);
KEST_RT_API UINT SysStringByteLen(BSTR s);

KEST_RT_API void* CoTaskMemAlloc(size_t size);
KEST_RT_API void* CoTaskMemRealloc(void* p, size_t size);
KEST_RT_API void CoTaskMemFree(void* p);

KEST_RT_API void VariantInit(VARIANT* v);
KEST_RT_API HRESULT VariantClear(VARIANT* v);
KEST_RT_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);

KEST_RT_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
KEST_RT_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG count);
KEST_RT_API HRESULT SafeArrayDestroy(SAFEARRAY* a);
KEST_RT_API HRESULT SafeArrayRedim(SAFEARRAY* a, SAFEARRAYBOUND* bound);
KEST_RT_API HRESULT SafeArrayAccessData(SAFEARRAY* a, void** data);
KEST_RT_API HRESULT SafeArrayUnaccessData(SAFEARRAY* a);
KEST_RT_API HRESULT SafeArrayLock(SAFEARRAY* a);
KEST_RT_API HRESULT SafeArrayUnlock(SAFEARRAY* a);
KEST_RT_API HRESULT SafeArrayGetLBound(SAFEARRAY* a, UINT dim, LONG* lbound);
KEST_RT_API HRESULT SafeArrayGetUBound(SAFEARRAY* a, UINT dim, LONG* ubound);
KEST_RT_API UINT SafeArrayGetDim(SAFEARRAY* a);
KEST_RT_API UINT SafeArrayGetElemsize(SAFEARRAY* a);
KEST_RT_API HRESULT SafeArrayGetVartype(SAFEARRAY* a, VARTYPE* vt);
KEST_RT_API HRESULT SafeArrayCopy(SAFEARRAY* src, SAFEARRAY** dest);
KEST_RT_API HRESULT SafeArrayGetElement(SAFEARRAY* a, LONG* indices, void* value);
KEST_RT_API HRESULT SafeArrayPutElement(SAFEARRAY* a, LONG* indices, void* value);
}

namespace kest {

// UTF-8 <-> UTF-16. Malformed input becomes U+FFFD; nothing throws but bad_alloc.
KEST_RT_API std::u16string Utf8ToUtf16(std::string_view s);
KEST_RT_API std::string Utf16ToUtf8(std::u16string_view s);

// Views a BSTR (null is empty).
inline std::u16string_view BstrView(BSTR s) {
  return s ? std::u16string_view(s, SysStringLen(s)) : std::u16string_view();
}

// An owned BSTR, freed on destruction.
class Bstr {
 public:
  Bstr() = default;
  explicit Bstr(std::u16string_view s)
      : s_(SysAllocStringLen(s.data(), static_cast<UINT>(s.size()))) {
    if (!s_ && !s.empty()) throw std::bad_alloc();
  }
  explicit Bstr(std::string_view utf8) : Bstr(std::u16string_view(Utf8ToUtf16(utf8))) {}
  explicit Bstr(const char* utf8) : Bstr(std::string_view(utf8)) {}
  Bstr(const Bstr& o) : Bstr(o.view()) {}
  Bstr(Bstr&& o) noexcept : s_(std::exchange(o.s_, nullptr)) {}
  Bstr& operator=(Bstr o) noexcept {
    std::swap(s_, o.s_);
    return *this;
  }
  ~Bstr() { SysFreeString(s_); }

  static Bstr Adopt(BSTR s) {
    Bstr b;
    b.s_ = s;
    return b;
  }
  BSTR get() const noexcept { return s_; }
  [[nodiscard]] BSTR Detach() noexcept { return std::exchange(s_, nullptr); }
  // Frees what is held and returns the address to receive a new BSTR.
  BSTR* put() noexcept {
    SysFreeString(std::exchange(s_, nullptr));
    return &s_;
  }
  std::u16string_view view() const noexcept { return BstrView(s_); }
  std::string utf8() const { return Utf16ToUtf8(view()); }
  bool empty() const noexcept { return view().empty(); }

 private:
  BSTR s_ = nullptr;
};

// An owned VARIANT, cleared on destruction.
class Variant : public VARIANT {
 public:
  Variant() noexcept { VariantInit(this); }
  Variant(const Variant& o) : Variant() {
    if (FAILED(VariantCopy(this, &o))) throw std::bad_alloc();
  }
  Variant& operator=(const Variant& o) {
    if (this != &o && FAILED(VariantCopy(this, &o))) throw std::bad_alloc();
    return *this;
  }
  ~Variant() { (void)VariantClear(this); }
};

}  // namespace kest
