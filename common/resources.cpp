/*
 * Reads the handle from the module object on each call.
 */
#include "common/resources.h"

#include "common/edit_object.h"

namespace kest::edit {

HINSTANCE ModuleInstance() noexcept {
  return EditModule().Instance();
}

}  // namespace kest::edit
