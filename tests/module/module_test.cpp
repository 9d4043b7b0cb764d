// The module linked in: class table, string table, cursor resources, the entry points' lock
// counting and factories, aggregation and identity of the classes built so far, and registration.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/edit_object.h"
#include "common/resources.h"
#include "expected_keys.h"
#include "kestedit/ids.h"
#include "kestrt/automation.h"
#include "kestrt/object.h"
#include "kestrt/registrar.h"
#include "kestrt/registry.h"
#include "module/class_table.h"
#include "module/entry_points.h"

namespace kest::edit {
namespace {

using expected::ExpectedModuleKeys;
using expected::kExpectedClasses;

// Rows are matched by position, so reordering the table fails this test even when every entry is
// otherwise right.
TEST(ClassTable, SixteenClassesInOrderWithTheirIdsAndScripts) {
  const auto table = ModuleClassTable();
  // This has to stop the test on a mismatch, because the loop uses one index for both arrays.
  ASSERT_EQ(std::size(kExpectedClasses), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    SCOPED_TRACE(kExpectedClasses[i].name);
    EXPECT_STREQ(kExpectedClasses[i].name, table[i].name);
    EXPECT_EQ(kExpectedClasses[i].clsid, FormatGuid(*table[i].clsid));
    EXPECT_EQ(kExpectedClasses[i].script, table[i].registryScript);
    // The script id must also resolve inside the module, since DllRegisterServer fails as a whole
    // when one class has no script.
    EXPECT_NE(nullptr, FindRegistryScript(ModuleInstance(), table[i].registryScript));
  }
}

// The check is exact in both directions: each row is loaded and compared, and the number of rows
// must equal the module's string count. A string added to the resources therefore needs a row here
// too.
TEST(StringTable, EveryIdHoldsItsText) {
  struct Case {
    UINT id;
    std::u16string text;
  };
  // Texts are compared raw, so %s and %d stay unexpanded and the leading space of 116 and 117
  // counts.
  const Case cases[] = {
      {100, u"KestEdit"},
      {101, u"已经对一个数据库启动了编辑，不能再对另一个数据库启动编辑。错误位置：%s文件第%d行。"},
      {102, u"不能对一个已经启动编辑的数据库启动编辑。错误位置：%s文件第%d行。"},
      {103, u"没有启动编辑。错误位置：%s文件第%d行。"},
      {104, u"错误的索引号。错误位置：%s文件第%d行。"},
      {105, u"地物层的数据库连接和启动编辑的数据库连接不是同一个。错误位置：%s文件第%d行。"},
      {106, u"在结束编辑之前不能删除已经被编辑的图层。错误位置：%s文件第%d行。"},
      {107, u"无效的Operation对象。错误位置：%s文件第%d行。"},
      {108, u"创建对象失败。错误位置：%s文件第%d行。"},
      {109, u"StartVertexSymbol"},
      {110, u"EndVertexSymbol"},
      {111, u"DrawCursor"},
      {112, u"LineSymbol"},
      {113, u"初始化输入参数时出错。错误位置：%s文件第%d行。"},
      {114, u"ArcTool"},
      {115, u"SketchTool"},
      {116, u" 不能重复激活工具。错误位置：%s文件第%d行。"},
      {117, u" 无法获得Map的引用。错误位置：%s文件第%d行。"},
      {118, u"VertexSymbol"},
      {119, u"CreateFeatureTool"},
      {120, u"FeatureTool"},
      {121, u"必须设置当前图层。错误位置：%s文件第%d行。"},
      {122, u"必须启动编辑。错误位置：%s文件第%d行。"},
      {123, u"必须输入初始数据。错误位置：%s文件第%d行。"},
      {124, u"将单点转换成多点"},
      {125, u"向多点中增加一个点"},
      {126, u"删除多点中的一个点"},
      {127, u"删除一个节点"},
      {128, u"插入一个节点"},
      {129, u"移动节点"},
      {130, u"ModifyTool"},
      {131, u"移动草图"},
      {132, u"MoveObjectCursor"},
      {133, u"MoveVertexCursor"},
      {134, u"BuildByPointTool"},
      {135, u"构面工具"},
      {136, u"ModifyFeatureTool"},
      {137, u"LineTool"},
      {138, u"EnvelopeTool"},
      {140, u"SelectFeatureTool"},
      {141, u"SelectCursor"},
      {142, u"AggregateTool"},
      {143, u"结点聚合"},
      {144, u"FillSymbol"},
      {145, u"RotateCursor"},
      {146, u"RubberVertexSymbol"},
      {147, u"RubberLineSymbol"},
      {148, u"RubberFillSymbol"},
      {149, u"移动地物"},
      {150, u"TopoEditTool"},
      {151, u"AggregateCursor"},
      {152, u"创建Topo模型失败。错误位置：%s文件第%d行。"},
      {153, u"TopoEdge或TopoNode替换失败。错误位置：%s文件第%d行。"},
      {154, u"正在创建Topo模型..."},
      {155, u"WaitCursor"},
      {156, u"创建新地物失败。错误位置：%s文件第%d行。"},
      {157, u"保存地物失败。错误位置：%s文件第%d行。"},
      {158, u"删除地物失败。错误位置：%s文件第%d行。"},
  };
  HINSTANCE module = ModuleInstance();
  EXPECT_EQ(2052, module->language);
  EXPECT_EQ(std::size(cases), module->string_count) << "a string too many or too few";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    OLECHAR buffer[512];
    // The returned length is in UTF-16 units without the terminator: id 100, "KestEdit", gives 8.
    EXPECT_EQ(static_cast<int>(c.text.size()), LoadStringW(module, c.id, buffer, 512));
    EXPECT_EQ(c.text, std::u16string(buffer));
  }
  // 99 and 159 lie just outside the range of ids, and 139 is the one gap inside it.
  for (UINT missing : {99u, 139u, 159u}) {
    SCOPED_TRACE(missing);
    EXPECT_FALSE(HasResourceString(module, missing));
  }
}

TEST(CursorResources, SizesColoursAndHotSpots) {
  struct Case {
    UINT id;
    int32_t colors;
    int32_t hot_x;
    int32_t hot_y;
    bool hot_spot_drawn;  // the hot spot lies on the picture, not in a hollow
  };
  const Case cases[] = {
      {202, 16, 15, 15, true}, {204, 2, 4, 3, true}, {205, 2, 9, 9, false},   {207, 2, 3, 13, true},
      {211, 2, 14, 10, true},  {212, 2, 1, 1, true}, {218, 16, 16, 16, true},
  };
  EXPECT_EQ(std::size(cases), ModuleInstance()->cursor_count);
  // The count is taken before any load and compared again at the end, so cursors that were already
  // alive do not disturb the leak check.
  const size_t live = LiveCursorCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    HCURSOR cursor = LoadCursorW(ModuleInstance(), c.id);
    ASSERT_NE(nullptr, cursor);
    EXPECT_EQ(32, cursor->width);
    EXPECT_EQ(32, cursor->height);
    EXPECT_EQ(c.colors, cursor->colors);
    EXPECT_EQ(c.hot_x, cursor->hot_x);
    EXPECT_EQ(c.hot_y, cursor->hot_y);
    // A zero pixel is one that is not drawn. For 205 the pixel at (9, 9) must be zero, while the
    // other rows need a drawn pixel under the hot spot.
    EXPECT_EQ(c.hot_spot_drawn, cursor->Pixel(c.hot_x, c.hot_y) != 0);
    int opaque = 0;
    for (uint32_t p : cursor->pixels) {
      if (!p) continue;
      ++opaque;
      // Only the two-colour pictures are held to black and white; the pixels of the 16-colour ones
      // may have any value.
      if (c.colors == 2) {
        EXPECT_TRUE(p == KEST_PIXEL_BLACK || p == KEST_PIXEL_WHITE) << "a two-colour picture";
      }
    }
    EXPECT_GT(opaque, 20) << "an empty picture";
    EXPECT_TRUE(DestroyCursor(cursor));
  }
  EXPECT_EQ(live, LiveCursorCount());
}

// A class of the module's own kind for counting locks while no table class is built.
KEST_INTERFACE_ID(IProbe, "{5C0E6A52-90D1-4E43-9B0B-6D1D1A6C3F01}");
struct IProbe : IUnknown {};

// An instance does nothing but exist: while one is alive, DllCanUnloadNow must answer S_FALSE.
class CProbe : public IProbe, public CEditObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CProbe)
  KEST_INTERFACE(IProbe)
  KEST_END_INTERFACE_MAP()
};

// Has the shape the class factory expects of a creator, so the probe can be made through
// CreateInstance without an entry in the class table.
HRESULT CreateProbe(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return CreateComObject<CProbe>(outer, iid, ppv);
}

// Walks through the things that could hold the module, one at a time, returning to S_OK between
// them. The count is shared by the whole process, so an object leaked by an earlier test shows up
// at the first assertion.
TEST(EntryPoints, CanUnloadOnlyWithoutObjectsAndFactoryLocks) {
  ASSERT_EQ(S_OK, DllCanUnloadNow()) << "nothing is alive at start";
  ComPtr<IClassFactory> factory(NewClassFactory(EditModule(), &CreateProbe));
  ASSERT_TRUE(factory);
  EXPECT_EQ(S_OK, DllCanUnloadNow()) << "a factory alone does not keep the module";
  ASSERT_EQ(S_OK, factory->LockServer(1));
  EXPECT_EQ(S_FALSE, DllCanUnloadNow());
  ASSERT_EQ(S_OK, factory->LockServer(0));
  EXPECT_EQ(S_OK, DllCanUnloadNow());
  {
    // The block ends the object's life before the next check; the factory is still held there and
    // must not count.
    ComPtr<IUnknown> object;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, object.put_void()));
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
  }
  EXPECT_EQ(S_OK, DllCanUnloadNow());
}

// Applies the rules of the probe test to each real class, reached through DllGetClassObject as a
// host would reach it.
TEST(EntryPoints, FactoriesOfTheTableClasses) {
  for (const ClassEntry& entry : ModuleClassTable()) {
    SCOPED_TRACE(entry.name);
    ComPtr<IClassFactory> factory;
    const HRESULT hr = DllGetClassObject(*entry.clsid, IID_IClassFactory, factory.put_void());
    ASSERT_NE(nullptr, entry.create) << "every class of the table has its creator";
    ASSERT_EQ(S_OK, hr);
    ComPtr<IClassFactory> again;
    ASSERT_EQ(S_OK, DllGetClassObject(*entry.clsid, IID_IClassFactory, again.put_void()));
    // Comparing addresses is meaningful because the first pointer is still held, so a second
    // factory could not have reused its memory.
    EXPECT_EQ(factory.get(), again.get()) << "one cached factory per class";
    EXPECT_EQ(S_OK, DllCanUnloadNow());
    ASSERT_EQ(S_OK, factory->LockServer(1));
    EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    ASSERT_EQ(S_OK, factory->LockServer(0));
    {
      ComPtr<IUnknown> object;
      ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, object.put_void()));
      EXPECT_EQ(S_FALSE, DllCanUnloadNow());
    }
    EXPECT_EQ(S_OK, DllCanUnloadNow());
  }
  // Starts as a non-null value, so the null check below proves that the failing call cleared it.
  void* out = &out;
  // The module carries a registry script for this class but has no table entry for it, so it can
  // be registered from here yet not created.
  EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE,
            DllGetClassObject(CLSID_FeatureCollection, IID_IClassFactory, &out));
  EXPECT_EQ(nullptr, out);
}

// Every interface id a module class may answer.
const IID* const kModuleInterfaces[] = {
    &IID_IEditProvider,        &IID_IEditLayers,     &IID_ISnapAgents,      &IID_ISnapLayers,
    &IID_IOperation,           &IID_IOperationStack, &IID_IEditTool,        &IID_IMultiTool,
    &IID_ITopoEditTool,        &IID_IActionCursors,  &IID_IDrawSymbols,     &IID_ISnapCache,
    &IID_ISnapAgent,           &IID_ISnapAgent2,     &IID_ISystemSnapAgent, &IID_ISnapAgentProp,
    &IID_ISystemSnapAgentProp,
};

KEST_INTERFACE_ID(IOuterOnly, "{5C0E6A52-90D1-4E43-9B0B-6D1D1A6C3F02}");
// Absent from kModuleInterfaces and known only to Outer, so a successful query for it shows that
// the call reached the controlling object.
struct IOuterOnly : IUnknown {};

// A controlling object that aggregates one module class and answers IOuterOnly itself.
class Outer final : public IOuterOnly {
 public:
  // Answers the identity and IOuterOnly itself and passes other ids to the inner object. While the
  // inner object is still being created, inner is empty and those ids get E_NOINTERFACE.
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (iid == IID_IUnknown || iid == IID_IOuterOnly) {
      *ppv = static_cast<IOuterOnly*>(this);
      AddRef();
      return S_OK;
    }
    return inner ? inner->QueryInterface(iid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs; }
  ULONG Release() override { return --refs; }  // lives on the test's stack
  // The initial 1 stands for the test's own hold, so a balanced run ends at 1 again and never at
  // 0.
  ULONG refs = 1;
  ComPtr<IUnknown> inner;
};

// Each class is made twice: alone, where each interface must lead back to one IUnknown, and
// aggregated, where its interfaces must lead to the outer object instead.
TEST(BuiltClasses, IdentityAndAggregation) {
  for (const ClassEntry& entry : ModuleClassTable()) {
    if (!entry.create) continue;
    SCOPED_TRACE(entry.name);
    ComPtr<IUnknown> identity;
    ASSERT_EQ(S_OK, entry.create(nullptr, IID_IUnknown, identity.put_void()));
    int answered = 0;
    for (const IID* iid : kModuleInterfaces) {
      ComPtr<IUnknown> itf;
      // Which interfaces a class answers is not fixed here; unanswered ids are skipped, and the
      // count below only makes sure that the loop checked something.
      if (FAILED(identity->QueryInterface(*iid, itf.put_void()))) continue;
      ++answered;
      ComPtr<IUnknown> back;
      ASSERT_EQ(S_OK, itf->QueryInterface(IID_IUnknown, back.put_void()));
      // COM identity: a query for IUnknown must give the same pointer whichever interface it
      // starts from.
      EXPECT_EQ(identity.get(), back.get()) << FormatGuid(*iid);
    }
    EXPECT_GT(answered, 0);

    Outer outer;
    void* bad = &bad;
    // Under aggregation only IUnknown may be requested at creation, because the outer object needs
    // the inner object's own IUnknown to control it.
    EXPECT_EQ(CLASS_E_NOAGGREGATION, entry.create(&outer, IID_IOperation, &bad));
    ASSERT_EQ(S_OK, entry.create(&outer, IID_IUnknown, outer.inner.put_void()));
    // The inner object must hand out its private IUnknown. Had it delegated this request, the
    // outer object's address would have come back.
    EXPECT_NE(static_cast<void*>(&outer), static_cast<void*>(outer.inner.get()));
    for (const IID* iid : kModuleInterfaces) {
      ComPtr<IUnknown> itf;
      if (FAILED(outer.inner->QueryInterface(*iid, itf.put_void()))) continue;
      ComPtr<IUnknown> reached;
      ASSERT_EQ(S_OK, itf->QueryInterface(IID_IOuterOnly, reached.put_void()))
          << "a query outside the map goes to the outer object";
      // Both sides are compared as raw addresses, which works because IOuterOnly is Outer's only
      // base.
      EXPECT_EQ(static_cast<void*>(&outer), static_cast<void*>(reached.get()));
    }
    // Releasing the inner object ends the aggregate. The references its interfaces took were
    // counted on the outer object, so any left over would show as more than 1.
    outer.inner = nullptr;
    EXPECT_EQ(1u, outer.refs);
  }
}

// Each test runs against a registry of its own in a fresh directory.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char dir[] = "/tmp/kest-module-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
    const char* old = getenv("KEST_REGISTRY");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    if (old) saved_ = old;
    // Kept apart from the text so that TearDown can tell a variable that was unset from one set to
    // an empty string.
    had_ = old != nullptr;
    setenv("KEST_REGISTRY", (dir_ + "/registry").c_str(), 1);
    char self[PATH_MAX];
    ASSERT_NE(nullptr, realpath("/proc/self/exe", self));
    module_ = self;  // the module is linked into this program
  }
  void TearDown() override {
    if (had_)
      setenv("KEST_REGISTRY", saved_.c_str(), 1);
    else
      unsetenv("KEST_REGISTRY");
    // With an error code, a failed cleanup does not throw out of TearDown.
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  static std::vector<std::string> Dump() {
    std::vector<std::string> lines;
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value.
    EXPECT_EQ(S_OK, registry::Dump(&lines));
    return lines;
  }
  std::string dir_, saved_, module_;
  bool had_ = false;
};

// The full dump is compared after both runs, so a duplicated, changed or stray key from the second
// run would show.
TEST_F(Registration, RegisteringTwiceLeavesOneSetOfKeys) {
  ASSERT_EQ(S_OK, DllRegisterServer());
  EXPECT_EQ(ExpectedModuleKeys(module_), Dump());
  ASSERT_EQ(S_OK, DllRegisterServer());
  EXPECT_EQ(ExpectedModuleKeys(module_), Dump());
}

TEST_F(Registration, UnregisteringRemovesTheClassesAndNothingElse) {
  // The feature-collection class registered by the platform, and a key of someone else.
  const char* collection = FindRegistryScript(ModuleInstance(), IDR_FEATURE_COLLECTION);
  ASSERT_NE(nullptr, collection);
  // The flag true writes the script's keys and false, used further down, removes them. MODULE
  // names another library, so these keys do not belong to the module under test.
  ASSERT_EQ(S_OK,
            RunRegistryScript(collection, true, {{"MODULE", "/opt/kest/libKestPlatform.so"}}));
  ASSERT_EQ(S_OK, registry::SetValue("CLSID\\{00000000-1111-2222-3333-444444444444}", "", "Other"));
  const std::vector<std::string> before = Dump();
  // Makes sure the script really wrote its keys; otherwise comparing the dumps before and after
  // would prove nothing about them.
  EXPECT_EQ(1, std::count(before.begin(), before.end(),
                          "HKCR\\KestEditor.FeatureCollection.1|@|FeatureCollection Class"));

  ASSERT_EQ(S_OK, DllRegisterServer());
  ASSERT_EQ(S_OK, DllUnregisterServer());
  EXPECT_EQ(before, Dump());
  for (const auto& c : kExpectedClasses) {
    SCOPED_TRACE(c.name);
    const std::string prog = std::string("KestEditor.") + c.name;
    // S_FALSE means the key is absent and S_OK that it exists. Each class is looked up by
    // versioned ProgID, by plain ProgID and by CLSID.
    EXPECT_EQ(S_FALSE, registry::KeyExists(prog));
    EXPECT_EQ(S_FALSE, registry::KeyExists(prog + ".1"));
    EXPECT_EQ(S_FALSE, registry::KeyExists(std::string("CLSID\\") + c.clsid));
  }
  EXPECT_EQ(S_OK, registry::KeyExists("CLSID"));

  // Alone in the registry, unregistering keeps the CLSID root key all the same.
  ASSERT_EQ(S_OK,
            RunRegistryScript(collection, false, {{"MODULE", "/opt/kest/libKestPlatform.so"}}));
  // With the collection's keys gone as well, this leaves no foreign key under CLSID that could
  // keep the root alive.
  ASSERT_EQ(S_OK, registry::DeleteKey("CLSID\\{00000000-1111-2222-3333-444444444444}"));
  ASSERT_EQ(S_OK, DllRegisterServer());
  ASSERT_EQ(S_OK, DllUnregisterServer());
  EXPECT_EQ(std::vector<std::string>{"HKCR\\CLSID||"}, Dump());
}

// A class without its registry script anywhere in the table fails the registration before any
// class's keys are written, however many classes come before it; unregistration still removes
// the keys of every class that has its script.
TEST_F(Registration, RegistrationWritesEveryClassOrNone) {
  ASSERT_EQ(S_OK, registry::SetValue("CLSID\\{00000000-1111-2222-3333-444444444444}", "", "Other"));
  const std::vector<std::string> before = Dump();
  std::vector<ClassEntry> broken(ModuleClassTable().begin(), ModuleClassTable().end());
  // Placed last, so all the real classes come before the entry whose script id resolves to
  // nothing.
  broken.push_back({&CLSID_FeatureCollection, nullptr, "NoScript", 9999});

  // The shared module object is re-initialised with a Term before each Init. Results are only
  // collected until the real table is back; an assertion that returned early would leave the
  // broken table in place for later tests.
  EditModule().Term();
  EditModule().Init(broken, ModuleInstance(), CLSID_KestEditTypeLib);
  const HRESULT registered = DllRegisterServer();
  const std::vector<std::string> after = Dump();
  EditModule().Term();
  // Drops the broken entry so that registration succeeds and the following unregistration has keys
  // to remove.
  EditModule().Init(std::span(broken).first(broken.size() - 1), ModuleInstance(),
                    CLSID_KestEditTypeLib);
  const HRESULT registeredWhole = DllRegisterServer();
  EditModule().Term();
  EditModule().Init(broken, ModuleInstance(), CLSID_KestEditTypeLib);
  const HRESULT unregistered = DllUnregisterServer();
  const std::vector<std::string> unregisteredKeys = Dump();
  EditModule().Term();
  EditModule().Init(ModuleClassTable(), ModuleInstance(), CLSID_KestEditTypeLib);

  EXPECT_EQ(E_UNEXPECTED, registered);
  EXPECT_EQ(before, after) << "no class's keys are written";
  // Without this the last comparison could pass merely because no keys had been written.
  EXPECT_EQ(S_OK, registeredWhole);
  EXPECT_EQ(E_UNEXPECTED, unregistered) << "the missing script is the failure reported";
  EXPECT_EQ(before, unregisteredKeys) << "the other classes' keys are removed";
}

TEST_F(Registration, AStoreThatCannotBeWrittenFailsTheRegistration) {
  // The registry's directory would have to be made inside a plain file.
  const std::string blocker = dir_ + "/file";
  FILE* f = fopen(blocker.c_str(), "w");
  ASSERT_NE(nullptr, f);
  fclose(f);
  // Replaces the path chosen in SetUp; TearDown still restores the value saved there. A directory
  // cannot be made beneath a regular file whatever the user's rights, so the failure does not
  // depend on permissions.
  setenv("KEST_REGISTRY", (blocker + "/registry").c_str(), 1);
  // Only failure is required, not a particular code.
  EXPECT_TRUE(FAILED(DllRegisterServer()));
  EXPECT_TRUE(FAILED(DllUnregisterServer()));
}

}  // namespace
}  // namespace kest::edit
