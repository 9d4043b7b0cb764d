// The classes of each folder of the module, by class id and creator, for the module object of a
// test program that links that folder (support/module_under_test.h). A program names only the
// folders it links: naming another fails its link.
#pragma once

#include <span>

#include "editor/creators.h"
#include "feature/creators.h"
#include "kestedit/ids.h"
#include "kestrt/module.h"
#include "sketch/creators.h"
#include "snap/creators.h"
#include "topo/creators.h"

namespace kest::test {

// One class of a folder; a test program runs no registry script, so the script id is 0.
#define KEST_TEST_CLASS(name)                         \
  kest::ClassEntry {                                  \
    &CLSID_##name, kest::edit::Create##name, #name, 0 \
  }

inline std::span<const kest::ClassEntry> EditorClasses() {
  static const kest::ClassEntry classes[] = {
      KEST_TEST_CLASS(EditProvider), KEST_TEST_CLASS(OperationStack),
      KEST_TEST_CLASS(ActionCursors), KEST_TEST_CLASS(DrawSymbols)};
  return classes;
}

inline std::span<const kest::ClassEntry> SnapClasses() {
  static const kest::ClassEntry classes[] = {KEST_TEST_CLASS(SnapCache),
                                             KEST_TEST_CLASS(SystemSnap)};
  return classes;
}

inline std::span<const kest::ClassEntry> SketchClasses() {
  static const kest::ClassEntry classes[] = {KEST_TEST_CLASS(LineTool), KEST_TEST_CLASS(ArcTool),
                                             KEST_TEST_CLASS(EnvelopeTool),
                                             KEST_TEST_CLASS(ModifyGeometryTool)};
  return classes;
}

inline std::span<const kest::ClassEntry> FeatureClasses() {
  static const kest::ClassEntry classes[] = {
      KEST_TEST_CLASS(CreateFeatureTool), KEST_TEST_CLASS(ModifyFeatureTool),
      KEST_TEST_CLASS(SelectFeatureTool), KEST_TEST_CLASS(BuildByPointTool),
      KEST_TEST_CLASS(AggregateTool)};
  return classes;
}

inline std::span<const kest::ClassEntry> TopoClasses() {
  static const kest::ClassEntry classes[] = {KEST_TEST_CLASS(TopoEditTool)};
  return classes;
}

#undef KEST_TEST_CLASS

}  // namespace kest::test
