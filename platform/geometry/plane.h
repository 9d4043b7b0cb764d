// The platform's plane arithmetic: points, boxes, straight segments and three-point circular arcs,
// with exact envelopes, distances, nearest points, point-in-area tests, intersections and the one
// densification routine that feeds arc-less libraries. Plain values, no component objects; the
// geometry component and the topology engine share it.
#pragma once

#include <optional>
#include <vector>

namespace kest::plane {

struct Pt {
  double x = 0;
  double y = 0;
  friend bool operator==(const Pt&, const Pt&) = default;
};

// A rectangle; `set` is false for the box of nothing.
struct Box {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  bool set = false;
  void Add(const Pt& p);
  void Add(const Box& b);
  bool Contains(const Pt& p) const;  // inclusive
  // The box grown by d on every side.
  Box Grown(double d) const;
  double Extent() const;  // the larger of width and height
};

// A straight segment or a circular arc through `mid`, from `from` to `to`.
struct Seg {
  Pt from;
  Pt mid;  // the through point of an arc; unused for a line
  Pt to;
  bool arc = false;
  friend bool operator==(const Seg&, const Seg&) = default;

  static Seg Line(const Pt& a, const Pt& b) { return Seg{a, Pt{}, b, false}; }
  static Seg Arc(const Pt& a, const Pt& m, const Pt& b) { return Seg{a, m, b, true}; }
};

// Relative tolerances of the arithmetic.
// Three points are collinear when the through point's distance from the chord is at most this
// fraction of the chord length.
constexpr double kCollinearRatio = 1e-8;
// A point is on a curve when its distance is at most this fraction of the coordinates' scale.
constexpr double kOnCurveRatio = 1e-12;

double Dist(const Pt& a, const Pt& b);
double Cross(const Pt& o, const Pt& a, const Pt& b);  // (a - o) x (b - o)

// The circle of an arc: centre, radius, start angle and signed sweep (counter-clockwise
// positive, |sweep| < 2 pi).
struct ArcCircle {
  Pt c;
  double r = 0;
  double a0 = 0;
  double sweep = 0;
  // True when angle lies within the sweep (ends included).
  bool Covers(double angle) const;
  Pt At(double angle) const;
};

// Degeneracy of three points: two coincide exactly, or they are collinear relative to the
// chord. A degenerate arc is treated as the straight line from `from` to `to` everywhere.
bool HasCoincidentPoints(const Pt& a, const Pt& m, const Pt& b);
bool IsCollinear(const Pt& a, const Pt& m, const Pt& b);
bool IsDegenerateArc(const Seg& s);
// The circle of a non-degenerate arc; nullopt for a degenerate one.
std::optional<ArcCircle> CircleOf(const Seg& s);
// The angular midpoint of the arc from a through m to b (m itself when degenerate).
Pt AngularMidpoint(const Pt& a, const Pt& m, const Pt& b);

// Exact bounds: an arc by its ends and the extreme points of its circle within the sweep.
Box BoxOf(const Seg& s);
double LengthOf(const Seg& s);

struct Nearest {
  Pt point;          // the nearest point of the segment
  double along = 0;  // curve length from the start to it
  double distance = 0;
};
// The exact nearest point of s to p.
Nearest NearestOn(const Seg& s, const Pt& p);

// The squared distance from p to s: for a line without a square root, for an arc the square of
// the exact distance. Cheap enough to scan long parts with.
double DistanceSquared(const Seg& s, const Pt& p);

// Splits s at the curve length `along` (0 < along < length): the two pieces, arcs staying arcs
// with angular-midpoint through points.
std::pair<Seg, Seg> SplitAt(const Seg& s, double along);

// Up to two intersection points of a and b with their curve lengths along each; overlapping
// collinear or co-circular pieces give the ends of the overlap.
struct Crossing {
  Pt point;
  double alongA = 0;
  double alongB = 0;
};
std::vector<Crossing> Intersect(const Seg& a, const Seg& b);

// Chords of s for a maximum sagitta: the points after `from` up to and including `to`. The
// chord count is ceil(|sweep| / (2 acos(1 - sagitta / r))), at least 1 and at most maxChords.
// A line gives {to}.
void Densify(const Seg& s, double sagitta, int maxChords, std::vector<Pt>* out);
constexpr int kMaxChordsPerArc = 4096;

// Crossing parity of a ray from p towards +x with s (half-open in y, so a ring's shared
// vertices count once). The sum over a closed outline is odd when p is inside.
int RayCrossings(const Seg& s, const Pt& p);

// The scale of coordinates for the on-curve tolerance.
double ScaleOf(const Pt& p, const Box& b);

}  // namespace kest::plane
