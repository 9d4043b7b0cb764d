// One test body per geometry interface, run over every class that answers it: each class must
// keep the interface's contract in the same way.
#include <functional>
#include <string>

#include "geometry_test_util.h"

namespace {

using namespace geomtest;

// One row of the class table and the parameter of most fixtures below. A test either creates a
// new, empty object from clsid or calls sample for a filled one, and type is the value that object
// must report about itself.
struct ClassCase {
  const char* name;
  CLSID clsid;
  LONG type;
  // A factory rather than a stored object: it builds a new geometry on each call, so a test may
  // move or edit its sample without disturbing the next test.
  std::function<ComPtr<IGeometry>()> sample;  // a non-empty instance
};

// gtest appends this text to the test name, so the names in a table must be unique and hold only
// letters, digits or underscores.
std::string CaseName(const testing::TestParamInfo<ClassCase>& info) {
  return info.param.name;
}

// Two joined lines with bounds (0,0) to (4,3). The IGeometry return type lets the function itself
// serve as a factory in both case tables, and its result go straight into a container's part list.
ComPtr<IGeometry> SamplePath() {
  return G(PartOf({{0, 0}, {4, 0}, {4, 3}}));
}

// Row order matters: later suites pick rows by position (2 Line, 3 CircularArc, 4 Path, 5 Ring, 8
// Multipoint). A row inserted before these shifts the numbers, and those suites would then run on
// other classes, so add new rows at the end or renumber the uses.
const ClassCase kGeometryClasses[] = {
    {"Point", CLSID_Point, kGeometryPoint, []() -> ComPtr<IGeometry> { return G(Pt(1, 2)); }},
    {"Envelope", CLSID_Envelope, kGeometryEnvelope,
     []() -> ComPtr<IGeometry> { return G(Env(1, 2, 3, 5)); }},
    {"Line", CLSID_Line, kGeometryLine,
     []() -> ComPtr<IGeometry> {
       return G(Line({0, 0}, {3, 4}));
     }},
    {"CircularArc", CLSID_CircularArc, kGeometryCircularArc,
     []() -> ComPtr<IGeometry> {
       return G(Arc({0, 0}, {1, 1}, {2, 0}));
     }},
    {"Path", CLSID_Path, kGeometryPath, SamplePath},
    {"Ring", CLSID_Ring, kGeometryRing,
     []() -> ComPtr<IGeometry> {
       // The start point is repeated at the end by hand, because adding points does not close a
       // ring. The point collection test below shows this: a Ring gives back exactly the four
       // unclosed points put into it.
       return G(RingOf({{0, 0}, {0, 2}, {2, 2}, {0, 0}}));
     }},
    {"Polyline", CLSID_Polyline, kGeometryPolyline,
     []() -> ComPtr<IGeometry> {
       // The temporary path lives until the end of the full expression, so the raw pointer in the
       // list is still valid while CollectionOf adds it.
       return G(CollectionOf<IPolyline>(CLSID_Polyline, {SamplePath().get()}));
     }},
    {"Polygon", CLSID_Polygon, kGeometryPolygon,
     []() -> ComPtr<IGeometry> {
       return G(
           CollectionOf<IPolygon>(CLSID_Polygon, {G(RingOf({{0, 0}, {0, 2}, {2, 2}, {0, 0}}))}));
     }},
    {"Multipoint", CLSID_Multipoint, kGeometryMultipoint,
     []() -> ComPtr<IGeometry> {
       return G(CollectionOf<IMultipoint>(CLSID_Multipoint, {G(Pt(1, 1)), G(Pt(2, 5))}));
     }},
    {"GeometryBag", CLSID_GeometryBag, kGeometryBag,
     []() -> ComPtr<IGeometry> {
       // A point and a path together: the bag takes members of different geometry types.
       return G(CollectionOf<IGeometry>(CLSID_GeometryBag, {G(Pt(1, 1)), SamplePath().get()}));
     }},
};

// Holds XMin, YMin, XMax, YMax in that order. Equality compares the four doubles exactly, with no
// tolerance.
struct Bounds {
  double b[4];
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

// A getter that fails is recorded but does not stop the test; its slot then keeps the 0 from the
// initializer unless the getter wrote to it.
Bounds BoundsOf(IEnvelope* e) {
  Bounds r{};
  EXPECT_EQ(S_OK, e->get_XMin(&r.b[0]));
  EXPECT_EQ(S_OK, e->get_YMin(&r.b[1]));
  EXPECT_EQ(S_OK, e->get_XMax(&r.b[2]));
  EXPECT_EQ(S_OK, e->get_YMax(&r.b[3]));
  return r;
}

class GeometryConformance : public testing::TestWithParam<ClassCase> {};

// Runs on an object that has been created and not filled, so it fixes what the empty state must
// answer.
TEST_P(GeometryConformance, NewObjectIsEmptyAndAnswersTheSharedInterfaces) {
  auto g = Make<IGeometry>(GetParam().clsid);
  ASSERT_TRUE(g);
  // Preset to a value no row expects, so a getter that returns S_OK without writing is caught.
  LONG type = -1;
  EXPECT_EQ(S_OK, g->get_GeometryType(&type));
  EXPECT_EQ(GetParam().type, type);
  VARIANT_BOOL empty = 0;
  EXPECT_EQ(S_OK, g->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  ComPtr<IEnvelope> env;
  // An empty geometry still hands out an envelope with S_OK; the envelope itself is empty. Callers
  // therefore test get_IsEmpty on it, not the result code.
  ASSERT_EQ(S_OK, g->get_Envelope(env.put()));
  EXPECT_EQ(S_OK, env->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  EXPECT_TRUE(g.As<IClone>() && g.As<IProximity>() && g.As<ISpatialRelation>() &&
              g.As<IGeometryTransform>());
  // One pointer per interface, one identity.
  EXPECT_EQ(g.As<IClone>().get(), g.As<IClone>().get());
  // COM identity: pointers to different interfaces of one object must lead back to the same
  // object.
  EXPECT_TRUE(kest::SameObject(g.As<IClone>().get(), g.get()));
  // A null out pointer is answered with E_POINTER, also while the object is empty.
  EXPECT_EQ(E_POINTER, g->get_GeometryType(nullptr));
  EXPECT_EQ(E_POINTER, g->get_Envelope(nullptr));
  EXPECT_EQ(E_POINTER, g.As<IClone>()->Clone(nullptr));
}

// Checks on a filled sample that bounds, copies and moves fit together. The order matters: the
// envelopes and the clone are taken before Move, so that they can be compared with the moved
// object afterwards.
TEST_P(GeometryConformance, EnvelopeCloneAndMoveAgree) {
  ComPtr<IGeometry> g = GetParam().sample();
  // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so an unwritten result cannot pass for
  // an answer.
  VARIANT_BOOL empty = 7;
  EXPECT_EQ(S_OK, g->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_FALSE, empty);

  // A new envelope each call, the same bounds as QueryEnvelope.
  ComPtr<IEnvelope> e1, e2;
  ASSERT_EQ(S_OK, g->get_Envelope(e1.put()));
  ASSERT_EQ(S_OK, g->get_Envelope(e2.put()));
  EXPECT_FALSE(kest::SameObject(e1.get(), e2.get()));
  auto queried = Make<IEnvelope>(CLSID_Envelope);
  // QueryEnvelope fills an envelope the caller owns, while get_Envelope creates one.
  ASSERT_EQ(S_OK, g->QueryEnvelope(queried.get()));
  EXPECT_EQ(BoundsOf(e1.get()), BoundsOf(queried.get()));

  // A clone is equal, separate, and of the same type.
  auto copy = CloneOf(g.get());
  EXPECT_FALSE(kest::SameObject(copy.get(), g.get()));
  EXPECT_TRUE(Equal(copy.get(), g.get()));
  LONG type = -1;
  EXPECT_EQ(S_OK, copy->get_GeometryType(&type));
  EXPECT_EQ(GetParam().type, type);

  // Moving shifts the bounds exactly and leaves the clone alone.
  ASSERT_EQ(S_OK, g.As<IGeometryTransform>()->Move(10, -1));
  ComPtr<IEnvelope> moved;
  ASSERT_EQ(S_OK, g->get_Envelope(moved.put()));
  // Read after the Move on purpose of the next check: if e1 followed the geometry, b would already
  // be shifted and the expected bounds would be shifted twice. For the Envelope row b is {1, 2, 3,
  // 5} and the moved bounds are {11, 1, 13, 4}.
  Bounds b = BoundsOf(e1.get());
  EXPECT_EQ((Bounds{{b.b[0] + 10, b.b[1] - 1, b.b[2] + 10, b.b[3] - 1}}), BoundsOf(moved.get()));
  EXPECT_FALSE(Equal(copy.get(), g.get()));
  EXPECT_EQ(b, BoundsOf(e1.get()));  // an envelope handed out earlier does not follow
}

INSTANTIATE_TEST_SUITE_P(EveryGeometry, GeometryConformance, testing::ValuesIn(kGeometryClasses),
                         CaseName);

// IPointCollection: Path, Ring, Multipoint keep the same add, read, update and remove rules.
class PointCollectionConformance : public testing::TestWithParam<ClassCase> {};

// Starts empty and edits one collection step by step, so each expected list depends on the steps
// before it: four points, one replaced, one removed, then refused calls that must leave three.
TEST_P(PointCollectionConformance, SameRulesForEveryPointCollection) {
  auto pc = Make<IPointCollection>(GetParam().clsid);
  const std::vector<XY> pts{{0, 0}, {1, 0}, {2, 1}, {3, 3}};
  for (XY p : pts) ASSERT_EQ(S_OK, pc->AddPoint(Pt(p.x, p.y).get()));
  // For a Ring this also shows that no closing point is added: the last vertex stays (3,3).
  EXPECT_EQ(pts, Vertices(pc.get()));

  EXPECT_EQ(S_OK, pc->UpdatePoint(2, Pt(9, 9).get()));
  EXPECT_EQ((std::vector<XY>{{0, 0}, {1, 0}, {9, 9}, {3, 3}}), Vertices(pc.get()));

  // The arguments are start index and count: one point from index 1, so (1,0) goes and (9,9) moves
  // down to index 1.
  EXPECT_EQ(S_OK, pc->RemovePoints(1, 1));
  EXPECT_EQ((std::vector<XY>{{0, 0}, {9, 9}, {3, 3}}), Vertices(pc.get()));

  ComPtr<IPoint> p;
  // Three points are left, so valid indexes are 0 to 2, and the count itself is already out of
  // range.
  EXPECT_EQ(E_INVALIDARG, pc->get_Point(3, p.put()));
  EXPECT_EQ(E_INVALIDARG, pc->get_Point(-1, p.put()));
  EXPECT_EQ(E_INVALIDARG, pc->UpdatePoint(3, Pt(0, 0).get()));
  // Index 2 exists, but two points from there would need index 3. The range is refused as a whole,
  // not cut to fit, as the count of 3 below confirms.
  EXPECT_EQ(E_INVALIDARG, pc->RemovePoints(2, 2));
  EXPECT_EQ(E_POINTER, pc->AddPoint(nullptr));
  EXPECT_EQ(E_POINTER, pc->get_PointCount(nullptr));
  EXPECT_EQ(3, PointCount(pc.get()));

  // Removing zero points is a successful call that changes nothing, not an error.
  EXPECT_EQ(S_OK, pc->RemovePoints(0, 0));
  EXPECT_EQ(3, PointCount(pc.get()));
  EXPECT_EQ(S_OK, pc->RemoveAllPoints());
  EXPECT_EQ(0, PointCount(pc.get()));
}

// Rows by position: 4 is Path, 5 is Ring, 8 is Multipoint.
INSTANTIATE_TEST_SUITE_P(EveryPointCollection, PointCollectionConformance,
                         testing::Values(kGeometryClasses[4], kGeometryClasses[5],
                                         kGeometryClasses[8]),
                         CaseName);

// ISegmentCollection: Path and Ring.
class SegmentCollectionConformance : public testing::TestWithParam<ClassCase> {};

// Segments have value semantics here, unlike the members of a geometry collection, which are kept
// as the objects themselves.
TEST_P(SegmentCollectionConformance, SegmentsAreCopiedInAndOut) {
  auto sc = Make<ISegmentCollection>(GetParam().clsid);
  auto line = Line({0, 0}, {1, 0});
  auto arc = Arc({1, 0}, {2, 1}, {3, 0});
  ASSERT_EQ(S_OK, sc->AddSegment(line.As<ISegment>().get()));
  ASSERT_EQ(S_OK, sc->AddSegment(arc.As<ISegment>().get()));
  // Changing what was given, or what was handed out, leaves the collection alone.
  EXPECT_EQ(S_OK, line->put_FromPoint(Pt(-5, -5).get()));
  ComPtr<ISegment> got;
  ASSERT_EQ(S_OK, sc->get_Segment(1, got.put()));
  EXPECT_EQ(S_OK, got->put_ToPoint(Pt(7, 7).get()));
  // If the collection shared the line, the first vertex would be (-5,-5); if it had handed out its
  // own arc, the last would be (7,7). Two segments give three vertices: the arc's through point
  // (2,1) is not counted as one.
  EXPECT_EQ((std::vector<XY>{{0, 0}, {1, 0}, {3, 0}}), Vertices(sc.get()));

  // The new line ends at (0,0), where the old first segment starts, so the chain stays joined. The
  // others move up by one, which puts the arc at index 2 for the replacement that follows.
  ASSERT_EQ(S_OK, sc->InsertSegment(0, Line({-1, 0}, {0, 0}).As<ISegment>().get()));
  ASSERT_EQ(S_OK, sc->ReplaceSegment(2, Line({1, 0}, {3, 0}).As<ISegment>().get()));
  EXPECT_EQ((std::vector<LONG>{kGeometryLine, kGeometryLine, kGeometryLine}),
            (std::vector<LONG>{SegmentType(sc.get(), 0), SegmentType(sc.get(), 1),
                               SegmentType(sc.get(), 2)}));
  EXPECT_EQ((std::vector<XY>{{-1, 0}, {0, 0}, {1, 0}, {3, 0}}), Vertices(sc.get()));
  // Two segments from index 0 go, leaving just (1,0) to (3,0). Index 1 is then equal to the count
  // and must be refused.
  EXPECT_EQ(S_OK, sc->RemoveSegments(0, 2));
  EXPECT_EQ(1, SegmentCount(sc.get()));
  EXPECT_EQ(E_INVALIDARG, sc->get_Segment(1, got.put()));
  EXPECT_EQ(S_OK, sc->RemoveAllSegments());
  EXPECT_EQ(0, PointCount(sc.get()));
}

INSTANTIATE_TEST_SUITE_P(EverySegmentCollection, SegmentCollectionConformance,
                         testing::Values(kGeometryClasses[4], kGeometryClasses[5]), CaseName);

// ISegment: Line and CircularArc.
class SegmentConformance : public testing::TestWithParam<ClassCase> {};

// Compares a segment's ends read in two ways, then measures from those same ends, so no
// coordinates of a particular class appear and one body serves both.
TEST_P(SegmentConformance, EndsAndDistanceAlong) {
  ComPtr<ISegment> s = GetParam().sample().As<ISegment>();
  ASSERT_TRUE(s);
  LONG type = -1;
  EXPECT_EQ(S_OK, s->get_SegmentType(&type));
  EXPECT_EQ(GetParam().type, type);
  ComPtr<IPoint> from, to;
  ASSERT_EQ(S_OK, s->get_FromPoint(from.put()));
  ASSERT_EQ(S_OK, s->get_ToPoint(to.put()));
  auto into = Pt(-1, -1);
  // QueryToPoint writes into the caller's point. Starting it at (-1,-1), which is no sample's end,
  // shows that it was written.
  EXPECT_EQ(S_OK, s->QueryToPoint(into.get()));
  EXPECT_EQ(Coords(to.get()), Coords(into.get()));

  double along = -1, d = -1;
  // The null argument shows that the point output is optional. The distance along is a fraction of
  // the length: the Line sample from (0,0) to (3,4) is 5 long, yet its end is at 1, not 5.
  EXPECT_EQ(S_OK, s->QueryPointAndDistance(from.get(), 1, nullptr, &along, &d));
  EXPECT_EQ(0, along);
  EXPECT_EQ(0, d);
  EXPECT_EQ(S_OK, s->QueryPointAndDistance(to.get(), 1, nullptr, &along, &d));
  // The tolerance leaves room for rounding in the computed fraction; the distance from the segment
  // must still be exactly 0.
  EXPECT_NEAR(1, along, 1e-15);
  EXPECT_EQ(0, d);

  // An end moved through put_FromPoint, not through the point handed out.
  EXPECT_EQ(S_OK, from->PutCoords(50, 50));
  ComPtr<IPoint> again;
  ASSERT_EQ(S_OK, s->get_FromPoint(again.put()));
  EXPECT_NE((XY{50, 50}), Coords(again.get()));
  EXPECT_EQ(S_OK, s->put_FromPoint(from.get()));
  ASSERT_EQ(S_OK, s->get_FromPoint(again.put()));
  EXPECT_EQ((XY{50, 50}), Coords(again.get()));
  EXPECT_EQ(E_POINTER, s->put_ToPoint(nullptr));
  // A null point gives E_POINTER, but a real point object that is still empty gives E_INVALIDARG,
  // as it has no coordinates to take.
  EXPECT_EQ(E_INVALIDARG, s->put_ToPoint(Make<IPoint>(CLSID_Point).get()));
}

INSTANTIATE_TEST_SUITE_P(EverySegment, SegmentConformance,
                         testing::Values(kGeometryClasses[2], kGeometryClasses[3]), CaseName);

// IGeometryCollection: Polyline, Polygon, Multipoint, GeometryBag.
struct CollectionCase {
  const char* name;
  CLSID clsid;
  std::function<ComPtr<IGeometry>()> member;   // a member it keeps as it is
  std::function<ComPtr<IGeometry>()> refused;  // a geometry it does not take (null: none)
};

class GeometryCollectionConformance : public testing::TestWithParam<CollectionCase> {};

// Identity is what counts: the collection must give back the very objects it was given, not equal
// copies. The three members have equal coordinates, so only SameObject can tell them apart.
TEST_P(GeometryCollectionConformance, MembersAreTheObjectsThemselves) {
  auto gc = Make<IGeometryCollection>(GetParam().clsid);
  auto a = GetParam().member(), b = GetParam().member(), c = GetParam().member();
  ASSERT_EQ(S_OK, gc->AddGeometry(a.get()));
  ASSERT_EQ(S_OK, gc->AddGeometry(b.get()));
  ASSERT_EQ(S_OK, gc->AddGeometry(a.get()));  // the same object twice is allowed
  // Fetches through the collection each time, so the checks see its current contents after every
  // edit.
  auto item = [&](LONG i) {
    ComPtr<IGeometry> g;
    EXPECT_EQ(S_OK, gc->get_Geometry(i, g.put()));
    return g;
  };
  EXPECT_TRUE(kest::SameObject(item(0).get(), a.get()));
  EXPECT_TRUE(kest::SameObject(item(1).get(), b.get()));
  EXPECT_TRUE(kest::SameObject(item(2).get(), a.get()));

  // Putting a member back into its own slot must succeed.
  EXPECT_EQ(S_OK, gc->ReplaceGeometry(1, item(1).get()));
  EXPECT_EQ(S_OK, gc->ReplaceGeometry(0, c.get()));
  EXPECT_TRUE(kest::SameObject(item(0).get(), c.get()));
  // The list is c, b, a at this point, so removing two from the front leaves the second entry of
  // a. Replacing a at index 0 did not affect that entry.
  EXPECT_EQ(S_OK, gc->RemoveGeometries(0, 2));
  LONG n = -1;
  EXPECT_EQ(S_OK, gc->get_GeometryCount(&n));
  EXPECT_EQ(1, n);
  EXPECT_TRUE(kest::SameObject(item(0).get(), a.get()));

  ComPtr<IGeometry> none;
  EXPECT_EQ(E_INVALIDARG, gc->get_Geometry(1, none.put()));
  // A failed read leaves the out pointer null.
  EXPECT_FALSE(none);
  EXPECT_EQ(E_POINTER, gc->AddGeometry(nullptr));
  EXPECT_EQ(E_POINTER, gc->ReplaceGeometry(0, nullptr));
  // An empty std::function tests false, so the row without a refused geometry skips these two
  // calls.
  if (GetParam().refused) {
    EXPECT_EQ(E_INVALIDARG, gc->AddGeometry(GetParam().refused().get()));
    EXPECT_EQ(E_INVALIDARG, gc->ReplaceGeometry(0, GetParam().refused().get()));
  }
  // None of the refused calls may have changed the collection: still one member, and still a.
  EXPECT_EQ(S_OK, gc->get_GeometryCount(&n));
  EXPECT_EQ(1, n);
  EXPECT_TRUE(kest::SameObject(item(0).get(), a.get()));
  EXPECT_EQ(S_OK, gc->RemoveAllGeometries());
  EXPECT_EQ(S_OK, gc->get_GeometryCount(&n));
  EXPECT_EQ(0, n);
}

// member must build a separate object on each call, since the test tells three of them apart by
// identity.
const CollectionCase kCollections[] = {
    {"Polyline", CLSID_Polyline, SamplePath, []() -> ComPtr<IGeometry> { return G(Pt(0, 0)); }},
    {"Polygon", CLSID_Polygon,
     []() -> ComPtr<IGeometry> {
       return G(RingOf({{0, 0}, {0, 1}, {1, 1}, {0, 0}}));
     },
     []() -> ComPtr<IGeometry> {
       return G(Line({0, 0}, {1, 1}));
     }},
    {"Multipoint", CLSID_Multipoint, []() -> ComPtr<IGeometry> { return G(Pt(3, 4)); }, SamplePath},
    {"GeometryBag", CLSID_GeometryBag, SamplePath, nullptr},
};

INSTANTIATE_TEST_SUITE_P(EveryGeometryCollection, GeometryCollectionConformance,
                         testing::ValuesIn(kCollections),
                         [](const testing::TestParamInfo<CollectionCase>& info) {
                           // CaseName cannot be used here, because it takes the parameter info of
                           // ClassCase, a different type.
                           return std::string(info.param.name);
                         });

}  // namespace
