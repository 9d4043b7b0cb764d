/*
 * Creates polygons and decides what may become a part: rings are taken as they are, while closed
 * paths and set envelopes are turned into new rings.
 */
#include "geometry/polygon.h"

#include "geometry/creators.h"
#include "geometry/shape_ops.h"

namespace kest::platform {

HRESULT CreatePolygon(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CPolygon>(outer, iid, ppv);
}

HRESULT CPolygon::Accept(IGeometry* part, kest::ComPtr<IGeometry>* stored) {
  GeometryView v;
  if (!ViewOf(part, &v)) return E_INVALIDARG;
  // The ring itself is stored, not a copy, so later edits to it reach the polygon.
  if (v.type == kGeometryRing) {
    *stored = part;
    return S_OK;
  }
  if (v.type == kGeometryPath && v.part->IsClosed()) {
    *stored = NewPart(true, *v.part);
    return S_OK;
  }
  if (v.type == kGeometryEnvelope && v.set) {
    *stored = NewPart(true, EnvelopeRing(v.box));
    return S_OK;
  }
  return E_INVALIDARG;
}

}  // namespace kest::platform
