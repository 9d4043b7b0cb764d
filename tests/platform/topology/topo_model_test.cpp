// The topology engine over features of a GeoPackage: noding, node and edge features, node moves
// and edge replacement seen in the rebuilt shapes (arcs kept), selections, and bad input.
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>

#include "topology_test_util.h"

namespace {

using namespace topotest;

using Pairs = std::vector<std::pair<LONG, LONG>>;

// Pairs two parallel arrays by index and keeps their order, so comparisons with the result check
// the order the model lists features in as well. The size check does not stop the test, so the
// loop is bounded by the shorter array.
Pairs Zip(const VARIANT& classes, const VARIANT& objects) {
  const std::vector<LONG> c = Longs(classes), o = Longs(objects);
  EXPECT_EQ(c.size(), o.size());
  Pairs out;
  for (size_t i = 0; i < std::min(c.size(), o.size()); ++i) out.emplace_back(c[i], o[i]);
  return out;
}

// Finds the node by its coordinates, so after a move callers have to pass the new place. Each pair
// holds a class id and an object id, in the order the model gives them.
Pairs NodeFeatures(ITopoModel* model, XY at) {
  kest::Variant c, o;
  EXPECT_EQ(S_OK, kest::QueryTo<ITopoNodes>(model)->GetNodeFeatures(Pt(at).get(), &c, &o));
  return Zip(c, o);
}

// The edge is a reference as handed out by a selection walk, not an index: references start above
// 0, and 0 is refused.
Pairs EdgeFeatures(ITopoModel* model, LONG edge) {
  kest::Variant c, o;
  EXPECT_EQ(S_OK, kest::QueryTo<ITopoEdges>(model)->GetEdgeFeatures(edge, &c, &o));
  return Zip(c, o);
}

// The shape reflects the model's present nodes and edges, so a node move or an edge replacement
// shows here at once, before any Update or Build.
ComPtr<IGeometry> FeatureShape(ITopoModel* model, LONG cls, LONG oid) {
  ComPtr<IGeometry> g;
  EXPECT_EQ(S_OK, kest::QueryTo<ITopoFeatures>(model)->GetFeatureShape(cls, oid, g.put()));
  return g;
}

// What a selection holds: node points and edge references, each in walk order.
struct Selection {
  std::vector<XY> nodes;
  std::vector<LONG> edges;
};

// Replaces the current selection and reads the new one through both walks. SelectByShape is
// expected to return S_OK even when it selects nothing; only the flag tells the two outcomes
// apart.
Selection Select(ITopoModel* model, IGeometry* shape, double tol, VARIANT_BOOL* found = nullptr) {
  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a call that leaves the flag unwritten
  // shows up when the caller compares it.
  VARIANT_BOOL f = 7;
  EXPECT_EQ(S_OK, model->ClearSelection());
  EXPECT_EQ(S_OK, model->SelectByShape(shape, tol, &f));
  if (found) *found = f;
  Selection s;
  auto nodes = kest::QueryTo<ITopoNodeSelection>(model);
  auto edges = kest::QueryTo<ITopoEdgeSelection>(model);
  // With -1 as the start value, a count that was not written makes the loops below run zero times.
  LONG n = -1, e = -1;
  EXPECT_EQ(S_OK, nodes->get_Count(&n));
  EXPECT_EQ(S_OK, edges->get_Count(&e));
  for (LONG i = 0; i < n; ++i) {
    ComPtr<IPoint> p;
    LONG ref = 0;
    // The two walks order their outputs differently: nodes give the point and then the reference,
    // edges give the reference and then the path.
    EXPECT_EQ(S_OK, nodes->Next(p.put(), &ref));
    EXPECT_GT(ref, 0);
    s.nodes.push_back(Coords(p.get()));
  }
  for (LONG i = 0; i < e; ++i) {
    ComPtr<IPath> path;
    LONG ref = 0;
    EXPECT_EQ(S_OK, edges->Next(&ref, path.put()));
    EXPECT_TRUE(path);
    s.edges.push_back(ref);
  }
  return s;
}

// The box reaches 10,000 each way from the origin, far beyond the layouts used here, so the sizes
// of the result are the model's total counts of nodes and edges. A new layout has to stay inside
// it.
Selection SelectAll(ITopoModel* model) {
  return Select(model, Rect(-1e4, -1e4, 1e4, 1e4).get(), 0);
}

// -------------------------------------------------------------------------------------------
// Noding.

struct LayoutCase {
  const char* name;
  std::vector<std::vector<S>> lines;  // one polyline feature each
  std::vector<std::vector<S>> rings;  // one polygon feature each
  double tolerance;
  size_t nodes, edges;
};

// Runs clockwise, so its right side goes down from (10, 10) to (10, 0), while the neighbour
// squares below that start at (10, 0) go up it. It must stay defined above kLayouts, which copies
// it during static initialisation in order of definition.
const std::vector<S> kSquare = Chain({{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}});

// The square of side 10 at (x0, y0), each side cut into three by two middle vertices, as
// adjacent parcels share them.
std::vector<S> Parcel(double x0, double y0) {
  // Each loop adds a corner and the two middle vertices after it, and leaves the next corner to
  // the next loop: 12 points, then the closing one. Opposite sides are computed from opposite ends
  // (10 / 3 * 2 against 10 - 10 / 3), so the vertices of a shared side may differ in the last bits
  // between neighbours.
  std::vector<XY> pts;
  for (int k = 0; k < 3; ++k) pts.push_back({x0 + 10.0 * k / 3, y0});
  for (int k = 0; k < 3; ++k) pts.push_back({x0 + 10, y0 + 10.0 * k / 3});
  for (int k = 0; k < 3; ++k) pts.push_back({x0 + 10 - 10.0 * k / 3, y0 + 10});
  for (int k = 0; k < 3; ++k) pts.push_back({x0, y0 + 10 - 10.0 * k / 3});
  // Closing with a copy of the first point makes the ring's end equal its start exactly, without
  // rounding.
  pts.push_back(pts.front());
  return Chain(pts);
}

// The expected counts of a grid follow from its corners and sides. A 3 x 2 grid has 12 corners and
// 17 sides; its 4 outer corners join just two sides, so they are no nodes, and each makes two
// sides one edge. That leaves 8 nodes and 13 edges.
std::vector<std::vector<S>> ParcelGrid(int columns, int rows) {
  std::vector<std::vector<S>> out;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) out.push_back(Parcel(10.0 * i, 10.0 * j));
  return out;
}

// An end of a line is a node even where only two edges meet, as in the first row. The two rows
// with an end at (5, 0.05) both have 4 nodes, so only the edge count tells them apart: within the
// tolerance the end cuts the line into two edges (3 in all), beyond it the line stays whole (2 in
// all).
const LayoutCase kLayouts[] = {
    {"two lines sharing an end",
     {Chain({{0, 0}, {10, 0}}), Chain({{10, 0}, {10, 10}})},
     {},
     0,
     3,
     2},
    {"crossing lines", {Chain({{0, 0}, {10, 10}}), Chain({{0, 10}, {10, 0}})}, {}, 0, 5, 4},
    {"line ending on another", {Chain({{0, 0}, {10, 0}}), Chain({{5, 5}, {5, 0}})}, {}, 0, 4, 3},
    {"end within the tolerance of a line",
     {Chain({{0, 0}, {10, 0}}), Chain({{5, 5}, {5, 0.05}})},
     {},
     0.1,
     4,
     3},
    {"end beyond the tolerance",
     {Chain({{0, 0}, {10, 0}}), Chain({{5, 5}, {5, 0.05}})},
     {},
     0.01,
     4,
     2},
    {"ends within the tolerance of each other",
     {Chain({{0, 0}, {10, 0}}), Chain({{10.05, 0}, {20, 0}})},
     {},
     0.1,
     3,
     2},
    {"closed polyline", {Chain({{0, 0}, {10, 0}, {10, 10}, {0, 0}})}, {}, 0, 1, 1},
    {"line drawn twice", {Chain({{0, 0}, {10, 0}}), Chain({{10, 0}, {0, 0}})}, {}, 0, 2, 1},
    {"arc crossed by a line",
     {{A({0, 0}, {5, 5}, {10, 0})}, Chain({{5, -1}, {5, 10}})},
     {},
     0,
     5,
     4},
    {"lone polygon", {}, {kSquare}, 0, 1, 1} /* its first vertex is its node */,
    {"polygon touched by a line", {Chain({{5, -5}, {5, 0}})}, {kSquare}, 0, 2, 2},
    {"polygons sharing a side",
     {},
     {kSquare, Chain({{10, 0}, {10, 10}, {20, 10}, {20, 0}, {10, 0}})},
     0,
     2,
     3},
    // Nodes only where the degree is not 2: a middle vertex of a shared side is an inner vertex
    // of the side's one edge, and so is a grid's outer corner.
    {"parcels sharing a side with middle vertices", {}, ParcelGrid(2, 1), 0, 2, 3},
    {"a 3 x 2 grid of parcels", {}, ParcelGrid(3, 2), 0, 8, 13},
    {"the same parcel twice", {}, {Parcel(0, 0), Parcel(0, 0)}, 0, 1, 1},
    // The shared side runs down in the first polygon and up in the second; a line crosses it
    // off its middle, and both polygons are cut at the same place.
    {"a line crossing a shared side below its middle",
     {Chain({{5, 3}, {15, 3}})},
     {kSquare, Chain({{10, 0}, {10, 10}, {20, 10}, {20, 0}, {10, 0}})},
     0,
     5,
     6},
    // The same with an arc: the shared half circle is cut by a line off its middle, and both
    // polygons keep the same two arcs.
    {"a line crossing a shared arc off its middle",
     {Chain({{2, 1}, {2, 9}})},
     {{L({0, 0}, {10, 0}), A({10, 0}, {5, 5}, {0, 0})},
      {A({0, 0}, {5, 5}, {10, 0}), L({10, 0}, {10, 10}), L({10, 10}, {0, 10}), L({0, 10}, {0, 0})}},
     0,
     5,
     6},
    {"a line along a parcel's side, beyond its corners",
     {Chain({{-5, 0}, {15, 0}})},
     {Parcel(0, 0)},
     0,
     4,
     4},
};

// Lines and polygons go into two feature classes of one GeoPackage, so these layouts also check
// noding across classes. Each inner list becomes a feature of its own, and each row gets a new
// database and model.
TEST(TopoModelNoding, NodesAndEdgesOfSmallLayouts) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    std::vector<ComPtr<IGeometry>> lines, rings;
    for (const auto& l : c.lines) lines.push_back(Shape({l}));
    for (const auto& r : c.rings) rings.push_back(Shape({r}, true));
    Gpkg db({{u"lines", kGeometryPolyline, lines}, {u"areas", kGeometryPolygon, rings}});
    auto model = db.Model(c.tolerance);
    const Selection all = SelectAll(model.get());
    EXPECT_EQ(c.nodes, all.nodes.size());
    EXPECT_EQ(c.edges, all.edges.size());
  }
}

// Points within the tolerance share a node wherever they lie: also when the join's cells of a
// few tolerances put them in cells that meet only at a corner (the origin point fixes the cells).
TEST(TopoModelNoding, PointsWithinTheToleranceShareANode) {
  // The node count includes the point at the origin: 2 means that a and b were joined, 3 that they
  // stayed apart.
  struct Case {
    const char* name;
    XY a, b;
    size_t nodes;
  };
  // In the first three rows the points are at most 0.02 * sqrt(2), about 0.028, apart, well within
  // the tolerance of 0.1. In the last they are 0.11 * sqrt(2), about 0.156, apart.
  const Case cases[] = {
      {"one up and right of the other", {0.79, 0.79}, {0.81, 0.81}, 2},
      {"one up and left of the other", {0.81, 0.79}, {0.79, 0.81}, 2},
      {"side by side across a cell border", {0.79, 0.5}, {0.81, 0.5}, 2},
      {"beyond the tolerance", {0.79, 0.79}, {0.9, 0.9}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Gpkg db({{u"poles",
              kGeometryPoint,
              {Pt({0, 0}).As<IGeometry>(), Pt(c.a).As<IGeometry>(), Pt(c.b).As<IGeometry>()}}});
    auto model = db.Model(0.1);
    EXPECT_EQ(c.nodes, SelectAll(model.get()).nodes.size());
  }
}

TEST(TopoModelNoding, SharedSideIsOneEdgeOfBothPolygons) {
  Gpkg db({{u"areas",
            kGeometryPolygon,
            {Shape({kSquare}, true),
             Shape({Chain({{10, 0}, {10, 10}, {20, 10}, {20, 0}, {10, 0}})}, true)}}});
  auto model = db.Model();
  // The box meets only the middle of the side at x = 10: it stops short of the nodes at both ends
  // and of all other sides. Two separate edges lying on each other would both be selected, so a
  // single one shows that the polygons share it.
  const Selection side = Select(model.get(), Rect(9, 4, 11, 6).get(), 0);
  ASSERT_EQ(1u, side.edges.size());
  EXPECT_EQ((Pairs{{db.ClassId(0), db.Oid(0, 0)}, {db.ClassId(0), db.Oid(0, 1)}}),
            EdgeFeatures(model.get(), side.edges[0]));
}

// Works on the rebuilt shape, not on the edges: the arc feature has to come back as one path of
// two segments that still are circular arcs, rather than as straight pieces or as one uncut arc.
TEST(TopoModelNoding, ArcCutByACrossingStaysTwoArcsOfItsCircle) {
  Gpkg db({{u"lines",
            kGeometryPolyline,
            {Shape({{A({0, 0}, {5, 5}, {10, 0})}}), Shape({Chain({{5, -1}, {5, 10}})})}}});
  auto model = db.Model();
  auto shape = FeatureShape(model.get(), db.ClassId(0), db.Oid(0, 0));
  ComPtr<IGeometry> part;
  ASSERT_EQ(S_OK, shape.As<IGeometryCollection>()->get_Geometry(0, part.put()));
  auto segs = part.As<ISegmentCollection>();
  LONG n = 0;
  ASSERT_EQ(S_OK, segs->get_SegmentCount(&n));
  ASSERT_EQ(2, n);
  for (LONG i = 0; i < n; ++i) {
    SCOPED_TRACE(i);
    ComPtr<ISegment> s;
    ASSERT_EQ(S_OK, segs->get_Segment(i, s.put()));
    auto arc = s.As<ICircularArc>();
    ASSERT_TRUE(arc);
    // QueryCoordsByThreePoints fills points the caller supplies, so they have to exist first;
    // their starting coordinates have no meaning.
    ComPtr<IPoint> a = Pt({0, 0}), m = Pt({0, 0}), b = Pt({0, 0});
    ASSERT_EQ(S_OK, arc->QueryCoordsByThreePoints(a.get(), m.get(), b.get()));
    for (IPoint* p : {a.get(), m.get(), b.get()}) {
      const XY q = Coords(p);
      // The arc through (0, 0), (5, 5) and (10, 0) has its centre at (5, 0) and radius 5. Checking
      // the middle point too shows that each piece keeps the curvature and not just its ends.
      EXPECT_NEAR(5.0, std::hypot(q.x - 5, q.y), 1e-12);  // on the old circle
    }
    // The pieces follow the direction of the feature, so the crossing at (5, 5) is the end of the
    // first arc and the start of the second.
    const XY cut = Coords(i == 0 ? b.get() : a.get());
    EXPECT_NEAR(5.0, cut.x, 1e-12);
    EXPECT_NEAR(5.0, cut.y, 1e-12);
  }
}

// -------------------------------------------------------------------------------------------
// A small map: roads (two lines sharing an end, a line with an arc joining them, a line ending on
// a parcel's side) and one parcel.

class TopoMap : public testing::Test {
 protected:
  TopoMap()
      : db_({{u"roads",
              kGeometryPolyline,
              {Shape({Chain({{0, 0}, {10, 0}})}),                                // r1
               Shape({Chain({{10, 0}, {10, 10}})}),                              // r2
               Shape({{A({0, 20}, {5, 25}, {10, 20}), L({10, 20}, {10, 10})}}),  // r3
               Shape({Chain({{25, -5}, {25, 0}})})}},                            // r4
             {u"parcels",
              kGeometryPolygon,
              {Shape({Chain({{20, 0}, {20, 10}, {30, 10}, {30, 0}, {20, 0}})}, true)}}}),
        model_(db_.Model()) {}

  LONG Road() const { return db_.ClassId(0); }
  LONG Parcel() const { return db_.ClassId(1); }
  // Counts from 0, so the road marked r1 in the constructor is R(0) and r4 is R(3).
  std::pair<LONG, LONG> R(size_t k) const { return {Road(), db_.Oid(0, k)}; }
  std::pair<LONG, LONG> P1() const { return {Parcel(), db_.Oid(1, 0)}; }
  ComPtr<IGeometry> ShapeOf(std::pair<LONG, LONG> f) const {
    return FeatureShape(model_.get(), f.first, f.second);
  }
  ITopoNodes* Nodes() const { return nodes_.get(); }
  ITopoEdges* Edges() const { return edges_.get(); }
  // The reference of the one edge selected by a small box round at.
  LONG EdgeAt(XY at) const {
    const Selection s =
        Select(model_.get(), Rect(at.x - 0.1, at.y - 0.1, at.x + 0.1, at.y + 0.1).get(), 0);
    EXPECT_EQ(1u, s.edges.size());
    return s.edges.empty() ? 0 : s.edges[0];
  }

  // The order of these members matters: the model is built from the database, and the two
  // interfaces are asked of the model. Destruction runs the other way, so the model's pointers are
  // released before the database goes.
  Gpkg db_;
  ComPtr<ITopoModel> model_;
  ComPtr<ITopoNodes> nodes_ = model_.As<ITopoNodes>();
  ComPtr<ITopoEdges> edges_ = model_.As<ITopoEdges>();
};

TEST_F(TopoMap, NodesKnowTheirFeatures) {
  const Selection all = SelectAll(model_.get());
  // The nodes are (0, 0), (10, 0), (10, 10), (0, 20), (25, -5) and (25, 0). The bend of r3 at (10,
  // 20) and the parcel's corners are inner vertices, so each road and the parcel's ring is one
  // edge: five in all.
  EXPECT_EQ(6u, all.nodes.size());
  EXPECT_EQ(5u, all.edges.size());
  struct Case {
    XY at;
    Pairs features;
  };
  const Case cases[] = {
      {{0, 0}, {R(0)}},
      {{10, 0}, {R(0), R(1)}},
      {{10, 10}, {R(1), R(2)}},
      {{25, 0}, {R(3), P1()}},  // a line's end on the parcel's side
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at);
    EXPECT_EQ(c.features, NodeFeatures(model_.get(), c.at));
  }
  EXPECT_EQ(Pairs{P1()}, EdgeFeatures(model_.get(), EdgeAt({30, 5})));
  EXPECT_EQ(Pairs{R(2)}, EdgeFeatures(model_.get(), EdgeAt({5, 25})));
}

TEST_F(TopoMap, FindNodeWithinTolerance) {
  struct Case {
    XY probe;
    double tolerance;
    bool found;
    XY node;
  };
  // The second probe is 0.0005 from the node at (10, 0) and the third is 0.01 from it, against a
  // tolerance of 0.001. The last is about 0.14 from (25, 0), within 0.5.
  const Case cases[] = {
      {{10, 0}, 0.0, true, {10, 0}},
      {{10.0004, 0.0003}, 0.001, true, {10, 0}},
      {{10.01, 0}, 0.001, false, {}},
      {{5, 25}, 1.0, false, {}},  // an arc's through point is no node
      {{24.9, 0.1}, 0.5, true, {25, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.probe << " within " << c.tolerance);
    ComPtr<IPoint> node;
    LONG ref = -1;
    // A miss is S_FALSE, which is a success code, so a caller that only tests for failure can't
    // tell it from a hit; the reference is above 0 only for a hit.
    EXPECT_EQ(c.found ? S_OK : S_FALSE,
              Nodes()->FindNode(Pt(c.probe).get(), c.tolerance, node.put(), &ref));
    EXPECT_EQ(c.found, ref > 0);
    if (c.found) {
      // The point returned is the node's own place and not the probe: (10.0004, 0.0003) gives
      // exactly (10, 0).
      EXPECT_EQ(c.node, Coords(node.get()));
    }
  }
}

TEST_F(TopoMap, UnchangedShapesComeBackWholeWithTheirArcs) {
  EXPECT_TRUE(Equal(Shape({Chain({{0, 0}, {10, 0}})}).get(), ShapeOf(R(0)).get()));
  EXPECT_TRUE(Equal(Shape({{A({0, 20}, {5, 25}, {10, 20}), L({10, 20}, {10, 10})}}).get(),
                    ShapeOf(R(2)).get()));
  // The parcel's ring is cut at its node, where the line ends on it, and still starts where it
  // started.
  EXPECT_TRUE(
      Equal(Shape({Chain({{20, 0}, {20, 10}, {30, 10}, {30, 0}, {25, 0}, {20, 0}})}, true).get(),
            ShapeOf(P1()).get()));
}

TEST_F(TopoMap, ReplaceNodeMovesTheEndsOfEveryEdgeOnIt) {
  // A node is named by its present coordinates. Only vertices on the node move: r3 keeps its arc
  // and its bend at (10, 20), and just the end of its last segment goes to (12, 12).
  ASSERT_EQ(S_OK, Nodes()->ReplaceNode(Pt({10, 10}).get(), Pt({12, 12}).get()));
  ASSERT_EQ(S_OK, Nodes()->ReplaceNode(Pt({25, 0}).get(), Pt({25, -1}).get()));
  struct Case {
    const char* name;
    std::pair<LONG, LONG> feature;
    ComPtr<IGeometry> expected;
  };
  // Rows 0 and 4 are used again by index after the loop, so new rows belong at the end.
  const Case cases[] = {
      {"line", R(1), Shape({Chain({{10, 0}, {12, 12}})})},
      {"line with an arc", R(2), Shape({{A({0, 20}, {5, 25}, {10, 20}), L({10, 20}, {12, 12})}})},
      {"untouched line", R(0), Shape({Chain({{0, 0}, {10, 0}})})},
      {"line ending on the parcel", R(3), Shape({Chain({{25, -5}, {25, -1}})})},
      {"parcel", P1(),
       Shape({Chain({{20, 0}, {20, 10}, {30, 10}, {30, 0}, {25, -1}, {20, 0}})}, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(Equal(c.expected.get(), ShapeOf(c.feature).get()));
  }
  // The node is found at its new place, and a later Build keeps what was edited.
  ComPtr<IPoint> node;
  LONG ref = 0;
  // A tolerance of 0 makes the probe match only a node at exactly (12, 12).
  EXPECT_EQ(S_OK, Nodes()->FindNode(Pt({12, 12}).get(), 0.0, node.put(), &ref));
  ASSERT_EQ(S_OK, model_->Build());
  EXPECT_TRUE(Equal(cases[0].expected.get(), ShapeOf(R(1)).get()));
  EXPECT_TRUE(Equal(cases[4].expected.get(), ShapeOf(P1()).get()));
}

TEST_F(TopoMap, ReplaceEdgeTakesOnlyPathsBetweenItsNodes) {
  const LONG edge = EdgeAt({5, 0});
  // Taken before the first attempt and compared after each refused path, so a path that is turned
  // down must leave the edge wholly as it was.
  const ComPtr<IGeometry> before = ShapeOf(R(0));
  struct Case {
    const char* name;
    std::vector<S> path;
    HRESULT result;
  };
  // The edge runs from (0, 0) to (10, 0), and a new path has to run the same way, start and end on
  // those nodes and be connected. The last row has the right ends but jumps from (4, 3) to (6, 3).
  const Case cases[] = {
      {"ends away from its node", Chain({{0, 0}, {5, 3}, {9, 0}}), E_INVALIDARG},
      {"runs the other way", Chain({{10, 0}, {5, 3}, {0, 0}}), E_INVALIDARG},
      {"has a gap", {L({0, 0}, {4, 3}), L({6, 3}, {10, 0})}, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, Edges()->ReplaceEdge(edge, PartOf(c.path).As<IPath>().get()));
    EXPECT_TRUE(Equal(before.get(), ShapeOf(R(0)).get()));
  }
  ASSERT_EQ(S_OK,
            Edges()->ReplaceEdge(edge, PartOf({A({0, 0}, {5, 3}, {10, 0})}).As<IPath>().get()));
  EXPECT_TRUE(Equal(Shape({{A({0, 0}, {5, 3}, {10, 0})}}).get(), ShapeOf(R(0)).get()));
  ComPtr<IPath> path;
  // The reference taken before the replacement still names the edge afterwards.
  ASSERT_EQ(S_OK, Edges()->GetEdgeShape(edge, path.put()));
  EXPECT_TRUE(Equal(PartOf({A({0, 0}, {5, 3}, {10, 0})}).get(), path.get()));
}

TEST_F(TopoMap, DraggingAnEdgeWithItsNodes) {
  // What the topology tool does when a selected edge and its two nodes are dragged by (0, 5):
  // the moved path is joined back to the old nodes, the nodes move, and Update tidies up.
  const LONG edge = EdgeAt({5, 0});
  // The short pieces from (0, 0) to (0, 5) and from (10, 5) to (10, 0) are there because
  // ReplaceEdge takes only paths between the edge's present nodes. This call therefore has to come
  // before the node moves.
  ASSERT_EQ(S_OK, Edges()->ReplaceEdge(
                      edge, PartOf(Chain({{0, 0}, {0, 5}, {10, 5}, {10, 0}})).As<IPath>().get()));
  ASSERT_EQ(S_OK, Nodes()->ReplaceNode(Pt({0, 0}).get(), Pt({0, 5}).get()));
  ASSERT_EQ(S_OK, Nodes()->ReplaceNode(Pt({10, 0}).get(), Pt({10, 5}).get()));
  ASSERT_EQ(S_OK, model_->Update());
  // Moving the nodes shrinks both joining pieces to nothing: the path is then (0, 5), (0, 5), (10,
  // 5), (10, 5). After Update only the piece from (0, 5) to (10, 5) is left.
  EXPECT_TRUE(Equal(Shape({Chain({{0, 5}, {10, 5}})}).get(), ShapeOf(R(0)).get()));
  EXPECT_TRUE(Equal(Shape({Chain({{10, 5}, {10, 10}})}).get(), ShapeOf(R(1)).get()));
  EXPECT_EQ((Pairs{R(0), R(1)}), NodeFeatures(model_.get(), {10, 5}));
}

TEST_F(TopoMap, SelectByShape) {
  struct Case {
    const char* name;
    ComPtr<IGeometry> shape;
    double tolerance;
    std::vector<XY> nodes;
    // Selected edges are compared through the features that use them, so the rows don't depend on
    // how the model numbers its edges.
    std::set<std::pair<LONG, LONG>> edgeFeatures;
  };
  // The arc's top is at y = 25 and the boxes above it start at 25.5, so a tolerance of 0.6 reaches
  // it and 0.4 does not. The box inside the parcel selects nothing because edges count, not the
  // area they enclose. The point in the last row is about 0.22 from the node.
  const Case cases[] = {
      {"a small box round a shared end", Rect(9.9, -0.1, 10.1, 0.1), 0, {{10, 0}}, {R(0), R(1)}},
      {"a box on a line between its ends", Rect(4, -1, 6, 1), 0, {}, {R(0)}},
      {"a box round the parcel", Rect(19, -1, 31, 11), 0, {{25, 0}}, {P1(), R(3)}},
      {"a box above the arc, within the tolerance", Rect(4, 25.5, 6, 26), 0.6, {}, {R(2)}},
      {"a box above the arc, beyond the tolerance", Rect(4, 25.5, 6, 26), 0.4, {}, {}},
      {"a box inside the parcel", Rect(22, 2, 28, 8), 0, {}, {}},
      {"a point near a node", Pt({0.2, 0.1}).As<IGeometry>(), 0.3, {{0, 0}}, {R(0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT_BOOL found = 7;
    const Selection s = Select(model_.get(), c.shape.get(), c.tolerance, &found);
    EXPECT_EQ(c.nodes, s.nodes);
    std::set<std::pair<LONG, LONG>> features;
    for (LONG e : s.edges)
      for (const auto& f : EdgeFeatures(model_.get(), e)) features.insert(f);
    EXPECT_EQ(c.edgeFeatures, features);
    // The flag is true when a node or an edge was selected; either alone is enough, as the box on
    // a line between its ends shows.
    EXPECT_EQ(c.nodes.empty() && c.edgeFeatures.empty() ? VARIANT_FALSE : VARIANT_TRUE, found);
  }
}

TEST_F(TopoMap, SelectionWalksRestartAndHandOutCopies) {
  VARIANT_BOOL found = 0;
  ASSERT_EQ(S_OK, model_->SelectByShape(Rect(9.9, -0.1, 10.1, 0.1).get(), 0, &found));
  auto edges = model_.As<ITopoEdgeSelection>();
  auto nodes = model_.As<ITopoNodeSelection>();
  // The end marker starts at -1 so that the 0 expected below must have been written by the call
  // that ends the walk.
  LONG first = 0, second = 0, end = -1;
  ComPtr<IPath> path;
  ASSERT_EQ(S_OK, edges->Next(&first, path.put()));
  ASSERT_EQ(S_OK, edges->Next(&second, path.put()));
  EXPECT_LT(first, second);
  // The end of a walk takes a call of its own, which clears both outputs. The call after it starts
  // again at the first edge.
  EXPECT_EQ(S_FALSE, edges->Next(&end, path.put()));
  EXPECT_EQ(0, end);
  EXPECT_FALSE(path);
  LONG again = 0;
  ASSERT_EQ(S_OK, edges->Next(&again, path.put()));
  EXPECT_EQ(first, again);

  // Moving a node point handed out leaves the model's node where it was.
  ComPtr<IPoint> p;
  LONG ref = 0;
  ASSERT_EQ(S_OK, nodes->Next(p.put(), &ref));
  ASSERT_EQ(S_OK, p->PutCoords(50, 50));
  ComPtr<IPoint> node;
  LONG foundRef = 0;
  EXPECT_EQ(S_OK, Nodes()->FindNode(Pt({10, 0}).get(), 0.0, node.put(), &foundRef));
  // The same reference at the old place shows that the point handed out was a copy.
  EXPECT_EQ(ref, foundRef);
}

TEST_F(TopoMap, BadInputGivesClearCodesAndChangesNothing) {
  auto features = model_.As<ITopoFeatures>();
  ComPtr<IPoint> out;
  ComPtr<IPath> path;
  ComPtr<IGeometry> shape;
  LONG ref = 0;
  VARIANT_BOOL found = 0;
  kest::Variant a, b;
  // Made without PutCoords, so it is a valid object that has no coordinates to look up.
  auto unset = Make<IPoint>(CLSID_Point);
  struct Case {
    const char* name;
    HRESULT expected;
    std::function<HRESULT()> call;
  };
  // The calls run only in the loop below, in this order and on one model. A refused Initialize
  // must therefore leave the features in place, since a successful one empties the model and the
  // later rows need its nodes and edges.
  const Case cases[] = {
      {"negative tolerance", E_INVALIDARG, [&] { return model_->Initialize(-1); }},
      {"tolerance not a number", E_INVALIDARG,
       [&] { return model_->Initialize(std::numeric_limits<double>::quiet_NaN()); }},
      {"no cursor", E_POINTER, [&] { return model_->AddFeatures(nullptr); }},
      {"no selection shape", E_POINTER, [&] { return model_->SelectByShape(nullptr, 0, &found); }},
      {"no found flag", E_POINTER,
       [&] { return model_->SelectByShape(Rect(0, 0, 1, 1).get(), 0, nullptr); }},
      {"no point to find", E_POINTER,
       [&] { return Nodes()->FindNode(nullptr, 0, out.put(), &ref); }},
      {"a point without coordinates", E_INVALIDARG,
       [&] {
         return Nodes()->ReplaceNode(unset.get(), Pt({1, 1}).get());
       }},
      {"no new point", E_POINTER,
       [&] {
         return Nodes()->ReplaceNode(Pt({0, 0}).get(), nullptr);
       }},
      {"no node there", E_INVALIDARG,
       [&] {
         return Nodes()->ReplaceNode(Pt({50, 50}).get(), Pt({0, 0}).get());
       }},
      {"no arrays", E_POINTER,
       [&] {
         return Nodes()->GetNodeFeatures(Pt({10, 0}).get(), nullptr, &b);
       }},
      {"features of no node", E_INVALIDARG,
       [&] {
         return Nodes()->GetNodeFeatures(Pt({50, 50}).get(), &a, &b);
       }},
      {"edge reference 0", E_INVALIDARG, [&] { return Edges()->GetEdgeShape(0, path.put()); }},
      {"edge reference too large", E_INVALIDARG,
       [&] { return Edges()->GetEdgeFeatures(1000, &a, &b); }},
      {"no path", E_POINTER, [&] { return Edges()->ReplaceEdge(1, nullptr); }},
      {"an empty path", E_INVALIDARG,
       [&] { return Edges()->ReplaceEdge(1, Make<IPath>(CLSID_Path).get()); }},
      {"a feature not in the model", E_INVALIDARG,
       [&] { return features->GetFeatureShape(Road(), 999, shape.put()); }},
      {"no shape pointer", E_POINTER,
       [&] { return features->GetFeatureShape(Road(), db_.Oid(0, 0), nullptr); }},
  };
  std::vector<ComPtr<IGeometry>> before;
  for (size_t k = 0; k < 4; ++k) before.push_back(ShapeOf(R(k)));
  // The lambdas hold a and b by reference, so they see these values although the table was built
  // earlier. Both variants go in as integers, and a call that wrote an array before failing would
  // change their type.
  a.vt = b.vt = VT_I4;
  a.lVal = b.lVal = 7;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, c.call());
  }
  EXPECT_EQ(VT_I4, a.vt);  // failed calls wrote no array
  EXPECT_EQ(VT_I4, b.vt);
  for (size_t k = 0; k < 4; ++k) EXPECT_TRUE(Equal(before[k].get(), ShapeOf(R(k)).get()));
  EXPECT_EQ(6u, SelectAll(model_.get()).nodes.size());
}

// -------------------------------------------------------------------------------------------
// Node moves one after another, as a drag of several selected nodes makes them.

TEST(TopoModelMoves, NodeMovedOntoAnotherIsNotTakenForIt) {
  Gpkg db({{u"lines",
            kGeometryPolyline,
            {Shape({Chain({{0, 0}, {10, 0}})}), Shape({Chain({{10, 0}, {20, 0}})})}}});
  auto model = db.Model();
  auto nodes = model.As<ITopoNodes>();
  // Both nodes of the first line move by (10, 0): the first lands where the second still is.
  ASSERT_EQ(S_OK, nodes->ReplaceNode(Pt({0, 0}).get(), Pt({10, 0}).get()));
  // Two nodes are at (10, 0) now, the one just moved and the one still waiting, and the second has
  // to be taken. Taking the first would leave the line running backwards, from (20, 0) to (10, 0).
  ASSERT_EQ(S_OK, nodes->ReplaceNode(Pt({10, 0}).get(), Pt({20, 0}).get()));
  const auto first = Shape({Chain({{10, 0}, {20, 0}})});
  EXPECT_TRUE(Equal(first.get(), FeatureShape(model.get(), db.ClassId(0), db.Oid(0, 0)).get()));
  // Update merges the node that came onto the second line's end.
  ASSERT_EQ(S_OK, model->Update());
  EXPECT_TRUE(Equal(first.get(), FeatureShape(model.get(), db.ClassId(0), db.Oid(0, 0)).get()));
  // The second line has shrunk to a point at (20, 0), as only its start was moved. It adds no node
  // of its own but is still listed among the features there.
  EXPECT_EQ(2u, SelectAll(model.get()).nodes.size());
  EXPECT_EQ((Pairs{{db.ClassId(0), db.Oid(0, 0)}, {db.ClassId(0), db.Oid(0, 1)}}),
            NodeFeatures(model.get(), {20, 0}));
}

// -------------------------------------------------------------------------------------------
// Reading features.

// A cursor that gives its first feature and then fails.
class FailingCursor : public IFeatureCursor {
 public:
  explicit FailingCursor(ComPtr<IFeatureCursor> inner) : inner_(std::move(inner)) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // Answers only for the two interfaces it has; the output is already null by then, as COM asks
    // of a refused request.
    if (iid != IID_IUnknown && iid != IID_IFeatureCursor) return E_NOINTERFACE;
    *ppv = static_cast<IFeatureCursor*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++refs_; }
  // Counts but does not delete, since the object is a local variable. A pointer kept beyond the
  // end of the test would dangle.
  ULONG Release() override { return --refs_; }  // lives on the test's stack
  HRESULT NextFeature(IFeature** feature) override {
    // The first call is passed on to the real cursor; each later one gives a null feature and
    // E_FAIL, so the failure comes after one good read.
    if (given_++ == 0) return inner_->NextFeature(feature);
    *feature = nullptr;
    return E_FAIL;
  }

 private:
  ComPtr<IFeatureCursor> inner_;
  // Starts at 1 for the test itself, which owns the object.
  ULONG refs_ = 1;
  int given_ = 0;
};

TEST(TopoModelFeatures, FailingCursorAddsNothing) {
  Gpkg db({{u"lines",
            kGeometryPolyline,
            {Shape({Chain({{0, 0}, {10, 0}})}), Shape({Chain({{10, 0}, {10, 10}})})}}});
  // Made by hand instead of through db.Model, so that the failing cursor is the first source of
  // features the model sees.
  auto model = Make<ITopoModel>(CLSID_TopoModel);
  ASSERT_EQ(S_OK, model->Initialize(0));
  FailingCursor failing(db.Cursor(0));
  // The cursor's own error code is expected back from AddFeatures, not a general one.
  EXPECT_EQ(E_FAIL, model->AddFeatures(&failing));
  ASSERT_EQ(S_OK, model->Build());
  EXPECT_TRUE(SelectAll(model.get()).edges.empty());
  // The feature read before the failure was not kept: a sound cursor adds both.
  EXPECT_EQ(S_OK, model->AddFeatures(db.Cursor(0).get()));
  // A new cursor reads the same two features, and S_FALSE says that none was new. The edge count
  // below confirms that nothing was added twice.
  EXPECT_EQ(S_FALSE, model->AddFeatures(db.Cursor(0).get()));  // all there already
  ASSERT_EQ(S_OK, model->Build());
  EXPECT_EQ(2u, SelectAll(model.get()).edges.size());
}

TEST(TopoModelFeatures, PointFeaturesAreNodesThatMoveWithTheirLines) {
  Gpkg db({{u"lines", kGeometryPolyline, {Shape({Chain({{0, 0}, {10, 0}})})}},
           {u"poles", kGeometryPoint, {Pt({5, 0}).As<IGeometry>(), Pt({5, 5}).As<IGeometry>()}}});
  auto model = db.Model();
  const Selection all = SelectAll(model.get());
  EXPECT_EQ(4u, all.nodes.size());  // the line's ends and both poles
  EXPECT_EQ(2u, all.edges.size());  // the pole on the line cuts it
  const std::pair<LONG, LONG> line{db.ClassId(0), db.Oid(0, 0)}, pole{db.ClassId(1), db.Oid(1, 0)};
  EXPECT_EQ((Pairs{line, pole}), NodeFeatures(model.get(), {5, 0}));
  // The pole and both halves of the line share this node, so one move changes the shapes of two
  // features in different classes.
  ASSERT_EQ(S_OK, model.As<ITopoNodes>()->ReplaceNode(Pt({5, 0}).get(), Pt({5, 1}).get()));
  EXPECT_TRUE(Equal(Pt({5, 1}).get(), FeatureShape(model.get(), pole.first, pole.second).get()));
  EXPECT_TRUE(Equal(Shape({Chain({{0, 0}, {5, 1}, {10, 0}})}).get(),
                    FeatureShape(model.get(), line.first, line.second).get()));
}

TEST(TopoModelFeatures, InitializeAndClearEmptyTheModel) {
  Gpkg db({{u"lines", kGeometryPolyline, {Shape({Chain({{0, 0}, {10, 0}})})}}});
  // Both ways of emptying get a freshly filled model, so neither run profits from the other.
  for (bool viaClear : {false, true}) {
    SCOPED_TRACE(viaClear ? "Clear" : "Initialize");
    auto model = db.Model();
    ASSERT_EQ(S_OK, viaClear ? model->Clear() : model->Initialize(0.5));
    // An empty model can be built without error; the selection after it finds no nodes, and asking
    // for a former feature fails just as for one that was not added.
    ASSERT_EQ(S_OK, model->Build());
    EXPECT_TRUE(SelectAll(model.get()).nodes.empty());
    ComPtr<IGeometry> g;
    EXPECT_EQ(E_INVALIDARG,
              model.As<ITopoFeatures>()->GetFeatureShape(db.ClassId(0), db.Oid(0, 0), g.put()));
    // The same features can be read again.
    EXPECT_EQ(S_OK, model->AddFeatures(db.Cursor(0).get()));
  }
}

}  // namespace
