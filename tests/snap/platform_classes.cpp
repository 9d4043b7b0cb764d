// Registers every class of the platform library in this process for the whole run, so that the
// snapping code creates its points, lines and symbols by class id as it does in a host.
#include <gtest/gtest.h>

#include <vector>

#include "core/class_table.h"
#include "core/platform_object.h"
#include "kestrt/creation.h"

namespace {

class PlatformClasses : public testing::Environment {
 public:
  void SetUp() override {
    for (const kest::ClassEntry& entry : kest::platform::PlatformClassTable()) {
      if (!entry.create) continue;
      kest::ComPtr<IUnknown> factory;
      if (FAILED(kest::platform::PlatformModule().GetClassObject(*entry.clsid, IID_IUnknown,
                                                                 factory.put_void()))) {
        continue;
      }
      DWORD cookie = 0;
      ASSERT_EQ(S_OK, CoRegisterClassObject(*entry.clsid, factory.get(), CLSCTX_INPROC_SERVER, 0,
                                            &cookie));
      cookies_.push_back(cookie);
    }
  }
  void TearDown() override {
    for (DWORD cookie : cookies_) EXPECT_EQ(S_OK, CoRevokeClassObject(cookie));
    cookies_.clear();
  }

 private:
  std::vector<DWORD> cookies_;
};

testing::Environment* const kPlatformClasses =
    testing::AddGlobalTestEnvironment(new PlatformClasses);

}  // namespace
