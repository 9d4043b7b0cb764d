/*
 * Builds segment objects from plain segment data and implements the three-point access of the
 * circular arc. The arc's state is one plane::Seg with from, mid and to. PutCoordsByThreePoints
 * reads three point objects and normalises the middle one through ArcByThreePoints, and the query
 * methods write the stored values back. The between point read back can thus differ from the one
 * put in.
 */
#include "geometry/circular_arc.h"

#include "geometry/creators.h"
#include "geometry/line.h"

namespace kest::platform {

HRESULT CreateCircularArc(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CCircularArc>(outer, iid, ppv);
}

// The arc flag alone chooses the class. The returned pointer holds the reference to the new
// object.
kest::ComPtr<IGeometry> NewSegment(const plane::Seg& s) {
  if (s.arc) {
    auto arc = kest::MakeObject<CCircularArc>();
    arc->Set(s);
    return kest::ComPtr<IGeometry>(static_cast<ICircularArc*>(arc.get()));
  }
  auto line = kest::MakeObject<CLine>();
  line->Set(s);
  return kest::ComPtr<IGeometry>(static_cast<ILine*>(line.get()));
}

// With ends (-1,0) and (1,0) and a through point (0.6,0.8), the stored middle is (0,1), halfway
// along the same arc.
plane::Seg ArcByThreePoints(const plane::Pt& a, const plane::Pt& m, const plane::Pt& b) {
  // A through point already at the angular midpoint (as read back from an arc) is kept as it
  // is, so that copying an arc through its three points gives the same arc exactly.
  const plane::Pt mid = plane::AngularMidpoint(a, m, b);
  plane::Box box;
  box.Add(a);
  box.Add(b);
  // The tolerance is a ratio times a scale taken from the coordinates, so it is not tied to one
  // unit of measure.
  const bool atMidpoint = plane::Dist(mid, m) <= plane::kOnCurveRatio * plane::ScaleOf(m, box);
  return plane::Seg::Arc(a, atMidpoint ? m : mid, b);
}

HRESULT CCircularArc::PutCoordsByThreePoints(IPoint* from, IPoint* between, IPoint* to) {
  plane::Pt a, m, b;
  // All three points are read before Set, so a failed read leaves the arc as it was.
  HRESULT hr = PointCoords(from, &a);
  if (SUCCEEDED(hr)) hr = PointCoords(between, &m);
  if (SUCCEEDED(hr)) hr = PointCoords(to, &b);
  if (FAILED(hr)) return hr;
  Set(ArcByThreePoints(a, m, b));
  return S_OK;
}

HRESULT CCircularArc::QueryCoordsByThreePoints(IPoint* from, IPoint* between, IPoint* to) {
  // Checked up front so that a null argument writes none of the points.
  if (!from || !between || !to) return E_POINTER;
  HRESULT hr = WritePoint(from, seg_.from);
  if (SUCCEEDED(hr)) hr = WritePoint(between, seg_.mid);
  if (SUCCEEDED(hr)) hr = WritePoint(to, seg_.to);
  return hr;
}

HRESULT CCircularArc::QueryMiddlePoint(IPoint* point) {
  return WritePoint(point, seg_.mid);
}

HRESULT CCircularArc::get_MiddlePoint(IPoint** point) {
  return HandOutPoint(seg_.mid, point);
}

HRESULT CCircularArc::get_IsDegenerate(VARIANT_BOOL* degenerate) {
  if (!degenerate) return E_POINTER;
  *degenerate =
      plane::HasCoincidentPoints(seg_.from, seg_.mid, seg_.to) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

// Tests for points on one line, where get_IsDegenerate tests for coinciding points.
HRESULT CCircularArc::get_IsDegenerate2(VARIANT_BOOL* degenerate) {
  if (!degenerate) return E_POINTER;
  *degenerate = plane::IsCollinear(seg_.from, seg_.mid, seg_.to) ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

}  // namespace kest::platform
