// The free geometry routines: vertex searches with index arrays, part and point access, object
// creators and copies (built on the edit-use helper), coordinate arrays, side and split tests,
// plane constructions, cursor routines and the transfer of feature values.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "editor/edit_use.h"
#include "kestplatform/data.h"
#include "kestrt/resources.h"
#include "snap/coord_arrays.h"
#include "snap/cursor_routines.h"
#include "snap/geometry_creators.h"
#include "snap/part_routines.h"
#include "snap/plane_routines.h"
#include "snap/segment_routines.h"
#include "snap/snap_geometry_helper.h"
#include "snap/vertex_search.h"
#include "snap_test_objects.h"
#include "support/shapes.h"
#include "support/test_objects.h"

namespace kest::edit {
namespace {

using kest::ComPtr;
using snaptest::ArcOf;
using snaptest::EnvelopeOfBounds;
using snaptest::LineOf;
using snaptest::New;
using snaptest::PartsOf;
using snaptest::Pt;
using snaptest::SegmentPath;

// The loop bound keeps GetAt inside the array. An empty variant is expected to count 0 items, so a
// search that found nothing can be compared with an empty vector.
std::vector<LONG> Values(const CLongArrayVariant& a) {
  std::vector<LONG> out;
  for (LONG i = 0; i < a.GetCount(); ++i) out.push_back(*a.GetAt(i));
  return out;
}

// The start values lie far outside the coordinates used in these tests, so a query that fails or
// writes only one of the two cannot pass for a real point. The failure itself is recorded, but the
// caller goes on.
CPoint2D Coords(IPoint* p) {
  CPoint2D c{-1e300, -1e300};
  EXPECT_EQ(S_OK, p->QueryCoords(&c.x, &c.y));
  return c;
}

// A line, a half-circle arc about (15, 0) and a line up: vertices 0 (0, 0), 1 (10, 0), 2 the
// arc's through point (15, 5), 3 (20, 0) and 4 the last end (20, 10).
ComPtr<IGeometry> BentPath() {
  // Builds a new path on each call, so a test may change one copy and compare it with another. The
  // segment ends that meet are one vertex and the arc adds its through point: three segments give
  // five vertices, while the path's point collection has only four points.
  return SegmentPath({LineOf(0, 0, 10, 0), ArcOf(10, 0, 15, 5, 20, 0), LineOf(20, 0, 20, 10)});
}

// Checks the searches on one path against the vertex list that SegmentVertexList returns: the
// plain nearest search, the nearest within a tolerance, and the index arrays.
TEST(VertexSearches, NumberingAndTolerances) {
  auto path = BentPath();
  std::vector<CPoint2D> vertices;
  // The list serves below as the reference for distances: a vertex number returned by a search is
  // used directly as an index into it. The size is therefore asserted before anything is looked
  // up.
  ASSERT_TRUE(SegmentVertexList(path.get(), vertices));
  ASSERT_EQ(5u, vertices.size());
  EXPECT_TRUE(vertices[2] == CPoint2D(15, 5));
  EXPECT_TRUE(vertices[4] == CPoint2D(20, 10));

  // The field nearest ignores the tolerance and so holds a vertex even where within is -1. At (5,
  // 5) vertices 0 and 1 are both sqrt(50), about 7.07, away, and the lower number 0 wins. In the
  // row at (20, 5) the distance equals the tolerance 5, which shows that the limit itself still
  // counts as within.
  struct Case {
    const char* name;
    CPoint2D p;
    double tolerance;
    LONG nearest, within;
    std::vector<LONG> all, one;
  } cases[] = {
      // The end of the last segment is the last vertex number.
      {"near the last end", {19, 9}, 2, 4, 4, {4}, {4}},
      // Three vertices at distance 5: all in order, the first of them alone.
      {"equally near", {20, 5}, 5, 2, 2, {2, 3, 4}, {2}},
      {"nothing within", {5, 5}, 1, 0, -1, {}, {}},
      {"a negative tolerance", {0, 0}, -1, 0, -1, {}, {}},
      {"a NaN tolerance", {0, 0}, std::nan(""), 0, -1, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Pt(c.p.x, c.p.y);
    // Both outputs, the vertex coordinates and the distance, are optional here and may be null.
    EXPECT_EQ(c.nearest, FindNearestVertex(path.get(), p.get(), nullptr, nullptr));
    double d = -1;
    EXPECT_EQ(c.within, FindNearestVertexWithin(path.get(), p.get(), c.tolerance, &d));
    if (c.within >= 0) {
      // The distance has a meaning only when a vertex was found. For (19, 9) it is sqrt(1 + 1) to
      // vertex 4, below the tolerance of 2.
      EXPECT_DOUBLE_EQ(Distance(c.p, vertices[c.within]), d);
    }
    EXPECT_EQ(c.all, Values(FindVerticesWithin(path.get(), p.get(), c.tolerance, true)));
    EXPECT_EQ(c.one, Values(FindVerticesWithin(path.get(), p.get(), c.tolerance, false)));
  }

  CPoint2D nearest{};
  double d = 0;
  auto p = Pt(14, 6);
  // From (14, 6) to the through point (15, 5) the offset is (1, -1), hence the distance sqrt(2).
  // The through point takes part in the search although no segment ends there.
  EXPECT_EQ(2, FindNearestVertex(path.get(), p.get(), &nearest, &d));
  EXPECT_TRUE(nearest == CPoint2D(15, 5));
  EXPECT_DOUBLE_EQ(std::sqrt(2.0), d);

  // Null arguments give -2, a path without segments -1 and no array.
  auto empty = New<IGeometry>(CLSID_Path);
  EXPECT_EQ(-2, FindNearestVertex(nullptr, p.get(), nullptr, nullptr));
  EXPECT_EQ(-2, FindNearestVertex(path.get(), nullptr, nullptr, nullptr));
  EXPECT_EQ(-1, FindNearestVertex(empty.get(), p.get(), nullptr, nullptr));
  // A point is a valid geometry without segments, so it is answered like the empty path and not
  // like a null argument.
  EXPECT_EQ(-1, FindNearestVertex(Pt(0, 0).get(), p.get(), nullptr, nullptr));
  EXPECT_EQ(-2, FindNearestVertexWithin(nullptr, p.get(), 5, nullptr));
  EXPECT_EQ(VT_EMPTY, FindVerticesWithin(empty.get(), p.get(), 5, true).vt);

  // The nearest segment: the arc passes through (12, 4).
  ComPtr<ISegment> segment;
  // (12, 4) is 3 and 4 away from the centre (15, 0), which puts it on the circle of radius 5 at
  // distance 0. The nearest place on the first line is its end (10, 0), about 4.47 away, so the
  // arc, segment 1, wins.
  EXPECT_EQ(1, FindNearestSegmentOfPart(path.get(), Pt(12, 4).get(), &segment));
  LONG type = 0;
  ASSERT_TRUE(segment);
  ASSERT_EQ(S_OK, segment->get_SegmentType(&type));
  EXPECT_EQ(kGeometryCircularArc, type);
  EXPECT_EQ(-2, FindNearestSegmentOfPart(nullptr, p.get(), &segment));
  EXPECT_EQ(-1, FindNearestSegmentOfPart(empty.get(), p.get(), &segment));
}

// Vertex numbers start again at 0 in each part, so a hit is a pair of vertex and part. The array
// searches return the vertices and fill a second array with the part of each, item for item.
TEST(VertexSearches, OverTheParts) {
  // Part 0 the bent path (its last end at (20, 10)), part 1 a line from (30, 0) to (30, 10).
  auto polyline = PartsOf(CLSID_Polyline, {BentPath(), SegmentPath({LineOf(30, 0, 30, 10)})});
  // The two array searches differ in what they keep: the first takes each vertex within the
  // tolerance, the second at most the nearest one of each part. At (20, 5) that is 2, 3, 4 against
  // 2 alone. In the tie, (25, 10) is 5 from (20, 10) and 5 from (30, 10), so both parts give one
  // vertex to either search.
  struct Case {
    const char* name;
    CPoint2D p;
    double tolerance;
    LONG vertex, part;
    std::vector<LONG> allVertices, allParts;    // FindPartVerticesWithin, all
    std::vector<LONG> nearVertices, nearParts;  // FindPartNearestVerticesWithin, all
  } cases[] = {
      {"a tie goes to the first part", {25, 10}, 5, 4, 0, {4, 1}, {0, 1}, {4, 1}, {0, 1}},
      {"several in one part", {20, 5}, 5, 2, 0, {2, 3, 4}, {0, 0, 0}, {2}, {0}},
      {"only the second part", {31, 1}, 2, 0, 1, {0}, {1}, {0}, {1}},
      {"none", {50, 50}, 1, -1, -1, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Pt(c.p.x, c.p.y);
    // The marker -7 is no valid part index and also differs from the -1 result, so the check below
    // can tell that part is left unwritten when no vertex is found.
    LONG part = -7;
    EXPECT_EQ(c.vertex, FindNearestPartVertexWithin(polyline.get(), p.get(), c.tolerance, &part));
    EXPECT_EQ(c.vertex < 0 ? -7 : c.part, part);
    CLongArrayVariant parts;
    EXPECT_EQ(c.allVertices,
              Values(FindPartVerticesWithin(polyline.get(), p.get(), c.tolerance, true, &parts)));
    EXPECT_EQ(c.allParts, Values(parts));
    // The same parts variant goes into both searches, so the second has to replace what the first
    // left in it. At (20, 5) three items shrink to one.
    EXPECT_EQ(c.nearVertices, Values(FindPartNearestVerticesWithin(polyline.get(), p.get(),
                                                                   c.tolerance, true, &parts)));
    EXPECT_EQ(c.nearParts, Values(parts));
    // Without all: the single pair of the nearest.
    const std::vector<LONG> single =
        c.vertex < 0 ? std::vector<LONG>{} : std::vector<LONG>{c.vertex};
    // With the flag false the vertex array holds one item at most, the same vertex that
    // FindNearestPartVertexWithin returned for this row.
    EXPECT_EQ(single,
              Values(FindPartVerticesWithin(polyline.get(), p.get(), c.tolerance, false, &parts)));
  }

  // A zero tolerance finds a vertex exactly hit, except through the copies that refuse it.
  auto onVertex = Pt(30, 10);
  LONG part = -1;
  EXPECT_EQ(1, FindNearestPartVertexWithin(polyline.get(), onVertex.get(), 0, &part));
  EXPECT_EQ(1, part);
  // The vertex is at distance 0, so only the check of the tolerance itself can refuse it. With
  // tolerance 1 the next call finds the same vertex, as the other end of that line is 10 away.
  EXPECT_EQ(-1, FindNearestPartVertexWithinNonZero(polyline.get(), onVertex.get(), 0, &part));
  EXPECT_EQ(1, FindNearestPartVertexWithinNonZero(polyline.get(), onVertex.get(), 1, &part));
  CLongArrayVariant parts;
  // Refusal shows as an empty variant and not as an array without items, both for the returned
  // vertices and for the parts.
  EXPECT_EQ(VT_EMPTY,
            FindPartNearestVerticesWithin(polyline.get(), onVertex.get(), 0, true, &parts).vt);
  EXPECT_EQ(VT_EMPTY, parts.vt);
  EXPECT_EQ(-2, FindNearestPartVertexWithin(nullptr, onVertex.get(), 1, &part));

  // The index arrays are 32-bit integer arrays with lower bound 0.
  auto found = FindPartVerticesWithin(polyline.get(), Pt(20, 5).get(), 5, true, &parts);
  EXPECT_EQ(VT_ARRAY | VT_I4, found.vt);
  EXPECT_EQ(0, SafeArrayLowerBound(&found));
  // The upper bound is the last valid index, not the count: the three vertices 2, 3 and 4 give 2.
  EXPECT_EQ(2, SafeArrayUpperBound(&found));
  kest::Variant notAnArray;
  // A variant that holds no array also answers 0, as does a null pointer for the lower bound. A
  // bound of 0 alone therefore does not prove that there is an array; with an upper bound of 0 it
  // could equally be an array of one item.
  EXPECT_EQ(0, SafeArrayUpperBound(&notAnArray));
  EXPECT_EQ(0, SafeArrayLowerBound(nullptr));
}

// Runs the readers and the writer over the same index pairs, so that they agree on what is in
// range.
TEST(PartAccess, IndicesAreChecked) {
  // Two joined lines make three points, so the valid indices are 0 to 2 and the only valid part is
  // 0.
  auto polyline = PartsOf(CLSID_Polyline, {SegmentPath({LineOf(0, 0, 1, 0), LineOf(1, 0, 1, 1)})});
  EXPECT_EQ(1, GetPartCount(polyline.get()));
  // A geometry that is no collection has no parts: the count is 0, the same as for null.
  EXPECT_EQ(0, GetPartCount(Pt(0, 0).get()));
  EXPECT_EQ(0, GetPartCount(nullptr));
  struct Case {
    const char* name;
    LONG part, index;
    bool found;
  } cases[] = {
      {"first vertex", 0, 0, true},         {"last vertex", 0, 2, true},
      {"vertex past the end", 0, 3, false}, {"negative vertex", 0, -1, false},
      {"part past the end", 1, 0, false},   {"negative part", -1, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.found, GetPartPoint(polyline.get(), c.part, c.index) != nullptr);
    const bool partExists = c.part == 0;
    EXPECT_EQ(partExists, GetPartPath(polyline.get(), c.part) != nullptr);
    EXPECT_EQ(partExists, GetPartPoints(polyline.get(), c.part) != nullptr);
    // This changes the polyline while the table is still running. The later rows are not
    // disturbed, because moving a point changes neither the number of parts nor the number of
    // points.
    const HRESULT hr = SetPartPoint(Pt(5, 5).get(), polyline.get(), c.part, c.index);
    // The result tells the two kinds of bad index apart: a missing part is an invalid argument,
    // while a missing point in an existing part gives S_FALSE. S_FALSE passes the SUCCEEDED test,
    // so a caller that needs the point moved must compare with S_OK.
    EXPECT_EQ(c.found ? S_OK : (partExists ? S_FALSE : E_INVALIDARG), hr);
  }
  // Only the two vertices in range were moved.
  auto expected = PartsOf(CLSID_Polyline, {SegmentPath({LineOf(5, 5, 1, 0), LineOf(1, 0, 5, 5)})});
  // Points 0 and 2 both went to (5, 5) and the middle one stayed at (1, 0), so the path now runs
  // out and back. A refused index that had been clamped into range would have moved the same
  // points, but the return codes above rule that out.
  EXPECT_TRUE(kest::test::SameShape(polyline.get(), expected.get()));
  EXPECT_EQ(E_INVALIDARG, SetPartPoint(nullptr, polyline.get(), 0, 0));
  EXPECT_EQ(0, ProbePartPointCount(polyline.get(), 0));
  EXPECT_EQ(0, ProbePartPointCount(nullptr, 3));
  EXPECT_EQ(0, ReservedOfThree(1, 2, 3));
}

TEST(PartAccess, ArcThroughPoint) {
  // The upper half of the unit circle, run from (-1, 0) to (1, 0).
  auto arc = ArcOf(-1, 0, 0, 1, 1, 0);
  auto through = GetArcThroughPoint(arc.get());
  ASSERT_TRUE(through);
  EXPECT_TRUE(Coords(through.get()) == CPoint2D(0, 1));
  EXPECT_FALSE(GetArcThroughPoint(nullptr));
  // The other side of the chord: the arc now bulges downwards.
  ASSERT_EQ(S_OK, SetArcThroughPoint(arc.get(), Pt(0, -1).get()));
  through = GetArcThroughPoint(arc.get());
  EXPECT_NEAR(-1, Coords(through.get()).y, 1e-12);
  ComPtr<IPoint> from;
  // Only the bulge may change: the start is still exactly (-1, 0) after the through point has
  // moved to the other side.
  ASSERT_EQ(S_OK, arc->get_FromPoint(from.put()));
  EXPECT_TRUE(Coords(from.get()) == CPoint2D(-1, 0));
  EXPECT_EQ(E_INVALIDARG, SetArcThroughPoint(arc.get(), nullptr));
  EXPECT_EQ(E_INVALIDARG, SetArcThroughPoint(nullptr, Pt(0, 0).get()));
}

// An object that is a geometry collection of the given items but not a geometry: a bag whose
// items need not be copyable.
class CItemList : public IGeometryCollection, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CItemList)
  KEST_INTERFACE(IGeometryCollection)
  KEST_END_INTERFACE_MAP()

  HRESULT get_GeometryCount(LONG* count) override {
    *count = static_cast<LONG>(items.size());
    return S_OK;
  }
  // The caller receives a reference of its own and has to release it, hence the AddRef on the raw
  // pointer. A null item is passed on as null with S_OK. An index outside the list, negative ones
  // included, throws from at() and does not return an error code.
  HRESULT get_Geometry(LONG index, IGeometry** part) override {
    *part = items.at(index).get();
    if (*part) (*part)->AddRef();
    return S_OK;
  }
  // The collection is read-only through its interface. A test fills the public vector directly.
  HRESULT AddGeometry(IGeometry*) override { return E_NOTIMPL; }
  HRESULT RemoveGeometries(LONG, LONG) override { return E_NOTIMPL; }
  HRESULT RemoveAllGeometries() override { return E_NOTIMPL; }
  HRESULT ReplaceGeometry(LONG, IGeometry*) override { return E_NOTIMPL; }

  // Each item is held by a reference of the list, so objects created in the assignment stay alive
  // as long as the list does.
  std::vector<ComPtr<IGeometry>> items;
};

// A geometry that answers IShapeKind and nothing to copy it with.
class CKindedShape : public IGeometry, public IShapeKind, public kest::test::CTestObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CKindedShape)
  KEST_INTERFACE(IGeometry)
  KEST_INTERFACE(IShapeKind)
  KEST_END_INTERFACE_MAP()

  HRESULT get_GeometryType(LONG* type) override {
    *type = kGeometryPoint;
    return S_OK;
  }
  // The shape claims to be non-empty, so being empty cannot be the reason why a copy of it fails.
  HRESULT get_IsEmpty(VARIANT_BOOL* empty) override {
    *empty = VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_Envelope(IEnvelope**) override { return E_NOTIMPL; }
  HRESULT QueryEnvelope(IEnvelope*) override { return E_NOTIMPL; }
  // The value has to differ from 0, because 0 is what GetShapeKind answers for a geometry without
  // this interface.
  HRESULT get_Kind(LONG* kind) override {
    *kind = 42;
    return S_OK;
  }
};

// Compares the free creators and copy routines with other ways to the same shape: the converter
// object, the edit-use helper and parts put together by hand.
TEST(CreatorsAndClones, OverTheEditUseHelper) {
  const CEditUse use;
  auto envelope = EnvelopeOfBounds(1, 2, 5, 4);

  // The ring and polygon around an envelope: the same as the converter's and the helper's.
  auto ring = RingFromEnvelope(envelope.get());
  ASSERT_TRUE(ring);
  auto converter = New<IGeometryConverter>(CLSID_GeometryOperator);
  ComPtr<IRing> converted;
  ASSERT_EQ(S_OK, converter->ConvertToRing(envelope.get(), 0, 0, converted.put()));
  EXPECT_TRUE(kest::test::SameShape(ring.get(), converted.get()));
  auto polygon = PolygonFromEnvelope(envelope.get());
  ComPtr<IGeometry> helperPolygon;
  ASSERT_EQ(S_OK, use.EnvelopeToPolygon(envelope.get(), helperPolygon.put()));
  EXPECT_TRUE(kest::test::SameShape(polygon.get(), helperPolygon.get()));
  // The polygon consists of exactly one part, the ring made from the same envelope.
  EXPECT_TRUE(
      kest::test::SameShape(polygon.get(), PartsOf(CLSID_Polygon, {ring.As<IGeometry>()}).get()));

  // A bag copy: the same as the helper's, and independent of the original.
  auto items =
      PartsOf(CLSID_GeometryBag, {Pt(1, 1).As<IGeometry>(), BentPath(), envelope.As<IGeometry>()});
  ComPtr<IGeometryCollection> bag;
  // The copy routines return a number and not an HRESULT: 0 when everything was copied, 1 when
  // items were left out, and -1 when there is no copy at all.
  ASSERT_EQ(0, CloneGeometryBag(items.As<IGeometryCollection>().get(), &bag));
  ComPtr<IGeometryCollection> helperBag;
  ASSERT_EQ(S_OK, use.CloneGeometryCollection(items.get(), helperBag.put()));
  EXPECT_TRUE(kest::test::SameShape(bag.get(), helperBag.get()));
  EXPECT_TRUE(kest::test::SameShape(bag.get(), items.get()));
  ComPtr<IGeometry> first;
  // get_Geometry must hand out the object that the bag holds, and not a copy of it, for this step
  // to work. Moving that point from (1, 1) to (9, 9) changes the new bag alone, so the two bags no
  // longer match and their items cannot be shared.
  ASSERT_EQ(S_OK, bag->get_Geometry(0, first.put()));
  ASSERT_EQ(S_OK, first.As<IPoint>()->PutCoords(9, 9));
  EXPECT_FALSE(kest::test::SameShape(bag.get(), items.get()));

  // An item that cannot be copied is left out and reported by 1.
  auto list = kest::MakeObject<CItemList>();
  // The shape that cannot be copied stands between two points, so the result shows both that the
  // copying goes on after it and that no empty place remains.
  list->items = {Pt(1, 1).As<IGeometry>(), kest::MakeObject<CKindedShape>().As<IGeometry>(),
                 Pt(2, 2).As<IGeometry>()};
  ComPtr<IGeometryCollection> partial;
  ASSERT_EQ(1, CloneGeometryBag(list.get(), &partial));
  EXPECT_TRUE(kest::test::SameShape(
      partial.get(),
      PartsOf(CLSID_GeometryBag, {Pt(1, 1).As<IGeometry>(), Pt(2, 2).As<IGeometry>()}).get()));
  // The pointer still holds the bag from the previous call. A failed copy has to clear it, so that
  // the caller cannot take the old result for the new one.
  EXPECT_EQ(-1, CloneGeometryBag(nullptr, &partial));
  EXPECT_FALSE(partial);

  ComPtr<IGeometry> copy;
  EXPECT_EQ(0, CloneGeometryUnknown(BentPath().get(), &copy));
  EXPECT_TRUE(kest::test::SameShape(copy.get(), BentPath().get()));
  // The output holds the copied path at this point and is cleared on failure in the same way.
  EXPECT_EQ(-1, CloneGeometryUnknown(list->items[1].get(), &copy));
  EXPECT_FALSE(copy);
  EXPECT_EQ(42, GetShapeKind(list->items[1].get()));
  EXPECT_EQ(0, GetShapeKind(Pt(0, 0).get()));
}

TEST(CreatorsAndClones, ArgumentsAndFilters) {
  // Radius 0 is accepted and gives an envelope shrunk to the point (10, 20), while radius 2 gives
  // (8, 18) to (12, 22). NaN has its own row because a test such as r < 0 is false for it and
  // would let it through.
  struct Around {
    const char* name;
    double r;
    bool made;
  } around[] = {{"radius 2", 2, true},
                {"radius 0", 0, true},
                {"negative", -1, false},
                {"not a number", std::nan(""), false}};
  for (const Around& c : around) {
    SCOPED_TRACE(c.name);
    auto e = EnvelopeAroundPoint(Pt(10, 20).get(), c.r);
    // This is an assertion because the shape comparison below uses the envelope. Rows that are
    // meant to be refused leave the loop at the next line.
    ASSERT_EQ(c.made, e != nullptr);
    if (!e) continue;
    EXPECT_TRUE(kest::test::SameShape(
        e.get(), EnvelopeOfBounds(10 - c.r, 20 - c.r, 10 + c.r, 20 + c.r).get()));
  }
  EXPECT_FALSE(EnvelopeAroundPoint(nullptr, 1));
  EXPECT_FALSE(RingFromEnvelope(nullptr));
  EXPECT_FALSE(PolygonFromEnvelope(nullptr));
  EXPECT_EQ(E_INVALIDARG, FillRingFromEnvelope(nullptr, EnvelopeOfBounds(0, 0, 1, 1).get()));

  EXPECT_FALSE(NewSpatialFilter(nullptr));
  auto filter = NewSpatialFilter(BentPath().get());
  ASSERT_TRUE(filter);
  ComPtr<IGeometry> kept;
  // The geometry is read back from the filter and compared by shape with a newly built path, so
  // the test does not depend on whether the filter keeps the object or a copy.
  ASSERT_EQ(S_OK, filter.As<ISpatialFilter>()->get_Geometry(kept.put()));
  EXPECT_TRUE(kest::test::SameShape(kept.get(), BentPath().get()));
}

TEST(ContentAndEnvelopes, ByGeometryType) {
  auto emptyPath = New<IGeometry>(CLSID_Path);
  // Content is looked for through all levels: a container of empty parts has none, and one filled
  // path deep inside is enough. In the bag row the filled path comes after an empty one and two
  // levels down. The single empty path is shared by several containers, which works because
  // nothing here changes it.
  struct Case {
    const char* name;
    ComPtr<IGeometry> geometry;
    bool content;
  } cases[] = {
      {"point", Pt(1, 1).As<IGeometry>(), true},
      {"line", LineOf(0, 0, 1, 1).As<IGeometry>(), true},
      {"path", BentPath(), true},
      {"empty path", emptyPath, false},
      {"empty multipoint", New<IGeometry>(CLSID_Multipoint), false},
      {"polyline of an empty path", PartsOf(CLSID_Polyline, {emptyPath}), false},
      {"bag holding a polyline with a path",
       PartsOf(CLSID_GeometryBag, {PartsOf(CLSID_Polyline, {emptyPath, BentPath()})}), true},
      {"empty bag", New<IGeometry>(CLSID_GeometryBag), false},
      {"null", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.content, HasContent(c.geometry.get()));
  }

  CEnvelope2D bounds{};
  // The arc rises only to y = 5, below the end of the last line at (20, 10), so the box is 0 to 20
  // by 0 to 10.
  ASSERT_EQ(S_OK, EnvelopeOf(&bounds, BentPath().get()));
  EXPECT_EQ(0, bounds.XMin);
  EXPECT_EQ(0, bounds.YMin);
  EXPECT_EQ(20, bounds.XMax);
  EXPECT_EQ(10, bounds.YMax);
  EXPECT_EQ(E_INVALIDARG, EnvelopeOf(nullptr, BentPath().get()));

  auto items = PartsOf(CLSID_GeometryBag, {Pt(-5, 3).As<IGeometry>(), emptyPath, BentPath()});
  // The envelope starts far from the items. If the union were joined to its old extent, the result
  // would reach to 101; the expected box shows that the old extent is replaced.
  auto env = EnvelopeOfBounds(100, 100, 101, 101);
  // The point (-5, 3) extends the path's box to the left only, and the empty path adds nothing.
  ASSERT_EQ(S_OK, UnionEnvelopes(items.As<IGeometryCollection>().get(), env.get()));
  EXPECT_TRUE(kest::test::SameShape(env.get(), EnvelopeOfBounds(-5, 0, 20, 10).get()));
  auto none = EnvelopeOfBounds(1, 1, 2, 2);
  // With nothing to unite the result is S_FALSE and the envelope keeps its extent. A caller that
  // ignores the code would go on with the old box.
  EXPECT_EQ(S_FALSE, UnionEnvelopes(New<IGeometryCollection>(CLSID_GeometryBag).get(), none.get()));
  EXPECT_TRUE(kest::test::SameShape(none.get(), EnvelopeOfBounds(1, 1, 2, 2).get()));

  const CEnvelope2D box(0, 0, 10, 10);
  // Touching counts as meeting: the two boxes share only the corner (10, 10). In the next line the
  // y ranges overlap, but a gap of 1 in x is enough to separate them.
  EXPECT_EQ(1, EnvelopeMeetsBox(&box, EnvelopeOfBounds(10, 10, 12, 12).get()));
  EXPECT_EQ(0, EnvelopeMeetsBox(&box, EnvelopeOfBounds(11, 0, 12, 1).get()));
  EXPECT_EQ(0, EnvelopeMeetsBox(&box, nullptr));
}

// Fills coordinate arrays from each kind of input and compares them exactly, partly with the
// helper's vertex lister and partly with written-out points.
TEST(CoordinateArrays, ByKindAndAgainstTheVertexLister) {
  CSnapGeometryHelper helper;
  const auto listed = [&](IGeometry* g) {
    CGrowableArray<CPoint2D> list;
    helper.CollectVertices(g, list);
    std::vector<CPoint2D> out;
    for (LONG i = 0; i < list.GetCount(); ++i) out.push_back(list.GetAt(i));
    return out;
  };
  // The comparison has no tolerance, since coordinates are expected to be passed on unchanged.
  // Comparing the sizes first keeps b[i] in range.
  const auto same = [](const std::vector<CPoint2D>& a, const std::vector<CPoint2D>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  };
  // Segments: the same points as the vertex lister, in the same order.
  for (const auto& segment :
       {LineOf(1, 2, 3, 4).As<ISegment>(), ArcOf(-1, 0, 0, 1, 1, 0).As<ISegment>()}) {
    std::vector<CPoint2D> coords;
    ASSERT_EQ(S_OK, SegmentToCoordArray(segment.get(), coords));
    EXPECT_TRUE(same(listed(segment.get()), coords));
  }
  // The array starts with a point in it to show that a refused call empties it and does not leave
  // old coordinates behind.
  std::vector<CPoint2D> coords{{9, 9}};
  EXPECT_EQ(E_INVALIDARG, SegmentToCoordArray(nullptr, coords));
  EXPECT_TRUE(coords.empty());

  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. Each
    // lambda adapts the parameter type of its routine, so one loop can run them all. The two rows
    // for the bent path differ by the through point (15, 5), which only the segment vertices
    // contain.
    HRESULT (*routine)(IUnknown*, std::vector<CPoint2D>&);
    ComPtr<IUnknown> input;
    HRESULT hr;
    std::vector<CPoint2D> expected;
  } cases[] = {
      {"point collection",
       [](IUnknown* u, std::vector<CPoint2D>& c) { return PointCollectionToCoordArray(u, c); },
       BentPath(),
       S_OK,
       {{0, 0}, {10, 0}, {20, 0}, {20, 10}}},
      {"empty point collection",
       [](IUnknown* u, std::vector<CPoint2D>& c) { return PointCollectionToCoordArray(u, c); },
       New<IUnknown>(CLSID_Multipoint),
       S_FALSE,
       {}},
      {"no point collection",
       [](IUnknown* u, std::vector<CPoint2D>& c) { return PointCollectionToCoordArray(u, c); },
       Pt(1, 1).As<IUnknown>(),
       E_INVALIDARG,
       {}},
      {"segment vertices",
       [](IUnknown* u, std::vector<CPoint2D>& c) { return SegmentVerticesToCoordArray(u, c); },
       BentPath(),
       S_OK,
       {{0, 0}, {10, 0}, {15, 5}, {20, 0}, {20, 10}}},
      {"no segments",
       [](IUnknown* u, std::vector<CPoint2D>& c) { return SegmentVerticesToCoordArray(u, c); },
       New<IUnknown>(CLSID_Path),
       S_FALSE,
       {}},
      {"envelope: a closed ring of five",
       [](IUnknown* u, std::vector<CPoint2D>& c) {
         // The temporary pointer from QueryTo lives until the end of the whole expression, so the
         // raw pointer stays valid during the call. The ring starts at the lower left corner, runs
         // clockwise by way of (1, 4), and repeats its first point at the end.
         return EnvelopeToCoordArray(kest::QueryTo<IEnvelope>(u).get(), c);
       },
       EnvelopeOfBounds(1, 2, 5, 4),
       S_OK,
       {{1, 2}, {1, 4}, {5, 4}, {5, 2}, {1, 2}}},
      {"point",
       [](IUnknown* u, std::vector<CPoint2D>& c) {
         return PointToCoordArray(kest::QueryTo<IPoint>(u).get(), c);
       },
       Pt(7, 8).As<IUnknown>(),
       S_OK,
       {{7, 8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stray point has to be gone after every call, including those that return S_FALSE or an
    // error. This shows that the routines replace the contents and do not append.
    std::vector<CPoint2D> out{{-1, -1}};
    EXPECT_EQ(c.hr, c.routine(c.input.get(), out));
    EXPECT_TRUE(same(c.expected, out));
  }
  // The vertex lister gives an envelope's four corners; the coordinate array its closed ring.
  EXPECT_EQ(4u, listed(EnvelopeOfBounds(1, 2, 5, 4).As<IGeometry>().get()).size());
}

// Follows one line of use: choose a segment of a geometry, decide on which side of it a point
// lies, measure and project onto it, and split arcs.
TEST(SideAndSplitTests, LinesArcsAndPaths) {
  // Left is meant in the direction of the segment, so turning the line round swaps the answer for
  // (5, -1). A point on the line is not left, even at (20, 0) beyond the end, because the line is
  // taken as unlimited.
  struct Side {
    const char* name;
    ComPtr<ISegment> segment;
    CPoint2D p;
    HRESULT hr;
    LONG left;
  } sides[] = {
      {"left of a line to +x", LineOf(0, 0, 10, 0).As<ISegment>(), {5, 1}, S_OK, 1},
      {"right of it", LineOf(0, 0, 10, 0).As<ISegment>(), {5, -1}, S_OK, 0},
      {"on its carrying line", LineOf(0, 0, 10, 0).As<ISegment>(), {20, 0}, S_OK, 0},
      {"left of a line to -x", LineOf(10, 0, 0, 0).As<ISegment>(), {5, -1}, S_OK, 1},
      {"an arc is not tested", ArcOf(-1, 0, 0, 1, 1, 0).As<ISegment>(), {0, 0}, S_FALSE, -7},
  };
  for (const Side& c : sides) {
    SCOPED_TRACE(c.name);
    // The marker -7 remains where the routine does not decide. For an arc the caller has to look
    // at S_FALSE before it uses the flag.
    LONG left = -7;
    EXPECT_EQ(c.hr, IsLeftOfSegment(Pt(c.p.x, c.p.y).get(), c.segment.get(), &left));
    EXPECT_EQ(c.left, left);
  }
  LONG left = -7;
  EXPECT_EQ(E_INVALIDARG, IsLeftOfSegment(nullptr, LineOf(0, 0, 1, 0).get(), &left));

  // A path: the first segment, replaced by every later one whose parameter for p is below 0.
  auto path = SegmentPath({LineOf(0, 0, 10, 0), LineOf(10, 0, 10, 10)});
  ComPtr<ISegment> picked;
  // For (5, 5) the parameter on the second segment is 5 / 10 = 0.5, so the first segment stays.
  ASSERT_EQ(S_OK, PickSegmentOfGeometry(Pt(5, 5).get(), path.get(), &picked));
  EXPECT_TRUE(kest::test::SameShape(picked.get(), LineOf(0, 0, 10, 0).get()));
  // For (5, -5) the parameter on the second segment is -5 / 10 = -0.5, which is below 0, so the
  // second replaces the first.
  ASSERT_EQ(S_OK, PickSegmentOfGeometry(Pt(5, -5).get(), path.get(), &picked));
  EXPECT_TRUE(kest::test::SameShape(picked.get(), LineOf(10, 0, 10, 10).get()));
  // The answer depends on which segment was picked: (5, -5) lies to the right of the first line
  // and would give 0 there.
  EXPECT_EQ(S_OK, IsLeftOfGeometry(Pt(5, -5).get(), path.get(), &left));
  EXPECT_EQ(1, left);  // left of the upward second segment
  auto polyline = PartsOf(CLSID_Polyline, {path});
  EXPECT_EQ(S_OK, IsLeftOfGeometry(Pt(5, 5).get(), polyline.get(), &left));
  EXPECT_EQ(1, left);
  // A geometry of an unsuitable type is an invalid argument, while a path of the right type that
  // has no segment to offer gives E_FAIL.
  EXPECT_EQ(E_INVALIDARG, PickSegmentOfGeometry(Pt(0, 0).get(), Pt(1, 1).get(), &picked));
  EXPECT_EQ(E_FAIL,
            PickSegmentOfGeometry(Pt(0, 0).get(), New<IGeometry>(CLSID_Path).get(), &picked));

  // Degenerate segments and distances.
  EXPECT_TRUE(IsDegenerateSegment(LineOf(1, 1, 1, 1).get()));
  EXPECT_FALSE(IsDegenerateSegment(LineOf(1, 1, 1, 2).get()));
  EXPECT_FALSE(IsDegenerateSegment(ArcOf(-1, 0, 0, 1, 1, 0).get()));
  EXPECT_FALSE(IsDegenerateSegment(nullptr));
  // A line without length is measured as a point: from (1, 1) to (4, 5) the offsets are 3 and 4,
  // which gives 5.
  EXPECT_DOUBLE_EQ(5, PointSegmentDistance(Pt(4, 5).get(), LineOf(1, 1, 1, 1).get()));
  EXPECT_DOUBLE_EQ(2, PointSegmentDistance(Pt(5, 2).get(), LineOf(0, 0, 10, 0).get()));
  // No distance is negative, so -1 can stand for failure. A caller that looks for the smallest
  // distance has to leave it out first.
  EXPECT_EQ(-1.0, PointSegmentDistance(nullptr, LineOf(0, 0, 10, 0).get()));
  EXPECT_EQ(-1.0, PointGeometryDistance(Pt(0, 0).get(), New<IGeometry>(CLSID_Path).get()));

  // Projection onto the carrying line and the circle; p keeps its coordinates.
  auto p = Pt(15, 3);
  // Two extra points that ProjectOntoSegment requires besides p; the last call of this group shows
  // that null is refused. Their contents are not checked, so they can be used again for the arc.
  auto a = Pt(0, 0), b = Pt(0, 0);
  double fx = 0, fy = 0, t = 0;
  // The foot of (15, 3) is (15, 0), and the parameter 15 / 10 = 1.5 is not limited to the segment.
  // A value above 1 tells the caller that the foot lies beyond the end.
  ASSERT_EQ(S_OK,
            ProjectOntoSegment(LineOf(0, 0, 10, 0).get(), p.get(), a.get(), b.get(), &fx, &fy, &t));
  EXPECT_DOUBLE_EQ(15, fx);
  EXPECT_DOUBLE_EQ(0, fy);
  EXPECT_DOUBLE_EQ(1.5, t);
  EXPECT_TRUE(Coords(p.get()) == CPoint2D(15, 3));
  // From (0, 2) the nearest place on the unit circle is (0, 1), halfway along this half circle, so
  // the parameter is 0.5.
  ASSERT_EQ(S_OK, ProjectOntoSegment(ArcOf(-1, 0, 0, 1, 1, 0).get(), Pt(0, 2).get(), a.get(),
                                     b.get(), &fx, &fy, &t));
  EXPECT_NEAR(0, fx, 1e-12);
  EXPECT_NEAR(1, fy, 1e-12);
  EXPECT_NEAR(0.5, t, 1e-12);
  EXPECT_EQ(E_INVALIDARG,
            ProjectOntoSegment(LineOf(0, 0, 1, 0).get(), p.get(), nullptr, b.get(), &fx, &fy, &t));

  // Splitting an arc: at a parameter inside [0, 1], at its through point, and refused outside.
  struct Split {
    const char* name;
    double t;
    HRESULT hr;
    bool first, second;
  } splits[] = {
      {"a quarter", 0.25, S_OK, true, true},
      {"at the start", 0, S_FALSE, false, true},
      {"beyond the end", 1.5, E_INVALIDARG, false, false},
      {"not a number", std::nan(""), E_INVALIDARG, false, false},
  };
  auto half = ArcOf(1, 0, 0, 1, -1, 0);  // counter-clockwise from (1, 0) to (-1, 0)
  for (const Split& c : splits) {
    SCOPED_TRACE(c.name);
    // The pointers are new for each row, so a piece from an earlier split cannot be mistaken for a
    // result of this one.
    ComPtr<ICircularArc> first, second;
    EXPECT_EQ(c.hr, SplitArcAt(half.get(), c.t, &first, &second));
    EXPECT_EQ(c.first, first != nullptr);
    EXPECT_EQ(c.second, second != nullptr);
  }
  ComPtr<ICircularArc> first, second;
  ASSERT_EQ(S_OK, SplitArcAtThroughPoint(half.get(), &first, &second));
  ComPtr<IPoint> end;
  ASSERT_EQ(S_OK, first->get_ToPoint(end.put()));
  EXPECT_NEAR(0, Coords(end.get()).x, 1e-12);
  EXPECT_NEAR(1, Coords(end.get()).y, 1e-12);
  // A caller that needs one piece may pass null for the other. A quarter of the half circle spans
  // 45 degrees from (1, 0), so the middle of the piece lies at 22.5 degrees, which is pi / 8.
  ASSERT_EQ(S_OK, SplitArcAt(half.get(), 0.25, &first, nullptr));
  auto through = GetArcThroughPoint(first.get());
  EXPECT_NEAR(std::cos(std::numbers::pi / 8), Coords(through.get()).x, 1e-12);
  EXPECT_EQ(E_INVALIDARG, SplitArcAt(nullptr, 0.5, &first, &second));
}

TEST(PlaneRoutines, ComplementArcPassesThroughTheMiddleOfTheRest) {
  // Cosine and sine of 10 degrees. They put the through point close to the start of the arcs, far
  // from their middle, so a routine that simply mirrors the through point would fail.
  const double c10 = std::cos(std::numbers::pi / 18), s10 = std::sin(std::numbers::pi / 18);
  struct Case {
    const char* name;
    CArc3P arc;
    // On the unit circle the length equals the angle in radians: an arc of 270 degrees leaves pi /
    // 2, and one of 90 degrees leaves 1.5 pi.
    double restLength;
  } cases[] = {
      // Three quarters of the unit circle, its through point near the start: the rest is a
      // quarter, through the point opposite the arc's middle at 135 degrees.
      {"a long arc", {{1, 0}, {c10, s10}, {0, -1}}, std::numbers::pi / 2},
      {"a quarter", {{1, 0}, {c10, s10}, {0, 1}}, 1.5 * std::numbers::pi},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CArc3P out;
    ComplementArc(c.arc, out);
    // The rest runs on from the end of the arc back to its start, so the two together go once
    // round the circle. The end points are taken over unchanged and can be compared exactly.
    EXPECT_TRUE(out.start == c.arc.end);
    EXPECT_TRUE(out.end == c.arc.start);
    EXPECT_NEAR(c.restLength, out.Length(), 1e-12);
    CPoint2D middle;
    // PointAt(0.5) gives the real middle of the arc, not its through point. For the quarter that
    // is 45 degrees, and the middle of the rest is 225 degrees. As the circle is centred on the
    // origin, opposite simply means both signs reversed.
    ASSERT_EQ(1, c.arc.PointAt(0.5, &middle));
    EXPECT_NEAR(-middle.x, out.middle.x, 1e-12);
    EXPECT_NEAR(-middle.y, out.middle.y, 1e-12);
  }
  CArc3P out;
  // Three points on one line define no circle. The ends are still swapped and the through point is
  // kept as it is.
  ComplementArc(CArc3P({0, 0}, {1, 1}, {2, 2}), out);
  EXPECT_TRUE(out.middle == CPoint2D(1, 1));
  EXPECT_TRUE(out.start == CPoint2D(2, 2));
}

// The perpendicular goes to the left of the segment's direction, so reversing the segment turns it
// to the other side. The diagonal row has the left unit normal (-1, 1) / sqrt(2), scaled to length
// 1000 and added to the midpoint (1, 1).
TEST(PlaneRoutines, PerpendicularInEveryDirection) {
  struct Case {
    const char* name;
    CLineSeg seg;
    CPoint2D end;  // of the perpendicular at t = 0.5
  } cases[] = {
      {"to +x", {{0, 0}, {10, 0}}, {5, 1000}},
      {"to -x", {{10, 0}, {0, 0}}, {5, -1000}},
      {"to +y", {{0, 0}, {0, 10}}, {-1000, 5}},
      {"to -y", {{0, 10}, {0, 0}}, {1000, 5}},
      {"diagonal", {{0, 0}, {2, 2}}, {1 - 1000 / std::sqrt(2.0), 1 + 1000 / std::sqrt(2.0)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLineSeg out;
    ASSERT_EQ(1, PerpendicularAt(c.seg, 0.5, out));
    EXPECT_TRUE(out.start == (c.seg.start + c.seg.end) / 2);
    EXPECT_NEAR(c.end.x, out.end.x, 1e-9);
    EXPECT_NEAR(c.end.y, out.end.y, 1e-9);
    EXPECT_NEAR(kPerpendicularLength, out.Length(), 1e-9);
  }
  // The line starts with values of its own to show that a refused call leaves its start unchanged.
  // A segment without length has no direction to be perpendicular to, and NaN marks no place on
  // it.
  CLineSeg out({7, 7}, {7, 7});
  EXPECT_EQ(0, PerpendicularAt(CLineSeg({1, 1}, {1, 1}), 0.5, out));
  EXPECT_EQ(0, PerpendicularAt(CLineSeg({0, 0}, {1, 0}), std::nan(""), out));
  EXPECT_TRUE(out.start == CPoint2D(7, 7));
}

// One cursor resource of two by two pixels.
const char* const kRows[] = {"##", "##"};
// 501 is the only id in the table, so asking for 502 in the test has to fail.
const KestCursorResource kCursors[] = {{501, 2, 2, 2, 0, 0, kRows}};
const KestInstance kInstance{
    "cursor routines test", LANG_CHINESE_PRC, nullptr, 0, kCursors, 1, nullptr, 0};

// Follows two handles from loading to destruction and checks the return value, the current cursor
// and the window's class slot along the way. The steps build on one another and cannot be
// reordered.
TEST(CursorRoutines, HandlesAndTheWindowClassSlot) {
  // Both values are taken before anything is loaded: the count to show at the end that no handle
  // is left over, the cursor so that it can be put back.
  const size_t live = kest::LiveCursorCount();
  HCURSOR before = kest::CurrentCursor();
  HCURSOR a = LoadCursorResource(&kInstance, 501);
  // Loading the same id twice gives two separate handles: further down b is destroyed while a
  // stays in use. Each of them needs its own destruction.
  HCURSOR b = LoadCursorResource(&kInstance, 501);
  ASSERT_TRUE(a && b);
  EXPECT_FALSE(LoadCursorResource(&kInstance, 502));

  CCursorWindow window;
  // One call sets both the current cursor and the window's slot, and returns the cursor that was
  // current before.
  EXPECT_EQ(before, SetWindowCursor(a, &window));
  EXPECT_EQ(a, kest::CurrentCursor());
  EXPECT_EQ(a, window.ClassCursor());
  EXPECT_EQ(nullptr, window.SetClassSlot(-16, b));  // only the cursor slot is kept
  EXPECT_EQ(a, window.ClassCursor());
  EXPECT_EQ(nullptr, SetWindowCursor(b, nullptr));  // no window: nothing changes
  EXPECT_EQ(a, kest::CurrentCursor());

  // A handle cannot be destroyed while it is the current cursor. That is why a has to be replaced
  // by the earlier cursor further down before it can go.
  EXPECT_FALSE(DestroyCursorIfUnused(a));  // the current one
  EXPECT_TRUE(DestroyCursorIfUnused(b));
  EXPECT_FALSE(DestroyCursorIfUnused(b));  // already destroyed: refused, not used
  // A destroyed handle is refused with null, and the slot keeps its valid one.
  EXPECT_EQ(nullptr, SetWindowCursor(b, &window));
  EXPECT_EQ(a, window.ClassCursor());
  EXPECT_EQ(a, SetWindowCursor(before, &window));
  EXPECT_TRUE(DestroyCursorIfUnused(a));
  EXPECT_EQ(live, kest::LiveCursorCount());
}

// Values are matched between two classes by field name and converted to the field type of the
// target. The second half removes features from a collection by their ids.
TEST(FeatureRoutines, TransferValuesAndRemoveById) {
  ComPtr<IDatabaseEdit> db;
  ASSERT_EQ(S_OK, kest::platform::OpenDatabase(":memory:", kest::platform::kOpenCreate, db.put()));
  kest::platform::FeatureClassSpec labels;
  labels.name = u"labels";
  labels.shape_type = kGeometryText;
  // Each field stands for one case against the other class: name differs only in letter case, rank
  // and tag differ in type, and only_here has no partner.
  labels.fields = {{u"name", kFieldString, {}, false},
                   {u"rank", kFieldLong, {}, false},
                   {u"tag", kFieldLong, {}, false},
                   {u"only_here", kFieldDouble, {}, false}};
  kest::platform::FeatureClassSpec roads;
  roads.name = u"roads";
  roads.shape_type = kGeometryPolyline;
  roads.fields = {{u"NAME", kFieldString, {}, false},
                  {u"rank", kFieldDouble, {}, false},
                  {u"tag", kFieldString, {}, false}};
  ComPtr<IFeatureClass> labelClass, roadClass;
  ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db.get(), labels, labelClass.put()));
  ASSERT_EQ(S_OK, kest::platform::CreateFeatureClass(db.get(), roads, roadClass.put()));
  ASSERT_EQ(S_OK, db->StartEditing());
  ComPtr<IFeature> road, label;
  ASSERT_EQ(S_OK, roadClass->CreateFeature(road.put()));
  ASSERT_EQ(S_OK, labelClass->CreateFeature(label.put()));
  ComPtr<IFields> roadFields;
  ASSERT_EQ(S_OK, road->get_Fields(roadFields.put()));
  // Values are addressed by field index and the index depends on the class, so each class is
  // searched by name.
  LONG nameAt = -1, rankAt = -1, tagAt = -1;
  ASSERT_EQ(S_OK, roadFields->FindField(kest::Bstr("NAME").get(), &nameAt));
  ASSERT_EQ(S_OK, roadFields->FindField(kest::Bstr("rank").get(), &rankAt));
  ASSERT_EQ(S_OK, roadFields->FindField(kest::Bstr("tag").get(), &tagAt));
  kest::Variant name, rank, tag;
  // The tag vt says which member of the variant's union is valid, so it is set together with the
  // value.
  name.vt = VT_BSTR;
  name.bstrVal = SysAllocString(u"High Street");
  rank.vt = VT_R8;
  rank.dblVal = 7;
  tag.vt = VT_BSTR;
  tag.bstrVal = SysAllocString(u"not a number");
  ASSERT_EQ(S_OK, road->put_Value(nameAt, name));
  ASSERT_EQ(S_OK, road->put_Value(rankAt, rank));
  ASSERT_EQ(S_OK, road->put_Value(tagAt, tag));

  LONG type = -1, copied = -1;
  // The type reported is that of the target: the source is a road with a polyline shape, the
  // target a label with a text shape.
  ASSERT_EQ(S_OK, TransferAnnotationValues(road.get(), label.get(), &type, VARIANT_TRUE, &copied));
  EXPECT_EQ(FEATURE_TYPE_ANNOTATION, type);
  // name (matched without case) and rank (converted); tag does not convert, only_here has no
  // source.
  EXPECT_EQ(2, copied);
  ComPtr<IFields> labelFields;
  ASSERT_EQ(S_OK, label->get_Fields(labelFields.put()));
  LONG at = -1;
  ASSERT_EQ(S_OK, labelFields->FindField(kest::Bstr("rank").get(), &at));
  kest::Variant got;
  ASSERT_EQ(S_OK, label->get_Value(at, &got));
  // The rank was a double in the source and must arrive as a 32-bit integer, the type of the
  // target field.
  EXPECT_EQ(VT_I4, got.vt);
  EXPECT_EQ(7, got.lVal);
  // Between two texts the text and style go along, but only when asked for.
  auto utility = New<IAnnotationUtility>(CLSID_AnnotationUtility);
  auto symbol = New<ITextSymbol>(CLSID_TextSymbol);
  ASSERT_EQ(S_OK, symbol->put_Text(kest::Bstr("Main St").get()));
  ASSERT_EQ(S_OK, symbol->put_Size(12));
  ASSERT_EQ(S_OK, utility->WriteTextSymbol(symbol.get(), label.get()));
  // Reads into a new symbol each time, so text from an earlier read cannot show up in a later one.
  const auto textOf = [&](IFeature* f) {
    auto read = New<ITextSymbol>(CLSID_TextSymbol);
    kest::Bstr text;
    EXPECT_EQ(S_OK, utility->ReadTextSymbol(f, read.get()));
    EXPECT_EQ(S_OK, read->get_Text(text.put()));
    return text.utf8();
  };
  for (const VARIANT_BOOL withText : {VARIANT_FALSE, VARIANT_TRUE}) {
    SCOPED_TRACE(withText);
    ComPtr<IFeature> other;
    // Each round gets a new target, so the round without text cannot be influenced by the one with
    // text.
    ASSERT_EQ(S_OK, labelClass->CreateFeature(other.put()));
    ASSERT_EQ(S_OK, TransferAnnotationValues(label.get(), other.get(), &type, withText, &copied));
    // The count covers attribute fields only and is 4 with or without the text. The fields tag and
    // only_here, which the first transfer did not fill, are counted too.
    EXPECT_EQ(4, copied);  // every attribute field of the class
    EXPECT_EQ(withText ? "Main St" : "", textOf(other.get()));
  }
  // The two null arguments give different codes: E_INVALIDARG for a missing target and E_POINTER
  // for a missing source.
  EXPECT_EQ(E_INVALIDARG, TransferAnnotationValues(road.get(), nullptr, &type, 0, &copied));
  EXPECT_EQ(E_POINTER, TransferAnnotationValues(nullptr, label.get(), &type, 0, &copied));

  // Removing by object id, from the highest index down.
  auto features = New<IFeatureCollection>(CLSID_FeatureCollection);
  std::vector<LONG> ids;
  ASSERT_EQ(S_OK, db->StartEditOperation());
  for (int i = 0; i < 4; ++i) {
    ComPtr<IFeature> f;
    ASSERT_EQ(S_OK, roadClass->CreateFeature(f.put()));
    ASSERT_EQ(S_OK, f->Store());
    LONG oid = 0;
    ASSERT_EQ(S_OK, f->get_OID(&oid));
    // The ids are kept in the order of adding, so ids[i] belongs to the item at index i until
    // something is removed.
    ids.push_back(oid);
    ASSERT_EQ(S_OK, features->Add(f.get()));
  }
  ASSERT_EQ(S_OK, db->StopEditOperation());
  // The last id belongs to none of the features. It is passed over, and the call still returns
  // S_OK.
  const LONG gone[] = {ids[0], ids[2], 99999};
  // Going down the indices keeps those still to be visited valid. Going up, the item that moves
  // into the freed index would be skipped.
  ASSERT_EQ(S_OK, RemoveFeaturesById(features.get(), gone, 3));
  LONG count = 0;
  ASSERT_EQ(S_OK, features->get_Count(&count));
  ASSERT_EQ(2, count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IUnknown> item;
    ASSERT_EQ(S_OK, features->get_Item(i, item.put()));
    LONG oid = 0;
    ASSERT_EQ(S_OK, kest::QueryTo<IFeature>(item.get())->get_OID(&oid));
    // The items left are those with ids[1] and ids[3], still in their old order: 1 + 2 * 0 = 1 and
    // 1 + 2 * 1 = 3.
    EXPECT_EQ(ids[1 + 2 * i], oid);
  }
  // A null list is refused when the count says that there is something to read, and a negative
  // count is refused even with a valid list.
  EXPECT_EQ(E_INVALIDARG, RemoveFeaturesById(features.get(), nullptr, 1));
  EXPECT_EQ(E_INVALIDARG, RemoveFeaturesById(features.get(), gone, -1));
  EXPECT_EQ(E_INVALIDARG, RemoveFeaturesById(nullptr, gone, 1));
  EXPECT_EQ(S_OK, db->StopEditing(VARIANT_FALSE));
}

}  // namespace
}  // namespace kest::edit
