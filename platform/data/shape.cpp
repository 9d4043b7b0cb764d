/*
 * Works out the plane geometry of shapes: bounds, arcs flattened to vertices, and polygon rings
 * sorted into shells and holes. The arc work rests on CircleOfArc, which turns three points into a
 * centre, a radius, a start angle and a signed sweep. SegmentBounds and DensifyPath then ask
 * OffsetAlong which quarter-turn angles fall within that sweep. GroupRings flattens its rings with
 * DensifyPath and tests nesting on the resulting vertices, not on the true arcs.
 */
#include "data/shape.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kest::platform::data {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// a mod 2pi in [0, 2pi).
double NormalizeAngle(double a) {
  a = std::fmod(a, kTwoPi);
  // fmod keeps the sign of its first argument: -pi/2 stays negative and needs a turn added to
  // become 3pi/2.
  if (a < 0) a += kTwoPi;
  return a;
}

// Offset of angle a from the arc's start along its direction, in [0, 2pi).
double OffsetAlong(const ArcCircle& c, double a) {
  // Swapping the operands for a clockwise arc makes the offset grow from 0 at the start in either
  // direction, so callers can compare it with the absolute sweep.
  return c.sweep >= 0 ? NormalizeAngle(a - c.start) : NormalizeAngle(c.start - a);
}

XY PointAt(const ArcCircle& c, double angle) {
  return {c.centre.x + c.radius * std::cos(angle), c.centre.y + c.radius * std::sin(angle)};
}

// -1 outside, 0 on the boundary, 1 inside the closed chain of vertices.
int PointInRing(XY p, const std::vector<XY>& ring) {
  bool inside = false;
  size_t n = ring.size();
  for (size_t i = 0, j = n - 1; i < n; j = i++) {
    XY a = ring[i], b = ring[j];
    double cross = (b.x - a.x) * (p.y - a.y) - (b.y - a.y) * (p.x - a.x);
    // The boundary test must come before the crossing count, which alone would put a point on an
    // edge on either side.
    if (cross == 0 && std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) &&
        std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y))
      return 0;
    // Counting an end at exactly p.y as not above makes a ray through a shared vertex count once
    // where the chain passes through it. It also skips horizontal edges, so the division below
    // never has a zero divisor.
    if ((a.y > p.y) != (b.y > p.y)) {
      double x = a.x + (p.y - a.y) * (b.x - a.x) / (b.y - a.y);
      if (p.x < x) inside = !inside;
    }
  }
  return inside ? 1 : -1;
}

double RingArea(const std::vector<XY>& ring) {
  double a = 0;
  // Starting j at the last vertex brings in the closing edge; if the chain already repeats its
  // first vertex, that pair adds zero.
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
    a += (ring[j].x * ring[i].y - ring[i].x * ring[j].y);
  return std::abs(a) / 2;
}

}  // namespace

bool Path::IsClosed() const {
  return !segments.empty() && segments.front().from == segments.back().to;
}

bool Path::HasArcs() const {
  return std::any_of(segments.begin(), segments.end(), [](const Segment& s) { return s.arc; });
}

bool Shape::IsEmpty() const {
  if (kind == ShapeKind::kPoint || kind == ShapeKind::kMultipoint) return points.empty();
  return std::all_of(paths.begin(), paths.end(), [](const Path& p) { return p.segments.empty(); });
}

bool Shape::HasArcs() const {
  return std::any_of(paths.begin(), paths.end(), [](const Path& p) { return p.HasArcs(); });
}

void Box::Add(XY p) {
  xmin = std::min(xmin, p.x);
  ymin = std::min(ymin, p.y);
  xmax = std::max(xmax, p.x);
  ymax = std::max(ymax, p.y);
}

void Box::Add(const Box& b) {
  // An empty box has its corners at infinity, and adding them as points would make this box
  // unbounded.
  if (b.IsEmpty()) return;
  Add(XY{b.xmin, b.ymin});
  Add(XY{b.xmax, b.ymax});
}

bool Box::Intersects(const Box& b) const {
  return !IsEmpty() && !b.IsEmpty() && xmin <= b.xmax && b.xmin <= xmax && ymin <= b.ymax &&
         b.ymin <= ymax;
}

bool CircleOfArc(const Segment& s, ArcCircle* c) {
  XY a = s.from, b = s.mid, e = s.to;
  if (a == e) {
    // A closed arc is a full circle whose middle point lies opposite its start.
    c->centre = {(a.x + b.x) / 2, (a.y + b.y) / 2};
    c->radius = std::hypot(a.x - b.x, a.y - b.y) / 2;
    // Negating the comparison refuses a NaN radius as well as zero.
    if (!(c->radius > 0)) return false;
    c->start = std::atan2(a.y - c->centre.y, a.x - c->centre.x);
    c->sweep = kTwoPi;
    return true;
  }
  double cross = (b.x - a.x) * (e.y - a.y) - (b.y - a.y) * (e.x - a.x);
  double scale = std::hypot(b.x - a.x, b.y - a.y) * std::hypot(e.x - a.x, e.y - a.y);
  // cross is the product of the two lengths and the sine of the angle at from, so dividing out
  // scale makes the limit independent of the arc's size. A mid equal to either end also fails
  // here.
  if (!(std::abs(cross) > 1e-12 * scale)) return false;
  double d = 2 * cross;
  // The centre relative to a, for accuracy far from the origin.
  double bx = b.x - a.x, by = b.y - a.y, ex = e.x - a.x, ey = e.y - a.y;
  double bb = bx * bx + by * by, ee = ex * ex + ey * ey;
  // For from (0,0), mid (1,1), to (2,0): cross is -2, d -4, bb 2 and ee 4, which gives the centre
  // (1,0) and radius 1. The start angle is pi, the end angle 0, and the negative cross makes the
  // sweep -pi, clockwise over the top.
  double ux = (ey * bb - by * ee) / d;
  double uy = (bx * ee - ex * bb) / d;
  c->centre = {a.x + ux, a.y + uy};
  c->radius = std::hypot(ux, uy);
  c->start = std::atan2(a.y - c->centre.y, a.x - c->centre.x);
  double end = std::atan2(e.y - c->centre.y, e.x - c->centre.x);
  if (cross > 0) {
    // The end points differ here, so equal angles come from rounding; they are taken as a full
    // turn, not as no arc.
    double sweep = NormalizeAngle(end - c->start);
    c->sweep = sweep == 0 ? kTwoPi : sweep;
  } else {
    double sweep = NormalizeAngle(c->start - end);
    c->sweep = -(sweep == 0 ? kTwoPi : sweep);
  }
  return true;
}

Box SegmentBounds(const Segment& s) {
  Box b;
  b.Add(s.from);
  b.Add(s.to);
  if (!s.arc) return b;
  ArcCircle c;
  if (!CircleOfArc(s, &c)) {
    // With no circle to follow, mid still counts, as it may lie beyond both ends.
    b.Add(s.mid);
    return b;
  }
  for (int k = 0; k < 4; ++k) {
    double angle = k * std::numbers::pi / 2;
    // An arc reaches its extremes in x and y at its ends or at a multiple of a quarter turn, so
    // only those four angles need testing.
    if (OffsetAlong(c, angle) <= std::abs(c.sweep)) b.Add(PointAt(c, angle));
  }
  return b;
}

Box ShapeBounds(const Shape& s) {
  Box b;
  for (XY p : s.points) b.Add(p);
  for (const Path& p : s.paths)
    for (const Segment& seg : p.segments) b.Add(SegmentBounds(seg));
  return b;
}

std::vector<XY> DensifyPath(const Path& p, double max_step) {
  std::vector<XY> out;
  for (const Segment& s : p.segments) {
    // Later segments add only what follows their from, relying on each one starting where the last
    // ended.
    if (out.empty()) out.push_back(s.from);
    ArcCircle c;
    if (s.arc && CircleOfArc(s, &c) && std::isfinite(c.radius) && std::isfinite(c.centre.x) &&
        std::isfinite(c.centre.y)) {
      double total = std::abs(c.sweep);
      // A sweep of 1 with a step of 0.3 gives 4 chords, with inner vertices at offsets 0.25, 0.5
      // and 0.75.
      double steps = std::ceil(total / max_step);
      // A sweep is at most a full turn; anything else (a step of zero) keeps to one chord.
      int n = steps >= 1 && steps <= 1e6 ? static_cast<int>(steps) : 1;
      std::vector<double> offsets;
      for (int i = 1; i < n; ++i) offsets.push_back(total * i / n);
      for (int k = 0; k < 4; ++k) {
        double t = OffsetAlong(c, k * std::numbers::pi / 2);
        // Both ends are left out because the stored from and to stand for them exactly.
        if (t > 0 && t < total) offsets.push_back(t);
      }
      // Steps and extremes were gathered separately and must be put back in order of travel.
      std::sort(offsets.begin(), offsets.end());
      double dir = c.sweep >= 0 ? 1 : -1;
      for (double t : offsets) out.push_back(PointAt(c, c.start + dir * t));
    } else if (s.arc && s.mid != s.from && s.mid != s.to) {
      out.push_back(s.mid);
    }
    out.push_back(s.to);
  }
  return out;
}

std::vector<std::vector<size_t>> GroupRings(const std::vector<Path>& rings) {
  constexpr double kStep = std::numbers::pi / 90;
  size_t n = rings.size();
  std::vector<std::vector<XY>> chains(n);
  std::vector<Box> boxes(n);
  std::vector<double> areas(n);
  for (size_t i = 0; i < n; ++i) {
    chains[i] = DensifyPath(rings[i], kStep);
    for (XY p : chains[i]) boxes[i].Add(p);
    areas[i] = chains[i].size() >= 3 ? RingArea(chains[i]) : 0;
  }
  // contains[i][j]: ring j lies inside ring i, judged by the first vertex of j that is not on i.
  auto inside = [&](size_t outer, size_t inner) {
    if (chains[outer].size() < 3 || chains[inner].empty()) return false;
    // This cheap test spares most distant pairs the walk over the vertices.
    if (!boxes[outer].Intersects(boxes[inner])) return false;
    for (XY p : chains[inner]) {
      int r = PointInRing(p, chains[outer]);
      if (r != 0) return r > 0;
    }
    return areas[inner] < areas[outer];  // every vertex on the other ring: the smaller is inside
  };
  // Depth counts the rings around each ring. With C inside B inside A the depths are 2, 1 and 0,
  // so A and C become shells and B a hole of A.
  std::vector<std::vector<bool>> contains(n, std::vector<bool>(n, false));
  std::vector<int> depth(n, 0);
  for (size_t i = 0; i < n; ++i)
    for (size_t j = 0; j < n; ++j)
      if (i != j && inside(i, j)) {
        contains[i][j] = true;
        ++depth[j];
      }
  std::vector<std::vector<size_t>> groups;
  std::vector<long> group_of(n, -1);
  // Shells get their groups in a pass of their own, so a hole may come before its shell in the
  // input.
  for (size_t i = 0; i < n; ++i) {
    if (depth[i] % 2 == 0) {
      group_of[i] = static_cast<long>(groups.size());
      groups.push_back({i});
    }
  }
  for (size_t i = 0; i < n; ++i) {
    if (depth[i] % 2 == 0) continue;
    long best = -1;
    for (size_t j = 0; j < n; ++j) {
      // A container one level up has an even depth, so it is a shell and its group_of is set.
      if (contains[j][i] && depth[j] == depth[i] - 1 &&
          (best < 0 || areas[j] < areas[static_cast<size_t>(best)]))
        best = static_cast<long>(j);
    }
    if (best < 0) {  // cannot happen for consistent nesting; keep the ring as a shell
      groups.push_back({i});
      continue;
    }
    groups[static_cast<size_t>(group_of[static_cast<size_t>(best)])].push_back(i);
  }
  return groups;
}

}  // namespace kest::platform::data
