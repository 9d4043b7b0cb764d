// Circular arcs: through points, degeneracy, exact envelopes and exact distances.
#include <cmath>
#include <numbers>

#include "geometry_test_util.h"

namespace {

using namespace geomtest;

// Arcs are built from three points whose positions come from a centre, a radius and angles, so
// midpoints, bounds and distances can be computed independently and compared with what the
// geometry reports. OnCircle turns the angles into points, and SegmentDistance wraps the
// nearest-point query that the arc tests share. End points must come back exactly, while derived
// values are allowed a small tolerance. The last test applies the same query to a polyline of two
// parts.
constexpr double kPi = std::numbers::pi;

// Angles run counter-clockwise from the positive x axis. Centre (5, -3), radius 2 and 270 degrees
// give about (5, -5), the lowest point of that circle.
XY OnCircle(XY c, double r, double degrees) {
  const double a = degrees * kPi / 180;
  return {c.x + r * std::cos(a), c.y + r * std::sin(a)};
}

double Dist(XY a, XY b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

// Flag 0 asks for the distance along the segment in map units. The outputs start at -1, which no
// real distance can be, so a value left unwritten fails the caller's comparison.
double SegmentDistance(ISegment* s, XY p, XY* nearest = nullptr, double* along = nullptr) {
  auto n = Make<IPoint>(CLSID_Point);
  double d = -1, a = -1;
  EXPECT_EQ(S_OK, s->QueryPointAndDistance(Pt(p.x, p.y).get(), 0, n.get(), &a, &d));
  if (nearest) *nearest = Coords(n.get());
  if (along) *along = a;
  return d;
}

struct ArcCase {
  const char* name;
  XY c;
  // The order of the angles sets the direction: 0, 30, 90 runs counter-clockwise and 90, 60, 0
  // clockwise. They must not wrap at 360, because the expected midpoint is the plain mean of from
  // and to.
  double r, from, through, to;  // angles in degrees
};

const ArcCase kArcs[] = {
    {"quarter, counter-clockwise", {0, 0}, 1, 0, 30, 90},
    {"quarter, clockwise", {0, 0}, 1, 90, 60, 0},
    {"three quarters", {5, -3}, 2, 0, 200, 270},
    {"small, far from the origin", {1e5, 2e5}, 0.5, 80, 85, 100},
    {"large radius", {-40, 10}, 1e4, 10, 10.1, 10.3},
};

TEST(CircularArc, PassesThroughItsPointsAndStoresTheAngularMidpoint) {
  for (const ArcCase& c : kArcs) {
    SCOPED_TRACE(c.name);
    const XY a = OnCircle(c.c, c.r, c.from), m = OnCircle(c.c, c.r, c.through),
             b = OnCircle(c.c, c.r, c.to);
    auto arc = Arc(a, m, b);
    auto from = Make<IPoint>(CLSID_Point), mid = Make<IPoint>(CLSID_Point),
         to = Make<IPoint>(CLSID_Point);
    ASSERT_EQ(S_OK, arc->QueryCoordsByThreePoints(from.get(), mid.get(), to.get()));
    EXPECT_EQ(a, Coords(from.get()));
    EXPECT_EQ(b, Coords(to.get()));
    // The through point need not be the middle: the first case is built through 30 degrees but
    // must store the point at 45.
    const XY expected = OnCircle(c.c, c.r, (c.from + c.to) / 2);
    // The tolerance grows with the radius: 1e-9 up to radius 1, and 1e-5 for the radius of 1e4.
    EXPECT_NEAR(0, Dist(expected, Coords(mid.get())), 1e-9 * std::max(1.0, c.r));
    ComPtr<IPoint> mid2;
    ASSERT_EQ(S_OK, arc->get_MiddlePoint(mid2.put()));
    EXPECT_EQ(Coords(mid.get()), Coords(mid2.get()));
    // The point it was given still lies on it.
    EXPECT_LE(SegmentDistance(arc.As<ISegment>().get(), m), 1e-8);
    // Copying the arc through its three points gives the same arc exactly.
    auto copy = Make<ICircularArc>(CLSID_CircularArc);
    ASSERT_EQ(S_OK, copy->PutCoordsByThreePoints(from.get(), mid.get(), to.get()));
    EXPECT_TRUE(Equal(copy.get(), arc.get()));
  }
}

TEST(CircularArc, DegeneracyTests) {
  struct Case {
    const char* name;
    XY a, m, b;
    // Coincident means that two of the three points are equal; collinear also covers distinct
    // points on one line, so each coincident row is collinear too.
    VARIANT_BOOL coincident, collinear;
  };
  // Flatness is judged by height over chord. The nearly straight row has 1e-7 over 1000, a ratio
  // of 1e-10, and counts as collinear; the tiny arc has a ratio of 0.5 and the flat one 0.001, and
  // both are real arcs.
  const Case cases[] = {
      {"start on through point", {0, 0}, {0, 0}, {2, 0}, VARIANT_TRUE, VARIANT_TRUE},
      {"end on through point", {0, 0}, {2, 0}, {2, 0}, VARIANT_TRUE, VARIANT_TRUE},
      {"closed", {1, 1}, {3, 3}, {1, 1}, VARIANT_TRUE, VARIANT_TRUE},
      {"collinear", {0, 0}, {1, 1}, {2, 2}, VARIANT_FALSE, VARIANT_TRUE},
      {"through point beyond the chord", {0, 0}, {3, 0}, {2, 0}, VARIANT_FALSE, VARIANT_TRUE},
      {"nearly straight relative to the chord",
       {0, 0},
       {500, 1e-7},
       {1000, 0},
       VARIANT_FALSE,
       VARIANT_TRUE},
      {"tiny but round", {0, 0}, {0.5e-6, 0.5e-6}, {1e-6, 0}, VARIANT_FALSE, VARIANT_FALSE},
      {"flat but a real arc", {0, 0}, {500, 1}, {1000, 0}, VARIANT_FALSE, VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto arc = Arc(c.a, c.m, c.b);
    // 7 is neither VARIANT_TRUE nor VARIANT_FALSE, so an output that was not written cannot match.
    VARIANT_BOOL d1 = 7, d2 = 7;
    EXPECT_EQ(S_OK, arc->get_IsDegenerate(&d1));
    EXPECT_EQ(S_OK, arc->get_IsDegenerate2(&d2));
    EXPECT_EQ(c.coincident, d1);
    EXPECT_EQ(c.collinear, d2);
  }
}

TEST(CircularArc, EnvelopeIsExactWithinTheSweep) {
  struct Case {
    const char* name;
    ArcCase arc;
    double xmin, ymin, xmax, ymax;
  };
  // An extreme of the circle counts only if the sweep reaches it. The three-quarter arc around (5,
  // -3) with radius 2 reaches all four: x 7 at 0 degrees, y -1 at 90, x 3 at 180 and y -5 at 270.
  // The last row reaches none, so its end points alone set the bounds.
  const Case cases[] = {
      // The top of the circle lies between the ends; the defining points all sit lower.
      {"over the top",
       {"", {0, 0}, 1, 60, 80, 120},
       std::cos(kPi * 2 / 3),
       std::sin(kPi / 3),
       std::cos(kPi / 3),
       1},
      {"three quarters", {"", {5, -3}, 2, 0, 200, 270}, 3, -5, 7, -1},
      {"clockwise through the bottom",
       {"", {0, 0}, 2, 200, 270, 340},
       2 * std::cos(kPi * 200 / 180),
       -2,
       2 * std::cos(kPi * 340 / 180),
       2 * std::sin(kPi * 340 / 180)},
      {"quarter between extremes",
       {"", {0, 0}, 1, 10, 45, 80},
       std::cos(kPi * 80 / 180),
       std::sin(kPi * 10 / 180),
       std::cos(kPi * 10 / 180),
       std::sin(kPi * 80 / 180)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ArcCase& a = c.arc;
    auto arc =
        Arc(OnCircle(a.c, a.r, a.from), OnCircle(a.c, a.r, a.through), OnCircle(a.c, a.r, a.to));
    // The same bounds for the arc alone and for a polygon whose ring holds it.
    auto ring = Make<ISegmentCollection>(CLSID_Ring);
    ASSERT_EQ(S_OK, ring->AddSegment(arc.As<ISegment>().get()));
    // The closing edge joins the arc's own ends, so it cannot widen the bounds.
    ASSERT_EQ(S_OK, ring.As<IRing>()->Close());
    auto polygon = CollectionOf<IPolygon>(CLSID_Polygon, {G(ring)});
    for (IGeometry* g : {G(arc), G(polygon)}) {
      ComPtr<IEnvelope> e;
      ASSERT_EQ(S_OK, g->get_Envelope(e.put()));
      double b[4];
      EXPECT_EQ(S_OK, e->get_XMin(&b[0]));
      EXPECT_EQ(S_OK, e->get_YMin(&b[1]));
      EXPECT_EQ(S_OK, e->get_XMax(&b[2]));
      EXPECT_EQ(S_OK, e->get_YMax(&b[3]));
      EXPECT_NEAR(c.xmin, b[0], 1e-12);
      EXPECT_NEAR(c.ymin, b[1], 1e-12);
      EXPECT_NEAR(c.xmax, b[2], 1e-12);
      EXPECT_NEAR(c.ymax, b[3], 1e-12);
    }
  }
}

TEST(CircularArc, DistanceIsExact) {
  const XY c{3, 4};
  const double r = 5;
  auto arc = Arc(OnCircle(c, r, 0), OnCircle(c, r, 45), OnCircle(c, r, 90));
  auto seg = arc.As<ISegment>();
  struct Case {
    const char* name;
    XY p;
    double distance;
    XY nearest;
    double along;
  };
  const double quarter = r * kPi / 2;
  // Distance along is radius times swept angle: 60 degrees on radius 5 gives about 5.236. From the
  // centre every arc point is equally near, and the start is expected. A point past either end
  // snaps to that end, giving 0 or the full quarter, about 7.854.
  const Case cases[] = {
      {"on the arc", OnCircle(c, r, 33), 0, OnCircle(c, r, 33), r * 33 * kPi / 180},
      {"outside the circle", OnCircle(c, r + 2, 60), 2, OnCircle(c, r, 60), r * kPi / 3},
      {"inside the circle", OnCircle(c, r - 1.5, 10), 1.5, OnCircle(c, r, 10), r * kPi / 18},
      {"at the centre", c, r, OnCircle(c, r, 0), 0},
      {"beyond the end", OnCircle(c, r, 150), Dist(OnCircle(c, r, 150), OnCircle(c, r, 90)),
       OnCircle(c, r, 90), quarter},
      {"behind the start", OnCircle(c, 2 * r, -30),
       Dist(OnCircle(c, 2 * r, -30), OnCircle(c, r, 0)), OnCircle(c, r, 0), 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    XY nearest;
    double along = -1;
    const double d = SegmentDistance(seg.get(), k.p, &nearest, &along);
    EXPECT_NEAR(k.distance, d, 1e-12);
    EXPECT_NEAR(0, Dist(k.nearest, nearest), 1e-12);
    EXPECT_NEAR(k.along, along, 1e-12);
    // The geometry's own distance agrees (a path holding the arc).
    auto path = Make<ISegmentCollection>(CLSID_Path);
    ASSERT_EQ(S_OK, path->AddSegment(seg.get()));
    double qd = 1e300;
    EXPECT_EQ(S_OK, path.As<IProximity>()->QueryDistance(G(Pt(k.p.x, k.p.y)), &qd));
    EXPECT_NEAR(k.distance, qd, 1e-12);
  }
  // Flag 1 gives the distance along as a fraction.
  double along = -1, d = -1;
  auto p = Pt(OnCircle(c, r, 45).x, OnCircle(c, r, 45).y);
  // A null nearest point is accepted when only the numbers are wanted. 45 of 90 degrees is the
  // fraction 0.5.
  EXPECT_EQ(S_OK, seg->QueryPointAndDistance(p.get(), 1, nullptr, &along, &d));
  EXPECT_NEAR(0.5, along, 1e-12);
  EXPECT_EQ(E_INVALIDARG, seg->QueryPointAndDistance(p.get(), 2, nullptr, &along, &d));
}

TEST(Polyline, NearestPointOverAllPartsFirstOnTies) {
  // Two parts equally near the query point: the first wins; along counts the whole polyline.
  auto p0 = PartOf({{0, 0}, {10, 0}});
  auto p1 = PartOf({{0, 2}, {10, 2}});
  auto polyline = CollectionOf<IPolyline>(CLSID_Polyline, {G(p0), G(p1)});
  auto nearest = Make<IPoint>(CLSID_Point);
  double along = -1, d = -1;
  // (4, 1) is 1 away from both parts, at y 0 and y 2.
  ASSERT_EQ(S_OK, polyline->QueryPointAndDistance(Pt(4, 1).get(), 0, nearest.get(), &along, &d));
  EXPECT_EQ(1, d);
  EXPECT_EQ((XY{4, 0}), Coords(nearest.get()));
  EXPECT_EQ(4, along);
  ASSERT_EQ(S_OK, polyline->QueryPointAndDistance(Pt(6, 2.5).get(), 0, nearest.get(), &along, &d));
  EXPECT_EQ(0.5, d);
  // The first part's length of 10 plus 6 along the second; the gap of 2 between the parts is not
  // counted.
  EXPECT_EQ(16, along);
  ComPtr<IPoint> from, to;
  ASSERT_EQ(S_OK, polyline->get_FromPoint(from.put()));
  ASSERT_EQ(S_OK, polyline->get_ToPoint(to.put()));
  EXPECT_EQ((XY{0, 0}), Coords(from.get()));
  EXPECT_EQ((XY{10, 2}), Coords(to.get()));
}

}  // namespace
