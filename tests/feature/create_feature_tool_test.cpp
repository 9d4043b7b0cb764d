// The create-feature tool driven as a host drives it: an edit provider on a map of the display
// component editing an in-memory GeoPackage, real sketch tools queued as inner tools, input in
// screen pixels, and the results read from the database (features, their shapes and values),
// from the events a sink receives, from the tool's private stack and from the draw log.
#include "feature/create_feature_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kestedit/edit_provider.h"
#include "kestedit/edit_tool.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestrt/connection.h"
#include "kestrt/creation.h"
#include "kestrt/fault.h"
#include "support/log_capture.h"
#include "support/module_classes.h"
#include "support/platform_fixture.h"
#include "support/shapes.h"
#include "support/test_objects.h"

namespace kest::edit {
namespace {

using kest::ComPtr;
using kest::test::MakeBag;
using kest::test::MakeEnvelope;
using kest::test::MakePoint;
using kest::test::MakePolygon;
using kest::test::MakePolyline;
using kest::test::New;
using kest::test::SameShape;
using kest::test::XY;

// The map is 400 x 400 pixels over [0, 100] x [0, 100]: four pixels a map unit, y down.
LONG Px(double x) {
  return std::lround(x * 4);
}
LONG Py(double y) {
  return std::lround((100 - y) * 4);
}

constexpr XY A{10, 10}, B{30, 10}, C{30, 30}, D{10, 30};
constexpr SHORT kEnter = 13, kEsc = 27;

// A sink that writes every event into a shared log and then runs its action.
class CSink : public IEditToolEvent, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CSink)
  KEST_INTERFACE(IEditToolEvent)
  KEST_END_INTERFACE_MAP()

  CSink(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}

  HRESULT OnSelectionChanged() override { return Record("selection", nullptr); }
  HRESULT OnFeatureCreated(IUnknown* f) override { return Record("created", f); }
  HRESULT OnReserved() override { return Record("reserved", nullptr); }
  HRESULT OnShapeChanged(IUnknown* f) override { return Record("shape", f); }

  std::string name;
  std::vector<std::string>* log;
  // Runs on every event with its name and feature.
  std::function<void(const std::string&, IUnknown*)> action;
  bool throwOnShape = false;

 private:
  HRESULT Record(const std::string& event, IUnknown* feature) {
    log->push_back(name + ":" + event);
    if (action) action(event, feature);
    if (throwOnShape && event == "shape") throw std::runtime_error("sink failure");
    return E_FAIL;  // a failing answer changes nothing
  }
};

LONG CountOf(IFeatureClass* cls) {
  ComPtr<IFeatureCursor> cursor;
  EXPECT_EQ(S_OK, cls->Search(nullptr, cursor.put()));
  LONG n = 0;
  for (;;) {
    ComPtr<IFeature> f;
    if (cursor->NextFeature(f.put()) != S_OK || !f) break;
    ++n;
  }
  return n;
}

// The stored features of a class, in id order.
std::vector<ComPtr<IFeature>> FeaturesOf(IFeatureClass* cls) {
  std::vector<ComPtr<IFeature>> all;
  ComPtr<IFeatureCursor> cursor;
  EXPECT_EQ(S_OK, cls->Search(nullptr, cursor.put()));
  for (;;) {
    ComPtr<IFeature> f;
    if (cursor->NextFeature(f.put()) != S_OK || !f) break;
    all.push_back(f);
  }
  return all;
}

ComPtr<IGeometry> ShapeOf(IFeature* feature) {
  ComPtr<IGeometry> shape;
  EXPECT_EQ(S_OK, feature->get_Shape(shape.put()));
  return shape;
}

ComPtr<IGeometry> MakeMultipoint(const std::vector<XY>& points) {
  auto multi = New<IPointCollection>(CLSID_Multipoint);
  for (const XY& p : points) EXPECT_EQ(S_OK, multi->AddPoint(MakePoint(p.x, p.y).get()));
  return multi.As<IGeometry>();
}

std::u16string TextOf(IFeature* feature) {
  auto util = New<IAnnotationUtility>(CLSID_AnnotationUtility);
  auto symbol = New<ITextSymbol>(CLSID_TextSymbol);
  EXPECT_EQ(S_OK, util->ReadTextSymbol(feature, symbol.get()));
  kest::Bstr text;
  EXPECT_EQ(S_OK, symbol->get_Text(text.put()));
  return std::u16string(text.view());
}

// A host: a map, an in-memory GeoPackage with a line, a polygon, a point, a point-set and a text
// class and a layer on each (all edited, the roads layer current), an edit provider editing it,
// and a new create-feature tool with one sink connected.
class CreateFeatureToolTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(S_OK, kest::test::UsePlatform());
    ASSERT_EQ(S_OK, kest::test::UseModuleClasses());
  }

  void SetUp() override {
    ASSERT_EQ(S_OK, kest::platform::CreateMap(400, 400, 0, 0, 100, 100, map.put()));
    ASSERT_EQ(S_OK,
              kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db.put()));
    using kest::platform::FieldSpec;
    kest::Variant seven;
    seven.vt = VT_I4;
    seven.lVal = 7;
    MakeClass(
        u"roads", kGeometryPolyline,
        {FieldSpec{u"name", kFieldString, {}, false}, FieldSpec{u"built", kFieldDate, {}, false},
         FieldSpec{u"lanes", kFieldShort, {}, false}, FieldSpec{u"width", kFieldDouble, {}, false},
         FieldSpec{u"code", kFieldLong, seven, false}},
        &roads, &roadsLayer);
    MakeClass(u"parcels", kGeometryPolygon, {}, &parcels, &parcelsLayer);
    MakeClass(u"wells", kGeometryPoint, {}, &wells, &wellsLayer);
    MakeClass(u"sites", kGeometryMultipoint, {}, &sites, &sitesLayer);
    MakeClass(u"labels", kGeometryText, {}, &labels, &labelsLayer, /*referenceScale=*/2000);

    provider = New<IEditProvider>(CLSID_EditProvider);
    ASSERT_TRUE(provider);
    ASSERT_EQ(S_OK, provider->put_Map(map.get()));
    ASSERT_EQ(S_OK, provider->StartEditing(db.get()));
    layers = provider.As<IEditLayers>();
    for (ILayer* layer : {roadsLayer.get(), parcelsLayer.get(), wellsLayer.get(), sitesLayer.get(),
                          labelsLayer.get()})
      ASSERT_EQ(S_OK, layers->AddLayer(layer));
    ASSERT_EQ(S_OK, layers->put_CurrentLayer(roadsLayer.get()));

    tool = New<IEditTool>(CLSID_CreateFeatureTool);
    ASSERT_TRUE(tool);
    multi = tool.As<IMultiTool>();
    stack = tool.As<IOperationStack>();
    ASSERT_TRUE(multi && stack);
    sink = Connect("a");
  }

  void TearDown() override {
    kest::fault::Reset();
    for (auto& [point, cookie] : connections) (void)point->Unadvise(cookie);
    connections.clear();
    // Deactivated first, so that each test's tool leaves its session as a host would.
    if (tool) (void)tool->Deactivate();
    for (auto& t : extraTools) (void)t->Deactivate();
    extraTools.clear();
    events.clear();
    if (provider) (void)provider->StopEditing(VARIANT_FALSE);
  }

  void MakeClass(const char16_t* name, LONG shapeType,
                 std::vector<kest::platform::FieldSpec> fields, ComPtr<IFeatureClass>* cls,
                 ComPtr<ILayer>* layer, LONG referenceScale = 0) {
    kest::platform::FeatureClassSpec spec;
    spec.name = name;
    spec.shape_type = shapeType;
    spec.fields = std::move(fields);
    spec.reference_scale = referenceScale;
    ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db.get(), spec, cls->put()));
    ASSERT_EQ(S_OK, kest::platform::MakeLayer(cls->get(), VARIANT_TRUE, VARIANT_TRUE, nullptr,
                                              layer->put()));
  }

  ComPtr<CSink> Connect(const std::string& name) {
    auto container = tool.As<IConnectionPointContainer>();
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(S_OK, container->FindConnectionPoint(IID_IEditToolEvent, point.put()));
    auto s = kest::MakeObject<CSink>(name, &events);
    ULONG_PTR cookie = 0;
    EXPECT_EQ(S_OK, point->Advise(static_cast<IEditToolEvent*>(s.get()), &cookie));
    connections.emplace_back(point, cookie);
    return s;
  }

  ComPtr<IEditTool> NewTool(REFCLSID clsid) {
    auto t = New<IEditTool>(clsid);
    extraTools.push_back(t);
    return t;
  }
  ComPtr<IEditTool> Queue(REFCLSID clsid = CLSID_LineTool) {
    auto t = NewTool(clsid);
    EXPECT_EQ(S_OK, multi->Add(t.get(), VARIANT_FALSE));
    return t;
  }

  HRESULT Down(XY p, SHORT button = 1) { return tool->OnMouseDown(button, 0, Px(p.x), Py(p.y)); }
  HRESULT Move(XY p) { return tool->OnMouseMove(0, 0, Px(p.x), Py(p.y)); }
  // A click as a host forwards it: the pointer moves there, the button goes down and up.
  void Click(XY p) {
    (void)Move(p);
    (void)Down(p);
    (void)tool->OnMouseUp(1, 0, Px(p.x), Py(p.y));
  }
  void Drag(XY from, XY to) {
    (void)Move(from);
    (void)Down(from);
    (void)Move(to);
    (void)tool->OnMouseUp(1, 0, Px(to.x), Py(to.y));
  }
  void Clicks(const std::vector<XY>& points) {
    for (const XY& p : points) Click(p);
  }
  HRESULT Enter() { return tool->OnKeyDown(kEnter, 0); }

  bool Active() const { return Flag(&IEditTool::get_Active); }
  bool Finished() const { return Flag(&IEditTool::get_Finished); }
  bool Empty() const {
    VARIANT_BOOL b = 7;
    EXPECT_EQ(S_OK, tool.As<IOperation>()->get_IsEmpty(&b));
    return b == VARIANT_TRUE;
  }
  bool Flag(HRESULT (IEditTool::*get)(VARIANT_BOOL*)) const {
    VARIANT_BOOL b = 7;
    EXPECT_EQ(S_OK, (tool.get()->*get)(&b));
    return b == VARIANT_TRUE;
  }
  LONG Entries() const {
    LONG n = -1;
    EXPECT_EQ(S_OK, stack->get_Count(&n));
    return n;
  }
  ComPtr<IEditTool> Current() const {
    ComPtr<IEditTool> t;
    EXPECT_EQ(S_OK, multi->get_CurrentTool(t.put()));
    return t;
  }
  // The first item of an inner tool's geometries.
  static ComPtr<IGeometry> SketchOf(IEditTool* t) {
    ComPtr<IUnknown> bag;
    if (FAILED(t->get_Geometries(bag.put())) || !bag) return nullptr;
    ComPtr<IGeometry> first;
    if (FAILED(bag.As<IGeometryCollection>()->get_Geometry(0, first.put()))) return nullptr;
    return first;
  }
  LONG SelectedIn(ILayer* layer) const {
    ComPtr<ISelectionSet> set;
    EXPECT_EQ(S_OK, kest::QueryTo<IFeatureSelection>(layer)->get_SelectionSet(set.put()));
    LONG n = -1;
    EXPECT_EQ(S_OK, set->get_Count(&n));
    return n;
  }
  const kest::platform::DrawLog& Log() const { return *kest::platform::GetDrawLog(map.get()); }
  std::vector<LONG> RefreshFlags() const {
    std::vector<LONG> flags;
    for (const auto& e : Log().entries)
      if (e.event == kest::platform::DrawEvent::kRefreshArea) flags.push_back(e.flags);
    return flags;
  }
  double DrawingScale() const {
    ComPtr<IScreenDisplay> display;
    EXPECT_EQ(S_OK, map.As<IMapView>()->get_ScreenDisplay(display.put()));
    ComPtr<IDisplayTransform> transform;
    EXPECT_EQ(S_OK, display->get_DisplayTransform(transform.put()));
    double scale = -1;
    EXPECT_EQ(S_OK, transform->get_DrawingScale(&scale));
    return scale;
  }
  // Stores a text feature in the labels class (outside the provider's bracket).
  ComPtr<IFeature> StoreText(const char* text, XY at) {
    EXPECT_EQ(S_OK, db->StartEditOperation());
    ComPtr<IFeature> f;
    EXPECT_EQ(S_OK, labels->CreateFeature(f.put()));
    auto symbol = New<ITextSymbol>(CLSID_TextSymbol);
    EXPECT_EQ(S_OK, symbol->put_Size(10));
    EXPECT_EQ(S_OK, symbol->put_Text(kest::Bstr(text).get()));
    EXPECT_EQ(
        S_OK,
        New<IAnnotationUtility>(CLSID_AnnotationUtility)->WriteTextSymbol(symbol.get(), f.get()));
    EXPECT_EQ(S_OK, f->put_Shape(MakePoint(at.x, at.y).get()));
    EXPECT_EQ(S_OK, f->Store());
    EXPECT_EQ(S_OK, db->StopEditOperation());
    return f;
  }

  ComPtr<IMap> map;
  ComPtr<IDatabaseEdit> db;
  ComPtr<IFeatureClass> roads, parcels, wells, sites, labels;
  ComPtr<ILayer> roadsLayer, parcelsLayer, wellsLayer, sitesLayer, labelsLayer;
  ComPtr<IEditProvider> provider;
  ComPtr<IEditLayers> layers;
  ComPtr<IEditTool> tool;
  ComPtr<IMultiTool> multi;
  ComPtr<IOperationStack> stack;
  std::vector<std::string> events;
  ComPtr<CSink> sink;
  std::vector<std::pair<ComPtr<IConnectionPoint>, ULONG_PTR>> connections;
  std::vector<ComPtr<IEditTool>> extraTools;
  kest::test::LogCapture reports;
};

// --- Sketching and storing --------------------------------------------------------------------

// What a finished sketch becomes in each kind of layer. A multipoint of one point goes into a
// point class as that point; a point-set class takes point sets (the layer type counts it as a
// point layer, so its sketches are multipoints); an envelope becomes a closed polyline in a line
// class and stays an area in a polygon class.
TEST_F(CreateFeatureToolTest, FinishedSketchesBecomeFeaturesOfTheCurrentLayer) {
  struct Case {
    const char* name;
    ILayer* layer;
    IFeatureClass* cls;
    const CLSID* inner;
    std::function<void()> draw;
    ComPtr<IGeometry> expected;
  };
  const Case cases[] = {
      {"a polyline", roadsLayer.get(), roads.get(), &CLSID_LineTool,
       [&] {
         Clicks({A, B, C});
         (void)Enter();
       },
       MakePolyline({{A, B, C}})},
      {"a polygon, closed", parcelsLayer.get(), parcels.get(), &CLSID_LineTool,
       [&] {
         Clicks({A, B, C});
         (void)Enter();
       },
       MakePolygon({{A, B, C, A}})},
      {"one point into a point class", wellsLayer.get(), wells.get(), &CLSID_LineTool,
       [&] {
         Click(A);
         (void)Enter();
       },
       MakePoint(A.x, A.y).As<IGeometry>()},
      {"points into a point-set class", sitesLayer.get(), sites.get(), &CLSID_LineTool,
       [&] {
         Clicks({A, B});
         (void)Enter();
       },
       MakeMultipoint({A, B})},
      {"a rectangle into a line class", roadsLayer.get(), roads.get(), &CLSID_EnvelopeTool,
       [&] { Drag(A, C); }, MakePolyline({{A, D, C, B, A}})},
      {"a rectangle into a polygon class", parcelsLayer.get(), parcels.get(), &CLSID_EnvelopeTool,
       [&] { Drag(A, C); }, MakePolygon({{A, D, C, B, A}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(SUCCEEDED(layers->put_CurrentLayer(c.layer)));
    events.clear();
    const LONG before = CountOf(c.cls);
    ComPtr<IEditTool> inner = Queue(*c.inner);
    ASSERT_EQ(S_OK, tool->Activate(provider.get()));
    EXPECT_TRUE(kest::SameObject(Current().get(), inner.get()));
    c.draw();
    const auto stored = FeaturesOf(c.cls);
    ASSERT_EQ(static_cast<size_t>(before + 1), stored.size());
    EXPECT_TRUE(SameShape(ShapeOf(stored.back().get()).get(), c.expected.get()));
    EXPECT_EQ((std::vector<std::string>{"a:created", "a:shape", "a:selection"}), events);
    EXPECT_EQ(1, SelectedIn(c.layer));
    EXPECT_FALSE(Active());
    EXPECT_TRUE(Finished());
    EXPECT_FALSE(Current());
    // The inner tool and then the store are the private stack's entries; the inner tool's
    // parent is the multi-tool.
    EXPECT_EQ(2, Entries());
    if (*c.inner == CLSID_LineTool) {  // the envelope tool keeps no parent
      ComPtr<IOperationStack> parent;
      ASSERT_EQ(S_OK, inner.As<IOperation>()->get_Parent(parent.put()));
      EXPECT_TRUE(kest::SameObject(parent.get(), tool.get()));
    }
    EXPECT_TRUE(reports.Codes().empty());
    ASSERT_EQ(S_OK, tool->Deactivate());
  }
}

// A store redraws the stored area twice (flags 1, then 2) and leaves only the features of the
// last store selected: the edit layers' selections are cleared first.
TEST_F(CreateFeatureToolTest, AStoreRedrawsItsAreaAndSelectsOnlyWhatItStored) {
  ASSERT_EQ(S_OK, db->StartEditOperation());
  ComPtr<IFeature> parcel;
  ASSERT_EQ(S_OK, parcels->CreateFeature(parcel.put()));
  ASSERT_EQ(S_OK, parcel->put_Shape(MakePolygon({{A, B, C, A}}).get()));
  ASSERT_EQ(S_OK, parcel->Store());
  ASSERT_EQ(S_OK, db->StopEditOperation());
  ASSERT_EQ(S_OK, kest::QueryTo<IFeatureSelection>(parcelsLayer.get())->Add(parcel.get()));

  Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Clicks({A, B});
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map.get()));
  EXPECT_EQ(S_OK, Enter());
  EXPECT_EQ(0, SelectedIn(parcelsLayer.get()));
  EXPECT_EQ(1, SelectedIn(roadsLayer.get()));
  std::vector<LONG> flags = RefreshFlags();
  ASSERT_GE(flags.size(), 2u);
  EXPECT_EQ((std::vector<LONG>{1, 2}), std::vector<LONG>(flags.end() - 2, flags.end()));
  const auto& last = [&] {
    for (auto it = Log().entries.rbegin(); it != Log().entries.rend(); ++it)
      if (it->event == kest::platform::DrawEvent::kRefreshArea) return *it;
    return Log().entries.front();
  }();
  // The stored line's envelope, grown by the 3-pixel margin.
  EXPECT_NEAR(A.x - 0.75, last.area.xmin, 1e-9);
  EXPECT_NEAR(B.x + 0.75, last.area.xmax, 1e-9);
}

// Two queued line tools: the second continues the first one's sketch, and only its finish
// stores.
TEST_F(CreateFeatureToolTest, QueuedToolsRunOneAfterAnother) {
  ComPtr<IEditTool> first = Queue(), second = Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Clicks({A, B});
  EXPECT_EQ(S_OK, Enter());
  EXPECT_EQ(0, CountOf(roads.get()));
  EXPECT_TRUE(kest::SameObject(Current().get(), second.get()));
  EXPECT_TRUE(SameShape(SketchOf(second.get()).get(), MakePolyline({{A, B}}).get()));
  LONG queued = -1;
  EXPECT_EQ(S_OK, multi->get_Count(&queued));
  EXPECT_EQ(0, queued);
  Click(C);
  EXPECT_EQ(S_OK, Enter());
  const auto stored = FeaturesOf(roads.get());
  ASSERT_EQ(1u, stored.size());
  EXPECT_TRUE(SameShape(ShapeOf(stored[0].get()).get(), MakePolyline({{A, B, C}}).get()));
  EXPECT_EQ(3, Entries());
}

// The next feature needs a tool that has not run yet: a started tool is an entry of the private
// stack, and queued again it would be cleared by its own first step. After Deactivate it is
// welcome again.
TEST_F(CreateFeatureToolTest, TheNextFeatureIsDrawnWithAFreshTool) {
  ComPtr<IEditTool> line = Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Clicks({A, B});
  ASSERT_EQ(S_OK, Enter());
  EXPECT_EQ(E_INVALIDARG, multi->Add(line.get(), VARIANT_FALSE));
  Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Clicks({C, D});
  ASSERT_EQ(S_OK, Enter());
  const auto stored = FeaturesOf(roads.get());
  ASSERT_EQ(2u, stored.size());
  EXPECT_TRUE(SameShape(ShapeOf(stored[1].get()).get(), MakePolyline({{C, D}}).get()));
  EXPECT_TRUE(reports.Codes().empty());
  ASSERT_EQ(S_OK, tool->Deactivate());
  EXPECT_EQ(S_OK, multi->Add(line.get(), VARIANT_FALSE));
  // Queued, it and the tool it still names as its parent would keep each other alive.
  EXPECT_EQ(S_OK, multi->Clear());
}

// A queued tool that cannot be activated is skipped; the next one starts.
TEST_F(CreateFeatureToolTest, AToolThatCannotStartIsSkipped) {
  ComPtr<IEditTool> busy = Queue(), next = Queue();
  ASSERT_EQ(S_OK, busy->Activate(provider.get()));
  reports.Clear();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  EXPECT_TRUE(kest::SameObject(Current().get(), next.get()));
  EXPECT_EQ((std::vector<LONG>{0x31100A}), reports.Codes());  // the busy line tool's own report
  EXPECT_EQ(1, Entries());
}

// Activation: every refusal with its result and report; a tool that starts nothing stays
// inactive and opens no edit operation.
TEST_F(CreateFeatureToolTest, ActivationOutcomes) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    HRESULT expected;
    std::vector<LONG> codes;
  };
  const Case cases[] = {
      {"an empty queue starts nothing", [] {}, S_FALSE, {}},
      {"not editing", [&] { (void)provider->StopEditing(VARIANT_FALSE); }, E_FAIL, {0x31140D}},
      {"no map",
       [&] {
         provider = New<IEditProvider>(CLSID_EditProvider);
         ASSERT_EQ(S_OK, provider->StartEditing(db.get()));
       },
       E_FAIL,
       {0x31140B}},
      {"no current layer: no start geometry either",
       [&] {
         ASSERT_EQ(S_OK, layers->put_CurrentLayer(nullptr));
         Queue();
       },
       S_FALSE,
       {0x31140C, 0x311408}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    reports.Clear();
    EXPECT_EQ(c.expected, tool->Activate(provider.get()));
    EXPECT_EQ(c.codes, reports.Codes());
    EXPECT_FALSE(Active());
    VARIANT_BOOL canUndo = 7;
    ASSERT_EQ(S_OK, db->get_CanUndo(&canUndo));
    EXPECT_EQ(VARIANT_FALSE, canUndo);
    TearDown();
    SetUp();
  }
  Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  reports.Clear();
  EXPECT_EQ(E_FAIL, tool->Activate(provider.get()));
  EXPECT_EQ((std::vector<LONG>{0x31140A}), reports.Codes());
  EXPECT_TRUE(Active());
}

// A sketch that fits no class of the current layer creates nothing: the operation is aborted,
// nothing is reported, and the tool deactivates itself.
TEST_F(CreateFeatureToolTest, NothingFitsNothingIsCreated) {
  Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Clicks({A, B, C});
  ASSERT_EQ(S_OK, layers->put_CurrentLayer(parcelsLayer.get()));
  EXPECT_EQ(S_OK, Enter());
  EXPECT_EQ(0, CountOf(parcels.get()));
  EXPECT_EQ(0, CountOf(roads.get()));
  EXPECT_TRUE(reports.Codes().empty());
  EXPECT_FALSE(Active());
  EXPECT_TRUE(Empty());
  EXPECT_EQ(0, Entries());
  VARIANT_BOOL canUndo = 7;
  ASSERT_EQ(S_OK, db->get_CanUndo(&canUndo));
  EXPECT_EQ(VARIANT_FALSE, canUndo);
  EXPECT_TRUE(events.empty());
}

// Activated again after a store, with an empty queue and no Deactivate between, the tool stores
// the input of its last inner tool: here the empty start geometry, so nothing, and it resets;
// the store made before stays undoable.
TEST_F(CreateFeatureToolTest, ActivatedAgainAfterAStoreWithNothingQueued) {
  Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Clicks({A, B});
  ASSERT_EQ(S_OK, Enter());
  EXPECT_EQ(S_FALSE, tool->Activate(provider.get()));
  EXPECT_EQ(1, CountOf(roads.get()));
  EXPECT_FALSE(Active());
  EXPECT_FALSE(Empty());
  EXPECT_EQ(S_OK, tool.As<IOperation>()->Undo());
  EXPECT_EQ(0, CountOf(roads.get()));
}

// A store that created nothing deactivated the tool and cleared its private stack: the host could
// no longer take back the store made before it (its Undo gave S_FALSE and the feature stayed).
TEST_F(CreateFeatureToolTest, AStoreThatCreatesNothingKeepsTheEarlierStoresUndoable) {
  const struct {
    const char* what;
    bool emptySketch;
  } cases[] = {{"a sketch the layer does not take", false}, {"an empty start geometry", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, tool->Deactivate());
    ASSERT_TRUE(SUCCEEDED(layers->put_CurrentLayer(roadsLayer.get())));
    const LONG before = CountOf(roads.get());
    auto host = New<IOperationStack>(CLSID_OperationStack);
    Queue();
    ASSERT_EQ(S_OK, tool->Activate(provider.get()));
    ASSERT_EQ(S_OK, host->Add(tool.As<IOperation>().get()));
    Clicks({A, B});
    ASSERT_EQ(S_OK, Enter());
    ASSERT_EQ(before + 1, CountOf(roads.get()));
    if (c.emptySketch) {
      // Nothing queued: the input of the last inner tool, its empty start geometry, is stored.
      EXPECT_EQ(S_FALSE, tool->Activate(provider.get()));
    } else {
      Queue();
      ASSERT_EQ(S_OK, tool->Activate(provider.get()));
      Clicks({C, D});
      ASSERT_EQ(S_OK, layers->put_CurrentLayer(parcelsLayer.get()));
      EXPECT_EQ(S_OK, Enter());
    }
    EXPECT_EQ(0, CountOf(parcels.get()));
    EXPECT_FALSE(Active());
    EXPECT_FALSE(Empty());
    EXPECT_EQ(S_OK, host->Undo());
    EXPECT_EQ(before, CountOf(roads.get()));
    EXPECT_EQ(S_OK, host->Redo());
    EXPECT_EQ(before + 1, CountOf(roads.get()));
    EXPECT_EQ(S_OK, host->Clear());
  }
}

// A point set of two points offered to a point class: the class refuses the shape, so no
// feature is written at all (no row without a shape); the failed save is reported.
TEST_F(CreateFeatureToolTest, AShapeTheClassRefusesIsNotStoredWithoutIt) {
  ASSERT_EQ(S_OK, layers->put_CurrentLayer(wellsLayer.get()));
  Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Clicks({A, B});
  EXPECT_EQ(S_OK, Enter());
  EXPECT_EQ(0, CountOf(wells.get()));
  EXPECT_EQ((std::vector<LONG>{0x311412}), reports.Codes());
  EXPECT_EQ((std::vector<std::string>{"a:created"}), events);
  EXPECT_FALSE(Active());
  VARIANT_BOOL canUndo = 7;
  ASSERT_EQ(S_OK, db->get_CanUndo(&canUndo));
  EXPECT_EQ(VARIANT_FALSE, canUndo);
}

// An edit operation the host holds open is not the tool's: the store writes nothing into it,
// leaves it open for the host, and reports the failed save.
TEST_F(CreateFeatureToolTest, AStoreNeverWritesIntoAnOperationItDidNotOpen) {
  Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Clicks({A, B});
  ASSERT_EQ(S_OK, db->StartEditOperation());
  EXPECT_EQ(S_OK, Enter());
  EXPECT_EQ((std::vector<LONG>{0x311412}), reports.Codes());
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(S_OK, db->StopEditOperation());  // still the host's, still open
  EXPECT_EQ(0, CountOf(roads.get()));
  EXPECT_FALSE(Active());
}

// New features' fields without a default value get the zero of their type (a date the current
// time in UTC); a field with a default keeps it.
TEST_F(CreateFeatureToolTest, NewFeaturesGetDefaultValues) {
  Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Clicks({A, B});
  const double before =
      25569.0 +
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() /
          86400.0;
  ASSERT_EQ(S_OK, Enter());
  const auto stored = FeaturesOf(roads.get());
  ASSERT_EQ(1u, stored.size());
  ComPtr<IFields> fields;
  ASSERT_EQ(S_OK, stored[0]->get_Fields(fields.put()));
  auto value = [&](const char* name) {
    LONG index = -1;
    EXPECT_EQ(S_OK, fields->FindField(kest::Bstr(name).get(), &index));
    kest::Variant v;
    EXPECT_EQ(S_OK, stored[0]->get_Value(index, &v));
    return v;
  };
  kest::Variant name = value("name"), built = value("built"), lanes = value("lanes"),
                width = value("width"), code = value("code");
  ASSERT_EQ(VT_BSTR, name.vt);
  EXPECT_EQ(u"", kest::BstrView(name.bstrVal));
  ASSERT_EQ(VT_DATE, built.vt);
  EXPECT_NEAR(before, built.date, 60.0 / 86400.0);
  ASSERT_EQ(VT_I2, lanes.vt);
  EXPECT_EQ(0, lanes.iVal);
  ASSERT_EQ(VT_R8, width.vt);
  EXPECT_EQ(0.0, width.dblVal);
  ASSERT_EQ(VT_I4, code.vt);
  EXPECT_EQ(7, code.lVal);
}

// --- Events -----------------------------------------------------------------------------------

// Sinks cannot stop a store: a failing answer or an exception in OnShapeChanged leaves every
// later sink called and the feature stored and selected.
TEST_F(CreateFeatureToolTest, SinksCannotStopAStore) {
  sink->throwOnShape = true;
  Connect("b");
  Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Clicks({A, B});
  EXPECT_EQ(S_OK, Enter());
  EXPECT_EQ((std::vector<std::string>{"a:created", "b:created", "a:shape", "b:shape", "a:selection",
                                      "b:selection"}),
            events);
  EXPECT_EQ(1, CountOf(roads.get()));
  EXPECT_EQ(1, SelectedIn(roadsLayer.get()));
}

// Two pasted lines of which the second fails to store: one feature, one report, and the
// commit's database operation is the private stack's last entry.
TEST_F(CreateFeatureToolTest, AFailedStoreLeavesTheOthersCommitted) {
  int created = 0;
  sink->action = [&](const std::string& event, IUnknown*) {
    if (event == "created" && ++created == 2) kest::fault::Arm("db.write", 1);
  };
  ASSERT_EQ(S_OK,
            tool->put_Geometries(MakeBag({MakePolyline({{A, B}}), MakePolyline({{C, D}})}).get()));
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  EXPECT_EQ(S_OK, Down(A));
  EXPECT_EQ(1, CountOf(roads.get()));
  EXPECT_EQ((std::vector<LONG>{0x311412}), reports.Codes());
  EXPECT_EQ(
      (std::vector<std::string>{"a:created", "a:shape", "a:selection", "a:created", "a:shape"}),
      events);
  ASSERT_EQ(1, Entries());
  ComPtr<IOperation> last;
  ASSERT_EQ(S_OK, stack->get_Item(0, last.put()));
  EXPECT_FALSE(last.As<IEditTool>());
  EXPECT_TRUE(Finished());
}

// --- Undo and redo ----------------------------------------------------------------------------

// UndoStep right after a store takes the store back, redraws its area, and makes the last inner
// tool current and drawing again with its own sketch.
TEST_F(CreateFeatureToolTest, UndoStepAfterAStoreResumesTheLastTool) {
  ComPtr<IEditTool> line = Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Clicks({A, B});
  ASSERT_EQ(S_OK, Enter());
  ASSERT_EQ(1, CountOf(roads.get()));
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map.get()));
  EXPECT_EQ(S_OK, stack->UndoStep());
  EXPECT_EQ(0, CountOf(roads.get()));
  EXPECT_FALSE(RefreshFlags().empty());
  EXPECT_TRUE(Active());
  EXPECT_FALSE(Finished());
  EXPECT_TRUE(kest::SameObject(Current().get(), line.get()));
  Click(C);
  EXPECT_EQ(S_OK, Enter());
  const auto stored = FeaturesOf(roads.get());
  ASSERT_EQ(1u, stored.size());
  EXPECT_TRUE(SameShape(ShapeOf(stored[0].get()).get(), MakePolyline({{A, B, C}}).get()));
}

// IOperationStack::Undo takes back the store and the whole last tool, which is resumed: the next
// click draws on its sketch instead of storing the sketch that was just undone.
TEST_F(CreateFeatureToolTest, UndoResumesTheUndoneToolForDrawing) {
  Queue();
  ComPtr<IEditTool> second = Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Clicks({A, B});
  ASSERT_EQ(S_OK, Enter());
  Click(C);
  ASSERT_EQ(S_OK, Enter());
  ASSERT_EQ(1, CountOf(roads.get()));
  EXPECT_EQ(S_OK, stack->Undo());
  EXPECT_EQ(0, CountOf(roads.get()));
  EXPECT_TRUE(kest::SameObject(Current().get(), second.get()));
  EXPECT_TRUE(Active());
  Click(D);
  EXPECT_EQ(0, CountOf(roads.get()));
  EXPECT_EQ(S_OK, Enter());
  const auto stored = FeaturesOf(roads.get());
  ASSERT_EQ(1u, stored.size());
  EXPECT_TRUE(SameShape(ShapeOf(stored[0].get()).get(), MakePolyline({{A, B, D}}).get()));
}

// RedoStep of an undone store stores it again and leaves the tool finished (S_FALSE).
TEST_F(CreateFeatureToolTest, RedoStepRedoesAStore) {
  Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Clicks({A, B});
  ASSERT_EQ(S_OK, Enter());
  ASSERT_EQ(S_OK, stack->UndoStep());
  ASSERT_EQ(0, CountOf(roads.get()));
  EXPECT_EQ(S_FALSE, stack->RedoStep());
  EXPECT_EQ(1, CountOf(roads.get()));
  EXPECT_TRUE(Finished());
  EXPECT_FALSE(Active());
}

// The host's stack holds the tool as one operation: undo takes back everything the tool
// recorded, redo applies it again and redraws the stored area.
TEST_F(CreateFeatureToolTest, TheHostUndoesTheToolAsOneOperation) {
  Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  auto host = New<IOperationStack>(CLSID_OperationStack);
  ASSERT_EQ(S_OK, host->Add(tool.As<IOperation>().get()));
  Clicks({A, B});
  ASSERT_EQ(S_OK, Enter());
  EXPECT_EQ(S_OK, host->Undo());
  EXPECT_EQ(0, CountOf(roads.get()));
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map.get()));
  EXPECT_EQ(S_OK, host->Redo());
  EXPECT_EQ(1, CountOf(roads.get()));
  ASSERT_FALSE(RefreshFlags().empty());
  EXPECT_EQ(1, RefreshFlags().back());
  EXPECT_EQ(S_OK, host->Clear());
}

// The routine that builds a start geometry at the first press: by layer type, a zero-length
// segment at that point in a path or ring, or an empty point set; nothing before a press, after
// a reset, or for a text layer.
TEST_F(CreateFeatureToolTest, BuildStartGeometryBeginsAtTheFirstPress) {
  auto line = [](XY p) {
    auto segment = New<ILine>(CLSID_Line);
    EXPECT_EQ(S_OK, segment->PutCoords(MakePoint(p.x, p.y).get(), MakePoint(p.x, p.y).get()));
    return segment.As<ISegment>();
  };
  auto inPart = [&](REFCLSID part, REFCLSID shape) {
    auto segments = New<ISegmentCollection>(part);
    EXPECT_EQ(S_OK, segments->AddSegment(line(A).get()));
    auto parts = New<IGeometryCollection>(shape);
    EXPECT_EQ(S_OK, parts->AddGeometry(segments.As<IGeometry>().get()));
    return parts.As<IGeometry>();
  };
  const struct {
    const char* what;
    ILayer* layer;
    ComPtr<IGeometry> expected;  // null: nothing is built
  } cases[] = {
      {"a line layer", roadsLayer.get(), inPart(CLSID_Path, CLSID_Polyline)},
      {"a polygon layer", parcelsLayer.get(), inPart(CLSID_Ring, CLSID_Polygon)},
      {"a point layer", wellsLayer.get(), New<IGeometry>(CLSID_Multipoint)},
      {"a point-set layer", sitesLayer.get(), New<IGeometry>(CLSID_Multipoint)},
      {"a text layer", labelsLayer.get(), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, tool->Deactivate());
    auto* create = static_cast<kest::edit::CCreateFeatureTool*>(tool.get());
    ComPtr<IGeometryCollection> bag;
    EXPECT_EQ(S_FALSE, create->BuildStartGeometry(bag.put()));  // no press yet
    EXPECT_FALSE(bag);
    ASSERT_TRUE(SUCCEEDED(layers->put_CurrentLayer(c.layer)));
    Queue();
    ASSERT_EQ(S_OK, tool->Activate(provider.get()));
    Click(A);
    Click(B);  // the first press stays the first point
    const HRESULT hr = create->BuildStartGeometry(bag.put());
    if (!c.expected) {
      EXPECT_EQ(S_FALSE, hr);
      EXPECT_FALSE(bag);
      continue;
    }
    ASSERT_EQ(S_OK, hr);
    LONG count = 0;
    ASSERT_EQ(S_OK, bag->get_GeometryCount(&count));
    ASSERT_EQ(1, count);
    ComPtr<IGeometry> start;
    ASSERT_EQ(S_OK, bag->get_Geometry(0, start.put()));
    EXPECT_TRUE(SameShape(start.get(), c.expected.get()));
  }
  ASSERT_EQ(S_OK, tool->Deactivate());
  auto* create = static_cast<kest::edit::CCreateFeatureTool*>(tool.get());
  ComPtr<IGeometryCollection> bag;
  EXPECT_EQ(S_FALSE, create->BuildStartGeometry(bag.put()));  // the reset forgot the point
  EXPECT_EQ(E_INVALIDARG, create->BuildStartGeometry(nullptr));
}

// --- The queue --------------------------------------------------------------------------------

TEST_F(CreateFeatureToolTest, TheQueueAndItsRefusals) {
  ComPtr<IEditTool> line = Queue();
  LONG count = -1;
  EXPECT_EQ(S_OK, multi->get_Count(&count));
  EXPECT_EQ(1, count);
  EXPECT_FALSE(Current());  // queued with startNow 0: nothing started
  for (LONG bad : {-1, 1}) {
    ComPtr<IEditTool> item;
    EXPECT_EQ(E_EDIT_BAD_INDEX, multi->get_Item(bad, item.put()));
    EXPECT_EQ(E_EDIT_BAD_INDEX, multi->Remove(bad));
  }
  EXPECT_EQ((std::vector<LONG>(4, 0x311404)), reports.Codes());
  ComPtr<IEditTool> item;
  EXPECT_EQ(S_OK, multi->get_Item(0, item.put()));
  EXPECT_TRUE(kest::SameObject(item.get(), line.get()));
  // The tool itself would run inside itself; an object that is no tool cannot be driven.
  EXPECT_EQ(E_INVALIDARG, multi->Add(tool.get(), VARIANT_TRUE));
  EXPECT_EQ(E_POINTER, multi->Add(MakePoint(1, 1).get(), VARIANT_FALSE));
  EXPECT_EQ(E_INVALIDARG, multi->Add(nullptr, VARIANT_FALSE));
  EXPECT_EQ(S_OK, multi->get_Count(&count));
  EXPECT_EQ(1, count);
  EXPECT_EQ(S_OK, multi->Remove(0));
  EXPECT_EQ(S_OK, multi->get_Count(&count));
  EXPECT_EQ(0, count);
  // The tool's stack takes nothing from outside.
  auto op = New<IOperation>(CLSID_OperationStack);
  EXPECT_EQ(S_OK, stack->Add(op.get()));
  EXPECT_EQ(0, Entries());
}

// Adding a tool with startNow on an active tool finishes the current inner tool and starts the
// new one with its result.
TEST_F(CreateFeatureToolTest, AddWithStartNowMovesOn) {
  Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Clicks({A, B});
  ComPtr<IEditTool> next = NewTool(CLSID_LineTool);
  EXPECT_EQ(S_OK, multi->Add(next.get(), VARIANT_TRUE));
  EXPECT_TRUE(kest::SameObject(Current().get(), next.get()));
  EXPECT_TRUE(SameShape(SketchOf(next.get()).get(), MakePolyline({{A, B}}).get()));
  EXPECT_EQ(0, CountOf(roads.get()));
}

// --- Pasting ----------------------------------------------------------------------------------

// Pasted geometries that do not fit the layer leave the given collection itself; the rest is
// dragged from the centre of its envelope and stored where the press places it.
TEST_F(CreateFeatureToolTest, PastedGeometriesAreFilteredDraggedAndPlaced) {
  ASSERT_EQ(S_OK, layers->put_CurrentLayer(parcelsLayer.get()));
  ComPtr<IGeometry> given =
      MakeBag({MakePolygon({{A, B, C, A}}), MakePolyline({{A, C}}), MakeEnvelope(30, 30, 50, 50)});
  EXPECT_EQ(S_FALSE, tool->put_Geometries(MakeBag({}).get()));
  ASSERT_EQ(S_OK, tool->put_Geometries(given.get()));
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  LONG left = -1;
  ASSERT_EQ(S_OK, given.As<IGeometryCollection>()->get_GeometryCount(&left));
  EXPECT_EQ(2, left);
  // The envelope of what is left is (10, 10)-(50, 50): its centre (30, 30) follows the pointer.
  EXPECT_EQ(S_OK, Move({40, 35}));
  EXPECT_EQ(S_OK, tool->OnKeyDown(kEsc, 0));
  EXPECT_TRUE(Finished());
  EXPECT_TRUE(Active());
  EXPECT_EQ(S_OK, Down({40, 35}, 2));
  const auto stored = FeaturesOf(parcels.get());
  ASSERT_EQ(2u, stored.size());
  EXPECT_TRUE(SameShape(ShapeOf(stored[0].get()).get(),
                        MakePolygon({{{20, 15}, {40, 15}, {40, 35}, {20, 15}}}).get()));
  EXPECT_TRUE(SameShape(ShapeOf(stored[1].get()).get(),
                        MakePolygon({{{40, 35}, {40, 55}, {60, 55}, {60, 35}, {40, 35}}}).get()));
  EXPECT_EQ(2, SelectedIn(parcelsLayer.get()));
}

// A host's collection of pasted geometries that keeps what it is told to remove: the tool asks
// once, pastes nothing and stays usable (it used to ask again for good, inside Activate).
class CKeepingBag : public IGeometryCollection, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CKeepingBag)
  KEST_INTERFACE(IGeometryCollection)
  KEST_END_INTERFACE_MAP()

  explicit CKeepingBag(ComPtr<IGeometryCollection> inner) : bag(std::move(inner)) {}
  HRESULT get_GeometryCount(LONG* n) override { return bag->get_GeometryCount(n); }
  HRESULT get_Geometry(LONG i, IGeometry** g) override { return bag->get_Geometry(i, g); }
  HRESULT AddGeometry(IGeometry* g) override { return bag->AddGeometry(g); }
  HRESULT RemoveGeometries(LONG i, LONG n) override {
    // Refused a few times, so that a tool that asks without end is caught instead of hanging.
    if (++removes <= 3) return E_ACCESSDENIED;
    return bag->RemoveGeometries(i, n);
  }
  HRESULT RemoveAllGeometries() override { return bag->RemoveAllGeometries(); }
  HRESULT ReplaceGeometry(LONG i, IGeometry* g) override { return bag->ReplaceGeometry(i, g); }

  ComPtr<IGeometryCollection> bag;
  int removes = 0;
};

TEST_F(CreateFeatureToolTest, APastedCollectionThatKeepsAnUnfitShapePastesNothing) {
  ASSERT_EQ(S_OK, layers->put_CurrentLayer(parcelsLayer.get()));
  auto given = kest::MakeObject<CKeepingBag>(
      MakeBag({MakePolyline({{A, C}}), MakePolygon({{A, B, C, A}})}).As<IGeometryCollection>());
  ASSERT_EQ(S_OK, tool->put_Geometries(static_cast<IGeometryCollection*>(given.get())));
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  EXPECT_EQ(1, given->removes);
  Move({40, 35});
  Down({40, 35}, 2);
  EXPECT_EQ(0, CountOf(parcels.get()));
  VARIANT_BOOL canUndo = 7;
  ASSERT_EQ(S_OK, db->get_CanUndo(&canUndo));
  EXPECT_EQ(VARIANT_FALSE, canUndo);
  EXPECT_EQ(S_OK, tool->Deactivate());
}

// Pasted texts keep their texts, each its own even when other features came between them, and
// the display's drawing scale is the one it had before the drag.
TEST_F(CreateFeatureToolTest, PastedTextsKeepTheirTextsAndTheDrawingScale) {
  ComPtr<IFeature> well;
  ASSERT_EQ(S_OK, db->StartEditOperation());
  ASSERT_EQ(S_OK, wells->CreateFeature(well.put()));
  ASSERT_EQ(S_OK, well->put_Shape(MakePoint(50, 50).get()));
  ASSERT_EQ(S_OK, well->Store());
  ASSERT_EQ(S_OK, db->StopEditOperation());
  ComPtr<IFeature> one = StoreText("one", {20, 20}), two = StoreText("two", {40, 40});
  ASSERT_EQ(S_OK, layers->put_CurrentLayer(labelsLayer.get()));
  auto given = New<IFeatureCollection>(CLSID_FeatureCollection);
  for (IFeature* f : {well.get(), one.get(), two.get()}) ASSERT_EQ(S_OK, given->Add(f));
  ASSERT_EQ(S_OK, tool->put_Features(given.get()));
  const double scale = DrawingScale();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  EXPECT_EQ(S_OK, Move({35, 30}));
  EXPECT_EQ(S_OK, tool->OnKeyDown(kEnter, 0));
  const auto stored = FeaturesOf(labels.get());
  ASSERT_EQ(4u, stored.size());
  EXPECT_EQ(u"one", TextOf(stored[2].get()));
  EXPECT_EQ(u"two", TextOf(stored[3].get()));
  EXPECT_TRUE(SameShape(ShapeOf(stored[2].get()).get(), MakePoint(20, 15).get()));
  EXPECT_EQ(scale, DrawingScale());
  EXPECT_TRUE(reports.Codes().empty());
}

}  // namespace
}  // namespace kest::edit

namespace kest::edit {
namespace {

// The host's drawing scale (5000, not the labels' 2000) and a clean screen after every way a
// text paste or a stored text sketch ends: a paste placed with Enter, cut short by Esc or by
// Deactivate, and a text drawn by a sketch tool and stored.
TEST_F(CreateFeatureToolTest, EveryWayOutOfATextGesturePutsTheHostsDrawingScaleBack) {
  ComPtr<IFeature> one = StoreText("one", {20, 20});
  ASSERT_EQ(S_OK, layers->put_CurrentLayer(labelsLayer.get()));
  ComPtr<IScreenDisplay> display;
  ASSERT_EQ(S_OK, map.As<IMapView>()->get_ScreenDisplay(display.put()));
  ComPtr<IDisplayTransform> transform;
  ASSERT_EQ(S_OK, display->get_DisplayTransform(transform.put()));
  ASSERT_EQ(S_OK, transform->put_DrawingScale(5000));
  const struct {
    const char* name;
    std::function<void()> end;
    bool stores;
  } cases[] = {
      {"Enter places the paste", [&] { EXPECT_EQ(S_OK, Enter()); }, true},
      {"Esc cuts it short", [&] { EXPECT_EQ(S_OK, tool->OnKeyDown(kEsc, 0)); }, false},
      {"Deactivate cuts it short", [&] { EXPECT_EQ(S_OK, tool->Deactivate()); }, false},
      {"the tool released",
       [&] {
         for (auto& [point, cookie] : connections) (void)point->Unadvise(cookie);
         connections.clear();  // a connection point is the tool itself
         tool = nullptr;
         tool = New<IEditTool>(CLSID_CreateFeatureTool);
         multi = tool.As<IMultiTool>();
         stack = tool.As<IOperationStack>();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = FeaturesOf(labels.get()).size();
    auto given = New<IFeatureCollection>(CLSID_FeatureCollection);
    ASSERT_EQ(S_OK, given->Add(one.get()));
    ASSERT_EQ(S_OK, tool->put_Features(given.get()));
    ASSERT_EQ(S_OK, tool->Activate(provider.get()));
    EXPECT_EQ(S_OK, Move({35, 30}));
    EXPECT_NE(5000, DrawingScale());  // the paste shows its texts at their own scale
    c.end();
    EXPECT_EQ(5000, DrawingScale());
    EXPECT_TRUE(Log().OverlayClean());
    EXPECT_EQ(before + (c.stores ? 1 : 0), FeaturesOf(labels.get()).size());
    ASSERT_EQ(S_OK, tool->Deactivate());
    EXPECT_EQ(5000, DrawingScale());
  }
  {
    SCOPED_TRACE("a text sketch stored");
    ComPtr<IEditTool> line = Queue();
    ASSERT_EQ(S_OK, tool->Activate(provider.get()));
    Click({60, 60});
    (void)Enter();
    EXPECT_EQ(5000, DrawingScale());
    ASSERT_EQ(S_OK, tool->Deactivate());
  }
}

}  // namespace
}  // namespace kest::edit
