// The node finder of the system snap agent: the vertex nearest to a point among the vertices of a
// collection of geometries that lie inside a box. It also keeps the screen display the agent was
// activated with (held, never drawn on).
#pragma once

#include "kestplatform/geometry.h"
#include "snap/envelope2d.h"
#include "snap/growable_array.h"
#include "snap/segment_record.h"
#include "snap/snap_geometry_helper.h"

namespace kest::edit {

class CSnapNode {
 public:
  CSnapNode() = default;
  CSnapNode(const CSnapNode&) = delete;
  CSnapNode& operator=(const CSnapNode&) = delete;
  virtual ~CSnapNode() = default;

  // E_INVALIDARG for null; else the display is kept.
  HRESULT SetDisplay(IUnknown* display) noexcept;

  // Walks the vertices of every candidate in collection order (each geometry's vertices in the
  // order of CSnapGeometryHelper::CollectVertices) and takes the one inside box (edges included)
  // nearest to *point: the first vertex inside starts the search and a later one replaces it only
  // when strictly nearer, so ties go to the earlier candidate and vertex. On a hit *point becomes
  // that vertex and *geometry (when not null) its candidate, counted. Returns whether one was
  // found; without one *point and *geometry are left alone.
  bool FindNode(IGeometryCollection* candidates, const CEnvelope2D& box, CPoint2D* point,
                IGeometry** geometry) noexcept;

  // The same search over segment records: their defining points (line start and end; arc start,
  // middle and end), each taken once in point order, and the one inside box nearest to *point
  // (the first in that order wins ties). On a hit *point becomes it and *touching receives, in
  // record order, the records that have it as a defining point. Returns whether one was found;
  // without one *point and *touching are left alone.
  bool FindNodeInRecords(const CGrowableArray<CSegmentRecord>& records, const CEnvelope2D& box,
                         CPoint2D* point, CGrowableArray<CSegmentRecord>* touching) const;

  // A search mode kept for callers that set one; the searches do not read it.
  void SetSearchMode(LONG mode) noexcept { searchMode_ = mode; }

 private:
  CSnapGeometryHelper helper_;
  kest::ComPtr<IUnknown> display_;
  LONG searchMode_ = 0;
};

}  // namespace kest::edit
