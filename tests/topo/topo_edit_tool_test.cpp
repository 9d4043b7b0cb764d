// The topology edit tool driven as a host drives it: an edit provider on a map of the display
// component and a GeoPackage of the data component holding two roads that meet at (50, 50), a
// triangular parcel, a point and a text; the layers the tool collects and their switches; the
// model build with its progress reports and the rebuild rule; rectangle selections with their
// events; node, edge and vertex drags and Ctrl+click vertex edits written back as one undoable
// operation each; failed write-backs; and the tool's life cycle.
#include "topo/topo_edit_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/report_error.h"
#include "editor/variant_array.h"
#include "kestedit/edit_provider.h"
#include "kestedit/edit_tool.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestplatform/support.h"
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
using kest::test::MakePoint;
using kest::test::MakePolygon;
using kest::test::MakePolyline;
using kest::test::NewFeatureClass;
using kest::test::StoreFeature;
using kest::test::XY;

// The map is 200 x 200 pixels over [0, 100] x [0, 100]: a pixel is 0.5 map units, y grows down,
// so the tool's 2-pixel tolerance is 1 map unit.
using kest::test::Px;
using kest::test::Py;

constexpr LONG kReplaceFailed = 0x311910;
constexpr LONG kWriteFailed = 0x311911;
constexpr LONG kCreateObjectFailed = 0x311908;
constexpr LONG kProgress = 0x311900;

// Records "selection" and "shape:<oid>" events; onShape runs inside each shape event.
class CSink : public IEditToolEvent, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CSink)
  KEST_INTERFACE(IEditToolEvent)
  KEST_END_INTERFACE_MAP()

  HRESULT OnSelectionChanged() override {
    events.push_back("selection");
    return S_OK;
  }
  HRESULT OnFeatureCreated(IUnknown*) override {
    events.push_back("created");
    return S_OK;
  }
  HRESULT OnReserved() override { return S_OK; }
  HRESULT OnShapeChanged(IUnknown* f) override {
    LONG oid = 0;
    if (auto feature = kest::QueryTo<IFeature>(f)) {
      EXPECT_EQ(S_OK, feature->get_OID(&oid));
    }
    events.push_back("shape:" + std::to_string(oid));
    if (onShape) onShape();
    return S_OK;
  }

  std::vector<std::string> events;
  std::function<void()> onShape;
};

using Points = std::vector<std::pair<double, double>>;

// One host: the map, the database with its classes and layers, the provider and the tool with a
// sink connected. The layers are added to the provider as points, parcels, roads, labels.
struct World {
  World() {
    EXPECT_EQ(S_OK, kest::platform::CreateMap(200, 200, 0, 0, 100, 100, map.put()));
    EXPECT_EQ(S_OK,
              kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db.put()));
    points = NewFeatureClass(db.get(), u"points", kGeometryPoint);
    parcels = NewFeatureClass(db.get(), u"parcels", kGeometryPolygon);
    roads = NewFeatureClass(db.get(), u"roads", kGeometryPolyline);
    labels = NewFeatureClass(db.get(), u"labels", kGeometryText);
    EXPECT_EQ(S_OK, db->StartEditing());
    EXPECT_EQ(S_OK, db->StartEditOperation());
    roadA = StoreFeature(roads.get(), MakePolyline({{{10, 50}, {30, 50}, {50, 50}}}));
    roadB = StoreFeature(roads.get(), MakePolyline({{{50, 50}, {50, 80}}}));
    triangle = StoreFeature(parcels.get(), MakePolygon({{{60, 10}, {60, 30}, {80, 10}, {60, 10}}}));
    dot = StoreFeature(points.get(), MakePoint(90, 90).As<IGeometry>());
    EXPECT_EQ(S_OK, db->StopEditOperation());

    for (IFeatureClass* cls : {points.get(), parcels.get(), roads.get(), labels.get()}) {
      ComPtr<ILayer> layer;
      EXPECT_EQ(S_OK,
                kest::platform::MakeLayer(cls, VARIANT_TRUE, VARIANT_TRUE, nullptr, layer.put()));
      layers.push_back(layer);
    }
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_EditProvider, nullptr, CLSCTX_ALL, IID_IEditProvider,
                                     provider.put_void()));
    EXPECT_EQ(S_OK, provider->put_Map(map.get()));
    EXPECT_EQ(S_OK, provider->StartEditing(db.get()));
    auto editLayers = provider.As<IEditLayers>();
    for (auto& layer : layers) EXPECT_EQ(S_OK, editLayers->AddLayer(layer.get()));

    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_TopoEditTool, nullptr, CLSCTX_ALL, IID_IEditTool,
                                     tool.put_void()));
    topo = tool.As<ITopoEditTool>();
    stack = tool.As<IOperationStack>();
    sink = kest::MakeObject<CSink>();
    auto container = tool.As<IConnectionPointContainer>();
    EXPECT_EQ(S_OK, container->FindConnectionPoint(IID_IEditToolEvent, point.put()));
    EXPECT_EQ(S_OK, point->Advise(static_cast<IEditToolEvent*>(sink.get()), &cookie));
    EXPECT_EQ(S_OK, tool->Activate(provider.get()));
  }
  ~World() {
    kest::fault::Reset();
    if (point) (void)point->Unadvise(cookie);
    if (tool) (void)tool->Deactivate();
    if (db) (void)db->StopEditing(VARIANT_FALSE);
  }

  // The tool's layer order: roads 0, parcels 1, points 2.
  void Enable(LONG index) { EXPECT_EQ(S_OK, topo->put_LayerEnabled(index, VARIANT_TRUE)); }

  void Down(double x, double y, SHORT shift = 0) {
    EXPECT_EQ(S_OK, tool->OnMouseDown(1, shift, Px(x), Py(y)));
  }
  void Move(SHORT button, double x, double y) {
    EXPECT_EQ(S_OK, tool->OnMouseMove(button, 0, Px(x), Py(y)));
  }
  void Up(double x, double y, SHORT shift = 0) {
    EXPECT_EQ(S_OK, tool->OnMouseUp(1, shift, Px(x), Py(y)));
  }
  // A rectangle dragged from one corner to the other.
  void Rectangle(double x0, double y0, double x1, double y1) {
    Down(x0, y0);
    Move(1, x1, y1);
    Up(x1, y1);
  }
  // Hover, press, drag and release.
  void Drag(double x0, double y0, double x1, double y1) {
    Move(0, x0, y0);
    Down(x0, y0);
    Move(1, (x0 + x1) / 2, (y0 + y1) / 2);
    Move(1, x1, y1);
    Up(x1, y1);
  }
  void CtrlClick(double x, double y) {
    Move(0, x, y);
    Down(x, y, 2);
    Up(x, y, 2);
  }

  // The vertices of the stored shape's first part.
  Points Stored(IFeatureClass* cls, LONG oid) {
    Points out;
    ComPtr<IFeature> f;
    EXPECT_EQ(S_OK, cls->GetFeature(oid, f.put()));
    ComPtr<IGeometry> shape;
    if (f) {
      EXPECT_EQ(S_OK, f->get_Shape(shape.put()));
    }
    ComPtr<IGeometry> part;
    if (auto parts = shape.As<IGeometryCollection>()) {
      EXPECT_EQ(S_OK, parts->get_Geometry(0, part.put()));
    }
    auto vertices = part.As<IPointCollection>();
    LONG n = 0;
    if (vertices) {
      EXPECT_EQ(S_OK, vertices->get_PointCount(&n));
    }
    for (LONG i = 0; i < n; ++i) {
      ComPtr<IPoint> p;
      EXPECT_EQ(S_OK, vertices->get_Point(i, p.put()));
      double x = 0, y = 0;
      EXPECT_EQ(S_OK, p->QueryCoords(&x, &y));
      out.emplace_back(x, y);
    }
    return out;
  }
  LONG StackCount() {
    LONG n = -1;
    EXPECT_EQ(S_OK, stack->get_Count(&n));
    return n;
  }
  // The object ids GetLayerFeatureIds gives for a layer; {-7} when it wrote nothing.
  std::vector<LONG> FeatureIds(LONG layer) {
    CLongArrayVariant ids;
    LONG count = -7;
    EXPECT_EQ(S_OK, topo->GetLayerFeatureIds(layer, &ids, &count));
    if (count == -7) return {-7};
    EXPECT_EQ(count, ids.GetCount());
    return std::vector<LONG>(ids.GetData(), ids.GetData() + ids.GetCount());
  }

  ComPtr<IMap> map;
  ComPtr<IDatabaseEdit> db;
  ComPtr<IFeatureClass> points, parcels, roads, labels;
  LONG roadA = 0, roadB = 0, triangle = 0, dot = 0;
  std::vector<ComPtr<ILayer>> layers;
  ComPtr<IEditProvider> provider;
  ComPtr<IEditTool> tool;
  ComPtr<ITopoEditTool> topo;
  ComPtr<IOperationStack> stack;
  ComPtr<CSink> sink;
  ComPtr<IConnectionPoint> point;
  ULONG_PTR cookie = 0;
};

// Collects the progress reports of the support library while it lives.
class ProgressCapture {
 public:
  struct Report {
    LONG current, max, flags, code;
    std::u16string text;
  };
  ProgressCapture() {
    previous_ = kest::support::SetProgressSink(
        [this](LONG current, LONG max, LONG flags, LONG code, std::u16string_view text) {
          reports.push_back({current, max, flags, code, std::u16string(text)});
        });
  }
  ~ProgressCapture() { (void)kest::support::SetProgressSink(std::move(previous_)); }
  std::vector<LONG> Currents() const {
    std::vector<LONG> out;
    for (const Report& r : reports) out.push_back(r.current);
    return out;
  }
  std::vector<Report> reports;

 private:
  kest::support::ProgressSink previous_;
};

class TopoEditToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, kest::test::UsePlatform());
    ASSERT_EQ(S_OK, kest::test::UseModuleClasses());
    w = std::make_unique<World>();
    ASSERT_TRUE(w->tool && w->topo && w->stack);
  }
  std::unique_ptr<World> w;
};

TEST_F(TopoEditToolTest, ActivateCollectsLayersByShapeTypeAllSwitchedOff) {
  LONG count = 0;
  ASSERT_EQ(S_OK, w->topo->get_LayerCount(&count));
  ASSERT_EQ(3, count);  // the text layer is left out
  const IUnknown* expected[] = {w->layers[2].get(), w->layers[1].get(), w->layers[0].get()};
  for (LONG i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    ComPtr<IUnknown> layer;
    ASSERT_EQ(S_OK, w->topo->get_Layer(i, layer.put()));
    EXPECT_TRUE(kest::SameObject(layer.get(), const_cast<IUnknown*>(expected[i])));
  }
  for (LONG bad : {-1, 3}) {
    SCOPED_TRACE(bad);
    ComPtr<IUnknown> layer;
    EXPECT_EQ(S_FALSE, w->topo->get_Layer(bad, layer.put()));
    // A switch outside the layers is refused instead of written past the list.
    EXPECT_EQ(E_INVALIDARG, w->topo->put_LayerEnabled(bad, VARIANT_TRUE));
  }
  // Every layer is off: the first selection builds an empty model and finds nothing.
  w->Rectangle(40, 40, 60, 60);
  EXPECT_EQ(TopoModeSelect, static_cast<CTopoEditTool*>(w->topo.get())->Mode());
  EXPECT_EQ(std::vector<LONG>{-7}, w->FeatureIds(0));

  // The identity is ITopoEditTool; the tool has no geometries or features of its own.
  ComPtr<IUnknown> identity;
  ASSERT_EQ(S_OK, w->tool->QueryInterface(IID_IUnknown, identity.put_void()));
  EXPECT_EQ(static_cast<IUnknown*>(w->topo.get()), identity.get());
  ComPtr<IUnknown> geometries;
  EXPECT_EQ(E_POINTER, w->tool->get_Geometries(nullptr));
  EXPECT_EQ(E_NOTIMPL, w->tool->get_Geometries(geometries.put()));
  EXPECT_EQ(S_OK, w->stack->Add(nullptr));
  EXPECT_EQ(0, w->StackCount());
}

TEST_F(TopoEditToolTest, ActivateOnProviderWithoutLayersOrMap) {
  ComPtr<IEditProvider> bare;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_EditProvider, nullptr, CLSCTX_ALL, IID_IEditProvider,
                                   bare.put_void()));
  ComPtr<IEditTool> tool;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_TopoEditTool, nullptr, CLSCTX_ALL, IID_IEditTool,
                                   tool.put_void()));
  EXPECT_EQ(E_INVALIDARG, tool->Activate(bare.get()));  // no map
  EXPECT_EQ(E_INVALIDARG, tool->Activate(nullptr));
  ASSERT_EQ(S_OK, tool->Deactivate());
  ASSERT_EQ(S_OK, bare->put_Map(w->map.get()));
  ASSERT_EQ(S_OK, tool->Activate(bare.get()));
  auto topo = tool.As<ITopoEditTool>();
  LONG count = -1;
  ASSERT_EQ(S_OK, topo->get_LayerCount(&count));
  EXPECT_EQ(0, count);
  CLongArrayVariant ids;
  EXPECT_EQ(S_FALSE, topo->GetLayerFeatureIds(0, &ids, &count));
  ASSERT_EQ(S_OK, tool->Deactivate());
}

TEST_F(TopoEditToolTest, BuildReportsProgressPerSearchedLayerThenTheLayerCount) {
  struct Case {
    const char* name;
    std::vector<LONG> enabled;
    std::vector<LONG> currents;
  };
  const Case cases[] = {
      {"none", {}, {3}},
      {"roads", {0}, {0, 3}},
      {"roads and points", {0, 2}, {0, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    for (LONG i : c.enabled) world.Enable(i);
    ProgressCapture progress;
    world.Rectangle(45, 60, 55, 70);
    EXPECT_EQ(c.currents, progress.Currents());
    for (const auto& r : progress.reports) {
      EXPECT_EQ(-1, r.max);
      EXPECT_EQ(0, r.flags);
      EXPECT_EQ(kProgress, r.code);
      EXPECT_EQ(u"正在创建Topo模型...", r.text);
    }
  }
}

TEST_F(TopoEditToolTest, ModelIsRebuiltOnlyWhenTheViewNoLongerHoldsItsExtent) {
  w->Enable(0);
  ProgressCapture progress;
  w->Rectangle(45, 60, 55, 70);
  ASSERT_EQ(2u, progress.reports.size());
  auto view = w->map.As<IMapView>();
  auto setExtent = [&](double xmin, double ymin, double xmax, double ymax) {
    ASSERT_EQ(S_OK, view->put_Extent(
                        kest::test::MakeEnvelope(xmin, ymin, xmax, ymax).As<IEnvelope>().get()));
  };
  struct Step {
    const char* name;
    double xmin, ymin, xmax, ymax;
    size_t reports;  // after the step's selection
  };
  // The model holds what the saved extent showed: a view inside it needs nothing more, a view
  // reaching outside it may show features the model lacks.
  const Step steps[] = {
      {"unchanged", 0, 0, 100, 100, 2},       {"zoomed in", 20, 20, 80, 80, 2},
      {"panned inside", 30, 20, 90, 80, 2},   {"zoomed out", -50, -50, 150, 150, 4},
      {"panned outside", 60, 0, 160, 100, 6},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    setExtent(s.xmin, s.ymin, s.xmax, s.ymax);
    w->Down(50, 50);
    w->Up(50, 50);
    EXPECT_EQ(s.reports, progress.reports.size());
  }
}

// A road outside the first view, sharing its end with one that reaches into it: after zooming
// out, its node drags both roads, because the wider view rebuilds the model with it.
TEST_F(TopoEditToolTest, ZoomingOutBringsTheRoadsOfTheWiderViewIntoTheModel) {
  ASSERT_EQ(S_OK, w->db->StartEditOperation());
  const LONG inside = StoreFeature(w->roads.get(), MakePolyline({{{90, 20}, {120, 20}}}));
  const LONG outside = StoreFeature(w->roads.get(), MakePolyline({{{120, 20}, {150, 20}}}));
  ASSERT_EQ(S_OK, w->db->StopEditOperation());
  w->Enable(0);
  w->Rectangle(45, 60, 55, 70);  // builds the model of [0, 100] x [0, 100]
  // Zoomed out to [0, 200] x [-100, 100]: a pixel is one map unit, y grows down from 100.
  ASSERT_EQ(S_OK, w->map.As<IMapView>()->put_Extent(
                      kest::test::MakeEnvelope(0, -100, 200, 100).As<IEnvelope>().get()));
  auto px = [](double x) { return static_cast<LONG>(std::lround(x)); };
  auto py = [](double y) { return static_cast<LONG>(std::lround(100 - y)); };
  ASSERT_EQ(S_OK, w->tool->OnMouseDown(1, 0, px(118), py(18)));
  ASSERT_EQ(S_OK, w->tool->OnMouseMove(1, 0, px(122), py(22)));
  ASSERT_EQ(S_OK, w->tool->OnMouseUp(1, 0, px(122), py(22)));
  EXPECT_EQ((std::vector<LONG>{inside, outside}), w->FeatureIds(0));
  ASSERT_EQ(S_OK, w->tool->OnMouseMove(0, 0, px(120), py(20)));
  ASSERT_EQ(S_OK, w->tool->OnMouseDown(1, 0, px(120), py(20)));
  ASSERT_EQ(S_OK, w->tool->OnMouseMove(1, 0, px(120), py(30)));
  ASSERT_EQ(S_OK, w->tool->OnMouseUp(1, 0, px(120), py(30)));
  EXPECT_EQ((Points{{90, 20}, {120, 30}}), w->Stored(w->roads.get(), inside));
  EXPECT_EQ((Points{{120, 30}, {150, 20}}), w->Stored(w->roads.get(), outside));
  EXPECT_EQ(1, w->StackCount());
}

TEST_F(TopoEditToolTest, RectangleSelectsNodesAndEdgesDrawsThemAndFiresTheEvent) {
  w->Enable(0);
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(w->map.get()));
  w->Rectangle(48, 48, 52, 52);
  auto* tool = static_cast<CTopoEditTool*>(w->topo.get());
  EXPECT_EQ(TopoModeSelected, tool->Mode());
  EXPECT_EQ(std::vector<std::string>{"selection"}, w->sink->events);
  // The node touches both roads and edge A touches A again: each id once, ascending.
  EXPECT_EQ((std::vector<LONG>{w->roadA, w->roadB}), w->FeatureIds(0));
  EXPECT_EQ(std::vector<LONG>{}, w->FeatureIds(1));

  // Two edges in blue, the node in red, and the one interior vertex (30, 50) in green: the ends
  // of an edge are nodes and get no vertex marker.
  const auto* log = kest::platform::GetDrawLog(w->map.get());
  ASSERT_TRUE(log);
  int edges = 0, nodes = 0;
  std::vector<kest::platform::DrawPoint> vertices;
  for (const auto& e : log->entries) {
    if (e.event != kest::platform::DrawEvent::kDrawGeometry || !e.source.empty()) continue;
    if (e.symbol.find("color=0xFF0000") != std::string::npos && e.geometryType == kGeometryPath)
      ++edges;
    if (e.symbol.find("color=0x0000FF") != std::string::npos && e.geometryType == kGeometryPoint)
      ++nodes;
    if (e.symbol.find("color=0x00FF00") != std::string::npos) vertices.push_back(e.mapPoints[0]);
  }
  EXPECT_EQ(2, edges);
  EXPECT_EQ(1, nodes);
  EXPECT_EQ((std::vector<kest::platform::DrawPoint>{{30, 50}}), vertices);

  // A selection that finds nothing empties the selection, fires and goes back to selecting.
  w->Rectangle(20, 80, 25, 85);
  EXPECT_EQ(TopoModeSelect, tool->Mode());
  EXPECT_EQ((std::vector<std::string>{"selection", "selection"}), w->sink->events);
  EXPECT_EQ(std::vector<LONG>{-7}, w->FeatureIds(0));
}

TEST_F(TopoEditToolTest, NodeDragMovesEveryRoadThroughItAsOneUndoableStep) {
  w->Enable(0);
  w->Rectangle(48, 48, 52, 52);
  w->sink->events.clear();
  w->Drag(50, 50, 55, 45);  // the node is nearer than the edges: a node drag
  const Points movedA{{10, 50}, {30, 50}, {55, 45}}, movedB{{55, 45}, {50, 80}};
  const Points oldA{{10, 50}, {30, 50}, {50, 50}}, oldB{{50, 50}, {50, 80}};
  EXPECT_EQ(movedA, w->Stored(w->roads.get(), w->roadA));
  EXPECT_EQ(movedB, w->Stored(w->roads.get(), w->roadB));
  EXPECT_EQ((std::vector<std::string>{"shape:" + std::to_string(w->roadA),
                                      "shape:" + std::to_string(w->roadB)}),
            w->sink->events);
  EXPECT_EQ(1, w->StackCount());
  // The selection survives with the node at its new place.
  EXPECT_EQ((std::vector<LONG>{w->roadA, w->roadB}), w->FeatureIds(0));

  ASSERT_EQ(S_OK, w->stack->Undo());
  EXPECT_EQ(oldA, w->Stored(w->roads.get(), w->roadA));
  EXPECT_EQ(oldB, w->Stored(w->roads.get(), w->roadB));
  EXPECT_EQ(std::vector<LONG>{-7}, w->FeatureIds(0));  // the model was dropped
  ASSERT_EQ(S_OK, w->stack->Redo());
  EXPECT_EQ(movedA, w->Stored(w->roads.get(), w->roadA));

  // The next selection rebuilds the model from the database.
  ProgressCapture progress;
  w->Rectangle(54, 44, 56, 46);
  EXPECT_EQ(2u, progress.reports.size());
  EXPECT_EQ((std::vector<LONG>{w->roadA, w->roadB}), w->FeatureIds(0));
}

TEST_F(TopoEditToolTest, EdgeDragJoinsTheMovedEdgeBackToItsNodes) {
  w->Enable(0);
  w->Rectangle(45, 60, 55, 70);  // edge B only
  w->sink->events.clear();
  w->Drag(50, 65, 60, 65);
  EXPECT_EQ((Points{{50, 50}, {60, 50}, {60, 80}, {50, 80}}), w->Stored(w->roads.get(), w->roadB));
  EXPECT_EQ((Points{{10, 50}, {30, 50}, {50, 50}}), w->Stored(w->roads.get(), w->roadA));
  EXPECT_EQ(std::vector<std::string>{"shape:" + std::to_string(w->roadB)}, w->sink->events);
  EXPECT_EQ(1, w->StackCount());
}

// A press and release at one place on a selected edge, node or vertex is no drag: nothing is
// written and no step is pushed.
TEST_F(TopoEditToolTest, ClickWithoutADragChangesNothing) {
  struct Case {
    const char* name;
    double x, y;
  };
  const Case cases[] = {{"edge", 50, 65}, {"node", 50, 50}, {"vertex", 30, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.Enable(0);
    world.Rectangle(48, 48, 52, 52);
    world.sink->events.clear();
    world.Move(0, c.x, c.y);
    world.Down(c.x, c.y);
    world.Up(c.x, c.y);
    EXPECT_EQ(0, world.StackCount());
    EXPECT_TRUE(world.sink->events.empty());
    EXPECT_EQ((Points{{10, 50}, {30, 50}, {50, 50}}), world.Stored(world.roads.get(), world.roadA));
    EXPECT_EQ((Points{{50, 50}, {50, 80}}), world.Stored(world.roads.get(), world.roadB));
    // The selection is still there for a real drag.
    world.Drag(50, 65, 60, 65);
    EXPECT_EQ(1, world.StackCount());
  }
}

// Enter or an undo while an edge is dragged drops the model and the selection: the release then
// writes nothing, and the database keeps the redo step of the undone gesture.
TEST_F(TopoEditToolTest, EdgeDragWhoseModelWasDroppedWritesNothing) {
  struct Case {
    const char* name;
    bool undoFirst;                      // the gesture is undone before the second drag
    std::function<void(World&)> during;  // what happens while the second drag is under way
  };
  const Case cases[] = {
      {"Enter", true, [](World& world) { EXPECT_EQ(S_OK, world.tool->OnKeyDown(13, 0)); }},
      {"undo", false, [](World& world) { EXPECT_EQ(S_OK, world.stack->Undo()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.Enable(0);
    world.Rectangle(45, 60, 55, 70);  // edge B
    world.Drag(50, 65, 60, 65);
    if (c.undoFirst) {
      ASSERT_EQ(S_OK, world.stack->Undo());
      world.Rectangle(45, 60, 55, 70);
    }
    world.Move(0, c.undoFirst ? 50 : 60, 65);
    world.Down(c.undoFirst ? 50 : 60, 65);
    world.Move(1, 65, 65);
    c.during(world);
    world.Up(70, 65);
    EXPECT_EQ((Points{{50, 50}, {50, 80}}), world.Stored(world.roads.get(), world.roadB));
    EXPECT_EQ(1, world.StackCount());
    VARIANT_BOOL canRedo = VARIANT_FALSE;
    ASSERT_EQ(S_OK, world.db->get_CanRedo(&canRedo));
    EXPECT_EQ(VARIANT_TRUE, canRedo);
    ASSERT_EQ(S_OK, world.stack->Redo());
    EXPECT_EQ((Points{{50, 50}, {60, 50}, {60, 80}, {50, 80}}),
              world.Stored(world.roads.get(), world.roadB));
  }
}

TEST_F(TopoEditToolTest, EdgeDragWithItsNodeWritesEachFeatureOnce) {
  w->Enable(0);
  w->Rectangle(48, 48, 52, 52);  // both edges and their shared node
  w->sink->events.clear();
  w->Drag(40, 50, 40, 55);  // on edge A away from the node: every selected element moves
  EXPECT_EQ((std::vector<std::string>{"shape:" + std::to_string(w->roadA),
                                      "shape:" + std::to_string(w->roadB)}),
            w->sink->events);
  const Points a = w->Stored(w->roads.get(), w->roadA);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ((std::pair<double, double>{50, 55}), a.back());
  EXPECT_EQ((std::pair<double, double>{10, 50}), a.front());
  EXPECT_EQ((std::pair<double, double>{50, 55}), w->Stored(w->roads.get(), w->roadB).front());
  EXPECT_EQ(1, w->StackCount());
}

TEST_F(TopoEditToolTest, CtrlClickEditsInteriorVerticesOnly) {
  struct Case {
    const char* name;
    double x, y;
    bool hideVertices;
    Points expected;
    LONG steps;
  };
  const Points old{{10, 50}, {30, 50}, {50, 50}};
  const Case cases[] = {
      {"interior vertex removed", 30, 50, false, {{10, 50}, {50, 50}}, 1},
      {"first vertex is a node", 10, 50, false, old, 0},
      {"last vertex is a node", 50, 50, false, old, 0},
      {"vertex inserted between vertices",
       20,
       50,
       false,
       {{10, 50}, {20, 50}, {30, 50}, {50, 50}},
       1},
      {"hidden vertices: nothing", 30, 50, true, old, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    world.Enable(0);
    world.Rectangle(18, 48, 22, 52);  // edge A only
    if (c.hideVertices) {
      ASSERT_EQ(S_OK, world.tool->OnKeyDown(78, 0));
    }
    world.CtrlClick(c.x, c.y);
    EXPECT_EQ(c.expected, world.Stored(world.roads.get(), world.roadA));
    EXPECT_EQ(c.steps, world.StackCount());
  }
}

TEST_F(TopoEditToolTest, CtrlClickStraightensAnArcAndRemovesAVertexBetweenArcs) {
  // A road of two arcs: (10, 20) through (15, 25) to (20, 20), then through (25, 15) to (30, 20).
  auto arc = [](XY a, XY m, XY b) {
    auto c = kest::test::New<ICircularArc>(CLSID_CircularArc);
    EXPECT_EQ(S_OK, c->PutCoordsByThreePoints(MakePoint(a.x, a.y).get(), MakePoint(m.x, m.y).get(),
                                              MakePoint(b.x, b.y).get()));
    return c;
  };
  struct Case {
    const char* name;
    double x, y;
    Points expected;  // vertices of the stored road (through points are not vertices)
  };
  const Case cases[] = {
      {"arc middle straightened", 15, 25, {{10, 20}, {20, 20}, {30, 20}}},
      {"vertex between arcs removed", 20, 20, {{10, 20}, {30, 20}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    auto path = kest::test::New<ISegmentCollection>(CLSID_Path);
    ASSERT_EQ(S_OK, path->AddSegment(arc({10, 20}, {15, 25}, {20, 20}).As<ISegment>().get()));
    ASSERT_EQ(S_OK, path->AddSegment(arc({20, 20}, {25, 15}, {30, 20}).As<ISegment>().get()));
    auto line = kest::test::New<IGeometryCollection>(CLSID_Polyline);
    ASSERT_EQ(S_OK, line->AddGeometry(path.As<IGeometry>().get()));
    ASSERT_EQ(S_OK, world.db->StartEditOperation());
    const LONG oid = StoreFeature(world.roads.get(), line.As<IGeometry>());
    ASSERT_EQ(S_OK, world.db->StopEditOperation());
    world.Enable(0);
    world.Rectangle(14, 24, 16, 26);  // the one edge of both arcs, at the first arc's top
    world.CtrlClick(c.x, c.y);
    EXPECT_EQ(c.expected, world.Stored(world.roads.get(), oid));
    EXPECT_EQ(1, world.StackCount());
  }
}

TEST_F(TopoEditToolTest, RingOfThreeSegmentsKeepsItsVerticesWhenItsLayerIsTheOnlyOne) {
  w->Enable(1);
  w->Rectangle(69, 19, 71, 21);  // the triangle's long side
  w->CtrlClick(60, 30);
  EXPECT_EQ((Points{{60, 10}, {60, 30}, {80, 10}, {60, 10}}),
            w->Stored(w->parcels.get(), w->triangle));
  EXPECT_EQ(0, w->StackCount());
}

// An edit that would store a polygon whose ring is no area is refused with the replacement
// report, writes nothing and drops the model; an edit that keeps the ring an area is stored.
TEST_F(TopoEditToolTest, EditLeavingAPolygonRingThatIsNoAreaIsRefused) {
  const Points triangle{{60, 10}, {60, 30}, {80, 10}, {60, 10}};
  struct Case {
    const char* name;
    std::vector<LONG> enabled;
    std::function<void(World&)> gesture;
    Points stored;
  };
  const Case cases[] = {
      // The guard of three segments counts layers: with the roads on too, only the ring check
      // stops the triangle from becoming (60 10),(80 10),(60 10).
      {"a vertex of a triangle deleted, two layers on",
       {0, 1},
       [](World& world) { world.CtrlClick(60, 30); },
       triangle},
      // The lone triangle's one edge runs from its node round to it; moved without the node it
      // is joined back to it by a spike out and back.
      {"the only edge of a lone triangle dragged without its node",
       {1},
       [](World& world) { world.Drag(70, 20, 75, 25); },
       triangle},
      {"a vertex of the triangle dragged",
       {1},
       [](World& world) { world.Drag(60, 30, 62, 34); },
       {{60, 10}, {62, 34}, {80, 10}, {60, 10}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World world;
    for (LONG i : c.enabled) world.Enable(i);
    world.Rectangle(69, 19, 71, 21);  // the triangle's long side, away from its node
    kest::test::LogCapture log;
    c.gesture(world);
    EXPECT_EQ(c.stored, world.Stored(world.parcels.get(), world.triangle));
    const bool refused = c.stored == triangle;
    EXPECT_EQ(refused ? 0 : 1, world.StackCount());
    EXPECT_EQ(refused ? std::vector<LONG>{kReplaceFailed} : std::vector<LONG>{}, log.Codes());
    EXPECT_EQ(refused ? std::vector<LONG>{-7} : std::vector<LONG>{world.triangle},
              world.FeatureIds(1));
  }
}

// Two parcels sharing a side with one middle vertex, the parcel layer the only one switched on:
// the side is one edge of two segments between two nodes, and its middle vertex can be deleted
// from both parcels at once. (Every shared vertex used to be a node, so it never could.)
TEST_F(TopoEditToolTest, MiddleVertexOfASharedSideIsDeletedFromBothParcels) {
  ASSERT_EQ(S_OK, w->db->StartEditOperation());
  const LONG left =
      StoreFeature(w->parcels.get(),
                   MakePolygon({{{10, 70}, {20, 70}, {20, 75}, {20, 80}, {10, 80}, {10, 70}}}));
  const LONG right =
      StoreFeature(w->parcels.get(),
                   MakePolygon({{{20, 70}, {30, 70}, {30, 80}, {20, 80}, {20, 75}, {20, 70}}}));
  ASSERT_EQ(S_OK, w->db->StopEditOperation());
  w->Enable(1);
  w->Rectangle(19, 72, 21, 73);
  w->CtrlClick(20, 75);
  EXPECT_EQ((Points{{10, 70}, {20, 70}, {20, 80}, {10, 80}, {10, 70}}),
            w->Stored(w->parcels.get(), left));
  EXPECT_EQ((Points{{20, 70}, {30, 70}, {30, 80}, {20, 80}, {20, 70}}),
            w->Stored(w->parcels.get(), right));
  EXPECT_EQ(1, w->StackCount());
}

TEST_F(TopoEditToolTest, FailedStoreAbortsTheWholeGestureAndDropsTheModel) {
  w->Enable(0);
  w->Rectangle(48, 48, 52, 52);
  kest::test::LogCapture log;
  int shapes = 0;
  // The second feature's store fails after the first one was written.
  w->sink->onShape = [&] {
    if (++shapes == 2) kest::fault::Arm("db.write", 1);
  };
  w->Drag(50, 50, 55, 45);
  EXPECT_EQ((Points{{10, 50}, {30, 50}, {50, 50}}), w->Stored(w->roads.get(), w->roadA));
  EXPECT_EQ((Points{{50, 50}, {50, 80}}), w->Stored(w->roads.get(), w->roadB));
  EXPECT_EQ(std::vector<LONG>{kWriteFailed}, log.Codes());
  EXPECT_EQ(0, w->StackCount());
  EXPECT_EQ(std::vector<LONG>{-7}, w->FeatureIds(0));
  w->sink->onShape = nullptr;
  // The next rectangle builds the model again and the same drag succeeds.
  ProgressCapture progress;
  w->Rectangle(48, 48, 52, 52);
  EXPECT_EQ(2u, progress.reports.size());
  w->Drag(50, 50, 55, 45);
  EXPECT_EQ((Points{{55, 45}, {50, 80}}), w->Stored(w->roads.get(), w->roadB));
  EXPECT_EQ(1, w->StackCount());
}

TEST_F(TopoEditToolTest, GestureIsNotWrittenIntoAnEditOperationOpenedByOthers) {
  w->Enable(0);
  w->Rectangle(48, 48, 52, 52);
  ASSERT_EQ(S_OK, w->db->StartEditOperation());  // someone else's operation is open
  kest::test::LogCapture log;
  w->Drag(50, 50, 55, 45);
  ASSERT_EQ(S_OK, w->db->AbortEditOperation());
  EXPECT_EQ((Points{{50, 50}, {50, 80}}), w->Stored(w->roads.get(), w->roadB));
  EXPECT_EQ(std::vector<LONG>{kWriteFailed}, log.Codes());
  EXPECT_EQ(0, w->StackCount());
  EXPECT_EQ(std::vector<std::string>{"selection"}, w->sink->events);
}

TEST_F(TopoEditToolTest, VertexDragOfANodeEndIsRefusedAndReported) {
  w->Enable(0);
  w->Rectangle(18, 48, 22, 52);  // edge A only: its end (50, 50) is not a selected node
  kest::test::LogCapture log;
  w->Drag(50, 50, 52, 58);
  EXPECT_EQ(std::vector<LONG>{kReplaceFailed}, log.Codes());
  EXPECT_EQ((Points{{10, 50}, {30, 50}, {50, 50}}), w->Stored(w->roads.get(), w->roadA));
  EXPECT_EQ(0, w->StackCount());
  // An interior vertex drags.
  w->Drag(30, 50, 30, 40);
  EXPECT_EQ((Points{{10, 50}, {30, 40}, {50, 50}}), w->Stored(w->roads.get(), w->roadA));
  EXPECT_EQ(1, w->StackCount());
}

// The host's stack holds an earlier edit of the host and the tool. After the tool is
// deactivated, its gesture and then the earlier edit are undone and redone from the host's stack.
TEST_F(TopoEditToolTest, StepsStayUndoableFromTheHostStackAfterDeactivate) {
  ComPtr<IOperationStack> host;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OperationStack, nullptr, CLSCTX_ALL, IID_IOperationStack,
                                   host.put_void()));
  ASSERT_EQ(S_OK, w->provider->StartEditOperation());
  const LONG pole = StoreFeature(w->points.get(), MakePoint(20, 20).As<IGeometry>());
  ComPtr<IOperation> earlier;
  ASSERT_EQ(S_OK, w->provider->StopEditOperation(earlier.put()));
  ASSERT_EQ(S_OK, host->Add(earlier.get()));
  ASSERT_EQ(S_OK, host->Add(w->tool.As<IOperation>().get()));
  w->Enable(0);
  w->Rectangle(48, 48, 52, 52);
  w->Drag(50, 50, 55, 45);
  ASSERT_EQ(S_OK, w->tool->Deactivate());

  auto poleCount = [&] {
    ComPtr<IFeature> f;
    return SUCCEEDED(w->points->GetFeature(pole, f.put())) && f ? 1 : 0;
  };
  const Points oldB{{50, 50}, {50, 80}}, movedB{{55, 45}, {50, 80}};
  ASSERT_EQ(S_OK, host->Undo());
  EXPECT_EQ(oldB, w->Stored(w->roads.get(), w->roadB));
  EXPECT_EQ(1, poleCount());
  ASSERT_EQ(S_OK, host->Undo());
  EXPECT_EQ(0, poleCount());
  ASSERT_EQ(S_OK, host->Redo());
  ASSERT_EQ(S_OK, host->Redo());
  EXPECT_EQ(1, poleCount());
  EXPECT_EQ(movedB, w->Stored(w->roads.get(), w->roadB));
  ASSERT_EQ(S_OK, host->Clear());
}

// A later edit of the host's after the tool on the host's stack: the tool's steps are not put
// after it (they would come before it in the database's history), so the host's undo still
// takes back its own edit.
TEST_F(TopoEditToolTest, StepsAreNotPutAfterLaterHostEditsOnDeactivate) {
  ComPtr<IOperationStack> host;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OperationStack, nullptr, CLSCTX_ALL, IID_IOperationStack,
                                   host.put_void()));
  ASSERT_EQ(S_OK, host->Add(w->tool.As<IOperation>().get()));
  w->Enable(0);
  w->Rectangle(48, 48, 52, 52);
  w->Drag(50, 50, 55, 45);
  ASSERT_EQ(S_OK, w->provider->StartEditOperation());
  const LONG pole = StoreFeature(w->points.get(), MakePoint(20, 20).As<IGeometry>());
  ComPtr<IOperation> later;
  ASSERT_EQ(S_OK, w->provider->StopEditOperation(later.put()));
  ASSERT_EQ(S_OK, host->Add(later.get()));
  ASSERT_EQ(S_OK, w->tool->Deactivate());
  ASSERT_EQ(S_OK, host->Undo());
  ComPtr<IFeature> f;
  (void)w->points->GetFeature(pole, f.put());  // the pole is gone: no feature
  EXPECT_FALSE(f);
  ASSERT_EQ(S_OK, host->Clear());
}

TEST_F(TopoEditToolTest, EnterFinishesDeactivateEmptiesAndSymbolsNeedThreeEntries) {
  w->Enable(0);
  w->Rectangle(48, 48, 52, 52);
  ASSERT_EQ(S_OK, w->tool->OnKeyDown(13, 0));
  VARIANT_BOOL flag = 0;
  ASSERT_EQ(S_OK, w->tool->get_Finished(&flag));
  EXPECT_EQ(VARIANT_TRUE, flag);
  ASSERT_EQ(S_OK, w->tool->get_Active(&flag));
  EXPECT_EQ(VARIANT_TRUE, flag);
  EXPECT_EQ(std::vector<LONG>{-7}, w->FeatureIds(0));

  auto op = w->tool.As<IOperation>();
  ASSERT_EQ(S_OK, w->tool->Deactivate());
  ASSERT_EQ(S_OK, op->get_IsEmpty(&flag));
  EXPECT_EQ(VARIANT_TRUE, flag);
  ASSERT_EQ(S_OK, w->tool->Activate(w->provider.get()));
  ASSERT_EQ(S_OK, op->get_IsEmpty(&flag));
  EXPECT_EQ(VARIANT_FALSE, flag);

  // A list of two symbols: entry 2 is missing; the list is replaced all the same.
  auto list = kest::test::New<IDrawSymbols>(CLSID_DrawSymbols);
  for (const char* name : {"a", "b"}) {
    auto marker = kest::test::New<ISymbol>(CLSID_SimpleMarkerSymbol);
    ASSERT_EQ(S_OK, list->Add(marker.get(), kest::Bstr(name).get()));
  }
  kest::test::LogCapture log;
  EXPECT_EQ(E_FAIL, w->tool->put_DrawSymbols(list.get()));
  ASSERT_FALSE(log.Codes().empty());
  EXPECT_EQ(kCreateObjectFailed, log.Codes().back());  // after the list's own index report
  ComPtr<IDrawSymbols> held;
  ASSERT_EQ(S_OK, w->tool->get_DrawSymbols(held.put()));
  EXPECT_EQ(list.get(), held.get());
}

// A node or vertex drag that ends without a write-back, because the write-back failed or the
// vertex edit was refused, leaves none of its drag image inverted on the screen (the view is
// repainted first, so only what the drag drew can remain).
TEST_F(TopoEditToolTest, RefusedOrAbortedDragsLeaveNothingInverted) {
  w->Enable(0);
  const struct {
    const char* name;
    std::function<void()> select;
    std::function<void()> arm;
    XY from, to;
  } cases[] = {
      {"a node drag whose write-back fails",
       [&] { w->Rectangle(48, 48, 52, 52); },
       [] { kest::fault::Arm("db.write", 1); },
       {50, 50},
       {55, 45}},
      {"a vertex drag of a node end, refused",
       [&] { w->Rectangle(18, 48, 22, 52); },
       [] {},
       {50, 50},
       {52, 58}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.select();
    ASSERT_EQ(S_OK, w->map.As<IMapView>()->Refresh());
    kest::test::LogCapture log;
    c.arm();
    w->Drag(c.from.x, c.from.y, c.to.x, c.to.y);
    kest::fault::Reset();
    EXPECT_FALSE(log.Codes().empty());
    EXPECT_EQ(0, w->StackCount());
    std::string shown;
    for (const auto& item : kest::platform::GetDrawLog(w->map.get())->overlay)
      shown += item.source + " " + item.mapShape + "\n";
    EXPECT_EQ("", shown);
  }
}

}  // namespace
}  // namespace kest::edit
