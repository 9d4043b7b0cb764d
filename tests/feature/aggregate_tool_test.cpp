// The aggregate tool driven as a host drives it: an edit provider on a map of the display
// component and a GeoPackage of the data component holding road lines; rectangles dragged in
// window pixels collect loose ends, Enter, a double click or the right button merges them into
// one stored node inside one undoable edit operation; which ends are collected and where the
// collection stops; failed stores; undo and redo through the tool; and the tool taking its merges
// back when it is deactivated or destroyed.
#include "feature/aggregate_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/report_error.h"
#include "kestedit/edit_provider.h"
#include "kestedit/edit_tool.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestrt/creation.h"
#include "kestrt/fault.h"
#include "support/log_capture.h"
#include "support/map_pixels.h"
#include "support/module_classes.h"
#include "support/platform_fixture.h"
#include "support/refused_class.h"
#include "support/shapes.h"
#include "support/stored_features.h"
#include "support/test_objects.h"

namespace kest::edit {
namespace {

using kest::ComPtr;
using kest::platform::DrawEvent;
using kest::test::MakePoint;
using kest::test::MakePolygon;
using kest::test::MakePolyline;
using kest::test::XY;

// The map is 200 x 200 pixels over [0, 100] x [0, 100]: a pixel is 0.5 map units, y grows down.
using kest::test::Px;
using kest::test::Py;

constexpr LONG kSaveFailed = 0x311812;
constexpr LONG kActiveTwice = 0x31180A;
constexpr LONG kNoMap = 0x31180B;
constexpr LONG kNotEditing = 0x31180D;

using Parts = std::vector<std::vector<XY>>;

// A feature outside any database whose shape may be a path, a line or an arc, which no feature
// class of the data component keeps as such.
class CCurveFeature : public IFeature, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CCurveFeature)
  KEST_INTERFACE(IFeature)
  KEST_END_INTERFACE_MAP()

  explicit CCurveFeature(ComPtr<IGeometry> shape) : shape_(std::move(shape)) {}

  HRESULT get_OID(LONG* oid) override {
    *oid = 1;
    return S_OK;
  }
  HRESULT get_Shape(IGeometry** shape) override { return shape_.CopyTo(shape); }
  HRESULT put_Shape(IGeometry* shape) override {
    shape_ = shape;
    return S_OK;
  }
  HRESULT Store() override {
    ++stores;
    return S_OK;
  }
  HRESULT Delete() override { return E_NOTIMPL; }
  HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
  HRESULT get_Value(LONG, VARIANT*) override { return E_NOTIMPL; }
  HRESULT put_Value(LONG, VARIANT) override { return E_NOTIMPL; }
  HRESULT get_Class(IFeatureClass** cls) override {
    *cls = nullptr;
    return S_OK;
  }
  HRESULT get_FeatureType(LONG* type) override {
    *type = FEATURE_TYPE_SIMPLE;
    return S_OK;
  }

  int stores = 0;
  ComPtr<IGeometry> shape_;
};

class AggregateToolTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(S_OK, kest::test::UsePlatform());
    ASSERT_EQ(S_OK, kest::test::UseModuleClasses());
    ASSERT_EQ(S_OK, kest::platform::CreateMap(200, 200, 0, 0, 100, 100, map_.put()));
    ASSERT_EQ(S_OK,
              kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db_.put()));
    roads_ = NewClass(u"roads", kGeometryPolyline);
    parcels_ = NewClass(u"parcels", kGeometryPolygon);
    ASSERT_TRUE(roads_ && parcels_);
    ASSERT_EQ(S_OK, kest::platform::MakeLayer(roads_.get(), VARIANT_TRUE, VARIANT_TRUE, nullptr,
                                              roadLayer_.put()));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_EditProvider, nullptr, CLSCTX_ALL, IID_IEditProvider,
                                     provider_.put_void()));
    ASSERT_EQ(S_OK, provider_->put_Map(map_.get()));
    ASSERT_EQ(S_OK, provider_->StartEditing(db_.get()));
    ASSERT_EQ(S_OK, provider_.As<IEditLayers>()->AddLayer(roadLayer_.get()));
    sink_ = kest::MakeObject<kest::test::CEventSink>();
    tool_ = NewTool();
    ASSERT_TRUE(tool_);
  }
  void TearDown() override {
    kest::fault::Reset();
    tool_ = nullptr;
    if (db_) (void)db_->StopEditing(VARIANT_FALSE);
  }

  ComPtr<IFeatureClass> NewClass(const char16_t* name, LONG type) {
    return kest::test::NewFeatureClass(db_.get(), name, type);
  }
  // A new tool with the sink connected.
  ComPtr<IEditTool> NewTool() {
    ComPtr<IEditTool> tool;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_AggregateTool, nullptr, CLSCTX_ALL, IID_IEditTool,
                                     tool.put_void()));
    if (!tool) return tool;
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(S_OK, tool.As<IConnectionPointContainer>()->FindConnectionPoint(IID_IEditToolEvent,
                                                                              point.put()));
    ULONG_PTR cookie = 0;
    EXPECT_EQ(S_OK, point->Advise(static_cast<IEditToolEvent*>(sink_.get()), &cookie));
    return tool;
  }
  // Stores one feature per shape in its own edit operation (not through the tool) and returns
  // their object ids.
  std::vector<LONG> StoreAll(IFeatureClass* cls, const std::vector<ComPtr<IGeometry>>& shapes) {
    std::vector<LONG> oids;
    EXPECT_EQ(S_OK, provider_->StartEditOperation());
    for (const auto& shape : shapes) {
      oids.push_back(kest::test::StoreFeature(cls, shape));
    }
    ComPtr<IOperation> op;
    EXPECT_EQ(S_OK, provider_->StopEditOperation(op.put()));
    return oids;
  }
  std::vector<LONG> StoreRoads(const std::vector<Parts>& roads) {
    std::vector<ComPtr<IGeometry>> shapes;
    for (const Parts& parts : roads) shapes.push_back(MakePolyline(parts));
    return StoreAll(roads_.get(), shapes);
  }
  // A feature collection of the stored features (new feature objects), in order.
  ComPtr<IFeatureCollection> Collection(const std::vector<std::pair<IFeatureClass*, LONG>>& of) {
    auto features = kest::test::New<IFeatureCollection>(CLSID_FeatureCollection);
    for (const auto& [cls, oid] : of) {
      ComPtr<IFeature> f;
      EXPECT_EQ(S_OK, cls->GetFeature(oid, f.put()));
      EXPECT_EQ(S_OK, features->Add(f.get()));
    }
    return features;
  }
  ComPtr<IFeatureCollection> Roads(const std::vector<LONG>& oids) {
    std::vector<std::pair<IFeatureClass*, LONG>> of;
    for (LONG oid : oids) of.push_back({roads_.get(), oid});
    return Collection(of);
  }
  // Hands the features to the tool and activates it.
  void Start(IFeatureCollection* features) {
    ASSERT_EQ(S_OK, tool_->put_Features(features));
    ASSERT_EQ(S_OK, tool_->Activate(provider_.get()));
  }
  void Drag(double x0, double y0, double x1, double y1) {
    EXPECT_EQ(S_OK, tool_->OnMouseDown(1, 0, Px(x0), Py(y0)));
    EXPECT_EQ(S_OK, tool_->OnMouseMove(1, 0, Px(x1), Py(y1)));
    EXPECT_EQ(S_OK, tool_->OnMouseUp(1, 0, Px(x1), Py(y1)));
  }
  void Enter() { EXPECT_EQ(S_OK, tool_->OnKeyDown(13, 0)); }

  // Whether the stored road has exactly these parts.
  bool StoredAs(LONG oid, const Parts& parts) {
    ComPtr<IFeature> f;
    EXPECT_EQ(S_OK, roads_->GetFeature(oid, f.put()));
    ComPtr<IGeometry> shape;
    if (f) {
      EXPECT_EQ(S_OK, f->get_Shape(shape.put()));
    }
    return kest::test::SameShape(shape.get(), MakePolyline(parts).get());
  }
  LONG StackCount() {
    LONG n = -1;
    EXPECT_EQ(S_OK, tool_.As<IOperationStack>()->get_Count(&n));
    return n;
  }
  VARIANT_BOOL Active() {
    VARIANT_BOOL v = 99;
    EXPECT_EQ(S_OK, tool_->get_Active(&v));
    return v;
  }
  VARIANT_BOOL Finished() {
    VARIANT_BOOL v = 99;
    EXPECT_EQ(S_OK, tool_->get_Finished(&v));
    return v;
  }
  // The points drawn as markers since the log was last cleared.
  std::vector<std::pair<double, double>> MarkersDrawn() {
    std::vector<std::pair<double, double>> points;
    for (const auto& e : kest::platform::GetDrawLog(map_.get())->entries) {
      if (e.event == DrawEvent::kDrawGeometry && e.source.empty() &&
          e.geometryType == kGeometryPoint)
        points.push_back({e.mapPoints[0].x, e.mapPoints[0].y});
    }
    return points;
  }
  std::vector<std::string> TakeEvents() { return std::exchange(sink_->events, {}); }

  ComPtr<IMap> map_;
  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> roads_, parcels_;
  ComPtr<ILayer> roadLayer_;
  ComPtr<IEditProvider> provider_;
  ComPtr<kest::test::CEventSink> sink_;
  ComPtr<IEditTool> tool_;
  kest::test::LogCapture log_;
};

using Events = std::vector<std::string>;
using Points = std::vector<std::pair<double, double>>;

// Three roads ending near (21, 21); a rectangle over [15, 30] x [15, 30] collects the ends at
// (20, 20), (22, 20) and (21, 23), whose mean is (21, 21).
const std::vector<Parts> kThreeRoads = {
    {{{20, 20}, {20, 80}}},
    {{{80, 20}, {22, 20}}},
    {{{21, 23}, {90, 90}}},
};
const std::vector<Parts> kThreeMerged = {
    {{{21, 21}, {20, 80}}},
    {{{80, 20}, {21, 21}}},
    {{{21, 21}, {90, 90}}},
};

TEST_F(AggregateToolTest, AMergeMovesTheCollectedEndsToTheirMeanInOneEditOperation) {
  const std::vector<LONG> oids = StoreRoads(kThreeRoads);
  Start(Roads(oids).get());
  EXPECT_EQ(1, Active());  // 1, not -1

  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
  Drag(15, 15, 30, 30);
  // The collected ends are marked in collection order.
  EXPECT_EQ((Points{{20, 20}, {22, 20}, {21, 23}}), MarkersDrawn());
  EXPECT_TRUE(TakeEvents().empty());

  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
  Enter();
  for (size_t i = 0; i < oids.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(StoredAs(oids[i], kThreeMerged[i]));
  }
  EXPECT_EQ((Events{"shape", "shape", "shape"}), TakeEvents());
  EXPECT_EQ(1, StackCount());
  EXPECT_EQ(0, Active());
  EXPECT_EQ(VARIANT_TRUE, Finished());
  // The features' area before and after, grown by 3 pixels, is redrawn; then the new node is
  // marked.
  std::vector<kest::platform::DrawBox> redrawn;
  for (const auto& e : kest::platform::GetDrawLog(map_.get())->entries)
    if (e.event == DrawEvent::kRefreshArea) redrawn.push_back(e.area);
  EXPECT_EQ((std::vector<kest::platform::DrawBox>{{18.5, 18.5, 91.5, 91.5}}), redrawn);
  EXPECT_EQ((Points{{21, 21}}), MarkersDrawn());
  EXPECT_TRUE(log_.Codes().empty());
}

TEST_F(AggregateToolTest, EnterADoubleClickAndTheRightButtonAllMerge) {
  const std::vector<LONG> oids = StoreRoads(kThreeRoads);
  const std::vector<std::pair<const char*, std::function<HRESULT(IEditTool*)>>> gestures = {
      {"Enter", [](IEditTool* t) { return t->OnKeyDown(13, 0); }},
      {"double click", [](IEditTool* t) { return t->OnDblClick(); }},
      {"right button", [](IEditTool* t) { return t->OnMouseDown(2, 0, 10, 10); }},
  };
  for (const auto& [what, gesture] : gestures) {
    SCOPED_TRACE(what);
    tool_ = NewTool();
    Start(Roads(oids).get());
    Drag(15, 15, 30, 30);
    EXPECT_EQ(S_OK, gesture(tool_.get()));
    EXPECT_TRUE(StoredAs(oids[0], kThreeMerged[0]));
    EXPECT_EQ(1, StackCount());
    ASSERT_EQ(S_OK, tool_->Deactivate());  // takes the merge back for the next gesture
    EXPECT_TRUE(StoredAs(oids[0], kThreeRoads[0]));
  }
}

TEST_F(AggregateToolTest, OnlyEndsStrictlyInsideAreCollectedAndTheCollectionStopsEarly) {
  struct Case {
    const char* what;
    std::vector<Parts> roads;
    bool polygonBefore3;  // a parcel is put between the third road and the ones after it
    std::vector<Parts> merged;
    size_t shapeEvents;
  } cases[] = {
      {"an end on the border is outside; its other end inside counts",
       {{{{20, 20}, {30, 25}}}, {{{12, 12}, {50, 50}}}, {{{10, 20}, {0, 20}}}},
       false,
       {{{{16, 16}, {30, 25}}}, {{{16, 16}, {50, 50}}}, {{{10, 20}, {0, 20}}}},
       2},
      {"each part of a polyline gives its end; the feature is stored once per end",
       {{{{12, 12}, {50, 12}}, {{50, 28}, {28, 28}}}, {{{60, 60}, {90, 90}}}},
       false,
       {{{{20, 20}, {50, 12}}, {{50, 28}, {20, 20}}}, {{{60, 60}, {90, 90}}}},
       2},
      {"a polygon stops the collection; the ends before it are merged",
       {{{{12, 12}, {50, 50}}},
        {{{28, 28}, {60, 60}}},
        {{{20, 80}, {20, 90}}},
        {{{24, 24}, {70, 70}}}},
       true,
       {{{{20, 20}, {50, 50}}},
        {{{20, 20}, {60, 60}}},
        {{{20, 80}, {20, 90}}},
        {{{24, 24}, {70, 70}}}},
       2},
      {"a line with both ends inside stops the collection",
       {{{{12, 12}, {50, 50}}},
        {{{14, 14}, {50, 60}}},
        {{{15, 15}, {25, 25}}},
        {{{28, 28}, {80, 80}}}},
       false,
       {{{{13, 13}, {50, 50}}},
        {{{13, 13}, {50, 60}}},
        {{{15, 15}, {25, 25}}},
        {{{28, 28}, {80, 80}}}},
       2},
      {"a single end merges nothing",
       {{{{12, 12}, {50, 50}}}, {{{60, 60}, {80, 80}}}},
       false,
       {{{{12, 12}, {50, 50}}}, {{{60, 60}, {80, 80}}}},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<LONG> oids = StoreRoads(c.roads);
    std::vector<std::pair<IFeatureClass*, LONG>> of;
    for (size_t i = 0; i < oids.size(); ++i) {
      if (c.polygonBefore3 && i == 3) {
        LONG parcel = StoreAll(parcels_.get(),
                               {MakePolygon({{{12, 40}, {12, 45}, {18, 45}, {18, 40}, {12, 40}}})})
                          .front();
        of.push_back({parcels_.get(), parcel});
      }
      of.push_back({roads_.get(), oids[i]});
    }
    tool_ = NewTool();
    Start(Collection(of).get());
    Drag(10, 10, 30, 30);
    TakeEvents();
    Enter();
    for (size_t i = 0; i < oids.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_TRUE(StoredAs(oids[i], c.merged[i]));
    }
    EXPECT_EQ(c.shapeEvents, TakeEvents().size());
    EXPECT_EQ(c.shapeEvents ? 1 : 0, StackCount());
    EXPECT_EQ(VARIANT_TRUE, Finished());  // also when nothing was merged
    EXPECT_EQ(0, Active());
    ASSERT_EQ(S_OK, tool_->Deactivate());  // before the next case stores its roads
  }
}

TEST_F(AggregateToolTest, PathsLinesAndArcsGiveTheirEndsToo) {
  auto line = kest::test::New<ILine>(CLSID_Line);
  ASSERT_EQ(S_OK, line->PutCoords(MakePoint(28, 12).get(), MakePoint(60, 0).get()));
  auto arc = kest::test::New<ICircularArc>(CLSID_CircularArc);
  ASSERT_EQ(S_OK, arc->PutCoordsByThreePoints(MakePoint(80, 30).get(), MakePoint(53, 45).get(),
                                              MakePoint(26, 30).get()));
  std::vector<ComPtr<CCurveFeature>> curves = {
      kest::MakeObject<CCurveFeature>(kest::test::MakePath({{12, 12}, {50, 50}})),
      kest::MakeObject<CCurveFeature>(line.As<IGeometry>()),
      kest::MakeObject<CCurveFeature>(arc.As<IGeometry>()),
  };
  auto features = kest::test::New<IFeatureCollection>(CLSID_FeatureCollection);
  for (auto& curve : curves) ASSERT_EQ(S_OK, features->Add(static_cast<IFeature*>(curve.get())));
  Start(features.get());
  Drag(10, 10, 30, 31);
  Enter();

  // The mean of (12, 12), (28, 12) and (26, 30).
  struct Expected {
    const char* what;
    bool fromEnd;
  } expected[] = {{"path", true}, {"line", true}, {"arc", false}};
  for (size_t i = 0; i < curves.size(); ++i) {
    SCOPED_TRACE(expected[i].what);
    EXPECT_EQ(1, curves[i]->stores);
    ComPtr<IPoint> end;
    if (i == 0) {
      auto path = curves[i]->shape_.As<IPath>();
      ASSERT_EQ(S_OK, expected[i].fromEnd ? path->get_FromPoint(end.put())
                                          : path->get_ToPoint(end.put()));
    } else {
      auto segment = curves[i]->shape_.As<ISegment>();
      ASSERT_EQ(S_OK, expected[i].fromEnd ? segment->get_FromPoint(end.put())
                                          : segment->get_ToPoint(end.put()));
    }
    double x = 0, y = 0;
    ASSERT_EQ(S_OK, end->QueryCoords(&x, &y));
    EXPECT_DOUBLE_EQ(22, x);
    EXPECT_DOUBLE_EQ(18, y);
  }
  EXPECT_EQ(1, StackCount());
}

// A store that fails takes the whole merge back; the held features then show the stored shapes
// again, so a new rectangle collects the ends where they really are.
TEST_F(AggregateToolTest, AFailedStoreAbortsTheWholeMergeAndRestoresTheHeldFeatures) {
  const std::vector<LONG> oids = StoreRoads(kThreeRoads);
  auto features = Roads(oids);
  Start(features.get());
  Drag(15, 15, 30, 30);
  int shapes = 0;
  sink_->onShape = [&shapes](IUnknown*) {
    if (++shapes == 2) kest::fault::Arm("db.write", 1);
  };
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
  Enter();
  sink_->onShape = nullptr;

  EXPECT_EQ(std::vector<LONG>{kSaveFailed}, log_.Codes());
  for (size_t i = 0; i < oids.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(StoredAs(oids[i], kThreeRoads[i]));
    ComPtr<IUnknown> item;
    ASSERT_EQ(S_OK, features->get_Item(static_cast<LONG>(i), item.put()));
    ComPtr<IGeometry> held;
    ASSERT_EQ(S_OK, item.As<IFeature>()->get_Shape(held.put()));
    EXPECT_TRUE(kest::test::SameShape(held.get(), MakePolyline(kThreeRoads[i]).get()));
  }
  EXPECT_EQ(0, StackCount());
  EXPECT_TRUE(MarkersDrawn().empty());  // no node where nothing was merged
  EXPECT_EQ(VARIANT_TRUE, Finished());

  // The database still takes edits: the aborted operation is closed.
  log_.Clear();
  ASSERT_EQ(S_OK, tool_->Activate(provider_.get()));
  Drag(15, 15, 30, 30);
  Enter();
  EXPECT_TRUE(StoredAs(oids[0], kThreeMerged[0]));
  EXPECT_EQ(1, StackCount());
  EXPECT_TRUE(log_.Codes().empty());
}

// While another edit operation is open the merge writes nothing: its stores and the closing of
// that operation would otherwise make the host's edit the tool's undo step.
TEST_F(AggregateToolTest, AMergeNeverWritesIntoAnEditOperationItDidNotOpen) {
  const std::vector<LONG> oids = StoreRoads(kThreeRoads);
  Start(Roads(oids).get());
  Drag(15, 15, 30, 30);
  ASSERT_EQ(S_OK, provider_->StartEditOperation());
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
  Enter();
  ASSERT_EQ(S_OK, provider_->AbortEditOperation());
  EXPECT_TRUE(StoredAs(oids[0], kThreeRoads[0]));
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(0, StackCount());
  EXPECT_TRUE(MarkersDrawn().empty());
  EXPECT_EQ(VARIANT_TRUE, Finished());
}

TEST_F(AggregateToolTest, UndoAndRedoThroughTheToolReloadTheFeaturesAndSetItsState) {
  const std::vector<LONG> oids = StoreRoads(kThreeRoads);
  struct Case {
    const char* what;
    std::function<HRESULT(IEditTool*)> undo, redo;
    VARIANT_BOOL activeAfterRedo, finishedAfterRedo;
  } cases[] = {
      {"as an operation", [](IEditTool* t) { return kest::QueryTo<IOperation>(t)->Undo(); },
       [](IEditTool* t) { return kest::QueryTo<IOperation>(t)->Redo(); }, 1, VARIANT_FALSE},
      {"as a stack", [](IEditTool* t) { return kest::QueryTo<IOperationStack>(t)->Undo(); },
       [](IEditTool* t) { return kest::QueryTo<IOperationStack>(t)->Redo(); }, 0, VARIANT_TRUE},
      {"by steps", [](IEditTool* t) { return kest::QueryTo<IOperationStack>(t)->UndoStep(); },
       [](IEditTool* t) { return kest::QueryTo<IOperationStack>(t)->RedoStep(); }, 0, VARIANT_TRUE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tool_ = NewTool();
    auto features = Roads(oids);
    Start(features.get());
    Drag(15, 15, 30, 30);
    Enter();
    ASSERT_TRUE(StoredAs(oids[1], kThreeMerged[1]));

    EXPECT_EQ(S_OK, c.undo(tool_.get()));
    EXPECT_TRUE(StoredAs(oids[1], kThreeRoads[1]));
    EXPECT_EQ(1, Active());
    EXPECT_EQ(VARIANT_FALSE, Finished());
    ComPtr<IUnknown> item;
    ASSERT_EQ(S_OK, features->get_Item(1, item.put()));
    ComPtr<IGeometry> held;
    ASSERT_EQ(S_OK, item.As<IFeature>()->get_Shape(held.put()));
    EXPECT_TRUE(kest::test::SameShape(held.get(), MakePolyline(kThreeRoads[1]).get()));

    EXPECT_EQ(S_OK, c.redo(tool_.get()));
    EXPECT_TRUE(StoredAs(oids[1], kThreeMerged[1]));
    EXPECT_EQ(c.activeAfterRedo, Active());
    EXPECT_EQ(c.finishedAfterRedo, Finished());

    // After an undo the ends are forgotten: a merge without a new rectangle changes nothing.
    EXPECT_EQ(S_OK, c.undo(tool_.get()));
    Enter();
    EXPECT_TRUE(StoredAs(oids[1], kThreeRoads[1]));
    EXPECT_EQ(1, StackCount());
    ASSERT_EQ(S_OK, tool_->Deactivate());
  }
}

TEST_F(AggregateToolTest, DeactivatingOrDestroyingTheToolTakesItsMergesBack) {
  const std::vector<LONG> oids = StoreRoads(kThreeRoads);
  struct Case {
    const char* what;
    bool saveFirst;
    std::function<void(AggregateToolTest*)> end;
    bool mergeStays;
  } cases[] = {
      {"Deactivate", false, [](AggregateToolTest* t) { ASSERT_EQ(S_OK, t->tool_->Deactivate()); },
       false},
      {"IOperationStack::Clear", false,
       [](AggregateToolTest* t) { ASSERT_EQ(S_OK, t->tool_.As<IOperationStack>()->Clear()); },
       false},
      {"the last reference released", false, [](AggregateToolTest* t) { t->tool_ = nullptr; },
       false},
      {"Deactivate after the session was saved", true,
       [](AggregateToolTest* t) { ASSERT_EQ(S_OK, t->tool_->Deactivate()); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tool_ = NewTool();
    Start(Roads(oids).get());
    Drag(15, 15, 30, 30);
    Enter();
    ASSERT_TRUE(StoredAs(oids[2], kThreeMerged[2]));
    if (c.saveFirst) {
      ASSERT_EQ(S_OK, provider_->StopEditing(VARIANT_TRUE));
      ASSERT_EQ(S_OK, provider_->StartEditing(db_.get()));
    }
    c.end(this);
    EXPECT_TRUE(StoredAs(oids[2], c.mergeStays ? kThreeMerged[2] : kThreeRoads[2]));
    if (!tool_) continue;
    EXPECT_EQ(0, StackCount());
    EXPECT_EQ(0, Active());
    VARIANT_BOOL empty = 0;
    ASSERT_EQ(S_OK, tool_.As<IOperation>()->get_IsEmpty(&empty));
    EXPECT_EQ(VARIANT_TRUE, empty);
    ComPtr<IUnknown> features;
    ASSERT_EQ(S_OK, tool_->get_Features(features.put()));
    EXPECT_FALSE(features);
  }
}

// The edit database takes back its newest step. When the host stored an edit of its own after the
// merge, deactivating must not take the host's edit back in the merge's place: the merge is kept
// whole, the host's edit stays, and the host's own operation can still undo it.
TEST_F(AggregateToolTest, DeactivatingAfterAHostEditKeepsTheHostEditAndTheWholeMerge) {
  const std::vector<LONG> oids = StoreRoads(kThreeRoads);
  const Parts kHostRoad = {{{60, 10}, {90, 10}}};
  const Parts kReshaped = {{{21, 21}, {40, 90}}};  // the host moves the far end of a merged road
  struct Case {
    const char* what;
    std::function<LONG(AggregateToolTest*)> edit;  // the host's edit; the road it wrote
    Parts expected;
  } cases[] = {
      {"a new road",
       [&](AggregateToolTest* t) {
         ComPtr<IFeature> f;
         EXPECT_EQ(S_OK, t->roads_->CreateFeature(f.put()));
         EXPECT_EQ(S_OK, f->put_Shape(MakePolyline(kHostRoad).get()));
         EXPECT_EQ(S_OK, f->Store());
         LONG oid = 0;
         EXPECT_EQ(S_OK, f->get_OID(&oid));
         return oid;
       },
       kHostRoad},
      {"a merged road reshaped",
       [&](AggregateToolTest* t) {
         ComPtr<IFeature> f;
         EXPECT_EQ(S_OK, t->roads_->GetFeature(oids[0], f.put()));
         EXPECT_EQ(S_OK, f->put_Shape(MakePolyline(kReshaped).get()));
         EXPECT_EQ(S_OK, f->Store());
         return oids[0];
       },
       kReshaped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tool_ = NewTool();
    Start(Roads(oids).get());
    Drag(15, 15, 30, 30);
    Enter();
    ASSERT_EQ(1, StackCount());

    ASSERT_EQ(S_OK, provider_->StartEditOperation());
    const LONG hostOid = c.edit(this);
    ComPtr<IOperation> hostOp;
    ASSERT_EQ(S_OK, provider_->StopEditOperation(hostOp.put()));
    ASSERT_TRUE(hostOp);

    EXPECT_EQ(S_OK, tool_->Deactivate());
    EXPECT_TRUE(StoredAs(hostOid, c.expected));
    for (size_t i = 0; i < oids.size(); ++i) {
      SCOPED_TRACE(i);
      if (oids[i] != hostOid) {
        EXPECT_TRUE(StoredAs(oids[i], kThreeMerged[i]));
      }
    }
    // The tool is reset all the same and leaves the host's stack.
    EXPECT_EQ(0, StackCount());
    EXPECT_EQ(0, Active());
    VARIANT_BOOL empty = 0;
    ASSERT_EQ(S_OK, tool_.As<IOperation>()->get_IsEmpty(&empty));
    EXPECT_EQ(VARIANT_TRUE, empty);

    // The host's step is still the database's newest and undoes only the host's edit.
    ASSERT_EQ(S_OK, hostOp->Undo());
    EXPECT_TRUE(StoredAs(oids[0], kThreeMerged[0]));
    EXPECT_TRUE(StoredAs(oids[1], kThreeMerged[1]));
    // Back to the stored roads for the next case.
    ASSERT_EQ(S_OK, db_->UndoEditOperation());
    ASSERT_TRUE(StoredAs(oids[0], kThreeRoads[0]));
  }
}

TEST_F(AggregateToolTest, ActivationResults) {
  const std::vector<LONG> oids = StoreRoads(kThreeRoads);
  struct Case {
    const char* what;
    std::function<void(AggregateToolTest*)> prepare;
    HRESULT result;
    VARIANT_BOOL active;
    std::vector<LONG> reports;
  } cases[] = {
      {"with features",
       [&](AggregateToolTest* t) { ASSERT_EQ(S_OK, t->tool_->put_Features(t->Roads(oids).get())); },
       S_OK,
       1,
       {}},
      {"without put_Features", [](AggregateToolTest*) {}, S_OK, 0, {}},
      {"with an empty collection",
       [](AggregateToolTest* t) { ASSERT_EQ(S_OK, t->tool_->put_Features(t->Roads({}).get())); },
       S_FALSE,
       0,
       {}},
      {"not editing",
       [&](AggregateToolTest* t) {
         ASSERT_EQ(S_OK, t->tool_->put_Features(t->Roads(oids).get()));
         ASSERT_EQ(S_OK, t->provider_->StopEditing(VARIANT_TRUE));
       },
       E_FAIL,
       0,
       {kNotEditing}},
      {"without a map",
       [&](AggregateToolTest* t) {
         ASSERT_EQ(S_OK, t->tool_->put_Features(t->Roads(oids).get()));
         ComPtr<IEditProvider> bare;
         ASSERT_EQ(S_OK, CoCreateInstance(CLSID_EditProvider, nullptr, CLSCTX_ALL,
                                          IID_IEditProvider, bare.put_void()));
         ASSERT_EQ(S_OK, t->provider_->StopEditing(VARIANT_TRUE));
         ASSERT_EQ(S_OK, bare->StartEditing(t->db_.get()));
         t->provider_ = bare;
       },
       S_FALSE,
       0,
       {kNoMap}},
  };
  ComPtr<IEditProvider> provider = provider_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tool_ = NewTool();
    c.prepare(this);
    log_.Clear();
    EXPECT_EQ(c.result, tool_->Activate(provider_.get()));
    EXPECT_EQ(c.active, Active());
    EXPECT_EQ(c.reports, log_.Codes());
    if (!c.active) {
      EXPECT_EQ(S_FALSE, tool_->OnMouseDown(1, 0, 10, 10));
    }
    // Back to an editing provider on the map.
    if (provider_ != provider) (void)provider_->StopEditing(VARIANT_TRUE);
    provider_ = provider;
    VARIANT_BOOL editing = 0;
    ASSERT_EQ(S_OK, provider_->get_IsEditing(&editing));
    if (!editing) {
      ASSERT_EQ(S_OK, provider_->StartEditing(db_.get()));
    }
  }

  // A second activation is refused with a report and leaves the tool active.
  tool_ = NewTool();
  Start(Roads(oids).get());
  log_.Clear();
  EXPECT_EQ(S_FALSE, tool_->Activate(provider_.get()));
  EXPECT_EQ(std::vector<LONG>{kActiveTwice}, log_.Codes());
  EXPECT_EQ(1, Active());
}

// Esc abandoned the tool, yet a later Enter wrote the merge of the ends it had collected.
TEST_F(AggregateToolTest, EscAbandonsTheCollectedEnds) {
  const std::vector<LONG> oids = StoreRoads(kThreeRoads);
  Start(Roads(oids).get());
  Drag(15, 15, 30, 30);
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
  EXPECT_EQ(S_OK, tool_->OnKeyDown(27, 0));
  EXPECT_EQ(0, Active());
  EXPECT_EQ(VARIANT_FALSE, Finished());
  EXPECT_EQ(S_FALSE, tool_->OnMouseDown(1, 0, 10, 10));
  EXPECT_TRUE(StoredAs(oids[0], kThreeRoads[0]));
  const auto& entries = kest::platform::GetDrawLog(map_.get())->entries;
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(DrawEvent::kRefreshArea, entries.front().event);
  EXPECT_EQ((kest::platform::DrawBox{18.5, 18.5, 91.5, 91.5}), entries.front().area);

  // The ends are let go: neither Enter nor a double click merges them, also not once the tool
  // is active again.
  EXPECT_EQ(S_FALSE, tool_->OnKeyDown(13, 0));
  EXPECT_EQ(S_FALSE, tool_->OnDblClick());
  EXPECT_EQ(VARIANT_FALSE, Finished());
  ASSERT_EQ(S_OK, tool_->Activate(provider_.get()));
  Enter();
  for (size_t i = 0; i < oids.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(StoredAs(oids[i], kThreeRoads[i]));
  }
  EXPECT_EQ(0, StackCount());
}

// After a merge, Enter pushed another edit operation moving the same ends again, every time.
TEST_F(AggregateToolTest, AMergeIsMadeOnceForTheEndsCollected) {
  const std::vector<LONG> oids = StoreRoads(kThreeRoads);
  Start(Roads(oids).get());
  Drag(15, 15, 30, 30);
  Enter();
  ASSERT_EQ(1, StackCount());
  EXPECT_EQ(S_FALSE, tool_->OnKeyDown(13, 0));
  EXPECT_EQ(S_FALSE, tool_->OnDblClick());
  ASSERT_EQ(S_OK, tool_->Activate(provider_.get()));
  Enter();
  EXPECT_EQ(1, StackCount());
  EXPECT_TRUE(StoredAs(oids[0], kThreeMerged[0]));
}

// put_Features kept the ends collected on the old features, so Enter wrote the new features' ends
// to the old features' mean point.
TEST_F(AggregateToolTest, NewFeaturesForgetTheEndsOfTheOldOnes) {
  const std::vector<LONG> oids = StoreRoads(kThreeRoads);
  const std::vector<Parts> otherRoads = {
      {{{1, 1}, {90, 90}}}, {{{-50, -50}, {1, 1}}}, {{{1, 1}, {80, 0}}}};
  const std::vector<LONG> others = StoreRoads(otherRoads);
  Start(Roads(oids).get());
  Drag(15, 15, 30, 30);
  ASSERT_EQ(S_OK, tool_->put_Features(Roads(others).get()));
  Enter();
  EXPECT_EQ(0, StackCount());
  for (size_t i = 0; i < others.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(StoredAs(others[i], otherRoads[i]));
    EXPECT_TRUE(StoredAs(oids[i], kThreeRoads[i]));
  }
}

// Without its rectangle feedback the tool reports the failure and has no private stack either.
TEST_F(AggregateToolTest, ATrackerThatCannotBeMadeLeavesTheToolWithoutAStack) {
  {
    kest::test::ScopedRefusedClass refused(CLSID_RubberEnvelopeFeedback, E_OUTOFMEMORY);
    ASSERT_EQ(S_OK, refused.registered());
    tool_ = NewTool();
  }
  EXPECT_EQ(std::vector<LONG>{0x311808}, log_.Codes());
  auto stack = tool_.As<IOperationStack>();
  LONG count = -1;
  EXPECT_EQ(S_FALSE, stack->get_Count(&count));
  EXPECT_EQ(E_INVALIDARG, stack->Undo());
  EXPECT_EQ(E_INVALIDARG, tool_.As<IOperation>()->Redo());
  Start(Roads(StoreRoads(kThreeRoads)).get());
  EXPECT_EQ(S_FALSE, tool_->OnMouseDown(1, 0, Px(15), Py(15)));
}

TEST_F(AggregateToolTest, TheToolAsAStackTakesNothingFromOutside) {
  const std::vector<LONG> oids = StoreRoads(kThreeRoads);
  Start(Roads(oids).get());
  auto stack = tool_.As<IOperationStack>();
  auto other = kest::test::New<IOperation>(CLSID_OperationStack);
  EXPECT_EQ(S_OK, stack->Add(other.get()));
  EXPECT_EQ(S_OK, stack->TruncateAfter(other.get()));
  EXPECT_EQ(0, StackCount());
  IUnknown* out = reinterpret_cast<IUnknown*>(0x1);
  EXPECT_EQ(S_OK, tool_->get_Geometries(&out));
  EXPECT_EQ(reinterpret_cast<IUnknown*>(0x1), out);

  // Held by the host's stack, the tool is one undo step of the host, and a deactivated tool is
  // dropped at the host's next scan.
  auto host = kest::test::New<IOperationStack>(CLSID_OperationStack);
  ASSERT_EQ(S_OK, host->Add(tool_.As<IOperation>().get()));
  Drag(15, 15, 30, 30);
  Enter();
  EXPECT_EQ(S_OK, host->Undo());
  EXPECT_TRUE(StoredAs(oids[0], kThreeRoads[0]));
  EXPECT_EQ(S_OK, host->Redo());
  EXPECT_TRUE(StoredAs(oids[0], kThreeMerged[0]));
  ASSERT_EQ(S_OK, tool_->Deactivate());
  VARIANT_BOOL can = VARIANT_TRUE;
  EXPECT_EQ(S_OK, host->get_CanUndo(&can));
  EXPECT_EQ(VARIANT_FALSE, can);
  LONG count = -1;
  EXPECT_EQ(S_OK, host->get_Count(&count));
  EXPECT_EQ(0, count);
}

}  // namespace
}  // namespace kest::edit
