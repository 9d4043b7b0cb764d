// A minimal component library with the four entry points, for the creation and kestreg tests.
#include "testlib/testcomp.h"

#include <dlfcn.h>

#include <string>

#include "kestrt/object.h"
#include "kestrt/registrar.h"

namespace {

kest::Module counter_module;

// A COM object whose OwningModule ties it to this library's module. Each object has its own count,
// so two counters do not affect each other.
class CTestCounter : public ITestCounter, public kest::ObjectRoot {
 public:
  static kest::Module& OwningModule() { return counter_module; }

  KEST_BEGIN_INTERFACE_MAP(CTestCounter)
  KEST_INTERFACE(ITestCounter)
  KEST_END_INTERFACE_MAP()

  HRESULT Next(LONG* value) override {
    // The pointer is checked before the increment, so a failed call is not counted.
    if (!value) return E_POINTER;
    *value = ++count_;
    return S_OK;
  }

 private:
  LONG count_ = 0;
};

HRESULT CreateTestCounter(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CTestCounter>(outer, iid, ppv);
}

// Links the class id to its creator function; Init hands this table to the module, which answers
// DllGetClassObject.
const kest::ClassEntry kClasses[] = {{&CLSID_TestCounter, &CreateTestCounter, "TestCounter", 1}};

// Runs while the library is being loaded, so the module knows its classes before a host can call
// any entry point.
__attribute__((constructor)) void Load() {
  counter_module.Init(kClasses, nullptr, GUID_NULL);
}
__attribute__((destructor)) void Unload() {
  counter_module.Term();
}

// Both ProgIDs lead to the class id, which must equal the one declared in testcomp.h. NoRemove
// keeps the shared CLSID key when this class is unregistered.
constexpr char kScript[] = R"(HKCR
{
  KestTest.Counter.1 = s 'TestCounter Class'
  {
    CLSID = s '{6A1F0C3E-5B2D-4E7A-9C81-2D4B6E8F0A12}'
  }
  KestTest.Counter = s 'TestCounter Class'
  {
    CLSID = s '{6A1F0C3E-5B2D-4E7A-9C81-2D4B6E8F0A12}'
    CurVer = s 'KestTest.Counter.1'
  }
  NoRemove CLSID
  {
    ForceRemove {6A1F0C3E-5B2D-4E7A-9C81-2D4B6E8F0A12} = s 'TestCounter Class'
    {
      ProgID = s 'KestTest.Counter.1'
      VersionIndependentProgID = s 'KestTest.Counter'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
    }
  }
}
)";

// Looking up its own address gives the path this library was loaded from. That path replaces
// %MODULE%, so InprocServer32 points to this very file. The same script serves both registering
// and unregistering.
HRESULT Register(bool registering) {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&Register), &info) == 0 || !info.dli_fname) return E_FAIL;
  return kest::RunRegistryScript(kScript, registering, {{"MODULE", info.dli_fname}});
}

}  // namespace

KEST_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  return counter_module.GetClassObject(clsid, iid, ppv);
}
KEST_EXPORT HRESULT DllCanUnloadNow() {
  return counter_module.CanUnloadNow();
}
KEST_EXPORT HRESULT DllRegisterServer() {
  return Register(true);
}
KEST_EXPORT HRESULT DllUnregisterServer() {
  return Register(false);
}
