// Vertex hit tests and vertex insertion: the numbering the editing tools rely on.
#include <functional>

#include "geometry_test_util.h"

namespace {

using namespace geomtest;

// The presets are marker values that no expected hit uses, so a test can tell an output that was
// not written from a real answer.
struct Hit {
  VARIANT_BOOL hit = 0;
  LONG part = -9, index = -9, kind = -9;
  XY point{-1, -1};
};

// expected lets a caller ask for a miss, which is S_FALSE and not an error. The hit point starts
// at (-1,-1), like Hit::point, and is copied out even on a miss, so an untouched point can be
// recognized.
Hit HitTest(IUnknown* g, XY at, double tolerance, HRESULT expected = S_OK) {
  auto op = Make<IGeometryHitTest>(CLSID_GeometryOperator);
  auto hp = Pt(-1, -1);
  Hit h;
  EXPECT_EQ(expected, op->HitTest(kest::QueryTo<IGeometry>(g).get(), Pt(at.x, at.y).get(),
                                  tolerance, &h.hit, hp.get(), &h.part, &h.index, &h.kind));
  h.point = Coords(hp.get());
  return h;
}

// An open path (0,0) -> (10,0) -> arc through (15,5) -> (20,0) -> (30,0).
ComPtr<IPath> PathWithArc() {
  // Adding points makes lines and AddSegment adds the arc from the current end (10,0). The result
  // is segment 0 a line, 1 the arc, 2 a line, with four vertices, since the arc's through point is
  // not a vertex.
  auto path = PartOf({{0, 0}, {10, 0}});
  auto sc = path.As<ISegmentCollection>();
  EXPECT_EQ(S_OK,
            sc->AddSegment(kest::QueryTo<ISegment>(Arc({10, 0}, {15, 5}, {20, 0}).get()).get()));
  EXPECT_EQ(S_OK, path.As<IPointCollection>()->AddPoint(Pt(30, 0).get()));
  return path;
}

// An index counts segments, not vertices. A vertex between two segments is reported as the start
// of the later one, so the end kind is left for the last vertex of an open part.
TEST(HitTest, VertexNumbering) {
  auto path = PathWithArc();
  auto second = PartOf({{0, 50}, {10, 50}});
  auto polyline = CollectionOf<IPolyline>(CLSID_Polyline, {G(PathWithArc()), G(second)});
  // Start and closing vertex coincide here. The hit is reported as the start of segment 0, not the
  // end of segment 2.
  auto ring = RingOf({{0, 0}, {0, 10}, {10, 10}, {0, 0}});
  // One point and no segment, yet it still answers as the start at index 0.
  auto lone = PartOf({{7, 7}});
  auto mp = Make<IPointCollection>(CLSID_Multipoint);
  for (XY p : {XY{0, 0}, XY{5, 5}, XY{9, 9}}) EXPECT_EQ(S_OK, mp->AddPoint(Pt(p.x, p.y).get()));
  auto env = Env(0, 0, 4, 2);
  auto point = Pt(3, 3);
  auto line = Line({0, 0}, {4, 0});
  struct Case {
    const char* name;
    // Borrowed pointer: the locals above own the geometries and outlive the table.
    IUnknown* geometry;
    XY at;
    LONG part, index, kind;
    XY vertex;
  };
  // Examples: (20,0) ends segment 1 and starts segment 2, so it gives index 2 with the start kind;
  // (30,0) has nothing after it, so it gives index 2 with the end kind. For an envelope the index
  // stays 0 and kind holds the corner number, 0 to 3 from XMin YMin by way of XMin YMax. For a
  // multipoint the index is the member's own.
  const Case cases[] = {
      {"first vertex of a path", path.get(), {0.1, 0}, 0, 0, kHitSegmentStart, {0, 0}},
      {"interior vertex: start of the next segment",
       path.get(),
       {10, 0.1},
       0,
       1,
       kHitSegmentStart,
       {10, 0}},
      {"arc through point", path.get(), {15, 5.1}, 0, 1, kHitArcMiddle, {15, 5}},
      {"vertex after an arc", path.get(), {20, 0}, 0, 2, kHitSegmentStart, {20, 0}},
      {"last vertex of an open path", path.get(), {30, 0}, 0, 2, kHitSegmentEnd, {30, 0}},
      {"second part of a polyline", polyline.get(), {10, 50}, 1, 0, kHitSegmentEnd, {10, 50}},
      {"ring's first and closing vertex", ring.get(), {0, 0.2}, 0, 0, kHitSegmentStart, {0, 0}},
      {"ring's last corner", ring.get(), {10, 10}, 0, 2, kHitSegmentStart, {10, 10}},
      {"lone point", lone.get(), {7, 7}, 0, 0, kHitSegmentStart, {7, 7}},
      {"envelope corner XMin YMin", env.get(), {0, 0}, 0, 0, 0, {0, 0}},
      {"envelope corner XMin YMax", env.get(), {0, 2}, 0, 0, 1, {0, 2}},
      {"envelope corner XMax YMax", env.get(), {4, 2}, 0, 0, 2, {4, 2}},
      {"envelope corner XMax YMin", env.get(), {4, 0}, 0, 0, 3, {4, 0}},
      {"a point", point.get(), {3, 3}, 0, 0, 0, {3, 3}},
      {"a multipoint member", mp.get(), {9, 9}, 0, 2, 0, {9, 9}},
      {"a line's end", line.get(), {4, 0}, 0, 0, kHitSegmentEnd, {4, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The farthest press in the table is 0.2 from its vertex, well within 0.5.
    Hit h = HitTest(c.geometry, c.at, 0.5);
    EXPECT_EQ(VARIANT_TRUE, h.hit);
    EXPECT_EQ(c.part, h.part);
    EXPECT_EQ(c.index, h.index);
    EXPECT_EQ(c.kind, h.kind);
    EXPECT_EQ(c.vertex, h.point);
  }
}

TEST(HitTest, ToleranceIsInclusiveAndTheNearestVertexWins) {
  auto path = PartOf({{0, 0}, {10, 0}, {10.5, 0}, {20, 0}});
  Hit h = HitTest(path.get(), {3, 4}, 5);  // exactly 5 away from (0, 0)
  EXPECT_EQ(VARIANT_TRUE, h.hit);
  EXPECT_EQ(0, h.index);

  // The distance is still 5, so a slightly smaller tolerance must miss.
  h = HitTest(path.get(), {3, 4}, 4.999, S_FALSE);
  EXPECT_EQ(VARIANT_FALSE, h.hit);
  EXPECT_EQ(-9, h.part);  // nothing written without a hit
  EXPECT_EQ((XY{-1, -1}), h.point);

  // The distances are 0.4 and 0.1, so the later vertex wins: order decides only between equals.
  h = HitTest(path.get(), {10.4, 0}, 1);  // both (10, 0) and (10.5, 0) qualify
  EXPECT_EQ(2, h.index);
  // Both are 0.25 away, and these values are exact in binary, so this is a true tie.
  h = HitTest(path.get(), {10.25, 0}, 1);  // equally near: the first
  EXPECT_EQ(1, h.index);

  auto op = Make<IGeometryHitTest>(CLSID_GeometryOperator);
  VARIANT_BOOL hit = 0;
  LONG part = 0, index = 0, kind = 0;
  // A negative tolerance is refused rather than treated as a miss. The helper is bypassed here
  // because it has no way to pass a null geometry or leave out the hit point.
  EXPECT_EQ(E_INVALIDARG,
            op->HitTest(G(path), Pt(0, 0).get(), -1, &hit, nullptr, &part, &index, &kind));
  EXPECT_EQ(E_POINTER,
            op->HitTest(nullptr, Pt(0, 0).get(), 1, &hit, nullptr, &part, &index, &kind));
}

// What the vertex tools do with a hit: the numbering must make each edit remove exactly the
// vertex that was hit.
TEST(HitTest, DeletingTheHitVertexTheWayTheToolsDo) {
  struct Case {
    const char* name;
    // Builds a new geometry for the case, since remove edits it in place.
    std::function<ComPtr<IUnknown>()> make;
    XY at;
    std::function<void(IUnknown*, const Hit&)> remove;
    std::vector<XY> left;
  };
  // The vertex tool: kind 0 removes the vertex at index and re-closes a ring; kind 2 the one
  // after index.
  auto vertexTool = [](bool ring) {
    // ring is captured by value, because the returned lambda outlives the call that made it.
    return [ring](IUnknown* g, const Hit& h) {
      auto pc = kest::QueryTo<IPointCollection>(g);
      if (h.kind == kHitSegmentStart) {
        EXPECT_EQ(S_OK, pc->RemovePoints(h.index, 1));
        if (ring) {
          ComPtr<IPoint> first;
          ASSERT_EQ(S_OK, pc->get_Point(0, first.put()));
          // Removing index 0 of the square leaves (0,4), (4,4), (4,0), (0,0), whose last point no
          // longer matches the first. Copying the first over it closes the ring at (0,4). After an
          // interior removal the two already match and this changes nothing.
          EXPECT_EQ(S_OK, pc->UpdatePoint(PointCount(g) - 1, first.get()));
        }
      } else if (h.kind == kHitSegmentEnd) {
        // The hit names the segment and its end is one vertex further on: for (3,0) the index is 2
        // and the vertex removed is 3.
        EXPECT_EQ(S_OK, pc->RemovePoints(h.index + 1, 1));
      }
    };
  };
  // The topology tool: the vertex at the start of segment i goes, a line joins i-1 and i.
  auto topologyTool = [](IUnknown* g, const Hit& h) {
    auto sc = kest::QueryTo<ISegmentCollection>(g);
    ComPtr<ISegment> before, after;
    // Needs an index of at least 1, as a segment must come before the vertex. For (2,0) the index
    // is 2, so segments 1 and 2 are read.
    ASSERT_EQ(S_OK, sc->get_Segment(h.index - 1, before.put()));
    ASSERT_EQ(S_OK, sc->get_Segment(h.index, after.put()));
    ComPtr<IPoint> a, b;
    ASSERT_EQ(S_OK, before->get_FromPoint(a.put()));
    ASSERT_EQ(S_OK, after->get_ToPoint(b.put()));
    auto line = Make<ILine>(CLSID_Line);
    EXPECT_EQ(S_OK, line->put_FromPoint(a.get()));
    EXPECT_EQ(S_OK, line->put_ToPoint(b.get()));
    // Both neighbours go first, then the joining line takes the place of the earlier one. In the
    // example segments 1 and 2 are replaced by (1,0) to (3,0) at index 1, which is by then the end
    // of the collection.
    EXPECT_EQ(S_OK, sc->RemoveSegments(h.index - 1, 2));
    EXPECT_EQ(S_OK, sc->InsertSegment(h.index - 1, kest::QueryTo<ISegment>(line.get()).get()));
  };
  auto square = [] {
    return ComPtr<IUnknown>(RingOf({{0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}}).get());
  };
  auto open = [] { return ComPtr<IUnknown>(PartOf({{0, 0}, {1, 0}, {2, 0}, {3, 0}}).get()); };
  const Case cases[] = {
      {"ring, first vertex", square, {0, 0}, vertexTool(true), {{0, 4}, {4, 4}, {4, 0}, {0, 4}}},
      {"ring, interior vertex", square, {4, 4}, vertexTool(true), {{0, 0}, {0, 4}, {4, 0}, {0, 0}}},
      {"path, last vertex", open, {3, 0}, vertexTool(false), {{0, 0}, {1, 0}, {2, 0}}},
      {"path, interior vertex", open, {1, 0}, vertexTool(false), {{0, 0}, {2, 0}, {3, 0}}},
      {"edge, interior vertex", open, {2, 0}, topologyTool, {{0, 0}, {1, 0}, {3, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto g = c.make();
    Hit h = HitTest(g.get(), c.at, 0.1);
    ASSERT_EQ(VARIANT_TRUE, h.hit);
    c.remove(g.get(), h);
    EXPECT_EQ(c.left, Vertices(g.get()));
  }
}

// The index is the place the new vertex will have, so the segment split is the one at index - 1.
// The edits build on each other: the second insertion counts the vertex added by the first.
TEST(InsertVertex, InPlaceSplitsTheSegmentBeforeTheVertexIndex) {
  auto op = Make<IGeometryHitTest>(CLSID_GeometryOperator);
  auto polyline =
      CollectionOf<IPolyline>(CLSID_Polyline, {G(PartOf({{0, 50}, {1, 50}})), G(PathWithArc())});
  ComPtr<IGeometry> part;
  // The collection hands out the member itself, so edits made through the polyline show up in
  // part.
  ASSERT_EQ(S_OK, polyline.As<IGeometryCollection>()->get_Geometry(1, part.put()));

  // The pressed point itself becomes vertex 1, not its projection onto the segment.
  EXPECT_EQ(S_OK, op->InsertPolylineVertex(polyline.get(), Pt(5, 0.25).get(), 1, 1));
  EXPECT_EQ((std::vector<XY>{{0, 0}, {5, 0.25}, {10, 0}, {20, 0}, {30, 0}}), Vertices(part.get()));

  // Splitting the arc keeps two arcs that pass through the new vertex.
  EXPECT_EQ(S_OK, op->InsertPolylineVertex(polyline.get(), Pt(15, 5).get(), 1, 3));
  EXPECT_EQ((std::vector<XY>{{0, 0}, {5, 0.25}, {10, 0}, {15, 5}, {20, 0}, {30, 0}}),
            Vertices(part.get()));
  // Index 3 split segment 2, the arc from (10,0) to (20,0), so the two halves are now segments 2
  // and 3.
  EXPECT_EQ(kGeometryCircularArc, SegmentType(part.get(), 2));
  EXPECT_EQ(kGeometryCircularArc, SegmentType(part.get(), 3));

  auto before = CloneOf(polyline.get());
  // The part has six vertices and five segments by now, so 1 to 5 are valid. 0 has no segment
  // before it, and 6 would need a segment 5.
  for (LONG bad : {0, 6}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(E_INVALIDARG, op->InsertPolylineVertex(polyline.get(), Pt(1, 1).get(), 1, bad));
  }
  EXPECT_EQ(E_INVALIDARG, op->InsertPolylineVertex(polyline.get(), Pt(1, 1).get(), 2, 1));
  // Compared with the clone taken before the loop: refused insertions must leave the polyline as
  // it was.
  EXPECT_TRUE(Equal(polyline.get(), before.get()));

  auto polygon =
      CollectionOf<IPolygon>(CLSID_Polygon, {G(RingOf({{0, 0}, {0, 4}, {4, 4}, {0, 0}}))});
  // Index 3 is the closing vertex, so the closing segment from (4,4) to (0,0) is split and the
  // ring still ends where it starts.
  EXPECT_EQ(S_OK, op->InsertPolygonVertex(polygon.get(), Pt(2, 2).get(), 0, 3));
  ComPtr<IGeometry> ring;
  ASSERT_EQ(S_OK, polygon.As<IGeometryCollection>()->get_Geometry(0, ring.put()));
  EXPECT_EQ((std::vector<XY>{{0, 0}, {0, 4}, {4, 4}, {2, 2}, {0, 0}}), Vertices(ring.get()));
}

TEST(InsertVertex, NewGeometryWithTheVertexInTheNearestSegment) {
  auto op = Make<IGeometryHitTest>(CLSID_GeometryOperator);
  auto path = PartOf({{0, 0}, {10, 0}, {10, 10}});
  auto original = CloneOf(path.get());
  ComPtr<IGeometry> result;
  LONG index = -1;
  // (9,6) is 1 away from the second segment and 6 from the first, so the second is split and the
  // new vertex gets index 2. Though the input is a bare path, the result is a polyline with that
  // path as part 0.
  ASSERT_EQ(S_OK, op->InsertVertex(G(path), Pt(9, 6).get(), result.put(), &index));
  EXPECT_EQ(2, index);
  LONG type = 0;
  EXPECT_EQ(S_OK, result->get_GeometryType(&type));
  EXPECT_EQ(kGeometryPolyline, type);
  ComPtr<IGeometry> part0;
  ASSERT_EQ(S_OK, result.As<IGeometryCollection>()->get_Geometry(0, part0.put()));
  EXPECT_TRUE(part0.As<IPath>());
  EXPECT_EQ((std::vector<XY>{{0, 0}, {10, 0}, {9, 6}, {10, 10}}), Vertices(part0.get()));
  EXPECT_TRUE(Equal(path.get(), original.get()));  // the input is not changed

  ComPtr<IGeometry> none;
  // A single point has no segment to split, so the call is refused and the result stays null.
  EXPECT_EQ(E_INVALIDARG,
            op->InsertVertex(G(PartOf({{1, 1}})), Pt(0, 0).get(), none.put(), nullptr));
  EXPECT_FALSE(none);
}

}  // namespace
