/*
 * Keeps the module's single module object, built on first use, and creates objects through the
 * first class table entry that has both the clsid and a creator.
 */
#include "common/edit_object.h"

namespace kest::edit {

kest::Module& EditModule() noexcept {
  static kest::Module module;
  return module;
}

HRESULT CreateModuleObject(REFCLSID clsid, IUnknown* outer, REFIID iid, void** ppv) noexcept {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  for (const kest::ClassEntry& entry : EditModule().Classes()) {
    if (*entry.clsid == clsid && entry.create) return entry.create(outer, iid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

}  // namespace kest::edit
