/*
 * Joins the class lists of the linked folders into one table and gives it, with a static resource
 * instance, to the shared module object for the lifetime of a ModuleUnderTest.
 */
#include "support/module_under_test.h"

#include "common/edit_object.h"
#include "kestedit/ids.h"
#include "module/resources/resource_contents.h"

namespace kest::test {
namespace {

// The string table and the cursors; a test program runs no registry script of the module.
HINSTANCE TestResources() noexcept {
  // Static, so the handle returned stays valid after the call.
  static const KestInstance instance{"KestEdit",
                                     LANG_CHINESE_PRC,
                                     kest::edit::kModuleStrings,
                                     kest::edit::kModuleStringCount,
                                     kest::edit::kModuleCursors,
                                     kest::edit::kModuleCursorCount,
                                     nullptr,
                                     0};
  return &instance;
}

}  // namespace

ModuleUnderTest::ModuleUnderTest(std::initializer_list<std::span<const kest::ClassEntry>> layers) {
  for (std::span<const kest::ClassEntry> layer : layers) {
    // Copies entries in the order given, without dropping duplicates: SnapClasses() then
    // TopoClasses() gives 2 + 1 = 3.
    classes_.insert(classes_.end(), layer.begin(), layer.end());
  }
  kest::edit::EditModule().Init(classes_, TestResources(), CLSID_KestEditTypeLib);
}

ModuleUnderTest::~ModuleUnderTest() {
  // Members are destroyed after this body, so classes_ still exists while Term() runs.
  kest::edit::EditModule().Term();
}

}  // namespace kest::test
