// The build-by-point tool driven as a host drives it: an edit provider on a map of the display
// component and a GeoPackage of the data component with a parcel (polygon) layer as the current
// layer; boundary lines given as geometries or features form faces through the platform's face
// builder, clicks in window pixels build one parcel per face, undo and redo through the tool keep
// the used faces in step, failed stores, and the tool taking its parcels back when it is
// deactivated or destroyed.
#include "feature/build_by_point_tool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>
#include <vector>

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
#include "support/test_objects.h"

namespace kest::edit {
namespace {

using kest::ComPtr;
using kest::platform::DrawEvent;
using kest::test::MakeBag;
using kest::test::MakePolyline;

// The map is 200 x 200 pixels over [0, 100] x [0, 100]: a pixel is 0.5 map units, y grows down.
using kest::test::Px;
using kest::test::Py;

constexpr LONG kSaveFailed = 0x311712;

struct Box {
  double xmin, ymin, xmax, ymax;
  friend bool operator==(const Box&, const Box&) = default;
};
std::ostream& operator<<(std::ostream& os, const Box& b) {
  return os << "[" << b.xmin << " " << b.ymin << " " << b.xmax << " " << b.ymax << "]";
}
using Boxes = std::vector<Box>;
using Events = std::vector<std::string>;

// A square split by a vertical line: two faces side by side.
const Box kLeft{10, 10, 30, 50};
const Box kRight{30, 10, 50, 50};

class BuildByPointToolTest : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(S_OK, kest::test::UsePlatform());
    ASSERT_EQ(S_OK, kest::test::UseModuleClasses());
    ASSERT_EQ(S_OK, kest::platform::CreateMap(200, 200, 0, 0, 100, 100, map_.put()));
    ASSERT_EQ(S_OK,
              kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db_.put()));
    kest::platform::FeatureClassSpec spec;
    spec.name = u"parcels";
    spec.shape_type = kGeometryPolygon;
    spec.fields.push_back({u"name", kFieldString, {}, false});
    kest::platform::FieldSpec owner{u"owner", kFieldString, {}, false};
    owner.default_value.vt = VT_BSTR;
    owner.default_value.bstrVal = SysAllocString(u"city");
    spec.fields.push_back(owner);
    spec.fields.push_back({u"code", kFieldString, {}, true});
    spec.fields.push_back({u"area", kFieldLong, {}, false});
    ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db_.get(), spec, parcels_.put()));
    spec = {};
    spec.name = u"lines";
    spec.shape_type = kGeometryPolyline;
    ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db_.get(), spec, lines_.put()));
    ASSERT_EQ(S_OK, kest::platform::MakeLayer(parcels_.get(), VARIANT_TRUE, VARIANT_TRUE, nullptr,
                                              parcelLayer_.put()));
    ASSERT_EQ(S_OK, kest::platform::MakeLayer(lines_.get(), VARIANT_TRUE, VARIANT_TRUE, nullptr,
                                              lineLayer_.put()));
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_EditProvider, nullptr, CLSCTX_ALL, IID_IEditProvider,
                                     provider_.put_void()));
    ASSERT_EQ(S_OK, provider_->put_Map(map_.get()));
    ASSERT_EQ(S_OK, provider_->StartEditing(db_.get()));
    auto layers = provider_.As<IEditLayers>();
    ASSERT_EQ(S_OK, layers->AddLayer(parcelLayer_.get()));
    ASSERT_EQ(S_OK, layers->AddLayer(lineLayer_.get()));
    ASSERT_EQ(S_OK, layers->put_CurrentLayer(parcelLayer_.get()));
    sink_ = kest::MakeObject<kest::test::CEventSink>();
    tool_ = NewTool();
    ASSERT_TRUE(tool_);
  }
  void TearDown() override {
    kest::fault::Reset();
    tool_ = nullptr;
    if (db_) (void)db_->StopEditing(VARIANT_FALSE);
  }

  // A new tool with the sink connected.
  ComPtr<IEditTool> NewTool() {
    ComPtr<IEditTool> tool;
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_BuildByPointTool, nullptr, CLSCTX_ALL, IID_IEditTool,
                                     tool.put_void()));
    if (!tool) return tool;
    ComPtr<IConnectionPoint> point;
    EXPECT_EQ(S_OK, tool.As<IConnectionPointContainer>()->FindConnectionPoint(IID_IEditToolEvent,
                                                                              point.put()));
    ULONG_PTR cookie = 0;
    EXPECT_EQ(S_OK, point->Advise(static_cast<IEditToolEvent*>(sink_.get()), &cookie));
    return tool;
  }
  // The outline of the square and the line that splits it.
  static ComPtr<IGeometry> Boundary() {
    return MakeBag({MakePolyline({{{10, 10}, {10, 50}, {50, 50}, {50, 10}, {10, 10}}}),
                    MakePolyline({{{30, 10}, {30, 50}}})});
  }
  // The same lines stored as line features, in their own edit operation.
  ComPtr<IFeatureCollection> BoundaryFeatures(const std::vector<ComPtr<IGeometry>>& shapes) {
    auto features = kest::test::New<IFeatureCollection>(CLSID_FeatureCollection);
    EXPECT_EQ(S_OK, provider_->StartEditOperation());
    for (const auto& shape : shapes) {
      ComPtr<IFeature> f;
      EXPECT_EQ(S_OK, lines_->CreateFeature(f.put()));
      EXPECT_EQ(S_OK, f->put_Shape(shape.get()));
      EXPECT_EQ(S_OK, f->Store());
      EXPECT_EQ(S_OK, features->Add(f.get()));
    }
    ComPtr<IOperation> op;
    EXPECT_EQ(S_OK, provider_->StopEditOperation(op.put()));
    return features;
  }
  // A parcel the host stores in an edit operation of its own, outside the tool; its operation.
  ComPtr<IOperation> StoreHostParcel(const Box& b) {
    EXPECT_EQ(S_OK, provider_->StartEditOperation());
    ComPtr<IFeature> f;
    EXPECT_EQ(S_OK, parcels_->CreateFeature(f.put()));
    EXPECT_EQ(S_OK, f->put_Shape(kest::test::MakePolygon({{{b.xmin, b.ymin},
                                                           {b.xmin, b.ymax},
                                                           {b.xmax, b.ymax},
                                                           {b.xmax, b.ymin},
                                                           {b.xmin, b.ymin}}})
                                     .get()));
    EXPECT_EQ(S_OK, f->Store());
    ComPtr<IOperation> op;
    EXPECT_EQ(S_OK, provider_->StopEditOperation(op.put()));
    return op;
  }
  void Start() {
    ASSERT_EQ(S_OK, tool_->put_Geometries(Boundary().get()));
    ASSERT_EQ(S_OK, tool_->Activate(provider_.get()));
  }
  HRESULT Click(double x, double y) {
    HRESULT hr = tool_->OnMouseDown(1, 0, Px(x), Py(y));
    (void)tool_->OnMouseUp(1, 0, Px(x), Py(y));
    return hr;
  }
  // The envelopes of the stored parcels, by ascending object id.
  Boxes Parcels() {
    Boxes boxes;
    ComPtr<IFeatureCursor> cursor;
    EXPECT_EQ(S_OK, parcels_->Search(nullptr, cursor.put()));
    for (;;) {
      ComPtr<IFeature> f;
      if (!cursor || cursor->NextFeature(f.put()) != S_OK || !f) break;
      ComPtr<IGeometry> shape;
      EXPECT_EQ(S_OK, f->get_Shape(shape.put()));
      ComPtr<IEnvelope> e;
      EXPECT_EQ(S_OK, shape->get_Envelope(e.put()));
      Box b{};
      EXPECT_EQ(S_OK, e->get_XMin(&b.xmin));
      EXPECT_EQ(S_OK, e->get_YMin(&b.ymin));
      EXPECT_EQ(S_OK, e->get_XMax(&b.xmax));
      EXPECT_EQ(S_OK, e->get_YMax(&b.ymax));
      boxes.push_back(b);
    }
    return boxes;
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
  LONG StackCount() {
    LONG n = -1;
    EXPECT_EQ(S_OK, tool_.As<IOperationStack>()->get_Count(&n));
    return n;
  }
  std::vector<std::string> TakeEvents() { return std::exchange(sink_->events, {}); }

  ComPtr<IMap> map_;
  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> parcels_, lines_;
  ComPtr<ILayer> parcelLayer_, lineLayer_;
  ComPtr<IEditProvider> provider_;
  ComPtr<kest::test::CEventSink> sink_;
  ComPtr<IEditTool> tool_;
  kest::test::LogCapture log_;
};

TEST_F(BuildByPointToolTest, EachClickBuildsTheFaceUnderItOnce) {
  Start();
  EXPECT_EQ(VARIANT_TRUE, Active());
  struct Case {
    const char* what;
    double x, y;
    HRESULT result;
    Boxes parcels;
    Events events;
  } cases[] = {
      {"inside the left face", 20, 30, S_OK, {kLeft}, {"created", "shape"}},
      {"the left face again", 25, 40, S_OK, {kLeft}, {}},
      {"outside every face", 70, 70, S_FALSE, {kLeft}, {}},
      {"on the line between the faces", 30, 30, S_FALSE, {kLeft}, {}},
      {"inside the right face", 40, 30, S_OK, {kLeft, kRight}, {"created", "shape"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(S_OK, kest::platform::ClearDrawLog(map_.get()));
    EXPECT_EQ(c.result, Click(c.x, c.y));
    EXPECT_EQ(c.parcels, Parcels());
    EXPECT_EQ(c.events, TakeEvents());
    // A new parcel's area, grown by 3 pixels, is redrawn.
    Boxes redrawn;
    for (const auto& e : kest::platform::GetDrawLog(map_.get())->entries)
      if (e.event == DrawEvent::kRefreshArea)
        redrawn.push_back({e.area.xmin, e.area.ymin, e.area.xmax, e.area.ymax});
    Boxes expected;
    if (!c.events.empty()) {
      const Box& b = c.parcels.back();
      expected.push_back({b.xmin - 1.5, b.ymin - 1.5, b.xmax + 1.5, b.ymax + 1.5});
    }
    EXPECT_EQ(expected, redrawn);
  }
  EXPECT_EQ(2, StackCount());  // one undoable step per click
  EXPECT_TRUE(log_.Codes().empty());
}

TEST_F(BuildByPointToolTest, ANewParcelGetsNoneInItsEmptyWritableStringFields) {
  Start();
  ASSERT_EQ(S_OK, Click(20, 30));
  ComPtr<IFeatureCursor> cursor;
  ASSERT_EQ(S_OK, parcels_->Search(nullptr, cursor.put()));
  ComPtr<IFeature> parcel;
  ASSERT_EQ(S_OK, cursor->NextFeature(parcel.put()));
  ComPtr<IFields> fields;
  ASSERT_EQ(S_OK, parcel->get_Fields(fields.put()));
  struct Case {
    const char16_t* field;
    VARTYPE vt;
    const char16_t* text;
  } cases[] = {
      {u"name", VT_BSTR, u"NONE"},   // empty and writable
      {u"owner", VT_BSTR, u"city"},  // its default value stays
      {u"code", VT_NULL, nullptr},   // read-only
      {u"area", VT_NULL, nullptr},   // not a string
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(kest::Utf16ToUtf8(c.field));
    LONG index = -1;
    kest::Bstr name{std::u16string_view(c.field)};
    ASSERT_EQ(S_OK, fields->FindField(name.get(), &index));
    kest::Variant value;
    ASSERT_EQ(S_OK, parcel->get_Value(index, &value));
    EXPECT_EQ(c.vt, value.vt);
    if (c.text) {
      EXPECT_EQ(std::u16string_view(c.text), kest::BstrView(value.bstrVal));
    }
  }
}

TEST_F(BuildByPointToolTest, ActivationResults) {
  struct Case {
    const char* what;
    std::function<void(BuildByPointToolTest*)> prepare;
    HRESULT result;
    VARIANT_BOOL active;
    Boxes afterClicks;  // after a click into each face of the square
    HRESULT outside;    // a click at (70, 70)
  } cases[] = {
      {"boundary geometries",
       [](BuildByPointToolTest* t) { ASSERT_EQ(S_OK, t->tool_->put_Geometries(Boundary().get())); },
       S_OK,
       VARIANT_TRUE,
       {kLeft, kRight},
       S_FALSE},
      {"boundary features",
       [](BuildByPointToolTest* t) {
         auto features = t->BoundaryFeatures(
             {MakePolyline({{{10, 10}, {10, 50}, {50, 50}, {50, 10}, {10, 10}}}),
              MakePolyline({{{30, 10}, {30, 50}}})});
         ASSERT_EQ(S_OK, t->tool_->put_Features(features.get()));
       },
       S_OK,
       VARIANT_TRUE,
       {kLeft, kRight},
       S_FALSE},
      {"geometries win over features",
       [](BuildByPointToolTest* t) {
         auto features = t->BoundaryFeatures(
             {MakePolyline({{{60, 60}, {60, 80}, {80, 80}, {80, 60}, {60, 60}}})});
         ASSERT_EQ(S_OK, t->tool_->put_Features(features.get()));
         ASSERT_EQ(S_OK, t->tool_->put_Geometries(Boundary().get()));
       },
       S_OK,
       VARIANT_TRUE,
       {kLeft, kRight},
       S_FALSE},
      {"lines that enclose nothing",
       [](BuildByPointToolTest* t) {
         ASSERT_EQ(S_OK,
                   t->tool_->put_Geometries(MakeBag({MakePolyline({{{10, 10}, {50, 50}}})}).get()));
       },
       S_OK,
       VARIANT_FALSE,
       {},
       S_FALSE},
      {"no input", [](BuildByPointToolTest*) {}, S_FALSE, VARIANT_FALSE, {}, S_FALSE},
      {"a line layer as current layer",
       [](BuildByPointToolTest* t) {
         ASSERT_EQ(S_OK, t->tool_->put_Geometries(Boundary().get()));
         ASSERT_EQ(S_OK, t->provider_.As<IEditLayers>()->put_CurrentLayer(t->lineLayer_.get()));
       },
       S_FALSE,
       VARIANT_FALSE,
       {},
       S_FALSE},
      {"not editing",
       [](BuildByPointToolTest* t) {
         ASSERT_EQ(S_OK, t->tool_->put_Geometries(Boundary().get()));
         ASSERT_EQ(S_OK, t->provider_->StopEditing(VARIANT_TRUE));
       },
       E_FAIL,
       VARIANT_FALSE,
       {},
       E_INVALIDARG},  // no map held
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tool_ = NewTool();
    c.prepare(this);
    EXPECT_EQ(c.result, tool_->Activate(provider_.get()));
    EXPECT_EQ(c.active, Active());
    Click(20, 30);
    Click(40, 30);
    EXPECT_EQ(c.outside, Click(70, 70));
    EXPECT_EQ(c.afterClicks, Parcels());
    EXPECT_TRUE(log_.Codes().empty());  // activation reports nothing

    ASSERT_EQ(S_OK, tool_->Deactivate());  // takes the parcels back
    VARIANT_BOOL editing = 0;
    ASSERT_EQ(S_OK, provider_->get_IsEditing(&editing));
    if (!editing) {
      ASSERT_EQ(S_OK, provider_->StartEditing(db_.get()));
      auto layers = provider_.As<IEditLayers>();
      ASSERT_EQ(S_OK, layers->AddLayer(parcelLayer_.get()));
      ASSERT_EQ(S_OK, layers->AddLayer(lineLayer_.get()));
    }
    ASSERT_TRUE(SUCCEEDED(provider_.As<IEditLayers>()->put_CurrentLayer(parcelLayer_.get())));
    ASSERT_EQ(Boxes{}, Parcels());
  }

  // An active tool refuses a second activation without a report.
  tool_ = NewTool();
  Start();
  EXPECT_EQ(S_FALSE, tool_->Activate(provider_.get()));
  EXPECT_EQ(VARIANT_TRUE, Active());
  EXPECT_TRUE(log_.Codes().empty());
}

TEST_F(BuildByPointToolTest, StackUndoAndRedoMoveOneFaceEachAndAnUndoneFaceCanBeBuiltAgain) {
  auto stack = tool_.As<IOperationStack>();
  EXPECT_EQ(S_FALSE, stack->Undo());  // nothing built
  Start();
  EXPECT_EQ(S_FALSE, stack->Undo());
  ASSERT_EQ(S_OK, Click(20, 30));
  ASSERT_EQ(S_OK, Click(40, 30));

  ASSERT_EQ(S_OK, tool_->OnKeyDown(13, 0));  // finished
  EXPECT_EQ(1, Finished());                  // 1, not -1
  EXPECT_EQ(S_OK, stack->Undo());
  EXPECT_EQ(Boxes{kLeft}, Parcels());
  EXPECT_EQ(VARIANT_TRUE, Active());
  EXPECT_EQ(0, Finished());
  EXPECT_EQ(S_OK, stack->UndoStep());
  EXPECT_EQ(Boxes{}, Parcels());
  EXPECT_EQ(S_FALSE, stack->Undo());

  EXPECT_EQ(S_OK, stack->Redo());
  EXPECT_EQ(Boxes{kLeft}, Parcels());
  EXPECT_EQ(S_OK, Click(20, 30));  // the redone face is used again: nothing changes
  EXPECT_EQ(Boxes{kLeft}, Parcels());

  // A click into the face still undone builds it again and cuts what could be redone.
  EXPECT_EQ(S_OK, Click(40, 30));
  EXPECT_EQ((Boxes{kLeft, kRight}), Parcels());
  EXPECT_EQ(S_FALSE, stack->Redo());
  EXPECT_EQ(2, StackCount());
}

TEST_F(BuildByPointToolTest, UndoingTheToolAsAnOperationFreesEveryFace) {
  auto op = tool_.As<IOperation>();
  Start();
  EXPECT_EQ(S_FALSE, op->Undo());
  ASSERT_EQ(S_OK, Click(20, 30));
  ASSERT_EQ(S_OK, Click(40, 30));

  EXPECT_EQ(S_OK, op->Undo());
  EXPECT_EQ(Boxes{}, Parcels());
  EXPECT_EQ(S_OK, op->Redo());
  EXPECT_EQ((Boxes{kLeft, kRight}), Parcels());
  EXPECT_EQ(S_OK, Click(20, 30));  // both faces are used again
  EXPECT_EQ(S_OK, Click(40, 30));
  EXPECT_EQ((Boxes{kLeft, kRight}), Parcels());

  EXPECT_EQ(S_OK, op->Undo());
  EXPECT_EQ(S_OK, Click(40, 30));  // both faces are free again
  EXPECT_EQ(S_OK, Click(20, 30));
  EXPECT_EQ(2u, Parcels().size());
}

// The face of a failed parcel stays used but has no undo step: undoing undoes the parcel before
// it, whose face can then be built again.
TEST_F(BuildByPointToolTest, AFailedStoreKeepsItsFaceUsedAndUndoStaysInStep) {
  Start();
  ASSERT_EQ(S_OK, Click(20, 30));
  sink_->onShape = [](IUnknown*) { kest::fault::Arm("db.write", 1); };
  TakeEvents();
  EXPECT_EQ(S_FALSE, Click(40, 30));
  sink_->onShape = nullptr;
  EXPECT_EQ((Events{"created", "shape"}), TakeEvents());
  EXPECT_EQ(std::vector<LONG>{kSaveFailed}, log_.Codes());
  EXPECT_EQ(Boxes{kLeft}, Parcels());
  EXPECT_EQ(1, StackCount());
  EXPECT_EQ(S_OK, Click(40, 30));  // not offered again
  EXPECT_EQ(Boxes{kLeft}, Parcels());

  EXPECT_EQ(S_OK, tool_.As<IOperationStack>()->Undo());
  EXPECT_EQ(Boxes{}, Parcels());
  EXPECT_EQ(S_OK, Click(20, 30));
  EXPECT_EQ(Boxes{kLeft}, Parcels());
  EXPECT_EQ(1, StackCount());
}

// While another edit operation is open a click writes nothing: closing that operation would make
// the host's edit the tool's undo step.
// A click whose edit operation could not be opened used its face up silently: the next click on
// that face built nothing. It is reported, and the face stays free.
TEST_F(BuildByPointToolTest, AClickNeverWritesIntoAnEditOperationItDidNotOpen) {
  Start();
  ASSERT_EQ(S_OK, provider_->StartEditOperation());
  log_.Clear();
  EXPECT_EQ(S_FALSE, Click(20, 30));
  EXPECT_EQ(std::vector<LONG>{0x311711}, log_.Codes());
  ASSERT_EQ(S_OK, provider_->AbortEditOperation());
  EXPECT_EQ(Boxes{}, Parcels());
  EXPECT_TRUE(TakeEvents().empty());
  EXPECT_EQ(0, StackCount());
  EXPECT_EQ(S_OK, Click(20, 30));  // the same face is built as usual
  EXPECT_EQ(Boxes{kLeft}, Parcels());
  EXPECT_EQ(1, StackCount());
}

TEST_F(BuildByPointToolTest, DeactivatingOrDestroyingTheToolTakesItsParcelsBack) {
  struct Case {
    const char* what;
    std::function<void(BuildByPointToolTest*)> end;
    Boxes parcelsLeft;
    VARIANT_BOOL finished;
  } cases[] = {
      {"Deactivate",
       [](BuildByPointToolTest* t) { ASSERT_EQ(S_OK, t->tool_->Deactivate()); },
       {},
       0},
      {"IOperationStack::Clear",
       [](BuildByPointToolTest* t) { ASSERT_EQ(S_OK, t->tool_.As<IOperationStack>()->Clear()); },
       {},
       0},
      {"a right release while active",
       [](BuildByPointToolTest* t) { ASSERT_EQ(S_OK, t->tool_->OnMouseUp(2, 0, 10, 10)); },
       {},
       0},
      {"the last reference released", [](BuildByPointToolTest* t) { t->tool_ = nullptr; }, {}, 0},
      {"a right press finishes and keeps them",
       [](BuildByPointToolTest* t) {
         ASSERT_EQ(S_OK, t->tool_->OnMouseDown(2, 0, 10, 10));
         ASSERT_EQ(S_FALSE, t->tool_->OnMouseUp(2, 0, 10, 10));  // inactive now
       },
       {kLeft, kRight},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tool_ = NewTool();
    Start();
    ASSERT_EQ(S_OK, Click(20, 30));
    ASSERT_EQ(S_OK, Click(40, 30));
    c.end(this);
    EXPECT_EQ(c.parcelsLeft, Parcels());
    if (!tool_) continue;
    EXPECT_EQ(VARIANT_FALSE, Active());
    EXPECT_EQ(c.finished, Finished());
    VARIANT_BOOL empty = 0;
    ASSERT_EQ(S_OK, tool_.As<IOperation>()->get_IsEmpty(&empty));
    EXPECT_EQ(c.parcelsLeft.empty() ? VARIANT_TRUE : VARIANT_FALSE, empty);
    ASSERT_EQ(S_OK, tool_->Deactivate());
    EXPECT_EQ(Boxes{}, Parcels());
  }
}

// The edit database takes back its newest step. A parcel the host stored in its own edit operation
// after the tool's must stay when the tool is deactivated: the tool takes back only the parcels
// built after the host's edit, whole, and the host's own operation can still undo its parcel.
TEST_F(BuildByPointToolTest, DeactivatingAfterAHostEditKeepsTheHostParcel) {
  const Box kHost{60, 60, 80, 80};
  struct Case {
    const char* what;
    std::vector<double> clicksBefore, clicksAfter;  // x of the clicks at y = 30
    Boxes left;
  } cases[] = {
      {"after both parcels", {20, 40}, {}, {kLeft, kRight, kHost}},
      {"between the parcels", {20}, {40}, {kLeft, kHost}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tool_ = NewTool();
    Start();
    for (double x : c.clicksBefore) ASSERT_EQ(S_OK, Click(x, 30));
    ComPtr<IOperation> hostOp = StoreHostParcel(kHost);
    ASSERT_TRUE(hostOp);
    for (double x : c.clicksAfter) ASSERT_EQ(S_OK, Click(x, 30));

    EXPECT_EQ(S_OK, tool_->Deactivate());
    EXPECT_EQ(c.left, Parcels());
    EXPECT_EQ(VARIANT_FALSE, Active());
    VARIANT_BOOL empty = 0;
    ASSERT_EQ(S_OK, tool_.As<IOperation>()->get_IsEmpty(&empty));
    EXPECT_EQ(VARIANT_TRUE, empty);

    // The host's step undoes the host's parcel alone.
    ASSERT_EQ(S_OK, hostOp->Undo());
    Boxes kept = c.left;
    kept.pop_back();
    EXPECT_EQ(kept, Parcels());
    // Back to no parcels for the next case.
    for (size_t i = 0; i < c.clicksBefore.size(); ++i) ASSERT_EQ(S_OK, db_->UndoEditOperation());
    ASSERT_EQ(Boxes{}, Parcels());
  }
}

// An undo through the tool that the database refuses (the host stored a parcel after the tool's)
// changes nothing: the face stays used, so a click into it builds no second parcel, and the tool
// undoes as usual once the host's parcel is taken back.
TEST_F(BuildByPointToolTest, ARefusedUndoKeepsItsFaceUsed) {
  const Box kHost{60, 60, 80, 80};
  const std::pair<const char*, std::function<HRESULT(IEditTool*)>> undos[] = {
      {"as a stack", [](IEditTool* t) { return kest::QueryTo<IOperationStack>(t)->Undo(); }},
      {"as an operation", [](IEditTool* t) { return kest::QueryTo<IOperation>(t)->Undo(); }},
  };
  for (const auto& [what, undo] : undos) {
    SCOPED_TRACE(what);
    tool_ = NewTool();
    Start();
    ASSERT_EQ(S_OK, Click(20, 30));
    ComPtr<IOperation> hostOp = StoreHostParcel(kHost);
    ASSERT_TRUE(hostOp);

    EXPECT_EQ(E_UNEXPECTED, undo(tool_.get()));
    EXPECT_EQ((Boxes{kLeft, kHost}), Parcels());
    EXPECT_EQ(S_OK, Click(20, 30));
    EXPECT_EQ((Boxes{kLeft, kHost}), Parcels());
    EXPECT_EQ(1, StackCount());

    ASSERT_EQ(S_OK, hostOp->Undo());
    EXPECT_EQ(S_OK, undo(tool_.get()));
    EXPECT_EQ(Boxes{}, Parcels());
    EXPECT_EQ(S_OK, Click(20, 30));  // the face is free again
    EXPECT_EQ(Boxes{kLeft}, Parcels());
    ASSERT_EQ(S_OK, tool_->Deactivate());
  }
}

// Likewise a refused redo (the host's own undone edit is the database's next redo) leaves the
// face free: a click into it builds its parcel again.
TEST_F(BuildByPointToolTest, ARefusedRedoKeepsItsFaceFree) {
  Start();
  ComPtr<IOperation> hostOp = StoreHostParcel({60, 60, 80, 80});
  ASSERT_TRUE(hostOp);
  ASSERT_EQ(S_OK, Click(20, 30));
  auto stack = tool_.As<IOperationStack>();
  ASSERT_EQ(S_OK, stack->Undo());
  ASSERT_EQ(S_OK, hostOp->Undo());

  EXPECT_EQ(E_UNEXPECTED, stack->Redo());
  EXPECT_EQ(Boxes{}, Parcels());
  EXPECT_EQ(S_OK, Click(20, 30));
  EXPECT_EQ(Boxes{kLeft}, Parcels());
}

TEST_F(BuildByPointToolTest, AFinishedToolActivatedAgainKeepsItsFaces) {
  Start();
  ASSERT_EQ(S_OK, Click(20, 30));
  ASSERT_EQ(S_OK, tool_->OnKeyDown(13, 0));
  EXPECT_EQ(S_FALSE, Click(40, 30));  // finished: presses are refused
  ASSERT_EQ(S_OK, tool_->Activate(provider_.get()));
  EXPECT_EQ(VARIANT_TRUE, Active());
  EXPECT_EQ(S_OK, Click(20, 30));
  EXPECT_EQ(S_OK, Click(40, 30));
  EXPECT_EQ((Boxes{kLeft, kRight}), Parcels());
  EXPECT_EQ(2, StackCount());
}

TEST_F(BuildByPointToolTest, WithoutAFaceBuilderTheToolCannotBeActivated) {
  {
    kest::test::ScopedRefusedClass refused(CLSID_FaceBuilder, E_OUTOFMEMORY);
    ASSERT_EQ(S_OK, refused.registered());
    tool_ = NewTool();
  }
  ASSERT_EQ(S_OK, tool_->put_Geometries(Boundary().get()));
  EXPECT_EQ(E_INVALIDARG, tool_->Activate(provider_.get()));
  EXPECT_EQ(VARIANT_FALSE, Active());
  EXPECT_TRUE(log_.Codes().empty());
  ASSERT_EQ(S_OK, tool_->Deactivate());  // a new builder
  ASSERT_EQ(S_OK, tool_->put_Geometries(Boundary().get()));
  EXPECT_EQ(S_OK, tool_->Activate(provider_.get()));
  EXPECT_EQ(VARIANT_TRUE, Active());
}

TEST_F(BuildByPointToolTest, TheToolAsAStackTakesNothingFromOutside) {
  Start();
  auto other = kest::test::New<IOperation>(CLSID_OperationStack);
  EXPECT_EQ(S_FALSE, tool_.As<IOperationStack>()->Add(other.get()));
  EXPECT_EQ(0, StackCount());
  EXPECT_EQ(S_FALSE, tool_->OnDblClick());
  EXPECT_EQ(S_FALSE, tool_->OnKeyUp(13, 0));
  kest::Bstr category;
  ASSERT_EQ(S_OK, tool_->get_Category(category.put()));
  EXPECT_EQ(u"构面工具", category.view());
}

}  // namespace
}  // namespace kest::edit
