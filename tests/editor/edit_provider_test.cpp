// The edit provider against scripted databases, layers, agents and caches: the editing state and
// its result codes, the edited and current layers with their lock, snapping through the agents,
// the tolerance conversion on a real map, and the snap cache refresh.
#include "editor/edit_provider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "common/report_error.h"
#include "kestplatform/display.h"
#include "kestplatform/support.h"
#include "kestrt/creation.h"
#include "support/platform_fixture.h"
#include "support/test_objects.h"

namespace {

using kest::ComPtr;
using kest::edit::CEditProvider;

// An edit database whose answers the test sets.
class FakeDatabase : public IDatabaseEdit, public kest::test::CTestObject {
 public:
  // QueryInterface answers only for what is listed here, so this is what makes the object an edit
  // database to the provider.
  KEST_BEGIN_INTERFACE_MAP(FakeDatabase)
  KEST_INTERFACE(IDatabaseEdit)
  KEST_END_INTERFACE_MAP()

  bool editing = false;
  HRESULT queryResult = S_OK;  // of get_IsBeingEdited; a failure writes nothing
  // Each result is returned by its own method. A failing start or stop leaves the editing flag as
  // it was, like a database that refused.
  HRESULT startResult = S_OK, stopResult = S_OK, resetResult = S_OK, stopOpResult = S_OK;
  int starts = 0, stops = 0, resets = 0, opStarts = 0, opStops = 0, aborts = 0;
  VARIANT_BOOL lastSave = 0;

  HRESULT get_IsBeingEdited(VARIANT_BOOL* out) override {
    // Only failure codes stop here. A success code such as S_FALSE still writes the flag and is
    // passed on, which lets a test check that the provider accepts nothing but S_OK.
    if (FAILED(queryResult)) return queryResult;
    *out = editing ? VARIANT_TRUE : VARIANT_FALSE;
    return queryResult;
  }
  HRESULT StartEditing() override {
    // Counts attempts, not successes: a start refused with E_DB_LOCKED still adds one.
    ++starts;
    if (FAILED(startResult)) return startResult;
    editing = true;
    return S_OK;
  }
  HRESULT StopEditing(VARIANT_BOOL save) override {
    ++stops;
    lastSave = save;
    if (FAILED(stopResult)) return stopResult;
    editing = false;
    return S_OK;
  }
  // The operation methods count without looking at the editing flag, so a count of zero proves
  // that the provider itself held the call back.
  HRESULT StartEditOperation() override {
    ++opStarts;
    return S_OK;
  }
  HRESULT StopEditOperation() override {
    ++opStops;
    return stopOpResult;
  }
  HRESULT AbortEditOperation() override {
    ++aborts;
    return S_OK;
  }
  HRESULT UndoEditOperation() override { return S_OK; }
  HRESULT RedoEditOperation() override { return S_OK; }
  // Undo is reported as possible and redo as not, so an answer passed on from here can be told
  // from an untouched variable.
  HRESULT get_CanUndo(VARIANT_BOOL* can) override {
    *can = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT get_CanRedo(VARIANT_BOOL* can) override {
    *can = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT ResetEditState() override {
    ++resets;
    return resetResult;
  }
};

// An object that is no edit database.
class FakeOther : public IDataset, public kest::test::CTestObject {
 public:
  // IDatabaseEdit is not listed, so asking for it ends in E_NOINTERFACE, the answer StartEditing
  // is expected to pass on.
  KEST_BEGIN_INTERFACE_MAP(FakeOther)
  KEST_INTERFACE(IDataset)
  KEST_END_INTERFACE_MAP()
  HRESULT get_Database(IUnknown** db) override {
    *db = nullptr;
    return E_NOTIMPL;
  }
  HRESULT get_Name(BSTR* name) override {
    *name = nullptr;
    return E_NOTIMPL;
  }
};

// A feature class of a database, with its own where clause.
class FakeClass : public IFeatureClass,
                  public IDataset,
                  public IFeatureClassDefinition,
                  public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(FakeClass)
  KEST_INTERFACE(IFeatureClass)
  KEST_INTERFACE(IDataset)
  KEST_INTERFACE(IFeatureClassDefinition)
  KEST_END_INTERFACE_MAP()

  explicit FakeClass(IUnknown* db) : database(db) {}
  // The owner reported by get_Database; it decides whether a layer on this class belongs to the
  // edited database.
  ComPtr<IUnknown> database;
  std::u16string clause;
  // Counts writes, because writing an empty clause over an empty one could not be seen from the
  // text alone.
  int clauseWrites = 0;

  HRESULT CreateFeature(IFeature**) override { return E_NOTIMPL; }
  HRESULT GetFeature(LONG, IFeature**) override { return E_NOTIMPL; }
  HRESULT Search(IQueryFilter*, IFeatureCursor**) override { return E_NOTIMPL; }
  HRESULT get_ShapeType(LONG* type) override {
    *type = kGeometryPolyline;
    return S_OK;
  }
  HRESULT get_FeatureType(LONG* type) override {
    *type = FEATURE_TYPE_SIMPLE;
    return S_OK;
  }
  HRESULT get_ClassID(LONG* id) override {
    *id = 1;
    return S_OK;
  }
  HRESULT get_AnnotationInfo(IAnnotationClassInfo**) override { return E_NOTIMPL; }
  HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
  HRESULT get_Database(IUnknown** db) override { return database.CopyTo(db); }
  HRESULT get_Name(BSTR* name) override {
    *name = SysAllocString(u"roads");
    return S_OK;
  }
  HRESULT get_WhereClause(BSTR* out) override {
    *out = SysAllocString(clause.c_str());
    return S_OK;
  }
  HRESULT put_WhereClause(BSTR value) override {
    ++clauseWrites;
    clause = std::u16string(kest::BstrView(value));
    return S_OK;
  }
};

// A layer on a class, with its definition clause.
class FakeLayer : public ILayer, public ILayerDefinition, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(FakeLayer)
  KEST_INTERFACE(ILayer)
  KEST_INTERFACE(ILayerDefinition)
  KEST_END_INTERFACE_MAP()

  FakeLayer(FakeClass* c, std::u16string where) : cls(c), clause(std::move(where)) {}
  // Keeps the class alive with the layer, so a test may build a layer on a temporary class.
  ComPtr<FakeClass> cls;
  std::u16string clause;

  HRESULT get_FeatureClass(IFeatureClass** out) override {
    return ComPtr<IFeatureClass>(cls.get()).CopyTo(out);
  }
  HRESULT get_ShapeType(LONG* type) override { return cls->get_ShapeType(type); }
  HRESULT get_Visible(VARIANT_BOOL* v) override {
    *v = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT put_Visible(VARIANT_BOOL) override { return S_OK; }
  HRESULT get_Selectable(VARIANT_BOOL* v) override {
    *v = VARIANT_TRUE;
    return S_OK;
  }
  HRESULT put_Selectable(VARIANT_BOOL) override { return S_OK; }
  HRESULT Search(IQueryFilter*, IFeatureCursor**) override { return E_NOTIMPL; }
  HRESULT get_Name(BSTR* name) override {
    *name = SysAllocString(u"layer");
    return S_OK;
  }
  // An empty clause is answered as a null string with S_OK, the usual COM form of an empty string,
  // so the cache refresh has to cope with it.
  HRESULT get_WhereClause(BSTR* out) override {
    *out = clause.empty() ? nullptr : SysAllocString(clause.c_str());
    return S_OK;
  }
  HRESULT put_WhereClause(BSTR value) override {
    clause = std::u16string(kest::BstrView(value));
    return S_OK;
  }
};

// The calls a fake agent saw.
struct AgentCall {
  // The pointers are only compared with null and hold no reference, so they must not be followed
  // after the call.
  IGeometry* sketch;
  IPoint* anchor;
  double tolerance;
  // What the output argument held on entry, read before the agent overwrites it; it exposes the
  // value the provider presets.
  LONG kindIn;
};

// A snap agent with ISnapAgent only; it answers hit from Snap.
class FakeAgent : public ISnapAgent, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(FakeAgent)
  KEST_INTERFACE(ISnapAgent)
  KEST_END_INTERFACE_MAP()

  VARIANT_BOOL hit = VARIANT_FALSE;
  // The hit field above carries a kind number despite its type: 0 is already a snap, -1 is none.
  std::vector<AgentCall> calls;
  int activations = 0, cachesGiven = 0, feedbackClears = 0;
  ComPtr<IUnknown> display;
  ComPtr<ISnapCache> cache;

  HRESULT Snap(IGeometry* extra, double tolerance, IPoint*, VARIANT_BOOL* snapped) override {
    // The incoming answer has to be recorded before the next line replaces it.
    calls.push_back({extra, nullptr, tolerance, *snapped});
    *snapped = hit;
    return S_OK;
  }
  HRESULT put_SnapCache(ISnapCache* c) override {
    // The call is counted and the pointer stored even for null; only the result differs, so a test
    // sees what the provider really passed.
    ++cachesGiven;
    cache = c;
    return c ? S_OK : E_INVALIDARG;
  }
  HRESULT get_SnapCache(ISnapCache** c) override { return cache.CopyTo(c); }
  HRESULT Activate(IUnknown* d) override {
    ++activations;
    display = d;
    return d ? S_OK : E_INVALIDARG;
  }
  HRESULT Deactivate() override { return S_OK; }
  HRESULT get_Active(VARIANT_BOOL* a) override {
    *a = activations ? 1 : 0;
    return S_OK;
  }
  HRESULT put_Name(BSTR) override { return S_OK; }
  HRESULT get_Name(BSTR* n) override {
    *n = nullptr;
    return S_OK;
  }
  HRESULT ClearFeedback() override {
    ++feedbackClears;
    return S_OK;
  }
};

// A snap agent with SnapEx, which returns result and writes kindOut unless it is -2.
class FakeAgent2 : public ISnapAgent2, public kest::test::CTestObject {
 public:
  // Answers for the extended interface and for the plain one it builds on, so the provider can
  // list it as an ordinary agent and still discover SnapEx.
  KEST_BEGIN_INTERFACE_MAP(FakeAgent2)
  KEST_INTERFACE(ISnapAgent2)
  KEST_INTERFACE_AS(ISnapAgent, ISnapAgent2)
  KEST_END_INTERFACE_MAP()

  FakeAgent2(HRESULT r, LONG k) : result(r), kindOut(k) {}
  HRESULT result;
  LONG kindOut;
  std::vector<AgentCall> calls;
  // Stays 0 as long as the provider prefers SnapEx on agents that have it.
  int plainSnaps = 0;

  HRESULT Snap(IGeometry*, double, IPoint*, VARIANT_BOOL*) override {
    ++plainSnaps;
    return S_OK;
  }
  HRESULT put_SnapCache(ISnapCache*) override { return S_OK; }
  HRESULT get_SnapCache(ISnapCache** c) override {
    *c = nullptr;
    return E_INVALIDARG;
  }
  HRESULT Activate(IUnknown*) override { return S_OK; }
  HRESULT Deactivate() override { return S_OK; }
  HRESULT get_Active(VARIANT_BOOL* a) override {
    *a = 1;
    return S_OK;
  }
  HRESULT put_Name(BSTR) override { return S_OK; }
  HRESULT get_Name(BSTR* n) override {
    *n = nullptr;
    return S_OK;
  }
  HRESULT ClearFeedback() override { return S_OK; }
  HRESULT SnapEx(IGeometry* sketch, IPoint* anchor, double tolerance, IPoint*,
                 LONG* kind) override {
    calls.push_back({sketch, anchor, tolerance, *kind});
    // With -2 the argument keeps the value the provider put in, like an agent that reports success
    // without naming a kind.
    if (kindOut != -2) *kind = kindOut;
    return result;
  }
  HRESULT put_Reserved(VARIANT) override { return E_NOTIMPL; }
  HRESULT get_Reserved(VARIANT*) override { return E_NOTIMPL; }
  HRESULT put_ShowFeedback(VARIANT_BOOL) override { return S_OK; }
  HRESULT get_ShowFeedback(VARIANT_BOOL* s) override {
    *s = VARIANT_TRUE;
    return S_OK;
  }
};

// A snap cache that records what it is asked.
class FakeCache : public ISnapCache, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(FakeCache)
  KEST_INTERFACE(ISnapCache)
  KEST_END_INTERFACE_MAP()

  std::vector<std::string> log;
  std::vector<ComPtr<IFeatureClass>> classes;
  double cx = 0, cy = 0, width = 0, height = 0;
  HRESULT refreshResult = S_OK;

  HRESULT AddFeatureClass(IFeatureClass* c) override {
    // Logged before the null check, so a refused call still appears in the sequence.
    log.push_back("AddFeatureClass");
    if (!c) return E_INVALIDARG;
    classes.emplace_back(c);
    return S_OK;
  }
  HRESULT RemoveFeatureClass(LONG) override { return E_NOTIMPL; }
  HRESULT RemoveAll() override {
    log.push_back("RemoveAll");
    classes.clear();
    return S_OK;
  }
  HRESULT get_FeatureClassCount(LONG* n) override {
    *n = static_cast<LONG>(classes.size());
    return S_OK;
  }
  HRESULT put_FeatureClass(LONG, IFeatureClass*) override { return E_NOTIMPL; }
  HRESULT get_FeatureClass(LONG, IFeatureClass**) override { return E_NOTIMPL; }
  HRESULT HasFeatureClass(IFeatureClass*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT get_Extent(IEnvelope**) override { return E_NOTIMPL; }
  HRESULT ContainsPoint(IPoint*, VARIANT_BOOL*) override { return E_NOTIMPL; }
  HRESULT Refresh(IPoint* centre, double w, double h) override {
    log.push_back("Refresh");
    if (!centre) return E_INVALIDARG;
    // The centre is read during the call and kept as plain numbers; no reference to the point is
    // held.
    EXPECT_EQ(S_OK, centre->QueryCoords(&cx, &cy));
    width = w;
    height = h;
    return refreshResult;
  }
  HRESULT GetFeatures(IFeatureClass*, IFeatureCollection**) override { return E_NOTIMPL; }
  HRESULT GetAllFeatures(IFeatureCollection**) override { return E_NOTIMPL; }
  HRESULT GetGeometries(IGeometryCollection**, kest::edit::CEnvelope2D**) override {
    return E_NOTIMPL;
  }
};

// Identity through the controlling unknown, for interface pointers and fake objects alike.
template <class A, class B>
bool Same(A* a, B* b) {
  // One object with several interfaces has a different address for each, so raw pointers cannot be
  // compared directly; the IUnknown of an object is its identity in COM.
  return kest::SameObject(kest::detail::UnknownOf(a), kest::detail::UnknownOf(b));
}

// Map units per pixel of the test map: 200 pixels show 100 units.
constexpr double kUnitsPerPixel = 0.5;

class EditProviderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, kest::test::UsePlatform());
    (void)kest::support::SetLogSink(
        [this](std::u16string_view, LONG, LONG code) { codes_.push_back(code); });
    provider_ = kest::MakeObject<CEditProvider>();
    db_ = kest::MakeObject<FakeDatabase>();
    // The class belongs to db_, so layers from NewLayer are accepted while db_ is being edited.
    cls_ = kest::MakeObject<FakeClass>(db_.get());
  }
  void TearDown() override { (void)kest::support::SetLogSink(nullptr); }

  ComPtr<IUnknown> NewMap() {
    ComPtr<IMap> map;
    // 200 pixels across 0 to 100 units give 100 / 200 = 0.5 units per pixel.
    EXPECT_EQ(S_OK, kest::platform::CreateMap(200, 200, 0, 0, 100, 100, map.put()));
    return map.As<IUnknown>();
  }
  ComPtr<FakeLayer> NewLayer(FakeClass* cls = nullptr, std::u16string where = u"") {
    // Without a class the layers share cls_ but are separate objects, so two of them count as two
    // layers.
    return kest::MakeObject<FakeLayer>(cls ? cls : cls_.get(), std::move(where));
  }
  // Starts editing on db_ and adds count layers of its class; the last one is current.
  std::vector<ComPtr<FakeLayer>> StartWithLayers(int count) {
    EXPECT_EQ(S_OK, provider_->StartEditing(db_.get()));
    std::vector<ComPtr<FakeLayer>> layers;
    for (int i = 0; i < count; ++i) {
      layers.push_back(NewLayer());
      EXPECT_EQ(S_OK, provider_->AddLayer(layers.back().get()));
    }
    if (count) {
      // From here on the last layer is current, so setting it again is answered with S_FALSE.
      EXPECT_EQ(S_OK, provider_->put_CurrentLayer(layers.back().get()));
    }
    return layers;
  }
  LONG LayerCount() {
    // Neither 0 nor a valid count, so a getter that writes nothing is noticed.
    LONG n = -1;
    EXPECT_EQ(S_OK, provider_->get_LayerCount(&n));
    return n;
  }
  // The result is dropped because having no current layer is an ordinary answer; the caller sees
  // it as a null pointer.
  ComPtr<ILayer> Current() {
    ComPtr<ILayer> layer;
    (void)provider_->get_CurrentLayer(layer.put());
    return layer;
  }
  // The codes reported since the last call.
  std::vector<LONG> TakeCodes() { return std::exchange(codes_, {}); }

  // Combines the provider's component with an error number, so expectations need to name only the
  // error.
  static constexpr LONG Code(LONG error) {
    return kest::edit::MAKE_EDIT_ERROR(kest::edit::COMP_EDITPROVIDER, error);
  }

  ComPtr<CEditProvider> provider_;
  ComPtr<FakeDatabase> db_;
  ComPtr<FakeClass> cls_;
  std::vector<LONG> codes_;
};

TEST_F(EditProviderTest, FourInterfacesShareTheEditLayersIdentity) {
  ComPtr<IUnknown> provider;
  ASSERT_EQ(S_OK, kest::edit::CreateEditProvider(nullptr, IID_IUnknown, provider.put_void()));
  auto layers = provider.As<IEditLayers>();
  ASSERT_TRUE(layers);
  // Compares addresses on purpose: the identity pointer must be the one of the IEditLayers base,
  // not merely one that leads to the same object.
  EXPECT_EQ(static_cast<IUnknown*>(layers.get()), provider.get());
  EXPECT_TRUE(Same(provider.As<IEditProvider>().get(), provider.get()));
  EXPECT_TRUE(Same(provider.As<ISnapAgents>().get(), provider.get()));
  EXPECT_TRUE(Same(provider.As<ISnapLayers>().get(), provider.get()));
  ComPtr<ISnapCache> cache;
  EXPECT_EQ(S_OK, provider.As<ISnapLayers>()->get_SnapCache(cache.put()));
  EXPECT_TRUE(cache) << "the provider makes its own snap cache";
}

TEST_F(EditProviderTest, ToleranceInMapUnits) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The pixel count is converted to a LONG, so huge values end at 2147483647, or 1073741823.5
  // units. The lower end is written as kMax + 1.0 in double, since adding 1 to the LONG would
  // overflow.
  constexpr LONG kMax = std::numeric_limits<LONG>::max();
  struct Case {
    const char* name;
    bool map;
    LONG unit;
    double tolerance;
    double expected;
  };
  const Case cases[] = {
      {"no map, pixels", false, 0, 10, 3.0},
      {"no map, map units", false, 1, 10, 3.0},
      {"unit 5", true, 5, 10, 3.0},
      {"map units unchanged", true, 1, 7.25, 7.25},
      {"2.9 pixels are 2", true, 0, 2.9, 2 * kUnitsPerPixel},
      {"-2.9 pixels are -2", true, 0, -2.9, -2 * kUnitsPerPixel},
      {"NaN pixels are 0", true, 0, nan, 0.0},
      {"huge pixels are clamped", true, 0, 1e300, kMax * kUnitsPerPixel},
      {"infinite pixels are clamped", true, 0, -INFINITY, (kMax + 1.0) * -kUnitsPerPixel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new provider for each case, so the cases without a map do not inherit one.
    provider_ = kest::MakeObject<CEditProvider>();
    if (c.map) {
      ASSERT_EQ(S_OK, provider_->put_Map(NewMap().get()));
    }
    ASSERT_EQ(S_OK, provider_->put_ToleranceUnit(c.unit));
    ASSERT_EQ(S_OK, provider_->put_SnapTolerance(c.tolerance));
    // 2.9 pixels are cut towards zero to 2 and give 2 * 0.5 = 1.0; -2.9 gives -1.0. Without a map,
    // or with a unit other than 0 and 1, the result is 3.0 whatever was set.
    EXPECT_DOUBLE_EQ(c.expected, provider_->GetSnapTolerance());
    double stored = 0;
    ASSERT_EQ(S_OK, provider_->get_SnapTolerance(&stored));
    // The getter returns the tolerance as it was put; only GetSnapTolerance converts. NaN differs
    // from itself, so it needs its own test.
    EXPECT_TRUE(std::isnan(c.tolerance) ? std::isnan(stored) : stored == c.tolerance);
  }
}

TEST_F(EditProviderTest, StartEditingTwiceIsRefusedUntilStopped) {
  ASSERT_EQ(S_OK, provider_->StartEditing(db_.get()));
  EXPECT_EQ(1, db_->starts);
  TakeCodes();
  // Even the database already being edited is refused, and it is not started a second time.
  EXPECT_EQ(E_EDIT_OTHER_DATABASE, provider_->StartEditing(db_.get()));
  EXPECT_EQ(std::vector<LONG>{Code(kest::edit::ERR_OTHER_DB_EDITING)}, TakeCodes());
  EXPECT_EQ(1, db_->starts);

  ASSERT_EQ(S_OK, provider_->StopEditing(VARIANT_TRUE));
  EXPECT_EQ(VARIANT_TRUE, db_->lastSave);
  EXPECT_EQ(S_OK, provider_->StartEditing(db_.get()));
  EXPECT_EQ(2, db_->starts) << "the database is started again";
}

TEST_F(EditProviderTest, StartEditingOutcomes) {
  struct Case {
    // alreadyEditing, query and start set up the new database; expected, starts and held are what
    // the provider must make of them.
    const char* name;
    bool alreadyEditing;  // someone else started the new database
    HRESULT query;        // of the new database's get_IsBeingEdited
    HRESULT start;        // of its StartEditing
    HRESULT expected;
    int starts;
    bool held;
  };
  const Case cases[] = {
      {"started", false, S_OK, S_OK, S_OK, 1, true},
      {"adopted when another object edits it", true, S_OK, S_OK, S_OK, 0, true},
      {"state query fails", false, E_FAIL, S_OK, E_EDIT_STATE_QUERY, 0, false},
      {"another process edits the file", false, S_OK, E_DB_LOCKED, E_DB_LOCKED, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider_ = kest::MakeObject<CEditProvider>();
    auto old = kest::MakeObject<FakeDatabase>();
    ASSERT_EQ(S_OK, provider_->StartEditing(old.get()));
    // The provider still holds the old database but finds it no longer edited, so it may move on.
    // Each case then shows whether the new one takes its place.
    ASSERT_EQ(S_OK, old->StopEditing(VARIANT_FALSE));  // ended outside the provider
    auto db = kest::MakeObject<FakeDatabase>();
    db->editing = c.alreadyEditing;
    db->queryResult = c.query;
    db->startResult = c.start;
    TakeCodes();
    EXPECT_EQ(c.expected, provider_->StartEditing(db.get()));
    // An adopted database is not started again, and one whose state cannot be read is not even
    // tried, so both cases expect 0 starts; a locked one is tried once.
    EXPECT_EQ(c.starts, db->starts);
    // These failures come back as result codes only, without a report.
    EXPECT_TRUE(TakeCodes().empty());
    ComPtr<IUnknown> held;
    ASSERT_EQ(S_OK, provider_->get_EditDatabase(held.put()));
    // After a failed start the provider keeps the old database; the reference is replaced only on
    // success.
    EXPECT_TRUE(Same(held.get(), c.held ? static_cast<IDatabaseEdit*>(db.get())
                                        : static_cast<IDatabaseEdit*>(old.get())));
  }

  EXPECT_EQ(E_INVALIDARG, provider_->StartEditing(nullptr));
  auto other = kest::MakeObject<FakeOther>();
  EXPECT_EQ(E_NOINTERFACE, provider_->StartEditing(other.get()));
}

TEST_F(EditProviderTest, HeldDatabaseThatCannotTellCountsAsEditing) {
  ASSERT_EQ(S_OK, provider_->StartEditing(db_.get()));
  ASSERT_EQ(S_OK, db_->StopEditing(VARIANT_FALSE));
  db_->queryResult = E_FAIL;
  auto db = kest::MakeObject<FakeDatabase>();
  // When the held database cannot tell its state the provider assumes editing goes on and refuses
  // the new one. The same failure in the new database gives E_EDIT_STATE_QUERY instead.
  EXPECT_EQ(E_EDIT_OTHER_DATABASE, provider_->StartEditing(db.get()));
  EXPECT_EQ(0, db->starts);
}

// A session that ended outside the provider left its layers behind; another database must not
// inherit them, the same database may keep them.
TEST_F(EditProviderTest, AnotherDatabaseStartsWithoutTheOldLayers) {
  auto layers = StartWithLayers(2);
  ASSERT_EQ(S_OK, db_->StopEditing(VARIANT_TRUE));
  // Starting the same database again keeps both layers and the current one.
  ASSERT_EQ(S_OK, provider_->StartEditing(db_.get()));
  EXPECT_EQ(2, LayerCount());
  EXPECT_TRUE(Current());

  ASSERT_EQ(S_OK, db_->StopEditing(VARIANT_TRUE));
  auto next = kest::MakeObject<FakeDatabase>();
  // Makes the provider adopt the session instead of starting it; the old layers have to go on this
  // path too.
  next->editing = true;  // adopted
  ASSERT_EQ(S_OK, provider_->StartEditing(next.get()));
  EXPECT_EQ(0, LayerCount());
  EXPECT_FALSE(Current());
}

TEST_F(EditProviderTest, StopEditingForgetsTheLayersAndKeepsTheRest) {
  auto layers = StartWithLayers(2);
  ASSERT_EQ(S_OK, provider_->AddSnapLayer(layers[0].get()));
  ASSERT_EQ(S_OK, provider_->put_ToleranceUnit(1));
  db_->stopResult = E_FAIL;  // the lists are forgotten whatever the database answers
  EXPECT_EQ(E_FAIL, provider_->StopEditing(VARIANT_FALSE));
  EXPECT_EQ(VARIANT_FALSE, db_->lastSave);
  EXPECT_EQ(0, LayerCount());
  EXPECT_FALSE(Current());
  LONG n = 0, unit = 0;
  // Snap layers, the tolerance unit and the database reference outlive the session; only the
  // edited layers and the current layer belong to it.
  ASSERT_EQ(S_OK, provider_->get_SnapLayerCount(&n));
  EXPECT_EQ(1, n);
  ASSERT_EQ(S_OK, provider_->get_ToleranceUnit(&unit));
  EXPECT_EQ(1, unit);
  ComPtr<IUnknown> held;
  ASSERT_EQ(S_OK, provider_->get_EditDatabase(held.put()));
  EXPECT_TRUE(held);
}

TEST_F(EditProviderTest, SessionMethodsWithoutDatabaseOrEditing) {
  ComPtr<IOperation> op;
  // -1 is VARIANT_TRUE, so reading VARIANT_FALSE later proves that the getter wrote its answer
  // even though it returned S_FALSE.
  VARIANT_BOOL editing = -1;
  struct Step {
    const char* name;
    // The result on a new provider that has been given no database; notEditing is the one when a
    // database is held but its session has ended.
    HRESULT noDatabase;
    HRESULT notEditing;
    std::function<HRESULT()> call;
  };
  // The calls capture the fixture by reference and so act on the provider made for the current
  // step. StopEditing and ResetEditState treat a missing database as success, the others as an
  // error.
  const Step steps[] = {
      {"StopEditing", S_EDIT_NO_DATABASE, S_FALSE,
       [&] { return provider_->StopEditing(VARIANT_TRUE); }},
      {"ResetEditState", S_EDIT_NO_DATABASE, E_EDIT_NOT_STARTED,
       [&] { return provider_->ResetEditState(); }},
      {"StartEditOperation", E_EDIT_NO_DATABASE, E_EDIT_NOT_STARTED,
       [&] { return provider_->StartEditOperation(); }},
      {"StopEditOperation", E_EDIT_NO_DATABASE, E_EDIT_NOT_STARTED,
       [&] { return provider_->StopEditOperation(op.put()); }},
      {"AbortEditOperation", E_EDIT_NO_DATABASE, E_EDIT_NOT_STARTED,
       [&] { return provider_->AbortEditOperation(); }},
      {"AddLayer", E_EDIT_NOT_STARTED, E_EDIT_NOT_STARTED,
       [&] { return provider_->AddLayer(NewLayer().get()); }},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    provider_ = kest::MakeObject<CEditProvider>();
    TakeCodes();
    EXPECT_EQ(s.noDatabase, s.call());
    EXPECT_EQ(std::vector<LONG>{Code(kest::edit::ERR_NOT_EDITING)}, TakeCodes());
    ASSERT_EQ(S_OK, provider_->StartEditing(db_.get()));
    // Ends the session behind the provider's back, so the second half of each step depends on the
    // provider asking the database again.
    ASSERT_EQ(S_OK, db_->StopEditing(VARIANT_FALSE));
    EXPECT_EQ(s.notEditing, s.call());
    // Both situations are reported under the same code, although the results differ.
    EXPECT_EQ(std::vector<LONG>{Code(kest::edit::ERR_NOT_EDITING)}, TakeCodes());
    EXPECT_FALSE(op);
  }
  // None of the refused calls reached the database.
  EXPECT_EQ(0, db_->opStarts + db_->opStops + db_->aborts + db_->resets);
  EXPECT_EQ(S_FALSE, kest::MakeObject<CEditProvider>()->get_IsEditing(&editing));
  EXPECT_EQ(VARIANT_FALSE, editing);

  // The provider left by the loop still holds db_, so its state query is what fails now.
  db_->queryResult = E_FAIL;
  EXPECT_EQ(E_EDIT_STATE_QUERY, provider_->StopEditing(VARIANT_TRUE));
  db_->queryResult = S_FALSE;  // anything but S_OK
  EXPECT_EQ(E_EDIT_STATE_QUERY, provider_->ResetEditState());
}

TEST_F(EditProviderTest, StopEditOperationHandsOutADatabaseStep) {
  ASSERT_EQ(S_OK, provider_->StartEditing(db_.get()));
  ASSERT_EQ(S_OK, provider_->StartEditOperation());
  ComPtr<IOperation> op;
  // The null pointer is refused before the database is asked: the count of 1 below comes from the
  // next call alone.
  EXPECT_EQ(E_INVALIDARG, provider_->StopEditOperation(nullptr));
  ASSERT_EQ(S_OK, provider_->StopEditOperation(op.put()));
  ASSERT_TRUE(op);
  VARIANT_BOOL can = 0;
  ASSERT_EQ(S_OK, op->get_CanUndo(&can));
  // The operation passes the question on to the database, which answers that undo is possible.
  EXPECT_EQ(VARIANT_TRUE, can);
  EXPECT_EQ(1, db_->opStops);

  db_->stopOpResult = E_UNEXPECTED;
  ComPtr<IOperation> failed;
  // When the database cannot close the operation no undo step is handed out, and the operation can
  // still be aborted.
  EXPECT_EQ(E_UNEXPECTED, provider_->StopEditOperation(failed.put()));
  EXPECT_FALSE(failed);
  EXPECT_EQ(S_OK, provider_->AbortEditOperation());
  EXPECT_EQ(1, db_->aborts);
}

TEST_F(EditProviderTest, FinishedOperationLocksTheEditedLayers) {
  struct Case {
    const char* name;
    std::function<void()> unlock;
  };
  const Case cases[] = {
      {"ResetEditState", [&] { ASSERT_EQ(S_OK, provider_->ResetEditState()); }},
      {"StopEditing",
       [&] {
         // Stopping empties the list, so the session is started again and given two layers; both
         // cases then reach the removals below in the same state.
         ASSERT_EQ(S_OK, provider_->StopEditing(VARIANT_TRUE));
         ASSERT_EQ(S_OK, provider_->StartEditing(db_.get()));
         ASSERT_EQ(S_OK, provider_->AddLayer(NewLayer().get()));
         ASSERT_EQ(S_OK, provider_->AddLayer(NewLayer().get()));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    provider_ = kest::MakeObject<CEditProvider>();
    db_ = kest::MakeObject<FakeDatabase>();
    // Has to follow the new db_: layers on the earlier class would belong to another database and
    // be refused.
    cls_ = kest::MakeObject<FakeClass>(db_.get());
    auto layers = StartWithLayers(2);
    ComPtr<IOperation> op;
    // A finished operation is enough to set the lock. From here the layers can no longer be
    // removed, since undo steps may refer to them.
    ASSERT_EQ(S_OK, provider_->StopEditOperation(op.put()));
    TakeCodes();
    // With two layers, 2 is out of range. It gives the index error although the lock is set, which
    // accounts for the first of the three codes below.
    EXPECT_EQ(E_EDIT_BAD_INDEX, provider_->RemoveLayer(2)) << "the index is checked first";
    EXPECT_EQ(E_FAIL, provider_->RemoveLayer(0));
    EXPECT_EQ(E_FAIL, provider_->RemoveAllLayers());
    const LONG locked = Code(kest::edit::ERR_EDITED_LAYER_REMOVE);
    EXPECT_EQ((std::vector<LONG>{Code(kest::edit::ERR_WRONG_INDEX), locked, locked}), TakeCodes());
    EXPECT_EQ(2, LayerCount());

    c.unlock();
    // The same calls that were refused above now succeed, so the unlocking step is the only
    // difference.
    EXPECT_EQ(S_OK, provider_->RemoveLayer(0));
    EXPECT_EQ(S_OK, provider_->RemoveAllLayers());
    EXPECT_EQ(0, LayerCount());
  }
}

TEST_F(EditProviderTest, FailedResetKeepsTheLock) {
  StartWithLayers(1);
  ComPtr<IOperation> op;
  ASSERT_EQ(S_OK, provider_->StopEditOperation(op.put()));
  db_->resetResult = E_UNEXPECTED;
  // The lock may go only when the database has really dropped its edit state; a failed reset
  // leaves it in place.
  EXPECT_EQ(E_UNEXPECTED, provider_->ResetEditState());
  EXPECT_EQ(E_FAIL, provider_->RemoveLayer(0));
}

TEST_F(EditProviderTest, EditedAndCurrentLayers) {
  auto layers = StartWithLayers(2);
  EXPECT_EQ(S_OK, provider_->AddLayer(layers[0].get()));
  EXPECT_EQ(2, LayerCount()) << "a layer is listed once";
  // The layer is already current, so nothing changes and the answer is S_FALSE.
  EXPECT_EQ(S_FALSE, provider_->put_CurrentLayer(layers[1].get()));

  // A layer of another database is refused and the current layer stays.
  auto otherDb = kest::MakeObject<FakeDatabase>();
  // A layer on a class whose database is not the edited one.
  auto stranger = NewLayer(kest::MakeObject<FakeClass>(otherDb.get()).get());
  TakeCodes();
  EXPECT_EQ(E_FAIL, provider_->put_CurrentLayer(stranger.get()));
  EXPECT_EQ(std::vector<LONG>{Code(kest::edit::ERR_LAYER_NOT_IN_EDIT_DB)}, TakeCodes());
  EXPECT_TRUE(Same(Current().get(), layers[1].get()));
  // The refused layer must not slip into the list either, although making a layer current normally
  // adds it.
  EXPECT_EQ(2, LayerCount());

  // Removing another layer keeps the current one; removing the current one clears it.
  ASSERT_EQ(S_OK, provider_->RemoveLayer(0));
  EXPECT_TRUE(Same(Current().get(), layers[1].get()));
  // The remaining layer has moved up to index 0, so the same call now removes the current one.
  ASSERT_EQ(S_OK, provider_->RemoveLayer(0));
  EXPECT_FALSE(Current());
  ComPtr<ILayer> none;
  EXPECT_EQ(S_FALSE, provider_->get_CurrentLayer(none.put()));

  // A layer made current is added; null clears the current layer only.
  EXPECT_EQ(S_OK, provider_->put_CurrentLayer(layers[0].get()));
  EXPECT_EQ(1, LayerCount());
  EXPECT_EQ(S_OK, provider_->put_CurrentLayer(nullptr));
  EXPECT_FALSE(Current());
  EXPECT_EQ(1, LayerCount());

  TakeCodes();
  // One layer is left, so 1 is the first invalid index.
  EXPECT_EQ(E_EDIT_BAD_INDEX, provider_->get_Layer(1, none.put()));
  EXPECT_EQ(std::vector<LONG>{0x310104}, TakeCodes());
}

TEST_F(EditProviderTest, SnapAsksTheAgentsInOrder) {
  ASSERT_EQ(S_OK, provider_->put_Map(NewMap().get()));
  ASSERT_EQ(S_OK, provider_->put_SnapTolerance(4));
  auto target = ComPtr<IPoint>();
  ASSERT_EQ(S_OK,
            CoCreateInstance(CLSID_Point, nullptr, CLSCTX_ALL, IID_IPoint, target.put_void()));
  // A value no agent here returns, so finding -1 afterwards shows that the call wrote its answer
  // even without agents.
  LONG kind = 99;
  ASSERT_EQ(S_OK, provider_->Snap(nullptr, nullptr, target.get(), &kind));
  EXPECT_EQ(-1, kind) << "no agent";

  // The first agent leaves a kind behind with a failure; the second succeeds without writing a
  // kind, which must not pass the first one's value off as a snap.
  auto leaving = kest::MakeObject<FakeAgent2>(E_FAIL, 6);
  auto silent = kest::MakeObject<FakeAgent2>(S_OK, -2);
  // S_FALSE counts as no snap, whatever kind comes with it.
  auto notSnapped = kest::MakeObject<FakeAgent2>(S_FALSE, 3);
  auto plainMiss = kest::MakeObject<FakeAgent>();
  plainMiss->hit = 15;  // not a kind code: no hit
  auto snapping = kest::MakeObject<FakeAgent2>(S_OK, 4);
  auto never = kest::MakeObject<FakeAgent2>(S_OK, 5);
  for (ISnapAgent* a :
       std::initializer_list<ISnapAgent*>{leaving.get(), silent.get(), notSnapped.get(),
                                          plainMiss.get(), snapping.get(), never.get()}) {
    ASSERT_EQ(S_OK, provider_->AddAgent(a));
  }
  kind = 99;
  // The sequence runs: failure with 6, success without a kind, S_FALSE with 3, a plain agent with
  // the invalid 15, then success with 4. That ends the search, so the last agent is not asked.
  ASSERT_EQ(S_OK, provider_->Snap(nullptr, nullptr, target.get(), &kind));
  EXPECT_EQ(4, kind);
  for (auto* agent : {leaving.get(), silent.get(), notSnapped.get(), snapping.get()}) {
    ASSERT_EQ(1u, agent->calls.size());
    // Also holds for the second agent, although the first one left 6 behind: the kind is set back
    // to -1 before each agent.
    EXPECT_EQ(-1, agent->calls[0].kindIn);
    EXPECT_EQ(nullptr, agent->calls[0].sketch);
    EXPECT_EQ(nullptr, agent->calls[0].anchor);
    // The 4 set above are pixels; the agents receive 4 * 0.5 = 2 map units.
    EXPECT_DOUBLE_EQ(4 * kUnitsPerPixel, agent->calls[0].tolerance);
    EXPECT_EQ(0, agent->plainSnaps);
  }
  ASSERT_EQ(1u, plainMiss->calls.size());
  EXPECT_EQ(-1, plainMiss->calls[0].kindIn) << "the answer is preset to -1, no hit";
  EXPECT_TRUE(never->calls.empty());

  // An agent with ISnapAgent only answers the kind code of its hit, or -1 for none.
  ASSERT_EQ(S_OK, provider_->RemoveAllAgents());
  auto plainHit = kest::MakeObject<FakeAgent>();
  ASSERT_EQ(S_OK, provider_->AddAgent(plainHit.get()));
  ASSERT_EQ(S_OK, provider_->AddAgent(never.get()));
  // 0 is a kind of its own, so a plain agent answering 0 ends the search just as 11 does.
  for (const VARIANT_BOOL answer : {VARIANT_BOOL{0}, VARIANT_BOOL{11}}) {
    SCOPED_TRACE(answer);
    plainHit->hit = answer;
    ASSERT_EQ(S_OK, provider_->Snap(nullptr, nullptr, target.get(), &kind));
    EXPECT_EQ(answer, kind);
  }
  EXPECT_TRUE(never->calls.empty());
  plainHit->hit = -1;
  ASSERT_EQ(S_OK, provider_->Snap(nullptr, nullptr, target.get(), &kind));
  EXPECT_EQ(5, kind) << "the next agent is asked after the plain agent found nothing";

  EXPECT_EQ(E_INVALIDARG, provider_->Snap(nullptr, nullptr, nullptr, &kind));
  EXPECT_EQ(E_INVALIDARG, provider_->Snap(nullptr, nullptr, target.get(), nullptr));
  // A new provider has no map; the call fails and reports it before any agent could be asked.
  provider_ = kest::MakeObject<CEditProvider>();
  TakeCodes();
  EXPECT_EQ(E_FAIL, provider_->Snap(nullptr, nullptr, target.get(), &kind));
  EXPECT_EQ(std::vector<LONG>{Code(kest::edit::ERR_NO_MAP)}, TakeCodes());
}

TEST_F(EditProviderTest, AddAgentActivatesOnTheMapDisplay) {
  auto agent = kest::MakeObject<FakeAgent>();
  EXPECT_EQ(E_INVALIDARG, provider_->AddAgent(nullptr));
  TakeCodes();
  // The failure concerns activation only. The agent stays in the list, which is why adding it
  // again below leaves the count at 1.
  EXPECT_EQ(E_FAIL, provider_->AddAgent(agent.get()));
  EXPECT_EQ(std::vector<LONG>{Code(kest::edit::ERR_NO_MAP)}, TakeCodes());
  EXPECT_EQ(0, agent->activations) << "listed, but without display or cache";

  auto map = NewMap();
  ASSERT_EQ(S_OK, provider_->put_Map(map.get()));
  ASSERT_EQ(S_OK, provider_->AddAgent(agent.get()));
  LONG count = 0;
  ASSERT_EQ(S_OK, provider_->get_AgentCount(&count));
  EXPECT_EQ(1, count) << "an agent is listed once";
  EXPECT_EQ(1, agent->activations);
  ComPtr<IScreenDisplay> display;
  ASSERT_EQ(S_OK, map.As<IMapView>()->get_ScreenDisplay(display.put()));
  // The agent gets the map's screen display, not the map itself.
  EXPECT_TRUE(Same(agent->display.get(), display.get()));
  ComPtr<ISnapCache> cache;
  ASSERT_EQ(S_OK, provider_->get_SnapCache(cache.put()));
  EXPECT_TRUE(Same(agent->cache.get(), cache.get()));

  ASSERT_EQ(S_OK, provider_->AddAgent(agent.get()));
  EXPECT_EQ(2, agent->activations) << "a listed agent is activated again";
  ASSERT_EQ(S_OK, provider_->get_AgentCount(&count));
  EXPECT_EQ(1, count);

  ASSERT_EQ(S_OK, provider_->ClearFeedback());
  EXPECT_EQ(1, agent->feedbackClears);

  // A replaced cache reaches agents added afterwards only.
  auto replacement = kest::MakeObject<FakeCache>();
  // Agents already listed keep the old cache. Whoever replaces the cache has to add them again if
  // they should use the new one.
  ASSERT_EQ(S_OK, provider_->put_SnapCache(replacement.get()));
  EXPECT_TRUE(Same(agent->cache.get(), cache.get()));
  auto later = kest::MakeObject<FakeAgent>();
  ASSERT_EQ(S_OK, provider_->AddAgent(later.get()));
  EXPECT_TRUE(Same(later->cache.get(), replacement.get()));

  ComPtr<ISnapAgent> got;
  EXPECT_EQ(E_EDIT_BAD_INDEX, provider_->get_Agent(2, got.put()));
  ASSERT_EQ(S_OK, provider_->RemoveAgent(0));
  ASSERT_EQ(S_OK, provider_->get_Agent(0, got.put()));
  // Removing the first agent moves the later one down to index 0.
  EXPECT_TRUE(Same(got.get(), later.get()));
}

TEST_F(EditProviderTest, RefreshSnapCache) {
  auto cache = kest::MakeObject<FakeCache>();
  ASSERT_EQ(S_OK, provider_->put_SnapCache(cache.get()));
  auto roads = NewLayer(cls_.get(), u"KIND = 2");
  auto rivers = kest::MakeObject<FakeClass>(db_.get());
  rivers->clause = u"KIND = 1";  // left from before; the layer's clause is empty now
  auto riversLayer = NewLayer(rivers.get(), u"");
  ASSERT_EQ(S_OK, provider_->AddSnapLayer(roads.get()));
  ASSERT_EQ(S_OK, provider_->AddSnapLayer(riversLayer.get()));
  // Adding the same layer again is accepted but does not list it twice.
  ASSERT_EQ(S_OK, provider_->AddSnapLayer(roads.get()));
  LONG n = 0;
  ASSERT_EQ(S_OK, provider_->get_SnapLayerCount(&n));
  EXPECT_EQ(2, n);

  ComPtr<IEnvelope> box;
  ASSERT_EQ(S_OK,
            CoCreateInstance(CLSID_Envelope, nullptr, CLSCTX_ALL, IID_IEnvelope, box.put_void()));
  // Bounds put reversed: the size is taken as a length.
  ASSERT_EQ(S_OK, box->put_XMin(30));
  ASSERT_EQ(S_OK, box->put_XMax(10));
  ASSERT_EQ(S_OK, box->put_YMin(5));
  ASSERT_EQ(S_OK, box->put_YMax(25));

  // A success code other than S_OK, to show that the provider hands back the cache's own result.
  cache->refreshResult = S_FALSE;
  EXPECT_EQ(S_FALSE, provider_->RefreshSnapCache(box.get(), VARIANT_FALSE));
  EXPECT_EQ(std::vector<std::string>{"Refresh"}, cache->log) << "reload 0 keeps the classes";
  EXPECT_EQ(0, cls_->clauseWrites + rivers->clauseWrites);
  EXPECT_DOUBLE_EQ(20, cache->cx);
  EXPECT_DOUBLE_EQ(15, cache->cy);
  EXPECT_DOUBLE_EQ(20, cache->width);
  EXPECT_DOUBLE_EQ(20, cache->height);

  cache->log.clear();
  cache->refreshResult = S_OK;
  EXPECT_EQ(S_OK, provider_->RefreshSnapCache(box.get(), VARIANT_TRUE));
  // The old classes go first and the new ones come in before Refresh, because the cache reads
  // features from the classes it holds at that moment.
  EXPECT_EQ(
      (std::vector<std::string>{"RemoveAll", "AddFeatureClass", "AddFeatureClass", "Refresh"}),
      cache->log);
  ASSERT_EQ(2u, cache->classes.size());
  // Classes are added in the order of the snap layers, with the layer's clause written to its
  // class.
  EXPECT_TRUE(Same(cache->classes[0].get(), cls_.get()));
  EXPECT_EQ(u"KIND = 2", cls_->clause);
  EXPECT_EQ(1, rivers->clauseWrites) << "an empty clause is written too";
  // Without this write the class would go on filtering by the clause left from before.
  EXPECT_EQ(u"", rivers->clause);

  EXPECT_EQ(E_INVALIDARG, provider_->RefreshSnapCache(nullptr, VARIANT_TRUE));
  EXPECT_EQ(E_INVALIDARG, provider_->put_SnapCache(nullptr));
}

TEST_F(EditProviderTest, SnapLayerList) {
  auto a = NewLayer(), b = NewLayer();
  // Snap layers need neither a map nor an editing session, unlike the edited layers.
  ASSERT_EQ(S_OK, provider_->AddSnapLayer(a.get()));
  TakeCodes();
  // Replacing works only on an existing position; with one layer, index 1 does not append.
  EXPECT_EQ(E_EDIT_BAD_INDEX, provider_->put_SnapLayer(1, b.get()));
  EXPECT_EQ(E_EDIT_BAD_INDEX, provider_->RemoveSnapLayer(-1));
  EXPECT_EQ((std::vector<LONG>{0x310104, 0x310104}), TakeCodes());
  ASSERT_EQ(S_OK, provider_->put_SnapLayer(0, b.get()));
  ComPtr<ILayer> got;
  ASSERT_EQ(S_OK, provider_->get_SnapLayer(0, got.put()));
  // The replacement takes the place of the first layer, so the single removal below empties the
  // list.
  EXPECT_TRUE(Same(got.get(), b.get()));
  ASSERT_EQ(S_OK, provider_->RemoveSnapLayer(0));
  LONG n = -1;
  ASSERT_EQ(S_OK, provider_->get_SnapLayerCount(&n));
  EXPECT_EQ(0, n);
}

}  // namespace
