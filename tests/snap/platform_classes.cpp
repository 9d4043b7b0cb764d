// Makes every class of the platform library creatable by class id for the whole run, so that the
// snapping code creates its points, lines and symbols as it does in a host.
#include <gtest/gtest.h>

#include "support/platform_fixture.h"

namespace {

class PlatformClasses : public testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(S_OK, kest::test::UsePlatform()); }
};

testing::Environment* const kPlatformClasses =
    testing::AddGlobalTestEnvironment(new PlatformClasses);

}  // namespace
