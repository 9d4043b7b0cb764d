/*
 * Copies the coordinates of platform geometries into plain vectors. Each list routine empties the
 * caller's vector first, and exceptions from growing a list are turned into E_OUTOFMEMORY, because
 * they must not leave a noexcept function.
 */
#include "snap/coord_arrays.h"

#include "snap/geometry_creators.h"
#include "snap/geometry_routines.h"
#include "snap/snap_geometry_helper.h"
#include "snap/vertex_search.h"

namespace kest::edit {
namespace {

// coords := the elements of list.
HRESULT Assign(const CGrowableArray<CPoint2D>& list, std::vector<CPoint2D>& coords) noexcept {
  try {
    coords.clear();
    for (LONG i = 0; i < list.GetCount(); ++i) coords.push_back(list.GetAt(i));
    return S_OK;
  } catch (...) {
    coords.clear();
    return E_OUTOFMEMORY;
  }
}

}  // namespace

HRESULT QueryPointCoords(IPoint* point, double* x, double* y) noexcept {
  if (!point || !x || !y) return E_INVALIDARG;
  return point->QueryCoords(x, y);
}

HRESULT PointToCoordArray(IPoint* point, std::vector<CPoint2D>& coords) noexcept {
  coords.clear();
  CPoint2D p;
  // The null check for point is made in QueryPointCoords, which gives E_INVALIDARG here too.
  const HRESULT hr = QueryPointCoords(point, &p.x, &p.y);
  if (FAILED(hr)) return hr;
  try {
    coords.push_back(p);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT PointCollectionToCoordArray(IUnknown* points, std::vector<CPoint2D>& coords) noexcept {
  coords.clear();
  auto collection = kest::QueryTo<IPointCollection>(points);
  if (!collection) return E_INVALIDARG;
  try {
    CGrowableArray<CPoint2D> list;
    AppendPointCollection(collection.get(), list);
    // Assign handles its own exceptions; the outer catch covers building the temporary list.
    const HRESULT hr = Assign(list, coords);
    if (FAILED(hr)) return hr;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  // S_FALSE passes SUCCEEDED, so a caller that needs at least one point must test for it or look
  // at the vector.
  return coords.empty() ? S_FALSE : S_OK;
}

HRESULT SegmentVerticesToCoordArray(IUnknown* segments, std::vector<CPoint2D>& coords) noexcept {
  coords.clear();
  if (!SegmentVertexList(segments, coords)) return E_INVALIDARG;
  return coords.empty() ? S_FALSE : S_OK;
}

HRESULT EnvelopeToCoordArray(IEnvelope* envelope, std::vector<CPoint2D>& coords) noexcept {
  coords.clear();
  // Five entries for four corners, because the ring's first corner is repeated to close it.
  CPoint2D corners[5];
  const HRESULT hr = EnvelopeRingCorners(envelope, corners);
  if (FAILED(hr)) return hr;
  try {
    coords.assign(corners, corners + 5);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
  return S_OK;
}

HRESULT SegmentToCoordArray(ISegment* segment, std::vector<CPoint2D>& coords) noexcept {
  coords.clear();
  LONG type = kGeometryNull;
  if (!segment || FAILED(segment->get_GeometryType(&type)) ||
      (type != kGeometryLine && type != kGeometryCircularArc)) {
    return E_INVALIDARG;
  }
  try {
    CSnapGeometryHelper helper;
    CGrowableArray<CPoint2D> list;
    helper.CollectVertices(segment, list);
    // A supported segment that yields no vertices is a failure here, unlike an empty collection,
    // which gives S_FALSE.
    if (list.GetCount() == 0) return E_FAIL;
    return Assign(list, coords);
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

}  // namespace kest::edit
