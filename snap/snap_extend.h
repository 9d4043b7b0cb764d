// The geometric snap engine. The system snap agent owns one, switches the snap kinds on and off
// (SetKindEnabled) and calls Snap on every snap request of a sketch. Snap decomposes the candidate
// geometries into segment records, evaluates every enabled kind and returns the nearest
// candidate. Beside the stateless kinds it detects hovers over vertices, segments and crossings
// and keeps the tracking data from which the extension, parallel and bisector kinds build their
// candidates. The agent reads the hovers and candidates after each call, has the engine update
// its tracking points (UpdateTracking), and draws their marks when told to.
//
// Ownership: the engine owns its tracking points; the agent holds plain pointers to them only
// between the calls that list and remove them.
//
// Not thread-safe; one engine per agent, used on the agent's caller thread.
#pragma once

#include <map>
#include <memory>
#include <span>
#include <vector>

#include "kestplatform/geometry.h"
#include "snap/apart_geometry.h"
#include "snap/cap_select_point.h"
#include "snap/envelope2d.h"
#include "snap/segment_record.h"
#include "snap/snap_kind.h"

namespace kest::edit {

class ASnapExtend {
 public:
  // The tracking points of one bisector table, keyed by the point objects the table owns and
  // ordered by address; a raw pointer finds its key.
  struct TrackPointLess {
    using is_transparent = void;
    bool operator()(const std::unique_ptr<CCapSelectPoint>& a,
                    const std::unique_ptr<CCapSelectPoint>& b) const noexcept {
      return a.get() < b.get();
    }
    bool operator()(const std::unique_ptr<CCapSelectPoint>& a,
                    const CCapSelectPoint* b) const noexcept {
      return a.get() < b;
    }
    bool operator()(const CCapSelectPoint* a,
                    const std::unique_ptr<CCapSelectPoint>& b) const noexcept {
      return a < b.get();
    }
  };
  using RayTable =
      std::map<std::unique_ptr<CCapSelectPoint>, std::vector<CSegmentRecord>, TrackPointLess>;

  // Told by the tracking updates when a tracking point's mark is to be shown or hidden. Hide is
  // also called for every point just before it is removed (hidden already or not), so that no
  // record of its mark outlives it.
  class TrackMarks {
   public:
    virtual void Show(const CCapSelectPoint& point) = 0;
    virtual void Hide(const CCapSelectPoint& point) = 0;

   protected:
    ~TrackMarks() = default;
  };

  ASnapExtend();
  ASnapExtend(const ASnapExtend&) = delete;
  ASnapExtend& operator=(const ASnapExtend&) = delete;
  virtual ~ASnapExtend();

  // Snaps cursor to the nearest candidate of every enabled kind among the geometries: 1 when one
  // lies at a distance d with 0 < d < tolerance (distance, point and kind then describe it), else
  // 0. rect is the snap rectangle against which straight segments are pre-filtered; anchor is the
  // last fixed point of the sketch or null. Right after a result of a tracked kind (extension,
  // parallel, bisector), the next call keeps that result while it lies strictly within the
  // tolerance of the cursor and no candidate of another kind is strictly nearer.
  LONG Snap(IGeometryCollection* geometries, const CEnvelope2D& rect, const CPoint2D& cursor,
            const CPoint2D* anchor, double tolerance, double* distance, CPoint2D* point,
            LONG* kind);

  // The same evaluation over records already decomposed, one span of records per geometry in
  // geometry order.
  LONG SnapRecords(std::span<const std::span<const CSegmentRecord>> geometries,
                   const CPoint2D& cursor, const CPoint2D* anchor, double tolerance,
                   double* distance, CPoint2D* point, LONG* kind);

  // Forgets the tracking points and their data, the hover lists, the stored kinds and the hold.
  // The hover flags are left as they are.
  void Reset();

  // --- snap kinds ---
  // Switches kind k on or off (codes outside 0 to 14 are ignored). A kind switched off is also
  // dropped from the stored kinds, which ends its hold.
  void SetKindEnabled(LONG k, bool enabled) noexcept;
  bool KindEnabled(LONG k) const noexcept {
    return k >= 0 && k < kSnapKindCount && kindEnabled_[k];
  }
  bool AnyKindEnabled() const noexcept;

  // --- the last call ---
  // The kind of the last successful call (one element), empty after a failure.
  const std::vector<LONG>& StoredKinds() const noexcept { return storedKinds_; }
  // Empties the stored kinds and ends the hold: the next call evaluates every kind afresh.
  void ForgetStoredKinds() noexcept {
    storedKinds_.clear();
    holdActive_ = 0;
  }
  // 1 while a tracked result is held at HoldPoint.
  LONG HoldActive() const noexcept { return holdActive_; }
  const CPoint2D& HoldPoint() const noexcept { return holdPoint_; }
  // The kind and distance of the best candidate of the last call that went the hold path.
  LONG HoldKind() const noexcept { return holdKind_; }
  double HoldDistance() const noexcept { return holdDistance_; }

  // --- hovers, rewritten by every call (0 when the kind was not evaluated) ---
  LONG ExtensionHover() const noexcept { return extHover_; }
  const CPoint2D& ExtensionHoverVertex() const noexcept { return extHoverVertex_; }
  const std::vector<CSegmentRecord>& ExtensionHoverSegments() const noexcept {
    return extHoverSegments_;
  }
  LONG ParallelHover() const noexcept { return parHover_; }
  CPoint2D GetParallelHoverPoint() const noexcept { return parHoverPoint_; }
  CSegmentRecord GetParallelHoverSegment() const noexcept { return parHoverSegment_; }
  LONG BisectorHover() const noexcept { return bisHover_; }
  const CPoint2D& BisectorHoverPoint() const noexcept { return bisHoverPoint_; }
  const std::vector<CSegmentRecord>& BisectorHoverRays() const noexcept { return bisHoverRays_; }

  // --- the candidates of the tracked kinds, for drawing their guide lines ---
  // The tracked vertex, foot and segment of the last extension candidate.
  const std::vector<CPoint2D>& ExtensionSources() const noexcept { return extSources_; }
  const CPoint2D& ExtensionPoint() const noexcept { return extPoint_; }
  const CSegmentRecord& ExtensionSegment() const noexcept { return extSegment_; }
  // The last parallel candidate, its tracking point and the tracked segment it is parallel to.
  const CPoint2D& ParallelPoint() const noexcept { return parPoint_; }
  const CPoint2D& ParallelSource() const noexcept { return parSource_; }
  const CSegmentRecord& ParallelSegment() const noexcept { return parSegment_; }
  // The last bisector candidate, and its tracked intersection (a fresh point in state 3) with
  // the two rays of its bisector: at most one entry.
  const CPoint2D& BisectorPoint() const noexcept { return bisPoint_; }
  const RayTable& BisectorCandidate() const noexcept { return bisCandidate_; }
  // Empties the bisector candidate table.
  void ClearBisectorCandidate() noexcept { bisCandidate_.clear(); }

  // --- tracking points (kinds SnapExtension, SnapParallel, SnapBisector) ---
  // The points of a tracked kind, in acquisition order (bisector: table order); empty for any
  // other kind. The engine owns them; a pointer stays valid until the point is removed.
  std::vector<CCapSelectPoint*> TrackPoints(LONG kind) const;
  // Adds a tracking point with its data: the straight segments at a vertex, the tracked segment,
  // or the rays at an intersection. Extension and parallel data are kept by place (point
  // order), so they replace what another point at the same place stored.
  CCapSelectPoint* AddExtensionPoint(const CPoint2D& at, LONG state,
                                     std::vector<CSegmentRecord> segments);
  CCapSelectPoint* AddParallelPoint(const CPoint2D& at, LONG state, const CSegmentRecord& segment);
  CCapSelectPoint* AddBisectorPoint(const CPoint2D& at, LONG state,
                                    std::vector<CSegmentRecord> rays);
  // The data stored under a tracked point, or null.
  const std::vector<CSegmentRecord>* ExtensionSegmentsAt(const CPoint2D& at) const;
  const CSegmentRecord* ParallelSegmentAt(const CPoint2D& at) const;
  // Removes a tracking point of that kind (after marks.Hide when marks are given); a point that
  // is not listed is ignored.
  void RemoveTrackPoint(LONG kind, const CCapSelectPoint* point, TrackMarks* marks = nullptr);

  // The acquisition update of a tracked kind after a call, from its hover flag and point: a
  // hovered tracking point in state 1 is released (2, mark hidden); every other point moves on
  // (0 -> 1, 2 -> 3); an untracked hovered point is acquired in state 0 with the hover data (mark
  // shown), after dropping the oldest active point when the list holds more than its limit (7
  // extension, 5 parallel points; bisector points are not limited). Without a hover every point
  // moves on and points in state 3 are removed. Nothing happens while the kind is off.
  void UpdateTracking(LONG kind, TrackMarks& marks);
  // Hides the marks of the active points (they stay) and removes the points in state 3. Nothing
  // happens while the kind is off.
  void ClearTracking(LONG kind, TrackMarks& marks);
  // Removes every tracking point of the kind, hiding each.
  void DropTracking(LONG kind, TrackMarks& marks);

  // --- routines the agent does not use ---
  // The records that pass the snap rectangle's trivial reject (AApartGeometry::KeepSegment), in
  // order.
  static std::vector<CSegmentRecord> FilterRecords(std::span<const CSegmentRecord> records,
                                                   const CEnvelope2D& rect);
  // Intersects the tracking line of the held kind (the only stored kind: the carrying line of the
  // extension segment, the parallel through the parallel candidate, or the bisector of the
  // bisector candidate) with every other tracking line of the active tracking points (extension
  // lines, parallels through anchor, bisectors). The crossing nearest to the cursor and strictly
  // within 1.5 x tolerance of it becomes the held point: 1, with the hold active and both kinds
  // stored (the held kind first). Else 0 and nothing changes.
  LONG IntersectTrackingLines(const CPoint2D& cursor, const CPoint2D* anchor, double tolerance);
  // Two reserved answers: a scale of 1.0 and a check that finds nothing.
  static double ReservedScale() noexcept { return 1.0; }
  static LONG ReservedCheck() noexcept { return 0; }

  // The number of geometries of the current call's decomposition (0 between calls).
  size_t DecomposedCount() const noexcept { return decomposedUsed_; }

 private:
  struct Candidate {
    double d;
    CPoint2D p;
    LONG kind;
  };

  LONG Evaluate(std::span<const std::span<const CSegmentRecord>> geometries, const CPoint2D& cursor,
                const CPoint2D* anchor, double tolerance, double* distance, CPoint2D* point,
                LONG* kind);
  void GatherNear(std::span<const std::span<const CSegmentRecord>> geometries,
                  const CPoint2D& cursor, double tolerance);
  void ClearDecomposition() noexcept;

  bool Alignment(const CPoint2D& cursor, const CPoint2D* anchor, Candidate* out) const;
  bool RecordKinds(const CSegmentRecord& r, const CPoint2D& cursor, const CPoint2D* anchor,
                   Candidate* out) const;
  bool Intersection(const CPoint2D& cursor, Candidate* out) const;

  bool TrackExtension(const CPoint2D& cursor, double tolerance, Candidate* out);
  LONG CanTrackVertex() const;
  bool SnapExtensionCandidate(const CPoint2D& cursor, double tolerance, Candidate* out);

  bool TrackParallel(const CPoint2D& cursor, const CPoint2D& anchor, double tolerance,
                     Candidate* out);
  LONG CanTrackSegment(double tolerance);
  bool SnapParallelCandidate(const CPoint2D& cursor, const CPoint2D& anchor, double tolerance,
                             Candidate* out);

  bool TrackBisector(const CPoint2D& cursor, double tolerance, Candidate* out);
  bool SnapBisectorCandidate(const CPoint2D& cursor, double tolerance, Candidate* out);

  LONG HoldTracked(const CPoint2D& cursor, double tolerance, double otherBest, CPoint2D* held);

  // The tracking lines of the active points, each as a segment on its carrying line.
  void TrackingLines(LONG kind, const CPoint2D* anchor, std::vector<CLineSeg>* out) const;
  bool HeldTrackingLine(const CPoint2D* anchor, CLineSeg* out) const;

  LONG holdKind_ = -1;
  double holdDistance_ = 0;
  std::vector<LONG> storedKinds_;
  LONG holdActive_ = 0;
  LONG parHover_ = 0;
  LONG extHover_ = 0;
  LONG bisHover_ = 0;

  // Extension: tracked vertices in acquisition order, the straight segments at each, the hovered
  // vertex with its segments, and the last candidate with the vertex and segment it came from.
  std::vector<std::unique_ptr<CCapSelectPoint>> extTrackPoints_;
  std::map<CPoint2D, std::vector<CSegmentRecord>> extTrackSegments_;
  std::vector<CSegmentRecord> extHoverSegments_;
  CPoint2D extHoverVertex_{};
  std::vector<CPoint2D> extSources_;
  CPoint2D extPoint_{};
  CSegmentRecord extSegment_;

  CPoint2D holdPoint_{};

  // Parallel: the segment of each tracked point, the tracked points in acquisition order, the
  // hover point and segment, and the last candidate with the segment and point it came from.
  std::map<CPoint2D, CSegmentRecord> parTrackSegments_;
  std::vector<std::unique_ptr<CCapSelectPoint>> parTrackPoints_;
  CPoint2D parHoverPoint_{};
  CPoint2D parPoint_{};
  CSegmentRecord parHoverSegment_;
  CSegmentRecord parSegment_;
  CPoint2D parSource_{};

  // Bisector: the rays at each tracked intersection, the candidate table, the hovered
  // intersection with its rays, and the last candidate.
  RayTable bisTracks_;
  RayTable bisCandidate_;
  CPoint2D bisHoverPoint_{};
  CPoint2D bisPoint_{};
  std::vector<CSegmentRecord> bisHoverRays_;

  // One enable flag per SnapKind code.
  LONG kindEnabled_[kSnapKindCount] = {};

  // The decomposition of the current call: the records of geometry i in decomposed_[i] for i
  // below decomposedUsed_. The vectors keep their blocks between calls.
  std::vector<std::vector<CSegmentRecord>> decomposed_;
  size_t decomposedUsed_ = 0;
  AApartGeometry decomposer_;

  // The records of the current call whose bounds meet the search box, in geometry and record
  // order (reused between calls).
  std::vector<const CSegmentRecord*> near_;
  std::vector<std::span<const CSegmentRecord>> spans_;
  std::vector<CSegmentRecord> rays_;
  std::vector<CSegmentRecord> hoverSegments_;
};

// The defining point of a record nearest to p (line: start or end, the end only when strictly
// nearer; arc: start or end, then the middle when not farther) and its distance.
double NearestVertexOf(const CSegmentRecord& r, const CPoint2D& p, CPoint2D* vertex) noexcept;

// Whether the bounds of a record's points meet box (edges included). An arc's bounds hold its
// three points and the axis extremes of its circle within the sweep.
bool RecordMeetsBox(const CSegmentRecord& r, const CEnvelope2D& box) noexcept;

}  // namespace kest::edit
