/*
 * Flattens geometry objects into FlatShape, a plain list of loose points and of parts made of line
 * and arc segments, and then measures, moves, converts and prints that copy. ReadShape drives the
 * reading: ReadInto walks nested bags and hands each simple geometry to ReadArrays, which decodes
 * its coordinate arrays and appends to the same shape. Arcs are kept as three points, and
 * ArcCircle derives the circle when one is needed, as Bounds does. Text and FormatNumber give
 * shapes a compact written form.
 */
#include "display/flat_shape.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kest::platform::display {
namespace {

// The elements of a one-dimensional array variant of type vt (VT_ARRAY | vt).
template <class T>
bool ReadArray(const VARIANT& v, VARTYPE vt, std::vector<T>* out) {
  // The element type must match exactly; nothing is converted.
  if (v.vt != (VT_ARRAY | vt) || !v.parray) return false;
  LONG lo = 0, hi = -1;
  if (FAILED(SafeArrayGetLBound(v.parray, 1, &lo)) || FAILED(SafeArrayGetUBound(v.parray, 1, &hi)))
    return false;
  // The data is read through a T pointer below, so the element size has to agree.
  if (SafeArrayGetElemsize(v.parray) != sizeof(T)) return false;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(v.parray, &data))) return false;
  const T* p = static_cast<const T*>(data);
  // Bounds are inclusive, and an empty array has hi below lo. The elements are copied, so nothing
  // points into the array after it is released.
  out->assign(p, p + (hi >= lo ? hi - lo + 1 : 0));
  (void)SafeArrayUnaccessData(v.parray);
  return true;
}

// Builds the parts of a geometry from its coordinate arrays.
HRESULT ReadArrays(ICoordinateArrays* arrays, bool area, FlatShape* out) {
  kest::Variant coords, counts, layout;
  HRESULT hr = arrays->QueryCoordinateArrays(&coords, &counts, &layout);
  if (FAILED(hr)) return hr;
  std::vector<double> xy;
  std::vector<LONG> c;
  // counts holds the geometry type, the number of parts, the point count of each part, then one
  // code per point. One part of three points is {type, 1, 3, code, code, code} with six numbers in
  // coords.
  if (!ReadArray(coords, VT_R8, &xy) || !ReadArray(counts, VT_I4, &c) || c.size() < 2)
    return E_INVALIDARG;
  const size_t nparts = static_cast<size_t>(std::max<LONG>(c[1], 0));
  if (c.size() < 2 + nparts) return E_INVALIDARG;
  size_t total = 0;
  for (size_t i = 0; i < nparts; ++i) total += static_cast<size_t>(std::max<LONG>(c[2 + i], 0));
  // Checking both lengths here lets the point and code lookups below index without tests.
  if (xy.size() < 2 * total || c.size() < 2 + nparts + total) return E_INVALIDARG;
  const LONG type = c[0];
  size_t at = 0;  // point index over all parts
  for (size_t i = 0; i < nparts; ++i) {
    const size_t n = static_cast<size_t>(std::max<LONG>(c[2 + i], 0));
    // k counts within the current part; at is where that part starts among all points.
    auto point = [&](size_t k) { return Pt{xy[2 * (at + k)], xy[2 * (at + k) + 1]}; };
    auto code = [&](size_t k) { return c[2 + nparts + at + k]; };
    if (type == kGeometryPoint || type == kGeometryMultipoint) {
      for (size_t k = 0; k < n; ++k) out->points.push_back(point(k));
    } else if (n > 0) {
      Part part;
      part.area = area;
      // A single vertex makes no segment, so it is kept as a lone point or it would vanish from
      // the shape.
      if (n == 1) {
        part.lone = true;
        part.point = point(0);
      }
      // The code of point k says how it is reached from point k - 1, so the code of a part's first
      // point is not read.
      for (size_t k = 1; k < n; ++k) {
        if (code(k) == kCoordGapVertex) continue;  // starts a new, unjoined segment
        if (code(k) == kCoordArcMiddle && k + 1 < n) {
          // An arc uses two points, its middle and its end, and the extra step keeps the end from
          // being joined again. With p1 as the middle of p0 to p3, this gives arc p0-p1-p2 and
          // then line p2-p3. A middle with no point after it adds nothing.
          part.segs.push_back({point(k - 1), point(k + 1), true, point(k)});
          ++k;
        } else if (code(k) == kCoordVertex) {
          part.segs.push_back({point(k - 1), point(k), false, {}});
        }
      }
      out->parts.push_back(std::move(part));
    }
    at += n;
  }
  return S_OK;
}

// Appends to out, so the members of a bag, nested bags included, end up in one flat shape in their
// order.
HRESULT ReadInto(IGeometry* geometry, FlatShape* out, int depth) {
  if (!geometry) return E_POINTER;
  // Stops runaway recursion, such as a bag that contains itself.
  if (depth > 32) return E_INVALIDARG;
  LONG type = kGeometryNull;
  HRESULT hr = geometry->get_GeometryType(&type);
  if (FAILED(hr)) return hr;
  // Only the outermost geometry sets the type: a bag of polygons stays a bag.
  if (out->type == kGeometryNull) out->type = type;
  VARIANT_BOOL empty = VARIANT_FALSE;
  // An empty geometry is a success that leaves just the type. If the question itself fails,
  // reading goes on.
  if (SUCCEEDED(geometry->get_IsEmpty(&empty)) && empty) return S_OK;
  if (type == kGeometryBag) {
    auto members = kest::QueryTo<IGeometryCollection>(geometry);
    if (!members) return E_INVALIDARG;
    LONG n = 0;
    if (FAILED(hr = members->get_GeometryCount(&n))) return hr;
    for (LONG i = 0; i < n; ++i) {
      kest::ComPtr<IGeometry> member;
      if (FAILED(hr = members->get_Geometry(i, member.put()))) return hr;
      if (member && FAILED(hr = ReadInto(member.get(), out, depth + 1))) return hr;
    }
    return S_OK;
  }
  auto arrays = kest::QueryTo<ICoordinateArrays>(geometry);
  if (!arrays) return E_INVALIDARG;
  const bool area = type == kGeometryPolygon || type == kGeometryRing || type == kGeometryEnvelope;
  return ReadArrays(arrays.get(), area, out);
}

// The counter-clockwise angle from one direction to another, in [0, 2 pi).
double CcwAngle(double from, double to) {
  // fmod keeps the sign of the difference, so a negative result needs a full turn added. In
  // degrees, from 350 to 10 gives -340, then 20.
  double t = std::fmod(to - from, 2 * M_PI);
  return t < 0 ? t + 2 * M_PI : t;
}

void AppendPoint(std::string& s, Pt p) {
  s += FormatNumber(p.x);
  s += ' ';
  s += FormatNumber(p.y);
}

}  // namespace

HRESULT ReadShape(IGeometry* geometry, FlatShape* out) {
  if (!out) return E_POINTER;
  // Filled locally so that out is untouched when reading fails halfway.
  FlatShape shape;
  HRESULT hr = ReadInto(geometry, &shape, 0);
  if (FAILED(hr)) return hr;
  *out = std::move(shape);
  return S_OK;
}

std::vector<DrawPoint> FlatShape::AllPoints() const {
  std::vector<DrawPoint> all;
  for (const Pt& p : points) all.push_back({p.x, p.y});
  for (const Part& part : parts) {
    if (part.lone) all.push_back({part.point.x, part.point.y});
    for (size_t i = 0; i < part.segs.size(); ++i) {
      const Seg& s = part.segs[i];
      // A start point equal to the previous segment's end is skipped, so lines A-B and B-C give A,
      // B, C. After a gap the start is listed again.
      if (i == 0 || !(part.segs[i - 1].to == s.from)) all.push_back({s.from.x, s.from.y});
      if (s.arc) all.push_back({s.mid.x, s.mid.y});
      all.push_back({s.to.x, s.to.y});
    }
  }
  return all;
}

DrawBox FlatShape::Bounds() const {
  // Inverted infinite bounds, so the first point sets all four sides.
  DrawBox b{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
  auto grow = [&](Pt p) {
    b.xmin = std::min(b.xmin, p.x);
    b.ymin = std::min(b.ymin, p.y);
    b.xmax = std::max(b.xmax, p.x);
    b.ymax = std::max(b.ymax, p.y);
  };
  for (const Pt& p : points) grow(p);
  for (const Part& part : parts) {
    if (part.lone) grow(part.point);
    for (const Seg& s : part.segs) {
      grow(s.from);
      grow(s.to);
      if (!s.arc) continue;
      grow(s.mid);
      // An arc can bulge beyond its three points. From (1, 0) through (0.6, 0.8) to (-1, 0) it
      // reaches (0, 1), which is none of them.
      Pt c;
      double r = 0, a0 = 0, sweep = 0;
      // Without a circle the three points already added are all there is to cover.
      if (!ArcCircle(s, &c, &r, &a0, &sweep)) continue;
      // The extreme points of the circle that lie within the sweep.
      for (int k = 0; k < 4; ++k) {
        const double a = k * M_PI / 2;
        // Measures how far the arc turns, in its own direction, before it faces a. In the example
        // above the sweep is pi: the top is at pi / 2 and counts, the bottom at 3 pi / 2 does not.
        const double turned = sweep > 0 ? CcwAngle(a0, a) : CcwAngle(a, a0);
        if (turned <= std::fabs(sweep)) grow({c.x + r * std::cos(a), c.y + r * std::sin(a)});
      }
    }
  }
  // With no points the box would still be inverted and infinite.
  if (Empty()) return DrawBox{};
  return b;
}

// A line from (0, 0) to (10, 0) followed by an arc through (15, 5) to (10, 10) reads "C(0 0, 10 0,
// ~(15 5) 10 10)". Joined segments share the written point, and a gap reads "C(0 0, 1 0 | 5 0, 6
// 0)".
std::string FlatShape::Text() const {
  std::string s;
  for (const Pt& p : points) {
    if (!s.empty()) s += ' ';
    s += "P(";
    AppendPoint(s, p);
    s += ')';
  }
  for (const Part& part : parts) {
    if (!s.empty()) s += ' ';
    s += part.area ? "A(" : "C(";
    if (part.lone) AppendPoint(s, part.point);
    for (size_t i = 0; i < part.segs.size(); ++i) {
      const Seg& g = part.segs[i];
      if (i == 0 || !(part.segs[i - 1].to == g.from)) {
        if (i > 0) s += " |";  // a gap: the next segment starts elsewhere
        if (i > 0) s += ' ';
        AppendPoint(s, g.from);
      }
      s += ", ";
      if (g.arc) {
        s += "~(";
        AppendPoint(s, g.mid);
        s += ") ";
      }
      AppendPoint(s, g.to);
    }
    s += ')';
  }
  return s;
}

bool BoxInside(const DrawBox& inner, const DrawBox& outer) {
  // Edges count as inside, so a box lies inside itself.
  return inner.xmin >= outer.xmin && inner.xmax <= outer.xmax && inner.ymin >= outer.ymin &&
         inner.ymax <= outer.ymax;
}

FlatShape ToDevice(const FlatShape& shape, const ViewFrame& view) {
  FlatShape d = shape;
  for (Pt& p : d.points) p = view.ToDevice(p);
  for (Part& part : d.parts) {
    // Converted for every part, though it has meaning only where lone is set.
    part.point = view.ToDevice(part.point);
    for (Seg& s : part.segs) {
      s.from = view.ToDevice(s.from);
      s.to = view.ToDevice(s.to);
      // Converting the three points is enough for an arc as long as the view scales x and y alike,
      // because its circle and direction are derived from them afresh.
      s.mid = view.ToDevice(s.mid);
    }
  }
  return d;
}

// Works on a copy, so a caller can shift the same original again by a new total offset without
// rounding errors adding up.
FlatShape Shifted(const FlatShape& shape, double dx, double dy) {
  FlatShape m = shape;
  auto move = [&](Pt& p) {
    p.x += dx;
    p.y += dy;
  };
  for (Pt& p : m.points) move(p);
  for (Part& part : m.parts) {
    move(part.point);
    for (Seg& s : part.segs) {
      move(s.from);
      move(s.to);
      move(s.mid);
    }
  }
  return m;
}

bool ArcCircle(const Seg& s, Pt* centre, double* radius, double* start, double* sweep) {
  const double ax = s.from.x, ay = s.from.y, bx = s.mid.x, by = s.mid.y, cx = s.to.x, cy = s.to.y;
  // Four times the signed area of the triangle of the three points, which is zero when they lie on
  // one line.
  const double d = 2 * (ax * (by - cy) + bx * (cy - ay) + cx * (ay - by));
  const double scale =
      std::max({std::fabs(ax - cx), std::fabs(ay - cy), std::fabs(ax - bx), std::fabs(ay - by)});
  // Scaling the tolerance by the squared size makes the test independent of the units. The negated
  // comparison also refuses NaN. An arc that ends where it starts has d = 0 and is refused too.
  // The outputs stay unset on false.
  if (!(std::fabs(d) > 1e-12 * scale * scale)) return false;  // collinear or coincident
  const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by, c2 = cx * cx + cy * cy;
  // The centre is the point equally far from all three points; dividing by d is why the test above
  // must come first.
  const Pt u{(a2 * (by - cy) + b2 * (cy - ay) + c2 * (ay - by)) / d,
             (a2 * (cx - bx) + b2 * (ax - cx) + c2 * (bx - ax)) / d};
  const double a0 = std::atan2(ay - u.y, ax - u.x);
  const double am = std::atan2(by - u.y, bx - u.x);
  const double a1 = std::atan2(cy - u.y, cx - u.x);
  // Both angles are counter-clockwise from the start. From (1, 0) through (0, -1) to (-1, 0),
  // toMid is 3 pi / 2 and toEnd is pi, so the middle is not met on that way round and the sweep is
  // -pi.
  const double toEnd = CcwAngle(a0, a1), toMid = CcwAngle(a0, am);
  *centre = u;
  *radius = std::hypot(ax - u.x, ay - u.y);
  *start = a0;
  // Counter-clockwise when the through point comes first that way, else clockwise.
  *sweep = toMid <= toEnd ? (toEnd == 0 ? 2 * M_PI : toEnd) : -(2 * M_PI - toEnd);
  return true;
}

std::string FormatNumber(double v) {
  // Negative zero compares equal to 0, so the assignment replaces it with plain zero.
  if (v == 0) v = 0;  // no "-0"
  char buf[40];
  if (std::isfinite(v)) {
    // The same text as "%.10g" (to_chars with a precision formats as printf does), without
    // printf's parsing and locale work: numbers are formatted on every draw.
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 10);
    // Ten significant digits with sign, point and exponent take at most 17 characters, so buf has
    // room to spare. 0.1 + 0.2 prints as 0.3.
    if (r.ec == std::errc()) return std::string(buf, r.ptr);
  }
  // Infinities and NaN are written here.
  std::snprintf(buf, sizeof buf, "%.10g", v);
  return buf;
}

}  // namespace kest::platform::display
