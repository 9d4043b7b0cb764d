#include "snap/part_routines.h"

#include "snap/geometry_routines.h"
#include "snap/object_factories.h"

namespace kest::edit {

kest::ComPtr<IPoint> GetArcThroughPoint(ICircularArc* arc) noexcept {
  if (!arc) return nullptr;
  auto through = NewObject<IPoint>(CLSID_Point);
  auto ends = NewObject<IPoint>(CLSID_Point);  // takes both ends
  if (!through || !ends ||
      FAILED(arc->QueryCoordsByThreePoints(ends.get(), through.get(), ends.get()))) {
    return nullptr;
  }
  return through;
}

HRESULT SetArcThroughPoint(ICircularArc* arc, IPoint* p) noexcept {
  if (!arc || !p) return E_INVALIDARG;
  auto from = NewObject<IPoint>(CLSID_Point);
  auto between = NewObject<IPoint>(CLSID_Point);
  auto to = NewObject<IPoint>(CLSID_Point);
  if (!from || !between || !to) return E_FAIL;
  HRESULT hr = arc->QueryCoordsByThreePoints(from.get(), between.get(), to.get());
  if (FAILED(hr)) return hr;
  return arc->PutCoordsByThreePoints(from.get(), p, to.get());
}

LONG GetPartCount(IUnknown* geometry) noexcept {
  auto parts = kest::QueryTo<IGeometryCollection>(geometry);
  LONG count = 0;
  if (!parts || FAILED(parts->get_GeometryCount(&count))) return 0;
  return count;
}

kest::ComPtr<IPath> GetPartPath(IUnknown* geometry, LONG index) noexcept {
  auto parts = kest::QueryTo<IGeometryCollection>(geometry);
  LONG count = 0;
  if (!parts || FAILED(parts->get_GeometryCount(&count)) || index < 0 || index >= count)
    return nullptr;
  kest::ComPtr<IGeometry> part;
  if (FAILED(parts->get_Geometry(index, part.put()))) return nullptr;
  return part.As<IPath>();
}

kest::ComPtr<IPointCollection> GetPartPoints(IUnknown* geometry, LONG index) noexcept {
  return GetPartPath(geometry, index).As<IPointCollection>();
}

kest::ComPtr<IPoint> GetPartPoint(IUnknown* geometry, LONG part, LONG index) noexcept {
  auto points = GetPartPoints(geometry, part);
  LONG count = 0;
  if (!points || FAILED(points->get_PointCount(&count)) || index < 0 || index >= count)
    return nullptr;
  kest::ComPtr<IPoint> point;
  if (FAILED(points->get_Point(index, point.put()))) return nullptr;
  return point;
}

HRESULT SetPartPoint(IPoint* p, IUnknown* geometry, LONG part, LONG index) noexcept {
  if (!p) return E_INVALIDARG;
  auto points = GetPartPoints(geometry, part);
  if (!points) return E_INVALIDARG;
  LONG count = 0;
  HRESULT hr = points->get_PointCount(&count);
  if (FAILED(hr)) return hr;
  if (index < 0 || index >= count) return S_FALSE;
  return points->UpdatePoint(index, p);
}

LONG ProbePartPointCount(IUnknown* geometry, LONG index) noexcept {
  LONG count = 0;
  if (auto points = GetPartPoints(geometry, index)) {
    (void)points->get_PointCount(&count);  // read, and not used
  }
  return 0;
}

LONG ReservedOfThree(double, double, double) noexcept {
  return 0;
}

LONG GetShapeKind(IUnknown* geometry) noexcept {
  auto shape = kest::QueryTo<IShapeKind>(geometry);
  LONG kind = 0;
  if (!shape || FAILED(shape->get_Kind(&kind))) return 0;
  return kind;
}

bool AnyItemHasContent(IGeometryCollection* items) noexcept {
  if (!items) return false;
  LONG count = 0;
  if (FAILED(items->get_GeometryCount(&count))) return false;
  for (LONG i = 0; i < count; ++i) {
    kest::ComPtr<IGeometry> item;
    if (SUCCEEDED(items->get_Geometry(i, item.put())) && HasContent(item.get())) return true;
  }
  return false;
}

bool HasContent(IGeometry* geometry) noexcept {
  LONG type = kGeometryNull;
  if (!geometry || FAILED(geometry->get_GeometryType(&type))) return false;
  switch (type) {
    case kGeometryPoint:
    case kGeometryEnvelope:
    case kGeometryLine:
    case kGeometryCircularArc:
    case kGeometryText:
      return true;
    case kGeometryPath:
    case kGeometryRing:
    case kGeometryMultipoint: {
      auto points = kest::QueryTo<IPointCollection>(geometry);
      LONG count = 0;
      return points && SUCCEEDED(points->get_PointCount(&count)) && count > 0;
    }
    case kGeometryPolygon:
    case kGeometryPolyline:
    case kGeometryBag:
      return AnyItemHasContent(kest::QueryTo<IGeometryCollection>(geometry).get());
    default:
      return false;
  }
}

namespace {

// The four bounds of envelope, in the order XMin, YMin, XMax, YMax.
HRESULT ReadBounds(IEnvelope* envelope, CEnvelope2D* out) noexcept {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  HRESULT hr = envelope->get_XMin(&xmin);
  if (SUCCEEDED(hr)) hr = envelope->get_YMin(&ymin);
  if (SUCCEEDED(hr)) hr = envelope->get_XMax(&xmax);
  if (SUCCEEDED(hr)) hr = envelope->get_YMax(&ymax);
  if (FAILED(hr)) return hr;
  *out = CEnvelope2D(xmin, ymin, xmax, ymax);
  return S_OK;
}

}  // namespace

HRESULT EnvelopeOf(CEnvelope2D* out, IGeometry* geometry) noexcept {
  if (!out || !geometry) return E_INVALIDARG;
  kest::ComPtr<IEnvelope> envelope;
  HRESULT hr = geometry->get_Envelope(envelope.put());
  if (FAILED(hr)) return hr;
  if (!envelope) return E_POINTER;
  return ReadBounds(envelope.get(), out);
}

HRESULT UnionEnvelopes(IGeometryCollection* items, IEnvelope* env) noexcept {
  if (!items || !env) return E_INVALIDARG;
  auto all = NewObject<IEnvelope>(CLSID_Envelope);
  auto one = NewObject<IEnvelope>(CLSID_Envelope);
  if (!all || !one) return E_FAIL;
  LONG count = 0;
  HRESULT hr = items->get_GeometryCount(&count);
  if (FAILED(hr)) return hr;
  bool any = false;
  for (LONG i = 0; i < count; ++i) {
    kest::ComPtr<IGeometry> item;
    if (FAILED(items->get_Geometry(i, item.put())) || !item || !HasContent(item.get())) continue;
    if (FAILED(item->QueryEnvelope(one.get())) || FAILED(all->Union(one.get()))) continue;
    any = true;
  }
  if (!any) return S_FALSE;
  CEnvelope2D bounds;
  hr = ReadBounds(all.get(), &bounds);
  if (FAILED(hr)) return hr;
  hr = env->put_XMin(bounds.XMin);
  if (SUCCEEDED(hr)) hr = env->put_YMin(bounds.YMin);
  if (SUCCEEDED(hr)) hr = env->put_XMax(bounds.XMax);
  if (SUCCEEDED(hr)) hr = env->put_YMax(bounds.YMax);
  return hr;
}

int EnvelopeMeetsBox(const CEnvelope2D* box, IEnvelope* envelope) noexcept {
  if (!box || !envelope) return 0;
  CEnvelope2D bounds;
  if (FAILED(ReadBounds(envelope, &bounds))) return 0;
  return EnvelopesOverlap(box, &bounds);
}

}  // namespace kest::edit
