// The plane value types: fuzzy equality, point order, segments, arcs, record intersections and
// splits, the routines over lists of records and points, and the growable array.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "snap/envelope2d.h"
#include "snap/growable_array.h"
#include "snap/record_routines.h"
#include "snap/segment_record.h"

namespace kest::edit {
namespace {

// Checks the numeric conventions of the snapping geometry against small figures that can be worked
// out by hand, mainly on the unit circle and a ten-unit line. Lines and arcs are tested as bare
// types first, then wrapped in segment records, then as lists handed to the record routines, so a
// change low down tends to show again further on. Geometry calls that can refuse return 1 for
// success and 0 for refusal, and several tests preset an output to see that a refusal leaves it
// alone. The tests share no state, just two constants, a point macro and two record builders.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// An absolute tolerance that suits the coordinates used here, which stay around 20 or below.
// Doubles near 10 are about 2e-15 apart, so 1e-12 leaves room for a few roundings in sines and
// roots but not for a wrong formula.
constexpr double kEps = 1e-12;

// The do/while wrapper makes the two checks one statement, so the macro can be the unbraced body
// of an if or for, as some tests use it. The argument p is evaluated twice and must have no side
// effects.
#define EXPECT_POINT_NEAR(p, ex, ey) \
  do {                               \
    EXPECT_NEAR((p).x, (ex), kEps);  \
    EXPECT_NEAR((p).y, (ey), kEps);  \
  } while (0)

// The result of SetLine is dropped, so building a record never fails a test by itself. Zero-length
// lines such as (1, 1) to (1, 1) are built this way too.
CSegmentRecord LineRec(double x1, double y1, double x2, double y2) {
  CSegmentRecord r;
  (void)r.SetLine(CLineSeg({x1, y1}, {x2, y2}));
  return r;
}

// The second point is one the arc passes through, and it picks the side: from (1, 0) to (-1, 0),
// the point (0, 1) gives the upper half circle and (0, -1) the lower one.
CSegmentRecord ArcRec(CPoint2D s, CPoint2D m, CPoint2D e) {
  CSegmentRecord r;
  (void)r.SetArc(CArc3P(s, m, e));
  return r;
}

// The tolerance follows the magnitude of the operands: near 1 a difference of 1e-12 passes and
// 1e-8 fails, while near 1e300 a difference of about 1e288 passes. Close to zero this makes 1e-20
// differ from 0. The subnormal 1e-310, whose exponent field is zero, still counts as equal to its
// own negative.
TEST(NearlyEqual, ComparesTheTopOfTheBitPatterns) {
  struct Case {
    double a, b;
    bool equal;
  } cases[] = {
      {1.0, 1.0 + 1e-12, true},
      {1.0, 1.0 + 1e-8, false},
      {0.0, -0.0, true},
      {1e-20, 0.0, false},
      {1e-310, -1e-310, true},
      {1.0, -1.0, false},
      {-3.5, -3.5 * (1 + 1e-13), true},
      {1e300, 1e300 * (1 + 1e-12), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " vs " << c.b);
    EXPECT_EQ(c.equal, NearlyEqual(c.a, c.b));
    // The swapped call guards symmetry, which a tolerance scaled by just one of the operands could
    // break.
    EXPECT_EQ(c.equal, NearlyEqual(c.b, c.a));
  }
}

// The larger coordinate is compared first, then the smaller, then x. (1, 5) and (5, 1) tie on 5
// and on 1, so x decides, 1 < 5. (2, 2) comes before (0, 3) because 2 < 3, although its x is
// greater. A point is not less than itself, which sorting relies on.
TEST(PointOrder, MaxThenMinThenX) {
  struct Case {
    CPoint2D p, q;
    bool less;
  } cases[] = {
      {{1, 5}, {5, 1}, true},  {{5, 1}, {1, 5}, false}, {{2, 2}, {0, 3}, true},
      {{0, 3}, {2, 2}, false}, {{1, 3}, {2, 3}, true},  {{3, 3}, {3, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "(" << c.p.x << "," << c.p.y << ") < (" << c.q.x << "," << c.q.y << ")");
    EXPECT_EQ(c.less, c.p < c.q);
  }
  // Point equality is fuzzy as well. Later tests use this operator to see that an output still
  // holds its preset value.
  EXPECT_TRUE(CPoint2D(1, 2) == CPoint2D(1 + 1e-13, 2));
  EXPECT_TRUE(CPoint2D(1, 2) != CPoint2D(1, 2.001));
}

TEST(LineSeg, ParametersOffsetsAndNearestPoint) {
  const CLineSeg seg({0, 0}, {10, 0});
  CPoint2D p;
  // The parameter is a fraction of the segment's length, 0 at the start and 1 at the end, so 1.5
  // on a ten-unit segment lands at x = 15.
  EXPECT_EQ(1, seg.PointAt(1.5, &p));  // extrapolates
  EXPECT_POINT_NEAR(p, 15, 0);
  // The dot product over the squared length: (3 * 10 + 7 * 0) / 100 = 0.3.
  EXPECT_DOUBLE_EQ(0.3, seg.ProjectParam({3, 7}));

  // Unlike ProjectParam, NearestPoint stays on the segment. (-3, 4) projects to -0.3 and is pulled
  // back to the start, 5 away by the 3-4-5 triangle; (13, 4) projects to 1.3 and goes to the end.
  struct Case {
    CPoint2D q;
    CPoint2D foot;
    double d;
  } near[] = {{{-3, 4}, {0, 0}, 5}, {{13, 4}, {10, 0}, 5}, {{4, -2}, {4, 0}, 2}};
  for (const Case& c : near) {
    SCOPED_TRACE(testing::Message() << "nearest to " << c.q.x << "," << c.q.y);
    EXPECT_DOUBLE_EQ(c.d, seg.NearestPoint(c.q, &p));
    EXPECT_POINT_NEAR(p, c.foot.x, c.foot.y);
  }
  // A zero-length segment has no parameter; the nearest point falls back to its start.
  const CLineSeg dot({2, 2}, {2, 2});
  // Callers have to test for NaN explicitly, since a range check written as t < 0 or t > 1 is
  // false for it and would let it through.
  EXPECT_TRUE(std::isnan(dot.ProjectParam({3, 3})));
  EXPECT_DOUBLE_EQ(std::sqrt(2.0), dot.NearestPoint({3, 3}, &p));
  EXPECT_POINT_NEAR(p, 2, 2);

  CLineSeg out;
  seg.OffsetParallel(2, &out);  // left of the direction start to end
  EXPECT_POINT_NEAR(out.start, 0, 2);
  EXPECT_POINT_NEAR(out.end, 10, 2);
  seg.OffsetParallel(-2, &out);
  EXPECT_POINT_NEAR(out.start, 0, -2);
  // Without a direction there is no left side, so the offset of 5 is ignored and the point stays
  // where it was.
  dot.OffsetParallel(5, &out);
  EXPECT_POINT_NEAR(out.start, 2, 2);
  EXPECT_POINT_NEAR(out.end, 2, 2);

  EXPECT_EQ(1, seg.SubSegment(0.2, 0.5, &out));
  EXPECT_POINT_NEAR(out.start, 2, 0);
  EXPECT_POINT_NEAR(out.end, 5, 0);
  // Straight down is reported as 3 * pi / 2 and not as the -pi / 2 that atan2 returns, which
  // matters to code that compares or subtracts angles.
  EXPECT_NEAR(3 * std::numbers::pi / 2, CLineSeg({0, 0}, {0, -1}).DirectionAngle(), kEps);
}

// Orientation is -1 for counter-clockwise and 1 for clockwise. Parameters run from the arc's own
// start in its own direction, so 0.25 of the half turn is 45 degrees for the first arc but 180 -
// 45 = 135 degrees for the second.
TEST(Arc3P, HalfCircleAndItsReverse) {
  struct Case {
    const char* name;
    CArc3P arc;
    int orientation;
    CPoint2D quarter;  // the point at parameter 0.25
  } cases[] = {
      {"counter-clockwise", CArc3P({1, 0}, {0, 1}, {-1, 0}), -1, {std::sqrt(0.5), std::sqrt(0.5)}},
      {"clockwise", CArc3P({-1, 0}, {0, 1}, {1, 0}), 1, {-std::sqrt(0.5), std::sqrt(0.5)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.orientation, c.arc.Orientation());
    // The preset 9 lies far from the expected centre (0, 0), so a call that returns 1 without
    // writing its outputs is caught.
    double cx = 9, cy = 9;
    ASSERT_EQ(1, c.arc.GetCenter(&cx, &cy));
    EXPECT_NEAR(0, cx, kEps);
    EXPECT_NEAR(0, cy, kEps);
    EXPECT_NEAR(1, c.arc.Radius(), kEps);
    EXPECT_NEAR(std::numbers::pi, c.arc.Length(), kEps);
    EXPECT_NEAR(0.5, c.arc.ParamOf({0, 1}), kEps);
    EXPECT_NEAR(0.5, c.arc.ParamOf({0, 7}), kEps);  // by direction only
    // Going on in the direction of the sweep, (0, -1) is 270 degrees from the start, 1.5 times the
    // 180 degree sweep.
    EXPECT_GT(c.arc.ParamOf({0, -1}), 1);           // outside the sweep
    CPoint2D p;
    ASSERT_EQ(1, c.arc.PointAt(0.5, &p));
    EXPECT_POINT_NEAR(p, 0, 1);
    ASSERT_EQ(1, c.arc.PointAt(0.25, &p));
    EXPECT_POINT_NEAR(p, c.quarter.x, c.quarter.y);
    EXPECT_EQ(1, c.arc.IsWithinSweep({0, 1}));
    EXPECT_EQ(0, c.arc.IsWithinSweep({0, -1}));
  }
}

TEST(Arc3P, PointAtRejectsParametersOutsideTheSweep) {
  const CArc3P arc({1, 0}, {0, 1}, {-1, 0});
  // Arcs do not extrapolate as line segments do. NaN needs its own case because it passes a check
  // that only rejects t < 0 and t > 1.
  for (double t : {1.5, -0.1, kNaN}) {
    SCOPED_TRACE(t);
    CPoint2D p(42, 43);
    EXPECT_EQ(0, arc.PointAt(t, &p));
    EXPECT_EQ(42, p.x);
    EXPECT_EQ(43, p.y);
  }
}

// Three coincident points count as collinear, so there is no centre, and the radius is reported as
// the largest finite double; a test for infinity would miss it. PointAt still succeeds and returns
// the common point.
TEST(Arc3P, DegenerateArcBehavesAsItsPoint) {
  const CArc3P arc({3, 4}, {3, 4}, {3, 4});
  EXPECT_TRUE(arc.IsCollinear());
  double cx, cy;
  EXPECT_EQ(0, arc.GetCenter(&cx, &cy));
  EXPECT_EQ(std::numeric_limits<double>::max(), arc.Radius());
  for (double t : {0.0, 0.5, 1.0}) {
    CPoint2D p;
    ASSERT_EQ(1, arc.PointAt(t, &p));
    EXPECT_POINT_NEAR(p, 3, 4);
  }
}

TEST(Arc3P, NearestOnCircleAndDistanceToTheArc) {
  const CArc3P arc({1, 0}, {0, 1}, {-1, 0});
  CPoint2D foot;
  // This measures to the full circle along the ray from the centre: (0, 2) is 2 from the centre,
  // less the radius 1.
  EXPECT_NEAR(1, arc.NearestOnCircle({0, 2}, &foot), kEps);
  EXPECT_POINT_NEAR(foot, 0, 1);
  EXPECT_NEAR(1, arc.NearestOnCircle({0, 0}, &foot), kEps);  // the centre: the middle point
  EXPECT_POINT_NEAR(foot, 0, 1);
  // Below the chord the circle's foot lies outside the sweep; equally far from both ends the
  // distance goes to the end point.
  EXPECT_NEAR(std::sqrt(5.0), arc.DistanceTo({0, -2}, &foot), kEps);
  EXPECT_POINT_NEAR(foot, -1, 0);
  // The full circle would be nearer, sqrt(5) - 1 or about 1.24, but that foot lies below the chord
  // and off the sweep. The distance therefore goes to the end (1, 0), sqrt(1 + 1).
  EXPECT_NEAR(std::sqrt(2.0), arc.DistanceTo({2, -1}, &foot), kEps);
  EXPECT_POINT_NEAR(foot, 1, 0);
}

TEST(Arc3P, SubArcAndTangentLines) {
  const CArc3P arc({1, 0}, {0, 1}, {-1, 0});
  CArc3P piece;
  // The piece gets a new middle point at half of its own range, 45 degrees here, because the old
  // middle (0, 1) is now its end.
  ASSERT_EQ(1, arc.SubArc(0, 0.5, &piece));
  EXPECT_POINT_NEAR(piece.start, 1, 0);
  EXPECT_POINT_NEAR(piece.middle, std::sqrt(0.5), std::sqrt(0.5));
  EXPECT_POINT_NEAR(piece.end, 0, 1);
  // An empty range and a range running past 1 are both refused; the second is not shortened to
  // fit.
  EXPECT_EQ(0, arc.SubArc(0.3, 0.3, &piece));
  EXPECT_EQ(0, arc.SubArc(0.2, 1.2, &piece));

  CLineSeg t;
  arc.StartTangentLine(&t);  // along the sweep's side of the chord: upwards at (1, 0)
  EXPECT_POINT_NEAR(t.start, 1, 0);
  EXPECT_POINT_NEAR(t.end, 1, 1);
  // This line finishes at the arc's end and does not start there. The sweep arrives at (-1, 0)
  // heading down, hence (-1, 1) to (-1, 0).
  arc.EndTangentLine(&t);
  EXPECT_POINT_NEAR(t.start, -1, 1);
  EXPECT_POINT_NEAR(t.end, -1, 0);
}

// A record's point test and projection work on the unbounded line or the full circle, so a hit
// does not mean that the point lies between the ends. Callers that need that must check the
// parameter, such as the -0.5 returned for (-5, 3), which is -5 / 10.
TEST(SegmentRecord, ProjectionIsNotClamped) {
  const CSegmentRecord line = LineRec(0, 0, 10, 0);
  EXPECT_TRUE(line.ContainsPoint({15, 0}));
  EXPECT_FALSE(line.ContainsPoint({5, 1e-6}));
  CPoint2D foot;
  EXPECT_DOUBLE_EQ(-0.5, line.Project({-5, 3}, &foot));
  EXPECT_POINT_NEAR(foot, -5, 0);
  const CSegmentRecord arc = ArcRec({1, 0}, {0, 1}, {-1, 0});
  EXPECT_TRUE(arc.ContainsPoint({0, -1}));  // the full circle
  EXPECT_TRUE(arc.IsEqual(ArcRec({1, 0}, {0, 1 + 1e-14}, {-1, 0})));
  // Both arcs share their ends and their circle; only the middle point tells the upper half from
  // the lower.
  EXPECT_FALSE(arc.IsEqual(ArcRec({1, 0}, {0, -1}, {-1, 0})));
  // The straight arc covers the very same points as the line, yet records of different kinds never
  // compare equal here.
  EXPECT_FALSE(line.IsEqual(ArcRec({0, 0}, {5, 0}, {10, 0})));
}

// The result is -1 for the start, 0 for an arc's middle point and 1 for the end. From the centre
// (0, 0) the arc's three points are equally far and the start wins, and (-0.5, 0.5) goes to the
// middle over the end. A line offers just its two ends, and (1, 5), equally far from both, gives
// 1.
TEST(SegmentRecord, NearestEndTiesGoToTheEarlier) {
  const CSegmentRecord line = LineRec(0, 0, 2, 0);
  const CSegmentRecord arc = ArcRec({1, 0}, {0, 1}, {-1, 0});
  struct Case {
    const CSegmentRecord* record;
    CPoint2D p;
    int end;
  } cases[] = {
      {&line, {1, 5}, 1},  {&line, {0.5, 0}, -1},  {&line, {1.5, 0}, 1}, {&arc, {0, 0}, -1},
      {&arc, {0, 0.9}, 0}, {&arc, {-0.5, 0.5}, 0}, {&arc, {-0.9, 0}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << (c.record->isLine ? "line " : "arc ") << c.p.x << "," << c.p.y);
    EXPECT_EQ(c.end, c.record->NearestEnd(c.p));
  }
}

TEST(SegmentRecord, Intersections) {
  // Half the chord that y = 0.5 cuts from the unit circle: sqrt(1 - 0.25) = sqrt(3) / 2.
  const double h = std::sqrt(3.0) / 2;
  // With extend set to 0 a crossing must lie within both records, shared end points included; with
  // 1 lines run on past their ends. For the two arcs the circles about (0, 0) and (1, 0) meet at
  // (0.5, h) and (0.5, -h), and just the first lies on both upper halves.
  struct Case {
    const char* name;
    CSegmentRecord a, b;
    int extend;
    int count;
    CPoint2D first;
  } cases[] = {
      {"touching end to end", LineRec(0, 0, 1, 1), LineRec(1, 1, 2, 0), 0, 1, {1, 1}},
      {"crossing", LineRec(0, 0, 2, 2), LineRec(0, 2, 2, 0), 0, 1, {1, 1}},
      {"crossing beyond the ends", LineRec(0, 0, 1, 0), LineRec(3, -1, 3, 1), 0, 0, {}},
      {"beyond the ends, extended", LineRec(0, 0, 1, 0), LineRec(3, -1, 3, 1), 1, 1, {3, 0}},
      {"parallel", LineRec(0, 0, 1, 0), LineRec(0, 1, 1, 1), 1, 0, {}},
      {"line through the arc",
       LineRec(-2, 0.5, 2, 0.5),
       ArcRec({1, 0}, {0, 1}, {-1, 0}),
       0,
       2,
       {-h, 0.5}},
      {"arc and line swapped",
       ArcRec({1, 0}, {0, 1}, {-1, 0}),
       LineRec(-2, 0.5, 2, 0.5),
       0,
       2,
       {-h, 0.5}},
      {"line under the arc", LineRec(-2, -0.5, 2, -0.5), ArcRec({1, 0}, {0, 1}, {-1, 0}), 0, 0, {}},
      {"line too short for the arc",
       LineRec(0, 0.5, 0.5, 0.5),
       ArcRec({1, 0}, {0, 1}, {-1, 0}),
       0,
       0,
       {}},
      {"two arcs", ArcRec({1, 0}, {0, 1}, {-1, 0}), ArcRec({2, 0}, {1, 1}, {0, 0}), 0, 1, {0.5, h}},
      {"a point meets nothing", ArcRec({0, 0}, {0, 0}, {0, 0}), LineRec(-1, 0, 1, 0), 1, 0, {}},
      {"a zero-length line meets nothing",
       LineRec(0, 1, 0, 1),
       ArcRec({1, 0}, {0, 1}, {-1, 0}),
       0,
       0,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPoint2D out[2];
    const int n = c.a.Intersect(c.extend, c.b, out);
    EXPECT_EQ(c.count, n);
    // For two crossings the checked point is the one nearer the line's start, also when arc and
    // line trade places.
    if (n > 0 && c.count > 0) EXPECT_POINT_NEAR(out[0], c.first.x, c.first.y);
  }
}

// SplitAt cuts at the foot of the point whatever its distance, but refuses a foot on the start or
// beyond the ends, so no zero-length piece arises. SplitIfNear also wants the distance within the
// tolerance, and the limit itself counts: (4, 1) is exactly 1 from the line and passes with
// tolerance 1.
TEST(SegmentRecord, SplitsAtTheFootOfAPoint) {
  const CSegmentRecord line = LineRec(0, 0, 10, 0);
  const CSegmentRecord arc = ArcRec({1, 0}, {0, 1}, {-1, 0});
  struct Case {
    const char* name;
    const CSegmentRecord* record;
    CPoint2D p;
    double tolerance;
    int split, near;
    CPoint2D cut;  // the end of the first piece and start of the second
  } cases[] = {
      {"line, a point above it", &line, {4, 1}, 1, 1, 1, {4, 0}},
      {"line, too far for the tolerance", &line, {4, 1}, 0.5, 1, 0, {4, 0}},
      {"line, foot beyond the end", &line, {12, 0}, 1, 0, 0, {}},
      {"line, foot on the start", &line, {0, 0.5}, 1, 0, 0, {}},
      {"arc, a point outside it", &arc, {0, 2}, 1, 1, 1, {0, 1}},
      {"arc, foot outside the sweep", &arc, {0, -2}, 1, 0, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The preset (7, 7) lies on neither record, so a refused split that wrote its output would be
    // noticed.
    CSegmentRecord first = LineRec(7, 7, 7, 7), second = first;
    EXPECT_EQ(c.split, c.record->SplitAt(c.p, &first, &second));
    if (c.split) {
      EXPECT_EQ(c.record->isLine, first.isLine);
      const CPoint2D firstEnd = first.isLine ? first.line.end : first.arc.end;
      const CPoint2D secondStart = second.isLine ? second.line.start : second.arc.start;
      EXPECT_POINT_NEAR(firstEnd, c.cut.x, c.cut.y);
      EXPECT_POINT_NEAR(secondStart, c.cut.x, c.cut.y);
    } else {
      EXPECT_TRUE(first.line.start == CPoint2D(7, 7));  // untouched
    }
    // With null outputs the call serves as a pure test of whether a split would happen.
    EXPECT_EQ(c.near, c.record->SplitIfNear(c.p, c.tolerance, nullptr, nullptr));
  }
  // The point lies on the line at distance 0, so only the tolerance can cause the refusal: 0 <= -1
  // is false, and so is a comparison with NaN.
  EXPECT_EQ(0, line.SplitIfNear({4, 0}, -1, nullptr, nullptr));
  EXPECT_EQ(0, line.SplitIfNear({4, 0}, kNaN, nullptr, nullptr));
  EXPECT_EQ(0, LineRec(1, 1, 1, 1).SplitAt({1, 1}, nullptr, nullptr));

  // The piece kept is the one on the side of the second point.
  CSegmentRecord kept;
  ASSERT_EQ(1, line.SplitKeepSide({4, 1}, 1, {9, 0}, &kept));
  EXPECT_POINT_NEAR(kept.line.start, 4, 0);
  EXPECT_POINT_NEAR(kept.line.end, 10, 0);
  ASSERT_EQ(1, line.SplitKeepSide({4, 1}, 1, {1, 0}, &kept));
  EXPECT_POINT_NEAR(kept.line.start, 0, 0);
  EXPECT_POINT_NEAR(kept.line.end, 4, 0);
  kept = LineRec(7, 7, 7, 7);
  EXPECT_EQ(0, line.SplitKeepSide({4, 1}, 0.5, {9, 0}, &kept));
  EXPECT_TRUE(kept.line.start == CPoint2D(7, 7));
}

// A shared end point counts whatever the flags say; a flag merely admits a crossing in the
// interior of its line. The line from (5, 0) up to (5, 5) needs only the first flag, since the
// crossing is its own end. Arcs are refused even where they touch the line.
TEST(SegmentRecord, FlaggedLineCrossings) {
  const CSegmentRecord horizontal = LineRec(0, 0, 10, 0);
  struct Case {
    const char* name;
    CSegmentRecord other;
    int acceptInterior, acceptOtherInterior;
    int found;
  } cases[] = {
      {"interiors cross, both accepted", LineRec(5, -5, 5, 5), 1, 1, 1},
      {"interiors cross, this interior refused", LineRec(5, -5, 5, 5), 0, 1, 0},
      {"interiors cross, the other's refused", LineRec(5, -5, 5, 5), 1, 0, 0},
      {"end on interior, other's end counts", LineRec(5, 0, 5, 5), 1, 0, 1},
      {"ends touch, nothing accepted", LineRec(10, 0, 10, 5), 0, 0, 1},
      {"crossing beyond the ends", LineRec(15, -5, 15, 5), 1, 1, 0},
      {"parallel", LineRec(0, 1, 10, 1), 1, 1, 0},
      {"an arc", ArcRec({4, -1}, {5, 0}, {6, -1}), 1, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The crossings found here lie on y = 0, so a preset y of -1 exposes a call that returns 1
    // without writing the point.
    CPoint2D p{-1, -1};
    EXPECT_EQ(c.found, horizontal.IntersectLinesFlagged(c.other, c.acceptInterior,
                                                        c.acceptOtherInterior, &p));
    if (c.found) {
      EXPECT_NEAR(0, p.y, kEps);
    }
  }
  CPoint2D pair[2] = {{-1, -1}, {-1, -1}};
  // With 1 as its first argument the call finds nothing, although the two lines cross at (5, 0),
  // and it leaves the pair as it was.
  EXPECT_EQ(0, horizontal.IntersectWithMode(1, LineRec(5, -5, 5, 5), 1, pair));
  EXPECT_TRUE(pair[0] == CPoint2D(-1, -1));
}

TEST(RecordRoutines, PairwiseCrossingsAndTheNearestPoint) {
  // Three lines: a horizontal, a vertical crossing it, and a second vertical whose crossing with
  // the horizontal lies beyond both of their ends.
  const std::vector<CSegmentRecord> a = {LineRec(0, 0, 10, 0), LineRec(5, -5, 5, 5),
                                         LineRec(20, 1, 20, 2)};
  const std::vector<CSegmentRecord> b = {ArcRec({-1, 5}, {0, 6}, {1, 5}), LineRec(-2, 6, 2, 6)};
  // The size assertion leaves just this lambda, which is enough to keep the loop from indexing
  // past a shorter result.
  const auto inOrder = [](const std::vector<CPoint2D>& got, const std::vector<CPoint2D>& want) {
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_POINT_NEAR(got[i], want[i].x, want[i].y);
  };
  inOrder(IntersectRecords(a, 0), {{5, 0}});
  inOrder(IntersectRecords(a, 1), {{5, 0}, {20, 0}});  // the parallel verticals never meet
  // Within a, within b (the line touches the arc's top), then across: the vertical through
  // x = 5 reaches neither the arc nor the line of b within its ends.
  inOrder(IntersectRecords(a, b, 0), {{5, 0}, {0, 6}});
  // Extended, the two verticals of a reach y = 6 at (5, 6) and (20, 6). They still miss the circle
  // about (0, 5) with radius 1, and the horizontal is parallel to b's line.
  inOrder(IntersectRecords(a, b, 1), {{5, 0}, {20, 0}, {0, 6}, {5, 6}, {20, 6}});

  // A point has to be strictly nearer than the tolerance and than the best one so far. With limit
  // 2.5, (3, 0) drops out, (0, 2) is taken at 2 and (-2, 0) at the same 2 does not replace it.
  // This differs from SplitIfNear, which accepts a distance equal to its tolerance.
  struct Case {
    const char* name;
    std::vector<CPoint2D> points;
    double tolerance;
    int found;
    CPoint2D nearest;
  } cases[] = {
      {"a tie keeps the first", {{3, 0}, {0, 2}, {-2, 0}}, 2.5, 1, {0, 2}},
      {"a strictly nearer later one", {{3, 0}, {0, 2}, {0.5, 0}}, 3.5, 1, {0.5, 0}},
      {"exactly at the tolerance", {{0.5, 0}}, 0.5, 0, {}},
      {"none", {{3, 0}}, 0.1, 0, {}},
      {"no points", {}, 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPoint2D nearest{-9, -9};
    double distance = -1;
    EXPECT_EQ(c.found, NearestPointWithin(c.points, {0, 0}, c.tolerance, &nearest, &distance));
    if (c.found) {
      EXPECT_TRUE(nearest == c.nearest);
      EXPECT_DOUBLE_EQ(Distance({0, 0}, c.nearest), distance);
    } else {
      EXPECT_TRUE(nearest == CPoint2D(-9, -9));
    }
  }
}

TEST(RecordRoutines, TangentArcAndTangentDirections) {
  // A line arriving at (0, 0) heading +x, then a chord up to (0, 2): the arc over the chord with
  // its centre on the perpendicular through the line's end is the half circle about (0, 1) that
  // leaves (0, 0) heading +x.
  CArc3P arc;
  // The last flag says which end of the chord the neighbouring line joins: 1 for a line arriving
  // at the start, 0 for a line leaving from the end.
  ASSERT_EQ(1, ArcOverSegment(CLineSeg({0, 0}, {0, 2}), CLineSeg({-5, 0}, {0, 0}), 1, &arc));
  EXPECT_POINT_NEAR(arc.middle, 1, 1);
  double cx = 0, cy = 0;
  ASSERT_EQ(1, arc.GetCenter(&cx, &cy));
  EXPECT_NEAR(0, cx, kEps);
  EXPECT_NEAR(1, cy, kEps);
  // The same chord arriving into a line that leaves (0, 2) heading -x.
  ASSERT_EQ(1, ArcOverSegment(CLineSeg({0, 0}, {0, 2}), CLineSeg({0, 2}, {-5, 2}), 0, &arc));
  EXPECT_POINT_NEAR(arc.middle, 1, 1);
  // ... and heading +x: the other half.
  ASSERT_EQ(1, ArcOverSegment(CLineSeg({0, 0}, {0, 2}), CLineSeg({0, 2}, {5, 2}), 0, &arc));
  EXPECT_POINT_NEAR(arc.middle, -1, 1);
  // No centre: the perpendicular runs along the chord's bisector; no length.
  arc = CArc3P({7, 7}, {7, 7}, {7, 7});
  // The perpendicular at (0, 0) is y = 0 and the bisector of the chord is y = 1, so they never
  // meet. The next call has a chord without length. Both leave the arc at its preset.
  EXPECT_EQ(0, ArcOverSegment(CLineSeg({0, 0}, {0, 2}), CLineSeg({0, 0}, {0, -3}), 1, &arc));
  EXPECT_EQ(0, ArcOverSegment(CLineSeg({0, 0}, {0, 0}), CLineSeg({-5, 0}, {0, 0}), 1, &arc));
  EXPECT_TRUE(arc.start == CPoint2D(7, 7));

  // The pair is ordered along the direction of travel, so at an arc's end the second point is the
  // one on the arc. A line returns its own ends for either flag, and an arc whose three points are
  // in line falls back to its chord in the same way.
  struct Case {
    const char* name;
    CSegmentRecord record;
    int atEnd;
    CPoint2D first, second;
  } cases[] = {
      {"line, start", LineRec(0, 0, 3, 4), 0, {0, 0}, {3, 4}},
      {"line, end", LineRec(0, 0, 3, 4), 1, {0, 0}, {3, 4}},
      // Counter-clockwise half circle from (1, 0) over (0, 1) to (-1, 0).
      {"arc, start", ArcRec({1, 0}, {0, 1}, {-1, 0}), 0, {1, 0}, {1, 1}},
      {"arc, end", ArcRec({1, 0}, {0, 1}, {-1, 0}), 1, {-1, 1}, {-1, 0}},
      {"clockwise arc, start", ArcRec({-1, 0}, {0, 1}, {1, 0}), 0, {-1, 0}, {-1, 1}},
      {"straight arc", ArcRec({0, 0}, {1, 1}, {2, 2}), 1, {0, 0}, {2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CPoint2D pair[2];
    ASSERT_EQ(1, TangentPointPair(c.record, c.atEnd, pair));
    EXPECT_POINT_NEAR(pair[0], c.first.x, c.first.y);
    EXPECT_POINT_NEAR(pair[1], c.second.x, c.second.y);
  }
}

TEST(Arc3P, ArcsOfOneCircleMeetAtTheEndsInsideEachOther) {
  // Quarter arcs of the circle of radius 1 about (10, 10), overlapping between 45 and 90 degrees.
  const double r = std::sqrt(0.5);
  // Moves the figures away from the origin, so that code which takes the centre to be (0, 0) gives
  // wrong points.
  const auto at = [](double x, double y) { return CPoint2D(10 + x, 10 + y); };
  const CArc3P a(at(1, 0), at(r, r), at(0, 1));
  const CArc3P b(at(r, r), at(0, 1), at(-1, 0));
  CPoint2D out[2];
  // Arcs of one circle overlap in infinitely many points, so the result is the set of end points
  // of either arc that lie inside the other.
  ASSERT_EQ(2, a.IntersectCircles(b, out));
  EXPECT_POINT_NEAR(out[0], 10 + r, 10 + r);  // b's start inside a
  EXPECT_POINT_NEAR(out[1], 10, 11);          // a's end inside b
  // Two arcs covering the whole circle together overlap at both ends: four end points fit, the
  // first two are returned.
  const CArc3P big(at(1, 0), at(0, 1), at(-r, -r));
  const CArc3P other(at(-1, 0), at(0, -1), at(r, r));
  EXPECT_EQ(2, big.IntersectCircles(other, out));
  EXPECT_POINT_NEAR(out[0], 9, 10);
  EXPECT_POINT_NEAR(out[1], 10 + r, 10 + r);
  // A different radius about the same centre: nothing.
  EXPECT_EQ(0, a.IntersectCircles(CArc3P(at(2, 0), at(0, 2), at(-2, 0)), out));
}

TEST(GrowableArray, GrowsAndGuardsItsIndices) {
  CGrowableArray<CPoint2D> points;
  for (int i = 0; i < 101; ++i) EXPECT_EQ(0, points.Add(CPoint2D(i, -i)));
  EXPECT_EQ(101, points.GetCount());
  EXPECT_EQ(200, points.GetCapacity());
  for (int i : {0, 57, 99, 100}) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i, points.GetAt(i).x);
    EXPECT_EQ(-i, points.GetAt(i).y);
  }
  // An index outside the array reads as a default value instead of failing, so a caller cannot
  // tell it from a stored zero point. RemoveAt reports it with 1 and returns 0 when it did remove
  // something.
  for (LONG i : {101, -1}) {
    SCOPED_TRACE(i);
    const CPoint2D zero = points.GetAt(i);
    EXPECT_EQ(0, zero.x);
    EXPECT_EQ(0, zero.y);
    EXPECT_EQ(1, points.RemoveAt(i));
    EXPECT_EQ(101, points.GetCount());
  }
  // Removal closes the gap and keeps the order: the item stored as 1 moves to index 0, and the
  // last one, 100, to index 99.
  EXPECT_EQ(0, points.RemoveAt(0));
  EXPECT_EQ(100, points.GetCount());
  EXPECT_EQ(1, points.GetAt(0).x);
  EXPECT_EQ(100, points.GetAt(99).x);

  CGrowableArray<CSegmentRecord> records;
  // Reading from an empty array gives a default record, which is a line with zero coordinates.
  EXPECT_EQ(1, records.GetAt(0).isLine);
  EXPECT_EQ(0, records.GetAt(0).line.end.x);
  CGrowableArray<CEnvelope2D> boxes;
  // For envelopes Add returns the new count, whereas for points and records it returns 0, so the
  // result cannot be tested the same way for each element type.
  EXPECT_EQ(1, boxes.Add(CEnvelope2D(0, 0, 1, 1)));
  EXPECT_EQ(2, boxes.Add(CEnvelope2D(0, 0, 2, 2)));
}

TEST(GrowableArray, NestedArraysCopyDeeply) {
  CGrowableArray<CGrowableArray<CSegmentRecord>> lists;
  for (int i = 0; i < 150; ++i) {  // the outer array grows while holding inner arrays
    CGrowableArray<CSegmentRecord> inner;
    // List i gets i % 3 + 1 records whose x starts at i, so both its length and its contents tell
    // which list it is. List 149 has 149 % 3 + 1 = 3.
    for (int k = 0; k <= i % 3; ++k) EXPECT_EQ(0, inner.Add(LineRec(i, k, i + 1, k)));
    EXPECT_EQ(0, lists.Add(inner));
  }
  EXPECT_EQ(149, lists.GetAt(149).GetAt(0).line.start.x);
  EXPECT_EQ(3, lists.GetAt(149).GetCount());

  CGrowableArray<CGrowableArray<CSegmentRecord>> copy(lists);
  // The source shrinks after the copy was made, and then a record is added to a list taken out of
  // the copy. Neither may reach the copy, which must still hold 150 lists with one record in the
  // first.
  EXPECT_EQ(0, lists.RemoveAt(0));
  CGrowableArray<CSegmentRecord> first = copy.GetAt(0);
  EXPECT_EQ(0, first.Add(LineRec(7, 7, 8, 8)));
  EXPECT_EQ(150, copy.GetCount());
  EXPECT_EQ(1, copy.GetAt(0).GetCount());
  EXPECT_EQ(0, copy.GetAt(0).GetAt(0).line.start.x);
  // The former list 1 has moved to the front, so x is 1 here while the copy still shows 0.
  EXPECT_EQ(1, lists.GetAt(0).GetAt(0).line.start.x);

  // Assignment over a filled array must replace its contents: 149 lists, the first of them being
  // the former list 1 with its two records.
  copy = lists;
  EXPECT_EQ(149, copy.GetCount());
  EXPECT_EQ(2, copy.GetAt(0).GetCount());
}

}  // namespace
}  // namespace kest::edit
