/*
 * Offers the base class's vertex drag for a single geometry, passing 0 as StartDrag's second
 * argument and returning the shape from StopDrag.
 */
#include "display/polygon_vertex_feedback.h"

#include "display/creators.h"

namespace kest::platform::display {

HRESULT CPolygonVertexFeedback::Start(IGeometry* geometry, LONG part, LONG index, LONG kind) {
  return StartDrag(geometry, 0, part, index, kind);
}

HRESULT CPolygonVertexFeedback::Stop(IGeometry** geometry) {
  if (!geometry) return E_POINTER;
  *geometry = nullptr;
  kest::ComPtr<IGeometry> shape;
  HRESULT hr = StopDrag(&shape);
  // The output was nulled above, so an error comes with a null geometry.
  if (FAILED(hr)) return hr;
  *geometry = shape.Detach();
  return S_OK;
}

HRESULT CreatePolygonVertexFeedback(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CPolygonVertexFeedback>(outer, iid, ppv);
}

}  // namespace kest::platform::display
