// An axis-aligned rectangle of the plane. Stored as given; Normalize orders it.
#pragma once

#include <utility>

#include "snap/point2d.h"

namespace kest::edit {

struct CEnvelope2D {
  double XMin;
  double YMin;
  double XMax;
  double YMax;

  // Leaves the bounds unset.
  CEnvelope2D() = default;
  // Stores the four values without ordering them.
  constexpr CEnvelope2D(double xmin, double ymin, double xmax, double ymax) noexcept
      : XMin(xmin), YMin(ymin), XMax(xmax), YMax(ymax) {}

  // Swaps the bounds of an axis whose minimum is strictly greater than its maximum.
  void Normalize() noexcept {
    if (XMin > XMax) std::swap(XMin, XMax);
    if (YMin > YMax) std::swap(YMin, YMax);
  }
  // Edges included.
  bool Contains(double x, double y) const noexcept {
    return XMin <= x && x <= XMax && YMin <= y && y <= YMax;
  }
  CPoint2D Center() const noexcept { return {(XMin + XMax) / 2, (YMin + YMax) / 2}; }
};

}  // namespace kest::edit
