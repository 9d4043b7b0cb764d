/*
 * Compares plane rectangles with each other or with a platform envelope, and copies a platform
 * point collection into a growable array; the functions share no state.
 */
#include "snap/geometry_routines.h"

namespace kest::edit {

int EnvelopeInsideStrict(const CEnvelope2D* box, IEnvelope* envelope) noexcept {
  if (!box || !envelope) return 0;
  double xmax = 0.0, ymax = 0.0, xmin = 0.0, ymin = 0.0;
  (void)envelope->get_XMax(&xmax);
  (void)envelope->get_YMax(&ymax);
  (void)envelope->get_XMin(&xmin);
  (void)envelope->get_YMin(&ymin);
  CEnvelope2D e(xmin, ymin, xmax, ymax);
  e.Normalize();
  // Both box values of an axis are tested against both envelope sides, so a box with swapped
  // bounds gets the same answer as an ordered one.
  const bool inside = e.XMin < box->XMin && box->XMin < e.XMax && e.XMin < box->XMax &&
                      box->XMax < e.XMax && e.YMin < box->YMin && box->YMin < e.YMax &&
                      e.YMin < box->YMax && box->YMax < e.YMax;
  return inside ? 1 : 0;
}

int EnvelopesOverlap(const CEnvelope2D* a, const CEnvelope2D* b) noexcept {
  if (!a || !b) return 0;
  const bool meet =
      a->XMax >= b->XMin && a->XMin <= b->XMax && a->YMax >= b->YMin && a->YMin <= b->YMax;
  return meet ? 1 : 0;
}

void AppendPointCollection(IPointCollection* points, CGrowableArray<CPoint2D>& out) noexcept {
  if (!points) return;
  LONG count = 0;
  (void)points->get_PointCount(&count);
  // Add may allocate and throw, and an exception leaving this noexcept function would end the
  // program.
  try {
    for (LONG i = 0; i < count; ++i) {
      kest::ComPtr<IPoint> point;
      double x = 0, y = 0;
      if (FAILED(points->get_Point(i, point.put())) || !point ||
          FAILED(point->QueryCoords(&x, &y))) {
        continue;
      }
      (void)out.Add(CPoint2D(x, y));
    }
  } catch (...) {
    // Out of memory: the points read so far stay.
  }
}

}  // namespace kest::edit
