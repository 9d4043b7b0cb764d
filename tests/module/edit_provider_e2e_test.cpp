// The edit session as a host drives it: libKestEdit.so and libKestPlatform.so registered with
// kestreg into a registry of this test's own, the edit provider and an operation stack created by
// ProgID, one feature written into a GeoPackage file inside an edit operation, undone and redone
// through the stack, snapped to through the system snap agent, saved, and the file read back by a
// fresh process.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kestedit/kestedit.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestplatform/support.h"
#include "kestrt/automation.h"
#include "kestrt/creation.h"

namespace {

using kest::ComPtr;

// Both paths hang on the build directory macro. kestreg is started by this path as it is, while
// the two libraries go through FullPath in SetUp first.
const std::string kBin = KEST_BUILD_DIR "/bin";
const std::string kModule = KEST_BUILD_DIR "/lib/libKestEdit.so";
const std::string kPlatform = KEST_BUILD_DIR "/lib/libKestPlatform.so";

// The reopening process reads the file this variable names.
constexpr const char* kReopenVariable = "KEST_E2E_REOPEN";
// The writing test and the reopening process both use these constants, as they run the same
// program. 3.5 and 2.25 are exact in binary, so a stored coordinate has no rounding to lose on its
// way through the file.
constexpr const char16_t* kClassName = u"wells";
constexpr const char16_t* kFeatureName = u"first well";
constexpr double kX = 3.5, kY = 2.25;

// Appends to out without clearing it, with standard error mixed in so that a failed command's
// messages can be shown. The redirection goes at the end of the string, so a command made of
// several parts would have only its last one redirected. Returns -1 if the pipe cannot be opened
// or the command did not exit by itself, for example on a signal.
int RunCommand(const std::string& command, std::string* out = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char chunk[4096];
  size_t n;
  // The pipe is read to its end even when out is null, because a command with much output would
  // otherwise block on a full pipe or be ended for writing to a closed one.
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    if (out) out->append(chunk, n);
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives an empty string when the path does not exist, which SetUp reports as a library not built.
// It also resolves /proc/self/exe inside this process; left to the shell, that link would name
// another program.
std::string FullPath(const std::string& path) {
  char full[PATH_MAX];
  return realpath(path.c_str(), full) ? std::string(full) : std::string();
}

// Checks with EXPECT because ASSERT cannot be used in a function that returns a value. A failure
// therefore comes back as a null pointer, and callers assert on the result before using it.
template <class I>
ComPtr<I> CreateByProgId(const char16_t* progid) {
  CLSID clsid{};
  EXPECT_EQ(S_OK, CLSIDFromProgID(progid, &clsid));
  ComPtr<I> object;
  EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, kest::IidOfV<I>, object.put_void()));
  return object;
}

// The number of features of the class, and the name and coordinates of the only one.
struct Content {
  int count = 0;
  std::u16string name;
  double x = 0, y = 0;
};

// Each round overwrites the name and the coordinates, so they mean something only when count is 1.
// The name stays empty if the value is not a string, and x and y stay 0 if the shape is not a
// point.
Content ReadContent(IFeatureClass* cls) {
  Content content;
  ComPtr<IFeatureCursor> cursor;
  EXPECT_EQ(S_OK, cls->Search(nullptr, cursor.put()));
  if (!cursor) return content;
  for (;;) {
    ComPtr<IFeature> feature;
    if (cursor->NextFeature(feature.put()) != S_OK || !feature) break;
    ++content.count;
    ComPtr<IFields> fields;
    LONG index = -1;
    EXPECT_EQ(S_OK, feature->get_Fields(fields.put()));
    kest::Bstr field(u"NAME");
    EXPECT_EQ(S_OK, fields->FindField(field.get(), &index));
    kest::Variant value;
    EXPECT_EQ(S_OK, feature->get_Value(index, &value));
    // The text is copied, since value ends with this round of the loop.
    if (value.vt == VT_BSTR) content.name = std::u16string(kest::BstrView(value.bstrVal));
    ComPtr<IGeometry> shape;
    EXPECT_EQ(S_OK, feature->get_Shape(shape.put()));
    if (auto point = shape.As<IPoint>()) {
      EXPECT_EQ(S_OK, point->QueryCoords(&content.x, &content.y));
    }
  }
  return content;
}

// Both tests go through this set-up, so the reopening process also makes a directory and a
// registry of its own and takes only the database path from the first process.
class EditProviderHost : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kest-provider-host-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
    // Must precede the kestreg runs and the ProgID lookups: the child processes inherit the
    // variable, and this process then looks in the same registry.
    setenv("KEST_REGISTRY", (dir_ + "/registry").c_str(), 1);
    for (const std::string& library : {kModule, kPlatform}) {
      const std::string full = FullPath(library);
      ASSERT_FALSE(full.empty()) << library << " is not built";
      std::string out;
      ASSERT_EQ(0, RunCommand(kBin + "/kestreg register " + full, &out)) << out;
    }
    (void)kest::support::SetLogSink(
        [this](std::u16string_view, LONG, LONG code) { codes_.push_back(code); });
  }
  // The log sink holds a pointer to this fixture, so it is taken out before the fixture goes away.
  void TearDown() override {
    (void)kest::support::SetLogSink(nullptr);
    CoFreeUnusedLibraries();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  std::string dir_;
  std::vector<LONG> codes_;  // of the reports the module made
};

// One session in a fixed order, in which each stage uses what the one before left: create the
// file, edit, undo and redo, snap, save, release, read back. Calls that later stages depend on are
// therefore asserted, so the test ends at the first that fails.
TEST_F(EditProviderHost, FeatureWrittenSnappedUndoneRedoneSavedAndReadBack) {
  const std::string file = dir_ + "/wells.gpkg";
  ComPtr<IDatabaseEdit> db;
  ASSERT_EQ(S_OK,
            kest::platform::OpenDatabase(file.c_str(), kest::platform::kOpenCreate, db.put()));
  kest::platform::FeatureClassSpec spec;
  spec.name = kClassName;
  spec.shape_type = kGeometryPoint;
  spec.fields.push_back({u"NAME", kFieldString, {}, false});
  ComPtr<IFeatureClass> cls;
  ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db.get(), spec, cls.put()));
  ComPtr<ILayer> layer;
  ASSERT_EQ(S_OK,
            kest::platform::MakeLayer(cls.get(), VARIANT_TRUE, VARIANT_TRUE, nullptr, layer.put()));
  ComPtr<IMap> map;
  // 400 by 300 pixels show 40 by 30 map units, that is 10 pixels to a unit; the snap tolerance
  // below relies on this scale.
  ASSERT_EQ(S_OK, kest::platform::CreateMap(400, 300, 0, 0, 40, 30, map.put()));

  auto provider = CreateByProgId<IEditProvider>(u"KestEditor.EditProvider.1");
  auto stack = CreateByProgId<IOperationStack>(u"KestEditor.OperationStack.1");
  ASSERT_TRUE(provider && stack);
  // Another interface of the provider object, as snapLayers and agents are later. Each one holds a
  // reference of its own.
  auto layers = provider.As<IEditLayers>();
  ASSERT_TRUE(layers);
  ASSERT_EQ(S_OK, provider->put_Map(map.get()));
  ASSERT_EQ(S_OK, provider->StartEditing(db.get()));
  VARIANT_BOOL editing = 0;
  ASSERT_EQ(S_OK, provider->get_IsEditing(&editing));
  EXPECT_EQ(VARIANT_TRUE, editing);
  ASSERT_EQ(S_OK, layers->put_CurrentLayer(layer.get()));

  // One edit operation that creates one feature, as a feature tool writes it.
  ASSERT_EQ(S_OK, provider->StartEditOperation());
  ComPtr<IFeature> feature;
  ASSERT_EQ(S_OK, cls->CreateFeature(feature.put()));
  ComPtr<IPoint> point;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_Point, nullptr, CLSCTX_ALL, IID_IPoint, point.put_void()));
  ASSERT_EQ(S_OK, point->PutCoords(kX, kY));
  ASSERT_EQ(S_OK, feature->put_Shape(point.get()));
  ComPtr<IFields> fields;
  LONG nameIndex = -1;
  ASSERT_EQ(S_OK, feature->get_Fields(fields.put()));
  kest::Bstr nameField(u"NAME");
  ASSERT_EQ(S_OK, fields->FindField(nameField.get(), &nameIndex));
  kest::Variant name;
  name.vt = VT_BSTR;
  name.bstrVal = SysAllocString(kFeatureName);
  ASSERT_EQ(S_OK, feature->put_Value(nameIndex, name));
  ASSERT_EQ(S_OK, feature->Store());
  // The finished operation is handed to the caller and reaches the stack only through Add. The
  // test keeps its own reference to ask the operation about its state after the session.
  ComPtr<IOperation> op;
  ASSERT_EQ(S_OK, provider->StopEditOperation(op.put()));
  ASSERT_TRUE(op);
  ASSERT_EQ(S_OK, stack->Add(op.get()));
  EXPECT_EQ(1, ReadContent(cls.get()).count);

  // The layers the operation wrote are locked while its step may still be undone.
  EXPECT_EQ(E_FAIL, layers->RemoveAllLayers());
  // Comparing the whole vector also shows that no earlier call of the test made a report.
  EXPECT_EQ(std::vector<LONG>{0x310106}, codes_);

  ASSERT_EQ(S_OK, stack->Undo());
  EXPECT_EQ(0, ReadContent(cls.get()).count);
  ASSERT_EQ(S_OK, stack->Redo());
  Content content = ReadContent(cls.get());
  EXPECT_EQ(1, content.count);
  EXPECT_EQ(kFeatureName, content.name);

  // The new feature is a snap candidate of the system agent once the cache is refreshed.
  auto agent = CreateByProgId<ISnapAgent>(u"KestEditor.SystemSnap.1");
  ASSERT_TRUE(agent);
  ASSERT_EQ(S_OK, agent.As<ISystemSnapAgentProp>()->put_SnapKindEnabled(0, VARIANT_TRUE));
  auto snapLayers = provider.As<ISnapLayers>();
  auto agents = provider.As<ISnapAgents>();
  ASSERT_TRUE(snapLayers && agents);
  ASSERT_EQ(S_OK, snapLayers->AddSnapLayer(layer.get()));
  ComPtr<IEnvelope> box;
  ASSERT_EQ(S_OK, map.As<IMapView>()->get_Extent(box.put()));
  ASSERT_EQ(S_OK, snapLayers->RefreshSnapCache(box.get(), VARIANT_TRUE));
  ASSERT_EQ(S_OK, agents->put_SnapTolerance(10));  // pixels: 1 map unit on this map
  ASSERT_EQ(S_OK, agents->AddAgent(agent.get()));
  // A point to snap, the kind expected back and where the point should then lie; kind -1 stands
  // for no snap, with the point left in place.
  struct Probe {
    double x, y;
    LONG kind;
    double snappedX, snappedY;
  };
  // The first probe is (3.9, 1.95), 0.5 units from the feature and inside the tolerance of 1, so
  // it moves to (3.5, 2.25). The second is (5.5, 2.25), 2 units away, and stays.
  for (const Probe& p : {Probe{kX + 0.4, kY - 0.3, 0, kX, kY}, Probe{kX + 2, kY, -1, kX + 2, kY}}) {
    SCOPED_TRACE(p.x);
    // This is the object given to put_Shape earlier. The reopened file must still hold kX and kY,
    // so moving it here must not reach the saved feature.
    ASSERT_EQ(S_OK, point->PutCoords(p.x, p.y));
    // Starts at a value neither probe expects, so a call that leaves it unwritten is noticed.
    LONG kind = -2;
    ASSERT_EQ(S_OK, agents->Snap(nullptr, nullptr, point.get(), &kind));
    EXPECT_EQ(p.kind, kind);
    double x = 0, y = 0;
    ASSERT_EQ(S_OK, point->QueryCoords(&x, &y));
    EXPECT_DOUBLE_EQ(p.snappedX, x);
    EXPECT_DOUBLE_EQ(p.snappedY, y);
  }
  ASSERT_EQ(S_OK, agents->RemoveAllAgents());
  agent = nullptr;

  ASSERT_EQ(S_OK, provider->StopEditing(VARIANT_TRUE));
  ASSERT_EQ(S_OK, provider->get_IsEditing(&editing));
  EXPECT_EQ(VARIANT_FALSE, editing);
  LONG count = -1;
  ASSERT_EQ(S_OK, layers->get_LayerCount(&count));
  EXPECT_EQ(0, count);
  VARIANT_BOOL empty = 0;
  ASSERT_EQ(S_OK, op->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty) << "the step of a finished session is empty";
  // Starts as VARIANT_TRUE, the opposite of what is expected, so the check passes only if the call
  // writes its answer.
  VARIANT_BOOL canUndo = -1;
  ASSERT_EQ(S_OK, stack->get_CanUndo(&canUndo));
  EXPECT_EQ(VARIANT_FALSE, canUndo);

  // Release everything before another process opens the file.
  op = nullptr;
  ASSERT_EQ(S_OK, stack->Clear());
  stack = nullptr;
  snapLayers = nullptr;
  agents = nullptr;
  layers = nullptr;
  provider = nullptr;
  feature = nullptr;
  layer = nullptr;
  cls = nullptr;
  db = nullptr;

  std::string out;
  const std::string self = FullPath("/proc/self/exe");
  // The variable is set for the child alone, so ReopenedFile is still skipped when this process
  // reaches it.
  EXPECT_EQ(0, RunCommand(std::string(kReopenVariable) + "='" + file + "' " + self +
                              " --gtest_filter=EditProviderHost.ReopenedFile",
                          &out))
      << out;
  // An exit status of 0 is not enough: a skipped test, or a filter that matches nothing, gives it
  // too. Only this text shows that the test ran and passed.
  EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;
}

// Run by the test above in a process of its own.
TEST_F(EditProviderHost, ReopenedFile) {
  const char* file = getenv(kReopenVariable);
  if (!file) GTEST_SKIP() << "run by FeatureWrittenSnappedUndoneRedoneSavedAndReadBack";
  ComPtr<IDatabaseEdit> db;
  ASSERT_EQ(S_OK, kest::platform::OpenDatabase(file, kest::platform::kOpenExisting, db.put()));
  ComPtr<IFeatureClass> cls;
  ASSERT_EQ(S_OK, kest::platform::OpenFeatureClass(db.get(), kClassName, cls.put()));
  const Content content = ReadContent(cls.get());
  EXPECT_EQ(1, content.count);
  EXPECT_EQ(kFeatureName, content.name);
  EXPECT_DOUBLE_EQ(kX, content.x);
  EXPECT_DOUBLE_EQ(kY, content.y);
}

}  // namespace
