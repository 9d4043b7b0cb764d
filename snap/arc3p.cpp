/*
 * Geometry of an arc given by start, middle and end points: measuring, nearest points, cutting,
 * tangents and intersections. Nothing is cached; most methods first call GetCenter, and when that
 * finds no centre they treat the arc as its straight chord. Methods that work with angles get them
 * from SweepAngles, so a parameter runs from 0 at start to 1 at end in either direction of travel.
 * Circle results cover the full circle, and IsWithinSweep tells which of them lie on the arc.
 */
#include "snap/arc3p.h"

#include <cmath>

namespace kest::edit {

int CArc3P::GetCenter(double* cx, double* cy) const noexcept {
  // The perpendicular bisectors of the chords start-middle and start-end, relative to start.
  const double ma = middle.x - start.x, mb = middle.y - start.y;
  const double ea = end.x - start.x, eb = end.y - start.y;
  // Each row holds a, b, c of ax + by + c = 0. For start (5,0), middle (0,5), end (-5,0) the rows
  // are (-5,5,-25) and (-10,0,-50), giving (-5,0) relative to start and the centre (0,0).
  const double l1[3] = {ma, mb, -(ma * ma + mb * mb) / 2};
  const double l2[3] = {ea, eb, -(ea * ea + eb * eb) / 2};
  double c[2];
  if (!SolveLines(l1, l2, c)) return 0;
  *cx = c[0] + start.x;
  *cy = c[1] + start.y;
  return 1;
}

double CArc3P::Radius() const noexcept {
  double cx, cy;
  if (!GetCenter(&cx, &cy)) return kLargestDouble;
  return Distance({cx, cy}, start);
}

// Gives -1 for counterclockwise, 1 for clockwise and 0 for nearly collinear points. Start (1,0),
// middle (0,1), end (-1,0) gives k = -2, so -1.
int CArc3P::Orientation() const noexcept {
  const double k =
      (middle.y - start.y) * (end.x - start.x) - (middle.x - start.x) * (end.y - start.y);
  if (NearlyEqual(k, 0)) return 0;
  return k < 0 ? -1 : 1;
}

int CArc3P::SweepAngles(double cx, double cy, double* a0, double* a1) const noexcept {
  const int orientation = Orientation();
  *a0 = DirectionAngle(start.x - cx, start.y - cy);
  *a1 = DirectionAngle(end.x - cx, end.y - cy);
  // Shifts the end angle by a full turn so that a1 - a0 has the sign of travel. Clockwise from 1
  // to 3 radians, a1 becomes 3 - 2π, about -3.28.
  if (orientation == 1) {
    if (*a1 > *a0) *a1 -= kTwoPi;
  } else if (*a1 < *a0) {
    *a1 += kTwoPi;
  }
  return orientation;
}

int CArc3P::Angles(double* a0, double* a1) const noexcept {
  double cx, cy;
  if (!GetCenter(&cx, &cy)) return 0;
  (void)SweepAngles(cx, cy, a0, a1);
  return 1;
}

// The result is not clamped: on a counterclockwise arc from 0 to π/2, a point at angle π gives 2.
double CArc3P::ParamOf(const CPoint2D& p) const noexcept {
  double cx, cy;
  if (!GetCenter(&cx, &cy)) return CLineSeg(start, end).ProjectParam(p);
  double a0, a1;
  const int orientation = SweepAngles(cx, cy, &a0, &a1);
  double ap = DirectionAngle(p.x - cx, p.y - cy);
  if (orientation == 1) {
    if (ap > a0) ap -= kTwoPi;
  } else if (ap < a0) {
    ap += kTwoPi;
  }
  return (ap - a0) / (a1 - a0);
}

int CArc3P::PointAt(double t, CPoint2D* out) const noexcept {
  if (!(t >= 0 && t <= 1)) return 0;
  double cx, cy;
  if (!GetCenter(&cx, &cy)) {
    out->x = (1 - t) * start.x + t * end.x;
    out->y = (1 - t) * start.y + t * end.y;
    return 1;
  }
  double a0, a1;
  (void)SweepAngles(cx, cy, &a0, &a1);
  const double angle = a0 + t * (a1 - a0);
  const double r = Distance({cx, cy}, end);
  out->x = cx + r * std::cos(angle);
  out->y = cy + r * std::sin(angle);
  return 1;
}

double CArc3P::Length() const noexcept {
  double cx, cy;
  if (!GetCenter(&cx, &cy)) return Distance(start, end);
  double a0, a1;
  (void)SweepAngles(cx, cy, &a0, &a1);
  return Distance(start, {cx, cy}) * std::fabs(a0 - a1);
}

double CArc3P::NearestOnCircle(const CPoint2D& p, CPoint2D* foot) const noexcept {
  double cx, cy;
  if (!GetCenter(&cx, &cy)) return CLineSeg(start, end).NearestPoint(p, foot);
  const double sx = start.x - cx, sy = start.y - cy;
  const double px = p.x - cx, py = p.y - cy;
  const double r2 = sx * sx + sy * sy;
  const double q2 = px * px + py * py;
  // The centre is equally far from the whole circle and has no direction to scale, so the middle
  // point is chosen.
  if (NearlyEqual(q2, 0)) {
    *foot = middle;
    return std::sqrt(r2);
  }
  // Scales the vector from the centre to length r: with centre (0,0) and r = 5, (6,8) gives f =
  // 0.5 and foot (3,4).
  const double f = std::sqrt(r2 / q2);
  *foot = {cx + px * f, cy + py * f};
  return Distance(p, *foot);
}

// Expects q on the circle. The chord splits the circle in two, so a segment from middle to q that
// crosses the chord ends on the other side. An end point itself may count as outside; DistanceTo
// then picks that same end.
int CArc3P::IsWithinSweep(const CPoint2D& q) const noexcept {
  double t[2];
  if (CLineSeg(start, end).IntersectParams(CLineSeg(middle, q), t) && t[0] >= 0 && t[0] <= 1 &&
      t[1] >= 0 && t[1] <= 1) {
    return 0;
  }
  return 1;
}

double CArc3P::DistanceTo(const CPoint2D& p, CPoint2D* foot) const noexcept {
  const double d = NearestOnCircle(p, foot);
  if (d == kLargestDouble || IsWithinSweep(*foot) == 1) return d;
  const double sx = start.x - p.x, sy = start.y - p.y;
  const double ex = end.x - p.x, ey = end.y - p.y;
  *foot = (sx * sx + sy * sy >= ex * ex + ey * ey) ? end : start;
  return Distance(p, *foot);
}

int CArc3P::SubArc(double t1, double t2, CArc3P* out) const noexcept {
  if (!(t1 >= 0 && t1 <= 1 && t2 >= 0 && t2 <= 1)) return 0;
  CArc3P piece;
  (void)PointAt(t1, &piece.start);
  (void)PointAt(t2, &piece.end);
  piece.middle = (piece.start + piece.end) / 2;
  // A piece without length is still written to out, though the result is 0; parameters out of
  // range leave out untouched.
  if (piece.start == piece.end) {
    *out = piece;
    return 0;
  }
  double cx, cy;
  if (GetCenter(&cx, &cy)) (void)PointAt((t1 + t2) / 2, &piece.middle);
  *out = piece;
  return 1;
}

void CArc3P::StartTangentLine(CLineSeg* out) const noexcept {
  double cx, cy;
  CLineSeg line;
  line.start = start;
  if (GetCenter(&cx, &cy)) {
    const double vx = -(start.y - cy), vy = start.x - cx;
    line.end = {start.x + vx, start.y + vy};
    // The first try points counterclockwise. If it falls across the chord from middle, the arc
    // runs clockwise and the direction is reversed.
    if (IsWithinSweep(line.end) == 0) line.end = {start.x - vx, start.y - vy};
  } else {
    line.end = end;
  }
  *out = line;
}

void CArc3P::EndTangentLine(CLineSeg* out) const noexcept {
  double cx, cy;
  CLineSeg line;
  line.end = end;
  if (GetCenter(&cx, &cy)) {
    const double vx = -(end.y - cy), vy = end.x - cx;
    line.start = {end.x + vx, end.y + vy};
    if (IsWithinSweep(line.start) == 0) line.start = {end.x - vx, end.y - vy};
  } else {
    line.start = start;
  }
  *out = line;
}

// The parameters belong to line, not to the arc, and are checked against neither the line's ends
// nor the sweep. With centre (0,0), r = 5 and a line from (-10,0) to (10,0), 400t² - 400t + 75 = 0
// gives 0.25 and 0.75.
int CArc3P::IntersectLineParams(const CLineSeg& line, double t[2]) const noexcept {
  double cx, cy;
  if (!GetCenter(&cx, &cy)) {
    double p[2];
    if (!CLineSeg(start, end).IntersectParams(line, p)) return 0;
    t[0] = p[1];
    return 1;
  }
  const CPoint2D& s = line.start;
  const double dx = line.end.x - s.x, dy = line.end.y - s.y;
  const double a = dx * dx + dy * dy;
  const double b = 2 * (dx * (s.x - cx) + dy * (s.y - cy));
  // |S - c|^2 - r^2 without forming the squares.
  const double c =
      (s.x - start.x) * (s.x - cx + start.x - cx) + (s.y - start.y) * (s.y - cy + start.y - cy);
  return SolveQuadratic(a, b, c, t);
}

int CArc3P::IntersectCircles(const CArc3P& other, CPoint2D out[2]) const noexcept {
  double c1x, c1y, c2x, c2y;
  if (!GetCenter(&c1x, &c1y)) {
    const CLineSeg chord(start, end);
    double t[2];
    const int n = other.IntersectLineParams(chord, t);
    if (n <= 0) return 0;
    (void)chord.PointAt(t[0], &out[0]);
    if (n == 2) (void)chord.PointAt(t[1], &out[1]);
    return n;
  }
  // Swapping the roles puts the straight arc first, so the call recurses only once.
  if (!other.GetCenter(&c2x, &c2y)) return other.IntersectCircles(*this, out);

  const double s1x = start.x - c1x, s1y = start.y - c1y;
  const double s2x = other.start.x - c2x, s2y = other.start.y - c2y;
  const double r1sq = s1x * s1x + s1y * s1y;
  const double r2sq = s2x * s2x + s2y * s2y;

  if (NearlyEqual(c1x, c2x) && NearlyEqual(c1y, c2y)) {
    if (!NearlyEqual(r1sq, r2sq)) return 0;
    // One circle: the end points of each arc that lie inside the other arc. More than two can
    // fit when the arcs overlap at both ends; the first two in this order are kept.
    int n = 0;
    const auto take = [&](const CPoint2D& p, const CArc3P& arc) {
      if (n < 2 && p != arc.start && p != arc.end && arc.IsWithinSweep(p)) out[n++] = p;
    };
    take(other.start, *this);
    take(other.end, *this);
    take(start, other);
    take(end, other);
    return n;
  }

  // With the origin midway between the centres, subtracting the circle equations gives a line and
  // adding them a circle about the origin. Centres (0,0) and (6,0) with radii 5 give x = 0 and
  // radius² 16, hence (3,4) and (3,-4). Neither sweep is checked here.
  const double hx = (c1x - c2x) / 2, hy = (c1y - c2y) / 2;
  const double ox = (c1x + c2x) / 2, oy = (c1y + c2y) / 2;
  double xs[2], ys[2];
  const int n =
      IntersectLineCircle(hx, hy, (r1sq - r2sq) / 4, (r1sq + r2sq) / 2 - hx * hx - hy * hy, xs, ys);
  if (n == 0) return 0;
  out[0] = {ox + xs[0], oy + ys[0]};
  out[1] = {ox + xs[1], oy + ys[1]};
  return n;
}

}  // namespace kest::edit
