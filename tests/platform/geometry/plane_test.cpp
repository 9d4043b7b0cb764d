// The plane arithmetic shared with the topology engine: intersections, splitting and the
// densification of arcs.
#include "geometry/plane.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using kest::plane::Pt;
using kest::plane::Seg;

// Gives the point at an angle measured counterclockwise from the positive x axis.
Pt OnUnitCircle(double degrees) {
  const double a = degrees * std::numbers::pi / 180;
  return {std::cos(a), std::sin(a)};
}

TEST(Plane, Intersections) {
  // The expected points are compared by index, so Intersect must return them sorted by distance
  // along the first curve. Where two curves overlap, the expected result is the two ends of the
  // shared stretch: lines over 0..4 and 1..6 give (1, 0) and (4, 0), and arcs over 0..180 and
  // 90..270 degrees give the points at 90 and 180.
  struct Case {
    const char* name;
    Seg a, b;
    std::vector<Pt> points;  // in order along a
  };
  const Seg upperHalf = Seg::Arc({1, 0}, {0, 1}, {-1, 0});
  const Case cases[] = {
      {"crossing lines", Seg::Line({0, 0}, {2, 2}), Seg::Line({0, 2}, {2, 0}), {{1, 1}}},
      {"lines apart", Seg::Line({0, 0}, {1, 0}), Seg::Line({0, 1}, {1, 1}), {}},
      {"lines meeting at an end", Seg::Line({0, 0}, {1, 0}), Seg::Line({1, 0}, {1, 5}), {{1, 0}}},
      {"collinear overlap", Seg::Line({0, 0}, {4, 0}), Seg::Line({1, 0}, {6, 0}), {{1, 0}, {4, 0}}},
      {"a line through an arc twice",
       Seg::Line({-2, 0.5}, {2, 0.5}),
       upperHalf,
       {{-std::sqrt(0.75), 0.5}, {std::sqrt(0.75), 0.5}}},
      {"a line touching the top", Seg::Line({-1, 1}, {1, 1}), upperHalf, {{0, 1}}},
      {"a line below the arc's sweep", Seg::Line({-2, -0.5}, {2, -0.5}), upperHalf, {}},
      {"two arcs", upperHalf, Seg::Arc({0, 0}, {1, 1}, {2, 0}), {{0.5, std::sqrt(0.75)}}},
      {"arcs of one circle overlapping",
       upperHalf,
       Seg::Arc(OnUnitCircle(90), OnUnitCircle(200), OnUnitCircle(270)),
       {OnUnitCircle(90), OnUnitCircle(180)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = kest::plane::Intersect(c.a, c.b);
    ASSERT_EQ(c.points.size(), got.size());
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(c.points[i].x, got[i].point.x, 1e-12);
      EXPECT_NEAR(c.points[i].y, got[i].point.y, 1e-12);
      // The lengths along each curve lead back to the point.
      auto [a0, a1] = kest::plane::SplitAt(c.a, got[i].alongA);
      // Splitting at the reported length must end the first piece at the intersection, which ties
      // Intersect and SplitAt to the same measure of length. This also covers hits at an end,
      // where one piece has no length.
      EXPECT_NEAR(0, kest::plane::Dist(a0.to, got[i].point), 1e-9);
      auto [b0, b1] = kest::plane::SplitAt(c.b, got[i].alongB);
      EXPECT_NEAR(0, kest::plane::Dist(b0.to, got[i].point), 1e-9);
    }
  }
}

TEST(Plane, SplitKeepsArcsOnTheirCircle) {
  const Seg arc = Seg::Arc(OnUnitCircle(10), OnUnitCircle(60), OnUnitCircle(170));
  const double quarter = std::numbers::pi / 2;
  // On a unit circle arc length equals the angle in radians, so 90 - 10 = 80 degrees from the
  // start lands on (0, 1).
  auto [a, b] = kest::plane::SplitAt(arc, quarter - 10 * std::numbers::pi / 180);
  EXPECT_TRUE(a.arc && b.arc);
  EXPECT_NEAR(0, kest::plane::Dist(a.to, {0, 1}), 1e-12);
  EXPECT_EQ(arc.from, a.from);
  EXPECT_EQ(arc.to, b.to);
  // The original through point at 60 degrees lies in the first piece (10 to 90) but not in the
  // second (90 to 170), so the second needs a new one on the same circle.
  for (const Seg& s : {a, b}) EXPECT_NEAR(1, std::hypot(s.mid.x, s.mid.y), 1e-12);
  EXPECT_NEAR(kest::plane::LengthOf(arc), kest::plane::LengthOf(a) + kest::plane::LengthOf(b),
              1e-12);
}

TEST(Plane, DensifyHonoursTheSagittaAndTheCap) {
  const Seg half = Seg::Arc({10, 0}, {0, 10}, {-10, 0});  // radius 10, sweep pi
  struct Case {
    const char* name;
    double sagitta;
    int cap;
    // Worked out from the formula, fine gives 112 chords. The coarse row would need only 2, since
    // acos(0.5) is 60 degrees, and is raised to 8; the last would need over 100,000 and is cut to
    // 100.
    size_t chords;
  };
  // ceil(pi / (2 acos(1 - s / r))); never fewer than eight for a half turn.
  const Case cases[] = {
      {"fine", 1e-3, 4096,
       static_cast<size_t>(std::ceil(std::numbers::pi / (2 * std::acos(1 - 1e-4))))},
      {"coarse keeps a floor", 5, 4096, 8},
      {"capped", 1e-9, 100, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Pt> pts;
    kest::plane::Densify(half, c.sagitta, c.cap, &pts);
    // Densify leaves out the start point, so the number of points equals the number of chords.
    ASSERT_EQ(c.chords, pts.size());
    EXPECT_EQ(half.to, pts.back());
    // The first chord starts at the arc's own start, which is not in the list.
    Pt prev = half.from;
    for (const Pt& p : pts) {
      // Every chord's midpoint lies within the sagitta of the circle (unless capped).
      const Pt m{(prev.x + p.x) / 2, (prev.y + p.y) / 2};
      if (c.cap > 100) {
        EXPECT_LE(10 - std::hypot(m.x, m.y), c.sagitta * (1 + 1e-9));
      }
      EXPECT_NEAR(10, std::hypot(p.x, p.y), 1e-12);
      prev = p;
    }
  }
}

}  // namespace
