/*
 * Holds the library's one module object, constructed on first use.
 */
#include "core/platform_object.h"

namespace kest::platform {

kest::Module& PlatformModule() noexcept {
  static kest::Module module;
  return module;
}

}  // namespace kest::platform
