// A point of the plane, the smallest value of the snapping geometry.
#pragma once

#include "snap/plane_math.h"

namespace kest::edit {

struct CPoint2D {
  double x;
  double y;

  // Leaves both coordinates unset (CPoint2D{} zeroes them).
  CPoint2D() = default;
  constexpr CPoint2D(double px, double py) noexcept : x(px), y(py) {}

  // Both coordinates NearlyEqual.
  bool operator==(const CPoint2D& o) const noexcept {
    return NearlyEqual(x, o.x) && NearlyEqual(y, o.y);
  }
  bool operator!=(const CPoint2D& o) const noexcept { return !(*this == o); }

  // The order of every map keyed by a point: max(x, y) first, then min(x, y), then x, each
  // compared exactly.
  bool operator<(const CPoint2D& o) const noexcept {
    const double hi = x > y ? x : y, ohi = o.x > o.y ? o.x : o.y;
    if (hi < ohi) return true;
    if (hi > ohi) return false;
    const double lo = x < y ? x : y, olo = o.x < o.y ? o.x : o.y;
    if (lo < olo) return true;
    if (lo > olo) return false;
    return x < o.x;
  }

  CPoint2D operator+(const CPoint2D& o) const noexcept { return {x + o.x, y + o.y}; }
  CPoint2D operator/(double d) const noexcept { return {x / d, y / d}; }
};

}  // namespace kest::edit
