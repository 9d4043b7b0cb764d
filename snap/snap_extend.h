// The geometric snap engine. The system snap agent owns one, switches the snap kinds on and off in
// kindEnabled and calls Snap on every snap request of a sketch. Snap decomposes the candidate
// geometries into segment records, evaluates every enabled kind and returns the nearest
// candidate. Beside the stateless kinds it detects hovers over vertices, segments and crossings
// and keeps the tracking data from which the extension, parallel and bisector kinds build their
// candidates; the agent turns hovers into tracking points, switches them and draws them, reading
// and writing the public members below directly.
//
// Ownership: the tracking points listed in extTrackPoints and parTrackPoints and the keys of
// bisTracks and bisCandidate belong to the engine while they are listed: Reset and the destructor
// delete them. A point the agent takes out of a list (or a key out of a map) is the agent's to
// delete.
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

  // Empties the stored kinds and ends the hold: the next call evaluates every kind afresh.
  void ForgetStoredKinds() noexcept {
    storedKinds.clear();
    holdActive = 0;
  }

  // Forgets the tracking points and their data, the hover lists, the stored kinds and the hold.
  // The hover flags are left as they are.
  void Reset();

  CPoint2D GetParallelHoverPoint() const noexcept { return parHoverPoint; }
  CSegmentRecord GetParallelHoverSegment() const noexcept { return parHoverSegment; }

  // Switches kind k on or off (codes outside 0 to 14 are ignored). A kind switched off is also
  // dropped from the stored kinds, which ends its hold.
  void SetKindEnabled(LONG k, bool enabled) noexcept;
  bool KindEnabled(LONG k) const noexcept { return k >= 0 && k < kSnapKindCount && kindEnabled[k]; }

  // The kind and distance of the last call that went the hold path.
  LONG holdKind = -1;
  double holdDistance = 0;
  // The kind of the last successful call; empty after a failure.
  std::vector<LONG> storedKinds;
  // 1 while the last result was of a tracked kind; holdPoint is that result.
  LONG holdActive = 0;
  // Hover flags, rewritten by every call (0 when the kind was not evaluated).
  LONG parHover = 0;
  LONG extHover = 0;
  LONG bisHover = 0;

  // Extension: tracked vertices, the straight segments at each, the hovered vertex with its
  // segments, and the last candidate with the vertex and segment it came from.
  std::vector<CCapSelectPoint*> extTrackPoints;
  std::map<CPoint2D, std::vector<CSegmentRecord>> extTrackSegments;
  std::vector<CSegmentRecord> extHoverSegments;
  CPoint2D extHoverVertex{};
  std::vector<CPoint2D> extSources;
  CPoint2D extPoint{};
  CSegmentRecord extSegment;

  CPoint2D holdPoint{};

  // Parallel: the segment of each tracked point, the tracked points, the hover point and
  // segment, and the last candidate with the segment and tracking point it came from.
  std::map<CPoint2D, CSegmentRecord> parTrackSegments;
  std::vector<CCapSelectPoint*> parTrackPoints;
  CPoint2D parHoverPoint{};
  CPoint2D parPoint{};
  CSegmentRecord parHoverSegment;
  CSegmentRecord parSegment;
  CPoint2D parSource{};

  // Bisector: the rays at each tracked intersection; the chosen intersection and rays of the
  // last candidate (at most one entry, a fresh point in state 3); the hovered intersection and
  // its rays; the last candidate.
  std::map<CCapSelectPoint*, std::vector<CSegmentRecord>> bisTracks;
  std::map<CCapSelectPoint*, std::vector<CSegmentRecord>> bisCandidate;
  CPoint2D bisHoverPoint{};
  CPoint2D bisPoint{};
  std::vector<CSegmentRecord> bisHoverRays;

  // One enable flag per SnapKind code.
  LONG kindEnabled[kSnapKindCount] = {};

  // The decomposition of the current call, emptied before Snap returns.
  std::map<LONG, std::unique_ptr<CSegmentRecord[]>> decomposed;
  std::map<LONG, LONG> decomposedCount;
  AApartGeometry decomposer;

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
  void ClearBisectorCandidate() noexcept;

  LONG HoldTracked(const CPoint2D& cursor, double tolerance, double otherBest, CPoint2D* held);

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
