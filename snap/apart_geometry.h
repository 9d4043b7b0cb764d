// The decomposer of the snap engine: turns one candidate geometry into an array of segment
// records, dropping straight segments that cannot reach the snap rectangle. It reads the
// coordinates of a geometry in one call (ICoordinateArrays) or, for a geometry without them,
// segment by segment through three scratch point objects that it keeps for its lifetime.
#pragma once

#include <span>
#include <vector>

#include "kestplatform/geometry.h"
#include "snap/envelope2d.h"
#include "snap/segment_record.h"

namespace kest::edit {

class AApartGeometry {
 public:
  AApartGeometry() noexcept;
  AApartGeometry(const AApartGeometry&) = delete;
  AApartGeometry& operator=(const AApartGeometry&) = delete;
  virtual ~AApartGeometry();

  // Records of a point (one degenerate arc), a multipoint (one per member), a polyline or a
  // polygon (every segment of every part, straight ones only when KeepSegment accepts them).
  // *records is emptied first and receives them in order; any other geometry type gives no
  // records. Always 1.
  LONG Decompose(IGeometry* geometry, std::vector<CSegmentRecord>* records) noexcept;
  // The records Decompose gives for a geometry of the type whose coordinate arrays are xy and
  // counts (the layout of ICoordinateArrays; a point is one part of one vertex). False, with
  // *records emptied, for arrays that are malformed.
  bool DecomposeArrays(LONG type, std::span<const double> xy, std::span<const LONG> counts,
                       std::vector<CSegmentRecord>* records) noexcept;

  // The trivial reject: false for a straight record whose two ends lie strictly outside the same
  // side of rect; arcs are always kept.
  static bool KeepSegment(const CSegmentRecord& record, const CEnvelope2D& rect) noexcept;

  kest::ComPtr<IPoint> scratch[3];
  // Copied in by the snap engine before every decomposition.
  CEnvelope2D snapRect{};

 private:
  void CollectPoint(IGeometry* geometry);
  void CollectMultipoint(IGeometry* geometry);
  void CollectParts(IGeometry* geometry);
  void CollectSegment(ISegment* segment);
  // Reads every point of the geometry from its coordinate arrays: as point records, or as the
  // segments of its parts (lines through KeepSegment). False, with the records collected so far
  // to be dropped, when the geometry offers no arrays or they are malformed.
  bool CollectFromArrays(IGeometry* geometry, bool segments);
  bool CollectFromArrayData(std::span<const double> xy, std::span<const LONG> counts,
                            bool segments);

  std::vector<CSegmentRecord> collected_;  // reused between calls
};

}  // namespace kest::edit
