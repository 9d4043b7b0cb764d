// The data component's own plain geometry value: what a stored shape is between the database blob
// and the geometry objects. Points, point sets, polylines of paths and polygons of rings; a path or
// ring is a chain of straight segments and three-point circular arcs.
#pragma once

#include <cstddef>
#include <limits>
#include <vector>

namespace kest::platform::data {

struct XY {
  double x = 0;
  double y = 0;
  friend bool operator==(const XY&, const XY&) = default;
};

// A straight segment from -> to, or a circular arc from -> to passing through mid.
struct Segment {
  XY from;
  XY to;
  bool arc = false;
  XY mid;
  friend bool operator==(const Segment&, const Segment&) = default;
};

// A connected chain of segments: each segment starts where the one before it ends.
struct Path {
  std::vector<Segment> segments;
  bool IsClosed() const;
  bool HasArcs() const;
  friend bool operator==(const Path&, const Path&) = default;
};

enum class ShapeKind { kPoint, kMultipoint, kPolyline, kPolygon };

struct Shape {
  ShapeKind kind = ShapeKind::kPoint;
  std::vector<XY> points;   // a point (at most one) or a point set
  std::vector<Path> paths;  // the paths of a polyline or the rings of a polygon
  bool IsEmpty() const;
  bool HasArcs() const;
  friend bool operator==(const Shape&, const Shape&) = default;
};

struct Box {
  double xmin = std::numeric_limits<double>::infinity();
  double ymin = std::numeric_limits<double>::infinity();
  double xmax = -std::numeric_limits<double>::infinity();
  double ymax = -std::numeric_limits<double>::infinity();
  bool IsEmpty() const { return !(xmin <= xmax && ymin <= ymax); }
  void Add(XY p);
  void Add(const Box& b);
  bool Intersects(const Box& b) const;
};

// The circle through an arc's three points. A degenerate arc (collinear points) has no circle.
struct ArcCircle {
  XY centre;
  double radius = 0;
  double start = 0;  // angle of from, radians
  double sweep = 0;  // signed: positive counterclockwise; +-2pi for a full circle
};
bool CircleOfArc(const Segment& arc, ArcCircle* circle);

// The exact bounds of a segment, an arc's bulge included.
Box SegmentBounds(const Segment& s);
Box ShapeBounds(const Shape& s);

// The vertices of a path with every arc replaced by chords no more than max_step_radians apart,
// plus the arc's extreme points in x and y, so the chain's bounds equal the arc's bounds.
std::vector<XY> DensifyPath(const Path& p, double max_step_radians);

// Groups the rings of a polygon into shells and their holes by nesting: a ring inside an even
// number of other rings is a shell, one inside an odd number is a hole of the nearest shell
// around it. Each group lists ring indices, the shell first.
std::vector<std::vector<size_t>> GroupRings(const std::vector<Path>& rings);

}  // namespace kest::platform::data
