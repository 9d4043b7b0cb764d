// The store paths of the feature tools under write faults, as SQLite tests its own: the nth
// database write fails, for n = 1, 2, ... until a run in which no armed fault fires. After every
// failed run the database holds exactly what it held before the gesture (the features, their
// shapes and the undo history), no edit operation is left open, and the tool has reported the
// failure; the run without a fault stores the edit and reports nothing.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "kestedit/edit_provider.h"
#include "kestedit/edit_tool.h"
#include "kestedit/operation.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestrt/connection.h"
#include "kestrt/creation.h"
#include "kestrt/fault.h"
#include "support/log_capture.h"
#include "support/map_pixels.h"
#include "support/module_classes.h"
#include "support/platform_fixture.h"
#include "support/shapes.h"
#include "support/stored_features.h"
#include "support/test_objects.h"

namespace kest::edit {
namespace {

using kest::ComPtr;
using kest::test::MakeBag;
using kest::test::MakePolygon;
using kest::test::MakePolyline;
using kest::test::New;
using kest::test::Px;
using kest::test::Py;
using kest::test::XY;

constexpr char kWrite[] = "db.write";
constexpr SHORT kEnter = 13;

// One stored feature: its id and a copy of its shape.
struct Stored {
  LONG oid;
  ComPtr<IGeometry> shape;
};

// What the database holds: every feature of the two classes and the state of its undo history.
struct DatabaseState {
  std::vector<Stored> roads, parcels;
  LONG undoUnit = 0, redoUnit = 0;

  bool operator==(const DatabaseState& other) const {
    return Same(roads, other.roads) && Same(parcels, other.parcels) && undoUnit == other.undoUnit &&
           redoUnit == other.redoUnit;
  }
  static bool Same(const std::vector<Stored>& a, const std::vector<Stored>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i].oid != b[i].oid || !kest::test::SameShape(a[i].shape.get(), b[i].shape.get()))
        return false;
    }
    return true;
  }
};

// A host: a 200 x 200 pixel map over [0, 100] x [0, 100], an in-memory GeoPackage with a roads
// and a parcels class and a visible, selectable layer on each, an edit provider editing it (the
// roads layer current), and the tool under test with a sink connected.
class Host {
 public:
  Host() {
    EXPECT_EQ(S_OK, kest::platform::CreateMap(200, 200, 0, 0, 100, 100, map.put()));
    EXPECT_EQ(S_OK,
              kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db.put()));
    roads = NewClass(u"roads", kGeometryPolyline);
    parcels = NewClass(u"parcels", kGeometryPolygon);
    for (auto [cls, layer] : {std::pair{roads.get(), &roadLayer}, {parcels.get(), &parcelLayer}}) {
      EXPECT_EQ(S_OK,
                kest::platform::MakeLayer(cls, VARIANT_TRUE, VARIANT_TRUE, nullptr, layer->put()));
    }
    provider = New<IEditProvider>(CLSID_EditProvider);
    EXPECT_EQ(S_OK, provider->put_Map(map.get()));
    EXPECT_EQ(S_OK, provider->StartEditing(db.get()));
    auto layers = provider.As<IEditLayers>();
    EXPECT_EQ(S_OK, layers->AddLayer(roadLayer.get()));
    EXPECT_EQ(S_OK, layers->AddLayer(parcelLayer.get()));
    EXPECT_EQ(S_OK, layers->put_CurrentLayer(roadLayer.get()));
    sink = kest::MakeObject<kest::test::CEventSink>();
  }
  ~Host() {
    kest::fault::Reset();
    if (point) (void)point->Unadvise(cookie);  // the sink only records; nothing to undo
    // The tools and the started inner tools refer to each other until deactivated.
    if (tool) (void)tool->Deactivate();
    for (auto& t : innerTools) (void)t->Deactivate();
    if (provider) (void)provider->StopEditing(VARIANT_FALSE);
  }
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  ComPtr<IFeatureClass> NewClass(const char16_t* name, LONG type) {
    return kest::test::NewFeatureClass(db.get(), name, type);
  }
  // Stores the shapes as features of cls in one edit operation of the host's own.
  std::vector<LONG> Seed(IFeatureClass* cls, const std::vector<ComPtr<IGeometry>>& shapes) {
    std::vector<LONG> oids;
    EXPECT_EQ(S_OK, provider->StartEditOperation());
    for (const auto& shape : shapes) {
      oids.push_back(kest::test::StoreFeature(cls, shape));
    }
    ComPtr<IOperation> op;
    EXPECT_EQ(S_OK, provider->StopEditOperation(op.put()));
    return oids;
  }
  // A collection of new feature objects of the stored features.
  ComPtr<IFeatureCollection> Features(IFeatureClass* cls, const std::vector<LONG>& oids) {
    auto features = New<IFeatureCollection>(CLSID_FeatureCollection);
    for (LONG oid : oids) {
      ComPtr<IFeature> f;
      EXPECT_EQ(S_OK, cls->GetFeature(oid, f.put()));
      EXPECT_EQ(S_OK, features->Add(f.get()));
    }
    return features;
  }
  // Makes the tool of clsid, with the sink connected.
  void MakeTool(REFCLSID clsid) {
    tool = New<IEditTool>(clsid);
    ASSERT_TRUE(tool);
    ASSERT_EQ(S_OK, tool.As<IConnectionPointContainer>()->FindConnectionPoint(IID_IEditToolEvent,
                                                                              point.put()));
    ASSERT_EQ(S_OK, point->Advise(static_cast<IEditToolEvent*>(sink.get()), &cookie));
  }
  // Queues a line tool as the multi-tool's inner tool.
  void QueueLineTool() {
    auto line = New<IEditTool>(CLSID_LineTool);
    innerTools.push_back(line);
    ASSERT_EQ(S_OK, tool.As<IMultiTool>()->Add(line.get(), VARIANT_FALSE));
  }
  void Activate() { ASSERT_EQ(S_OK, tool->Activate(provider.get())); }

  // Input as a host forwards it, in map coordinates.
  void Click(XY p) {
    (void)tool->OnMouseMove(0, 0, Px(p.x), Py(p.y));  // the results of input are the tools' own
    (void)tool->OnMouseDown(1, 0, Px(p.x), Py(p.y));
    (void)tool->OnMouseUp(1, 0, Px(p.x), Py(p.y));
  }
  void Drag(XY from, XY to) {
    (void)tool->OnMouseMove(0, 0, Px(from.x), Py(from.y));
    (void)tool->OnMouseDown(1, 0, Px(from.x), Py(from.y));
    (void)tool->OnMouseMove(1, 0, Px(to.x), Py(to.y));
    (void)tool->OnMouseUp(1, 0, Px(to.x), Py(to.y));
  }
  void Enter() { (void)tool->OnKeyDown(kEnter, 0); }

  DatabaseState State() {
    DatabaseState state;
    state.roads = StoredOf(roads.get());
    state.parcels = StoredOf(parcels.get());
    auto session = db.As<IDatabaseEditSession>();
    EXPECT_EQ(S_OK, session->get_UndoUnitId(&state.undoUnit));
    EXPECT_EQ(S_OK, session->get_RedoUnitId(&state.redoUnit));
    return state;
  }
  // True when no edit operation is left open: the host can open and abandon one of its own.
  bool NoOperationOpen() {
    if (provider->StartEditOperation() != S_OK) return false;
    return provider->AbortEditOperation() == S_OK;
  }

  ComPtr<IMap> map;
  ComPtr<IDatabaseEdit> db;
  ComPtr<IFeatureClass> roads, parcels;
  ComPtr<ILayer> roadLayer, parcelLayer;
  ComPtr<IEditProvider> provider;
  ComPtr<kest::test::CEventSink> sink;
  ComPtr<IEditTool> tool;
  std::vector<ComPtr<IEditTool>> innerTools;
  ComPtr<IConnectionPoint> point;
  ULONG_PTR cookie = 0;
  kest::test::LogCapture log;

 private:
  static std::vector<Stored> StoredOf(IFeatureClass* cls) {
    std::vector<Stored> all;
    ComPtr<IFeatureCursor> cursor;
    EXPECT_EQ(S_OK, cls->Search(nullptr, cursor.put()));
    for (;;) {
      ComPtr<IFeature> f;
      if (!cursor || cursor->NextFeature(f.put()) != S_OK || !f) break;
      Stored s{};
      EXPECT_EQ(S_OK, f->get_OID(&s.oid));
      EXPECT_EQ(S_OK, f->get_Shape(s.shape.put()));
      all.push_back(std::move(s));
    }
    return all;
  }
};

// The component code of a report (bits 8-15).
LONG ComponentOf(LONG code) {
  return (code >> 8) & 0xFF;
}

struct StorePath {
  const char* what;
  LONG component;                      // of the tool's reports
  std::function<void(Host&)> prepare;  // everything up to the gesture that stores
  std::function<void(Host&)> store;
};

// Names the path in the test's listing instead of its bytes.
void PrintTo(const StorePath& path, std::ostream* out) {
  *out << path.what;
}

class StoreFaultLoop : public testing::TestWithParam<StorePath> {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(S_OK, kest::test::UsePlatform());
    ASSERT_EQ(S_OK, kest::test::UseModuleClasses());
  }
};

TEST_P(StoreFaultLoop, EveryFailedWriteLeavesTheDatabaseAsItWas) {
  const StorePath& path = GetParam();
  constexpr int kLimit = 200;  // far beyond the writes of one store
  int n = 1;
  for (; n <= kLimit; ++n) {
    SCOPED_TRACE("write " + std::to_string(n) + " fails");
    Host host;
    path.prepare(host);
    if (HasFatalFailure()) return;
    const DatabaseState before = host.State();
    host.log.Clear();
    kest::fault::Arm(kWrite, n);
    path.store(host);
    const bool fired = !kest::fault::Armed(kWrite);
    kest::fault::Reset();
    const DatabaseState after = host.State();
    EXPECT_TRUE(host.NoOperationOpen());
    if (!fired) {
      EXPECT_FALSE(after == before) << "the store without a fault changed nothing";
      EXPECT_TRUE(host.log.Codes().empty());
      break;
    }
    EXPECT_TRUE(after == before) << "a failed store left a change behind";
    const std::vector<LONG> codes = host.log.Codes();
    EXPECT_FALSE(codes.empty()) << "a failed store was not reported";
    for (LONG code : codes) EXPECT_EQ(path.component, ComponentOf(code)) << std::hex << code;
  }
  EXPECT_GT(n, 1) << "the store wrote nothing";
  EXPECT_LE(n, kLimit) << "a fault fired on every run";
  RecordProperty("writes", n - 1);  // the checked writes of one store, for the log
}

// The undo and the redo of a stored edit through the tool's stack, under the same faults: a step
// whose write fails returns a failure and leaves the database as it was, and the tool stays in
// step with it, so the same step without a fault then succeeds and changes the database. A step
// may first take back or bring back sketch steps of an inner tool (the multi-tools undo a store
// together with the last sketch step): it is repeated, up to a few times, until the database
// changes, a write is tried or it fails.
TEST_P(StoreFaultLoop, EveryFailedWriteOfAnUndoOrRedoLeavesTheDatabaseAsItWas) {
  struct Step {
    const char* what;
    bool undoFirst;  // the store is undone (by one step) before
    std::function<HRESULT(IEditTool*)> step;
  };
  const auto stackOf = [](IEditTool* tool) { return kest::QueryTo<IOperationStack>(tool); };
  const auto operationOf = [](IEditTool* tool) { return kest::QueryTo<IOperation>(tool); };
  const Step steps[] = {
      {"stack Undo", false, [&](IEditTool* t) { return stackOf(t)->Undo(); }},
      {"stack UndoStep", false, [&](IEditTool* t) { return stackOf(t)->UndoStep(); }},
      {"stack RedoStep", true, [&](IEditTool* t) { return stackOf(t)->RedoStep(); }},
      {"operation Undo", false, [&](IEditTool* t) { return operationOf(t)->Undo(); }},
      {"operation Redo", true, [&](IEditTool* t) { return operationOf(t)->Redo(); }},
  };
  const StorePath& path = GetParam();
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    int n = 1;
    for (; n <= 200; ++n) {
      SCOPED_TRACE("write " + std::to_string(n) + " fails");
      Host host;
      path.prepare(host);
      if (HasFatalFailure()) return;
      path.store(host);
      auto stack = host.tool.As<IOperationStack>();
      ASSERT_TRUE(stack && host.tool.As<IOperation>());
      if (step.undoFirst) {
        ASSERT_EQ(S_OK, stack->UndoStep());
      }
      const DatabaseState before = host.State();
      const auto run = [&] {
        HRESULT hr = S_FALSE;
        for (int tries = 0; tries < 4; ++tries) {
          hr = step.step(host.tool.get());
          if (FAILED(hr) || !kest::fault::Armed(kWrite) || !(host.State() == before)) break;
        }
        return hr;
      };
      kest::fault::Arm(kWrite, n);
      const HRESULT hr = run();
      const bool fired = !kest::fault::Armed(kWrite);
      kest::fault::Reset();
      EXPECT_TRUE(host.NoOperationOpen());
      if (!fired) {
        EXPECT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        EXPECT_FALSE(host.State() == before) << "the step without a fault changed nothing";
        break;
      }
      // A refused step never answers S_OK (the create-feature tool's Redo answers S_FALSE for
      // anything but S_OK, the others pass the failure on).
      EXPECT_NE(S_OK, hr);
      EXPECT_TRUE(host.State() == before) << "a failed step left a change behind";
      const HRESULT again = run();
      EXPECT_TRUE(SUCCEEDED(again)) << "the step done again: " << std::hex << again;
      EXPECT_FALSE(host.State() == before) << "the tool left its database's step";
    }
    EXPECT_GT(n, 1) << "the step wrote nothing";
    EXPECT_LE(n, 200) << "a fault fired on every run";
  }
}

constexpr XY A{10, 10}, B{30, 10}, C{30, 30};

const StorePath kStorePaths[] = {
    {"CreateFeature", 0x14,
     [](Host& h) {
       h.MakeTool(CLSID_CreateFeatureTool);
       h.QueueLineTool();
       h.Activate();
       h.Click(A);
       h.Click(B);
     },
     [](Host& h) { h.Enter(); }},
    {"ModifyFeature", 0x15,
     [](Host& h) {
       const auto oids = h.Seed(h.roads.get(), {MakePolyline({{A, B}})});
       h.MakeTool(CLSID_ModifyFeatureTool);
       ASSERT_EQ(S_OK, h.tool->put_Features(h.Features(h.roads.get(), oids).get()));
       h.QueueLineTool();
       h.Activate();
       h.Click(C);
     },
     [](Host& h) { h.Enter(); }},
    {"SelectFeatureMove", 0x16,
     [](Host& h) {
       (void)h.Seed(h.parcels.get(),  // the ids are not needed: the click selects the parcel
                    {MakePolygon({{{10, 10}, {10, 30}, {30, 30}, {30, 10}, {10, 10}}})});
       h.MakeTool(CLSID_SelectFeatureTool);
       h.Activate();
       h.Click({20, 20});
     },
     [](Host& h) {
       h.Drag({20, 20}, {25, 22});
     }},
    {"Aggregate", 0x18,
     [](Host& h) {
       const auto oids = h.Seed(h.roads.get(), {MakePolyline({{{20, 20}, {20, 80}}}),
                                                MakePolyline({{{80, 20}, {22, 20}}}),
                                                MakePolyline({{{21, 23}, {90, 90}}})});
       h.MakeTool(CLSID_AggregateTool);
       ASSERT_EQ(S_OK, h.tool->put_Features(h.Features(h.roads.get(), oids).get()));
       h.Activate();
       h.Drag({15, 15}, {30, 30});
     },
     [](Host& h) { h.Enter(); }},
    {"BuildByPoint", 0x17,
     [](Host& h) {
       ASSERT_EQ(S_OK, h.provider.As<IEditLayers>()->put_CurrentLayer(h.parcelLayer.get()));
       h.MakeTool(CLSID_BuildByPointTool);
       ASSERT_EQ(S_OK,
                 h.tool->put_Geometries(
                     MakeBag({MakePolyline({{{10, 10}, {10, 50}, {50, 50}, {50, 10}, {10, 10}}}),
                              MakePolyline({{{30, 10}, {30, 50}}})})
                         .get()));
       h.Activate();
     },
     [](Host& h) {
       (void)h.tool->OnMouseDown(1, 0, Px(20), Py(30));  // the click's result is the tool's own
       (void)h.tool->OnMouseUp(1, 0, Px(20), Py(30));
     }},
};

INSTANTIATE_TEST_SUITE_P(FeatureTools, StoreFaultLoop, testing::ValuesIn(kStorePaths),
                         [](const testing::TestParamInfo<StorePath>& info) {
                           return std::string(info.param.what);
                         });

}  // namespace
}  // namespace kest::edit
