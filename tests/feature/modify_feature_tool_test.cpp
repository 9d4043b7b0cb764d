// The modify-feature tool driven as a host drives it: features of an in-memory GeoPackage handed
// to the tool, real sketch tools queued as inner tools, input in screen pixels, and the results
// read from the database, from the events a sink receives and from the tool's private stack.
#include "feature/modify_feature_tool.h"

#include <gtest/gtest.h>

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
using kest::test::MakePath;
using kest::test::MakePoint;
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

constexpr XY A{10, 10}, B{30, 10}, C{30, 30}, D{50, 50}, E{70, 50};
constexpr SHORT kEnter = 13, kEsc = 27;

// A feature that only has a shape: the platform's classes convert envelopes, rings and segments
// into their own kinds, so only such an object hands those shapes to the tool.
class CShapeOnlyFeature : public IFeature, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CShapeOnlyFeature)
  KEST_INTERFACE(IFeature)
  KEST_END_INTERFACE_MAP()

  explicit CShapeOnlyFeature(ComPtr<IGeometry> s) : shape(std::move(s)) {}

  HRESULT get_OID(LONG*) override { return E_NOTIMPL; }
  HRESULT get_Shape(IGeometry** out) override { return shape.CopyTo(out); }
  HRESULT put_Shape(IGeometry*) override { return E_NOTIMPL; }
  HRESULT Store() override { return E_NOTIMPL; }
  HRESULT Delete() override { return E_NOTIMPL; }
  HRESULT get_Fields(IFields**) override { return E_NOTIMPL; }
  HRESULT get_Value(LONG, VARIANT*) override { return E_NOTIMPL; }
  HRESULT put_Value(LONG, VARIANT) override { return E_NOTIMPL; }
  HRESULT get_Class(IFeatureClass**) override { return E_NOTIMPL; }
  HRESULT get_FeatureType(LONG*) override { return E_NOTIMPL; }

  ComPtr<IGeometry> shape;
};

ComPtr<IGeometry> MakeMultipoint(const std::vector<XY>& points) {
  auto multi = New<IPointCollection>(CLSID_Multipoint);
  for (const XY& p : points) EXPECT_EQ(S_OK, multi->AddPoint(MakePoint(p.x, p.y).get()));
  return multi.As<IGeometry>();
}

LONG TypeOf(IGeometry* g) {
  LONG type = -1;
  if (g) {
    EXPECT_EQ(S_OK, g->get_GeometryType(&type));
  }
  return type;
}

// A host: a map, an in-memory GeoPackage with two roads and a well (the roads layer current),
// an edit provider editing it, and a new modify-feature tool with a sink connected.
class ModifyFeatureToolTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(S_OK, kest::test::UsePlatform());
    ASSERT_EQ(S_OK, kest::test::UseModuleClasses());
  }

  void SetUp() override {
    ASSERT_EQ(S_OK, kest::platform::CreateMap(400, 400, 0, 0, 100, 100, map.put()));
    ASSERT_EQ(S_OK,
              kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db.put()));
    roads = MakeClass(u"roads", kGeometryPolyline);
    wells = MakeClass(u"wells", kGeometryPoint);
    ASSERT_EQ(S_OK, db->StartEditing());
    ASSERT_EQ(S_OK, db->StartEditOperation());
    first = StoreNew(roads.get(), MakePolyline({{A, B}}));
    second = StoreNew(roads.get(), MakePolyline({{D, E}}));
    well = StoreNew(wells.get(), MakePoint(A.x, A.y).As<IGeometry>());
    ASSERT_EQ(S_OK, db->StopEditOperation());
    ASSERT_EQ(S_OK, db->StopEditing(VARIANT_TRUE));
    ASSERT_EQ(S_OK, kest::platform::MakeLayer(roads.get(), VARIANT_TRUE, VARIANT_TRUE, nullptr,
                                              roadsLayer.put()));

    provider = New<IEditProvider>(CLSID_EditProvider);
    ASSERT_TRUE(provider);
    ASSERT_EQ(S_OK, provider->put_Map(map.get()));
    ASSERT_EQ(S_OK, provider->StartEditing(db.get()));
    layers = provider.As<IEditLayers>();
    ASSERT_EQ(S_OK, layers->put_CurrentLayer(roadsLayer.get()));

    tool = New<IEditTool>(CLSID_ModifyFeatureTool);
    ASSERT_TRUE(tool);
    multi = tool.As<IMultiTool>();
    stack = tool.As<IOperationStack>();
    ASSERT_TRUE(multi && stack);
    ComPtr<IConnectionPoint> point;
    ASSERT_EQ(S_OK, tool.As<IConnectionPointContainer>()->FindConnectionPoint(IID_IEditToolEvent,
                                                                              point.put()));
    sink = kest::MakeObject<kest::test::CEventSink>();
    ASSERT_EQ(S_OK, point->Advise(static_cast<IEditToolEvent*>(sink.get()), &cookie));
    connection = point;
  }

  void TearDown() override {
    kest::fault::Reset();
    if (connection) (void)connection->Unadvise(cookie);
    // The tool and its started inner tools refer to each other until it is deactivated.
    if (tool) (void)tool->Deactivate();
    for (auto& t : extraTools) (void)t->Deactivate();
    if (provider) (void)provider->StopEditing(VARIANT_FALSE);
  }

  ComPtr<IFeatureClass> MakeClass(const char16_t* name, LONG shapeType) {
    kest::platform::FeatureClassSpec spec;
    spec.name = name;
    spec.shape_type = shapeType;
    ComPtr<IFeatureClass> cls;
    EXPECT_EQ(S_OK, kest::platform::CreateFeatureClass(db.get(), spec, cls.put()));
    return cls;
  }
  ComPtr<IFeature> StoreNew(IFeatureClass* cls, ComPtr<IGeometry> shape) {
    ComPtr<IFeature> f;
    EXPECT_EQ(S_OK, cls->CreateFeature(f.put()));
    EXPECT_EQ(S_OK, f->put_Shape(shape.get()));
    EXPECT_EQ(S_OK, f->Store());
    return f;
  }
  // The shape the database holds now for feature f.
  ComPtr<IGeometry> StoredShape(IFeature* f, IFeatureClass* cls) {
    LONG oid = -1;
    EXPECT_EQ(S_OK, f->get_OID(&oid));
    ComPtr<IFeature> fresh;
    EXPECT_EQ(S_OK, cls->GetFeature(oid, fresh.put()));
    ComPtr<IGeometry> shape;
    EXPECT_EQ(S_OK, fresh->get_Shape(shape.put()));
    return shape;
  }
  // Hands the features to the tool.
  void Give(const std::vector<IUnknown*>& features) {
    auto collection = New<IFeatureCollection>(CLSID_FeatureCollection);
    for (IUnknown* f : features) ASSERT_EQ(S_OK, collection->Add(f));
    ASSERT_EQ(S_OK, tool->put_Features(collection.get()));
  }
  ComPtr<IEditTool> Queue(REFCLSID clsid = CLSID_LineTool) {
    auto t = New<IEditTool>(clsid);
    extraTools.push_back(t);
    EXPECT_EQ(S_OK, multi->Add(t.get(), VARIANT_FALSE));
    return t;
  }
  void Click(XY p, SHORT shift = 0) {
    (void)tool->OnMouseMove(0, shift, Px(p.x), Py(p.y));
    (void)tool->OnMouseDown(1, shift, Px(p.x), Py(p.y));
    (void)tool->OnMouseUp(1, shift, Px(p.x), Py(p.y));
  }
  HRESULT Enter() { return tool->OnKeyDown(kEnter, 0); }
  bool Flag(HRESULT (IEditTool::*get)(VARIANT_BOOL*)) const {
    VARIANT_BOOL b = 7;
    EXPECT_EQ(S_OK, (tool.get()->*get)(&b));
    return b == VARIANT_TRUE;
  }
  bool Active() const { return Flag(&IEditTool::get_Active); }
  bool Finished() const { return Flag(&IEditTool::get_Finished); }
  bool Empty() const {
    VARIANT_BOOL b = 7;
    EXPECT_EQ(S_OK, tool.As<IOperation>()->get_IsEmpty(&b));
    return b == VARIANT_TRUE;
  }
  ComPtr<IEditTool> Current() const {
    ComPtr<IEditTool> t;
    EXPECT_EQ(S_OK, multi->get_CurrentTool(t.put()));
    return t;
  }
  static ComPtr<IGeometry> SketchOf(IEditTool* t) {
    ComPtr<IUnknown> bag;
    if (FAILED(t->get_Geometries(bag.put())) || !bag) return nullptr;
    ComPtr<IGeometry> item;
    if (FAILED(bag.As<IGeometryCollection>()->get_Geometry(0, item.put()))) return nullptr;
    return item;
  }
  bool DatabaseCanUndo() const {
    VARIANT_BOOL b = 7;
    EXPECT_EQ(S_OK, db->get_CanUndo(&b));
    return b == VARIANT_TRUE;
  }

  ComPtr<IMap> map;
  ComPtr<IDatabaseEdit> db;
  ComPtr<IFeatureClass> roads, wells;
  ComPtr<IFeature> first, second, well;
  ComPtr<ILayer> roadsLayer;
  ComPtr<IEditProvider> provider;
  ComPtr<IEditLayers> layers;
  ComPtr<IEditTool> tool;
  ComPtr<IMultiTool> multi;
  ComPtr<IOperationStack> stack;
  ComPtr<kest::test::CEventSink> sink;
  ComPtr<IConnectionPoint> connection;
  ULONG_PTR cookie = 0;
  std::vector<ComPtr<IEditTool>> extraTools;
  kest::test::LogCapture reports;
};

// The inner line tool continues the first feature's shape; its result becomes that feature's
// new shape, announced before the store (the database still holds the old shape then), inside
// one edit operation that the tool can undo. The second feature is never touched.
TEST_F(ModifyFeatureToolTest, ReshapesTheFirstFeature) {
  ComPtr<IGeometry> seenInEvent;
  sink->onShape = [&](IUnknown*) { seenInEvent = StoredShape(first.get(), roads.get()); };
  Give({first.get(), second.get()});
  ComPtr<IEditTool> line = Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  EXPECT_TRUE(Active());
  EXPECT_TRUE(kest::SameObject(Current().get(), line.get()));
  Click(C);
  EXPECT_EQ(S_OK, Enter());
  EXPECT_TRUE(
      SameShape(StoredShape(first.get(), roads.get()).get(), MakePolyline({{A, B, C}}).get()));
  EXPECT_TRUE(
      SameShape(StoredShape(second.get(), roads.get()).get(), MakePolyline({{D, E}}).get()));
  EXPECT_EQ((std::vector<std::string>{"shape"}), sink->events);
  EXPECT_TRUE(SameShape(seenInEvent.get(), MakePolyline({{A, B}}).get()));
  EXPECT_FALSE(Active());
  EXPECT_TRUE(Finished());
  LONG entries = -1;
  ASSERT_EQ(S_OK, stack->get_Count(&entries));
  EXPECT_EQ(2, entries);
  EXPECT_TRUE(reports.Codes().empty());

  EXPECT_EQ(S_OK, stack->Undo());
  EXPECT_TRUE(SameShape(StoredShape(first.get(), roads.get()).get(), MakePolyline({{A, B}}).get()));
}

// The first shape reaches the inner tools normalised; the others stay as they are.
TEST_F(ModifyFeatureToolTest, TheFirstShapeIsNormalisedForTheInnerTools) {
  auto ring = New<IPointCollection>(CLSID_Ring);
  for (XY p : {A, B, C, A}) ASSERT_EQ(S_OK, ring->AddPoint(MakePoint(p.x, p.y).get()));
  auto line = New<ILine>(CLSID_Line);
  ASSERT_EQ(S_OK, line->PutCoords(MakePoint(A.x, A.y).get(), MakePoint(B.x, B.y).get()));
  const struct {
    const char* name;
    ComPtr<IGeometry> shape;
    LONG received;
  } cases[] = {
      {"a point becomes a multipoint", MakePoint(A.x, A.y).As<IGeometry>(), kGeometryMultipoint},
      {"an envelope a polygon", MakeEnvelope(10, 10, 30, 30), kGeometryPolygon},
      {"a ring a polygon", ring.As<IGeometry>(), kGeometryPolygon},
      {"a line segment a polyline", line.As<IGeometry>(), kGeometryPolyline},
      {"a path a polyline", MakePath({A, B, C}), kGeometryPolyline},
      {"a polyline stays", MakePolyline({{A, B}}), kGeometryPolyline},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto feature = kest::MakeObject<CShapeOnlyFeature>(c.shape);
    Give({static_cast<IFeature*>(feature.get())});
    ComPtr<IEditTool> inner = Queue();
    ASSERT_EQ(S_OK, tool->Activate(provider.get()));
    EXPECT_EQ(c.received, TypeOf(SketchOf(inner.get()).get()));
    EXPECT_TRUE(reports.Codes().empty());
    ASSERT_EQ(S_OK, tool->Deactivate());
  }
}

// A point feature without queued tools: the activation stores its input, the multipoint of its
// point, at once, and the class takes it as that point.
TEST_F(ModifyFeatureToolTest, APointFeatureAndAnEmptyQueue) {
  Give({well.get()});
  EXPECT_EQ(S_FALSE, tool->Activate(provider.get()));
  EXPECT_TRUE(Finished());
  EXPECT_FALSE(Active());
  EXPECT_EQ((std::vector<std::string>{"shape"}), sink->events);
  EXPECT_TRUE(SameShape(StoredShape(well.get(), wells.get()).get(), MakePoint(A.x, A.y).get()));
  EXPECT_TRUE(DatabaseCanUndo());
}

TEST_F(ModifyFeatureToolTest, ActivationOutcomes) {
  const struct {
    const char* name;
    std::function<void()> arrange;
    HRESULT expected;
    std::vector<LONG> codes;
  } cases[] = {
      {"no features", [] {}, S_FALSE, {}},
      {"no current layer",
       [&] {
         Give({first.get()});
         ASSERT_EQ(S_OK, layers->put_CurrentLayer(nullptr));
       },
       S_FALSE,
       {0x31150C}},
      {"not editing",
       [&] {
         Give({first.get()});
         (void)provider->StopEditing(VARIANT_FALSE);
       },
       E_FAIL,
       {0x31150D}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tool = New<IEditTool>(CLSID_ModifyFeatureTool);
    multi = tool.As<IMultiTool>();
    VARIANT_BOOL editing = 0;
    (void)provider->get_IsEditing(&editing);
    if (!editing) {
      ASSERT_EQ(S_OK, provider->StartEditing(db.get()));
    }
    ASSERT_TRUE(SUCCEEDED(layers->put_CurrentLayer(roadsLayer.get())));
    Queue();
    c.arrange();
    reports.Clear();
    EXPECT_EQ(c.expected, tool->Activate(provider.get()));
    EXPECT_EQ(c.codes, reports.Codes());
    EXPECT_FALSE(Active());
  }
  ASSERT_EQ(S_OK, provider->StartEditing(db.get()));
  ASSERT_EQ(S_OK, layers->put_CurrentLayer(roadsLayer.get()));
  EXPECT_EQ(S_FALSE, tool->put_Features(New<IFeatureCollection>(CLSID_FeatureCollection).get()));
  Give({first.get()});
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  reports.Clear();
  EXPECT_EQ(E_FAIL, tool->Activate(provider.get()));
  EXPECT_EQ((std::vector<LONG>{0x31150A}), reports.Codes());
  EXPECT_TRUE(Active());
}

// Only Enter reaches the inner tool: Esc is never forwarded, and an Enter the inner tool does not
// finish on (the rectangle tool takes no keys) moves nothing on.
TEST_F(ModifyFeatureToolTest, OnlyEnterIsForwardedAndOnlyAFinishMovesOn) {
  Give({first.get()});
  ComPtr<IEditTool> line = Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Click(C);
  EXPECT_EQ(S_OK, tool->OnKeyDown(kEsc, 0));
  EXPECT_TRUE(SameShape(SketchOf(line.get()).get(), MakePolyline({{A, B, C}}).get()));
  ASSERT_EQ(S_OK, tool->Deactivate());

  Give({first.get()});
  ComPtr<IEditTool> rectangle = Queue(CLSID_EnvelopeTool);
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  EXPECT_EQ(S_OK, Enter());
  EXPECT_TRUE(kest::SameObject(Current().get(), rectangle.get()));
  EXPECT_TRUE(Active());
  EXPECT_TRUE(sink->events.empty());
}

// Two queued tools of which the first cannot be activated: the input is stored at once and the
// second tool stays queued.
TEST_F(ModifyFeatureToolTest, AFirstToolThatCannotStartStoresTheInput) {
  Give({first.get()});
  ComPtr<IEditTool> busy = Queue();
  Queue();
  ASSERT_EQ(S_OK, busy->Activate(provider.get()));
  reports.Clear();
  EXPECT_EQ(S_FALSE, tool->Activate(provider.get()));
  EXPECT_TRUE(Finished());
  LONG queued = -1;
  EXPECT_EQ(S_OK, multi->get_Count(&queued));
  EXPECT_EQ(1, queued);
  EXPECT_EQ((std::vector<std::string>{"shape"}), sink->events);
  EXPECT_TRUE(DatabaseCanUndo());
}

// A failed store is reported; the edit operation is aborted and the tool is inactive and empty.
TEST_F(ModifyFeatureToolTest, AFailedStoreAbortsAndResets) {
  sink->onShape = [](IUnknown*) { kest::fault::Arm("db.write", 1); };
  Give({first.get()});
  Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Click(C);
  EXPECT_EQ(S_OK, Enter());
  EXPECT_EQ((std::vector<LONG>{0x311512}), reports.Codes());
  EXPECT_TRUE(SameShape(StoredShape(first.get(), roads.get()).get(), MakePolyline({{A, B}}).get()));
  EXPECT_FALSE(DatabaseCanUndo());
  EXPECT_FALSE(Active());
  EXPECT_TRUE(Empty());
}

// A result the feature's class refuses (two points for a point) is a failed store, reported as
// one; nothing is written and the tool resets.
TEST_F(ModifyFeatureToolTest, AShapeTheClassRefusesIsAFailedStore) {
  Give({well.get()});
  ComPtr<IEditTool> line = Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  EXPECT_TRUE(SameShape(SketchOf(line.get()).get(), MakeMultipoint({A}).get()));
  Click(B);
  EXPECT_EQ(S_OK, Enter());
  EXPECT_EQ((std::vector<LONG>{0x311512}), reports.Codes());
  EXPECT_TRUE(sink->events.empty());
  EXPECT_TRUE(SameShape(StoredShape(well.get(), wells.get()).get(), MakePoint(A.x, A.y).get()));
  EXPECT_FALSE(DatabaseCanUndo());
  EXPECT_FALSE(Active());
  EXPECT_TRUE(Empty());
}

// An edit operation the host holds open is not the tool's: nothing is written into it.
TEST_F(ModifyFeatureToolTest, AStoreNeverWritesIntoAnOperationItDidNotOpen) {
  Give({first.get()});
  Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Click(C);
  ASSERT_EQ(S_OK, db->StartEditOperation());
  EXPECT_EQ(S_OK, Enter());
  EXPECT_EQ((std::vector<LONG>{0x311512}), reports.Codes());
  EXPECT_TRUE(sink->events.empty());
  EXPECT_EQ(S_OK, db->AbortEditOperation());  // still the host's, still open
  EXPECT_TRUE(SameShape(StoredShape(first.get(), roads.get()).get(), MakePolyline({{A, B}}).get()));
  EXPECT_FALSE(Active());
}

// UndoStep right after a store undoes the store and one more step of the last inner tool, which
// is current and drawing again; RedoStep redoes them one by one.
TEST_F(ModifyFeatureToolTest, UndoStepAfterAStore) {
  Give({first.get()});
  ComPtr<IEditTool> line = Queue();
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Click(C);
  Click(D);
  ASSERT_EQ(S_OK, Enter());
  EXPECT_EQ(S_OK, stack->UndoStep());
  EXPECT_TRUE(SameShape(StoredShape(first.get(), roads.get()).get(), MakePolyline({{A, B}}).get()));
  EXPECT_TRUE(SameShape(SketchOf(line.get()).get(), MakePolyline({{A, B, C}}).get()));
  EXPECT_TRUE(kest::SameObject(Current().get(), line.get()));
  EXPECT_TRUE(Active());
  EXPECT_FALSE(Finished());
  EXPECT_TRUE(reports.Codes().empty());  // the resumed tool was not activated twice

  // Redo goes forward the same way: the tool's step first, then the store.
  EXPECT_EQ(S_OK, stack->RedoStep());
  EXPECT_TRUE(SameShape(SketchOf(line.get()).get(), MakePolyline({{A, B, C, D}}).get()));
  EXPECT_EQ(S_FALSE, stack->RedoStep());
  EXPECT_TRUE(
      SameShape(StoredShape(first.get(), roads.get()).get(), MakePolyline({{A, B, C, D}}).get()));
  EXPECT_TRUE(Finished());
  EXPECT_FALSE(Active());
}

// A tool that edits its input in place works on a copy: an edit given up leaves the host's
// feature object as it was.
TEST_F(ModifyFeatureToolTest, AnAbandonedEditLeavesTheFeatureObjectAlone) {
  Give({first.get()});
  Queue(CLSID_ModifyGeometryTool);
  ASSERT_EQ(S_OK, tool->Activate(provider.get()));
  Click({20, 10}, /*shift=*/2);  // Ctrl: a vertex is inserted into the segment
  ASSERT_EQ(S_OK, tool->Deactivate());
  ComPtr<IGeometry> shape;
  ASSERT_EQ(S_OK, first->get_Shape(shape.put()));
  EXPECT_TRUE(SameShape(shape.get(), MakePolyline({{A, B}}).get()));
}

TEST_F(ModifyFeatureToolTest, WhatTheToolRefuses) {
  ComPtr<IUnknown> out;
  EXPECT_EQ(S_FALSE, tool->get_Geometries(out.put()));
  EXPECT_EQ(S_FALSE, tool->put_Geometries(MakeBag({MakePolyline({{A, B}})}).get()));
  EXPECT_EQ(S_FALSE, tool->get_Features(out.put()));
  EXPECT_EQ(S_FALSE, stack->Add(New<IOperation>(CLSID_OperationStack).get()));
  EXPECT_EQ(E_INVALIDARG, tool.As<IOperation>()->put_Parent(nullptr));
  ComPtr<IEditTool> item;
  EXPECT_EQ(E_EDIT_BAD_INDEX, multi->get_Item(0, item.put()));
  EXPECT_EQ(E_EDIT_BAD_INDEX, multi->Remove(-1));
  EXPECT_EQ((std::vector<LONG>{0x311504, 0x311504}), reports.Codes());
  EXPECT_EQ(E_INVALIDARG, multi->Add(tool.get(), VARIANT_FALSE));
}

}  // namespace
}  // namespace kest::edit
