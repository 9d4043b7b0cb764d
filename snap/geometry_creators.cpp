#include "snap/geometry_creators.h"

#include <algorithm>

#include "editor/edit_use.h"
#include "snap/object_factories.h"

namespace kest::edit {

kest::ComPtr<IQueryFilter> NewSpatialFilter(IGeometry* geometry) noexcept {
  if (!geometry) return nullptr;
  auto filter = NewObject<ISpatialFilter>(CLSID_SpatialFilter);
  if (!filter || FAILED(filter->put_Geometry(geometry))) return nullptr;
  return filter;
}

kest::ComPtr<IEnvelope> EnvelopeAroundPoint(IPoint* p, double r) noexcept {
  if (!p || !(r >= 0)) return nullptr;
  double x = 0, y = 0;
  if (FAILED(p->QueryCoords(&x, &y))) return nullptr;
  auto envelope = NewObject<IEnvelope>(CLSID_Envelope);
  if (!envelope || FAILED(envelope->put_XMin(x - r)) || FAILED(envelope->put_YMin(y - r)) ||
      FAILED(envelope->put_XMax(x + r)) || FAILED(envelope->put_YMax(y + r))) {
    return nullptr;
  }
  return envelope;
}

HRESULT EnvelopeRingCorners(IEnvelope* envelope, CPoint2D corners[5]) noexcept {
  if (!envelope || !corners) return E_INVALIDARG;
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  HRESULT hr = envelope->get_XMin(&xmin);
  if (SUCCEEDED(hr)) hr = envelope->get_YMin(&ymin);
  if (SUCCEEDED(hr)) hr = envelope->get_XMax(&xmax);
  if (SUCCEEDED(hr)) hr = envelope->get_YMax(&ymax);
  if (FAILED(hr)) return hr;
  corners[0] = {xmin, ymin};
  corners[1] = {xmin, ymax};
  corners[2] = {xmax, ymax};
  corners[3] = {xmax, ymin};
  corners[4] = {xmin, ymin};
  return S_OK;
}

HRESULT FillRingFromEnvelope(IPointCollection* ring, IEnvelope* envelope) noexcept {
  if (!ring || !envelope) return E_INVALIDARG;
  CPoint2D corners[5];
  HRESULT hr = EnvelopeRingCorners(envelope, corners);
  if (FAILED(hr)) return hr;
  auto point = NewObject<IPoint>(CLSID_Point);
  if (!point) return E_FAIL;
  for (const CPoint2D& c : corners) {
    hr = point->PutCoords(c.x, c.y);
    if (SUCCEEDED(hr)) hr = ring->AddPoint(point.get());
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

kest::ComPtr<IRing> RingFromEnvelope(IEnvelope* envelope) noexcept {
  auto ring = NewObject<IPointCollection>(CLSID_Ring);
  if (!ring || FAILED(FillRingFromEnvelope(ring.get(), envelope))) return nullptr;
  return ring.As<IRing>();
}

kest::ComPtr<IPolygon> PolygonFromEnvelope(IEnvelope* envelope) noexcept {
  if (!envelope) return nullptr;
  kest::ComPtr<IGeometry> polygon;
  if (FAILED(CEditUse().EnvelopeToPolygon(envelope, polygon.put()))) return nullptr;
  return polygon.As<IPolygon>();
}

int CloneGeometryUnknown(IUnknown* geometry, kest::ComPtr<IGeometry>* copy) noexcept {
  if (!copy) return -1;
  *copy = nullptr;
  kest::ComPtr<IGeometry> result;
  if (FAILED(CEditUse().CloneGeometry(geometry, result.put()))) return -1;
  *copy = result;
  return 0;
}

int CloneGeometryBag(IGeometryCollection* items, kest::ComPtr<IGeometryCollection>* copy) noexcept {
  if (!copy) return -1;
  *copy = nullptr;
  if (!items) return -1;
  const CEditUse use;
  kest::ComPtr<IGeometryCollection> bag;
  if (SUCCEEDED(use.CloneGeometryCollection(items, bag.put()))) {
    *copy = bag;
    return 0;
  }
  // Some item could not be copied: copy what can be, leaving the rest out.
  bag = NewObject<IGeometryCollection>(CLSID_GeometryBag);
  LONG count = 0;
  if (!bag || FAILED(items->get_GeometryCount(&count))) return -1;
  for (LONG i = 0; i < count; ++i) {
    kest::ComPtr<IGeometry> item, itemCopy;
    if (FAILED(items->get_Geometry(i, item.put())) ||
        FAILED(use.CloneGeometry(item.get(), itemCopy.put())) ||
        FAILED(bag->AddGeometry(itemCopy.get()))) {
      continue;
    }
  }
  *copy = bag;
  return 1;
}

HRESULT TransferAnnotationValues(IFeature* source, IFeature* target, LONG* targetType,
                                 VARIANT_BOOL withTextStyle, LONG* copied) noexcept {
  if (!target || !targetType) return E_INVALIDARG;
  HRESULT hr = target->get_FeatureType(targetType);
  if (FAILED(hr)) return hr;
  auto utility = NewObject<IAnnotationUtility>(CLSID_AnnotationUtility);
  if (!utility) return E_FAIL;
  return utility->TransferValues(source, target, *targetType, withTextStyle, copied);
}

HRESULT RemoveFeaturesById(IFeatureCollection* features, const LONG* ids, LONG count) noexcept {
  if (!features || count < 0 || (!ids && count > 0)) return E_INVALIDARG;
  if (count == 0) return S_OK;
  LONG size = 0;
  HRESULT hr = features->get_Count(&size);
  if (FAILED(hr)) return hr;
  for (LONG i = size - 1; i >= 0; --i) {
    kest::ComPtr<IUnknown> item;
    if (features->get_Item(i, item.put()) != S_OK) continue;
    auto feature = kest::QueryTo<IFeature>(item.get());
    LONG oid = 0;
    if (!feature || FAILED(feature->get_OID(&oid))) continue;
    if (std::find(ids, ids + count, oid) == ids + count) continue;
    hr = features->Remove(i);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

}  // namespace kest::edit
