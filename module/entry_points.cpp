// The module's entry points: the four exports of an in-process component library, and the load
// and unload steps that initialise and terminate the module object.
#include "module/entry_points.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "common/edit_object.h"
#include "kestedit/ids.h"
#include "kestrt/registrar.h"
#include "module/class_table.h"
#include "module/resources.h"

namespace kest::edit {
namespace {

// Load: the module object gets the class table, the instance handle of the resource set and the
// type-library id, and nothing else happens. Unload: the module object is terminated (its cached
// class factories are released). EditModule()'s object is made before this one, so it is still
// alive when this one is destroyed.
struct ModuleLifetime {
  ModuleLifetime() {
    EditModule().Init(ModuleClassTable(), ModuleResources(), CLSID_KestEditTypeLib);
  }
  ~ModuleLifetime() { EditModule().Term(); }
};
ModuleLifetime module_lifetime;

// The full path of the file this code was loaded from.
bool ModulePath(std::string* path) {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&ModulePath), &info) || !info.dli_fname) return false;
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return false;
  *path = resolved;
  return true;
}

// Runs the script of every class of the table, in table order. Registration stops at the first
// failing script; unregistration goes on through the rest and returns the first failure.
HRESULT RunClassScripts(bool registering) noexcept {
  return kest::Boundary([&]() -> HRESULT {
    std::string path;
    if (!ModulePath(&path)) return E_FAIL;
    HRESULT result = S_OK;
    for (const kest::ClassEntry& entry : EditModule().Classes()) {
      const char* script = kest::FindRegistryScript(EditModule().Instance(), entry.registryScript);
      HRESULT hr =
          script ? kest::RunRegistryScript(script, registering, {{"MODULE", path}}) : E_UNEXPECTED;
      if (FAILED(hr)) {
        if (registering) return hr;
        if (SUCCEEDED(result)) result = hr;
      }
    }
    return result;
  });
}

}  // namespace
}  // namespace kest::edit

KEST_EXPORT HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  return kest::edit::EditModule().GetClassObject(clsid, iid, ppv);
}

KEST_EXPORT HRESULT DllCanUnloadNow() {
  return kest::edit::EditModule().CanUnloadNow();
}

KEST_EXPORT HRESULT DllRegisterServer() {
  return kest::edit::RunClassScripts(true);
}

KEST_EXPORT HRESULT DllUnregisterServer() {
  return kest::edit::RunClassScripts(false);
}
