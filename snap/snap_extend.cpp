/*
 * Picks the point a cursor snaps to: the anchor and the records near the cursor offer candidates,
 * and the nearest one at a distance above 0 and below the tolerance wins. Extension, parallel and
 * bisector candidates come instead from points tracked over several calls. Snap and SnapRecords
 * both run Evaluate, which leaves hover flags and the stored kind as member state. UpdateTracking
 * reads those flags to acquire, age and drop tracked points, so it belongs after the evaluation it
 * reacts to. A tracked result is held in the next call until it is out of reach, switched off or
 * beaten.
 */
#include "snap/snap_extend.h"

#include <algorithm>
#include <cmath>

namespace kest::edit {
namespace {

constexpr double kThirdParam1 = 0.33333333333;
constexpr double kThirdParam2 = 0.66666666667;
// A hovered segment point this many tolerances from a tracking point on the same segment is that
// tracking point.
constexpr double kHoldReach = 1.5;
// Two rays closer than this (as the sine of their angle) to opposite directions give no bisector:
// the direction of the bisector of a straight angle is rounding noise.
constexpr double kOppositeRaySine = 1e-6;

bool InUnit(double t) noexcept {
  return t >= 0 && t <= 1;
}

bool IsTrackedKind(LONG k) noexcept {
  return k == SnapExtension || k == SnapParallel || k == SnapBisector;
}

CSegmentRecord LineRecord(const CPoint2D& s, const CPoint2D& e) noexcept {
  CSegmentRecord r;
  (void)r.SetLine(CLineSeg(s, e));
  return r;
}

// The cross product is scaled by both lengths, so the limit applies to the angle and not to the
// size of the rays. Rays (1,0) and (-2,0) give dot -2 and cross 0, hence true. Rays in the same
// direction have a positive dot and still count as usable.
bool NearlyOpposite(const CLineSeg& a, const CLineSeg& b) noexcept {
  const double ux = a.end.x - a.start.x, uy = a.end.y - a.start.y;
  const double vx = b.end.x - b.start.x, vy = b.end.y - b.start.y;
  const double dot = ux * vx + uy * vy;
  const double cross = ux * vy - uy * vx;
  return dot < 0 && std::fabs(cross) <= kOppositeRaySine * a.Length() * b.Length();
}

// The bisector of two rays from one intersection: from the intersection to the middle of the
// base of the isosceles triangle that the point of ray c at the length of ray d and the far end
// of ray d span with it. False for rays (nearly) opposite.
bool BisectorOf(const CLineSeg& rc, const CLineSeg& rd, CLineSeg* out) noexcept {
  if (NearlyOpposite(rc, rd)) return false;
  // With ray c to (4,0) and ray d to (0,2), both from (0,0), the parameter is 2 / 4 = 0.5, p is
  // (2,0) and the middle of p and (0,2) is (1,1), on the 45 degree line. A parameter above 1 is
  // normal and extends c when d is longer. The length of c is the divisor, so rc must not be a
  // single point.
  CPoint2D p;
  (void)rc.PointAt(rd.Length() / rc.Length(), &p);  // always 1
  *out = CLineSeg(rc.start, (p + rd.end) / 2);
  return true;
}

// The parallel to l through anchor, offset towards the anchor's side; false when the anchor lies
// on l's carrying line.
bool ParallelThrough(const CLineSeg& l, const CPoint2D& anchor, CLineSeg* out) noexcept {
  CPoint2D foot;
  (void)l.PointAt(l.ProjectParam(anchor), &foot);  // always 1
  const double b = Distance(foot, anchor);
  if (!(b != 0)) return false;
  // The sign of the cross product tells the side. For l from (0,0) to (1,0), anchor (0,3) gives 3
  // and an offset of +3, anchor (0,-3) gives -3 and an offset of -3. This relies on OffsetParallel
  // using the same sign convention; otherwise the parallel would miss the anchor.
  const double side = (l.end.x - l.start.x) * (anchor.y - l.start.y) -
                      (l.end.y - l.start.y) * (anchor.x - l.start.x);
  l.OffsetParallel(side < 0 ? -b : b, out);
  return true;
}

// The extension list may hold 8 points and the parallel list 6 before an acquisition drops the
// oldest active one; bisector points are not limited.
constexpr size_t kExtensionLimit = 7;
constexpr size_t kParallelLimit = 5;

void Grow(CEnvelope2D* b, const CPoint2D& p) noexcept {
  if (p.x < b->XMin) b->XMin = p.x;
  if (p.x > b->XMax) b->XMax = p.x;
  if (p.y < b->YMin) b->YMin = p.y;
  if (p.y > b->YMax) b->YMax = p.y;
}

}  // namespace

// Returns the distance and writes the vertex it belongs to. The start wins a tie with the end, but
// the middle point of an arc, which counts as a vertex here, wins a tie with either because of the
// <=.
double NearestVertexOf(const CSegmentRecord& r, const CPoint2D& p, CPoint2D* vertex) noexcept {
  const CPoint2D& s = r.isLine ? r.line.start : r.arc.start;
  const CPoint2D& e = r.isLine ? r.line.end : r.arc.end;
  double best = Distance(p, s);
  *vertex = s;
  const double de = Distance(p, e);
  if (de < best) {
    best = de;
    *vertex = e;
  }
  if (!r.isLine) {
    const double dm = Distance(p, r.arc.middle);
    if (dm <= best) {
      best = dm;
      *vertex = r.arc.middle;
    }
  }
  return best;
}

// A test on bounds, so true may be wrong for a diagonal line that passes beside the box, while
// false has to mean that the record has no point in it. Touching edges count as meeting.
bool RecordMeetsBox(const CSegmentRecord& r, const CEnvelope2D& box) noexcept {
  const auto meets = [&box](const CEnvelope2D& b) {
    return b.XMax >= box.XMin && b.XMin <= box.XMax && b.YMax >= box.YMin && b.YMin <= box.YMax;
  };
  const CPoint2D& s = r.isLine ? r.line.start : r.arc.start;
  CEnvelope2D b(s.x, s.y, s.x, s.y);
  if (r.isLine) {
    Grow(&b, r.line.end);
    return meets(b);
  }
  // An arc: its three points first, then its circle, and only then the axis extremes of the
  // circle that lie within the sweep.
  const CArc3P& a = r.arc;
  Grow(&b, a.end);
  Grow(&b, a.middle);
  // The full bounds of the arc contain these three points, so a hit here is final and saves
  // computing the centre.
  if (meets(b)) return true;
  double cx, cy;
  // Without a centre there is no circle to add extremes from, so the bounds already tested decide.
  if (!a.GetCenter(&cx, &cy)) return false;
  const double rad = Distance({cx, cy}, a.start);
  if (!meets(CEnvelope2D(cx - rad, cy - rad, cx + rad, cy + rad))) return false;
  const CPoint2D extremes[4] = {{cx + rad, cy}, {cx, cy + rad}, {cx - rad, cy}, {cx, cy - rad}};
  // On a circle of radius 5 around (0,0), an arc from (4,-3) through (4,3) to (3,4) has points up
  // to x = 4, but its sweep passes (5,0). Adding that extreme moves XMax to 5; without it a box
  // starting at x = 4.5 would miss the arc.
  for (const CPoint2D& q : extremes) {
    if (a.IsWithinSweep(q) == 1) Grow(&b, q);
  }
  return meets(b);
}

ASnapExtend::ASnapExtend() = default;

ASnapExtend::~ASnapExtend() = default;

// Empties the vectors but leaves them in decomposed_, so their memory serves the next call.
// decomposedUsed_ counts the ones filled in this call, and those behind it are already empty.
void ASnapExtend::ClearDecomposition() noexcept {
  for (size_t i = 0; i < decomposedUsed_; ++i) decomposed_[i].clear();
  decomposedUsed_ = 0;
}

bool ASnapExtend::AnyKindEnabled() const noexcept {
  return std::any_of(std::begin(kindEnabled_), std::end(kindEnabled_),
                     [](LONG f) { return f != 0; });
}

void ASnapExtend::SetKindEnabled(LONG k, bool enabled) noexcept {
  if (k < 0 || k >= kSnapKindCount) return;
  kindEnabled_[k] = enabled ? 1 : 0;
  // A kind switched off is no longer the stored kind of the next call, nor held.
  if (!enabled && std::find(storedKinds_.begin(), storedKinds_.end(), k) != storedKinds_.end())
    ForgetStoredKinds();
}

// The kind switches stay as they are. No TrackMarks is passed in, so marks that are showing are
// not hidden here; DropTracking removes points together with their marks.
void ASnapExtend::Reset() {
  holdActive_ = 0;
  storedKinds_.clear();
  extHoverSegments_.clear();
  extTrackPoints_.clear();
  extSources_.clear();
  bisHoverRays_.clear();
  parTrackPoints_.clear();
  parTrackSegments_.clear();
  extTrackSegments_.clear();
  ClearBisectorCandidate();
  bisTracks_.clear();
}

LONG ASnapExtend::Snap(IGeometryCollection* geometries, const CEnvelope2D& rect,
                       const CPoint2D& cursor, const CPoint2D* anchor, double tolerance,
                       double* distance, CPoint2D* point, LONG* kind) {
  // Point and kind are written only when 1 is returned. The distance is also written when an
  // evaluation finds nothing near enough, and can then be kLargestDouble.
  if (!distance || !point || !kind) return 0;
  LONG result = 0;
  try {
    ClearDecomposition();
    decomposer_.snapRect = rect;
    LONG n = 0;
    spans_.clear();
    // Null or unreadable geometries leave spans_ empty and do not end the call: the anchor and the
    // tracked points can still give a result.
    if (geometries && SUCCEEDED(geometries->get_GeometryCount(&n))) {
      for (LONG i = 0; i < n; ++i) {
        kest::ComPtr<IGeometry> geometry;
        // One member that cannot be fetched is skipped and the others still take part.
        if (FAILED(geometries->get_Geometry(i, geometry.put())) || !geometry) continue;
        if (decomposedUsed_ == decomposed_.size()) decomposed_.emplace_back();
        std::vector<CSegmentRecord>& records = decomposed_[decomposedUsed_++];
        (void)decomposer_.Decompose(geometry.get(), &records);  // always 1
        // The span refers to the heap buffer of the inner vector. That buffer stays in place when
        // decomposed_ grows, because growth moves the inner vectors, so earlier spans remain
        // valid. The records must not be changed after this line.
        spans_.emplace_back(records.data(), records.size());
      }
    }
    result = Evaluate(spans_, cursor, anchor, tolerance, distance, point, kind);
  } catch (...) {
    // Out of memory: nothing is snapped this time.
    ForgetStoredKinds();
    result = 0;
  }
  // Hover and tracking data hold copies of the records they need, so the decomposition can be
  // emptied before UpdateTracking runs.
  ClearDecomposition();
  spans_.clear();
  return result;
}

// Takes records that are already decomposed. They have to outlive this call but no longer, since
// Evaluate drops its pointers to them before it returns.
LONG ASnapExtend::SnapRecords(std::span<const std::span<const CSegmentRecord>> geometries,
                              const CPoint2D& cursor, const CPoint2D* anchor, double tolerance,
                              double* distance, CPoint2D* point, LONG* kind) {
  if (!distance || !point || !kind) return 0;
  try {
    return Evaluate(geometries, cursor, anchor, tolerance, distance, point, kind);
  } catch (...) {
    ForgetStoredKinds();
    return 0;
  }
}

void ASnapExtend::GatherNear(std::span<const std::span<const CSegmentRecord>> geometries,
                             const CPoint2D& cursor, double tolerance) {
  // A record whose bounds miss the box cursor +- tolerance has every point farther than the
  // tolerance, so no record-based kind can take it. The box is widened by a hair so that rounding
  // in the kinds' own arithmetic cannot make a difference.
  const double h = tolerance + std::fabs(tolerance) * 1e-9 +
                   1e-12 * (1 + std::fabs(cursor.x) + std::fabs(cursor.y));
  const CEnvelope2D box(cursor.x - h, cursor.y - h, cursor.x + h, cursor.y + h);
  // near_ holds pointers into the caller's records, in their original order. That order matters,
  // because ties in the kinds below are settled by which record comes first or last.
  near_.clear();
  for (const auto& records : geometries) {
    for (const CSegmentRecord& r : records) {
      if (RecordMeetsBox(r, box)) near_.push_back(&r);
    }
  }
}

// Runs in three stages: kinds that need no tracking, then the check for a held result, then the
// tracked kinds. The hold comes in the middle because it has to be compared with the first stage,
// and a successful hold skips the third. The hover flags then stay 0, so UpdateTracking sees a
// held call as one without hover.
LONG ASnapExtend::Evaluate(std::span<const std::span<const CSegmentRecord>> geometries,
                           const CPoint2D& cursor, const CPoint2D* anchor, double tolerance,
                           double* distance, CPoint2D* point, LONG* kind) {
  // A hover flag describes this call only: a kind that is not evaluated hovers nothing.
  parHover_ = extHover_ = bisHover_ = 0;
  GatherNear(geometries, cursor, tolerance);

  Candidate best{kLargestDouble, cursor, -1};
  Candidate c{};
  // A distance of exactly 0 is no result, and a tie keeps the earlier candidate. The order of the
  // calls below is therefore a priority: a vertex at 0.5 beats an extension at 0.5.
  const auto take = [&best](const Candidate& cand) {
    if (cand.d > 0 && cand.d < best.d) best = cand;
  };
  if (Alignment(cursor, anchor, &c)) best = c;
  for (const CSegmentRecord* r : near_) {
    if (RecordKinds(*r, cursor, anchor, &c)) take(c);
  }
  if (KindEnabled(SnapIntersection) && Intersection(cursor, &c)) take(c);

  // The stored kind is the one the previous call returned. HoldTracked clears it when it refuses,
  // so storedKinds_[0] may be read only after it succeeded.
  if (storedKinds_.size() == 1 && IsTrackedKind(storedKinds_[0])) {
    holdKind_ = best.kind;
    holdDistance_ = best.d;
    CPoint2D held;
    if (HoldTracked(cursor, tolerance, best.d, &held)) {
      *distance = Distance(cursor, held);
      *point = held;
      *kind = storedKinds_[0];
      near_.clear();
      return 1;
    }
    // Away from the held result the call goes on as any other.
  }

  if (KindEnabled(SnapExtension) && TrackExtension(cursor, tolerance, &c)) take(c);
  if (KindEnabled(SnapParallel) && anchor && TrackParallel(cursor, *anchor, tolerance, &c)) take(c);
  if (KindEnabled(SnapBisector) && TrackBisector(cursor, tolerance, &c)) take(c);
  near_.clear();

  *distance = best.d;
  // The tolerance is applied to the overall winner here, which is why Alignment and RecordKinds
  // can offer candidates from any distance.
  if (best.d > 0 && best.d < tolerance) {
    *point = best.p;
    *kind = best.kind;
    storedKinds_.assign(1, best.kind);
    holdActive_ = IsTrackedKind(best.kind) ? 1 : 0;
    // Gives the next call the point to hold. For untracked kinds the old holdPoint_ remains, but
    // with holdActive_ at 0 it is not used.
    if (holdActive_) holdPoint_ = best.p;
    return 1;
  }
  storedKinds_.clear();
  holdActive_ = 0;
  return 0;
}

LONG ASnapExtend::HoldTracked(const CPoint2D& cursor, double tolerance, double otherBest,
                              CPoint2D* held) {
  // The held result stays only while it is itself a result (0 < d < tolerance), its kind is still
  // switched on, and no candidate of another kind lies strictly nearer: otherwise a held point
  // beyond the tolerance would hide the vertex under the cursor, and hovering a tracked vertex
  // could never release it.
  const double d = Distance(cursor, holdPoint_);
  // With the held point 3 away and tolerance 5, another candidate at 2 releases it, while one at
  // exactly 3 does not. The writing of <= tolerance as a strict test matches Evaluate, so a point
  // is held under the same distance rule by which it was found.
  if (holdActive_ == 1 && storedKinds_.size() == 1 && KindEnabled(storedKinds_[0]) && d > 0 &&
      d < tolerance && !(otherBest < d)) {
    *held = holdPoint_;
    return 1;
  }
  storedKinds_.clear();
  holdActive_ = 0;
  return 0;
}

// Keeps one coordinate of the cursor and takes the other from the anchor. For anchor (0,0) and
// cursor (10,1) the horizontal candidate is (10,0) at distance 1 and the vertical one (0,1) at
// distance 10, so horizontal wins; it also wins a tie. An axis on which the two already agree
// offers nothing.
bool ASnapExtend::Alignment(const CPoint2D& cursor, const CPoint2D* anchor, Candidate* out) const {
  if (!anchor) return false;
  bool have = false;
  if (KindEnabled(SnapHorizontal)) {
    const double d = std::fabs(anchor->y - cursor.y);
    if (d > 0) {
      *out = {d, {cursor.x, anchor->y}, SnapHorizontal};
      have = true;
    }
  }
  if (KindEnabled(SnapVertical)) {
    const double d = std::fabs(cursor.x - anchor->x);
    if (d > 0 && (!have || d < out->d)) {
      *out = {d, {anchor->x, cursor.y}, SnapVertical};
      have = true;
    }
  }
  return have;
}

// Reduces one record to its single best candidate over the enabled kinds. Since offer wants a
// strictly smaller distance, the order of the blocks settles ties. out is written only when true
// is returned.
bool ASnapExtend::RecordKinds(const CSegmentRecord& r, const CPoint2D& cursor,
                              const CPoint2D* anchor, Candidate* out) const {
  bool have = false;
  Candidate rb{kLargestDouble, {}, -1};
  const auto offer = [&](double d, const CPoint2D& p, LONG k) {
    if (d > 0 && d < rb.d) {
      rb = {d, p, k};
      have = true;
    }
  };

  // With the cursor exactly on a vertex the best starts at 0, no later offer can beat it, and
  // Evaluate then discards the 0. Such a record gives no result at all, not even its midpoint.
  if (KindEnabled(SnapVertex)) {
    CPoint2D v;
    // The vertex distance starts the record's best even when it is 0.
    rb = {NearestVertexOf(r, cursor, &v), v, SnapVertex};
    have = true;
  }
  if (KindEnabled(SnapNearest)) {
    CPoint2D foot;
    const double t = r.Project(cursor, &foot);
    // The projection runs on the whole line or circle, so a foot beyond the ends has a parameter
    // outside 0 to 1 and is not on the record.
    if (InUnit(t)) offer(Distance(cursor, foot), foot, SnapNearest);
  }
  if (KindEnabled(SnapMidpoint)) {
    CPoint2D p;
    r.PointAt(0.5, &p);
    offer(Distance(cursor, p), p, SnapMidpoint);
  }
  double cx = 0, cy = 0;
  const bool hasCenter = !r.isLine && r.arc.GetCenter(&cx, &cy);
  if (KindEnabled(SnapCenter) && hasCenter) {
    CPoint2D foot;
    // The distance is measured to the arc but the point is the centre, so moving along the curve
    // finds its centre. Half a unit off an arc of radius 10, the candidate has distance 0.5
    // although its point is about 10 away. Callers must not expect the distance to match the point
    // for this kind.
    offer(r.arc.DistanceTo(cursor, &foot), {cx, cy}, SnapCenter);
  }
  if (KindEnabled(SnapTangent) && anchor && hasCenter) {
    const CArc3P& a = r.arc;
    const double rad = Distance({cx, cy}, a.start);
    const double da = Distance({cx, cy}, *anchor);
    // An anchor inside the circle has no tangent. One exactly on it passes with an angle of 0, and
    // both solutions become the same point. The check also keeps the divisions by rad and da
    // valid.
    if (rad > 0 && !(rad > da)) {
      CPoint2D foot;
      (void)a.NearestOnCircle(*anchor, &foot);
      // The tangent points lie at the angle acos(rad / da) on both sides of the direction from the
      // centre to the anchor. Parameters run from 0 to 1 over the sweep, so angles are divided by
      // the sweep. With rad 5, da 10 and a sweep of pi, dt is 1/3 and a full turn is 2. For u =
      // 0.1 the solutions are -0.233, which becomes 1.767 and is off the arc, and 0.433, which is
      // on it.
      const double u = a.ParamOf(foot);
      const double sweep = a.Length() / rad;
      const double dt = std::acos(rad / da) / sweep;
      const double full = kTwoPi / sweep;
      double ts[2] = {std::fmod(u - dt, full), std::fmod(u + dt, full)};
      bool found = false;
      double bd = 0;
      CPoint2D bp{};
      for (double t : ts) {
        // fmod keeps the sign of its first operand, so a negative parameter needs one full turn
        // added before it can be tested against the arc.
        if (t < 0) t += full;
        CPoint2D p;
        if (!InUnit(t) || !a.PointAt(t, &p)) continue;
        const double d = Distance(cursor, p);
        if (!found || d < bd) {
          bd = d;
          bp = p;
          found = true;
        }
      }
      if (found) offer(bd, bp, SnapTangent);
    }
  }
  // Offers the nearer of two symmetric points, the first one on a tie, so that both count as one
  // kind.
  const auto pair = [&](double t1, double t2, LONG k) {
    CPoint2D p1, p2;
    r.PointAt(t1, &p1);
    r.PointAt(t2, &p2);
    const double d1 = Distance(cursor, p1), d2 = Distance(cursor, p2);
    if (d2 < d1) {
      offer(d2, p2, k);
    } else {
      offer(d1, p1, k);
    }
  };
  if (KindEnabled(SnapThirdPoint)) pair(kThirdParam1, kThirdParam2, SnapThirdPoint);
  if (KindEnabled(SnapQuarterPoint)) pair(0.25, 0.75, SnapQuarterPoint);
  // The foot is dropped from the anchor, not from the cursor. For the segment (0,0) to (10,0) and
  // anchor (4,7) it is (4,0) wherever the cursor is; the cursor decides only the distance.
  if (KindEnabled(SnapPerpendicular) && anchor && r.isLine) {
    const double t = r.line.ProjectParam(*anchor);
    if (InUnit(t)) {
      CPoint2D p;
      (void)r.line.PointAt(t, &p);
      offer(Distance(cursor, p), p, SnapPerpendicular);
    }
  }
  if (have) *out = rb;
  return have;
}

// Tests each pair of near records once, so the cost grows with the square of their number and
// depends on GatherNear keeping the list short. A distance of 0 can win here, and Evaluate then
// drops the candidate.
bool ASnapExtend::Intersection(const CPoint2D& cursor, Candidate* out) const {
  bool have = false;
  double best = kLargestDouble;
  CPoint2D bp{};
  const size_t n = near_.size();
  for (size_t i = 0; i < n; ++i) {
    for (size_t j = i + 1; j < n; ++j) {
      CPoint2D pts[2];
      const int k = near_[i]->Intersect(0, *near_[j], pts);
      if (k != 1 && k != 2) continue;
      CPoint2D p = pts[0];
      double d = Distance(cursor, pts[0]);
      if (k == 2) {
        const double d2 = Distance(cursor, pts[1]);
        if (d2 < d) {
          d = d2;
          p = pts[1];
        }
      }
      if (d < best) {
        best = d;
        bp = p;
        have = true;
      }
    }
  }
  if (have) *out = {best, bp, SnapIntersection};
  return have;
}

// Looks for a vertex under the cursor first. If it can be tracked, no extension is offered in this
// call; otherwise the active tracked points are searched.
bool ASnapExtend::TrackExtension(const CPoint2D& cursor, double tolerance, Candidate* out) {
  extHover_ = 0;
  hoverSegments_.clear();
  bool found = false;
  double gmin = kLargestDouble;
  CPoint2D hv{};
  for (const CSegmentRecord* r : near_) {
    CPoint2D v;
    const double g = NearestVertexOf(*r, cursor, &v);
    // Two segments that meet at one vertex give the same distance, so the second passes the <= and
    // joins the list. A nearer vertex, or another one just as far, empties the list first. Arcs
    // can supply the vertex but add no segment to extend.
    if (!(g <= gmin)) continue;
    // Later records win ties; records at the same vertex gather their straight segments.
    if (found && v != hv) hoverSegments_.clear();
    if (!found || v != hv) hv = v;
    if (r->isLine) hoverSegments_.push_back(*r);
    found = true;
    gmin = g;
  }
  if (found && gmin > 0 && gmin < tolerance) {
    extHoverVertex_ = hv;
    extHover_ = CanTrackVertex();
    if (extHover_ == 1) extHoverSegments_ = hoverSegments_;
  }
  if (extHover_ == 1) return false;  // the agent acquires or switches the vertex
  return SnapExtensionCandidate(cursor, tolerance, out);
}

// A vertex that is itself tracked may be hovered again, which is how it gets released. The other
// end of a tracked segment is refused: with segment A-B tracked at A, hovering B returns 0, as B
// would only add the same line again. The first match in table order decides.
LONG ASnapExtend::CanTrackVertex() const {
  for (const auto& [key, segments] : extTrackSegments_) {
    if (key == extHoverVertex_) return 1;
    for (const CSegmentRecord& s : segments) {
      if (extHoverVertex_ == s.line.start || extHoverVertex_ == s.line.end) return 0;
    }
  }
  return 1;
}

bool ASnapExtend::SnapExtensionCandidate(const CPoint2D& cursor, double tolerance, Candidate* out) {
  extSources_.clear();
  bool have = false;
  double best = kLargestDouble;
  CPoint2D bestFoot{};
  const CSegmentRecord* bestSegment = nullptr;
  const CCapSelectPoint* bestSource = nullptr;
  for (const auto& owned : extTrackPoints_) {
    const CCapSelectPoint* tp = owned.get();
    if (!tp || !tp->IsActive()) continue;
    const auto it = extTrackSegments_.find(tp->point);
    if (it == extTrackSegments_.end()) continue;
    // The parameter is ignored on purpose of the kind: feet beyond the ends are what an extension
    // consists of. For segment (0,0) to (10,0) and cursor (15,1) the foot is (15,0) at distance 1.
    for (const CSegmentRecord& s : it->second) {
      CPoint2D foot;
      (void)s.Project(cursor, &foot);
      const double e = Distance(cursor, foot);
      if (e < best && e < tolerance) {
        best = e;
        bestFoot = foot;
        bestSegment = &s;
        bestSource = tp;
        have = true;
      }
    }
  }
  if (!have) return false;
  // The best segment and source are pointers into the tracking tables, so they are copied before
  // anything can change those tables.
  extPoint_ = bestFoot;
  extSegment_ = *bestSegment;
  extSources_.push_back(bestSource->point);
  *out = {best, bestFoot, SnapExtension};
  return true;
}

bool ASnapExtend::TrackParallel(const CPoint2D& cursor, const CPoint2D& anchor, double tolerance,
                                Candidate* out) {
  parHover_ = 0;
  bool found = false;
  double smin = kLargestDouble;
  for (const CSegmentRecord* r : near_) {
    if (!r->isLine) continue;
    CPoint2D foot;
    const double t = r->Project(cursor, &foot);
    // The outer twentieth at both ends does not count as hovering: on a segment of length 100 the
    // foot must lie between 5 and 95.
    if (!(t > 0.05 && t < 0.95)) continue;
    const double s = Distance(cursor, foot);
    if (s > 0 && s < smin) {
      smin = s;
      parHoverPoint_ = foot;
      parHoverSegment_ = LineRecord(r->line.start, r->line.end);
      found = true;
    }
  }
  // The hover point and segment may have been overwritten above even if they turn out too far
  // away, so they mean something only while parHover_ is 1. Unlike with extensions, a hover that
  // may not be tracked also suppresses the candidate.
  if (found && smin < tolerance) {
    parHover_ = CanTrackSegment(tolerance);
    return false;  // hovering a segment offers no parallel
  }
  return SnapParallelCandidate(cursor, anchor, tolerance, out);
}

// Allows one tracking point per segment. With tolerance 4 the reach is 6: a hover 5 away from the
// tracked point counts as that point, one 7 away on the same segment returns 0. A segment that is
// not tracked yet returns 1.
LONG ASnapExtend::CanTrackSegment(double tolerance) {
  bool anyEqual = false;
  for (const auto& owned : parTrackPoints_) {
    const CCapSelectPoint* tp = owned.get();
    if (!tp) continue;
    const auto it = parTrackSegments_.find(tp->point);
    if (it == parTrackSegments_.end() || !it->second.IsEqual(parHoverSegment_)) continue;
    anyEqual = true;
    const double x = Distance(tp->point, parHoverPoint_);
    if (x >= 0 && x < kHoldReach * tolerance) {
      // UpdateTracking compares coordinates exactly, so the hover point has to become the tracked
      // point itself for the release to be recognised.
      parHoverPoint_ = tp->point;
      return 1;
    }
  }
  return anyEqual ? 0 : 1;
}

bool ASnapExtend::SnapParallelCandidate(const CPoint2D& cursor, const CPoint2D& anchor,
                                        double tolerance, Candidate* out) {
  bool have = false;
  // Starting at the tolerance makes the one comparison below cover both the limit and the best so
  // far.
  double best = tolerance;
  for (const auto& owned : parTrackPoints_) {
    const CCapSelectPoint* tp = owned.get();
    if (!tp || !tp->IsActive()) continue;
    const auto it = parTrackSegments_.find(tp->point);
    if (it == parTrackSegments_.end()) continue;
    const CSegmentRecord& seg = it->second;
    // The parallel runs through the anchor: offset towards the anchor's side of the segment.
    CLineSeg parallel;
    if (!ParallelThrough(seg.line, anchor, &parallel)) continue;
    CPoint2D p;
    (void)parallel.PointAt(parallel.ProjectParam(cursor), &p);
    const double e = Distance(cursor, p);
    if (e < best) {
      best = e;
      // Keeps the source segment and not the parallel, because HeldTrackingLine builds the
      // parallel again from the anchor it is given.
      parSegment_ = seg;
      parSource_ = tp->point;
      parPoint_ = p;
      have = true;
    }
  }
  if (have) *out = {best, parPoint_, SnapParallel};
  return have;
}

bool ASnapExtend::TrackBisector(const CPoint2D& cursor, double tolerance, Candidate* out) {
  bisHoverRays_.clear();
  bisHover_ = 0;
  rays_.clear();
  bool found = false;
  double hd = kLargestDouble;
  CPoint2D hp{};
  const size_t n = near_.size();
  for (size_t i = 0; i < n; ++i) {
    if (!near_[i]->isLine) continue;
    for (size_t j = i + 1; j < n; ++j) {
      if (!near_[j]->isLine) continue;
      CPoint2D pts[2];
      // Pairs with no single crossing have no vertex from which rays could start.
      if (near_[i]->Intersect(0, *near_[j], pts) != 1) continue;
      const CPoint2D& x = pts[0];
      const double k = Distance(cursor, x);
      if (!(k <= hd && k < tolerance)) continue;
      if (found && x != hp) rays_.clear();
      const CPoint2D ends[4] = {near_[i]->line.start, near_[i]->line.end, near_[j]->line.start,
                                near_[j]->line.end};
      // Two segments that cross give four rays from x; two that share an end give two, because an
      // end equal to x would be a ray without direction.
      for (const CPoint2D& e : ends) {
        if (e != x) rays_.push_back(LineRecord(x, e));
      }
      hp = x;
      hd = k;
      found = true;
    }
  }
  if (found && hd > 0 && hd < tolerance) {
    bisHoverRays_ = rays_;
    bisHover_ = 1;
    bisHoverPoint_ = hp;
    return false;  // the agent acquires the intersection
  }
  return SnapBisectorCandidate(cursor, tolerance, out);
}

// Tries each pair of rays of a tracked intersection. Four rays of two crossing lines make six
// pairs; two of these are opposite and dropped, and four bisectors remain. The cursor is projected
// on the whole line, so points behind the intersection count too. Later pairs win ties.
bool ASnapExtend::SnapBisectorCandidate(const CPoint2D& cursor, double tolerance, Candidate* out) {
  ClearBisectorCandidate();
  bool have = false;
  double best = kLargestDouble;
  CPoint2D bestFoot{};
  const CCapSelectPoint* bestKey = nullptr;
  const CSegmentRecord* bestC = nullptr;
  const CSegmentRecord* bestD = nullptr;
  for (const auto& [key, rays] : bisTracks_) {
    if (!key || !key->IsActive()) continue;
    for (size_t c = 0; c < rays.size(); ++c) {
      for (size_t d = c + 1; d < rays.size(); ++d) {
        CLineSeg bisector;
        if (!BisectorOf(rays[c].line, rays[d].line, &bisector)) continue;
        CPoint2D foot;
        (void)bisector.PointAt(bisector.ProjectParam(cursor), &foot);
        const double e = Distance(cursor, foot);
        if (e <= best && e < tolerance) {
          best = e;
          bestFoot = foot;
          bestKey = key.get();
          bestC = &rays[c];
          bestD = &rays[d];
          have = true;
        }
      }
    }
  }
  if (!have) return false;
  bisPoint_ = bestFoot;
  // The candidate owns a copy of the point and its two rays, so it stays usable after the tracked
  // point has been removed. Clearing at the start of this method keeps it to one entry, which
  // HeldTrackingLine requires.
  bisCandidate_.emplace(
      std::make_unique<CCapSelectPoint>(bestKey->point, CCapSelectPoint::kReleased),
      std::vector<CSegmentRecord>{*bestC, *bestD});
  *out = {best, bestFoot, SnapBisector};
  return true;
}

// --- tracking points ----------------------------------------------------------------------------

std::vector<CCapSelectPoint*> ASnapExtend::TrackPoints(LONG kind) const {
  // Returns a separate list of plain pointers, so callers can remove points while they walk it. A
  // pointer is dead once its point is removed. Extension and parallel points come in the order
  // they were added; bisector points come in the order of their table.
  std::vector<CCapSelectPoint*> points;
  switch (kind) {
    case SnapExtension:
      for (const auto& p : extTrackPoints_) points.push_back(p.get());
      break;
    case SnapParallel:
      for (const auto& p : parTrackPoints_) points.push_back(p.get());
      break;
    case SnapBisector:
      for (const auto& [p, rays] : bisTracks_) points.push_back(p.get());
      break;
    default:
      break;
  }
  return points;
}

// The list owns the point and the table holds its segments under the same coordinates, so both
// must be changed together. Adding at coordinates already in the table replaces the segments
// there. The returned pointer stays valid while the list grows, because the point has its own
// allocation.
CCapSelectPoint* ASnapExtend::AddExtensionPoint(const CPoint2D& at, LONG state,
                                                std::vector<CSegmentRecord> segments) {
  auto point = std::make_unique<CCapSelectPoint>(at, state);
  CCapSelectPoint* added = point.get();
  extTrackSegments_[at] = std::move(segments);
  extTrackPoints_.push_back(std::move(point));
  return added;
}

CCapSelectPoint* ASnapExtend::AddParallelPoint(const CPoint2D& at, LONG state,
                                               const CSegmentRecord& segment) {
  auto point = std::make_unique<CCapSelectPoint>(at, state);
  CCapSelectPoint* added = point.get();
  parTrackSegments_[at] = segment;
  parTrackPoints_.push_back(std::move(point));
  return added;
}

CCapSelectPoint* ASnapExtend::AddBisectorPoint(const CPoint2D& at, LONG state,
                                               std::vector<CSegmentRecord> rays) {
  auto point = std::make_unique<CCapSelectPoint>(at, state);
  CCapSelectPoint* added = point.get();
  bisTracks_.emplace(std::move(point), std::move(rays));
  return added;
}

const std::vector<CSegmentRecord>* ASnapExtend::ExtensionSegmentsAt(const CPoint2D& at) const {
  const auto it = extTrackSegments_.find(at);
  return it == extTrackSegments_.end() ? nullptr : &it->second;
}

const CSegmentRecord* ASnapExtend::ParallelSegmentAt(const CPoint2D& at) const {
  const auto it = parTrackSegments_.find(at);
  return it == parTrackSegments_.end() ? nullptr : &it->second;
}

// Destroys the point, so the caller's pointer is invalid afterwards. A point that is not in the
// list of this kind is ignored, and marks may be null.
void ASnapExtend::RemoveTrackPoint(LONG kind, const CCapSelectPoint* point, TrackMarks* marks) {
  if (!point) return;
  const auto remove = [&](std::vector<std::unique_ptr<CCapSelectPoint>>& list, auto& table) {
    const auto it =
        std::find_if(list.begin(), list.end(), [point](const auto& p) { return p.get() == point; });
    if (it == list.end()) return;
    if (marks) marks->Hide(*point);
    // The key is read from the point, so the table entry has to go before the list entry that owns
    // the point.
    table.erase(point->point);
    list.erase(it);
  };
  switch (kind) {
    case SnapExtension:
      remove(extTrackPoints_, extTrackSegments_);
      break;
    case SnapParallel:
      remove(parTrackPoints_, parTrackSegments_);
      break;
    case SnapBisector: {
      const auto it = bisTracks_.find(point);
      if (it == bisTracks_.end()) return;
      if (marks) marks->Hide(*point);
      bisTracks_.erase(it);
      break;
    }
    default:
      break;
  }
}

// Moves each tracked point through its states from the hover flags of the last evaluation. A point
// is acquired on first hover, becomes active when the cursor leaves, is releasing when hovered
// again, and released when the cursor leaves once more. The separate states for hovering keep a
// resting cursor from switching a point on and off in repeated calls.
void ASnapExtend::UpdateTracking(LONG kind, TrackMarks& marks) {
  if (!KindEnabled(kind) || !IsTrackedKind(kind)) return;
  bool hover = false;
  CPoint2D at{};
  switch (kind) {
    case SnapExtension:
      hover = extHover_ == 1;
      at = extHoverVertex_;
      break;
    case SnapParallel:
      hover = parHover_ == 1;
      at = parHoverPoint_;
      break;
    default:
      hover = bisHover_ == 1;
      at = bisHoverPoint_;
      break;
  }
  const std::vector<CCapSelectPoint*> points = TrackPoints(kind);

  // A releasing point needs two calls without hover to disappear: the first makes it released, the
  // second removes it.
  if (!hover) {
    for (CCapSelectPoint* p : points) {
      if (p->state == CCapSelectPoint::kAcquired) {
        p->state = CCapSelectPoint::kActive;
      } else if (p->state == CCapSelectPoint::kReleasing) {
        p->state = CCapSelectPoint::kReleased;
      } else if (p->state == CCapSelectPoint::kReleased) {
        RemoveTrackPoint(kind, p, &marks);  // its mark went when it was released
      }
    }
    return;
  }

  // Hovering P: hovering a tracked point again releases it; every other point moves on.
  bool found = false;
  for (CCapSelectPoint* p : points) {
    if (p->point == at) {
      found = true;
      // A hovered point in another state is left alone but still counts as found, so no second
      // point is added at the same place.
      if (p->state == CCapSelectPoint::kActive) {
        p->state = CCapSelectPoint::kReleasing;
        marks.Hide(*p);
      }
    } else if (p->state == CCapSelectPoint::kAcquired) {
      p->state = CCapSelectPoint::kActive;
    } else if (p->state == CCapSelectPoint::kReleasing) {
      p->state = CCapSelectPoint::kReleased;
    }
  }
  if (found) return;

  const size_t limit = kind == SnapExtension  ? kExtensionLimit
                       : kind == SnapParallel ? kParallelLimit
                                              : 0;
  // With eight extension points listed, 8 > 7 drops one and the new point makes it eight again.
  // The first active entry is the oldest, as new points are appended. If none is active nothing is
  // dropped and the list grows.
  if (limit && points.size() > limit) {
    const auto oldest = std::find_if(points.begin(), points.end(),
                                     [](const CCapSelectPoint* p) { return p->IsActive(); });
    if (oldest != points.end()) RemoveTrackPoint(kind, *oldest, &marks);
  }
  CCapSelectPoint* added = nullptr;
  switch (kind) {
    case SnapExtension:
      added = AddExtensionPoint(at, CCapSelectPoint::kAcquired, extHoverSegments_);
      break;
    case SnapParallel:
      added = AddParallelPoint(at, CCapSelectPoint::kAcquired, parHoverSegment_);
      break;
    default:
      added = AddBisectorPoint(at, CCapSelectPoint::kAcquired, bisHoverRays_);
      break;
  }
  marks.Show(*added);
}

// Active points lose their marks but stay in the list with their state unchanged; released ones
// are removed.
void ASnapExtend::ClearTracking(LONG kind, TrackMarks& marks) {
  if (!KindEnabled(kind)) return;
  for (CCapSelectPoint* p : TrackPoints(kind)) {
    if (p->IsActive()) {
      marks.Hide(*p);
    } else if (p->state == CCapSelectPoint::kReleased) {
      RemoveTrackPoint(kind, p, &marks);
    }
  }
}

// Removes points in any state and, unlike ClearTracking, also works for a kind that is switched
// off.
void ASnapExtend::DropTracking(LONG kind, TrackMarks& marks) {
  for (CCapSelectPoint* p : TrackPoints(kind)) RemoveTrackPoint(kind, p, &marks);
}

// --- routines the agent does not use ------------------------------------------------------------

std::vector<CSegmentRecord> ASnapExtend::FilterRecords(std::span<const CSegmentRecord> records,
                                                       const CEnvelope2D& rect) {
  std::vector<CSegmentRecord> kept;
  for (const CSegmentRecord& r : records) {
    if (AApartGeometry::KeepSegment(r, rect)) kept.push_back(r);
  }
  return kept;
}

void ASnapExtend::TrackingLines(LONG kind, const CPoint2D* anchor,
                                std::vector<CLineSeg>* out) const {
  // Lines are appended, so the caller empties out when it wants those of one kind alone.
  if (!KindEnabled(kind)) return;
  switch (kind) {
    case SnapExtension:
      for (const auto& p : extTrackPoints_) {
        if (!p->IsActive()) continue;
        if (const auto* segments = ExtensionSegmentsAt(p->point)) {
          for (const CSegmentRecord& s : *segments) out->push_back(s.line);
        }
      }
      break;
    case SnapParallel:
      if (!anchor) break;
      for (const auto& p : parTrackPoints_) {
        const CSegmentRecord* segment = p->IsActive() ? ParallelSegmentAt(p->point) : nullptr;
        CLineSeg parallel;
        if (segment && ParallelThrough(segment->line, *anchor, &parallel)) out->push_back(parallel);
      }
      break;
    case SnapBisector:
      for (const auto& [p, rays] : bisTracks_) {
        if (!p->IsActive()) continue;
        for (size_t c = 0; c < rays.size(); ++c) {
          for (size_t d = c + 1; d < rays.size(); ++d) {
            CLineSeg bisector;
            if (BisectorOf(rays[c].line, rays[d].line, &bisector)) out->push_back(bisector);
          }
        }
      }
      break;
    default:
      break;
  }
}

// Rebuilds the line behind the last result from the source saved with it. It needs exactly one
// stored kind, and a parallel also needs an anchor that is off the line of its segment.
bool ASnapExtend::HeldTrackingLine(const CPoint2D* anchor, CLineSeg* out) const {
  if (storedKinds_.size() != 1) return false;
  switch (storedKinds_[0]) {
    case SnapExtension:
      *out = extSegment_.line;
      return true;
    case SnapParallel:
      return anchor && ParallelThrough(parSegment_.line, *anchor, out);
    case SnapBisector: {
      if (bisCandidate_.size() != 1) return false;
      const std::vector<CSegmentRecord>& rays = bisCandidate_.begin()->second;
      return rays.size() == 2 && BisectorOf(rays[0].line, rays[1].line, out);
    }
    default:
      return false;
  }
}

// Needs a preceding evaluation that stored a tracked kind. With tolerance 4, crossings less than 6
// from the cursor count and the nearest is kept. The result is left in holdPoint_ and the two
// stored kinds, which may be equal when two lines of one kind cross. A second call in a row
// returns 0, since two kinds are then stored.
LONG ASnapExtend::IntersectTrackingLines(const CPoint2D& cursor, const CPoint2D* anchor,
                                         double tolerance) {
  CLineSeg held;
  if (!HeldTrackingLine(anchor, &held)) return 0;
  const LONG heldKind = storedKinds_[0];
  bool found = false;
  double best = kHoldReach * tolerance;
  CPoint2D crossing{};
  LONG other = -1;
  std::vector<CLineSeg> lines;
  for (LONG k : {LONG{SnapExtension}, LONG{SnapParallel}, LONG{SnapBisector}}) {
    lines.clear();
    TrackingLines(k, anchor, &lines);
    for (const CLineSeg& line : lines) {
      double t[2];
      if (held.IntersectParams(line, t) != 1) continue;  // parallel, or the held line itself
      CPoint2D x;
      (void)held.PointAt(t[0], &x);  // always 1
      const double d = Distance(cursor, x);
      if (d < best) {
        best = d;
        crossing = x;
        other = k;
        found = true;
      }
    }
  }
  if (!found) return 0;
  holdActive_ = 1;
  holdPoint_ = crossing;
  storedKinds_ = {heldKind, other};
  return 1;
}

}  // namespace kest::edit
