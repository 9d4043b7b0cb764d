/*
 * Drags one vertex of a geometry while leaving the caller's object alone. Start checks the vertex
 * and keeps a clone, MoveTo records a position, and Reshaped clones the kept original again and
 * puts the vertex at that position. As each result starts from the original, successive moves do
 * not add up. Reshaped gives E_UNEXPECTED until a Start has succeeded.
 */
#include "display/vertex_feedback_base.h"

namespace kest::platform::display {
namespace {

// Holds one part through three interfaces, with its counts as read when it was opened; later edits
// do not refresh them.
struct PartAccess {
  kest::ComPtr<IGeometry> part;
  kest::ComPtr<ISegmentCollection> segments;
  kest::ComPtr<IPointCollection> points;
  LONG segmentCount = 0, pointCount = 0;
};

// The part must offer both segments and points. On failure out may be partly filled, so callers
// drop it.
HRESULT OpenPart(IGeometry* geometry, LONG index, PartAccess* out) {
  auto parts = kest::QueryTo<IGeometryCollection>(geometry);
  if (!parts) return E_INVALIDARG;
  LONG n = 0;
  HRESULT hr = parts->get_GeometryCount(&n);
  if (FAILED(hr)) return hr;
  if (index < 0 || index >= n) return E_INVALIDARG;
  if (FAILED(hr = parts->get_Geometry(index, out->part.put()))) return hr;
  out->segments = kest::QueryTo<ISegmentCollection>(out->part.get());
  out->points = kest::QueryTo<IPointCollection>(out->part.get());
  if (!out->segments || !out->points) return E_INVALIDARG;
  if (FAILED(hr = out->segments->get_SegmentCount(&out->segmentCount))) return hr;
  return out->points->get_PointCount(&out->pointCount);
}

}  // namespace

HRESULT CVertexDrag::Start(IGeometry* geometry, LONG requiredType, LONG part, LONG index,
                           LONG kind) {
  if (!geometry) return E_POINTER;
  LONG type = kGeometryNull;
  HRESULT hr = geometry->get_GeometryType(&type);
  if (FAILED(hr)) return hr;
  const bool typeOk =
      requiredType ? type == requiredType : type == kGeometryPolyline || type == kGeometryPolygon;
  if (!typeOk) return E_INVALIDARG;
  PartAccess access;
  if (FAILED(hr = OpenPart(geometry, part, &access))) return hr;
  const LONG n = access.segmentCount;
  bool ok = false;
  switch (kind) {
    case kHitSegmentStart:
      // The second case is a part made of a lone point: it has no segments, yet its point can be
      // dragged as the start of segment 0.
      ok = (index >= 0 && index < n) || (n == 0 && index == 0 && access.pointCount == 1);
      break;
    case kHitSegmentEnd:
      ok = index >= 0 && index < n;
      break;
    case kHitArcMiddle: {
      // Leaves ok false, so a bad index ends as E_INVALIDARG before any segment is fetched.
      if (index < 0 || index >= n) break;
      kest::ComPtr<ISegment> segment;
      LONG segmentType = 0;
      // The middle can be dragged on a circular arc only, as Reshaped rebuilds the segment through
      // ICircularArc.
      ok = SUCCEEDED(access.segments->get_Segment(index, segment.put())) && segment &&
           SUCCEEDED(segment->get_SegmentType(&segmentType)) && segmentType == kGeometryCircularArc;
      break;
    }
    default:
      break;
  }
  if (!ok) return E_INVALIDARG;
  bool ring = false;
  // A part without IRing, or one whose closed state cannot be read, is treated as open.
  if (auto r = kest::QueryTo<IRing>(access.part.get())) {
    VARIANT_BOOL closed = VARIANT_FALSE;
    ring = SUCCEEDED(r->get_IsClosed(&closed)) && closed;
  }
  kest::ComPtr<IGeometry> copy;
  // This is the last step that can fail. The members are set after it, so a failed Start leaves an
  // earlier drag intact.
  if (FAILED(hr = CloneGeometry(geometry, &copy))) return hr;
  original_ = copy;
  type_ = type;
  part_ = part;
  index_ = index;
  kind_ = kind;
  ring_ = ring;
  moved_ = false;
  return S_OK;
}

HRESULT CVertexDrag::Reshaped(kest::ComPtr<IGeometry>* out) const {
  if (!original_) return E_UNEXPECTED;
  kest::ComPtr<IGeometry> copy;
  HRESULT hr = CloneGeometry(original_.get(), &copy);
  if (FAILED(hr)) return hr;
  if (moved_) {
    PartAccess access;
    if (FAILED(hr = OpenPart(copy.get(), part_, &access))) return hr;
    kest::ComPtr<IPoint> p;
    if (FAILED(hr = NewPoint(at_, &p))) return hr;
    if (kind_ == kHitArcMiddle) {
      kest::ComPtr<ISegment> segment;
      kest::ComPtr<IPoint> from, to;
      // The arc keeps its two ends and is rebuilt to pass through the dragged position.
      // ReplaceSegment then stores it in the part, which is needed if get_Segment handed out a
      // copy.
      if (FAILED(hr = access.segments->get_Segment(index_, segment.put()))) return hr;
      auto arc = kest::QueryTo<ICircularArc>(segment.get());
      if (!arc) return E_FAIL;
      if (FAILED(hr = NewPoint({}, &from)) || FAILED(hr = NewPoint({}, &to))) return hr;
      if (FAILED(hr = segment->QueryFromPoint(from.get())) ||
          FAILED(hr = segment->QueryToPoint(to.get())) ||
          FAILED(hr = arc->PutCoordsByThreePoints(from.get(), p.get(), to.get())) ||
          FAILED(hr = access.segments->ReplaceSegment(index_, segment.get())))
        return hr;
    } else {
      // Segment i runs from vertex i to vertex i + 1: index 2 means vertex 2 for a start and
      // vertex 3 for an end. A lone point is vertex 0.
      const LONG v = access.segmentCount == 0 ? 0 : kind_ == kHitSegmentEnd ? index_ + 1 : index_;
      if (FAILED(hr = access.points->UpdatePoint(v, p.get()))) return hr;
      // The first vertex of a closed ring is also its last.
      const LONG last = access.pointCount - 1;
      // In a closed ring of five points, moving vertex 4 also writes vertex 0 and the reverse;
      // without this the ring would come open. The last > 0 test avoids writing a single point
      // twice.
      if (ring_ && last > 0 && (v == 0 || v == last) &&
          FAILED(hr = access.points->UpdatePoint(v == 0 ? last : 0, p.get())))
        return hr;
    }
  }
  *out = copy;
  return S_OK;
}

}  // namespace kest::platform::display
