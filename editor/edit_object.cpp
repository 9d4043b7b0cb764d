/*
 * Makes the module object on first use and shares it.
 */
#include "editor/edit_object.h"

namespace kest::edit {

kest::Module& EditModule() noexcept {
  static kest::Module module;
  return module;
}

}  // namespace kest::edit
