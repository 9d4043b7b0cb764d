// Point location, distance, validity, buffer and union: exact with arcs where computed here,
// through GEOS for holes, several parts and the area operations.
#include <cmath>
#include <numbers>

#include "geometry_test_util.h"

namespace {

using namespace geomtest;

// Takes the lower-left and upper-right corners and runs clockwise from the lower-left, repeating
// the first vertex to close the ring. Shells and holes built with it wind the same way, so the
// tests below can't rely on winding to tell one from the other.
ComPtr<IRing> Square(double x0, double y0, double x1, double y1) {
  return RingOf({{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}});
}

// A square 0..10 whose right side is an arc through (10 + bulge, 5).
ComPtr<IRing> SquareWithArc(double bulge) {
  // Open on purpose: three straight edges lead from (10, 0) round to (10, 10), and the arc added
  // next runs from there back to the start and closes the ring. A positive bulge pushes the arc
  // outwards and a negative one cuts into the square: -3 puts its middle at (7, 5).
  auto ring = RingOf({{10, 0}, {0, 0}, {0, 10}, {10, 10}});
  EXPECT_EQ(S_OK,
            ring.As<ISegmentCollection>()->AddSegment(
                kest::QueryTo<ISegment>(Arc({10, 10}, {10 + bulge, 5}, {10, 0}).get()).get()));
  return ring;
}

// Puts the rings into one polygon in the order given. The rings may come as different interfaces,
// such as IRing and ISegmentCollection, because each goes through G first.
template <class... R>
ComPtr<IPolygon> PolygonOf(const R&... rings) {
  return CollectionOf<IPolygon>(CLSID_Polygon, {G(rings)...});
}

// The start values are ones no correct answer has: 7 is neither VARIANT_TRUE (-1) nor
// VARIANT_FALSE (0), so a call that returns S_OK without writing its result fails the comparison.
struct Relation {
  VARIANT_BOOL contains = 7, meets = 7;
  double distance = -1;
};

// Asks one area all three questions about a point. The checks are EXPECT rather than ASSERT
// because a function that returns a value can't use gtest's fatal assertions.
Relation Relate(IUnknown* area, XY p) {
  Relation r;
  auto pt = Pt(p.x, p.y);
  EXPECT_EQ(S_OK, kest::QueryTo<ISpatialRelation>(area)->Contains(G(pt), &r.contains));
  EXPECT_EQ(S_OK, kest::QueryTo<ISpatialRelation>(area)->Meets(G(pt), &r.meets));
  r.distance = 1e300;
  EXPECT_EQ(S_OK, kest::QueryTo<IProximity>(area)->QueryDistance(G(pt), &r.distance));
  return r;
}

TEST(Relations, PointAgainstAreas) {
  // The outward arc from (10, 10) through (15, 5) to (10, 0) has its centre at (10, 5).
  const double r = 5;
  // The point at 0.3 radians round the arc's centre, about (14.78, 6.48). Its coordinates are
  // rounded, so the case "on the arc" needs a border tolerance, which "just outside the arc" keeps
  // below 1e-7.
  const double onArc = 10 + r * std::cos(0.3);
  auto outward = PolygonOf(SquareWithArc(5));
  auto inward = PolygonOf(SquareWithArc(-3));
  auto holed = PolygonOf(Square(0, 0, 10, 10), Square(3, 3, 6, 6));
  auto twoParts = PolygonOf(Square(0, 0, 1, 1), Square(5, 5, 6, 6));
  // An island in a hole of a shell, a part apart, and the rings in no particular order; and a
  // hole whose first vertex lies on its shell's corner.
  auto nested =
      PolygonOf(Square(4, 4, 6, 6), Square(20, 0, 21, 1), Square(0, 0, 10, 10), Square(2, 2, 8, 8));
  // Shell and hole share the single point (0, 0), so testing only the hole's first vertex against
  // the shell would find it on the border and not inside.
  auto touching = PolygonOf(Square(0, 0, 10, 10), RingOf({{0, 0}, {2, 5}, {5, 2}, {0, 0}}));
  auto plain = PolygonOf(Square(0, 0, 10, 10));
  auto ring = Square(0, 0, 10, 10);
  auto env = Env(0, 0, 10, 10);
  struct Case {
    const char* name;
    // A plain pointer that holds no reference: the smart pointers declared above must outlive the
    // table.
    IUnknown* area;
    XY p;
    VARIANT_BOOL contains, meets;
    double distance;
  };
  // A distance of 0 goes with every point that meets the area. Elsewhere it is measured to the
  // nearest outline, a hole's included: (13, 14) is 3 across and 4 up from the corner (10, 10), so
  // 5, and (4, 4.5) is 1 from the hole's side at x = 3. A distance of -1 means that the value
  // isn't compared.
  const Case cases[] = {
      {"inside", plain.get(), {5, 5}, VARIANT_TRUE, VARIANT_TRUE, 0},
      {"on an edge", plain.get(), {10, 5}, VARIANT_FALSE, VARIANT_TRUE, 0},
      {"on a vertex", plain.get(), {0, 0}, VARIANT_FALSE, VARIANT_TRUE, 0},
      {"outside", plain.get(), {13, 14}, VARIANT_FALSE, VARIANT_FALSE, 5},
      {"a lone ring", ring.get(), {5, 5}, VARIANT_TRUE, VARIANT_TRUE, 0},
      {"an envelope", env.get(), {5, 5}, VARIANT_TRUE, VARIANT_TRUE, 0},
      {"on an envelope's border", env.get(), {0, 5}, VARIANT_FALSE, VARIANT_TRUE, 0},
      {"beyond the chord, inside the arc",
       outward.get(),
       {14.999, 5},
       VARIANT_TRUE,
       VARIANT_TRUE,
       0},
      {"just outside the arc", outward.get(), {15 + 1e-7, 5}, VARIANT_FALSE, VARIANT_FALSE, 1e-7},
      {"on the arc", outward.get(), {onArc, 5 + r * std::sin(0.3)}, VARIANT_FALSE, VARIANT_TRUE, 0},
      {"between chord and an inward arc", inward.get(), {9, 5}, VARIANT_FALSE, VARIANT_FALSE, -1},
      {"in the band around a hole", holed.get(), {1, 1}, VARIANT_TRUE, VARIANT_TRUE, 0},
      {"in the hole", holed.get(), {4, 4.5}, VARIANT_FALSE, VARIANT_FALSE, 1},
      {"on the hole's outline", holed.get(), {3, 4}, VARIANT_FALSE, VARIANT_TRUE, 0},
      {"in the second part", twoParts.get(), {5.5, 5.5}, VARIANT_TRUE, VARIANT_TRUE, 0},
      {"between the parts", twoParts.get(), {3, 1}, VARIANT_FALSE, VARIANT_FALSE, 2},
      {"on the island", nested.get(), {5, 5.5}, VARIANT_TRUE, VARIANT_TRUE, 0},
      {"in the hole around the island", nested.get(), {3, 5}, VARIANT_FALSE, VARIANT_FALSE, 1},
      {"in the band around that hole", nested.get(), {1, 5}, VARIANT_TRUE, VARIANT_TRUE, 0},
      {"in the part apart", nested.get(), {20.5, 0.5}, VARIANT_TRUE, VARIANT_TRUE, 0},
      {"in a hole touching the shell", touching.get(), {2, 2}, VARIANT_FALSE, VARIANT_FALSE, -1},
      {"beside that hole", touching.get(), {8, 8}, VARIANT_TRUE, VARIANT_TRUE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Relation got = Relate(c.area, c.p);
    EXPECT_EQ(c.contains, got.contains);
    EXPECT_EQ(c.meets, got.meets);
    // Skips only the comparison; Relate has already checked that the distance query succeeds for
    // this point.
    if (c.distance >= 0) {
      EXPECT_NEAR(c.distance, got.distance, 1e-12);
    }
  }
}

TEST(Relations, AreaAgainstAreaThroughGeos) {
  auto a = PolygonOf(Square(0, 0, 10, 10));
  struct Case {
    const char* name;
    ComPtr<IRing> other;
    VARIANT_BOOL contains, meets;
  };
  // Contains is stricter than Meets: sharing just the corner (10, 10) is enough to meet, while
  // overlapping with a part outside is not enough to be contained.
  const Case cases[] = {
      {"inside", Square(2, 2, 3, 3), VARIANT_TRUE, VARIANT_TRUE},
      {"overlapping", Square(5, 5, 15, 15), VARIANT_FALSE, VARIANT_TRUE},
      {"touching at a corner", Square(10, 10, 12, 12), VARIANT_FALSE, VARIANT_TRUE},
      {"apart", Square(11, 11, 12, 12), VARIANT_FALSE, VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT_BOOL contains = 7, meets = 7;
    EXPECT_EQ(S_OK, a.As<ISpatialRelation>()->Contains(G(c.other), &contains));
    EXPECT_EQ(S_OK, a.As<ISpatialRelation>()->Meets(G(c.other), &meets));
    EXPECT_EQ(c.contains, contains);
    EXPECT_EQ(c.meets, meets);
  }
  double d = -1;
  EXPECT_EQ(S_OK, a.As<IProximity>()->QueryDistance(G(Square(13, 0, 14, 1)), &d));
  EXPECT_NEAR(3, d, 1e-12);
  // A curve meets an area it crosses.
  VARIANT_BOOL meets = 0;
  // The line starts outside at (-5, 5), crosses the left side at (0, 6.5) and ends inside.
  EXPECT_EQ(S_OK, a.As<ISpatialRelation>()->Meets(G(PartOf({{-5, 5}, {5, 8}})), &meets));
  EXPECT_EQ(VARIANT_TRUE, meets);
}

TEST(Validity, PolygonsThatMayBeFinished) {
  auto op = Make<IGeometryCheck>(CLSID_GeometryOperator);
  // An arc from (10, 10) to (10, 0) bulging left across the square's left side.
  auto crossing = SquareWithArc(-12);
  // A full circle of two half arcs.
  auto circle = Make<ISegmentCollection>(CLSID_Ring);
  EXPECT_EQ(S_OK,
            circle->AddSegment(kest::QueryTo<ISegment>(Arc({1, 0}, {0, 1}, {-1, 0}).get()).get()));
  EXPECT_EQ(S_OK,
            circle->AddSegment(kest::QueryTo<ISegment>(Arc({-1, 0}, {0, -1}, {1, 0}).get()).get()));
  struct Case {
    const char* name;
    ComPtr<IGeometry> g;
    VARIANT_BOOL valid;
  };
  // The bow tie's diagonals cross at (0.5, 0.5). The two squares of "overlapping parts" share the
  // area from 5 to 10, whereas the hole lies wholly within its shell; both pairs wind alike, so
  // only their position tells them apart.
  const Case cases[] = {
      {"a square", G(PolygonOf(Square(0, 0, 1, 1))), VARIANT_TRUE},
      {"a bow tie", G(PolygonOf(RingOf({{0, 0}, {1, 1}, {1, 0}, {0, 1}, {0, 0}}))), VARIANT_FALSE},
      {"an unclosed ring", G(PolygonOf(RingOf({{0, 0}, {0, 1}, {1, 1}}))), VARIANT_FALSE},
      {"a ring too short", G(PolygonOf(RingOf({{0, 0}, {0, 1}, {0, 0}}))), VARIANT_FALSE},
      {"with a hole", G(PolygonOf(Square(0, 0, 10, 10), Square(3, 3, 6, 6))), VARIANT_TRUE},
      {"overlapping parts", G(PolygonOf(Square(0, 0, 10, 10), Square(5, 5, 15, 15))),
       VARIANT_FALSE},
      {"an arc that crosses an edge", G(PolygonOf(crossing)), VARIANT_FALSE},
      {"an arc inside the square", G(PolygonOf(SquareWithArc(-3))), VARIANT_TRUE},
      {"a circle of arcs", G(PolygonOf(circle)), VARIANT_TRUE},
      {"empty", Make<IGeometry>(CLSID_Polygon), VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VARIANT_BOOL valid = 7;
    EXPECT_EQ(S_OK, op->IsValid(c.g.get(), &valid));
    EXPECT_EQ(c.valid, valid);
  }
  VARIANT_BOOL valid = 7;
  // The result starts at 7, so finding VARIANT_FALSE shows that the failing call still wrote its
  // output.
  EXPECT_EQ(E_POINTER, op->IsValid(nullptr, &valid));
  EXPECT_EQ(VARIANT_FALSE, valid);
}

TEST(Buffer, OfAPointIsAnExactCircle) {
  auto centre = Pt(100, 200);
  ComPtr<IGeometry> circle;
  ASSERT_EQ(S_OK, centre.As<IProximity>()->Buffer(3, circle.put()));
  LONG type = 0;
  EXPECT_EQ(S_OK, circle->get_GeometryType(&type));
  EXPECT_EQ(kGeometryPolygon, type);
  // An angle away from the axes, where a circle made of chords would show its error. Even with
  // 1000 sides the middle of a chord lies about 1.5e-5 inside a radius of 3, far more than the
  // 3e-9 margin of the cases below.
  const double a = 0.7;
  struct Case {
    const char* name;
    double radius;
    VARIANT_BOOL meets;
  };
  const Case cases[] = {
      {"just inside", 3 * (1 - 1e-9), VARIANT_TRUE},
      {"on the circle", 3, VARIANT_TRUE},
      {"just outside", 3 * (1 + 1e-9), VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = Pt(100 + c.radius * std::cos(a), 200 + c.radius * std::sin(a));
    VARIANT_BOOL meets = 7;
    EXPECT_EQ(S_OK, circle.As<ISpatialRelation>()->Meets(G(p), &meets));
    EXPECT_EQ(c.meets, meets);
  }
  // A zero distance gives an empty area; a line's buffer comes from GEOS.
  ComPtr<IGeometry> none;
  // The call succeeds and hands out a real, empty geometry rather than null, so it can be asked
  // for get_IsEmpty.
  ASSERT_EQ(S_OK, centre.As<IProximity>()->Buffer(0, none.put()));
  VARIANT_BOOL empty = 0;
  EXPECT_EQ(S_OK, none->get_IsEmpty(&empty));
  EXPECT_EQ(VARIANT_TRUE, empty);
  ComPtr<IGeometry> band;
  ASSERT_EQ(S_OK, PartOf({{0, 0}, {10, 0}}).As<IProximity>()->Buffer(1, band.put()));
  // The band reaches 1 to each side of the line, so 0.9 is strictly inside and 1.1 is clear of it.
  Relation near = Relate(band.get(), {5, 0.9});
  Relation far = Relate(band.get(), {5, 1.1});
  EXPECT_EQ(VARIANT_TRUE, near.contains);
  EXPECT_EQ(VARIANT_FALSE, far.meets);
}

TEST(Union, OfAreas) {
  auto op = Make<IGeometryConverter>(CLSID_GeometryOperator);
  ComPtr<IRing> a, b;
  ASSERT_EQ(S_OK, op->ConvertToRing(G(Env(0, 0, 2, 2)), 0, 0, a.put()));
  ASSERT_EQ(S_OK, op->ConvertToRing(G(Env(1, 1, 3, 3)), 0, 0, b.put()));
  ComPtr<IGeometry> whole;
  // The squares overlap between 1 and 2 and must merge into one part. ASSERT stops the test here
  // on failure, since the next lines use the result.
  ASSERT_EQ(S_OK, a.As<IProximity>()->Union(G(b), whole.put()));
  LONG parts = 0;
  EXPECT_EQ(S_OK, whole.As<IGeometryCollection>()->get_GeometryCount(&parts));
  EXPECT_EQ(1, parts);
  // Growing the union part by part, as the text outline does.
  ComPtr<IGeometry> more;
  // The input is itself the result of a union. The added square touches nothing, so it stays a
  // part of its own and the count becomes 2.
  ASSERT_EQ(S_OK, whole.As<IProximity>()->Union(G(Square(10, 10, 11, 11)), more.put()));
  EXPECT_EQ(S_OK, more.As<IGeometryCollection>()->get_GeometryCount(&parts));
  EXPECT_EQ(2, parts);
  for (XY p : {XY{0.5, 0.5}, XY{2.5, 2.5}, XY{10.5, 10.5}}) {
    SCOPED_TRACE(testing::Message() << p);
    EXPECT_EQ(VARIANT_TRUE, Relate(more.get(), p).contains);
  }
  // Within the bounding box of the first two squares but in neither of them: the union must not
  // fill in the notch.
  EXPECT_EQ(VARIANT_FALSE, Relate(more.get(), {0.5, 2.5}).meets);
  ComPtr<IGeometry> bad;
  EXPECT_EQ(E_INVALIDARG, a.As<IProximity>()->Union(G(Pt(0, 0)), bad.put()));
}

TEST(Converter, RectangleToRingAndPath) {
  auto op = Make<IGeometryConverter>(CLSID_GeometryOperator);
  // Clockwise from the lower-left corner, with the first vertex repeated; ring and path must both
  // give this order.
  const std::vector<XY> expected{{1, 2}, {1, 4}, {3, 4}, {3, 2}, {1, 2}};
  ComPtr<IRing> ring;
  ASSERT_EQ(S_OK, op->ConvertToRing(G(Env(1, 2, 3, 4)), 0, 0, ring.put()));
  EXPECT_EQ(expected, Vertices(ring.get()));
  ComPtr<IPath> path;
  ASSERT_EQ(S_OK, op->ConvertToPath(G(Env(1, 2, 3, 4)), 0, 0, path.put()));
  EXPECT_EQ(expected, Vertices(path.get()));
  // The path must not answer for IRing, although its vertices close.
  EXPECT_FALSE(path.As<IRing>());
  ComPtr<IRing> none;
  EXPECT_EQ(E_INVALIDARG, op->ConvertToRing(G(Make<IEnvelope>(CLSID_Envelope)), 0, 0, none.put()));
  EXPECT_EQ(E_INVALIDARG, op->ConvertToRing(G(Pt(1, 1)), 0, 0, none.put()));
  // Both refusals must leave the output pointer null.
  EXPECT_FALSE(none);
}

}  // namespace
