/*
 * Answers geometric questions about one segment record by passing them to its line or its arc,
 * whichever isLine marks as valid. Projection and containment work on the unbounded line or full
 * circle. Intersection solves the unbounded problem first, then drops the points whose parameter
 * on a part lies outside [0, 1]; only a pair of lines can ask to skip that test.
 */
#include "snap/segment_record.h"

namespace kest::edit {
namespace {

// NaN fails both comparisons and so counts as outside.
bool InUnit(double t) noexcept {
  return t >= 0 && t <= 1;
}

}  // namespace

bool CSegmentRecord::IsEqual(const CSegmentRecord& other) const noexcept {
  if (isLine != other.isLine) return false;
  if (isLine) return line.start == other.line.start && line.end == other.line.end;
  return arc.start == other.arc.start && arc.end == other.arc.end && arc.middle == other.arc.middle;
}

void CSegmentRecord::PointAt(double t, CPoint2D* out) const noexcept {
  if (isLine) {
    (void)line.PointAt(t, out);
  } else {
    (void)arc.PointAt(t, out);
  }
}

double CSegmentRecord::Project(const CPoint2D& p, CPoint2D* foot) const noexcept {
  if (isLine) {
    const double t = line.ProjectParam(p);
    (void)line.PointAt(t, foot);
    return t;
  }
  (void)arc.NearestOnCircle(p, foot);
  return arc.ParamOf(*foot);
}

bool CSegmentRecord::ContainsPoint(const CPoint2D& p) const noexcept {
  CPoint2D foot;
  (void)Project(p, &foot);
  // The foot is not clamped, so for a line from (0, 0) to (1, 0) the point (5, 0) also counts as
  // contained.
  return Distance(p, foot) < 1e-10;
}

int CSegmentRecord::IntersectLineArc(const CLineSeg& line, const CArc3P& arc,
                                     CPoint2D out[2]) noexcept {
  double t[2];
  const int n = arc.IntersectLineParams(line, t);
  // Any count other than 1 or 2 is treated as no intersection, and out is then left untouched.
  if (n != 1 && n != 2) return 0;
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (!InUnit(t[i])) continue;
    CPoint2D p;
    (void)line.PointAt(t[i], &p);
    if (InUnit(arc.ParamOf(p))) out[kept++] = p;
  }
  return kept;
}

int CSegmentRecord::IntersectArcArc(const CArc3P& a, const CArc3P& b, CPoint2D out[2]) noexcept {
  CPoint2D pts[2];
  const int n = a.IntersectCircles(b, pts);
  if (n != 1 && n != 2) return 0;
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (InUnit(a.ParamOf(pts[i])) && InUnit(b.ParamOf(pts[i]))) out[kept++] = pts[i];
  }
  return kept;
}

int CSegmentRecord::Intersect(int extendLines, const CSegmentRecord& other,
                              CPoint2D out[2]) const noexcept {
  if (isLine && other.isLine) {
    double t[2];
    if (!line.IntersectParams(other.line, t)) return 0;
    if (!extendLines && !(InUnit(t[0]) && InUnit(t[1]))) return 0;
    (void)line.PointAt(t[0], &out[0]);
    return 1;
  }
  if (isLine) return IntersectLineArc(line, other.arc, out);
  if (other.isLine) return IntersectLineArc(other.line, arc, out);
  return IntersectArcArc(arc, other.arc, out);
}

int CSegmentRecord::NearestEnd(const CPoint2D& p) const noexcept {
  // A line of zero length has equal distances and answers 1, whereas an arc record with three
  // equal points answers -1.
  if (isLine) return Distance(p, line.end) <= Distance(p, line.start) ? 1 : -1;
  const double ds = Distance(p, arc.start), dm = Distance(p, arc.middle), de = Distance(p, arc.end);
  if (ds <= dm && ds <= de) return -1;
  return dm <= de ? 0 : 1;
}

}  // namespace kest::edit
