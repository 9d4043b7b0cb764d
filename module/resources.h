// The module's resource set: the string table and cursor resources of module/resources/ and the
// registry scripts written from the class table. The module object is given it at load.
#pragma once

#include <span>

#include "kestrt/resources.h"

namespace kest::edit {

// The instance handle of the whole resource set.
HINSTANCE ModuleResources() noexcept;

// The registry scripts, written from the class table on first use.
std::span<const KestScriptResource> ModuleScripts() noexcept;

}  // namespace kest::edit
