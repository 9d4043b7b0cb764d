#include "snap/plane_routines.h"

#include <cmath>

namespace kest::edit {

void ComplementArc(const CArc3P& arc, CArc3P& out) noexcept {
  CArc3P result(arc.end, (arc.start + arc.end) / 2, arc.start);
  double cx, cy;
  CPoint2D middle;
  if (arc.GetCenter(&cx, &cy) && arc.PointAt(0.5, &middle))
    result.middle = {2 * cx - middle.x, 2 * cy - middle.y};
  out = result;
}

int PerpendicularAt(const CLineSeg& seg, double t, CLineSeg& out) noexcept {
  if (!std::isfinite(t)) return 0;
  double nx = -(seg.end.y - seg.start.y), ny = seg.end.x - seg.start.x;
  if (!(std::sqrt(nx * nx + ny * ny) >= 1e-100)) return 0;  // as NormaliseTo
  NormaliseTo(nx, ny, kPerpendicularLength);
  CPoint2D foot;
  (void)seg.PointAt(t, &foot);
  out = CLineSeg(foot, {foot.x + nx, foot.y + ny});
  return 1;
}

}  // namespace kest::edit
