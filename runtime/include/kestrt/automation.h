// Automation types: BSTR (length-prefixed UTF-16), VARIANT and one-dimensional SAFEARRAY, with the
// standard functions of the same names, plus UTF-8/UTF-16 conversion.
#pragma once

#include <new>
#include <string>
#include <string_view>
#include <utility>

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

// Feature flags of a SAFEARRAY (fFeatures): the element type is recorded, and elements of these
// types are owned (freed on destroy and shrink, deep-copied on copy).
constexpr USHORT FADF_HAVEVARTYPE = 0x0080;
constexpr USHORT FADF_BSTR = 0x0100;
constexpr USHORT FADF_UNKNOWN = 0x0200;
constexpr USHORT FADF_VARIANT = 0x0800;

// Only one-dimensional arrays are made. Element types: VT_I1, VT_UI1, VT_I2, VT_UI2, VT_BOOL,
// VT_I4, VT_UI4, VT_INT, VT_UINT, VT_R4, VT_ERROR, VT_I8, VT_UI8, VT_R8, VT_DATE, VT_BSTR,
// VT_UNKNOWN, VT_VARIANT; new elements are zero (null BSTR, null pointer, VT_EMPTY).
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

// Every function checks its pointer arguments (null gives E_INVALIDARG, or a null result) and
// changes nothing when it fails.
extern "C" {
// Copies s up to its terminator; null gives null.
KEST_RT_API BSTR SysAllocString(const OLECHAR* s);
// Copies len characters of s (zeros when s is null); the result is always terminated.
KEST_RT_API BSTR SysAllocStringLen(const OLECHAR* s, UINT len);
KEST_RT_API void SysFreeString(BSTR s);
KEST_RT_API UINT SysStringLen(BSTR s);
KEST_RT_API UINT SysStringByteLen(BSTR s);

// malloc-like; CoTaskMemRealloc(p, 0) frees p and returns null; a failed reallocation keeps p.
KEST_RT_API void* CoTaskMemAlloc(size_t size);
KEST_RT_API void* CoTaskMemRealloc(void* p, size_t size);
KEST_RT_API void CoTaskMemFree(void* p);

// VariantClear frees what the variant owns (BSTR, counted reference, array; nothing for VT_BYREF
// types) and leaves VT_EMPTY. It fails with DISP_E_BADVARTYPE for a type it does not know and
// with DISP_E_ARRAYISLOCKED for a locked array, changing nothing. VariantCopy makes a deep copy
// (new BSTR, AddRef, copied array) before clearing dest, so on failure dest is unchanged.
KEST_RT_API void VariantInit(VARIANT* v);
KEST_RT_API HRESULT VariantClear(VARIANT* v);
KEST_RT_API HRESULT VariantCopy(VARIANT* dest, const VARIANT* src);

// dims must be 1. Null for an unsupported element type, bounds beyond the LONG range, or no memory.
KEST_RT_API SAFEARRAY* SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND* bounds);
KEST_RT_API SAFEARRAY* SafeArrayCreateVector(VARTYPE vt, LONG lbound, ULONG count);
// Destroy and Redim of a locked array fail with DISP_E_ARRAYISLOCKED. Redim keeps the values of
// the elements that remain (by position) and zeroes new ones. Destroy of null is S_OK.
KEST_RT_API HRESULT SafeArrayDestroy(SAFEARRAY* a);
KEST_RT_API HRESULT SafeArrayRedim(SAFEARRAY* a, SAFEARRAYBOUND* bound);
// AccessData locks the array and gives its data (null for no elements); UnaccessData unlocks.
// Unlocking an unlocked array gives E_UNEXPECTED.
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
// Get copies element indices[0] into *value (a new BSTR, an added reference, a copied VARIANT).
// Put stores a copy of value, which is the BSTR or IUnknown* itself for those types and a pointer
// to the value otherwise. An index outside the bounds gives DISP_E_BADINDEX.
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
  ~Variant() { (void)VariantClear(this); }  // a destructor has no one to tell
};

}  // namespace kest
