// The platform library as a component server: its class table, and every geometry class
// created by class id and ProgID through the registry after the library registered itself.
#include <dlfcn.h>

#include <cstdlib>
#include <set>
#include <string>

#include "core/class_table.h"
#include "geometry_test_util.h"
#include "kestrt/automation.h"
#include "kestrt/creation.h"

namespace {

using namespace geomtest;

struct GeometryClass {
  const char* name;
  CLSID clsid;
  IID primary;
};

const GeometryClass kClasses[] = {
    {"Point", CLSID_Point, IID_IPoint},
    {"Envelope", CLSID_Envelope, IID_IEnvelope},
    {"Line", CLSID_Line, IID_ILine},
    {"CircularArc", CLSID_CircularArc, IID_ICircularArc},
    {"Path", CLSID_Path, IID_IPath},
    {"Ring", CLSID_Ring, IID_IRing},
    {"Polyline", CLSID_Polyline, IID_IPolyline},
    {"Polygon", CLSID_Polygon, IID_IPolygon},
    {"Multipoint", CLSID_Multipoint, IID_IMultipoint},
    {"GeometryBag", CLSID_GeometryBag, IID_IGeometryCollection},
    {"GeometryOperator", CLSID_GeometryOperator, IID_IGeometryHitTest},
};

TEST(ClassTable, HoldsTheGeometryClassesFirstAndNamesEachClassOnce) {
  auto table = kest::platform::PlatformClassTable();
  ASSERT_GE(table.size(), std::size(kClasses));
  std::set<std::string> names;
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(table[i].name);
    EXPECT_TRUE(names.insert(table[i].name).second);
    if (i < std::size(kClasses)) {
      EXPECT_EQ(std::string(kClasses[i].name), table[i].name);
      EXPECT_EQ(kClasses[i].clsid, *table[i].clsid);
      EXPECT_NE(nullptr, table[i].create);
    }
  }
}

// The shared library, loaded as a host would, with its four entry points.
class Library {
 public:
  Library() : handle_(dlopen(KEST_PLATFORM_LIBRARY, RTLD_NOW | RTLD_LOCAL)) {}
  ~Library() {
    if (handle_) dlclose(handle_);
  }
  template <class F>
  F Entry(const char* name) const {
    return handle_ ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
  }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  void* handle_;
};

TEST(Registration, EveryClassIsCreatedThroughTheRegistry) {
  // Never touch a real registry: the test runner names one per test program.
  if (!std::getenv("KEST_REGISTRY"))
    setenv("KEST_REGISTRY", KEST_BUILD_DIR "/test-registry/test_platform_geometry", 1);
  Library lib;
  ASSERT_TRUE(lib) << dlerror();
  auto reg = lib.Entry<DllRegisterServerFn>("DllRegisterServer");
  auto unreg = lib.Entry<DllUnregisterServerFn>("DllUnregisterServer");
  auto canUnload = lib.Entry<DllCanUnloadNowFn>("DllCanUnloadNow");
  ASSERT_TRUE(reg && unreg && canUnload && lib.Entry<void*>("DllGetClassObject"));
  ASSERT_EQ(S_OK, reg());

  for (const GeometryClass& c : kClasses) {
    SCOPED_TRACE(c.name);
    ComPtr<IUnknown> obj;
    ASSERT_EQ(S_OK,
              CoCreateInstance(c.clsid, nullptr, CLSCTX_INPROC_SERVER, c.primary, obj.put_void()));
    EXPECT_EQ(S_FALSE, canUnload());  // a live object keeps the library
    for (std::string progid :
         {std::string("KestPlatform.") + c.name, std::string("KestPlatform.") + c.name + ".1"}) {
      CLSID found{};
      EXPECT_EQ(S_OK, CLSIDFromProgID(kest::Utf8ToUtf16(progid).c_str(), &found));
      EXPECT_EQ(c.clsid, found);
    }
  }
  // Objects made by the loaded library work with each other.
  ComPtr<IPoint> p;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Point, nullptr, CLSCTX_ALL, IID_IPoint, p.put_void()));
  ASSERT_EQ(S_OK, p->PutCoords(1, 1));
  ComPtr<IPointCollection> path;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Path, nullptr, CLSCTX_ALL, IID_IPointCollection,
                                   path.put_void()));
  EXPECT_EQ(S_OK, path->AddPoint(p.get()));
  EXPECT_EQ(1, PointCount(path.get()));
  p.reset();
  path.reset();
  EXPECT_EQ(S_OK, canUnload());

  ASSERT_EQ(S_OK, unreg());
  ComPtr<IUnknown> gone;
  EXPECT_EQ(REGDB_E_CLASSNOTREG,
            CoCreateInstance(CLSID_Point, nullptr, CLSCTX_ALL, IID_IUnknown, gone.put_void()));
}

}  // namespace
