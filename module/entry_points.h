// The four exports of libKestEdit.so, for code linked with the module (tests); a host finds them
// with dlsym.
#pragma once

#include "kestrt/guid.h"

KEST_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv);
KEST_EXPORT HRESULT DllCanUnloadNow();
KEST_EXPORT HRESULT DllRegisterServer();
KEST_EXPORT HRESULT DllUnregisterServer();
