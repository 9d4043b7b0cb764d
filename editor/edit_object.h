// The base of every component class of the KestEdit module: it names the module object whose
// lock count the class's live objects keep.
#pragma once

#include "kestrt/object.h"

namespace kest::edit {

// The module object of libKestEdit.so (class table, instance handle, lock count).
kest::Module& EditModule() noexcept;

class CEditObject : public kest::ObjectRoot {
 public:
  static kest::Module& OwningModule() noexcept { return EditModule(); }
};

}  // namespace kest::edit
