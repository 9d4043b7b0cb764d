/*
 * Computes on segments by first asking CircleOf for a circle: when it gives one the arc formulas
 * run, and when it gives none, for a line or a degenerate arc, the straight chord from start to
 * end is used. Arc positions are handled as offsets travelled from the start angle in the sweep's
 * direction, which lets both directions share the same code. Intersect proposes candidate points
 * and keeps those that NearestOn finds close enough to both segments. The functions hold no state
 * between calls.
 */
#include "geometry/plane.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kest::plane {
namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// An angle in [0, 2 pi).
double Normalize(double a) {
  // fmod keeps the sign of a, hence the shift for negatives. Adding a full turn to something like
  // -1e-20 rounds to exactly 2 pi, which the last test folds back to 0 to keep the range
  // half-open.
  double r = std::fmod(a, kTwoPi);
  if (r < 0) r += kTwoPi;
  if (r >= kTwoPi) r = 0;
  return r;
}

// The angle travelled from a0 to a in the arc's direction, in [0, 2 pi).
double Offset(const ArcCircle& c, double a) {
  // For a start angle of pi/2 and an angle of 0, a clockwise arc has travelled pi/2, a
  // counter-clockwise one 3 pi/2.
  return c.sweep >= 0 ? Normalize(a - c.a0) : Normalize(c.a0 - a);
}

double AngleOf(const Pt& c, const Pt& p) {
  return std::atan2(p.y - c.y, p.x - c.x);
}

Nearest NearestOnLine(const Pt& a, const Pt& b, const Pt& p) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  double t = 0;
  // A zero-length line keeps t at 0 and so answers with its start, without dividing by zero.
  if (len2 > 0) t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0);
  // At either end the stored point is returned as it is, so rounding cannot move it off the
  // vertex.
  Pt q = t == 0 ? a : t == 1 ? b : Pt{a.x + t * dx, a.y + t * dy};
  return {q, t * std::sqrt(len2), Dist(p, q)};
}

// Line parameters (0..1) where the line a-b meets the circle.
std::vector<double> LineCircle(const Pt& a, const Pt& b, const ArcCircle& c) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double fx = a.x - c.c.x, fy = a.y - c.c.y;
  const double A = dx * dx + dy * dy;
  const double B = 2 * (fx * dx + fy * dy);
  // Putting a + t(b - a) into the circle's equation gives A t^2 + B t + C = 0. For (-2,0) to (2,0)
  // and the unit circle at the origin, A = 16, B = -16, C = 3, so t is 0.25 and 0.75. Roots
  // outside 0..1 are returned too; Intersect sorts them out by distance.
  const double C = fx * fx + fy * fy - c.r * c.r;
  std::vector<double> ts;
  if (A == 0) return ts;
  double disc = B * B - 4 * A * C;
  // The discriminant equals 4A(r^2 - h^2), with h the line's distance from the centre, so this
  // tolerance is relative to r^2. Within it the line counts as tangent and gives one root.
  const double tol = 4 * A * c.r * c.r * 1e-20;
  if (disc < -tol) return ts;
  if (disc <= tol) {
    ts.push_back(-B / (2 * A));
  } else {
    const double s = std::sqrt(disc);
    ts.push_back((-B - s) / (2 * A));
    ts.push_back((-B + s) / (2 * A));
  }
  return ts;
}

// The first of several near-equal points wins, which lets Intersect offer the same point by more
// than one route.
void AddUnique(std::vector<Crossing>* out, const Crossing& c, double eps) {
  for (const Crossing& e : *out)
    if (Dist(e.point, c.point) <= eps) return;
  out->push_back(c);
}

}  // namespace

void Box::Add(const Pt& p) {
  // The first point replaces the zero bounds; otherwise the box would also stretch to the origin.
  if (!set) {
    xmin = xmax = p.x;
    ymin = ymax = p.y;
    set = true;
    return;
  }
  xmin = std::min(xmin, p.x);
  ymin = std::min(ymin, p.y);
  xmax = std::max(xmax, p.x);
  ymax = std::max(ymax, p.y);
}

void Box::Add(const Box& b) {
  // An unset box still holds zeros, and adding its corners would pull in the origin.
  if (!b.set) return;
  Add(Pt{b.xmin, b.ymin});
  Add(Pt{b.xmax, b.ymax});
}

bool Box::Contains(const Pt& p) const {
  return set && p.x >= xmin && p.x <= xmax && p.y >= ymin && p.y <= ymax;
}

Box Box::Grown(double d) const {
  if (!set) return *this;
  return Box{xmin - d, ymin - d, xmax + d, ymax + d, true};
}

double Box::Extent() const {
  return set ? std::max(xmax - xmin, ymax - ymin) : 0.0;
}

double Dist(const Pt& a, const Pt& b) {
  return std::hypot(a.x - b.x, a.y - b.y);
}

double Cross(const Pt& o, const Pt& a, const Pt& b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

bool ArcCircle::Covers(double angle) const {
  const double off = Offset(*this, angle);
  // The small slack lets the arc's own end count although its angle was reached by a different
  // rounding.
  return off <= std::abs(sweep) * (1 + 1e-15);
}

Pt ArcCircle::At(double angle) const {
  return Pt{c.x + r * std::cos(angle), c.y + r * std::sin(angle)};
}

bool HasCoincidentPoints(const Pt& a, const Pt& m, const Pt& b) {
  return a == m || m == b || a == b;
}

bool IsCollinear(const Pt& a, const Pt& m, const Pt& b) {
  // Both sides are multiplied by the chord to avoid a root and a division. With a chord of 10, a
  // through point up to 1e-7 from the line is collinear.
  const double chord2 = (b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y);
  // |cross| / chord is the through point's distance from the chord line.
  return std::abs(Cross(a, m, b)) <= kCollinearRatio * chord2;
}

bool IsDegenerateArc(const Seg& s) {
  return HasCoincidentPoints(s.from, s.mid, s.to) || IsCollinear(s.from, s.mid, s.to);
}

std::optional<ArcCircle> CircleOf(const Seg& s) {
  if (!s.arc || IsDegenerateArc(s)) return std::nullopt;
  // The centre is solved relative to the start point, which keeps digits when coordinates are
  // large. For (1,0), (0,1), (-1,0): d = 4, b2 = 2, c2 = 4, so the offset is (-1,0), the centre
  // (0,0) and the radius 1.
  const Pt& a = s.from;
  const double bx = s.mid.x - a.x, by = s.mid.y - a.y;
  const double cx = s.to.x - a.x, cy = s.to.y - a.y;
  const double d = 2 * (bx * cy - by * cx);
  if (d == 0) return std::nullopt;
  const double b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  const double ux = (cy * b2 - by * c2) / d;
  const double uy = (bx * c2 - cx * b2) / d;
  ArcCircle c;
  c.c = Pt{a.x + ux, a.y + uy};
  c.r = std::hypot(ux, uy);
  c.a0 = AngleOf(c.c, s.from);
  const double a2 = AngleOf(c.c, s.to);
  // A left turn through the middle point means counter-clockwise. The example above turns left and
  // gets a sweep of +pi; the same points reversed give -pi.
  if (Cross(s.from, s.mid, s.to) > 0)
    c.sweep = Normalize(a2 - c.a0);
  else
    c.sweep = -Normalize(c.a0 - a2);
  if (c.sweep == 0) return std::nullopt;
  return c;
}

Pt AngularMidpoint(const Pt& a, const Pt& m, const Pt& b) {
  auto c = CircleOf(Seg::Arc(a, m, b));
  if (!c) return m;
  return c->At(c->a0 + c->sweep / 2);
}

Box BoxOf(const Seg& s) {
  Box box;
  box.Add(s.from);
  box.Add(s.to);
  if (auto c = CircleOf(s)) {
    const double half = std::numbers::pi / 2;
    // An arc can reach beyond its ends only at the four axis directions. The upper half of a unit
    // circle has both ends at y = 0, and it is the test at pi/2 that raises the top to 1.
    for (int k = 0; k < 4; ++k) {
      const double a = k * half;
      if (!c->Covers(a)) continue;
      // The extreme points exactly: centre plus or minus the radius on one axis.
      const Pt p = k == 0   ? Pt{c->c.x + c->r, c->c.y}
                   : k == 1 ? Pt{c->c.x, c->c.y + c->r}
                   : k == 2 ? Pt{c->c.x - c->r, c->c.y}
                            : Pt{c->c.x, c->c.y - c->r};
      box.Add(p);
    }
  }
  return box;
}

double LengthOf(const Seg& s) {
  if (auto c = CircleOf(s)) return c->r * std::abs(c->sweep);
  return Dist(s.from, s.to);
}

Nearest NearestOn(const Seg& s, const Pt& p) {
  auto c = CircleOf(s);
  if (!c) return NearestOnLine(s.from, s.to, p);
  const double dc = Dist(p, c->c);
  // The centre has no direction, and every point of the arc is equally far from it, so that case
  // falls through to the ends.
  if (dc > 0) {
    const double a = AngleOf(c->c, p);
    if (c->Covers(a)) {
      const double off = Offset(*c, a);
      return {c->At(a), c->r * off, std::abs(dc - c->r)};
    }
  }
  const double d0 = Dist(p, s.from), d1 = Dist(p, s.to);
  // A tie goes to the start, so the reported length is then 0.
  if (d1 < d0) return {s.to, c->r * std::abs(c->sweep), d1};
  return {s.from, 0.0, d0};
}

double DistanceSquared(const Seg& s, const Pt& p) {
  if (s.arc) {
    if (CircleOf(s)) {
      const double d = NearestOn(s, p).distance;
      return d * d;
    }
  }
  // Degenerate arcs arrive here too and are measured along their chord.
  const double dx = s.to.x - s.from.x, dy = s.to.y - s.from.y;
  const double len2 = dx * dx + dy * dy;
  double t = 0;
  if (len2 > 0) t = std::clamp(((p.x - s.from.x) * dx + (p.y - s.from.y) * dy) / len2, 0.0, 1.0);
  const double qx = t == 1 ? s.to.x : s.from.x + t * dx, qy = t == 1 ? s.to.y : s.from.y + t * dy;
  return (p.x - qx) * (p.x - qx) + (p.y - qy) * (p.y - qy);
}

std::pair<Seg, Seg> SplitAt(const Seg& s, double along) {
  auto c = CircleOf(s);
  if (!c) {
    const double len = Dist(s.from, s.to);
    const double t = len > 0 ? std::clamp(along / len, 0.0, 1.0) : 0.0;
    const Pt p{s.from.x + t * (s.to.x - s.from.x), s.from.y + t * (s.to.y - s.from.y)};
    return {Seg::Line(s.from, p), Seg::Line(p, s.to)};
  }
  const double dir = c->sweep >= 0 ? 1.0 : -1.0;
  const double total = std::abs(c->sweep);
  // Clamping turns a length beyond either end into a zero-length piece instead of running past the
  // arc.
  const double off = std::clamp(along / c->r, 0.0, total);
  const double am = c->a0 + dir * off;
  const Pt p = c->At(am);
  // On a half circle split at its middle, the through points lie pi/4 and 3 pi/4 from the start.
  // The outer ends are reused unchanged, so the pieces still join their neighbours exactly.
  return {Seg::Arc(s.from, c->At(c->a0 + dir * off / 2), p),
          Seg::Arc(p, c->At(am + dir * (total - off) / 2), s.to)};
}

std::vector<Crossing> Intersect(const Seg& a, const Seg& b) {
  std::vector<Crossing> out;
  const Box ba = BoxOf(a), bb = BoxOf(b);
  Box all = ba;
  all.Add(bb);
  // The tolerance grows with the coordinates: at a scale of 1e6 it is 1.6e-5.
  const double eps = kOnCurveRatio * ScaleOf(a.from, all) * 16;
  if (ba.xmin - eps > bb.xmax || bb.xmin - eps > ba.xmax || ba.ymin - eps > bb.ymax ||
      bb.ymin - eps > ba.ymax)
    return out;
  // A candidate point counts when it lies on both curves; its curve lengths come from the
  // nearest-point routine, which is exact on both kinds.
  auto consider = [&](const Pt& p) {
    Nearest na = NearestOn(a, p), nb = NearestOn(b, p);
    if (na.distance <= eps && nb.distance <= eps) AddUnique(&out, {p, na.along, nb.along}, eps);
  };
  auto ca = CircleOf(a), cb = CircleOf(b);
  if (!ca && !cb) {
    const Pt& p = a.from;
    const double rx = a.to.x - p.x, ry = a.to.y - p.y;
    const double sx = b.to.x - b.from.x, sy = b.to.y - b.from.y;
    const double den = rx * sy - ry * sx;
    const double qpx = b.from.x - p.x, qpy = b.from.y - p.y;
    // The cross product divided by both lengths is the sine of the angle between the lines. Below
    // 1e-14 they count as parallel and only the ends are tried.
    if (std::abs(den) > 1e-300 && std::abs(den) > 1e-14 * std::hypot(rx, ry) * std::hypot(sx, sy)) {
      const double t = (qpx * sy - qpy * sx) / den;
      consider(Pt{p.x + t * rx, p.y + t * ry});
    }
    // Collinear overlaps (and touching ends) show as ends lying on the other segment.
    consider(a.from);
    consider(a.to);
    consider(b.from);
    consider(b.to);
  } else if (ca && cb) {
    const double d = Dist(ca->c, cb->c);
    // On the same circle the crossing formula would divide by a distance near zero, so only the
    // ends can mark an overlap.
    if (d <= eps && std::abs(ca->r - cb->r) <= eps) {
      consider(a.from);
      consider(a.to);
      consider(b.from);
      consider(b.to);
    } else if (d > 0 && d <= ca->r + cb->r + eps && d >= std::abs(ca->r - cb->r) - eps) {
      // x runs from the first centre along the line of centres to the common chord, and h is half
      // that chord. Radii of 5 with centres 6 apart give x = 3 and h = 4. Near tangency the square
      // may dip below zero and is held at 0.
      const double x = (d * d + ca->r * ca->r - cb->r * cb->r) / (2 * d);
      const double h = std::sqrt(std::max(0.0, ca->r * ca->r - x * x));
      const double ux = (cb->c.x - ca->c.x) / d, uy = (cb->c.y - ca->c.y) / d;
      const Pt m{ca->c.x + x * ux, ca->c.y + x * uy};
      consider(Pt{m.x - h * uy, m.y + h * ux});
      if (h > 0) consider(Pt{m.x + h * uy, m.y - h * ux});
    }
    // Ends are tried as well because a computed crossing may miss a shared end by rounding.
    consider(a.from);
    consider(a.to);
    consider(b.from);
    consider(b.to);
  } else {
    // A degenerate arc has no circle, so it plays the line's part here.
    const Seg& line = ca ? b : a;
    const ArcCircle& circle = ca ? *ca : *cb;
    for (double t : LineCircle(line.from, line.to, circle))
      consider(Pt{line.from.x + t * (line.to.x - line.from.x),
                  line.from.y + t * (line.to.y - line.from.y)});
    consider(a.from);
    consider(a.to);
    consider(b.from);
    consider(b.to);
  }
  std::sort(out.begin(), out.end(),
            [](const Crossing& l, const Crossing& r) { return l.alongA < r.alongA; });
  return out;
}

void Densify(const Seg& s, double sagitta, int maxChords, std::vector<Pt>* out) {
  auto c = CircleOf(s);
  if (!c) {
    out->push_back(s.to);
    return;
  }
  const double sweep = std::abs(c->sweep);
  double n;
  if (sagitta <= 0) {
    n = maxChords;
  } else {
    // A chord spanning angle t has sagitta r(1 - cos(t/2)), solved here for t. Radius 1 and
    // sagitta 0.5 give 2 pi/3, so a half circle needs 2 chords, which the floor below raises to 8.
    // The min keeps acos within its domain.
    const double step = 2 * std::acos(1 - std::min(sagitta / c->r, 1.0));
    n = std::ceil(sweep / step);
  }
  // At least sixteen chords a full turn, so a coarse sagitta never collapses an arc to its chord.
  n = std::max(n, std::ceil(sweep / (std::numbers::pi / 8)));
  // A tiny sagitta can make the step 0 and n infinite, so n is clamped as a double before the cast
  // to int.
  const int chords =
      static_cast<int>(std::clamp(n, 1.0, static_cast<double>(std::max(1, maxChords))));
  for (int i = 1; i < chords; ++i) out->push_back(c->At(c->a0 + c->sweep * i / chords));
  // The stored end is used, not a computed one, so the next segment starts on the very same
  // vertex.
  out->push_back(s.to);
}

int RayCrossings(const Seg& s, const Pt& p) {
  auto edge = [&](const Pt& a, const Pt& b, auto&& xAt) -> int {
    // An end level with p counts as below it. With p.y = 5, an edge from 0 to 5 gives no crossing
    // and the next, from 5 to 10, gives one. Horizontal edges stop here, so the division for lines
    // never meets zero height.
    if ((a.y > p.y) == (b.y > p.y)) return 0;
    return xAt() > p.x ? 1 : 0;
  };
  auto c = CircleOf(s);
  if (!c) {
    return edge(s.from, s.to, [&] {
      return s.from.x + (p.y - s.from.y) * (s.to.x - s.from.x) / (s.to.y - s.from.y);
    });
  }
  // Pieces of the arc that are monotone in y: split at its top and bottom points.
  struct Piece {
    Pt a, b;
    double midAngle;
  };
  std::vector<double> cuts;  // offsets along the sweep
  const double total = std::abs(c->sweep);
  for (double a : {std::numbers::pi / 2, -std::numbers::pi / 2}) {
    const double off = Offset(*c, a);
    // Cuts at the very ends are left out, as they would only add empty pieces.
    if (off > 0 && off < total) cuts.push_back(off);
  }
  std::sort(cuts.begin(), cuts.end());
  const double dir = c->sweep >= 0 ? 1.0 : -1.0;
  std::vector<Piece> pieces;
  double prevOff = 0;
  Pt prev = s.from;
  for (size_t i = 0; i <= cuts.size(); ++i) {
    const double off = i < cuts.size() ? cuts[i] : total;
    Pt q;
    if (i < cuts.size()) {
      // The exact top or bottom point.
      const double a = c->a0 + dir * off;
      q = Pt{c->c.x, std::sin(a) > 0 ? c->c.y + c->r : c->c.y - c->r};
    } else {
      q = s.to;
    }
    pieces.push_back({prev, q, c->a0 + dir * (prevOff + off) / 2});
    prev = q;
    prevOff = off;
  }
  int n = 0;
  for (const Piece& piece : pieces) {
    n += edge(piece.a, piece.b, [&] {
      const double dy = p.y - c->c.y;
      const double h = std::sqrt(std::max(0.0, c->r * c->r - dy * dy));
      // A piece between top and bottom stays on one side of the centre, and its middle angle tells
      // which. For the upper unit half circle and p = (0, 0.5), the right piece meets the ray at x
      // = 0.866 and counts; the left one, at -0.866, does not.
      return std::cos(piece.midAngle) > 0 ? c->c.x + h : c->c.x - h;
    });
  }
  return n;
}

double ScaleOf(const Pt& p, const Box& b) {
  // The floor of 1 keeps the tolerance from vanishing near the origin.
  double s = std::max({1.0, std::abs(p.x), std::abs(p.y)});
  if (b.set)
    s = std::max(
        {s, std::abs(b.xmin), std::abs(b.xmax), std::abs(b.ymin), std::abs(b.ymax), b.Extent()});
  return s;
}

}  // namespace kest::plane
