// Basic types and result codes of the component runtime, with the sizes a host built by another
// compiler expects on LP64 Linux.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(KEST_RUNTIME_BUILD)
// Default visibility keeps marked functions and classes exported even when a library is compiled
// with hidden visibility.
#define KEST_RT_API __attribute__((visibility("default")))
#else
#define KEST_RT_API __attribute__((visibility("default")))
#endif
// Marks the entry points a component library exports.
#define KEST_EXPORT extern "C" __attribute__((visibility("default")))

using HRESULT = int32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using DWORD = uint32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using BYTE = uint8_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using VARIANT_BOOL = int16_t;
using OLECHAR = char16_t;
using DATE = double;  // days since 1899-12-30
using LONG_PTR = intptr_t;
using ULONG_PTR = uintptr_t;
using HINSTANCE = const struct KestInstance*;
using HCURSOR = struct KestCursor*;
using OLE_COLOR = uint32_t;

// True has all 16 bits set, so ~VARIANT_TRUE is VARIANT_FALSE. Code that tests for 1 misses it;
// compare with VARIANT_FALSE instead.
constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

constexpr HRESULT MakeHResult(uint32_t v) {
  return static_cast<HRESULT>(v);
}

constexpr HRESULT S_OK = 0;
// A success code, so SUCCEEDED(S_FALSE) is true. Callers of yes/no functions such as CanUnloadNow
// or KeyExists must compare with S_OK.
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001u);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002u);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003u);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004u);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005u);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFFu);
// Codes of the form 0x8007xxxx carry a Win32 error number in the low 16 bits: 0x80070005 holds 5,
// and 0x80070057 holds 87.
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005u);
constexpr HRESULT E_HANDLE = MakeHResult(0x80070006u);
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057u);
// CreateComObject returns this when an outer unknown is given and the interface asked for is not
// IUnknown.
constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = MakeHResult(0x80040111u);
constexpr HRESULT REGDB_E_READREGDB = MakeHResult(0x80040150u);
constexpr HRESULT REGDB_E_WRITEREGDB = MakeHResult(0x80040151u);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154u);
constexpr HRESULT CO_E_CLASSSTRING = MakeHResult(0x800401F3u);
constexpr HRESULT CO_E_DLLNOTFOUND = MakeHResult(0x8004015Eu);
constexpr HRESULT CO_E_ERRORINDLL = MakeHResult(0x800401F9u);
constexpr HRESULT CONNECT_E_NOCONNECTION = MakeHResult(0x80040200u);
constexpr HRESULT CONNECT_E_ADVISELIMIT = MakeHResult(0x80040201u);
constexpr HRESULT CONNECT_E_CANNOTCONNECT = MakeHResult(0x80040202u);
constexpr HRESULT DISP_E_BADVARTYPE = MakeHResult(0x80020008u);
constexpr HRESULT DISP_E_TYPEMISMATCH = MakeHResult(0x80020005u);
constexpr HRESULT DISP_E_BADINDEX = MakeHResult(0x8002000Bu);
constexpr HRESULT DISP_E_ARRAYISLOCKED = MakeHResult(0x8002000Du);

constexpr bool SUCCEEDED(HRESULT hr) {
  return hr >= 0;
}
constexpr bool FAILED(HRESULT hr) {
  return hr < 0;
}

// Class-context flags of the creation calls; every mask that includes in-process servers works.
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
// The flags are single bits, so this is 1 | 2 = 3 and CLSCTX_ALL is 7. Test for one flag with &,
// not ==.
constexpr DWORD CLSCTX_INPROC = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;
