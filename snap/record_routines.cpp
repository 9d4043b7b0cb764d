#include "snap/record_routines.h"

namespace kest::edit {
namespace {

void AppendCrossings(const CSegmentRecord& a, const CSegmentRecord& b, int extendLines,
                     std::vector<CPoint2D>& out) {
  CPoint2D pts[2];
  const int n = a.Intersect(extendLines, b, pts);
  for (int k = 0; k < n && k < 2; ++k) out.push_back(pts[k]);
}

void AppendPairwise(const std::vector<CSegmentRecord>& records, int extendLines,
                    std::vector<CPoint2D>& out) {
  for (size_t i = 0; i < records.size(); ++i) {
    for (size_t j = i + 1; j < records.size(); ++j)
      AppendCrossings(records[i], records[j], extendLines, out);
  }
}

// The direction of travel at q, a point of the circle about c, for an arc of the given
// orientation (1 clockwise, otherwise counter-clockwise), with the length of the radius.
CPoint2D TravelAt(const CPoint2D& q, double cx, double cy, int orientation) noexcept {
  const CPoint2D ccw{-(q.y - cy), q.x - cx};
  return orientation == 1 ? CPoint2D{-ccw.x, -ccw.y} : ccw;
}

}  // namespace

std::vector<CPoint2D> IntersectRecords(const std::vector<CSegmentRecord>& records,
                                       int extendLines) {
  std::vector<CPoint2D> out;
  AppendPairwise(records, extendLines, out);
  return out;
}

std::vector<CPoint2D> IntersectRecords(const std::vector<CSegmentRecord>& a,
                                       const std::vector<CSegmentRecord>& b, int extendLines) {
  std::vector<CPoint2D> out;
  AppendPairwise(a, extendLines, out);
  AppendPairwise(b, extendLines, out);
  for (const CSegmentRecord& ra : a) {
    for (const CSegmentRecord& rb : b) AppendCrossings(ra, rb, extendLines, out);
  }
  return out;
}

int NearestPointWithin(const std::vector<CPoint2D>& points, const CPoint2D& p, double tolerance,
                       CPoint2D* nearest, double* distance) noexcept {
  const CPoint2D* best = nullptr;
  double bestDistance = 0;
  for (const CPoint2D& q : points) {
    const double d = Distance(p, q);
    if (!(d < tolerance)) continue;
    if (!best || d < bestDistance) {
      best = &q;
      bestDistance = d;
    }
  }
  if (!best) return 0;
  if (nearest) *nearest = *best;
  if (distance) *distance = bestDistance;
  return 1;
}

int ArcOverSegment(const CLineSeg& seg, const CLineSeg& other, int atOtherEnd,
                   CArc3P* out) noexcept {
  if (!out || !(seg.Length() > 0) || !(other.Length() > 0)) return 0;
  // The perpendicular of other through its chosen end: (x - q) . d = 0. The bisector of seg:
  // (x - m) . s = 0. Both as a x + b y + c = 0.
  const CPoint2D q = atOtherEnd ? other.end : other.start;
  const double dx = other.end.x - other.start.x, dy = other.end.y - other.start.y;
  const double sx = seg.end.x - seg.start.x, sy = seg.end.y - seg.start.y;
  const CPoint2D m = (seg.start + seg.end) / 2;
  const double perpendicular[3] = {dx, dy, -(dx * q.x + dy * q.y)};
  const double bisector[3] = {sx, sy, -(sx * m.x + sy * m.y)};
  double c[2];
  if (!SolveLines(perpendicular, bisector, c)) return 0;
  // The two candidate middles: the points of the circle on the bisector, either side of seg.
  const double r = Distance({c[0], c[1]}, seg.start);
  double nx = -sy, ny = sx;
  NormaliseTo(nx, ny, r);
  const CArc3P left(seg.start, {c[0] + nx, c[1] + ny}, seg.end);
  const CArc3P right(seg.start, {c[0] - nx, c[1] - ny}, seg.end);
  // Keep the one whose travel where it meets other goes other's way.
  const CPoint2D& touch = atOtherEnd ? seg.start : seg.end;
  const CPoint2D t = TravelAt(touch, c[0], c[1], left.Orientation());
  *out = (t.x * dx + t.y * dy >= 0) ? left : right;
  return 1;
}

int TangentPointPair(const CSegmentRecord& record, int atEnd, CPoint2D out[2]) noexcept {
  double cx, cy;
  if (record.isLine || !record.arc.GetCenter(&cx, &cy)) {
    const CLineSeg chord = record.isLine ? record.line : CLineSeg(record.arc.start, record.arc.end);
    out[0] = chord.start;
    out[1] = chord.end;
    return 1;
  }
  const CArc3P& arc = record.arc;
  const CPoint2D& q = atEnd ? arc.end : arc.start;
  const CPoint2D t = TravelAt(q, cx, cy, arc.Orientation());
  if (atEnd) {
    out[0] = {q.x - t.x, q.y - t.y};
    out[1] = q;
  } else {
    out[0] = q;
    out[1] = {q.x + t.x, q.y + t.y};
  }
  return 1;
}

}  // namespace kest::edit
