/*
 * Answers geometric questions about one record by branching on isLine and handing the work to line
 * or arc; the part that is not valid is never consulted. Projection is the common base: Project
 * gives a foot and a parameter, SplitAt cuts at that parameter, and SplitIfNear and SplitKeepSide
 * add conditions in front of it. The intersection routines get raw parameters or points from the
 * carrying lines and circles, then keep those within the pieces.
 */
#include "snap/segment_record.h"

namespace kest::edit {
namespace {

// Both ends count; NaN fails both comparisons and so is outside.
bool InUnit(double t) noexcept {
  return t >= 0 && t <= 1;
}

}  // namespace

// Order matters: a line and its reverse are unequal. tag is not compared.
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
  // The parameter is derived from the foot just written, so foot must not be null.
  return arc.ParamOf(*foot);
}

bool CSegmentRecord::ContainsPoint(const CPoint2D& p) const noexcept {
  CPoint2D foot;
  (void)Project(p, &foot);
  return Distance(p, foot) < 1e-10;
}

int CSegmentRecord::IntersectLineArc(const CLineSeg& line, const CArc3P& arc,
                                     CPoint2D out[2]) noexcept {
  double t[2];
  const int n = arc.IntersectLineParams(line, t);
  if (n != 1 && n != 2) return 0;
  int kept = 0;
  for (int i = 0; i < n; ++i) {
    if (!InUnit(t[i])) continue;
    CPoint2D p;
    (void)line.PointAt(t[i], &p);
    // kept never runs ahead of i, so the results stay packed: with line parameters -0.2 and 0.6
    // only the second can be stored, in out[0].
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
    // t[0] belongs to this line and t[1] to other. With t = {1.5, 0.5} the crossing is refused,
    // unless extendLines is set; then PointAt extrapolates half a length past this line's end.
    if (!extendLines && !(InUnit(t[0]) && InUnit(t[1]))) return 0;
    (void)line.PointAt(t[0], &out[0]);
    return 1;
  }
  if (isLine) return IntersectLineArc(line, other.arc, out);
  if (other.isLine) return IntersectLineArc(other.line, arc, out);
  return IntersectArcArc(arc, other.arc, out);
}

int CSegmentRecord::NearestEnd(const CPoint2D& p) const noexcept {
  if (isLine) return Distance(p, line.end) <= Distance(p, line.start) ? 1 : -1;
  const double ds = Distance(p, arc.start), dm = Distance(p, arc.middle), de = Distance(p, arc.end);
  if (ds <= dm && ds <= de) return -1;
  return dm <= de ? 0 : 1;
}

int CSegmentRecord::SplitAt(const CPoint2D& p, CSegmentRecord* first,
                            CSegmentRecord* second) const noexcept {
  CPoint2D foot;
  const double t = Project(p, &foot);
  // Written as a negation so that a NaN parameter is refused too.
  if (!(t > 0 && t < 1)) return 0;
  // Full copies carry tag and the unused part into both pieces, and leave the outputs alone until
  // both cuts have succeeded.
  CSegmentRecord a = *this, b = *this;
  if (isLine) {
    (void)line.SubSegment(0, t, &a.line);
    (void)line.SubSegment(t, 1, &b.line);
    // A t just inside (0, 1) can still give ends that are NearlyEqual, hence this second test.
    if (a.line.start == a.line.end || b.line.start == b.line.end) return 0;
  } else if (!arc.SubArc(0, t, &a.arc) || !arc.SubArc(t, 1, &b.arc)) {
    return 0;
  }
  if (first) *first = a;
  if (second) *second = b;
  return 1;
}

int CSegmentRecord::SplitIfNear(const CPoint2D& p, double tolerance, CSegmentRecord* first,
                                CSegmentRecord* second) const noexcept {
  if (!(tolerance >= 0)) return 0;
  CPoint2D foot;
  (void)Project(p, &foot);
  // The foot may lie beyond the ends: for a line (0,0)-(10,0) and p (12,0) the distance 0 passes
  // here, and SplitAt then refuses t = 1.2.
  if (!(Distance(p, foot) <= tolerance)) return 0;
  return SplitAt(p, first, second);
}

int CSegmentRecord::SplitKeepSide(const CPoint2D& p, double tolerance, const CPoint2D& side,
                                  CSegmentRecord* kept) const noexcept {
  CSegmentRecord a, b;
  if (!SplitIfNear(p, tolerance, &a, &b)) return 0;
  // NearestEnd is asked of the whole record, not of the pieces. An arc's middle (0) keeps the
  // earlier piece; a tie on a line (1) keeps the later one.
  if (kept) *kept = NearestEnd(side) > 0 ? b : a;
  return 1;
}

int CSegmentRecord::IntersectLinesFlagged(const CSegmentRecord& other, int acceptInterior,
                                          int acceptOtherInterior, CPoint2D* out) const noexcept {
  if (!isLine || !other.isLine) return 0;
  double t[2];
  if (!line.IntersectParams(other.line, t)) return 0;
  if (!InUnit(t[0]) || !InUnit(t[1])) return 0;
  // The ends are compared exactly: t = 0.999999 is still interior and needs its flag.
  const auto interior = [](double v) { return v > 0 && v < 1; };
  if (!acceptInterior && interior(t[0])) return 0;
  if (!acceptOtherInterior && interior(t[1])) return 0;
  if (out) (void)line.PointAt(t[0], out);
  return 1;
}

int CSegmentRecord::IntersectWithMode(int, const CSegmentRecord&, int, CPoint2D[2]) const noexcept {
  return 0;
}

}  // namespace kest::edit
