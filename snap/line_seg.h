// A straight segment from start to end; parameter t runs from 0 at the start to 1 at the end.
#pragma once

#include "snap/point2d.h"

namespace kest::edit {

struct CLineSeg {
  CPoint2D start;
  CPoint2D end;

  // Leaves both points unset.
  CLineSeg() = default;
  constexpr CLineSeg(const CPoint2D& s, const CPoint2D& e) noexcept : start(s), end(e) {}

  double Length() const noexcept { return Distance(start, end); }
  // (1 - t) * start + t * end for any t (no clamping). Always 1.
  int PointAt(double t, CPoint2D* out) const noexcept {
    out->x = (1 - t) * start.x + t * end.x;
    out->y = (1 - t) * start.y + t * end.y;
    return 1;
  }
  // The parameter of the foot of p on the carrying line; not a number for a zero-length segment.
  double ProjectParam(const CPoint2D& p) const noexcept {
    const double dx = end.x - start.x, dy = end.y - start.y;
    return ((p.x - start.x) * dx + (p.y - start.y) * dy) / (dx * dx + dy * dy);
  }
  // The nearest point of the segment itself (clamped to its ends) and its distance from p.
  double NearestPoint(const CPoint2D& p, CPoint2D* out) const noexcept;
  // Parameters of the crossing of the two carrying lines (t[0] on this, t[1] on other); 0 when
  // parallel, else 1.
  int IntersectParams(const CLineSeg& other, double t[2]) const noexcept;
  // The segment moved by d along its left normal (a negative d moves it right); a segment
  // shorter than 1e-100 is copied unchanged.
  void OffsetParallel(double d, CLineSeg* out) const noexcept;
  // The piece between parameters t1 and t2. Always 1.
  int SubSegment(double t1, double t2, CLineSeg* out) const noexcept;
  // DirectionAngle of end - start.
  double DirectionAngle() const noexcept;
};

}  // namespace kest::edit
