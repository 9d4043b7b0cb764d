/*
 * Works on segments in parametric form, turning projections, crossings and offsets into points or
 * parameters of the carrying line.
 */
#include "snap/line_seg.h"

#include <cmath>

namespace kest::edit {

double CLineSeg::NearestPoint(const CPoint2D& p, CPoint2D* out) const noexcept {
  const double t = ProjectParam(p);
  // A zero-length segment projects to 0 / 0, which is NaN and passes neither range test, so it is
  // sent to start here.
  if (t < 0 || std::isnan(t)) {
    *out = start;
  } else if (t > 1) {
    *out = end;
  } else {
    (void)PointAt(t, out);
  }
  return Distance(p, *out);
}

int CLineSeg::IntersectParams(const CLineSeg& other, double t[2]) const noexcept {
  const double d1x = end.x - start.x, d1y = end.y - start.y;
  const double d2x = other.end.x - other.start.x, d2y = other.end.y - other.start.y;
  if (NearlyEqual(d1x * d2y, d2x * d1y)) return 0;
  const double wx = other.start.x - start.x, wy = other.start.y - start.y;
  // Crossing start + t0 * d1 = other.start + t1 * d2 with d2 removes t1, and with d1 removes t0.
  // For (0,0)-(4,0) and (1,-1)-(1,3), den is 16 and both parameters are 4 / 16 = 0.25.
  const double den = d1x * d2y - d2x * d1y;
  t[0] = (wx * d2y - wy * d2x) / den;
  t[1] = (wx * d1y - wy * d1x) / den;
  return 1;
}

void CLineSeg::OffsetParallel(double d, CLineSeg* out) const noexcept {
  double vx = end.x - start.x, vy = end.y - start.y;
  if (std::sqrt(vx * vx + vy * vy) < 1e-100) {
    *out = *this;
    return;
  }
  NormaliseTo(vx, vy, d);
  out->start = {start.x - vy, start.y + vx};
  out->end = {end.x - vy, end.y + vx};
}

int CLineSeg::SubSegment(double t1, double t2, CLineSeg* out) const noexcept {
  const double dx = end.x - start.x, dy = end.y - start.y;
  // Copied first because out may be this segment, whose start is overwritten before the second
  // point is computed.
  const CPoint2D s = start;
  out->start = {s.x + dx * t1, s.y + dy * t1};
  out->end = {s.x + dx * t2, s.y + dy * t2};
  return 1;
}

double CLineSeg::DirectionAngle() const noexcept {
  return kest::edit::DirectionAngle(end.x - start.x, end.y - start.y);
}

}  // namespace kest::edit
