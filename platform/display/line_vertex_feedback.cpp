/*
 * Fits the shared vertex drag to polylines: Start passes the polyline type to StartDrag, and Stop
 * converts the geometry that StopDrag returns back to IPolyline.
 */
#include "display/line_vertex_feedback.h"

#include "display/creators.h"

namespace kest::platform::display {

HRESULT CLineVertexFeedback::Start(IPolyline* polyline, LONG part, LONG index, LONG kind) {
  return StartDrag(polyline, kGeometryPolyline, part, index, kind);
}

HRESULT CLineVertexFeedback::Stop(IPolyline** polyline) {
  if (!polyline) return E_POINTER;
  *polyline = nullptr;
  kest::ComPtr<IGeometry> shape;
  HRESULT hr = StopDrag(&shape);
  if (FAILED(hr)) return hr;
  auto result = kest::QueryTo<IPolyline>(shape.get());
  // A result that is not a polyline is reported as a failure, with *polyline still null.
  if (!result) return E_FAIL;
  *polyline = result.Detach();
  return S_OK;
}

HRESULT CreateLineVertexFeedback(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CLineVertexFeedback>(outer, iid, ppv);
}

}  // namespace kest::platform::display
