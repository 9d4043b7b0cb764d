// The module object of a test program that links some folders of the module but not the module
// itself: it is given the classes the program links and the module's string table and cursors,
// as the library's load gives them the whole class table and resource set, and is terminated at
// exit. One per program, defined in the program's linked_classes.cpp.
#pragma once

#include <initializer_list>
#include <span>
#include <vector>

#include "kestrt/module.h"

namespace kest::test {

class ModuleUnderTest {
 public:
  explicit ModuleUnderTest(std::initializer_list<std::span<const kest::ClassEntry>> layers);
  ~ModuleUnderTest();
  ModuleUnderTest(const ModuleUnderTest&) = delete;
  ModuleUnderTest& operator=(const ModuleUnderTest&) = delete;

 private:
  std::vector<kest::ClassEntry> classes_;
};

}  // namespace kest::test
