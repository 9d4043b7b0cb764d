// The base of every component class of the KestEdit module: it names the module object whose
// lock count the class's live objects keep.
#pragma once

#include "kestrt/object.h"

namespace kest::edit {

// The module object of libKestEdit.so (class table, instance handle, lock count).
kest::Module& EditModule() noexcept;

// A new object of one class of the module object's class table, made by the class's creator as
// its class factory would make it; CLASS_E_CLASSNOTAVAILABLE when the table has no such class.
// The module's classes reach one another this way, without linking the folders above them.
[[nodiscard]] HRESULT CreateModuleObject(REFCLSID clsid, IUnknown* outer, REFIID iid,
                                         void** ppv) noexcept;

class CEditObject : public kest::ObjectRoot {
 public:
  static kest::Module& OwningModule() noexcept { return EditModule(); }
};

}  // namespace kest::edit
