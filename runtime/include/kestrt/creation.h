// Creating objects by class id or ProgID: first the process's own class table (classes registered
// in-process with CoRegisterClassObject), then the registry, whose InprocServer32 value names a
// shared library loaded with dlopen and asked through its DllGetClassObject.
#pragma once

#include "kestrt/unknown.h"

extern "C" {
KEST_RT_API HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                                     void** ppv);
KEST_RT_API HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* server_info, REFIID iid,
                                     void** ppv);
KEST_RT_API HRESULT CLSIDFromProgID(const OLECHAR* progid, CLSID* clsid);
KEST_RT_API HRESULT ProgIDFromCLSID(REFCLSID clsid, OLECHAR** progid);  // CoTaskMemFree the result
// Unloads the libraries whose DllCanUnloadNow has answered S_OK for at least delay_ms: the first
// S_OK only marks a library, and a later call unloads it if it still answers S_OK and nothing was
// created from it in between. The delay covers the thread that has just released a library's
// last object and is still returning through the library's code when the count reaches zero.
// A delay of 0 unloads at the first S_OK; use it only when no other thread can be inside.
KEST_RT_API void CoFreeUnusedLibrariesEx(DWORD delay_ms, DWORD reserved);
// CoFreeUnusedLibrariesEx with the default delay of one second.
KEST_RT_API void CoFreeUnusedLibraries();
// Registers a class factory for this process only; the cookie revokes it.
KEST_RT_API HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context,
                                          DWORD flags, DWORD* cookie);
KEST_RT_API HRESULT CoRevokeClassObject(DWORD cookie);
}

// The four entry points every in-process component library exports.
using DllGetClassObjectFn = HRESULT (*)(REFCLSID, REFIID, void**);
using DllCanUnloadNowFn = HRESULT (*)();
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
