// Platform geometries turned into segment records and vertex lists, the rectangle tests of the
// candidate search, and the drawing of tracker marks.
#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <memory>
#include <vector>

#include "kestplatform/display.h"
#include "kestrt/creation.h"
#include "snap/apart_geometry.h"
#include "snap/geometry_routines.h"
#include "snap/snap_extend.h"
#include "snap/snap_geometry_helper.h"
#include "snap/symbol_builders.h"
#include "snap/tracker_drawing.h"

namespace kest::edit {
namespace {

using kest::ComPtr;

template <class I>
ComPtr<I> Make(const CLSID& clsid) {
  ComPtr<I> obj;
  EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, kest::IidOfV<I>,
                                   obj.put_void()));
  return obj;
}

ComPtr<IPoint> Pt(double x, double y) {
  auto p = Make<IPoint>(CLSID_Point);
  EXPECT_EQ(S_OK, p->PutCoords(x, y));
  return p;
}

// The two end points are temporary Point objects. They live until the PutCoords statement ends, so
// the raw pointers passed in stay valid for the whole call.
ComPtr<ILine> Line(CPoint2D a, CPoint2D b) {
  auto l = Make<ILine>(CLSID_Line);
  EXPECT_EQ(S_OK, l->PutCoords(Pt(a.x, a.y).get(), Pt(b.x, b.y).get()));
  return l;
}

// The middle argument is a point the arc passes through, not its centre. For example, {100, 0},
// {101, 1}, {102, 0} makes a half circle of radius 1 about (101, 0).
ComPtr<ICircularArc> Arc(CPoint2D a, CPoint2D m, CPoint2D b) {
  auto c = Make<ICircularArc>(CLSID_CircularArc);
  EXPECT_EQ(S_OK,
            c->PutCoordsByThreePoints(Pt(a.x, a.y).get(), Pt(m.x, m.y).get(), Pt(b.x, b.y).get()));
  return c;
}

// A path of the given segments.
ComPtr<IPath> PathOf(std::initializer_list<ComPtr<ISegment>> segments,
                     const CLSID& clsid = CLSID_Path) {
  // The path and its segment collection are two interfaces of one object, so what is added through
  // sc appears in the returned path. Segments go in as given and need not join: one test builds a
  // path with a gap this way.
  auto path = Make<IPath>(clsid);
  auto sc = path.As<ISegmentCollection>();
  for (const auto& s : segments) EXPECT_EQ(S_OK, sc->AddSegment(s.get()));
  return path;
}

// Builds a polyline from paths or a polygon from rings. Parts are added in list order, and tests
// that index the resulting records rely on that order.
template <class I>
ComPtr<IGeometry> Whole(const CLSID& clsid, std::initializer_list<ComPtr<IGeometry>> parts) {
  auto g = Make<IGeometry>(clsid);
  auto gc = g.As<IGeometryCollection>();
  for (const auto& p : parts) EXPECT_EQ(S_OK, gc->AddGeometry(p.get()));
  return g;
}

ComPtr<IGeometry> Multipoint(std::initializer_list<CPoint2D> pts) {
  auto mp = Make<IGeometry>(CLSID_Multipoint);
  auto pc = mp.As<IPointCollection>();
  for (const CPoint2D& p : pts) EXPECT_EQ(S_OK, pc->AddPoint(Pt(p.x, p.y).get()));
  return mp;
}

// The sides are set one at a time and unsorted, so a test can ask for a reversed box, as
// RectangleTests does with Env(10, 10, 0, 0).
ComPtr<IEnvelope> Env(double x0, double y0, double x1, double y1) {
  auto e = Make<IEnvelope>(CLSID_Envelope);
  EXPECT_EQ(S_OK, e->put_XMin(x0));
  EXPECT_EQ(S_OK, e->put_YMin(y0));
  EXPECT_EQ(S_OK, e->put_XMax(x1));
  EXPECT_EQ(S_OK, e->put_YMax(y1));
  return e;
}

// The vector starts with three records, so an empty result also proves that old content was
// dropped. The return value is expected to be 1 for every geometry, even one that yields nothing;
// callers must look at the number of records to learn what was kept.
std::vector<CSegmentRecord> Decompose(AApartGeometry& d, IUnknown* geometry) {
  std::vector<CSegmentRecord> records(3);  // emptied first
  EXPECT_EQ(1, d.Decompose(kest::QueryTo<IGeometry>(geometry).get(), &records));
  return records;
}

// A segment is dropped when its bounding box lies wholly beyond a side of the rectangle; touching
// a side keeps it. The test is deliberately coarse: the line from (-1, 9) to (1, 12) is at y =
// 10.5 where x = 0, so it misses the corner (0, 10), yet its box overlaps the rectangle and it
// stays.
TEST(Decompose, PolylineSegmentsAgainstTheSnapRectangle) {
  AApartGeometry d;
  d.snapRect = CEnvelope2D(0, 0, 10, 10);
  struct Case {
    const char* name;
    CPoint2D a, b;
    bool kept;
  } cases[] = {
      {"inside", {1, 1}, {2, 2}, true},
      {"entirely left", {-5, 1}, {-1, 9}, false},
      {"one end exactly on XMin", {-5, 1}, {0, 1}, true},
      {"entirely above", {1, 11}, {9, 12}, false},
      {"crossing a corner region without touching", {-1, 9}, {1, 12}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto polyline = Whole<IGeometry>(CLSID_Polyline, {PathOf({Line(c.a, c.b)}).As<IGeometry>()});
    const auto records = Decompose(d, polyline.get());
    // Fatal on a wrong count, because records[0] is read below.
    ASSERT_EQ(c.kept ? 1u : 0u, records.size());
    if (c.kept) {
      EXPECT_EQ(1, records[0].isLine);
      EXPECT_TRUE(records[0].line.start == c.a);
      EXPECT_TRUE(records[0].line.end == c.b);
    }
  }
}

TEST(Decompose, ArcsPartsAndPoints) {
  AApartGeometry d;
  d.snapRect = CEnvelope2D(0, 0, 10, 10);

  // Arcs are kept however far away; parts and segments keep their order.
  auto polygon = Whole<IGeometry>(
      CLSID_Polygon,
      {PathOf({Line({1, 1}, {5, 1}), Line({5, 1}, {1, 1})}, CLSID_Ring).As<IGeometry>(),
       PathOf({Arc({100, 0}, {101, 1}, {102, 0}), Line({102, 0}, {100, 0})}, CLSID_Ring)
           .As<IGeometry>()});
  // Four segments go in and three records come out. The line from (102, 0) to (100, 0) is beyond
  // XMax = 10 and is dropped, while the arc beside it, just as far away, is kept.
  auto records = Decompose(d, polygon.get());
  ASSERT_EQ(3u, records.size());
  EXPECT_TRUE(records[0].line.start == CPoint2D(1, 1));
  EXPECT_TRUE(records[1].line.start == CPoint2D(5, 1));
  ASSERT_EQ(0, records[2].isLine);
  EXPECT_TRUE(records[2].arc.start == CPoint2D(100, 0));
  EXPECT_TRUE(records[2].arc.end == CPoint2D(102, 0));
  // The radius is worked out from the three stored points, hence the tolerance. The circle through
  // them has its centre at (101, 0).
  EXPECT_NEAR(1, records[2].arc.Radius(), 1e-9);

  // A point outside the rectangle still gives its record.
  records = Decompose(d, Pt(-50, 7).get());
  ASSERT_EQ(1u, records.size());
  EXPECT_EQ(0, records[0].isLine);
  // A point has no record kind of its own: it is stored as an arc whose start, middle and end
  // coincide, with isLine 0. Code that reads arc records must therefore expect ones without
  // extent.
  EXPECT_TRUE(records[0].arc.start == CPoint2D(-50, 7));
  EXPECT_TRUE(records[0].arc.middle == CPoint2D(-50, 7));
  EXPECT_TRUE(records[0].arc.end == CPoint2D(-50, 7));

  records = Decompose(d, Multipoint({{1, 2}, {3, 4}, {5, 6}}).get());
  ASSERT_EQ(3u, records.size());
  EXPECT_TRUE(records[2].arc.middle == CPoint2D(5, 6));
}

// A bare path, ring, envelope or segment yields no records. Each of these geometries lies in the
// rectangle or reaches into it, so the empty result comes from its type and not from the rectangle
// test.
TEST(Decompose, OtherTypesGiveNoArray) {
  AApartGeometry d;
  d.snapRect = CEnvelope2D(0, 0, 10, 10);
  const ComPtr<IUnknown> geometries[] = {
      PathOf({Line({1, 1}, {2, 2})}),
      PathOf({Line({1, 1}, {2, 2}), Line({2, 2}, {1, 1})}, CLSID_Ring),
      Env(1, 1, 2, 2),
      Line({1, 1}, {2, 2}),
      Arc({1, 0}, {0, 1}, {-1, 0}),
  };
  for (const auto& g : geometries) {
    LONG type = -1;
    ASSERT_EQ(S_OK, g.As<IGeometry>()->get_GeometryType(&type));
    SCOPED_TRACE(type);
    EXPECT_TRUE(Decompose(d, g.get()).empty());
  }
  // Null is treated like an unsupported type: the call still returns 1, and the five records
  // already in the vector are removed.
  std::vector<CSegmentRecord> records(5);
  EXPECT_EQ(1, d.Decompose(nullptr, &records));
  EXPECT_TRUE(records.empty());
}

// A geometry that hides its coordinate arrays, so that the decomposer reads it segment by segment
// (and point by point). Every other interface is the wrapped geometry's own.
class WithoutArrays final : public IGeometry {
 public:
  explicit WithoutArrays(IGeometry* inner) : inner_(inner) {}
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    // The wrapper must answer for IGeometry itself. If this request went to the inner object, the
    // caller would get the inner geometry back and could reach its coordinate arrays from there.
    if (iid == IID_IUnknown || iid == kest::IidOfV<IGeometry>) {
      *ppv = static_cast<IGeometry*>(this);
      AddRef();
      return S_OK;
    }
    // This refusal is what sends the decomposer down its segment by segment route.
    if (iid == kest::IidOfV<ICoordinateArrays>) return E_NOINTERFACE;
    // An interface obtained here belongs to the inner object and follows that object's
    // QueryInterface, so the arrays are hidden only from callers that ask the wrapper itself.
    return inner_->QueryInterface(iid, ppv);
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is copied first because the member no longer exists once the object has deleted
    // itself.
    const ULONG r = --refs_;
    if (r == 0) delete this;
    return r;
  }
  HRESULT get_GeometryType(LONG* type) override { return inner_->get_GeometryType(type); }
  HRESULT get_IsEmpty(VARIANT_BOOL* empty) override { return inner_->get_IsEmpty(empty); }
  HRESULT get_Envelope(IEnvelope** e) override { return inner_->get_Envelope(e); }
  HRESULT QueryEnvelope(IEnvelope* e) override { return inner_->QueryEnvelope(e); }

 private:
  // Starts at zero, so a new object has no owner until the first AddRef. It should go straight
  // into a ComPtr, as the test below does.
  ULONG refs_ = 0;
  ComPtr<IGeometry> inner_;
};

// The coordinate arrays, read in one call, give exactly the records that reading segment by
// segment gives: same kinds, points, order and rectangle test.
TEST(Decompose, CoordinateArraysGiveTheSegmentRecords) {
  AApartGeometry d;
  d.snapRect = CEnvelope2D(0, 0, 10, 10);
  // A part whose second segment does not start where the first ended.
  auto gapped = PathOf({Line({30, 30}, {40, 40}), Line({1, 1}, {2, 2}), Line({2, 2}, {3, 1})});
  const struct {
    const char* name;
    ComPtr<IGeometry> geometry;
    // Expected count after the rectangle test. In the first case, part one keeps two lines and the
    // arc and loses (20, 0) to (30, 5); the gapped part loses (30, 30) to (40, 40) and keeps two,
    // which makes 5. The polygon loses its far closing line. The multipoint keeps all 3, including
    // (30, 4) outside.
    size_t records;
  } cases[] = {
      {"polyline of lines and an arc in two parts",
       Whole<IGeometry>(CLSID_Polyline, {PathOf({Line({0, 0}, {5, 0}), Arc({5, 0}, {6, 1}, {7, 0}),
                                                 Line({7, 0}, {20, 0}), Line({20, 0}, {30, 5})})
                                             .As<IGeometry>(),
                                         gapped.As<IGeometry>()}),
       5},
      {"polygon of two rings",
       Whole<IGeometry>(
           CLSID_Polygon,
           {PathOf({Line({1, 1}, {5, 1}), Line({5, 1}, {5, 5}), Line({5, 5}, {1, 1})}, CLSID_Ring)
                .As<IGeometry>(),
            PathOf({Arc({100, 0}, {101, 1}, {102, 0}), Line({102, 0}, {100, 0})}, CLSID_Ring)
                .As<IGeometry>()}),
       4},
      {"multipoint", Multipoint({{1, 2}, {30, 4}, {5, 6}}), 3},
      {"empty polyline", Make<IGeometry>(CLSID_Polyline), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this check, a geometry that offered no arrays would take the same route in both
    // calls, and the comparison would prove nothing.
    ASSERT_TRUE(c.geometry.As<ICoordinateArrays>());
    const std::vector<CSegmentRecord> fromArrays = Decompose(d, c.geometry.get());
    ComPtr<IGeometry> hidden(new WithoutArrays(c.geometry.get()));
    const std::vector<CSegmentRecord> bySegment = Decompose(d, hidden.get());
    // Checked against the table as well as against the other route, so that two results that are
    // wrong in the same way do not pass.
    ASSERT_EQ(c.records, bySegment.size());
    ASSERT_EQ(bySegment.size(), fromArrays.size());
    for (size_t i = 0; i < bySegment.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(bySegment[i].isLine, fromArrays[i].isLine);
      EXPECT_TRUE(bySegment[i].IsEqual(fromArrays[i]));
    }
  }
}

TEST(Engine, SnapsOnPlatformGeometries) {
  ASnapExtend engine;
  engine.SetKindEnabled(SnapVertex, true);
  engine.SetKindEnabled(SnapIntersection, true);
  // The crossing lines are separate polylines in one bag, so the intersection has to be found
  // between segments of different geometries.
  auto bag = Make<IGeometryCollection>(CLSID_GeometryBag);
  ASSERT_EQ(S_OK,
            bag->AddGeometry(
                Whole<IGeometry>(CLSID_Polyline, {PathOf({Line({0, 0}, {10, 10})}).As<IGeometry>()})
                    .get()));
  ASSERT_EQ(S_OK,
            bag->AddGeometry(
                Whole<IGeometry>(CLSID_Polyline, {PathOf({Line({0, 10}, {10, 0})}).As<IGeometry>()})
                    .get()));
  double d = 0;
  CPoint2D p;
  LONG kind = -1;
  // The diagonals cross at (5, 5), about 0.22 from the cursor at (5.2, 5.1), while the nearest
  // line end is almost 7 away. Both kinds are enabled, and the intersection must win.
  EXPECT_EQ(1, engine.Snap(bag.get(), CEnvelope2D(-20, -20, 20, 20), {5.2, 5.1}, nullptr, 1, &d, &p,
                           &kind));
  EXPECT_EQ(SnapIntersection, kind);
  EXPECT_TRUE(p == CPoint2D(5, 5));
  // The snap rectangle drops both segments: nothing is left to snap to.
  EXPECT_EQ(0, engine.Snap(bag.get(), CEnvelope2D(20, 20, 30, 30), {5.2, 5.1}, nullptr, 1, &d, &p,
                           &kind));
  // Shows that no segment survived decomposition, which the 0 from Snap alone would not tell. The
  // engine is reused, so the count must also have been reset since the first call.
  EXPECT_EQ(0u, engine.DecomposedCount());
}

TEST(CollectVertices, ByGeometryType) {
  CSnapGeometryHelper helper;
  ASSERT_TRUE(helper.pointFactory);
  struct Case {
    const char* name;
    ComPtr<IUnknown> geometry;
    // Order matters, since the loop compares index by index. Envelope corners come as upper right,
    // lower right, upper left, lower left, and an arc gives its through point between its ends.
    std::vector<CPoint2D> vertices;
  } cases[] = {
      {"envelope corners", Env(1, 2, 3, 4), {{3, 4}, {3, 2}, {1, 4}, {1, 2}}},
      {"line ends", Line({1, 2}, {3, 4}), {{1, 2}, {3, 4}}},
      {"arc points", Arc({1, 0}, {0, 1}, {-1, 0}), {{1, 0}, {0, 1}, {-1, 0}}},
      {"point", Pt(7, 8), {{7, 8}}},
      {"multipoint", Multipoint({{1, 1}, {2, 2}}), {{1, 1}, {2, 2}}},
      {"polyline of two parts",
       Whole<IGeometry>(CLSID_Polyline, {PathOf({Line({0, 0}, {1, 0})}).As<IGeometry>(),
                                         PathOf({Line({5, 5}, {6, 5})}).As<IGeometry>()}),
       {{0, 0}, {1, 0}, {5, 5}, {6, 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CGrowableArray<CPoint2D> out;
    helper.CollectVertices(c.geometry.As<IGeometry>().get(), out);
    ASSERT_EQ(static_cast<LONG>(c.vertices.size()), out.GetCount());
    for (LONG i = 0; i < out.GetCount(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(c.vertices[i].x, out.GetAt(i).x, 1e-12);
      EXPECT_NEAR(c.vertices[i].y, out.GetAt(i).y, 1e-12);
    }
  }
}

TEST(CollectSegmentRecords, SegmentsThroughAPoint) {
  CSnapGeometryHelper helper;
  auto polyline = Whole<IGeometry>(
      CLSID_Polyline,
      {PathOf({Line({0, 0}, {2, 0}), Line({2, 0}, {2, 2}), Arc({2, 2}, {3, 3}, {4, 2})})
           .As<IGeometry>()});
  CGrowableArray<CSegmentRecord> out;
  // Here 0 means success. The first two segments meet at (2, 0); the arc starts at (2, 2) and does
  // not pass through it, so two records are added.
  EXPECT_EQ(0, helper.CollectSegmentRecords(polyline.get(), {2, 0}, out));
  ASSERT_EQ(2, out.GetCount());
  EXPECT_TRUE(out.GetAt(0).IsEqual([] {
    CSegmentRecord r;
    return r.SetLine(CLineSeg({0, 0}, {2, 0}));
  }()));
  // Records are appended to what the array already holds: the two from before plus the arc, which
  // ends at (4, 2), make three.
  EXPECT_EQ(0, helper.CollectSegmentRecords(polyline.get(), {4, 2}, out));
  ASSERT_EQ(3, out.GetCount());
  EXPECT_EQ(0, out.GetAt(2).isLine);
  // Null and unsupported types return 1 and leave the array untouched, which the unchanged count
  // of 3 below confirms.
  EXPECT_EQ(1, helper.CollectSegmentRecords(nullptr, {0, 0}, out));
  EXPECT_EQ(1, helper.CollectSegmentRecords(Env(0, 0, 1, 1).As<IGeometry>().get(), {0, 0}, out));
  EXPECT_EQ(3, out.GetCount());
}

TEST(CollectSegmentRecords, CollectorsThroughAPointAndOfAllSegments) {
  CSnapGeometryHelper helper;
  auto first = PathOf({Line({0, 0}, {2, 0}), Line({2, 0}, {2, 2}), Arc({2, 2}, {3, 3}, {4, 2})});
  // This line passes through (2, 0) at its middle, not at an end. It adds the third record of the
  // "every part" case to the two segments of the first path that meet there.
  auto second = PathOf({Line({2, -1}, {2, 1})});
  auto polyline = Whole<IGeometry>(CLSID_Polyline, {first.As<IGeometry>(), second.As<IGeometry>()});
  auto ring =
      PathOf({Line({0, 0}, {0, 1}), Line({0, 1}, {1, 0}), Line({1, 0}, {0, 0})}, CLSID_Ring);
  auto polygon = Whole<IGeometry>(CLSID_Polygon, {ring.As<IGeometry>()});
  // Reduces records to their isLine flags, 1 for a line and 0 for an arc, so that one short list
  // states count, kind and order together. Coordinates are checked after the loop.
  const auto kinds = [](const std::vector<CSegmentRecord>& records) {
    std::vector<int> out;
    for (const CSegmentRecord& r : records) out.push_back(r.isLine);
    return out;
  };
  const CPoint2D corner{2, 0};
  // The helper calls run while this table is being filled, before the loop sets its trace, so a
  // failure inside one of them is reported without the case name.
  struct Case {
    const char* name;
    std::vector<CSegmentRecord> records;
    std::vector<int> kinds;
  } cases[] = {
      {"one segment through the point",
       helper.SegmentRecordsThrough(Line({0, 0}, {4, 0}).As<ISegment>().get(), corner),
       {1}},
      {"one segment passing by",
       helper.SegmentRecordsThrough(Line({0, 1}, {4, 1}).As<ISegment>().get(), corner),
       {}},
      {"a path through its corner", helper.PathRecordsThrough(first.get(), corner), {1, 1}},
      {"every part", helper.PartRecordsThrough(polyline.get(), corner), {1, 1, 1}},
      {"a path's arc end", helper.PathRecordsThrough(first.get(), {4, 2}), {0}},
      {"all of a path", helper.PathRecords(first.get()), {1, 1, 0}},
      {"all of a polyline", helper.PolylineRecords(polyline.get()), {1, 1, 0, 1}},
      {"all of one arc",
       helper.SegmentRecords(Arc({1, 0}, {0, 1}, {-1, 0}).As<ISegment>().get()),
       {0}},
      {"a polygon gives none", helper.PolylineRecords(polygon.get()), {}},
      {"nor by type", helper.AllSegmentRecords(polygon.get()), {}},
      {"a polyline by type", helper.AllSegmentRecords(polyline.get()), {1, 1, 0, 1}},
      {"a line by type", helper.AllSegmentRecords(Line({0, 0}, {1, 1}).As<IGeometry>().get()), {1}},
      {"null", helper.PathRecords(nullptr), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.kinds, kinds(c.records));
  }
  // The records take the segments' coordinates, the arc its through point.
  const auto all = helper.PolylineRecords(polyline.get());
  ASSERT_EQ(4u, all.size());
  EXPECT_TRUE(all[3].line.start == CPoint2D(2, -1));
  EXPECT_TRUE(all[2].arc.middle == CPoint2D(3, 3));
}

TEST(RectangleTests, InsideStrictAndOverlap) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The result is 1 only when all four sides lie strictly within the envelope; one shared edge, as
  // with x = 0 in the second case, gives 0. A reversed envelope has to be put in order before
  // comparing, and a NaN side must give 0.
  struct Inside {
    const char* name;
    CEnvelope2D box;
    ComPtr<IEnvelope> envelope;
    int result;
  } inside[] = {
      {"equal", {0, 0, 10, 10}, Env(0, 0, 10, 10), 0},
      {"sharing one edge", {0, 1, 9, 9}, Env(0, 0, 10, 10), 0},
      {"strictly inside", {1, 1, 9, 9}, Env(0, 0, 10, 10), 1},
      {"envelope reported reversed", {1, 1, 9, 9}, Env(10, 10, 0, 0), 1},
      {"touching a corner", {10, 10, 12, 12}, Env(0, 0, 10, 10), 0},
      {"apart", {20, 20, 30, 30}, Env(0, 0, 10, 10), 0},
      {"a NaN", {1, nan, 9, 9}, Env(0, 0, 10, 10), 0},
  };
  for (const Inside& c : inside) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, EnvelopeInsideStrict(&c.box, c.envelope.get()));
  }
  // Unlike the strict test above, contact counts here: boxes that share just the corner (1, 1)
  // overlap. The NaN case guards the form of the comparison, because a test written as "not apart"
  // would find no side apart and answer 1.
  struct Overlap {
    const char* name;
    CEnvelope2D a, b;
    int result;
  } overlap[] = {
      {"sharing a corner", {0, 0, 1, 1}, {1, 1, 2, 2}, 1},
      {"equal", {0, 0, 1, 1}, {0, 0, 1, 1}, 1},
      {"sharing an edge", {0, 0, 1, 1}, {1, 0, 2, 1}, 1},
      {"one unit apart", {0, 0, 1, 1}, {2, 0, 3, 1}, 0},
      {"overlapping", {0, 0, 2, 2}, {1, 1, 3, 3}, 1},
      {"a NaN", {0, 0, nan, 1}, {0, 0, 1, 1}, 0},
  };
  for (const Overlap& c : overlap) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.result, EnvelopesOverlap(&c.a, &c.b));
  }
}

// The array is seeded with one point, so the test can tell "nothing appended" from "array
// cleared".
TEST(AppendPointCollection, EmptyAndNullCollections) {
  CGrowableArray<CPoint2D> out;
  EXPECT_EQ(0, out.Add(CPoint2D(9, 9)));
  AppendPointCollection(nullptr, out);
  AppendPointCollection(Make<IPointCollection>(CLSID_Multipoint).get(), out);
  ASSERT_EQ(1, out.GetCount());
  EXPECT_TRUE(out.GetAt(0) == CPoint2D(9, 9));
}

class TrackerDrawing : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(S_OK, kest::platform::CreateMap(200, 200, 0, 0, 100, 100, map.put()));
    ASSERT_EQ(S_OK, map.As<IMapView>()->get_ScreenDisplay(display.put()));
    ASSERT_EQ(S_OK, display->get_DisplayTransform(transform.put()));
    symbol = CreateCrossMarker(255, 0.3, 1.5).As<ISymbol>();
    ASSERT_TRUE(symbol);
    // Inverting makes a second identical drawing restore the pixels of the first. The tests below
    // that draw a mark twice and expect a clean overlay depend on this mode.
    ASSERT_EQ(S_OK, symbol->put_DrawMode(kDrawModeInvert));
  }
  // Looks the log up through the display on each call, so it can be used only after SetUp has
  // obtained the display.
  const kest::platform::DrawLog& Log() { return *kest::platform::GetDrawLog(display.get()); }

  ComPtr<IMap> map;
  ComPtr<IScreenDisplay> display;
  ComPtr<IDisplayTransform> transform;
  ComPtr<ISymbol> symbol;
};

TEST_F(TrackerDrawing, DrawingTwiceErasesTheMark) {
  auto point = Pt(50, 50);
  DrawTrackerGeometryPlain(display.get(), symbol.get(), point.get());
  ASSERT_EQ(1u, Log().overlay.size());
  DrawTrackerGeometryPlain(display.get(), symbol.get(), point.get());
  EXPECT_TRUE(Log().OverlayClean());
  LONG count = -1;
  ASSERT_EQ(S_OK, display.As<ISymbolRegistry>()->get_Count(&count));
  EXPECT_EQ(0, count);  // the key is removed again
  // A null symbol or a null geometry must draw nothing. With inverted drawing, a single stray mark
  // would remain and the overlay would no longer be clean.
  DrawTrackerGeometryPlain(display.get(), nullptr, point.get());
  DrawTrackerGeometryPlain(display.get(), symbol.get(), nullptr);
  EXPECT_TRUE(Log().OverlayClean());
}

TEST_F(TrackerDrawing, ExtendedDrawingPutsTheTransformationBack) {
  // Both values are set before drawing so that the checks at the end can tell whether the routine
  // put them back.
  ASSERT_EQ(S_OK, transform->put_DrawingScale(5000));
  ASSERT_EQ(S_OK, transform->put_TrackerOption(3));
  auto point = Pt(50, 50);
  DrawTrackerGeometryEx(display.get(), symbol.get(), point.get());
  ASSERT_FALSE(Log().entries.empty());
  // Other events in the log are skipped, so without this flag a log with no drawn geometry would
  // pass the loop unchecked.
  bool drawn = false;
  for (const auto& e : Log().entries) {
    if (e.event != kest::platform::DrawEvent::kDrawGeometry) continue;
    drawn = true;
    EXPECT_EQ(1, e.sizeFactor);  // at nominal size
  }
  EXPECT_TRUE(drawn);
  double scale = 0;
  LONG option = 0;
  ASSERT_EQ(S_OK, transform->get_DrawingScale(&scale));
  ASSERT_EQ(S_OK, transform->get_TrackerOption(&option));
  EXPECT_EQ(5000, scale);
  EXPECT_EQ(3, option);
  // The erasing call starts from the restored scale and option, so it must adjust them just as the
  // first call did; otherwise the second mark would not cover the first.
  DrawTrackerGeometryEx(display.get(), symbol.get(), point.get());
  EXPECT_TRUE(Log().OverlayClean());
}

TEST(SymbolBuilders, CrossAndLineSymbols) {
  auto cross = CreateCrossMarker(0xFF8000, 0.1, 1.0).As<IMultiLayerMarkerSymbol>();
  ASSERT_TRUE(cross);
  LONG layers = 0;
  ASSERT_EQ(S_OK, cross->get_LayerCount(&layers));
  ASSERT_EQ(2, layers);
  ComPtr<IMarkerSymbol> second;
  // Layers are counted from 0, so this is the second stroke of the cross. With a size argument of
  // 1.0 it starts at (-1, 1), so the argument is the reach from the centre along each axis, not
  // the full width.
  ASSERT_EQ(S_OK, cross->get_Layer(1, second.put()));
  double x = 0, y = 0;
  ASSERT_EQ(S_OK, second.As<ILineMarkerSymbol>()->get_FromPoint(&x, &y));
  EXPECT_EQ(-1.0, x);
  EXPECT_EQ(1.0, y);
  OLE_COLOR color = 0;
  ASSERT_EQ(S_OK, cross->get_Color(&color));
  EXPECT_EQ(0xFF8000u, color);

  auto line = CreateLineSymbol(2, 255).As<IMultiLayerLineSymbol>();
  ASSERT_TRUE(line);
  ComPtr<ILineSymbol> layer;
  ASSERT_EQ(S_OK, line->get_Layer(0, layer.put()));
  LONG style = 0;
  ASSERT_EQ(S_OK, layer.As<ISimpleLineSymbol>()->get_Style(&style));
  EXPECT_EQ(2, style);
}

TEST(SymbolBuilders, FillAndMarkersInOneLayer) {
  auto outline = CreateLineSymbol(0, 255);
  auto fill = CreateFillSymbol(1, 0x00FF00, outline.get()).As<IMultiLayerFillSymbol>();
  ASSERT_TRUE(fill);
  LONG layers = 0;
  ASSERT_EQ(S_OK, fill->get_LayerCount(&layers));
  ASSERT_EQ(1, layers);
  ComPtr<IFillSymbol> fillLayer;
  ASSERT_EQ(S_OK, fill->get_Layer(0, fillLayer.put()));
  LONG style = -1;
  ASSERT_EQ(S_OK, fillLayer.As<ISimpleFillSymbol>()->get_Style(&style));
  EXPECT_EQ(1, style);
  OLE_COLOR color = 0;
  ASSERT_EQ(S_OK, fillLayer->get_Color(&color));
  EXPECT_EQ(0x00FF00u, color);
  ComPtr<ILineSymbol> held;
  ASSERT_EQ(S_OK, fillLayer->get_Outline(held.put()));
  // Compares pointers, not properties: the fill layer must hold the very outline object it was
  // given.
  EXPECT_EQ(outline.get(), held.get());
  ComPtr<IFillSymbol> bare;
  ASSERT_EQ(S_OK, CreateFillSymbol(0, 1).As<IMultiLayerFillSymbol>()->get_Layer(0, bare.put()));
  ComPtr<ILineSymbol> none;
  // A fill made without an outline still answers S_OK and hands back null, so callers must test
  // the pointer and not just the result code.
  EXPECT_EQ(S_OK, bare->get_Outline(none.put()));
  EXPECT_FALSE(none);

  // Checks that a marker has exactly one layer and returns it. If the multi-layer interface is
  // absent it returns null, and the caller's ASSERT_TRUE then ends the test before anything is
  // read.
  const auto onlyLayer = [](const ComPtr<IMarkerSymbol>& marker) {
    auto multi = marker.As<IMultiLayerMarkerSymbol>();
    ComPtr<IMarkerSymbol> layer;
    LONG n = 0;
    EXPECT_TRUE(multi);
    if (!multi) return ComPtr<ISimpleMarkerSymbol>();
    EXPECT_EQ(S_OK, multi->get_LayerCount(&n));
    EXPECT_EQ(1, n);
    EXPECT_EQ(S_OK, multi->get_Layer(0, layer.put()));
    return layer.As<ISimpleMarkerSymbol>();
  };
  auto simple = onlyLayer(CreateSimpleMarker(0x0000FF, 0xFF0000, 2, 1.5));
  ASSERT_TRUE(simple);
  double width = 0;
  // The colour and style variables are reused, but each expected value differs from the one left
  // by the previous read, so a getter that wrote nothing would be noticed. The two colours also
  // differ, which would expose swapped arguments.
  ASSERT_EQ(S_OK, simple->get_OutlineColor(&color));
  EXPECT_EQ(0x0000FFu, color);
  ASSERT_EQ(S_OK, simple->get_Color(&color));
  EXPECT_EQ(0xFF0000u, color);
  ASSERT_EQ(S_OK, simple->get_Style(&style));
  EXPECT_EQ(2, style);
  ASSERT_EQ(S_OK, simple->get_OutlineWidth(&width));
  EXPECT_EQ(1.5, width);
  auto plain = onlyLayer(CreatePlainMarker(0x123456, 7));
  ASSERT_TRUE(plain);
  double size = 0;
  ASSERT_EQ(S_OK, plain->get_Size(&size));
  EXPECT_EQ(7, size);
  ASSERT_EQ(S_OK, plain->get_Color(&color));
  EXPECT_EQ(0x123456u, color);
}

}  // namespace
}  // namespace kest::edit
