// The contents of the module's resource set: the string table and the cursor resources. The
// registry scripts are written from the class table (module/registry_scripts.cpp).
#pragma once

#include <cstddef>

#include "kestrt/resources.h"

namespace kest::edit {

extern const KestStringResource kModuleStrings[];
extern const size_t kModuleStringCount;
extern const KestCursorResource kModuleCursors[];
extern const size_t kModuleCursorCount;

}  // namespace kest::edit
