/*
 * Finds the vertex nearest to a point inside a box, once over platform geometries and once over
 * segment records. Both searches measure from a copy of the input point, carry the best vertex so
 * far through the walk and write their results only at the end. FindNode gets its vertices from
 * the helper and so shares the helper's scratch points between calls, while FindNodeInRecords
 * touches no member at all.
 */
#include "snap/snap_node.h"

#include <cmath>
#include <set>

namespace kest::edit {

HRESULT CSnapNode::SetDisplay(IUnknown* display) noexcept {
  if (!display) return E_INVALIDARG;
  display_ = display;
  return S_OK;
}

bool CSnapNode::FindNode(IGeometryCollection* candidates, const CEnvelope2D& box, CPoint2D* point,
                         IGeometry** geometry) noexcept {
  if (!candidates || !point) return false;
  LONG count = 0;
  if (FAILED(candidates->get_GeometryCount(&count))) return false;
  const CPoint2D p = *point;
  bool found = false;
  double bestDistance = 0;
  CPoint2D best{};
  kest::ComPtr<IGeometry> bestGeometry;
  try {
    for (LONG i = 0; i < count; ++i) {
      kest::ComPtr<IGeometry> candidate;
      if (FAILED(candidates->get_Geometry(i, candidate.put())) || !candidate) continue;
      CGrowableArray<CPoint2D> vertices;
      helper_.CollectVertices(candidate.get(), vertices);
      for (LONG k = 0; k < vertices.GetCount(); ++k) {
        const CPoint2D v = vertices.GetAt(k);
        if (!box.Contains(v.x, v.y)) continue;
        const double d = std::sqrt((v.x - p.x) * (v.x - p.x) + (v.y - p.y) * (v.y - p.y));
        // bestDistance starts at 0, which no distance can undercut, so found has to admit the
        // first vertex inside the box.
        if (!found || d < bestDistance) {
          found = true;
          bestDistance = d;
          best = v;
          bestGeometry = candidate;
        }
      }
    }
  } catch (...) {
    return false;  // out of memory while listing vertices: no hit, nothing moved
  }
  if (!found) return false;
  *point = best;
  // The reference held since the winning vertex was seen passes to the caller, who must release
  // it.
  if (geometry) *geometry = bestGeometry.Detach();
  return true;
}

bool CSnapNode::FindNodeInRecords(const CGrowableArray<CSegmentRecord>& records,
                                  const CEnvelope2D& box, CPoint2D* point,
                                  CGrowableArray<CSegmentRecord>* touching) const {
  if (!point || !touching) return false;
  const auto definingPoints = [](const CSegmentRecord& r, CPoint2D out[3]) -> int {
    if (r.isLine) {
      out[0] = r.line.start;
      out[1] = r.line.end;
      return 2;
    }
    out[0] = r.arc.start;
    out[1] = r.arc.middle;
    out[2] = r.arc.end;
    return 3;
  };
  // The defining points, each once, in point order.
  std::set<CPoint2D> nodes;
  for (const CSegmentRecord& r : records.Items()) {
    CPoint2D pts[3];
    const int n = definingPoints(r, pts);
    nodes.insert(pts, pts + n);
  }
  const CPoint2D p = *point;
  bool found = false;
  double bestDistance = 0;
  CPoint2D best{};
  for (const CPoint2D& v : nodes) {
    if (!box.Contains(v.x, v.y)) continue;
    const double d = Distance(v, p);
    if (!found || d < bestDistance) {
      found = true;
      bestDistance = d;
      best = v;
    }
  }
  if (!found) return false;
  *point = best;
  // The set of nodes does not remember which record a point came from, so a second pass compares
  // the records with the winner. Exact equality is enough because best is a copy of one of these
  // same points.
  for (const CSegmentRecord& r : records.Items()) {
    CPoint2D pts[3];
    const int n = definingPoints(r, pts);
    for (int i = 0; i < n; ++i) {
      if (pts[i] == best) {
        (void)touching->Add(r);  // always 0
        // A closed record whose start and end are both the node would match twice; leaving the
        // loop adds it once.
        break;
      }
    }
  }
  return true;
}

}  // namespace kest::edit
