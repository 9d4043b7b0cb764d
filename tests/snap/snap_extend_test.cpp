// The snap engine on segment records: the record kinds and their order, the taking rules, the
// alignment kinds, and the hover and tracking of the extension, parallel and bisector kinds.
#include "snap/snap_extend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace kest::edit {
namespace {

// Slack for computed coordinates and distances. Points the engine reports through its own
// accessors are compared with == instead, so those checks demand exact values.
constexpr double kEps = 1e-9;

// Line record from two ends. The result of SetLine is discarded, so a zero-length line such as
// L(1, 1, 1, 1) still comes back as a record for the degenerate cases.
CSegmentRecord L(double x1, double y1, double x2, double y2) {
  CSegmentRecord r;
  (void)r.SetLine(CLineSeg({x1, y1}, {x2, y2}));
  return r;
}

// Arc record through start, middle and end. The middle may lie anywhere on the arc between the
// ends; one case depends on it not being halfway.
CSegmentRecord A(CPoint2D s, CPoint2D m, CPoint2D e) {
  CSegmentRecord r;
  (void)r.SetArc(CArc3P(s, m, e));
  return r;
}

// A point is expressed as an arc whose three points coincide, so there is no separate point setter
// here.
CSegmentRecord P(double x, double y) {
  return A({x, y}, {x, y}, {x, y});
}

using Geometries = std::vector<std::vector<CSegmentRecord>>;

// The -1 defaults differ from both the 0 and the 1 that SnapRecords returns, so an output left
// unwritten shows up as a failed comparison.
struct Result {
  LONG hit = -1;
  double d = 0;
  CPoint2D p{};
  LONG kind = -1;
};

// Fixture with one engine per test. Tracking points, hover flags, stored kinds and the held result
// live in that engine and carry over from one Snap to the next, so the order of calls within a
// test matters.
class SnapEngine : public testing::Test {
 protected:
  // Switches everything off before switching the listed kinds on, so the enabled set is exactly
  // the list. Tracking points and a held result are left as they are.
  void Enable(std::initializer_list<LONG> kinds) {
    for (LONG k = 0; k < kSnapKindCount; ++k) engine.SetKindEnabled(k, false);
    for (LONG k : kinds) engine.SetKindEnabled(k, true);
  }
  Result Snap(const CPoint2D& cursor, std::optional<CPoint2D> anchor, double tolerance) {
    // One span per geometry, viewing the vectors in the fixture. The spans are rebuilt on each
    // call because tests replace the geometries between calls, which would leave older views
    // dangling.
    std::vector<std::span<const CSegmentRecord>> spans(geometries.begin(), geometries.end());
    Result r;
    // A missing anchor reaches the engine as a null pointer, which is how the cases switch off the
    // kinds that need one.
    r.hit = engine.SnapRecords(spans, cursor, anchor ? &*anchor : nullptr, tolerance, &r.d, &r.p,
                               &r.kind);
    return r;
  }
  // Checks the return value, the kind and the point but not the distance, which RecordKinds
  // compares on its own.
  static void ExpectHit(const Result& r, LONG kind, CPoint2D p) {
    EXPECT_EQ(1, r.hit);
    EXPECT_EQ(kind, r.kind);
    EXPECT_NEAR(p.x, r.p.x, kEps);
    EXPECT_NEAR(p.y, r.p.y, kEps);
  }

  ASnapExtend engine;
  Geometries geometries;
};

// One table row, filled in field order. An empty anchor means none, and the point is ignored when
// the expected kind is -1.
struct KindCase {
  const char* name;
  std::vector<LONG> kinds;
  Geometries geometries;
  CPoint2D cursor;
  std::optional<CPoint2D> anchor;
  double tolerance;
  LONG kind;  // -1: nothing snapped
  CPoint2D point;
};

// Runs the rows on one engine without a reset, so a row also shows that the result of the row
// before it does not leak into its own.
TEST_F(SnapEngine, RecordKinds) {
  const CSegmentRecord halfCircle = A({1, 0}, {0, 1}, {-1, 0});
  // The sine of 60 degrees. A tangent from (2, 0) touches the unit circle where x = 1/2, hence y =
  // s3. In the first row it puts the start exactly 1 from the cursor and the foot 0.5.
  const double s3 = std::sqrt(3.0) / 2;
  // The third-point rows use a segment of 3e6 because 3e6 * 0.33333333333 is 999999.99999, which
  // misses 1e6 by 1e-5, far above kEps; a short segment would hide which parameter is used. The
  // bulging arc has radius 10 but its stored points reach only y = 8, so discarding records by
  // those points would lose the top at (0, 10), 0.2 from the cursor. In the last row the nearest
  // point is 0.2 away, against 0.4 for the other line and about 0.45 for the crossing.
  const KindCase cases[] = {
      {"nearest point inside the segment beats its start",
       {SnapVertex, SnapNearest},
       {{L(0, 0, 10, 0)}},
       {s3, 0.5},
       {},
       2,
       SnapNearest,
       {s3, 0}},
      {"foot outside the segment leaves the vertex",
       {SnapVertex, SnapNearest},
       {{L(0, 0, 10, 0)}},
       {-0.6, 0.8},
       {},
       2,
       SnapVertex,
       {0, 0}},
      {"the start wins a vertex tie",
       {SnapVertex},
       {{L(0, 0, 2, 0)}},
       {1, 0.5},
       {},
       2,
       SnapVertex,
       {0, 0}},
      {"an arc's middle wins a vertex tie",
       {SnapVertex},
       {{A({1, 0}, {0, 1}, {-1, 0})}},
       {0, 0},
       {},
       2,
       SnapVertex,
       {0, 1}},
      {"a point record yields its point",
       {SnapVertex, SnapNearest},
       {{P(3, 4)}},
       {3.1, 4},
       {},
       1,
       SnapVertex,
       {3, 4}},
      {"an arc's midpoint halves its sweep, not its stored middle",
       {SnapMidpoint},
       {{A({1, 0}, {0.6, 0.8}, {-1, 0})}},
       {0.1, 1.05},
       {},
       0.5,
       SnapMidpoint,
       {0, 1}},
      {"the centre is offered near the arc",
       {SnapCenter},
       {{halfCircle}},
       {0, 1.2},
       {},
       0.5,
       SnapCenter,
       {0, 0}},
      {"no centre away from the arc", {SnapCenter}, {{halfCircle}}, {0, 0.1}, {}, 0.5, -1, {}},
      {"no centre of a point", {SnapCenter}, {{P(0, 0)}}, {0.1, 0}, {}, 1, -1, {}},
      {"tangent from an anchor outside the circle",
       {SnapTangent},
       {{halfCircle}},
       {0.5, 0.95},
       CPoint2D(2, 0),
       0.5,
       SnapTangent,
       {0.5, s3}},
      {"no tangent from an anchor inside the circle",
       {SnapTangent},
       {{halfCircle}},
       {0.5, 0.95},
       CPoint2D(0.2, 0.1),
       0.5,
       -1,
       {}},
      {"no tangent without an anchor", {SnapTangent}, {{halfCircle}}, {0.5, 0.95}, {}, 0.5, -1, {}},
      {"third points use the decimal parameters",
       {SnapThirdPoint},
       {{L(0, 0, 3e6, 0)}},
       {1e6, 1},
       {},
       5,
       SnapThirdPoint,
       {3e6 * 0.33333333333, 0}},
      {"the second third point when strictly nearer",
       {SnapThirdPoint},
       {{L(0, 0, 3e6, 0)}},
       {2e6, 1},
       {},
       5,
       SnapThirdPoint,
       {3e6 * 0.66666666667, 0}},
      {"equally far quarter points give the first",
       {SnapQuarterPoint},
       {{L(0, 0, 4, 0)}},
       {2, 0.5},
       {},
       2,
       SnapQuarterPoint,
       {1, 0}},
      {"perpendicular foot of the anchor",
       {SnapPerpendicular},
       {{L(0, 0, 10, 0)}},
       {4.2, 0.3},
       CPoint2D(4, 5),
       1,
       SnapPerpendicular,
       {4, 0}},
      {"no perpendicular foot beyond the segment",
       {SnapPerpendicular},
       {{L(0, 0, 10, 0)}},
       {9.8, 0.3},
       CPoint2D(12, 5),
       1,
       -1,
       {}},
      {"crossing of two records",
       {SnapIntersection},
       {{L(0, 0, 2, 2)}, {L(0, 2, 2, 0)}},
       {1.1, 1},
       {},
       0.5,
       SnapIntersection,
       {1, 1}},
      {"segments touching end to end",
       {SnapIntersection},
       {{L(0, 0, 1, 1), L(1, 1, 2, 0)}},
       {1.1, 1.1},
       {},
       0.5,
       SnapIntersection,
       {1, 1}},
      {"an arc bulging towards the cursor between far points",
       {SnapNearest},
       {{A({-10, 0}, {-6, 8}, {10, 0})}},
       {0, 10.2},
       {},
       0.5,
       SnapNearest,
       {0, 10}},
      {"a zero-length segment has no nearest point",
       {SnapNearest, SnapPerpendicular},
       {{L(1, 1, 1, 1)}},
       {1.2, 1},
       CPoint2D(5, 5),
       0.5,
       -1,
       {}},
      {"a long segment through the search box",
       {SnapNearest, SnapIntersection},
       {{L(-100, 0, 100, 0)}, {L(0.5, -100, 0.5, 100)}},
       {0.1, 0.2},
       {},
       0.5,
       SnapNearest,
       {0.1, 0}},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Enable takes an initializer list, which cannot be made from the row's vector, so the set is
    // emptied here and filled by the loop.
    Enable({});
    for (LONG k : c.kinds) engine.SetKindEnabled(k, true);
    geometries = c.geometries;
    const Result r = Snap(c.cursor, c.anchor, c.tolerance);
    // A miss has to return 0 and also empty the stored kinds, even when the row before it left one
    // there.
    if (c.kind < 0) {
      EXPECT_EQ(0, r.hit);
      EXPECT_TRUE(engine.StoredKinds().empty());
    } else {
      ExpectHit(r, c.kind, c.point);
      // The centre is offered at the distance of the arc itself.
      if (c.kind != SnapCenter) {
        // The reported distance runs from the cursor to the snapped point. For the centre row the
        // two differ: the cursor (0, 1.2) is 0.2 from the arc but 1.2 from the centre.
        EXPECT_NEAR(std::hypot(r.p.x - c.cursor.x, r.p.y - c.cursor.y), r.d, kEps);
      }
      // A hit stores just the winning kind, also when several kinds were enabled and had
      // candidates.
      EXPECT_EQ(std::vector<LONG>{c.kind}, engine.StoredKinds());
    }
  }
}

// A candidate is taken when its distance is above 0, below the tolerance and strictly less than
// the best so far. The last condition makes the order of geometries, records and kinds decide
// ties.
TEST_F(SnapEngine, TakingRules) {
  // Alignment rows need no geometry: horizontal joins the cursor's x with the anchor's y, vertical
  // the reverse. Cursor (1, 1) with anchor (0, 0) gives (1, 0) and (0, 1), both 1 away, and
  // horizontal wins. With cursor (0.5, 1) vertical is 0.5 away and takes over. Cursor (4, 3) with
  // anchor (5, 3) puts the horizontal candidate at distance 0, which is refused, so vertical gives
  // (5, 3). In the distance-0 record row, the second record's start at about 0.71 is still found.
  const KindCase cases[] = {
      {"a distance equal to the tolerance is not taken",
       {SnapVertex},
       {{L(2, 0, 10, 0)}},
       {0, 0},
       {},
       2,
       -1,
       {}},
      {"just inside the tolerance",
       {SnapVertex},
       {{L(2, 0, 10, 0)}},
       {0, 0},
       {},
       2.0000001,
       SnapVertex,
       {2, 0}},
      {"a cursor on the vertex snaps to nothing",
       {SnapVertex},
       {{L(0, 0, 1, 0)}},
       {0, 0},
       {},
       2,
       -1,
       {}},
      {"a record at distance 0 leaves the next one",
       {SnapVertex, SnapNearest},
       {{L(0, 0, 1, 0)}, {L(0.5, 0.5, 5, 5)}},
       {0, 0},
       {},
       2,
       SnapVertex,
       {0.5, 0.5}},
      {"the earlier geometry wins a tie",
       {SnapVertex},
       {{L(1, 0, 9, 9)}, {L(-1, 0, -9, 9)}},
       {0, 0},
       {},
       2,
       SnapVertex,
       {1, 0}},
      {"and in the other order",
       {SnapVertex},
       {{L(-1, 0, -9, 9)}, {L(1, 0, 9, 9)}},
       {0, 0},
       {},
       2,
       SnapVertex,
       {-1, 0}},
      {"the earlier record wins a tie",
       {SnapMidpoint},
       {{L(0, 1, 2, 1), L(0, -1, 2, -1)}},
       {1, 0},
       {},
       2,
       SnapMidpoint,
       {1, 1}},
      {"no alignment without an anchor", {SnapHorizontal, SnapVertical}, {}, {1, 1}, {}, 5, -1, {}},
      {"no horizontal alignment at the anchor's y",
       {SnapHorizontal},
       {},
       {4, 3},
       CPoint2D(5, 3),
       5,
       -1,
       {}},
      {"the vertical one at the anchor's y",
       {SnapHorizontal, SnapVertical},
       {},
       {4, 3},
       CPoint2D(5, 3),
       5,
       SnapVertical,
       {5, 3}},
      {"horizontal wins a tie",
       {SnapHorizontal, SnapVertical},
       {},
       {1, 1},
       CPoint2D(0, 0),
       5,
       SnapHorizontal,
       {1, 0}},
      {"vertical when strictly nearer",
       {SnapHorizontal, SnapVertical},
       {},
       {0.5, 1},
       CPoint2D(0, 0),
       5,
       SnapVertical,
       {0, 1}},
      {"a nearer vertex beats the alignment",
       {SnapHorizontal, SnapVertex},
       {{L(3, 1.5, 9, 9)}},
       {3, 1},
       CPoint2D(0, 0),
       2,
       SnapVertex,
       {3, 1.5}},
  };
  for (const KindCase& c : cases) {
    SCOPED_TRACE(c.name);
    Enable({});
    for (LONG k : c.kinds) engine.SetKindEnabled(k, true);
    geometries = c.geometries;
    const Result r = Snap(c.cursor, c.anchor, c.tolerance);
    if (c.kind < 0) {
      EXPECT_EQ(0, r.hit);
    } else {
      ExpectHit(r, c.kind, c.point);
    }
  }
}

// Walks one vertex through its use: hover it, hand the hover data back to the engine as a tracking
// point, snap to its extension, then switch the point off.
TEST_F(SnapEngine, ExtensionOfATrackedVertex) {
  Enable({SnapExtension});
  geometries = {{L(0, 0, 10, 0), L(10, 0, 10, 10)}};

  // Hovering the shared vertex offers both straight segments at it.
  EXPECT_EQ(0, Snap({10.2, 0.1}, {}, 0.5).hit);
  // Fatal on failure, since the vertex and segments read next are only meaningful while the hover
  // flag is set.
  ASSERT_EQ(1, engine.ExtensionHover());
  EXPECT_TRUE(engine.ExtensionHoverVertex() == CPoint2D(10, 0));
  ASSERT_EQ(2u, engine.ExtensionHoverSegments().size());

  // The returned pointer gives access to the engine's own point: writing its state at the end of
  // this test changes what the next Snap offers.
  CCapSelectPoint* tracked = engine.AddExtensionPoint(
      engine.ExtensionHoverVertex(), CCapSelectPoint::kAcquired, engine.ExtensionHoverSegments());

  // Beyond the end, along the carrying line of the first segment.
  ExpectHit(Snap({14, 0.2}, {}, 0.5), SnapExtension, {14, 0});
  // The extension accessors tell where the result came from: the line y = 0 passes 0.2 from the
  // cursor (14, 0.2), while the second segment's line x = 10 is 4 away and out of reach.
  EXPECT_TRUE(engine.ExtensionPoint() == CPoint2D(14, 0));
  EXPECT_TRUE(engine.ExtensionSegment().IsEqual(L(0, 0, 10, 0)));
  // The source is the tracked vertex the extension starts from, not the snapped point.
  ASSERT_EQ(1u, engine.ExtensionSources().size());
  EXPECT_TRUE(engine.ExtensionSources()[0] == CPoint2D(10, 0));
  EXPECT_EQ(0, engine.ExtensionHover());

  // The far end of a tracked vertex's segment is not tracked itself; the cursor there lies on
  // the extension line.
  ExpectHit(Snap({0.1, 0.1}, {}, 0.5), SnapExtension, {0.1, 0});
  EXPECT_EQ(0, engine.ExtensionHover());

  // A switched-off tracking point gives no candidate.
  tracked->state = CCapSelectPoint::kReleased;
  // The same cursor gave (14, 0) above, so the changed state alone accounts for the miss. The last
  // result, at (0.1, 0), is too far away to be held here.
  EXPECT_EQ(0, Snap({14, 0.2}, {}, 0.5).hit);
}

// Tracks one horizontal segment, so that its parallel through an anchor (x, y) is simply the line
// at that y.
class ParallelTracking : public SnapEngine {
 protected:
  void SetUp() override {
    Enable({SnapParallel});
    geometries = {{L(0, 0, 10, 0)}};
  }
  // Acquires the tracking point the way a caller would, from what the hover call reports. A failed
  // ASSERT in here leaves this helper but not the test that called it.
  void Track() {
    // The anchor is needed for the hover itself; without one the parallel kind reports none. Its
    // parallel y = 5 is 4.8 from the cursor, so the call snaps to nothing.
    ASSERT_EQ(0, Snap({5, 0.2}, CPoint2D(20, 5), 0.5).hit);
    ASSERT_EQ(1, engine.ParallelHover());
    (void)engine.AddParallelPoint(engine.GetParallelHoverPoint(), CCapSelectPoint::kActive,
                                  engine.GetParallelHoverSegment());
  }
};

// Being close to the segment is not enough to acquire it: the foot of the cursor must also keep
// clear of the ends. At x = 9.7 the cursor is 0.2 away and still refused.
TEST_F(ParallelTracking, HoverAcquiresOnlyInsideTheSegment) {
  EXPECT_EQ(0, Snap({9.7, 0.2}, CPoint2D(20, 5), 0.5).hit);  // parameter 0.97
  EXPECT_EQ(0, engine.ParallelHover());
  Track();
  // The hover point is the foot of the cursor (5, 0.2) on the segment, and adding the tracking
  // point leaves the hover data readable.
  EXPECT_TRUE(engine.GetParallelHoverPoint() == CPoint2D(5, 0));
  EXPECT_TRUE(engine.GetParallelHoverSegment().IsEqual(L(0, 0, 10, 0)));
  // Hovering the tracked segment near its tracking point finds that point again; away from it,
  // nothing is acquired.
  EXPECT_EQ(0, Snap({5.3, 0.2}, CPoint2D(20, 5), 0.5).hit);
  EXPECT_EQ(1, engine.ParallelHover());
  // The foot of this cursor is (5.3, 0), yet the tracked (5, 0) is reported, 0.3 along the
  // segment. An update can thus recognise the point instead of adding a second one.
  EXPECT_TRUE(engine.GetParallelHoverPoint() == CPoint2D(5, 0));
  // The foot (9, 0) is 4 from the tracking point, so the segment counts as tracked already and
  // gives no new hover.
  EXPECT_EQ(0, Snap({9, 0.2}, CPoint2D(20, 5), 0.5).hit);
  EXPECT_EQ(0, engine.ParallelHover());
}

// The segment runs in the direction of +x, so an anchor with positive y lies on its left and one
// with negative y on its right. The offset must keep its sign: a wrong one would put the parallel
// at y = -5 for the anchor (20, 5).
TEST_F(ParallelTracking, TheParallelRunsThroughTheAnchorOnEitherSide) {
  Track();
  struct Case {
    const char* name;
    CPoint2D anchor, cursor, point;
  } cases[] = {
      {"anchor on the left", {20, 5}, {25, 5.3}, {25, 5}},
      {"anchor on the right", {20, -5}, {25, -5.3}, {25, -5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    engine.ForgetStoredKinds();  // no held result between the cases
    const Result r = Snap(c.cursor, c.anchor, 0.5);
    ExpectHit(r, SnapParallel, c.point);
    EXPECT_TRUE(engine.ParallelPoint() == c.point);
    // Source and segment name the tracked record that supplied the direction; the anchor supplies
    // only the position.
    EXPECT_TRUE(engine.ParallelSource() == CPoint2D(5, 0));
    EXPECT_TRUE(engine.ParallelSegment().IsEqual(L(0, 0, 10, 0)));
  }
}

// Follows the hold through its life: set by a tracked hit, kept for a close cursor, replaced by a
// new hit farther away and ended by a miss.
TEST_F(ParallelTracking, ATrackedResultIsHeldNearItself) {
  Track();
  const CPoint2D anchor(20, -5);
  ExpectHit(Snap({25, -5.3}, anchor, 0.5), SnapParallel, {25, -5});
  EXPECT_EQ(1, engine.HoldActive());

  // The click right after it, within the tolerance of the result, keeps the tracked result (the
  // parallel itself would give (25.3, -5)).
  Result r = Snap({25.3, -5.2}, anchor, 0.5);
  ExpectHit(r, SnapParallel, {25, -5});
  EXPECT_EQ(0, engine.ParallelHover());

  // Farther away the call goes on as any other and snaps anew.
  r = Snap({27, -5.3}, anchor, 0.5);
  ExpectHit(r, SnapParallel, {27, -5});
  EXPECT_TRUE(engine.HoldPoint() == CPoint2D(27, -5));

  // A held result ends with a failed call.
  EXPECT_EQ(0, Snap({40, -9}, anchor, 0.5).hit);
  EXPECT_EQ(0, engine.HoldActive());
  EXPECT_TRUE(engine.StoredKinds().empty());
}

// Two crossing diagonals give four rays from (5, 5), and a bisector is offered between a pair of
// them.
TEST_F(SnapEngine, BisectorOfATrackedIntersection) {
  Enable({SnapBisector});
  geometries = {{L(0, 0, 10, 10)}, {L(0, 10, 10, 0)}};
  EXPECT_EQ(0, Snap({5.2, 5.1}, {}, 0.5).hit);
  ASSERT_EQ(1, engine.BisectorHover());
  // The hover point is the crossing itself, about 0.22 from the cursor, not the cursor's position.
  EXPECT_TRUE(engine.BisectorHoverPoint() == CPoint2D(5, 5));
  ASSERT_EQ(4u, engine.BisectorHoverRays().size());

  (void)engine.AddBisectorPoint(engine.BisectorHoverPoint(), CCapSelectPoint::kAcquired,
                                engine.BisectorHoverRays());
  ExpectHit(Snap({8, 5.2}, {}, 0.5), SnapBisector, {8, 5});
  EXPECT_EQ(0, engine.BisectorHover());
  ASSERT_EQ(1u, engine.BisectorCandidate().size());
  // Each candidate maps a tracking point to the rays its bisector lies between. The names are
  // bound by reference to the entry, so they must be read before the candidates are cleared.
  const auto& [key, rays] = *engine.BisectorCandidate().begin();
  EXPECT_TRUE(key->point == CPoint2D(5, 5));
  // The key carries kReleased here although the point was added as kAcquired.
  EXPECT_EQ(CCapSelectPoint::kReleased, key->state);
  // The bisector y = 5 lies between the rays towards (10, 10) and (10, 0), so two of the four rays
  // are kept.
  ASSERT_EQ(2u, rays.size());
  engine.ClearBisectorCandidate();
  EXPECT_TRUE(engine.BisectorCandidate().empty());
}

// Rays in opposite directions give no bisector. The geometries stay empty because the rays are
// passed straight to the tracking point.
TEST_F(SnapEngine, NoBisectorOfOppositeRays) {
  Enable({SnapBisector});
  // For the right angle the bisector is y = x, and the cursor (0.5, 0.52) falls on it at (0.51,
  // 0.51). A bisector of the opposite rays would be x = 0, a mere 0.001 from the cursor, so
  // distance cannot explain those misses. The offset of 1e-12 shows that the comparison has some
  // slack.
  struct Case {
    const char* name;
    CPoint2D end1, end2, cursor;
    LONG kind;
    CPoint2D point;
  } cases[] = {
      {"a right angle", {1, 0}, {0, 1}, {0.5, 0.52}, SnapBisector, {0.51, 0.51}},
      {"nearly opposite rays", {-1, 0}, {1, 1e-12}, {0.001, 0.5}, -1, {}},
      {"exactly opposite rays", {-1, 0}, {1, 0}, {0.001, 0.5}, -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the tracking point of the case before, so that one point at the origin is in play.
    engine.Reset();
    (void)engine.AddBisectorPoint({0, 0}, CCapSelectPoint::kActive,
                                  {L(0, 0, c.end1.x, c.end1.y), L(0, 0, c.end2.x, c.end2.y)});
    const Result r = Snap(c.cursor, {}, 0.1);
    if (c.kind < 0) {
      EXPECT_EQ(0, r.hit);
      // A refused pair must not remain listed as a candidate either.
      EXPECT_TRUE(engine.BisectorCandidate().empty());
    } else {
      ExpectHit(r, c.kind, c.point);
    }
  }
}

// The engine is deliberately not reset between steps: a flag left set by the step before is the
// error this test looks for, also for a kind that has since been switched off.
TEST_F(SnapEngine, HoverFlagsDescribeTheLastCallOnly) {
  Enable({SnapExtension, SnapParallel, SnapBisector});
  geometries = {{L(0, 0, 10, 0)}, {L(5, -5, 5, 5)}};
  // The flags are listed as extension, parallel, bisector. Several steps repeat the cursor of the
  // one before and change just the kinds or the anchor, which isolates the cause of a cleared
  // flag. At (10.1, 0.1) the foot lies past the end of the segment, so the vertex is hovered but
  // the parallel is not.
  struct Step {
    const char* name;
    std::vector<LONG> kinds;
    CPoint2D cursor;
    std::optional<CPoint2D> anchor;
    LONG ext, par, bis;
  } steps[] = {
      {"hover a vertex",
       {SnapExtension, SnapParallel, SnapBisector},
       {10.1, 0.1},
       CPoint2D(20, 5),
       1,
       0,
       0},
      {"extension switched off",
       {SnapParallel, SnapBisector},
       {10.1, 0.1},
       CPoint2D(20, 5),
       0,
       0,
       0},
      {"hover a segment", {SnapParallel}, {2, 0.2}, CPoint2D(20, 5), 0, 1, 0},
      {"the next sketch has no anchor yet", {SnapParallel}, {2, 0.2}, {}, 0, 0, 0},
      {"hover the crossing", {SnapBisector}, {5.1, 0.1}, {}, 0, 0, 1},
      {"bisector switched off", {SnapParallel}, {5.1, 0.1}, {}, 0, 0, 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    Enable({});
    for (LONG k : s.kinds) engine.SetKindEnabled(k, true);
    (void)Snap(s.cursor, s.anchor, 0.5);
    EXPECT_EQ(s.ext, engine.ExtensionHover());
    EXPECT_EQ(s.par, engine.ParallelHover());
    EXPECT_EQ(s.bis, engine.BisectorHover());
  }
}

// Fills the tracking lists of three kinds, with differing states and one point without rays, so
// that the reset is seen to ignore such differences.
TEST_F(SnapEngine, ResetForgetsTrackingAndTheHold) {
  Enable({SnapExtension});
  geometries = {{L(0, 0, 10, 0)}};
  (void)engine.AddExtensionPoint({10, 0}, CCapSelectPoint::kActive, {L(0, 0, 10, 0)});
  (void)engine.AddParallelPoint({5, 0}, CCapSelectPoint::kReleasing, L(0, 0, 10, 0));
  (void)engine.AddBisectorPoint({1, 1}, CCapSelectPoint::kActive, {});
  // The extension line y = 0 is 0.1 away here, yet the call returns 0: over a tracked vertex the
  // hover takes precedence over a snap.
  EXPECT_EQ(0, Snap({10.1, 0.1}, {}, 0.5).hit);  // hovers the tracked vertex
  ASSERT_EQ(1, engine.ExtensionHover());
  ExpectHit(Snap({14, 0.2}, {}, 0.5), SnapExtension, {14, 0});
  EXPECT_EQ(1, engine.HoldActive());
  (void)Snap({10.1, 0.1}, {}, 0.5);
  // The snap at (14, 0.2) was off the vertex, so the call above hovers it again to have a set flag
  // going into the reset.
  ASSERT_EQ(1, engine.ExtensionHover());
  engine.Reset();
  EXPECT_EQ(0, engine.HoldActive());
  EXPECT_TRUE(engine.StoredKinds().empty());
  for (LONG k : {SnapExtension, SnapParallel, SnapBisector}) {
    EXPECT_TRUE(engine.TrackPoints(k).empty()) << k;
  }
  // The segments are looked up by the tracking point's coordinates. Null shows that they went
  // together with their points.
  EXPECT_EQ(nullptr, engine.ExtensionSegmentsAt({10, 0}));
  EXPECT_EQ(nullptr, engine.ParallelSegmentAt({5, 0}));
  EXPECT_EQ(1, engine.ExtensionHover());  // hover flags are left to the next call
  // The cursor that snapped before the reset finds nothing now, since no tracked vertex is left to
  // extend.
  EXPECT_EQ(0, Snap({14, 0.2}, {}, 0.5).hit);
}

// The filter compares extents, not exact shapes, and may keep more than really touches the
// rectangle. What it must not do is drop a record that could still matter.
TEST(SnapEngineRecords, FilterKeepsWhatCanReachTheRectangle) {
  const CEnvelope2D rect(0, 0, 10, 10);
  // The third record crosses x = 10 at y = -1, just under the corner (10, 0), but its extent of x
  // 9 to 12 and y -2 to 1 overlaps the rectangle. The second touches it with x = 0, so the border
  // counts as inside.
  const std::vector<CSegmentRecord> records = {
      L(-5, 1, -1, 9),                  // left of the rectangle: dropped
      L(-5, 1, 0, 9),                   // an end on XMin: kept
      L(9, -2, 12, 1),                  // past a corner without touching it: kept
      L(1, 11, 9, 12),                  // above: dropped
      A({50, 50}, {51, 51}, {52, 50}),  // arcs are always kept
      P(-3, -3),                        // and so are points
  };
  const std::vector<CSegmentRecord> kept = ASnapExtend::FilterRecords(records, rect);
  ASSERT_EQ(4u, kept.size());
  // The kept records stay in input order, which matters because the earlier record wins a tie when
  // snapping.
  EXPECT_TRUE(kept[0].IsEqual(records[1]));
  EXPECT_TRUE(kept[1].IsEqual(records[2]));
  EXPECT_TRUE(kept[2].IsEqual(records[4]));
  EXPECT_TRUE(kept[3].IsEqual(records[5]));
}

// The engine's own acquisition update, as the agent runs it after every call: the marks it asks
// for and the states it leaves.
class RecordingMarks : public ASnapExtend::TrackMarks {
 public:
  void Show(const CCapSelectPoint& p) override { log.push_back("show " + Name(p)); }
  void Hide(const CCapSelectPoint& p) override { log.push_back("hide " + Name(p)); }
  // Coordinates are cut to whole numbers for short log entries, so tests using this must place
  // their vertices at integers.
  static std::string Name(const CCapSelectPoint& p) {
    return std::to_string(static_cast<int>(p.point.x)) + "," +
           std::to_string(static_cast<int>(p.point.y));
  }
  std::vector<std::string> log;
};

// One point passes through the states 0 to 3 and then leaves the list. Hovering it a second time
// is what starts its removal.
TEST_F(SnapEngine, TrackingUpdateAcquiresReleasesAndRemoves) {
  Enable({SnapExtension});
  geometries = {{L(0, 0, 10, 0), L(10, 0, 10, 10)}};
  RecordingMarks marks;
  // Reads the states in list order from the engine at the moment of the call, so it has to run
  // after UpdateTracking.
  const auto states = [this] {
    std::vector<LONG> out;
    for (const CCapSelectPoint* p : engine.TrackPoints(SnapExtension)) out.push_back(p->state);
    return out;
  };
  // A mark is requested when a point is acquired, not while the cursor rests on it. Hide is logged
  // twice, on release and again on removal. Removal takes two calls away from the vertex: the
  // first moves state 2 to 3, the second deletes the point.
  struct Step {
    const char* name;
    CPoint2D cursor;
    std::vector<std::string> log;
    std::vector<LONG> states;
  } steps[] = {
      {"hover the vertex: acquired", {10.2, 0.1}, {"show 10,0"}, {0}},
      {"still on it: nothing new", {10.2, 0.1}, {}, {0}},
      {"away: active", {14, 0.2}, {}, {1}},
      {"hover it again: released", {10.1, 0.2}, {"hide 10,0"}, {2}},
      {"away: due for removal", {14, 0.2}, {}, {3}},
      {"away again: removed", {14, 0.2}, {"hide 10,0"}, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    marks.log.clear();
    engine.ForgetStoredKinds();  // every step evaluates afresh
    (void)Snap(s.cursor, {}, 0.5);
    // The update works from the hover left by the Snap just before it, so the two must stay paired
    // in this order.
    engine.UpdateTracking(SnapExtension, marks);
    EXPECT_EQ(s.log, marks.log);
    EXPECT_EQ(s.states, states());
  }
  ASSERT_EQ(nullptr, engine.ExtensionSegmentsAt({10, 0})) << "removed with its point";

  // A kind that is off is left alone.
  (void)Snap({10.2, 0.1}, {}, 0.5);
  // Switched off between the hover and the update, so a pending hover exists that the update has
  // to ignore.
  engine.SetKindEnabled(SnapExtension, false);
  // The last step left its hide entry in the log, which would otherwise be taken for output of
  // this update.
  marks.log.clear();
  engine.UpdateTracking(SnapExtension, marks);
  EXPECT_TRUE(marks.log.empty());
  EXPECT_TRUE(engine.TrackPoints(SnapExtension).empty());
}

// Moving on to the next vertex turns the previous point active, which makes it eligible to be
// dropped.
TEST_F(SnapEngine, TrackingUpdateDropsTheOldestActivePointBeyondTheLimit) {
  Enable({SnapExtension});
  // Ten separate vertices 10 units apart; hovering each acquires it.
  geometries.clear();
  // The cursor is put about 0.14 from the upper end at y = 5. The lower end is 5 away, so one
  // vertex per segment is acquired.
  for (int i = 0; i < 10; ++i) geometries.push_back({L(10.0 * i, 0, 10.0 * i, 5)});
  RecordingMarks marks;
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(i);
    marks.log.clear();
    (void)Snap({10.0 * i + 0.1, 5.1}, {}, 0.5);
    engine.UpdateTracking(SnapExtension, marks);
    const std::string at = std::to_string(10 * i) + ",5";
    // From the ninth on, eight points are listed already: the oldest active one goes first.
    const std::vector<std::string> expected =
        i < 8
            ? std::vector<std::string>{"show " + at}
            : std::vector<std::string>{"hide " + std::to_string(10 * (i - 8)) + ",5", "show " + at};
    // At i = 8 the expected log is hide 0,5 and then show 80,5: room is made before the new mark
    // appears.
    EXPECT_EQ(expected, marks.log);
    EXPECT_EQ(std::min(i + 1, 8), static_cast<int>(engine.TrackPoints(SnapExtension).size()));
  }
}

// With one tracking line held, IntersectTrackingLines looks for its crossings with the other
// tracking lines near the cursor.
TEST_F(SnapEngine, HeldTrackingLineMeetsTheOtherTrackingLines) {
  Enable({SnapExtension, SnapParallel});
  geometries = {{L(0, 0, 10, 0)}};
  // The tracked parallel segment is vertical, so the anchor turns it into the line x = 25; the
  // anchor's y plays no part in the crossing.
  const CPoint2D anchor(25, 3);
  // The held line y = 0 meets x = 20 at (20, 0) and x = 25 at (25, 0). The first two cursors are
  // 0.5 and about 0.36 from those points, within 0.75; the third is about 2.5 from both. The held
  // field is not used when nothing is found.
  struct Case {
    const char* name;
    CPoint2D cursor;
    LONG found;
    CPoint2D held;
    std::vector<LONG> kinds;
  } cases[] = {
      {"another vertex's extension", {19.6, 0.3}, 1, {20, 0}, {SnapExtension, SnapExtension}},
      {"the parallel through the anchor", {25.3, 0.2}, 1, {25, 0}, {SnapExtension, SnapParallel}},
      {"both farther than 1.5 tolerances", {22.5, 0.3}, 0, {}, {SnapExtension}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without the reset, the hold from the previous case would make the check that nothing is held
    // yet meaningless.
    engine.Reset();
    (void)engine.AddExtensionPoint({10, 0}, CCapSelectPoint::kActive, {L(0, 0, 10, 0)});
    (void)engine.AddExtensionPoint({20, 5}, CCapSelectPoint::kActive, {L(20, 10, 20, 5)});
    (void)engine.AddParallelPoint({40, 5}, CCapSelectPoint::kActive, L(40, 0, 40, 10));
    // Nothing is held yet.
    EXPECT_EQ(0, engine.IntersectTrackingLines(c.cursor, &anchor, 0.5));
    // The extension along y = 0 is the held kind's tracking line.
    ExpectHit(Snap({15, 0.2}, anchor, 0.5), SnapExtension, {15, 0});
    // Kept so that the case without a crossing can show that the hold did not move.
    const CPoint2D heldBefore = engine.HoldPoint();
    EXPECT_EQ(c.found, engine.IntersectTrackingLines(c.cursor, &anchor, 0.5));
    // A found crossing lists the held kind first and the other line's kind second, even when both
    // are extensions. Without one the single held kind stays.
    EXPECT_EQ(c.kinds, engine.StoredKinds());
    EXPECT_EQ(1, engine.HoldActive());
    EXPECT_TRUE(engine.HoldPoint() == (c.found ? c.held : heldBefore));
  }
}

}  // namespace
}  // namespace kest::edit
