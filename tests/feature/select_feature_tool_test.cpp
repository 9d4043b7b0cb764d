// The select-feature tool driven as a host drives it: an edit provider on a map of the display
// component and a GeoPackage of the data component holding parcels, a road and a text; clicks and
// rectangles that select through the layers' selections, with and without Ctrl; the hover test
// with its cursor; drags of ordinary features and texts stored as one undoable operation; Enter
// and the right button; failed moves; and the tool as an operation and a stack.
#include "feature/select_feature_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "common/report_error.h"
#include "common/resources.h"
#include "kestedit/edit_provider.h"
#include "kestedit/edit_tool.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestrt/creation.h"
#include "kestrt/fault.h"
#include "kestrt/resources.h"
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
using kest::platform::DrawEvent;
using kest::test::MakeBag;
using kest::test::MakePoint;
using kest::test::MakePolygon;
using kest::test::MakePolyline;

// The map is 200 x 200 pixels over [0, 100] x [0, 100]: a pixel is 0.5 map units, y grows down.
using kest::test::Px;
using kest::test::Py;

// The code the log capture must hold after a move that could not be stored. The failed-move test
// expects exactly one such report for a failing drag, whatever made the move fail.
constexpr LONG kSaveFailed = 0x311612;
// The name a stored drag carries on the operation stack. Finishing without a drag records an entry
// with an empty name instead, so the name tells the two apart.
constexpr const char16_t* kMoveName = u"移动地物";

using Events = std::vector<std::string>;

// A feature of no database whose store always fails with a code of its own.
class CUnstorableFeature : public IFeature, public kest::test::CTestObject {
 public:
  // The map answers for IFeature and no other feature interface, which is enough for the object to
  // be put into a feature collection.
  KEST_BEGIN_INTERFACE_MAP(CUnstorableFeature)
  KEST_INTERFACE(IFeature)
  KEST_END_INTERFACE_MAP()

  explicit CUnstorableFeature(ComPtr<IGeometry> s) : shape(std::move(s)) {}

  HRESULT get_OID(LONG* oid) override {
    *oid = 999;
    return S_OK;
  }
  HRESULT get_Shape(IGeometry** out) override { return shape.CopyTo(out); }
  // Accepts any shape, so a move gets past this step and fails in Store; a refusal here would
  // exercise a different failure.
  HRESULT put_Shape(IGeometry* s) override {
    shape = s;
    return S_OK;
  }
  HRESULT Store() override { return E_ACCESSDENIED; }
  HRESULT Delete() override { return E_NOTIMPL; }
  HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
  HRESULT get_Value(LONG, VARIANT*) override { return E_NOTIMPL; }
  HRESULT put_Value(LONG, VARIANT) override { return E_NOTIMPL; }
  HRESULT get_Class(IFeatureClass**) override { return E_NOTIMPL; }
  // Reports a simple feature, so the kind of the object is no reason to treat it differently from
  // a parcel or a road.
  HRESULT get_FeatureType(LONG* type) override {
    *type = FEATURE_TYPE_SIMPLE;
    return S_OK;
  }

  ComPtr<IGeometry> shape;
};

// Bounds compared member by member and exactly, without a tolerance. A box holding NAN equals
// nothing, not even itself, so a box that could not be read can't satisfy an equality check by
// accident.
struct Box {
  double xmin, ymin, xmax, ymax;
  friend bool operator==(const Box&, const Box&) = default;
};
// Lets GoogleTest print the bounds in a failure message; without it a mismatch would show as raw
// bytes.
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "[" << b.xmin << " " << b.ymin << " " << b.xmax << " " << b.ymax << "]";
}

// Returns a box of NANs when there is no geometry or no envelope, so a comparison with real bounds
// fails visibly instead of matching zeros.
Box BoundsOf(IGeometry* g) {
  Box b{NAN, NAN, NAN, NAN};
  ComPtr<IEnvelope> e;
  if (!g || FAILED(g->get_Envelope(e.put())) || !e) return b;
  EXPECT_EQ(S_OK, e->get_XMin(&b.xmin));
  EXPECT_EQ(S_OK, e->get_YMin(&b.ymin));
  EXPECT_EQ(S_OK, e->get_XMax(&b.xmax));
  EXPECT_EQ(S_OK, e->get_YMax(&b.ymax));
  return b;
}

// Every test starts from the same map, database, layers and connected tool. Tests drive the tool
// through the mouse helpers and then look at four independent places: the database, the layers'
// selections, the draw log and the events that reached the sink.
class SelectFeatureToolTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body, but TearDown still runs, which is why that method
  // checks its pointers before using them.
  void SetUp() override {
    ASSERT_EQ(S_OK, kest::test::UsePlatform());
    ASSERT_EQ(S_OK, kest::test::UseModuleClasses());
    ASSERT_EQ(S_OK, kest::platform::CreateMap(200, 200, 0, 0, 100, 100, map_.put()));
    ASSERT_EQ(S_OK,
              kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db_.put()));
    parcels_ = NewClass(u"parcels", kGeometryPolygon);
    roads_ = NewClass(u"roads", kGeometryPolyline);
    labels_ = NewClass(u"labels", kGeometryText);
    ASSERT_TRUE(parcels_ && roads_ && labels_);

    // Two parcels, a road and a text "AB" of 12 points (9.6 x 8 map units) anchored at (60, 60).
    ASSERT_EQ(S_OK, db_->StartEditing());
    // The features are created inside one edit operation, which is closed before the provider
    // takes over. The moves a test makes therefore open operations of their own, and undoing one
    // leaves these features in place.
    ASSERT_EQ(S_OK, db_->StartEditOperation());
    a_ = Store(parcels_.get(), MakePolygon({{{10, 10}, {10, 30}, {30, 30}, {30, 10}, {10, 10}}}));
    b_ = Store(parcels_.get(), MakePolygon({{{60, 10}, {60, 30}, {80, 30}, {80, 10}, {60, 10}}}));
    road_ = Store(roads_.get(), MakePolyline({{{10, 60}, {40, 60}}}));
    text_ = StoreText("AB", 60, 60);
    ASSERT_EQ(S_OK, db_->StopEditOperation());

    parcelLayer_ = NewLayer(parcels_.get());
    roadLayer_ = NewLayer(roads_.get());
    labelLayer_ = NewLayer(labels_.get());
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_EditProvider, nullptr, CLSCTX_ALL, IID_IEditProvider,
                                     provider_.put_void()));
    ASSERT_EQ(S_OK, provider_->put_Map(map_.get()));
    ASSERT_EQ(S_OK, provider_->StartEditing(db_.get()));  // adopts the open session
    auto layers = provider_.As<IEditLayers>();
    for (ILayer* layer : {parcelLayer_.get(), roadLayer_.get(), labelLayer_.get()})
      ASSERT_EQ(S_OK, layers->AddLayer(layer));

    tool_ = NewTool();
    ASSERT_TRUE(tool_);
    sink_ = kest::MakeObject<kest::test::CEventSink>();
    auto container = tool_.As<IConnectionPointContainer>();
    ASSERT_TRUE(container);
    ASSERT_EQ(S_OK, container->FindConnectionPoint(IID_IEditToolEvent, point_.put()));
    // Connects the sink to this tool object only. Tests that put another tool into tool_ get no
    // events from it, while point_ and cookie_ keep belonging to the first one.
    ASSERT_EQ(S_OK, point_->Advise(static_cast<IEditToolEvent*>(sink_.get()), &cookie_));
  }
  void TearDown() override {
    // Comes first, so that a fault left armed by a test that stopped early can't strike the
    // clean-up calls below or the next test.
    kest::fault::Reset();
    if (point_) (void)point_->Unadvise(cookie_);
    if (tool_) (void)tool_->Deactivate();
    // Results are dropped on purpose throughout the clean-up: a test may have left the tool
    // inactive or the session half built.
    if (db_) (void)db_->StopEditing(VARIANT_FALSE);
  }

  ComPtr<IFeatureClass> NewClass(const char16_t* name, LONG type) {
    return kest::test::NewFeatureClass(db_.get(), name, type);
  }
  ComPtr<ILayer> NewLayer(IFeatureClass* cls) {
    ComPtr<ILayer> layer;
    EXPECT_EQ(S_OK,
              kest::platform::MakeLayer(cls, VARIANT_TRUE, VARIANT_TRUE, nullptr, layer.put()));
    return layer;
  }
  LONG Store(IFeatureClass* cls, const ComPtr<IGeometry>& shape) {
    return kest::test::StoreFeature(cls, shape);
  }
  // Stores a text whose shape is its anchor point alone; the lettering comes from the symbol. The
  // bounds of the stored shape are thus a single point, {60, 60, 60, 60} for the fixture's text.
  // The symbol is written to the feature before Store so that both are saved together. Both
  // callers have an edit operation open.
  LONG StoreText(const char* text, double x, double y) {
    ComPtr<IFeature> f;
    EXPECT_EQ(S_OK, labels_->CreateFeature(f.put()));
    EXPECT_EQ(S_OK, f->put_Shape(MakePoint(x, y).As<IGeometry>().get()));
    auto symbol = kest::test::New<ITextSymbol>(CLSID_TextSymbol);
    EXPECT_EQ(S_OK, symbol->put_Text(kest::Bstr(text).get()));
    EXPECT_EQ(S_OK, symbol->put_Size(12));
    auto utility = kest::test::New<IAnnotationUtility>(CLSID_AnnotationUtility);
    EXPECT_EQ(S_OK, utility->WriteTextSymbol(symbol.get(), f.get()));
    EXPECT_EQ(S_OK, f->Store());
    LONG oid = 0;
    EXPECT_EQ(S_OK, f->get_OID(&oid));
    return oid;
  }
  ComPtr<IEditTool> NewTool() {
    ComPtr<IEditTool> tool;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_SelectFeatureTool, nullptr, CLSCTX_ALL, IID_IEditTool,
                                     tool.put_void()));
    return tool;
  }

  // The bounds of the stored shape of a feature.
  Box Stored(IFeatureClass* cls, LONG oid) {
    // Fetches the feature afresh from its class rather than from the tool, so the result is what
    // was stored and not what the tool holds in memory.
    ComPtr<IFeature> f;
    EXPECT_EQ(S_OK, cls->GetFeature(oid, f.put()));
    ComPtr<IGeometry> shape;
    if (f) {
      EXPECT_EQ(S_OK, f->get_Shape(shape.put()));
    }
    return BoundsOf(shape.get());
  }
  // The object ids a layer has selected.
  std::vector<LONG> Selected(ILayer* layer) {
    // The ids come in the order the cursor delivers them. Tests compare whole vectors, so that
    // order is part of what they expect, as in {a_, b_}.
    std::vector<LONG> oids;
    ComPtr<ISelectionSet> set;
    auto selection = kest::QueryTo<IFeatureSelection>(layer);
    EXPECT_EQ(S_OK, selection->get_SelectionSet(set.put()));
    ComPtr<IFeatureCursor> cursor;
    EXPECT_EQ(S_OK, set->Search(nullptr, cursor.put()));
    for (;;) {
      ComPtr<IFeature> f;
      // Any answer other than S_OK ends the loop, as does a missing feature; without a cursor the
      // result is empty.
      if (!cursor || cursor->NextFeature(f.put()) != S_OK || !f) break;
      LONG oid = 0;
      EXPECT_EQ(S_OK, f->get_OID(&oid));
      oids.push_back(oid);
    }
    return oids;
  }
  // Adds to the layer's selection directly, behind the tool's back. The tool learns of it at the
  // next activation.
  void Preselect(ILayer* layer, IFeatureClass* cls, LONG oid) {
    ComPtr<IFeature> f;
    ASSERT_EQ(S_OK, cls->GetFeature(oid, f.put()));
    ASSERT_EQ(S_OK, kest::QueryTo<IFeatureSelection>(layer)->Add(f.get()));
  }
  // Counts the ordinary features the tool holds; selected texts are not among them. With no
  // collection at all the result is -1, which keeps that case apart from an empty collection.
  LONG FeatureCount() {
    ComPtr<IUnknown> features;
    EXPECT_EQ(S_OK, tool_->get_Features(features.put()));
    LONG n = -1;
    if (auto c = features.As<IFeatureCollection>()) {
      EXPECT_EQ(S_OK, c->get_Count(&n));
    }
    return n;
  }
  LONG StackCount() {
    // Starts at a value no stack can report, so a call that succeeds without writing its result is
    // noticed.
    LONG n = -1;
    EXPECT_EQ(S_OK, tool_.As<IOperationStack>()->get_Count(&n));
    return n;
  }
  std::u16string ItemName(LONG index) {
    ComPtr<IOperation> op;
    EXPECT_EQ(S_OK, tool_.As<IOperationStack>()->get_Item(index, op.put()));
    kest::Bstr name;
    if (op) {
      EXPECT_EQ(S_OK, op->get_Name(name.put()));
    }
    return std::u16string(name.view());
  }
  // The resource of the cursor set last.
  UINT LastCursor() {
    // The history gathers cursors over the whole run of a test, so the last entry may stem from an
    // earlier step. An empty history gives 0.
    auto history = kest::CursorHistory();
    return history.empty() ? 0 : history.back().resource_id;
  }
  double DrawingScale() {
    ComPtr<IScreenDisplay> display;
    EXPECT_EQ(S_OK, map_.As<IMapView>()->get_ScreenDisplay(display.put()));
    ComPtr<IDisplayTransform> transform;
    EXPECT_EQ(S_OK, display->get_DisplayTransform(transform.put()));
    // Starts at -1 because 0 is a meaningful answer here: it is what the tests expect whenever no
    // text is being dragged.
    double scale = -1;
    EXPECT_EQ(S_OK, transform->get_DrawingScale(&scale));
    return scale;
  }
  // The areas redrawn since the draw log was last cleared, with their flags.
  std::vector<std::pair<Box, LONG>> Redrawn() {
    // Keeps the order of the log, so tests also fix which area is redrawn first. The second member
    // holds the flags: 1 after a click or a move, 2 after a rectangle selection.
    std::vector<std::pair<Box, LONG>> areas;
    for (const auto& e : kest::platform::GetDrawLog(map_.get())->entries) {
      if (e.event == DrawEvent::kRefreshArea)
        areas.push_back({{e.area.xmin, e.area.ymin, e.area.xmax, e.area.ymax}, e.flags});
    }
    return areas;
  }
  int FullRedraws() {
    int n = 0;
    for (const auto& e : kest::platform::GetDrawLog(map_.get())->entries)
      n += e.event == DrawEvent::kRefresh;
    return n;
  }

  // A failed assertion inside a helper leaves the helper, not the test, so the lines after a call
  // still run.
  void Activate() { ASSERT_EQ(S_OK, tool_->Activate(provider_.get())); }
  // As a host sends it: the pointer comes to the place, then the button goes down and up.
  void Click(double x, double y, SHORT shift = 0) {
    // The move before the press matters: over the current selection it switches the tool to
    // moving, and the press would then begin a drag. Tests that want a fresh selection therefore
    // click on empty ground first.
    EXPECT_EQ(S_OK, tool_->OnMouseMove(0, shift, Px(x), Py(y)));
    EXPECT_EQ(S_OK, tool_->OnMouseDown(1, shift, Px(x), Py(y)));
    EXPECT_EQ(S_OK, tool_->OnMouseUp(1, shift, Px(x), Py(y)));
  }
  // Must start away from the current selection, since a press there drags it. The move with the
  // button held is what tells this from a click.
  void Rectangle(double x0, double y0, double x1, double y1, SHORT shift = 0) {
    EXPECT_EQ(S_OK, tool_->OnMouseMove(0, shift, Px(x0), Py(y0)));
    EXPECT_EQ(S_OK, tool_->OnMouseDown(1, shift, Px(x0), Py(y0)));
    EXPECT_EQ(S_OK, tool_->OnMouseMove(1, shift, Px(x1), Py(y1)));
    EXPECT_EQ(S_OK, tool_->OnMouseUp(1, shift, Px(x1), Py(y1)));
  }
  void Hover(double x, double y) { EXPECT_EQ(S_OK, tool_->OnMouseMove(0, 0, Px(x), Py(y))); }
  // Hovers at the start (entering the move mode), presses there and moves to the end.
  void StartDrag(double x0, double y0, double x1, double y1) {
    // Without this move the tool would still be in its selecting state and the press would begin a
    // rectangle. The button stays down at the end, so a caller can finish with a release elsewhere
    // or with Enter.
    Hover(x0, y0);
    EXPECT_EQ(S_OK, tool_->OnMouseDown(1, 0, Px(x0), Py(y0)));
    EXPECT_EQ(S_OK, tool_->OnMouseMove(1, 0, Px(x1), Py(y1)));
  }
  void Drag(double x0, double y0, double x1, double y1) {
    StartDrag(x0, y0, x1, y1);
    EXPECT_EQ(S_OK, tool_->OnMouseUp(1, 0, Px(x1), Py(y1)));
  }
  // Hands over the events and empties the list, so each check sees what happened since the
  // previous call.
  std::vector<std::string> TakeEvents() { return std::exchange(sink_->events, {}); }

  ComPtr<IMap> map_;
  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> parcels_, roads_, labels_;
  ComPtr<ILayer> parcelLayer_, roadLayer_, labelLayer_;
  LONG a_ = 0, b_ = 0, road_ = 0, text_ = 0;
  ComPtr<IEditProvider> provider_;
  ComPtr<IEditTool> tool_;
  ComPtr<kest::test::CEventSink> sink_;
  ComPtr<IConnectionPoint> point_;
  // Identifies the connection made in SetUp and is needed to take it down again.
  ULONG_PTR cookie_ = 0;
  kest::test::LogCapture log_;
};

const Box kParcelA{10, 10, 30, 30};
const Box kTextBox{60, 60, 69.6, 68};

// Three pixels are 1.5 map units to each side. A click at y = 58.5 searches 57 to 60 and touches
// the road lying at y = 60; at y = 58 the search ends at 59.5 and misses it.
TEST_F(SelectFeatureToolTest, AClickSelectsWithABoxOfThreePixelsAndReplacesTheSelection) {
  Activate();
  struct Case {
    const char* what;
    // Coordinates are multiples of 0.5, so they fall on whole pixels and the boxes can be compared
    // exactly: y = 58.5 is row (100 - 58.5) / 0.5 = 83.
    double x, y;  // map point of the click
    std::vector<LONG> parcels, roads;
  } cases[] = {
      {"inside parcel A", 20, 20, {a_}, {}},
      {"the box's edge touches the road", 20, 58.5, {}, {road_}},
      {"one pixel further the box misses it", 20, 58, {}, {}},
      {"nothing under the pointer", 50, 45, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Empties the selection left by the previous case, so the next press finds nothing to drag.
    Click(50, 45);
    Click(70, 20);  // a selection the click must replace
    ASSERT_EQ(std::vector<LONG>{b_}, Selected(parcelLayer_.get()));
    TakeEvents();
    ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));

    Click(c.x, c.y);
    EXPECT_EQ(c.parcels, Selected(parcelLayer_.get()));
    EXPECT_EQ(c.roads, Selected(roadLayer_.get()));
    EXPECT_EQ(static_cast<LONG>(c.parcels.size() + c.roads.size()), FeatureCount());
    EXPECT_EQ(Events{"selection"}, TakeEvents());  // also when nothing was hit
    // For the click at (20, 20) this is 18.5 to 21.5 both ways. The single expected area shows
    // that deselecting parcel B asks for no area redraw of its own.
    const Box box{c.x - 1.5, c.y - 1.5, c.x + 1.5, c.y + 1.5};
    EXPECT_EQ((std::vector<std::pair<Box, LONG>>{{box, 1}}), Redrawn());
  }
}

// Touching is enough: the rectangle covers a corner of the parcel and a stretch of the road, and
// contains neither. The expected area follows from the envelope of both, 10 to 40 by 10 to 60,
// grown to 8.5 to 41.5 by 8.5 to 61.5; the rectangle reaches further up and lifts the top to 65.
TEST_F(SelectFeatureToolTest, ARectangleSelectsWhatItMeetsAndRedrawsItWithTheSelection) {
  Activate();
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
  Rectangle(25, 25, 35, 65);  // over a corner of parcel A and the end of the road
  EXPECT_EQ(std::vector<LONG>{a_}, Selected(parcelLayer_.get()));
  EXPECT_EQ(std::vector<LONG>{road_}, Selected(roadLayer_.get()));
  EXPECT_EQ(2, FeatureCount());
  EXPECT_EQ(Events{"selection"}, TakeEvents());
  // The rectangle united with the selection's envelope grown by 3 pixels.
  EXPECT_EQ((std::vector<std::pair<Box, LONG>>{{{8.5, 8.5, 41.5, 65}, 2}}), Redrawn());
  // The rubber band is drawn over the map, so it must have been taken off again by the time the
  // rectangle ends.
  EXPECT_TRUE(kest::platform::GetDrawLog(map_.get())->OverlayClean());

  ComPtr<IUnknown> shapes;
  // The geometries are kept in step with the features, one for each, because a drag pairs them up
  // when it stores.
  ASSERT_EQ(S_OK, tool_->get_Geometries(shapes.put()));
  LONG n = 0;
  ASSERT_EQ(S_OK, shapes.As<IGeometryCollection>()->get_GeometryCount(&n));
  EXPECT_EQ(2, n);
}

// The modifier value is a bit set, 1 for Shift and 2 for Ctrl. The value 3 must replace, so
// testing the Ctrl bit alone would not be enough.
TEST_F(SelectFeatureToolTest, OnlyCtrlAloneAddsToTheLayersSelections) {
  Activate();
  struct Case {
    const char* what;
    SHORT shift;
    std::vector<LONG> parcels;
  } cases[] = {
      {"no modifier replaces", 0, {b_}},
      {"Ctrl adds", 2, {a_, b_}},
      {"Shift replaces", 1, {b_}},
      {"Shift and Ctrl replace", 3, {b_}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops what the previous case selected; otherwise the click on parcel A could land on the
    // selection and begin a drag.
    Click(50, 45);  // nothing
    Click(20, 20);
    Click(70, 20, c.shift);
    EXPECT_EQ(c.parcels, Selected(parcelLayer_.get()));
    EXPECT_EQ(static_cast<LONG>(c.parcels.size()), FeatureCount());
  }

  // Over the selection, the Ctrl key turns a press into a selection instead of a drag.
  Click(50, 45);
  Click(20, 20);
  Hover(20, 20);
  ASSERT_EQ(static_cast<UINT>(IDC_MOVE_OBJECT_CURSOR), LastCursor());
  // Key 17 is Ctrl. The cursor has to change on the key alone, without a mouse move in between.
  ASSERT_EQ(S_OK, tool_->OnKeyDown(17, 2));
  EXPECT_EQ(static_cast<UINT>(IDC_SELECT_CURSOR), LastCursor());
  Click(70, 20, 2);
  EXPECT_EQ((std::vector<LONG>{a_, b_}), Selected(parcelLayer_.get()));
  // An empty stack proves that the press did not turn into a stored move.
  EXPECT_EQ(0, StackCount());
}

// Layers keep their own selections, and activation reads them. A layer that is hidden or not
// selectable loses its selection rather than just being skipped; the label layer is the control
// whose selection survives in all three cases.
TEST_F(SelectFeatureToolTest, ActivationAdoptsTheSelectionsOfVisibleSelectableLayersOnly) {
  struct Case {
    const char* what;
    VARIANT_BOOL visible, selectable;
    bool kept;
  } cases[] = {
      {"visible and selectable", VARIANT_TRUE, VARIANT_TRUE, true},
      {"hidden", VARIANT_FALSE, VARIANT_TRUE, false},
      {"not selectable", VARIANT_TRUE, VARIANT_FALSE, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new tool for each case, so what it holds can only come from this activation.
    tool_ = NewTool();
    Preselect(parcelLayer_.get(), parcels_.get(), a_);
    Preselect(labelLayer_.get(), labels_.get(), text_);
    // Changed after the feature was added to the selection, so at activation the layer has a
    // selection that the user can no longer see or pick.
    ASSERT_EQ(S_OK, parcelLayer_->put_Visible(c.visible));
    ASSERT_EQ(S_OK, parcelLayer_->put_Selectable(c.selectable));
    Activate();
    EXPECT_EQ(c.kept ? std::vector<LONG>{a_} : std::vector<LONG>{}, Selected(parcelLayer_.get()));
    EXPECT_EQ(std::vector<LONG>{text_}, Selected(labelLayer_.get()));
    // The count is 1 although two objects are selected when the parcel is kept, because the text
    // is held separately.
    EXPECT_EQ(c.kept ? 1 : 0, FeatureCount());
    Hover(20, 20);
    EXPECT_EQ(c.kept ? IDC_MOVE_OBJECT_CURSOR : IDC_SELECT_CURSOR, LastCursor());
    // The layer is shared by the cases and has to be back in its normal state before the next one
    // selects in it.
    ASSERT_EQ(S_OK, parcelLayer_->put_Visible(VARIANT_TRUE));
    ASSERT_EQ(S_OK, parcelLayer_->put_Selectable(VARIANT_TRUE));
    ASSERT_EQ(S_OK, tool_->Deactivate());
  }
}

// The hit test differs by kind. A parcel is hit strictly inside its grown envelope, so x = 31 hits
// and x = 31.5 does not. A text is hit on its own outline without that margin: grown by 1.5, the
// outline would reach 71.1 and x = 71 would hit.
TEST_F(SelectFeatureToolTest, TheMoveCursorShowsOnlyOverTheSelection) {
  Activate();
  Click(20, 20);     // parcel A; its envelope grown by 3 pixels reaches 8.5 .. 31.5
  Click(61, 61, 2);  // and the text at its anchor; its outline is 60 .. 69.6 x 60 .. 68
  struct Case {
    const char* what;
    double x, y;
    UINT cursor;
  } cases[] = {
      {"inside the parcel", 20, 20, IDC_MOVE_OBJECT_CURSOR},
      {"within 3 pixels of its edge", 31, 20, IDC_MOVE_OBJECT_CURSOR},
      {"on the border of the grown envelope", 31.5, 20, IDC_SELECT_CURSOR},
      {"on the text's outline away from its anchor", 68, 66, IDC_MOVE_OBJECT_CURSOR},
      {"beside the text", 71, 66, IDC_SELECT_CURSOR},
      {"on an unselected parcel", 70, 20, IDC_SELECT_CURSOR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Hover(c.x, c.y);
    EXPECT_EQ(c.cursor, LastCursor());
  }
}

// Follows one move through every place it shows up: database, event, stack, redraw and overlay. It
// then checks that undo and redo, reached through either interface, keep the tool's own copy of
// the shape in line with the database.
TEST_F(SelectFeatureToolTest, ADragStoresTheMovedFeatureAsOneUndoableOperation) {
  Activate();
  Click(20, 20);
  TakeEvents();
  std::vector<Box> storedAtEvent;
  // Reads the database while the event is being delivered, which is how the order of event and
  // store becomes visible. The hook stays set, so the list has to be compared before the next drag
  // adds to it.
  sink_->onShape = [&](IUnknown*) { storedAtEvent.push_back(Stored(parcels_.get(), a_)); };
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));

  Drag(20, 20, 25, 22);
  // The offset is (5, 2), the difference between press and release, added to both corners of 10 to
  // 30.
  const Box moved{15, 12, 35, 32};
  EXPECT_EQ(moved, Stored(parcels_.get(), a_));
  EXPECT_EQ(Events{"shape"}, TakeEvents());
  EXPECT_EQ(std::vector<Box>{kParcelA}, storedAtEvent);  // fired before the store
  EXPECT_EQ(1, StackCount());
  EXPECT_EQ(kMoveName, ItemName(0));
  // The old and the new place overlap: their union and the new place are redrawn.
  EXPECT_EQ((std::vector<std::pair<Box, LONG>>{{{8.5, 8.5, 36.5, 33.5}, 1},
                                               {{13.5, 10.5, 36.5, 33.5}, 1}}),
            Redrawn());
  EXPECT_TRUE(kest::platform::GetDrawLog(map_.get())->OverlayClean());

  auto stack = tool_.As<IOperationStack>();
  ASSERT_EQ(S_OK, stack->Undo());
  EXPECT_EQ(kParcelA, Stored(parcels_.get(), a_));
  ASSERT_EQ(S_OK, stack->Redo());
  EXPECT_EQ(moved, Stored(parcels_.get(), a_));
  // A database that cannot take the step back: the failure is passed on, nothing changes.
  kest::fault::Arm("db.write", 1);
  // Goes through the tool as an operation, not as a stack. Both act on the same recorded move, so
  // after this failure the move must still be there to undo.
  EXPECT_TRUE(FAILED(tool_.As<IOperation>()->Undo()));
  kest::fault::Reset();
  EXPECT_EQ(moved, Stored(parcels_.get(), a_));
  ASSERT_EQ(S_OK, tool_.As<IOperation>()->Undo());
  EXPECT_EQ(kParcelA, Stored(parcels_.get(), a_));

  // After the undo the tool grabs and moves the parcel where it is stored now.
  Drag(20, 20, 22, 20);
  // Had the tool kept the moved shape across the undo, the drag would have started from {15, 12,
  // 35, 32} and ended at {17, 12, 37, 32}.
  EXPECT_EQ((Box{12, 10, 32, 30}), Stored(parcels_.get(), a_));
  EXPECT_EQ(1, StackCount());  // the undone move was cut off
}

// With no overlap a union would redraw the empty ground in between, so the frames are redrawn one
// by one. The old frame of 8.5 to 31.5 becomes 7 to 33, the new one of 58.5 to 81.5 becomes 57 to
// 83.
TEST_F(SelectFeatureToolTest, FarMovesRedrawTheOldAndTheNewPlaceApart) {
  Activate();
  Click(20, 20);
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
  Drag(20, 20, 70, 70);
  EXPECT_EQ((Box{60, 60, 80, 80}), Stored(parcels_.get(), a_));
  // Both frames grown by a further 3 pixels.
  EXPECT_EQ((std::vector<std::pair<Box, LONG>>{{{7, 7, 33, 33}, 1}, {{57, 57, 83, 83}, 1}}),
            Redrawn());
}

// A release at the place of the press does not end the drag; the selection then follows the
// pointer with no button held. The offset still counts from the first press: 24 - 20 = 4 puts the
// parcel at 14. Counted from the ignored press at 23 it would be 1.
TEST_F(SelectFeatureToolTest, APressWithoutMovementLeavesTheDragRunningUntilTheNextRelease) {
  Activate();
  Click(20, 20);
  Hover(20, 20);
  ASSERT_EQ(S_OK, tool_->OnMouseDown(1, 0, Px(20), Py(20)));
  ASSERT_EQ(S_OK, tool_->OnMouseUp(1, 0, Px(20), Py(20)));
  EXPECT_EQ(0, StackCount());
  EXPECT_EQ(S_OK, tool_->OnMouseMove(0, 0, Px(23), Py(20)));
  EXPECT_EQ(S_OK, tool_->OnMouseDown(1, 0, Px(23), Py(20)));  // ignored
  // Nothing reaches the database while the pointer moves; the store waits for the release.
  EXPECT_EQ(kParcelA, Stored(parcels_.get(), a_));
  EXPECT_EQ(S_OK, tool_->OnMouseUp(1, 0, Px(24), Py(20)));
  EXPECT_EQ((Box{14, 10, 34, 30}), Stored(parcels_.get(), a_));
  EXPECT_EQ(1, StackCount());
}

// The shapes were stored at the last move, the selection frames moved to the release: after a
// release away from the last move the two disagreed, and the pointer over the stored parcel was
// not over the selection. Both go by the release.
TEST_F(SelectFeatureToolTest, ShapesAndFramesMoveByTheOffsetOfTheRelease) {
  Activate();
  Click(20, 20);
  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
  StartDrag(20, 20, 25, 22);
  // The last move was at offset (5, 2) and the release is at (50, 50), with no move in between, so
  // the two candidates for the offset give clearly different results.
  EXPECT_EQ(S_OK, tool_->OnMouseUp(1, 0, Px(70), Py(70)));
  EXPECT_EQ((Box{60, 60, 80, 80}), Stored(parcels_.get(), a_));
  EXPECT_EQ((std::vector<std::pair<Box, LONG>>{{{7, 7, 33, 33}, 1}, {{57, 57, 83, 83}, 1}}),
            Redrawn());
  // The point (20, 20) lies both in the old place and in the one the last move would give, 15 to
  // 35 by 12 to 32. A frame left at either of them would show the move cursor there.
  const struct {
    const char* what;
    double x, y;
    UINT cursor;
  } cases[] = {
      {"inside the stored parcel", 78, 78, IDC_MOVE_OBJECT_CURSOR},
      {"where the last move would have put it", 20, 20, IDC_SELECT_CURSOR},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Hover(c.x, c.y);
    EXPECT_EQ(c.cursor, LastCursor());
  }
}

// A text is selected through its anchor but grabbed anywhere on its outline. The drag starts at
// (68, 66), away from the anchor, and still shifts the anchor by the plain offset of 5, from 60 to
// 65.
TEST_F(SelectFeatureToolTest, TextsAreGrabbedOnTheirOutlineAndMovedByTheTextFeedback) {
  Activate();
  Click(60, 60);  // at the text's anchor
  EXPECT_EQ(std::vector<LONG>{text_}, Selected(labelLayer_.get()));
  // Here the collection exists and is empty, whereas the geometries below are missing altogether.
  // A caller has to be ready for both answers.
  EXPECT_EQ(0, FeatureCount());
  ComPtr<IUnknown> shapes;
  ASSERT_EQ(S_OK, tool_->get_Geometries(shapes.put()));
  EXPECT_FALSE(shapes);  // no ordinary feature was ever gathered
  TakeEvents();

  ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
  Drag(68, 66, 73, 66);
  EXPECT_EQ((Box{65, 60, 65, 60}), Stored(labels_.get(), text_));
  EXPECT_EQ(Events{"shape"}, TakeEvents());
  bool textFeedback = false;
  for (const auto& e : kest::platform::GetDrawLog(map_.get())->entries)
    textFeedback |= e.event == DrawEvent::kFeedbackStart && e.source == "MoveTextFeedback";
  EXPECT_TRUE(textFeedback);
  EXPECT_EQ(0.0, DrawingScale());
  // Only the text's frame was redrawn, at its old and its new place.
  EXPECT_EQ((std::vector<std::pair<Box, LONG>>{{{60, 60, 74.6, 68}, 1}, {{65, 60, 74.6, 68}, 1}}),
            Redrawn());
  // The parcel was never selected and stays.
  EXPECT_EQ(kParcelA, Stored(parcels_.get(), a_));
}

// Guards the pairing of texts with their moved places: an entry without a shape must not shift the
// others by one, or the first moved place would go to the wrong text.
TEST_F(SelectFeatureToolTest, ATextWithoutShapeDoesNotTakeTheMoveOfAnother) {
  // A text stored without a shape, then a text at (40, 80): the bare one comes first.
  ASSERT_EQ(S_OK, db_->StartEditOperation());
  ComPtr<IFeature> bare;
  ASSERT_EQ(S_OK, labels_->CreateFeature(bare.put()));
  ASSERT_EQ(S_OK, bare->Store());
  LONG bareOid = 0;
  ASSERT_EQ(S_OK, bare->get_OID(&bareOid));
  const LONG second = StoreText("CD", 40, 80);
  ASSERT_EQ(S_OK, db_->StopEditOperation());
  // The bare text must have the lower id for the case to mean anything; only if it comes first
  // could it take the place meant for the second.
  ASSERT_LT(bareOid, second);
  // The bare text has no place on the map to click, so both are put into the layer's selection
  // directly and adopted by the activation.
  Preselect(labelLayer_.get(), labels_.get(), bareOid);
  Preselect(labelLayer_.get(), labels_.get(), second);

  Activate();
  Drag(45, 84, 50, 84);
  EXPECT_EQ((Box{45, 80, 45, 80}), Stored(labels_.get(), second));
  ComPtr<IFeature> stored;
  ASSERT_EQ(S_OK, labels_->GetFeature(bareOid, stored.put()));
  ComPtr<IGeometry> shape;
  ASSERT_EQ(S_OK, stored->get_Shape(shape.put()));
  // Starts as true so that no shape at all counts as empty; only a shape that exists is asked.
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (shape) {
    ASSERT_EQ(S_OK, shape->get_IsEmpty(&empty));
  }
  EXPECT_EQ(VARIANT_TRUE, empty);
  EXPECT_EQ(1, StackCount());
}

// The rectangle meets both parcels, the road and the text's anchor. Three of the four count as
// ordinary features, yet all four move by (5, 0), fire an event each and come back with a single
// undo.
TEST_F(SelectFeatureToolTest, EveryKindOfSelectedFeatureMovesByTheSameOffsetInOneOperation) {
  Activate();
  Rectangle(5, 5, 75, 75);
  EXPECT_EQ(3, FeatureCount());
  TakeEvents();
  Drag(20, 20, 25, 20);
  EXPECT_EQ((Box{15, 10, 35, 30}), Stored(parcels_.get(), a_));
  EXPECT_EQ((Box{65, 10, 85, 30}), Stored(parcels_.get(), b_));
  EXPECT_EQ((Box{15, 60, 45, 60}), Stored(roads_.get(), road_));
  EXPECT_EQ((Box{65, 60, 65, 60}), Stored(labels_.get(), text_));
  EXPECT_EQ((Events{"shape", "shape", "shape", "shape"}), TakeEvents());
  EXPECT_EQ(1, StackCount());
  ASSERT_EQ(S_OK, tool_.As<IOperationStack>()->Undo());
  EXPECT_EQ(kParcelA, Stored(parcels_.get(), a_));
  EXPECT_EQ((Box{60, 60, 60, 60}), Stored(labels_.get(), text_));
}

// Enter in the middle of a drag stores at the last pointer place. The text case also watches the
// display's drawing scale, which is changed for the drag and has to be 0 again however the drag
// ends.
TEST_F(SelectFeatureToolTest, FinishingDuringADragStoresItOnceAndPutsTheDrawingScaleBack) {
  struct Case {
    const char* what;
    // Two places are needed because a text is picked at its anchor and grabbed at another point of
    // its outline; for the parcel they coincide.
    double clickX, clickY;  // where it is selected
    double x, y;            // where the selection is grabbed
    IFeatureClass* cls;
    LONG oid;
    Box before, after;
    double dragScale;  // the display's drawing scale while the selection is dragged
  } cases[] = {
      {"a parcel", 20, 20, 20, 20, parcels_.get(), a_, kParcelA, {15, 10, 35, 30}, 0},
      {"a text", 60, 60, 68, 66, labels_.get(), text_, {60, 60, 60, 60}, {65, 60, 65, 60}, 2000},
  };
  // Texts are drawn and measured at the map's reference scale during their drag.
  ASSERT_EQ(S_OK, map_->put_ReferenceScale(2000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a tool with an empty stack, so the count of 1 below belongs to this move
    // alone.
    tool_ = NewTool();
    Activate();
    Click(c.clickX, c.clickY);
    StartDrag(c.x, c.y, c.x + 5, c.y);
    EXPECT_EQ(c.dragScale, DrawingScale());
    ASSERT_EQ(S_OK, tool_->OnKeyDown(13, 0));
    EXPECT_EQ(c.after, Stored(c.cls, c.oid));
    EXPECT_EQ(0.0, DrawingScale());
    // The value 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so the check also proves that the
    // call wrote to it.
    VARIANT_BOOL flag = 7;
    ASSERT_EQ(S_OK, tool_->get_Finished(&flag));
    EXPECT_EQ(VARIANT_TRUE, flag);
    ASSERT_EQ(S_OK, tool_->get_Active(&flag));
    EXPECT_EQ(0, flag);
    // A finished tool turns input away with S_FALSE, which is not a failure code; a host has to
    // compare with S_OK to notice.
    EXPECT_EQ(S_FALSE, tool_->OnMouseMove(0, 0, Px(c.x), Py(c.y)));
    EXPECT_EQ(1, StackCount());

    // A stack undo takes the move back and lets the tool take input again; the release that
    // follows must not store the finished drag a second time.
    ASSERT_EQ(S_OK, tool_.As<IOperationStack>()->UndoStep());
    EXPECT_EQ(c.before, Stored(c.cls, c.oid));
    ASSERT_EQ(S_OK, tool_->get_Active(&flag));
    EXPECT_EQ(0, flag);
    ASSERT_EQ(S_OK, tool_->get_Finished(&flag));
    // Finished is cleared while Active still reads 0, and the mouse calls below are accepted all
    // the same. Active alone does not tell whether the tool takes input.
    EXPECT_EQ(VARIANT_FALSE, flag);
    // Uses an offset of 9 instead of the drag's 5, so a second store would leave bounds that match
    // neither before nor after.
    EXPECT_EQ(S_OK, tool_->OnMouseMove(0, 0, Px(c.x + 9), Py(c.y)));
    EXPECT_EQ(S_OK, tool_->OnMouseUp(1, 0, Px(c.x + 9), Py(c.y)));
    EXPECT_EQ(c.before, Stored(c.cls, c.oid));
    EXPECT_EQ(1, StackCount());
    ASSERT_EQ(S_OK, tool_->Deactivate());
  }
}

// Finishing with nothing dragged still leaves one entry on the stack and marks the tool finished,
// but the features stay untouched. The entry has no name, in contrast to a real move.
TEST_F(SelectFeatureToolTest, FinishingWithoutADragRecordsAnEmptyNamedOperation) {
  struct Case {
    const char* what;
    std::function<HRESULT(IEditTool*)> finish;
  } cases[] = {
      {"Enter", [](IEditTool* t) { return t->OnKeyDown(13, 0); }},
      {"right button", [](IEditTool* t) { return t->OnMouseDown(2, 0, 10, 10); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tool_ = NewTool();
    Activate();
    EXPECT_EQ(S_OK, c.finish(tool_.get()));
    VARIANT_BOOL finished = 0;
    ASSERT_EQ(S_OK, tool_->get_Finished(&finished));
    EXPECT_EQ(VARIANT_TRUE, finished);
    EXPECT_EQ(1, StackCount());
    EXPECT_EQ(u"", ItemName(0));
    EXPECT_EQ(kParcelA, Stored(parcels_.get(), a_));
  }
}

// Each case spoils the move in its own way between selecting and dragging. A failure at any step
// must leave the stored parcel, the stack and the tool's own shapes as they were before the drag.
// The last case succeeds and leaves the parcel changed, so it has to stay last: the others expect
// the parcel at its original place.
TEST_F(SelectFeatureToolTest, AMoveThatCannotBeStoredIsAbortedAsAWhole) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    Box stored;  // parcel A after the drag
    std::vector<LONG> reports;
  } cases[] = {
      {"the store fails",
       [&] { sink_->onShape = [](IUnknown*) { kest::fault::Arm("db.write", 1); }; },
       kParcelA,
       {kSaveFailed}},
      {"the moved shape is missing",
       [&] { EXPECT_EQ(S_FALSE, tool_->put_Geometries(MakeBag({}).get())); },
       kParcelA,
       {kSaveFailed}},
      {"the feature refuses the moved shape",
       [&] {
         // A point is offered for a feature of a polygon class, so the failure comes when the
         // shape is put, before any store. S_FALSE does not mean the collection was ignored; the
         // drag uses it.
         EXPECT_EQ(S_FALSE,
                   tool_->put_Geometries(MakeBag({MakePoint(20, 20).As<IGeometry>()}).get()));
       },
       kParcelA,
       {kSaveFailed}},
      {"the store fails with a code of another platform",
       [&] {
         auto features = kest::test::New<IFeatureCollection>(CLSID_FeatureCollection);
         // Has the same outline as parcel A, so grabbing at (20, 20) works as usual and only the
         // store fails. Its code does not come from the database.
         auto fake = kest::MakeObject<CUnstorableFeature>(
             MakePolygon({{{10, 10}, {10, 30}, {30, 30}, {30, 10}, {10, 10}}}));
         ASSERT_EQ(S_OK, features->Add(static_cast<IFeature*>(fake.get())));
         EXPECT_EQ(S_OK, tool_->put_Features(features.get()));
       },
       kParcelA,
       {kSaveFailed}},
      {"a given collection is what the drag moves",
       [&] {
         // The given square takes the place of the parcel's own shape: 0 to 5 moved by 5 gives 5
         // to 10 in x, and that is what gets stored for parcel A.
         EXPECT_EQ(S_FALSE,
                   tool_->put_Geometries(
                       MakeBag({MakePolygon({{{0, 0}, {0, 5}, {5, 5}, {5, 0}, {0, 0}}})}).get()));
       },
       {5, 0, 10, 5},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Deactivating empties the stack, so the counts below start from zero. It answers S_OK in the
    // first round too, when the tool has not been activated yet.
    ASSERT_EQ(S_OK, tool_->Deactivate());
    sink_->onShape = nullptr;
    Activate();
    Click(50, 45);
    Click(20, 20);
    c.prepare();
    // Comes after the preparation, so the codes checked below are the drag's own.
    log_.Clear();
    Drag(20, 20, 25, 20);
    sink_->onShape = nullptr;
    // Clears a fault that the drag may not have used up, before the checks read the database and
    // the second drag writes to it.
    kest::fault::Reset();
    EXPECT_EQ(c.stored, Stored(parcels_.get(), a_));
    EXPECT_EQ(c.reports, log_.Codes());
    // An aborted move leaves no entry, so the user is never offered an undo for something that did
    // not happen.
    EXPECT_EQ(c.reports.empty() ? 1 : 0, StackCount());
    if (c.reports.empty()) continue;

    // The tool holds the stored shape again: the next drag starts from it.
    ComPtr<IUnknown> shapes;
    ASSERT_EQ(S_OK, tool_->get_Geometries(shapes.put()));
    ComPtr<IGeometry> first;
    ASSERT_EQ(S_OK, shapes.As<IGeometryCollection>()->get_Geometry(0, first.put()));
    EXPECT_EQ(kParcelA, BoundsOf(first.get()));
    Drag(20, 20, 22, 20);
    EXPECT_EQ((Box{12, 10, 32, 30}), Stored(parcels_.get(), a_));
    // Returns the parcel to its original place, from which the next case starts.
    ASSERT_EQ(S_OK, tool_.As<IOperationStack>()->Undo());
  }
}

// Fixes the exact answers that callers may depend on, including the uneven ones: get_Active writes
// 1 and not VARIANT_TRUE, a null result pointer gives S_FALSE in most calls, E_INVALIDARG for the
// two collections and S_OK for the count.
TEST_F(SelectFeatureToolTest, AnswersAsAnOperationAndAStack) {
  VARIANT_BOOL v = 7;
  ASSERT_EQ(S_OK, tool_.As<IOperation>()->get_IsEmpty(&v));
  EXPECT_EQ(VARIANT_TRUE, v);
  Activate();
  ASSERT_EQ(S_OK, tool_->get_Active(&v));
  EXPECT_EQ(1, v);  // not -1
  ASSERT_EQ(S_OK, tool_.As<IOperation>()->get_IsEmpty(&v));
  // Activation alone makes the operation count as not empty, before anything is selected or moved.
  EXPECT_EQ(VARIANT_FALSE, v);
  kest::Bstr name;
  ASSERT_EQ(S_OK, tool_->get_Name(name.put()));
  EXPECT_EQ(u"SelectFeatureTool", name.view());
  ASSERT_EQ(S_OK, tool_->get_Category(name.put()));
  EXPECT_EQ(u"FeatureTool", name.view());

  Click(20, 20);
  Drag(20, 20, 25, 20);
  auto stack = tool_.As<IOperationStack>();
  ComPtr<IOperation> entry;
  ASSERT_EQ(S_OK, stack->get_Item(0, entry.put()));
  EXPECT_EQ(S_OK, stack->TruncateAfter(nullptr));
  // The tool's stack takes no entries from outside. The entry offered is one it already holds, and
  // the count stays at 1.
  EXPECT_EQ(S_FALSE, stack->Add(entry.get()));
  EXPECT_EQ(1, StackCount());

  struct Case {
    const char* what;
    std::function<HRESULT()> call;
    // The calls run one after another on the active tool, so their order is part of the test, as
    // some of them are setters that are given null.
    HRESULT expected;
  } nullOuts[] = {
      {"get_ActionCursors", [&] { return tool_->get_ActionCursors(nullptr); }, S_FALSE},
      {"put_ActionCursors", [&] { return tool_->put_ActionCursors(nullptr); }, S_FALSE},
      {"get_DrawSymbols", [&] { return tool_->get_DrawSymbols(nullptr); }, S_FALSE},
      {"put_DrawSymbols", [&] { return tool_->put_DrawSymbols(nullptr); }, S_FALSE},
      {"get_Geometries", [&] { return tool_->get_Geometries(nullptr); }, E_INVALIDARG},
      {"get_Features", [&] { return tool_->get_Features(nullptr); }, E_INVALIDARG},
      {"put_Features", [&] { return tool_->put_Features(nullptr); }, S_FALSE},
      {"get_Active", [&] { return tool_->get_Active(nullptr); }, S_FALSE},
      {"get_Name", [&] { return tool_->get_Name(nullptr); }, S_FALSE},
      {"get_Finished", [&] { return tool_->get_Finished(nullptr); }, S_FALSE},
      {"OnDblClick", [&] { return tool_->OnDblClick(); }, S_FALSE},
      {"IOperation::get_Name", [&] { return tool_.As<IOperation>()->get_Name(nullptr); }, S_FALSE},
      {"put_Parent", [&] { return tool_.As<IOperation>()->put_Parent(nullptr); }, S_FALSE},
      {"get_Parent", [&] { return tool_.As<IOperation>()->get_Parent(nullptr); }, S_FALSE},
      {"IOperation::get_CanUndo", [&] { return tool_.As<IOperation>()->get_CanUndo(nullptr); },
       S_FALSE},
      {"get_Count", [&] { return stack->get_Count(nullptr); }, S_OK},
      {"get_CurrentIndex", [&] { return stack->get_CurrentIndex(nullptr); }, S_FALSE},
  };
  for (const Case& c : nullOuts) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.expected, c.call());
  }

  // Deactivating drops the parent stack and leaves an empty, inactive tool with a new stack.
  ComPtr<IOperationStack> host;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_OperationStack, nullptr, CLSCTX_ALL, IID_IOperationStack,
                                   host.put_void()));
  ASSERT_EQ(S_OK, tool_.As<IOperation>()->put_Parent(host.get()));
  // Clearing the tool's stack resets the whole tool, as the checks below show: parent, selection
  // state and activity all go. The stack pointer stays usable because it is the tool itself under
  // another interface.
  ASSERT_EQ(S_OK, stack->Clear());
  ComPtr<IOperationStack> parent;
  ASSERT_EQ(S_OK, tool_.As<IOperation>()->get_Parent(parent.put()));
  EXPECT_FALSE(parent);
  ASSERT_EQ(S_OK, tool_.As<IOperation>()->get_IsEmpty(&v));
  EXPECT_EQ(VARIANT_TRUE, v);
  ASSERT_EQ(S_OK, tool_->get_Active(&v));
  EXPECT_EQ(0, v);
  EXPECT_EQ(0, StackCount());
  EXPECT_EQ(S_FALSE, tool_->OnMouseDown(1, 0, Px(20), Py(20)));
  EXPECT_EQ(S_FALSE, tool_->OnKeyDown(13, 0));
  // The database keeps the move that the tool recorded.
  EXPECT_EQ((Box{15, 10, 35, 30}), Stored(parcels_.get(), a_));
}

// The two kinds of refusal differ. Null and a provider without a map are answered with S_FALSE, an
// object that is no provider with E_POINTER. None of them logs anything, and the tool goes on
// refusing input.
TEST_F(SelectFeatureToolTest, ActivationFailsQuietlyAndLeavesTheToolInactive) {
  ComPtr<IEditProvider> mapless;
  ASSERT_EQ(S_OK, CoCreateInstance(CLSID_EditProvider, nullptr, CLSCTX_ALL, IID_IEditProvider,
                                   mapless.put_void()));
  struct Case {
    const char* what;
    IUnknown* argument;
    HRESULT expected;
  } cases[] = {
      {"null", nullptr, S_FALSE},
      {"a provider without a map", mapless.get(), S_FALSE},
      {"an object that is no provider", map_.get(), E_POINTER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    log_.Clear();
    EXPECT_EQ(c.expected, tool_->Activate(c.argument));
    EXPECT_TRUE(log_.Codes().empty());
    VARIANT_BOOL active = 7;
    ASSERT_EQ(S_OK, tool_->get_Active(&active));
    EXPECT_EQ(0, active);
    EXPECT_EQ(S_FALSE, tool_->OnMouseDown(1, 0, 10, 10));
  }
}

// The routine that loads the cursors for selecting in place of the tool's list.
TEST_F(SelectFeatureToolTest, LoadSelectCursorsReplacesTheCursorList) {
  // The routine is not part of any interface, so the test needs the class itself. The cast holds
  // because the tool was created from this module's own class.
  auto* select = static_cast<CSelectFeatureTool*>(tool_.get());
  // The routine answers 1 on success, not an HRESULT of S_OK.
  EXPECT_EQ(1, select->LoadSelectCursors());
  ComPtr<IActionCursors> cursors;
  ASSERT_EQ(S_OK, tool_->get_ActionCursors(cursors.put()));
  const struct {
    const char16_t* name;
    UINT resource;
  } expected[] = {
      {u"DrawCursor", IDC_SELECT_CURSOR},
      {u"SelectCursor", IDC_SELECT_CURSOR},
      {u"MoveObjectCursor", IDC_MOVE_OBJECT_CURSOR},
  };
  LONG count = 0;
  ASSERT_EQ(S_OK, cursors->get_Count(&count));
  ASSERT_EQ(3, count);  // the default list's other cursors are gone
  for (LONG i = 0; i < count; ++i) {
    SCOPED_TRACE(i);
    kest::Bstr name;
    ASSERT_EQ(S_OK, cursors->get_Name(i, name.put()));
    EXPECT_EQ(std::u16string(expected[i].name), std::u16string(name.view()));
    kest::Variant key;
    key.vt = VT_BSTR;
    // Cursors are fetched by name and not by index, so this checks both the order of the list and
    // the link from each name to its cursor.
    key.bstrVal = SysAllocString(expected[i].name);
    HCURSOR cursor = nullptr;
    ASSERT_EQ(S_OK, cursors->get_Item(key, &cursor));
    ASSERT_TRUE(cursor);
    EXPECT_EQ(expected[i].resource, cursor->resource_id);
  }
}

// The free routine that reads a geometry's coordinate arrays.
TEST_F(SelectFeatureToolTest, ReadGeometryArraysReadsBothArrays) {
  const struct {
    const char* what;
    ComPtr<IGeometry> geometry;
    HRESULT result;
    LONG coordinates, counts;  // type, part count, one size a part, one code a point
  } cases[] = {
      {"a polyline of three vertices", MakePolyline({{{0, 0}, {1, 0}, {1, 1}}}), S_OK, 6, 6},
      {"a point", MakePoint(2, 3).As<IGeometry>(), S_OK, 2, 4},
      {"a bag, which has no arrays", MakeBag({MakePoint(2, 3).As<IGeometry>()}), E_NOINTERFACE, -1,
       -1},
      {"no geometry", nullptr, E_INVALIDARG, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both start at -1, which the failing cases expect to find again: on an error the results are
    // left unwritten.
    LONG coordinates = -1, counts = -1;
    EXPECT_EQ(c.result, ReadGeometryArrays(c.geometry.get(), &coordinates, &counts));
    EXPECT_EQ(c.coordinates, coordinates);
    EXPECT_EQ(c.counts, counts);
  }
  // Both result pointers may be left out, and the call still succeeds.
  EXPECT_EQ(S_OK, ReadGeometryArrays(MakePoint(0, 0).get()));
}

// A sink may deactivate the tool inside the selection event of a click or a rectangle: the tool
// is then reset (inactive, nothing inverted on the screen) and works again once activated.
TEST_F(SelectFeatureToolTest, ASinkThatDeactivatesTheToolOnASelection) {
  const struct {
    const char* name;
    std::function<void()> select;
  } cases[] = {
      {"a click", [&] { Click(20, 20); }},
      {"a rectangle", [&] { Rectangle(5, 5, 35, 35); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bool deactivated = false;
    sink_->onSelection = [&] {
      // Lets the hook act once per case, so a further selection event can't deactivate the tool
      // again.
      if (deactivated) return;
      deactivated = true;
      EXPECT_EQ(S_OK, tool_->Deactivate());
    };
    Activate();
    c.select();
    EXPECT_TRUE(deactivated);
    VARIANT_BOOL active = 7;
    ASSERT_EQ(S_OK, tool_->get_Active(&active));
    EXPECT_EQ(0, active);
    EXPECT_TRUE(kest::platform::GetDrawLog(map_.get())->OverlayClean());
    // The hook refers to a local of this round of the loop and must be gone before the round ends.
    // It would also get in the way of the click below, which checks that the tool works normally
    // again.
    sink_->onSelection = nullptr;
    Activate();
    Click(20, 20);
    EXPECT_EQ(std::vector<LONG>{a_}, Selected(parcelLayer_.get()));
    ASSERT_EQ(S_OK, tool_->Deactivate());
  }
}

}  // namespace
}  // namespace kest::edit
