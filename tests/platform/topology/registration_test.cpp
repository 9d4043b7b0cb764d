// The topology classes as a host reaches them: created by class id and by ProgID through the
// registry once the platform library registered itself, answering every interface the callers
// query them for.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "kestrt/creation.h"
#include "topology_test_util.h"

namespace {

using namespace topotest;

// Registers the platform library, then creates each class of the table as a host would: the ProgID
// is resolved to a class id, an object is made from that, and the listed interfaces are queried.
// The name is part of the ProgID, as in KestPlatform.TopoModel.1. Registering must come first, and
// unregistering before the library is closed.
struct TopologyClass {
  const char* name;
  CLSID clsid;
  std::vector<IID> interfaces;
};

const TopologyClass kClasses[] = {
    {"TopoModel",
     CLSID_TopoModel,
     {IID_ITopoModel, IID_ITopoNodeSelection, IID_ITopoEdgeSelection, IID_ITopoNodes,
      IID_ITopoEdges, IID_ITopoFeatures}},
    {"FaceBuilder", CLSID_FaceBuilder, {IID_IFaceBuilder}},
};

TEST(TopologyRegistration, ClassesAreCreatedThroughTheRegistry) {
  // A registry chosen by the caller is kept. The variable is set before the library is loaded, so
  // registration and lookup see the same value.
  if (!std::getenv("KEST_REGISTRY"))
    setenv("KEST_REGISTRY", KEST_BUILD_DIR "/test-registry/test_topology", 1);
  void* lib = dlopen(KEST_PLATFORM_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(lib) << dlerror();
  auto reg = reinterpret_cast<DllRegisterServerFn>(dlsym(lib, "DllRegisterServer"));
  auto unreg = reinterpret_cast<DllUnregisterServerFn>(dlsym(lib, "DllUnregisterServer"));
  ASSERT_TRUE(reg && unreg);
  ASSERT_EQ(S_OK, reg());
  for (const TopologyClass& c : kClasses) {
    SCOPED_TRACE(c.name);
    CLSID found{};
    ASSERT_EQ(S_OK,
              CLSIDFromProgID(
                  kest::Utf8ToUtf16(std::string("KestPlatform.") + c.name + ".1").c_str(), &found));
    EXPECT_EQ(c.clsid, found);
    // Released at the end of each turn, so no object made here outlives dlclose.
    ComPtr<IUnknown> obj;
    ASSERT_EQ(S_OK, CoCreateInstance(found, nullptr, CLSCTX_ALL, IID_IUnknown, obj.put_void()));
    for (const IID& iid : c.interfaces) {
      ComPtr<IUnknown> i;
      EXPECT_EQ(S_OK, obj->QueryInterface(iid, i.put_void()));
      // Every interface must lead back to the same COM object.
      EXPECT_TRUE(kest::SameObject(obj.get(), i.get()));
    }
  }
  EXPECT_EQ(S_OK, unreg());
  dlclose(lib);
}

}  // namespace
