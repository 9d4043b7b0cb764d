// The module object of this test program: the classes of the folders it links.
#include "support/layer_classes.h"
#include "support/module_under_test.h"

namespace {
using namespace kest::test;

const kest::test::ModuleUnderTest kModule({EditorClasses(), SnapClasses(), SketchClasses(),
                                           FeatureClasses()});

}  // namespace
