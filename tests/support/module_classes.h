// Makes the module's own classes creatable by class id inside a test program that links the
// module, or some of its folders, as static libraries: the module creates some of its objects
// through the component runtime (for example the default cursor and symbol lists of every tool).
#pragma once

#include "kestrt/types.h"

namespace kest::test {

// Registers the class factory of every class of the module object's class table (the module's
// whole table, or the folders' classes of support/module_under_test.h) in-process
// (CoRegisterClassObject). Runs once per process; the registrations are revoked at exit. Later
// calls return the first result.
[[nodiscard]] HRESULT UseModuleClasses();

}  // namespace kest::test
