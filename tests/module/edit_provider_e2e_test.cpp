// The edit session as a host drives it: libKestEdit.so and libKestPlatform.so registered with
// kestreg into a registry of this test's own, the edit provider and an operation stack created by
// ProgID, one feature written into a GeoPackage file inside an edit operation, undone and redone
// through the stack, snapped to through the system snap agent, saved, and the file read back by a
// fresh process.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestedit/kestedit.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestplatform/support.h"
#include "kestrt/automation.h"
#include "kestrt/creation.h"
#include "kestrt/object.h"
#include "support/log_capture.h"
#include "support/plain_unknown.h"
#include "support/registered_host.h"
#include "support/stored_features.h"
#include "support/test_objects.h"

namespace {

using kest::ComPtr;
using kest::test::CountFeatures;
using kest::test::CreateByProgId;

// The reopening process reads the file this variable names.
constexpr const char* kReopenVariable = "KEST_E2E_REOPEN";
// The writing test and the reopening process both use these constants, as they run the same
// program. 3.5 and 2.25 are exact in binary, so a stored coordinate has no rounding to lose on its
// way through the file.
constexpr const char16_t* kClassName = u"wells";
constexpr const char16_t* kFeatureName = u"first well";
constexpr double kX = 3.5, kY = 2.25;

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

// A host's edit database that offers IDatabaseEdit only (it tells no session), over a
// GeoPackage; with nothingDone set, its undo and redo do nothing and answer S_FALSE.
class CEditOnlyDatabase : public IDatabaseEdit, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CEditOnlyDatabase)
  KEST_INTERFACE(IDatabaseEdit)
  KEST_END_INTERFACE_MAP()

  ComPtr<IDatabaseEdit> inner;
  bool nothingDone = false;

  HRESULT get_IsBeingEdited(VARIANT_BOOL* v) override { return inner->get_IsBeingEdited(v); }
  HRESULT StartEditing() override { return inner->StartEditing(); }
  HRESULT StopEditing(VARIANT_BOOL save) override { return inner->StopEditing(save); }
  HRESULT StartEditOperation() override { return inner->StartEditOperation(); }
  HRESULT StopEditOperation() override { return inner->StopEditOperation(); }
  HRESULT AbortEditOperation() override { return inner->AbortEditOperation(); }
  HRESULT UndoEditOperation() override {
    return nothingDone ? S_FALSE : inner->UndoEditOperation();
  }
  HRESULT RedoEditOperation() override {
    return nothingDone ? S_FALSE : inner->RedoEditOperation();
  }
  HRESULT get_CanUndo(VARIANT_BOOL* v) override { return inner->get_CanUndo(v); }
  HRESULT get_CanRedo(VARIANT_BOOL* v) override { return inner->get_CanRedo(v); }
  HRESULT ResetEditState() override { return inner->ResetEditState(); }
};

class EditProviderHost : public kest::test::RegisteredHost {
 protected:
  EditProviderHost() : RegisteredHost("kest-provider-host") {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RegisteredHost::SetUp());
    log_.emplace();
  }
  void TearDown() override {
    log_.reset();
    RegisteredHost::TearDown();
  }
  std::optional<kest::test::LogCapture> log_;  // of the reports the module made
};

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
  ASSERT_EQ(S_OK, kest::platform::CreateMap(400, 300, 0, 0, 40, 30, map.put()));

  auto provider = CreateByProgId<IEditProvider>(u"KestEditor.EditProvider.1");
  auto stack = CreateByProgId<IOperationStack>(u"KestEditor.OperationStack.1");
  ASSERT_TRUE(provider && stack);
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
  ComPtr<IOperation> op;
  ASSERT_EQ(S_OK, provider->StopEditOperation(op.put()));
  ASSERT_TRUE(op);
  ASSERT_EQ(S_OK, stack->Add(op.get()));
  EXPECT_EQ(1, ReadContent(cls.get()).count);

  // The layers the operation wrote are locked while its step may still be undone.
  EXPECT_EQ(E_FAIL, layers->RemoveAllLayers());
  EXPECT_EQ(std::vector<LONG>{0x310106}, log_->Codes());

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
  struct Probe {
    double x, y;
    LONG kind;
    double snappedX, snappedY;
  };
  for (const Probe& p : {Probe{kX + 0.4, kY - 0.3, 0, kX, kY}, Probe{kX + 2, kY, -1, kX + 2, kY}}) {
    SCOPED_TRACE(p.x);
    ASSERT_EQ(S_OK, point->PutCoords(p.x, p.y));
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

  kest::test::ExpectPassesInFreshProcess(kReopenVariable, file, "EditProviderHost.ReopenedFile");
}

// --- Snapping as a host sees it ---------------------------------------------------------------

// A GeoPackage with one road from (0, 0) to (10, 0), shown on a 400 x 300 pixel map of
// [-10, 30] x [-10, 20] (10 pixels a unit), edited by a provider created by ProgID with the road
// as its snap layer and a tolerance of 20 pixels (2 units).
class SnapHost : public EditProviderHost {
 protected:
  void SetUp() override {
    EditProviderHost::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(S_OK, kest::platform::OpenDatabase((dir_ + "/roads.gpkg").c_str(),
                                                 kest::platform::kOpenCreate, db_.put()));
    kest::platform::FeatureClassSpec spec;
    spec.name = u"roads";
    spec.shape_type = kGeometryPolyline;
    ComPtr<IFeatureClass> cls;
    ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db_.get(), spec, cls.put()));
    ASSERT_EQ(S_OK, db_->StartEditing());
    ASSERT_EQ(S_OK, db_->StartEditOperation());
    ComPtr<IFeature> road;
    ASSERT_EQ(S_OK, cls->CreateFeature(road.put()));
    ASSERT_EQ(S_OK, road->put_Shape(Road().get()));
    ASSERT_EQ(S_OK, road->Store());
    ASSERT_EQ(S_OK, db_->StopEditOperation());
    ASSERT_EQ(S_OK, db_->StopEditing(VARIANT_TRUE));
    ASSERT_EQ(S_OK, kest::platform::MakeLayer(cls.get(), VARIANT_TRUE, VARIANT_TRUE, nullptr,
                                              layer_.put()));
    map_ = NewMap();
    provider_ = CreateByProgId<IEditProvider>(u"KestEditor.EditProvider.1");
    ASSERT_TRUE(provider_);
    ASSERT_EQ(S_OK, provider_->put_Map(map_.get()));
    ASSERT_EQ(S_OK, provider_->StartEditing(db_.get()));
    snapLayers_ = provider_.As<ISnapLayers>();
    agents_ = provider_.As<ISnapAgents>();
    ASSERT_TRUE(snapLayers_ && agents_);
    ASSERT_EQ(S_OK, snapLayers_->AddSnapLayer(layer_.get()));
    ComPtr<IEnvelope> extent;
    ASSERT_EQ(S_OK, map_.As<IMapView>()->get_Extent(extent.put()));
    ASSERT_EQ(S_OK, snapLayers_->RefreshSnapCache(extent.get(), VARIANT_TRUE));
    ASSERT_EQ(S_OK, agents_->put_SnapTolerance(20));
  }
  void TearDown() override {
    if (agents_) (void)agents_->RemoveAllAgents();
    if (provider_) (void)provider_->StopEditing(VARIANT_FALSE);
    agent_ = nullptr;
    agents_ = nullptr;
    snapLayers_ = nullptr;
    provider_ = nullptr;
    map_ = nullptr;
    layer_ = nullptr;
    db_ = nullptr;
    EditProviderHost::TearDown();
  }

  static ComPtr<IGeometry> Road() {
    ComPtr<IPointCollection> path;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Path, nullptr, CLSCTX_ALL, IID_IPointCollection,
                                     path.put_void()));
    for (double x : {0.0, 10.0}) EXPECT_EQ(S_OK, path->AddPoint(Point(x, 0).get()));
    ComPtr<IGeometryCollection> line;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Polyline, nullptr, CLSCTX_ALL, IID_IGeometryCollection,
                                     line.put_void()));
    EXPECT_EQ(S_OK, line->AddGeometry(path.As<IGeometry>().get()));
    return line.As<IGeometry>();
  }
  static ComPtr<IPoint> Point(double x, double y) {
    ComPtr<IPoint> p;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_Point, nullptr, CLSCTX_ALL, IID_IPoint, p.put_void()));
    EXPECT_EQ(S_OK, p->PutCoords(x, y));
    return p;
  }
  static ComPtr<IMap> NewMap() {
    ComPtr<IMap> map;
    EXPECT_EQ(S_OK, kest::platform::CreateMap(400, 300, -10, -10, 30, 20, map.put()));
    return map;
  }
  // The system snap agent by ProgID with these kinds on, added to the provider.
  void AddSystemAgent(std::initializer_list<LONG> kinds) {
    agent_ = CreateByProgId<ISnapAgent>(u"KestEditor.SystemSnap.1");
    ASSERT_TRUE(agent_);
    for (LONG k : kinds)
      ASSERT_EQ(S_OK, agent_.As<ISystemSnapAgentProp>()->put_SnapKindEnabled(k, VARIANT_TRUE));
    ASSERT_EQ(S_OK, agents_->AddAgent(agent_.get()));
  }

  struct Snapped {
    LONG kind = -2;
    double x = 0, y = 0;
  };
  // One snap of the point (x, y) through the provider, as a sketch tool asks for it.
  Snapped Snap(double x, double y) {
    Snapped r;
    auto point = Point(x, y);
    EXPECT_EQ(S_OK, agents_->Snap(nullptr, nullptr, point.get(), &r.kind));
    EXPECT_EQ(S_OK, point->QueryCoords(&r.x, &r.y));
    return r;
  }
  static size_t MarksOn(IMap* map) { return kest::platform::GetDrawLog(map)->overlay.size(); }

  ComPtr<IDatabaseEdit> db_;
  ComPtr<ILayer> layer_;
  ComPtr<IMap> map_;
  ComPtr<IEditProvider> provider_;
  ComPtr<ISnapLayers> snapLayers_;
  ComPtr<ISnapAgents> agents_;
  ComPtr<ISnapAgent> agent_;
};

// A tracked extension result is held only while it is a result itself (within the tolerance) and
// nothing of another kind is nearer: hovering the tracked vertex gives the vertex and releases it.
TEST_F(SnapHost, HeldExtensionGivesWayToANearerVertex) {
  AddSystemAgent({0, 10});
  struct Step {
    double x, y;
    LONG kind;
    double snappedX, snappedY;
  };
  const Step steps[] = {
      {10.5, 0.5, 0, 10, 0},       // hovers the end vertex: acquired for tracking
      {12.5, 0.3, 10, 12.5, 0},    // on its extension
      {10.3, 0.3, 0, 10, 0},       // the vertex, 0.42 away, beats the held point 2.2 away
      {10.3, 0.3, 0, 10, 0},       // and again: the vertex was hovered, so it is released
      {12.5, 0.3, -1, 12.5, 0.3},  // released: no extension any more
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << s.x << ", " << s.y);
    const Snapped r = Snap(s.x, s.y);
    EXPECT_EQ(s.kind, r.kind);
    EXPECT_DOUBLE_EQ(s.snappedX, r.x);
    EXPECT_DOUBLE_EQ(s.snappedY, r.y);
    if (r.kind != -1) {
      EXPECT_LT(std::hypot(r.x - s.x, r.y - s.y), 2.0) << "beyond the tolerance";
    }
  }
}

// Switching the extension kind off ends its hold: nothing near the old guide is reported as an
// extension, and every mark (guide and tracking cross) leaves the screen.
TEST_F(SnapHost, TrackedKindSwitchedOffIsNotReported) {
  AddSystemAgent({0, 10});
  EXPECT_EQ(0, Snap(10.5, 0.5).kind);
  ASSERT_EQ(10, Snap(12.5, 0.3).kind);
  ASSERT_EQ(S_OK, agent_.As<ISystemSnapAgentProp>()->put_SnapKindEnabled(10, VARIANT_FALSE));
  const Snapped r = Snap(12.6, 0.3);
  EXPECT_EQ(-1, r.kind);
  EXPECT_DOUBLE_EQ(12.6, r.x);
  EXPECT_DOUBLE_EQ(0.3, r.y);
  EXPECT_EQ(0u, MarksOn(map_.get()));
}

// An agent added again on another map first erases what it shows on the old one, and draws
// nothing of it on the new one.
TEST_F(SnapHost, MarksStayOnTheMapTheyWereDrawnOn) {
  AddSystemAgent({0});
  ASSERT_EQ(0, Snap(10.3, 0.3).kind);
  ASSERT_EQ(1u, MarksOn(map_.get()));
  auto map2 = NewMap();
  ASSERT_EQ(S_OK, provider_->put_Map(map2.get()));
  ASSERT_EQ(S_OK, agents_->AddAgent(agent_.get()));
  EXPECT_EQ(0u, MarksOn(map_.get())) << "the old map keeps a mark";
  EXPECT_EQ(-1, Snap(5, 5).kind);
  EXPECT_EQ(0u, MarksOn(map2.get())) << "the old mark was drawn on the new map";
  EXPECT_EQ(0, Snap(10.3, 0.3).kind);
  EXPECT_EQ(1u, MarksOn(map2.get()));
  EXPECT_EQ(0u, MarksOn(map_.get()));
}

// A host's own point of fixed coordinates (the platform's points refuse coordinates that are not
// finite, a host's need not).
class HostPoint final : public kest::test::PlainUnknown<HostPoint, IPoint, IGeometry> {
 public:
  HostPoint(double x, double y) : x_(x), y_(y) {}
  HRESULT get_GeometryType(LONG* type) override {
    *type = kGeometryPoint;
    return S_OK;
  }
  HRESULT get_IsEmpty(VARIANT_BOOL* empty) override {
    *empty = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_Envelope(IEnvelope**) override { return E_NOTIMPL; }
  HRESULT QueryEnvelope(IEnvelope*) override { return E_NOTIMPL; }
  HRESULT QueryCoords(double* x, double* y) override {
    *x = x_;
    *y = y_;
    return S_OK;
  }
  HRESULT PutCoords(double, double) override { return E_NOTIMPL; }
  HRESULT get_X(double* x) override {
    *x = x_;
    return S_OK;
  }
  HRESULT put_X(double) override { return E_NOTIMPL; }
  HRESULT get_Y(double* y) override {
    *y = y_;
    return S_OK;
  }
  HRESULT put_Y(double) override { return E_NOTIMPL; }

 private:
  double x_, y_;
};

// A centre that is not finite is refused like a bad size, and the cache keeps its box.
TEST_F(SnapHost, CacheRefusesACentreThatIsNotFinite) {
  ComPtr<ISnapCache> cache;
  ASSERT_EQ(S_OK, snapLayers_->get_SnapCache(cache.put()));
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const auto& [x, y] :
       {std::pair{nan, 0.0}, std::pair{0.0, nan}, std::pair{inf, 0.0}, std::pair{0.0, -inf}}) {
    SCOPED_TRACE(testing::Message() << x << ", " << y);
    ComPtr<IPoint> centre(new HostPoint(x, y));
    EXPECT_EQ(S_FALSE, cache->Refresh(centre.get(), 10, 10));
    ComPtr<IEnvelope> extent;
    ASSERT_EQ(S_OK, cache->get_Extent(extent.put()));
    double bounds[4] = {};
    ASSERT_EQ(S_OK, extent->get_XMin(&bounds[0]));
    ASSERT_EQ(S_OK, extent->get_YMin(&bounds[1]));
    ASSERT_EQ(S_OK, extent->get_XMax(&bounds[2]));
    ASSERT_EQ(S_OK, extent->get_YMax(&bounds[3]));
    EXPECT_EQ((std::vector<double>{-10, -10, 30, 20}), std::vector<double>(bounds, bounds + 4));
  }
  // The cache still holds the road and still re-centres.
  AddSystemAgent({0});
  EXPECT_EQ(0, Snap(10.3, 0.3).kind);
  EXPECT_EQ(0, Snap(0.3, 0.2).kind);
}

// A host's own agent written to the public header alone: ISnapAgent only, it moves the point to
// (1, 2) and answers the kind code it is given, or -1 and leaves the point alone.
class HostAgent final : public kest::test::PlainUnknown<HostAgent, ISnapAgent> {
 public:
  explicit HostAgent(LONG answer) : answer_(answer) {}
  HRESULT Snap(IGeometry*, double, IPoint* point, VARIANT_BOOL* snapped) override {
    presets.push_back(*snapped);
    if (answer_ != -1 && FAILED(point->PutCoords(1, 2))) return E_FAIL;
    *snapped = static_cast<VARIANT_BOOL>(answer_);
    return S_OK;
  }
  HRESULT put_SnapCache(ISnapCache*) override { return S_OK; }
  HRESULT get_SnapCache(ISnapCache**) override { return E_NOTIMPL; }
  HRESULT Activate(IUnknown*) override { return S_OK; }
  HRESULT Deactivate() override { return S_OK; }
  HRESULT get_Active(VARIANT_BOOL* active) override {
    *active = 1;
    return S_OK;
  }
  HRESULT put_Name(BSTR) override { return S_OK; }
  HRESULT get_Name(BSTR* name) override {
    *name = nullptr;
    return S_OK;
  }
  HRESULT ClearFeedback() override { return S_OK; }

  std::vector<VARIANT_BOOL> presets;  // the out value as the provider handed it in

 private:
  LONG answer_;
};

TEST_F(SnapHost, PlainHostAgentReportsItsKindCode) {
  for (const LONG answer : {0L, 1L, 11L, -1L}) {
    SCOPED_TRACE(answer);
    ASSERT_EQ(S_OK, agents_->RemoveAllAgents());
    ComPtr<HostAgent> agent(new HostAgent(answer));
    ASSERT_EQ(S_OK, agents_->AddAgent(agent.get()));
    const Snapped r = Snap(20, 15);
    EXPECT_EQ(answer, r.kind);
    EXPECT_DOUBLE_EQ(answer == -1 ? 20 : 1, r.x);
    EXPECT_DOUBLE_EQ(answer == -1 ? 15 : 2, r.y);
    EXPECT_EQ(std::vector<VARIANT_BOOL>{-1}, agent->presets) << "the answer is preset to none";
  }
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

// An edit session on a host database that tells no session: the provider, a class of point
// features and one feature stored per edit operation, as a feature tool stores it.
class EditOnlyDatabaseHost : public EditProviderHost {
 protected:
  void SetUp() override {
    EditProviderHost::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(S_OK, kest::platform::OpenDatabase((dir_ + "/wells.gpkg").c_str(),
                                                 kest::platform::kOpenCreate, db_.put()));
    kest::platform::FeatureClassSpec spec;
    spec.name = kClassName;
    spec.shape_type = kGeometryPoint;
    ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db_.get(), spec, cls_.put()));
    host_ = kest::MakeObject<CEditOnlyDatabase>();
    host_->inner = db_;
    provider_ = CreateByProgId<IEditProvider>(u"KestEditor.EditProvider.1");
    ASSERT_TRUE(provider_);
    ComPtr<IMap> map;
    ASSERT_EQ(S_OK, kest::platform::CreateMap(400, 300, 0, 0, 40, 30, map.put()));
    ASSERT_EQ(S_OK, provider_->put_Map(map.get()));
    ASSERT_EQ(S_OK, provider_->StartEditing(static_cast<IDatabaseEdit*>(host_.get())));
  }
  void TearDown() override {
    VARIANT_BOOL editing = 0;
    if (provider_ && provider_->get_IsEditing(&editing) == S_OK && editing == VARIANT_TRUE)
      (void)provider_->StopEditing(VARIANT_FALSE);  // the file goes with the folder
    provider_ = nullptr;
    host_ = nullptr;
    cls_ = nullptr;
    db_ = nullptr;
    EditProviderHost::TearDown();
  }

  ComPtr<IOperation> StoreWell(double x) {
    EXPECT_EQ(S_OK, provider_->StartEditOperation());
    ComPtr<IFeature> feature;
    EXPECT_EQ(S_OK, cls_->CreateFeature(feature.put()));
    ComPtr<IPoint> point;
    EXPECT_EQ(S_OK,
              CoCreateInstance(CLSID_Point, nullptr, CLSCTX_ALL, IID_IPoint, point.put_void()));
    if (!feature || !point) return nullptr;
    EXPECT_EQ(S_OK, point->PutCoords(x, 1));
    EXPECT_EQ(S_OK, feature->put_Shape(point.get()));
    EXPECT_EQ(S_OK, feature->Store());
    ComPtr<IOperation> op;
    EXPECT_EQ(S_OK, provider_->StopEditOperation(op.put()));
    return op;
  }
  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> cls_;
  ComPtr<CEditOnlyDatabase> host_;
  ComPtr<IEditProvider> provider_;
};

// The operation of an earlier session can neither undo nor redo in a later one, after the
// session was stopped and started again or its undo history reset, although the database tells
// no session: it never takes back the new session's step.
TEST_F(EditOnlyDatabaseHost, OperationOfAnEarlierSessionLeavesTheLaterOneAlone) {
  const struct {
    const char* what;
    std::function<HRESULT(IEditProvider*)> restart;
  } cases[] = {
      {"stopped (saved) and started again",
       [this](IEditProvider* p) {
         HRESULT hr = p->StopEditing(VARIANT_TRUE);
         return FAILED(hr) ? hr : p->StartEditing(static_cast<IDatabaseEdit*>(host_.get()));
       }},
      {"undo history reset", [](IEditProvider* p) { return p->ResetEditState(); }},
  };
  int wells = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<IOperation> old = StoreWell(1);
    ASSERT_TRUE(old);
    ASSERT_EQ(S_OK, c.restart(provider_.get()));
    ComPtr<IOperation> fresh = StoreWell(2);
    ASSERT_TRUE(fresh);
    wells += 2;
    ASSERT_EQ(wells, CountFeatures(cls_.get()));

    VARIANT_BOOL can = 7, empty = 7;
    ASSERT_EQ(S_OK, old->get_CanUndo(&can));
    EXPECT_EQ(VARIANT_FALSE, can);
    ASSERT_EQ(S_OK, old->get_IsEmpty(&empty));
    EXPECT_EQ(VARIANT_TRUE, empty);
    EXPECT_EQ(S_OK, old->Undo());
    EXPECT_EQ(wells, CountFeatures(cls_.get())) << "the new session's well is still there";
    // The new operation is its session's own.
    ASSERT_EQ(S_OK, fresh->Undo());
    EXPECT_EQ(wells - 1, CountFeatures(cls_.get()));
    ASSERT_EQ(S_OK, fresh->Redo());
    EXPECT_EQ(wells, CountFeatures(cls_.get()));
  }
}

// A database undo or redo that answers S_FALSE did nothing: the operation keeps its state and
// answers S_FALSE, and the stack keeps it, so the step can be undone once the database does.
TEST_F(EditOnlyDatabaseHost, UndoThatDidNothingKeepsTheOperation) {
  auto stack = CreateByProgId<IOperationStack>(u"KestEditor.OperationStack.1");
  ASSERT_TRUE(stack);
  ComPtr<IOperation> op = StoreWell(1);
  ASSERT_TRUE(op);
  ASSERT_EQ(S_OK, stack->Add(op.get()));

  const auto expect = [&](VARIANT_BOOL canUndo, VARIANT_BOOL canRedo, int wells) {
    VARIANT_BOOL u = 7, r = 7;
    ASSERT_EQ(S_OK, op->get_CanUndo(&u));
    ASSERT_EQ(S_OK, op->get_CanRedo(&r));
    EXPECT_EQ(canUndo, u);
    EXPECT_EQ(canRedo, r);
    LONG count = -1;
    ASSERT_EQ(S_OK, stack->get_Count(&count));
    EXPECT_EQ(1, count) << "the stack keeps the operation";
    EXPECT_EQ(wells, CountFeatures(cls_.get()));
  };
  host_->nothingDone = true;
  EXPECT_EQ(S_FALSE, op->Undo());
  expect(VARIANT_TRUE, VARIANT_FALSE, 1);
  EXPECT_EQ(S_FALSE, stack->UndoStep());
  expect(VARIANT_TRUE, VARIANT_FALSE, 1);

  host_->nothingDone = false;
  ASSERT_EQ(S_OK, stack->UndoStep());
  expect(VARIANT_FALSE, VARIANT_TRUE, 0);

  host_->nothingDone = true;
  EXPECT_EQ(S_FALSE, op->Redo());
  EXPECT_EQ(S_FALSE, stack->RedoStep());
  expect(VARIANT_FALSE, VARIANT_TRUE, 0);
  host_->nothingDone = false;
  ASSERT_EQ(S_OK, stack->RedoStep());
  expect(VARIANT_TRUE, VARIANT_FALSE, 1);
  ASSERT_EQ(S_OK, stack->Clear());
}

}  // namespace
