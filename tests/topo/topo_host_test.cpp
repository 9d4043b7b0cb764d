// The topology edit tool as a host drives it: libKestEdit.so and libKestPlatform.so registered
// with kestreg into a registry of this test's own, every object created by ProgID or class id
// through it, a GeoPackage file of three adjoining parcels (a shared side with middle vertices,
// a shared arc), two crossing roads and a pole on one of them, mouse input in pixels, undo and
// redo through the host's operation stack, and the saved file read back by a fresh process.
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kestedit/kestedit.h"
#include "kestplatform/data.h"
#include "kestplatform/display.h"
#include "kestplatform/geometry.h"
#include "kestplatform/support.h"
#include "kestplatform/topology.h"
#include "kestrt/automation.h"
#include "kestrt/creation.h"
#include "support/log_capture.h"
#include "support/map_pixels.h"
#include "support/registered_host.h"
#include "support/stored_features.h"

namespace {

using kest::ComPtr;
using kest::test::CreateByProgId;
using kest::test::New;
using kest::test::NewFeatureClass;
using kest::test::Px;
using kest::test::Py;
using kest::test::StoreFeature;

// The reopening process reads the file this variable names.
constexpr const char* kReopenVariable = "KEST_TOPO_REOPEN";

struct XY {
  double x, y;
  bool operator==(const XY&) const = default;
};

// One segment as stored: a line, or an arc with its through point.
struct Seg {
  bool arc;
  XY from, mid, to;
  bool operator==(const Seg&) const = default;
};
Seg L(XY a, XY b) {
  return {false, a, {0, 0}, b};
}
Seg A(XY a, XY m, XY b) {
  return {true, a, m, b};
}
using Segs = std::vector<Seg>;

std::ostream& operator<<(std::ostream& os, const Seg& s) {
  os << (s.arc ? "A(" : "L(") << s.from.x << " " << s.from.y;
  if (s.arc) os << ", " << s.mid.x << " " << s.mid.y;
  return os << ", " << s.to.x << " " << s.to.y << ")";
}

ComPtr<IPoint> NewPoint(XY p) {
  auto point = New<IPoint>(CLSID_Point);
  EXPECT_EQ(S_OK, point->PutCoords(p.x, p.y));
  return point;
}

XY CoordsOf(IPoint* p) {
  XY xy{0, 0};
  EXPECT_EQ(S_OK, p->QueryCoords(&xy.x, &xy.y));
  return xy;
}

// A ring (polygon) or a path (polyline) of the segments.
ComPtr<IGeometry> ShapeOf(const Segs& segs, bool polygon) {
  auto part = New<ISegmentCollection>(polygon ? CLSID_Ring : CLSID_Path);
  for (const Seg& s : segs) {
    if (s.arc) {
      auto arc = New<ICircularArc>(CLSID_CircularArc);
      EXPECT_EQ(S_OK, arc->PutCoordsByThreePoints(NewPoint(s.from).get(), NewPoint(s.mid).get(),
                                                  NewPoint(s.to).get()));
      EXPECT_EQ(S_OK, part->AddSegment(arc.As<ISegment>().get()));
    } else {
      auto line = New<ILine>(CLSID_Line);
      EXPECT_EQ(S_OK, line->PutCoords(NewPoint(s.from).get(), NewPoint(s.to).get()));
      EXPECT_EQ(S_OK, part->AddSegment(line.As<ISegment>().get()));
    }
  }
  auto shape = New<IGeometryCollection>(polygon ? CLSID_Polygon : CLSID_Polyline);
  EXPECT_EQ(S_OK, shape->AddGeometry(part.As<IGeometry>().get()));
  return shape.As<IGeometry>();
}

// The segments of a stored feature's first part, or its point.
Segs StoredSegs(IFeatureClass* cls, LONG oid) {
  Segs out;
  ComPtr<IFeature> feature;
  ComPtr<IGeometry> shape;
  EXPECT_EQ(S_OK, cls->GetFeature(oid, feature.put()));
  if (!feature) return out;
  EXPECT_EQ(S_OK, feature->get_Shape(shape.put()));
  if (auto point = shape.As<IPoint>()) {
    const XY p = CoordsOf(point.get());
    out.push_back(L(p, p));
    return out;
  }
  ComPtr<IGeometry> part;
  auto parts = shape.As<IGeometryCollection>();
  if (!parts || parts->get_Geometry(0, part.put()) != S_OK) return out;
  auto segs = part.As<ISegmentCollection>();
  LONG n = 0;
  EXPECT_EQ(S_OK, segs->get_SegmentCount(&n));
  for (LONG i = 0; i < n; ++i) {
    ComPtr<ISegment> s;
    EXPECT_EQ(S_OK, segs->get_Segment(i, s.put()));
    if (auto arc = s.As<ICircularArc>()) {
      auto a = NewPoint({0, 0}), m = NewPoint({0, 0}), b = NewPoint({0, 0});
      EXPECT_EQ(S_OK, arc->QueryCoordsByThreePoints(a.get(), m.get(), b.get()));
      out.push_back(A(CoordsOf(a.get()), CoordsOf(m.get()), CoordsOf(b.get())));
    } else {
      ComPtr<IPoint> a, b;
      EXPECT_EQ(S_OK, s->get_FromPoint(a.put()));
      EXPECT_EQ(S_OK, s->get_ToPoint(b.put()));
      out.push_back(L(CoordsOf(a.get()), CoordsOf(b.get())));
    }
  }
  return out;
}

// The fixture's features, on a map of 200 x 200 pixels over [0, 100] x [0, 100] (a pixel is half
// a map unit). Parcel 1, from (10, 5) to (40, 15) up to (40, 45), under an arc through (25, 50)
// to (10, 45) and down to (10, 5); parcel 2 to its right shares its side x = 40 with the middle
// vertices (40, 25) and (40, 35); parcel 3 above parcel 1 shares the arc. Road 1 runs from
// (20, 80) to (80, 80), road 2 crosses it from (50, 70) to (50, 95), and a pole stands on road 1
// at (65, 80).
const Segs kParcel1{L({10, 5}, {40, 15}),  L({40, 15}, {40, 25}),           L({40, 25}, {40, 35}),
                    L({40, 35}, {40, 45}), A({40, 45}, {25, 50}, {10, 45}), L({10, 45}, {10, 5})};
const Segs kParcel2{L({40, 15}, {70, 5}),  L({70, 5}, {70, 55}),  L({70, 55}, {40, 45}),
                    L({40, 45}, {40, 35}), L({40, 35}, {40, 25}), L({40, 25}, {40, 15})};
const Segs kParcel3{A({10, 45}, {25, 50}, {40, 45}), L({40, 45}, {40, 65}), L({40, 65}, {10, 65}),
                    L({10, 65}, {10, 45})};
const Segs kRoad1{L({20, 80}, {80, 80})};
const Segs kRoad2{L({50, 70}, {50, 95})};
const Segs kPole{L({65, 80}, {65, 80})};

// What the file holds after the session's four gestures; the arcs' through point (the angular
// middle of the arc whose end moved) is the one parcel 1 holds.
const Segs kParcel1After{L({10, 5}, {40, 15}),  L({40, 15}, {38, 15}),
                         L({38, 15}, {38, 35}), L({38, 35}, {38, 45}),
                         L({38, 45}, {42, 47}), A({42, 47}, {0, 0}, {10, 45}),
                         L({10, 45}, {10, 5})};
const Segs kParcel2After{L({40, 15}, {70, 5}),  L({70, 5}, {70, 55}),  L({70, 55}, {42, 47}),
                         L({42, 47}, {38, 45}), L({38, 45}, {38, 35}), L({38, 35}, {38, 15}),
                         L({38, 15}, {40, 15})};
const Segs kParcel3After{A({10, 45}, {0, 0}, {42, 47}), L({42, 47}, {40, 65}),
                         L({40, 65}, {10, 65}), L({10, 65}, {10, 45})};
const Segs kRoad1After{L({20, 80}, {50, 80}), L({50, 80}, {65, 85}), L({65, 85}, {80, 80})};
const Segs kPoleAfter{L({65, 85}, {65, 85})};

// The segments with every arc's through point set to mid.
Segs WithArcMiddle(Segs segs, XY mid) {
  for (Seg& s : segs)
    if (s.arc) s.mid = mid;
  return segs;
}

// The through point of the first arc.
XY ArcMiddle(const Segs& segs) {
  for (const Seg& s : segs)
    if (s.arc) return s.mid;
  return {0, 0};
}

class TopoEditToolHost : public kest::test::RegisteredHost {
 protected:
  TopoEditToolHost() : RegisteredHost("kest-topo-host") {}
  void SetUp() override {
    if (getenv(kReopenVariable)) return;
    ASSERT_NO_FATAL_FAILURE(RegisteredHost::SetUp());
    log_.emplace();
  }
  void TearDown() override {
    // The host's stack and the tool it holds refer to each other until it is cleared.
    if (host_) (void)host_->Clear();
    Release();
    log_.reset();
    RegisteredHost::TearDown();
  }

  // Lets go of the session's objects and of the file; the host's stack is cleared before.
  void Release() {
    host_ = nullptr;
    tool_ = nullptr;
    provider_ = nullptr;
    parcels_ = roads_ = poles_ = nullptr;
    db_ = nullptr;
    map_ = nullptr;
  }

  // Makes the file and its features, and the session: provider, host stack, tool.
  void Open() {
    file_ = dir_ + "/parcels.gpkg";
    ASSERT_EQ(S_OK,
              kest::platform::OpenDatabase(file_.c_str(), kest::platform::kOpenCreate, db_.put()));
    parcels_ = NewFeatureClass(db_.get(), u"parcels", kGeometryPolygon);
    roads_ = NewFeatureClass(db_.get(), u"roads", kGeometryPolyline);
    poles_ = NewFeatureClass(db_.get(), u"poles", kGeometryPoint);
    ASSERT_EQ(S_OK, db_->StartEditing());
    ASSERT_EQ(S_OK, db_->StartEditOperation());
    for (const Segs* p : {&kParcel1, &kParcel2, &kParcel3})
      parcelIds_.push_back(StoreFeature(parcels_.get(), ShapeOf(*p, true)));
    roadIds_.push_back(StoreFeature(roads_.get(), ShapeOf(kRoad1, false)));
    roadIds_.push_back(StoreFeature(roads_.get(), ShapeOf(kRoad2, false)));
    pole_ = StoreFeature(poles_.get(), NewPoint({65, 80}).As<IGeometry>());
    ASSERT_EQ(S_OK, db_->StopEditOperation());
    ASSERT_EQ(S_OK, db_->StopEditing(VARIANT_TRUE));

    ASSERT_EQ(S_OK, kest::platform::CreateMap(200, 200, 0, 0, 100, 100, map_.put()));
    provider_ = CreateByProgId<IEditProvider>(u"KestEditor.EditProvider.1");
    host_ = CreateByProgId<IOperationStack>(u"KestEditor.OperationStack.1");
    tool_ = CreateByProgId<IEditTool>(u"KestEditor.TopoEditTool.1");
    ASSERT_TRUE(provider_ && host_ && tool_);
    ASSERT_EQ(S_OK, provider_->put_Map(map_.get()));
    ASSERT_EQ(S_OK, provider_->StartEditing(db_.get()));
    auto layers = provider_.As<IEditLayers>();
    for (IFeatureClass* cls : {parcels_.get(), roads_.get(), poles_.get()}) {
      ComPtr<ILayer> layer;
      ASSERT_EQ(S_OK,
                kest::platform::MakeLayer(cls, VARIANT_TRUE, VARIANT_TRUE, nullptr, layer.put()));
      ASSERT_EQ(S_OK, layers->AddLayer(layer.get()));
    }
    ASSERT_EQ(S_OK, tool_->Activate(provider_.get()));
    auto topo = tool_.As<ITopoEditTool>();
    for (LONG i = 0; i < 3; ++i) ASSERT_EQ(S_OK, topo->put_LayerEnabled(i, VARIANT_TRUE));
    ASSERT_EQ(S_OK, host_->Add(tool_.As<IOperation>().get()));
  }

  void Down(XY p, SHORT shift = 0) {
    EXPECT_EQ(S_OK, tool_->OnMouseDown(1, shift, Px(p.x), Py(p.y)));
  }
  void Move(SHORT button, XY p) {
    EXPECT_EQ(S_OK, tool_->OnMouseMove(button, 0, Px(p.x), Py(p.y)));
  }
  void Up(XY p, SHORT shift = 0) { EXPECT_EQ(S_OK, tool_->OnMouseUp(1, shift, Px(p.x), Py(p.y))); }
  // A selection rectangle of two units round p.
  void SelectAround(XY p) {
    Down({p.x - 1, p.y - 1});
    Move(1, {p.x + 1, p.y + 1});
    Up({p.x + 1, p.y + 1});
  }
  void Drag(XY from, XY to) {
    Move(0, from);
    Down(from);
    Move(1, {(from.x + to.x) / 2, (from.y + to.y) / 2});
    Move(1, to);
    Up(to);
  }
  void CtrlClick(XY p) {
    Move(0, p);
    Down(p, 2);
    Up(p, 2);
  }

  // The stored parcels, roads and pole, in that order.
  std::vector<Segs> StoredAll() {
    std::vector<Segs> out;
    for (LONG oid : parcelIds_) out.push_back(StoredSegs(parcels_.get(), oid));
    for (LONG oid : roadIds_) out.push_back(StoredSegs(roads_.get(), oid));
    out.push_back(StoredSegs(poles_.get(), pole_));
    return out;
  }
  // One gesture: what it stores, taken back by one host undo step and given again by one redo
  // step.
  void Gesture(const std::function<void()>& gesture, const std::vector<Segs>& expected) {
    const std::vector<Segs> before = StoredAll();
    gesture();
    EXPECT_EQ(expected, StoredAll());
    ASSERT_EQ(S_OK, host_->UndoStep());
    EXPECT_EQ(before, StoredAll());
    ASSERT_EQ(S_OK, host_->RedoStep());
    EXPECT_EQ(expected, StoredAll());
  }

  std::string file_;
  std::optional<kest::test::LogCapture> log_;  // of the reports the module made
  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> parcels_, roads_, poles_;
  std::vector<LONG> parcelIds_, roadIds_;
  LONG pole_ = 0;
  ComPtr<IMap> map_;
  ComPtr<IEditProvider> provider_;
  ComPtr<IOperationStack> host_;
  ComPtr<IEditTool> tool_;
};

// The node and edge model of the fixture, built by the engine created by ProgID.
TEST_F(TopoEditToolHost, ModelHasNodesOnlyWhereTheDegreeIsNot2) {
  ASSERT_NO_FATAL_FAILURE(Open());
  auto model = CreateByProgId<ITopoModel>(u"KestPlatform.TopoModel.1");
  ASSERT_TRUE(model);
  ASSERT_EQ(S_OK, model->Initialize(0));
  for (IFeatureClass* cls : {parcels_.get(), roads_.get(), poles_.get()}) {
    ComPtr<IFeatureCursor> cursor;
    ASSERT_EQ(S_OK, cls->Search(nullptr, cursor.put()));
    ASSERT_EQ(S_OK, model->AddFeatures(cursor.get()));
  }
  ASSERT_EQ(S_OK, model->Build());
  auto count = [&](XY lo, XY hi) {
    auto ring = New<IPointCollection>(CLSID_Ring);
    for (XY p : {lo, XY{lo.x, hi.y}, hi, XY{hi.x, lo.y}, lo})
      EXPECT_EQ(S_OK, ring->AddPoint(NewPoint(p).get()));
    auto box = New<IGeometryCollection>(CLSID_Polygon);
    EXPECT_EQ(S_OK, box->AddGeometry(ring.As<IGeometry>().get()));
    EXPECT_EQ(S_OK, model->ClearSelection());
    VARIANT_BOOL found = 0;
    EXPECT_EQ(S_OK, model->SelectByShape(box.As<IGeometry>().get(), 0, &found));
    std::pair<LONG, LONG> nodesEdges{-1, -1};
    EXPECT_EQ(S_OK, model.As<ITopoNodeSelection>()->get_Count(&nodesEdges.first));
    EXPECT_EQ(S_OK, model.As<ITopoEdgeSelection>()->get_Count(&nodesEdges.second));
    return nodesEdges;
  };
  // Parcels: nodes where three boundaries meet, (40, 10), (40, 40) and (10, 40); edges: the
  // shared side, the shared arc and the rest of each parcel. Roads: their four ends, the
  // crossing and the pole; edges: three pieces of road 1 and two of road 2.
  EXPECT_EQ((std::pair<LONG, LONG>{9, 10}), count({-1, -1}, {101, 101}));
  // The shared side is one edge of three segments, used by both parcels; no node on it.
  EXPECT_EQ((std::pair<LONG, LONG>{0, 1}), count({39, 24}, {41, 26}));
  LONG reference = 0;
  ComPtr<IPath> side;
  ASSERT_EQ(S_OK, model.As<ITopoEdgeSelection>()->Next(&reference, side.put()));
  LONG segments = 0;
  ASSERT_EQ(S_OK, side.As<ISegmentCollection>()->get_SegmentCount(&segments));
  EXPECT_EQ(3, segments);
  kest::Variant classes, objects;
  ASSERT_EQ(S_OK, model.As<ITopoEdges>()->GetEdgeFeatures(reference, &classes, &objects));
  EXPECT_EQ(2u, objects.parray ? objects.parray->rgsabound[0].cElements : 0u);
}

// Four gestures, each one host undo step, saved and read back: a middle vertex of the shared side
// deleted, the shared side dragged, the node where the three parcels meet dragged, and the pole's
// node on road 1 dragged. Every feature that uses what moved is rewritten; the shared arc stays
// one arc of both parcels; rings keep their first vertex.
TEST_F(TopoEditToolHost, SharedBoundariesMoveInEveryFeatureAndSurviveTheFile) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<Segs> initial = StoredAll();
  ASSERT_EQ((std::vector<Segs>{kParcel1, kParcel2, kParcel3, kRoad1, kRoad2, kPole}), initial);

  // A click on the shared side without a drag changes nothing and pushes no step.
  SelectAround({40, 30});
  Move(0, {40, 30});
  Down({40, 30});
  Up({40, 30});
  EXPECT_EQ(initial, StoredAll());
  VARIANT_BOOL canUndo = VARIANT_TRUE;
  ASSERT_EQ(S_OK, host_->get_CanUndo(&canUndo));
  EXPECT_EQ(VARIANT_FALSE, canUndo);

  // Ctrl+click deletes the middle vertex (40, 25) from both parcels.
  Segs p1 = kParcel1, p2 = kParcel2;
  p1.erase(p1.begin() + 1, p1.begin() + 3);
  p1.insert(p1.begin() + 1, L({40, 15}, {40, 35}));
  p2.erase(p2.begin() + 4, p2.end());
  p2.push_back(L({40, 35}, {40, 15}));
  Gesture([&] { CtrlClick({40, 25}); }, {p1, p2, kParcel3, kRoad1, kRoad2, kPole});

  // The shared side alone dragged by (-2, 0): moved in both parcels, joined back to its nodes.
  SelectAround({40, 30});
  p1 = {L({10, 5}, {40, 15}),  L({40, 15}, {38, 15}), L({38, 15}, {38, 35}),
        L({38, 35}, {38, 45}), L({38, 45}, {40, 45}), A({40, 45}, {25, 50}, {10, 45}),
        L({10, 45}, {10, 5})};
  p2 = {L({40, 15}, {70, 5}),  L({70, 5}, {70, 55}),  L({70, 55}, {40, 45}), L({40, 45}, {38, 45}),
        L({38, 45}, {38, 35}), L({38, 35}, {38, 15}), L({38, 15}, {40, 15})};
  Gesture([&] { Drag({40, 30}, {38, 30}); }, {p1, p2, kParcel3, kRoad1, kRoad2, kPole});

  // The node (40, 45) of all three parcels dragged to (42, 47): the arc's end moves in both
  // parcels that share it, and it stays one arc, the same in both.
  SelectAround({40, 45});
  Drag({40, 45}, {42, 47});
  const XY mid = ArcMiddle(StoredSegs(parcels_.get(), parcelIds_[0]));
  EXPECT_EQ(mid, ArcMiddle(StoredSegs(parcels_.get(), parcelIds_[2])));
  ASSERT_EQ(S_OK, host_->UndoStep());
  SelectAround({40, 45});
  Gesture(
      [&] {
        Drag({40, 45}, {42, 47});
      },
      {WithArcMiddle(kParcel1After, mid), kParcel2After, WithArcMiddle(kParcel3After, mid), kRoad1,
       kRoad2, kPole});

  // The pole's node on road 1 dragged: the road (cut where road 2 crosses it) and the pole move.
  SelectAround({65, 80});
  Gesture(
      [&] {
        Drag({65, 80}, {65, 85});
      },
      {WithArcMiddle(kParcel1After, mid), kParcel2After, WithArcMiddle(kParcel3After, mid),
       kRoad1After, kRoad2, kPoleAfter});
  EXPECT_TRUE(log_->Codes().empty());

  // Deactivated, the tool leaves its steps undoable on the host's stack.
  ASSERT_EQ(S_OK, tool_->Deactivate());
  ASSERT_EQ(S_OK, host_->UndoStep());
  EXPECT_EQ(kRoad1, StoredSegs(roads_.get(), roadIds_[0]));
  ASSERT_EQ(S_OK, host_->RedoStep());
  EXPECT_EQ(kRoad1After, StoredSegs(roads_.get(), roadIds_[0]));

  ASSERT_EQ(S_OK, provider_->StopEditing(VARIANT_TRUE));
  ASSERT_EQ(S_OK, host_->Clear());
  Release();

  std::string ids;
  for (LONG oid : parcelIds_) ids += std::to_string(oid) + ",";
  for (LONG oid : roadIds_) ids += std::to_string(oid) + ",";
  ids += std::to_string(pole_);
  kest::test::ExpectPassesInFreshProcess(kReopenVariable, file_ + "," + ids,
                                         "TopoEditToolHost.ReopenedFile");
}

// A shared side dragged without its nodes where that folds parcel 1's ring back on itself (the
// join to the node runs back along the parcel's lower side) is refused: reported, nothing
// written, no step.
TEST_F(TopoEditToolHost, DragThatFoldsARingBackIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Open());
  const std::vector<Segs> initial = StoredAll();
  SelectAround({40, 30});
  Drag({40, 30},
       {30, 30 - 10.0 / 3});  // along parcel 1's lower side, from (40, 15) towards (10, 5)
  EXPECT_EQ(initial, StoredAll());
  EXPECT_EQ(std::vector<LONG>{0x311910}, log_->Codes());
  VARIANT_BOOL canUndo = VARIANT_TRUE;
  ASSERT_EQ(S_OK, host_->get_CanUndo(&canUndo));
  EXPECT_EQ(VARIANT_FALSE, canUndo);
  ASSERT_EQ(S_OK, provider_->StopEditing(VARIANT_FALSE));
  ASSERT_EQ(S_OK, host_->Clear());
}

// Run by the test above in a process of its own: the file, then the object ids of the three
// parcels, the two roads and the pole.
TEST_F(TopoEditToolHost, ReopenedFile) {
  const char* given = getenv(kReopenVariable);
  if (!given) GTEST_SKIP() << "run by SharedBoundariesMoveInEveryFeatureAndSurviveTheFile";
  std::vector<std::string> fields;
  std::string rest = given;
  for (size_t comma; (comma = rest.find(',')) != std::string::npos; rest.erase(0, comma + 1))
    fields.push_back(rest.substr(0, comma));
  fields.push_back(rest);
  ASSERT_EQ(7u, fields.size());
  ComPtr<IDatabaseEdit> db;
  ASSERT_EQ(S_OK, kest::platform::OpenDatabase(fields[0].c_str(), kest::platform::kOpenExisting,
                                               db.put()));
  ComPtr<IFeatureClass> parcels, roads, poles;
  ASSERT_EQ(S_OK, kest::platform::OpenFeatureClass(db.get(), u"parcels", parcels.put()));
  ASSERT_EQ(S_OK, kest::platform::OpenFeatureClass(db.get(), u"roads", roads.put()));
  ASSERT_EQ(S_OK, kest::platform::OpenFeatureClass(db.get(), u"poles", poles.put()));
  auto id = [&](size_t k) { return static_cast<LONG>(std::stol(fields[k])); };
  const Segs parcel1 = StoredSegs(parcels.get(), id(1));
  const XY mid = ArcMiddle(parcel1);
  EXPECT_EQ(WithArcMiddle(kParcel1After, mid), parcel1);
  EXPECT_EQ(kParcel2After, StoredSegs(parcels.get(), id(2)));
  EXPECT_EQ(WithArcMiddle(kParcel3After, mid), StoredSegs(parcels.get(), id(3)));
  EXPECT_EQ(kRoad1After, StoredSegs(roads.get(), id(4)));
  EXPECT_EQ(kRoad2, StoredSegs(roads.get(), id(5)));
  EXPECT_EQ(kPoleAfter, StoredSegs(poles.get(), id(6)));
}

}  // namespace
