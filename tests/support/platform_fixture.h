// Makes the platform stand-in usable inside a test process: after UsePlatform() every class of
// libKestPlatform.so can be created by class id (CoCreateInstance), exactly as the module
// creates them. A test that also calls the platform's host-side functions (maps, draw logs,
// databases) links KestPlatform itself; the library is then loaded once and shared.
#pragma once

#include "kestrt/types.h"

namespace kest::test {

// Loads libKestPlatform.so and registers its classes in this test program's own registry file:
// the one KEST_REGISTRY names, or, when the environment names none (a test binary started by
// hand), <build>/test-registry/<program name>, which is then put into KEST_REGISTRY. The classes
// are registered once per program and library build: the store keeps the registered library
// file's size and time, and a later process that finds them unchanged does not register again.
// Runs once per process; later calls return the first result.
[[nodiscard]] HRESULT UsePlatform();

}  // namespace kest::test
