// The content of one path or ring: a list of segments, each with its own ends, or a lone point
// (a vertex without a segment). Vertex 0 is the start of segment 0 and vertex i the end of
// segment i-1, so a ring's closing vertex is counted. The list may be discontinuous for a while.
#pragma once

#include <optional>
#include <vector>

#include "geometry/plane.h"
#include "kestrt/types.h"

namespace kest::platform {

class PartData {
 public:
  std::vector<plane::Seg> segs;
  std::optional<plane::Pt> lone;  // only when segs is empty

  bool Empty() const { return segs.empty() && !lone; }
  LONG PointCount() const;
  plane::Pt Vertex(LONG i) const;  // 0 <= i < PointCount()
  plane::Pt First() const { return Vertex(0); }
  plane::Pt Last() const { return Vertex(PointCount() - 1); }
  plane::Box Bounds() const;

  // Each returns S_OK, or E_INVALIDARG for an index or count out of range (nothing changed).
  void AddPoint(const plane::Pt& p);
  HRESULT RemovePoints(LONG index, LONG count);
  HRESULT UpdatePoint(LONG index, const plane::Pt& p);
  void AddSegment(const plane::Seg& s);
  HRESULT InsertSegment(LONG index, const plane::Seg& s);
  HRESULT RemoveSegments(LONG index, LONG count);
  HRESULT ReplaceSegment(LONG index, const plane::Seg& s);
  void Clear();

  // Last vertex equals the first, exactly; fewer than two vertices is not closed.
  bool IsClosed() const;
  void Move(double dx, double dy);

  friend bool operator==(const PartData&, const PartData&) = default;
};

}  // namespace kest::platform
