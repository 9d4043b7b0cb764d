// Registration of the platform library: one registry script per class, generated from the class
// table, run through the runtime's registrar with %MODULE% standing for this library's file.
#pragma once

#include <string>

#include "kestrt/module.h"

namespace kest::platform {

// The script of one class: the class key with its in-process server (threading model "Both")
// and ProgIDs, and the keys of the versioned and the version-independent ProgID
// (KestPlatform.<name>.1, KestPlatform.<name> with CurVer).
std::string ClassRegistryScript(const kest::ClassEntry& entry);

// Runs every class's script to register (true) or unregister (false) the library, in one
// registry transaction.
HRESULT RegisterPlatform(bool install);

// The file of this library (for %MODULE%).
std::string ThisLibraryPath();

}  // namespace kest::platform
