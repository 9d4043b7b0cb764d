// The module's entry points: the four exports of an in-process component library, and the load
// and unload steps that initialise and terminate the module object.
#include "module/entry_points.h"

#include <dlfcn.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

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

// Runs the scripts of every class of the table, in table order, in one registry transaction.
// Registration writes every class's keys or, on any failure (a class without its script among
// them), none; unregistration removes what every script it finds names and returns the first
// failure.
HRESULT RunClassScripts(bool registering) noexcept {
  return kest::Boundary([&]() -> HRESULT {
    std::string path;
    if (!ModulePath(&path)) return E_FAIL;
    HRESULT missing = S_OK;
    std::vector<std::string_view> scripts;
    for (const kest::ClassEntry& entry : EditModule().Classes()) {
      const char* script = kest::FindRegistryScript(EditModule().Instance(), entry.registryScript);
      if (script) {
        scripts.emplace_back(script);
      } else {
        if (registering) return E_UNEXPECTED;
        missing = E_UNEXPECTED;
      }
    }
    const kest::RegistryReplacement replacements[] = {{"MODULE", path}};
    const HRESULT hr = kest::RunRegistryScripts(scripts, registering, replacements);
    return FAILED(missing) ? missing : hr;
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
