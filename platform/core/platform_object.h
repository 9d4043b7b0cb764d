// The base of every component class of the platform library: it names the module object whose
// lock count the class's live objects keep.
#pragma once

#include "kestrt/object.h"

namespace kest::platform {

// The module object of libKestPlatform.so (class table, instance handle, lock count).
kest::Module& PlatformModule() noexcept;

class CPlatformObject : public kest::ObjectRoot {
 public:
  static kest::Module& OwningModule() noexcept { return PlatformModule(); }
};

}  // namespace kest::platform
