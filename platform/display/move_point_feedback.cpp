/*
 * Drags one marker from a start point. Start records the point and sets the flag that Stop tests,
 * Moved replaces the point, Image describes it as a one-point shape, and Stop returns it as a new
 * point object.
 */
#include "display/move_point_feedback.h"

#include "display/creators.h"

namespace kest::platform::display {

HRESULT CMovePointFeedback::Start(IPoint* point, LONG reference) {
  if (!point) return E_POINTER;
  Pt p;
  if (!PointCoords(point, &p)) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    core_.Begin();
    started_ = true;
    point_ = p;
    reference_ = reference;
    return S_OK;
  });
}

HRESULT CMovePointFeedback::Moved(Pt p) {
  point_ = p;
  return S_OK;
}

std::vector<ImageItem> CMovePointFeedback::Image() {
  FlatShape shape;
  shape.type = kGeometryPoint;
  shape.points.push_back(point_);
  return {{shape, SymbolOr(symbol_.get(), DefaultMarkerSymbol())}};
}

HRESULT CMovePointFeedback::Stop(IPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  // Without an earlier Start there is no point to return; the caller's pointer is already null
  // here.
  if (!started_) return E_UNEXPECTED;
  return kest::Boundary([&]() -> HRESULT {
    kest::ComPtr<IPoint> result;
    kest::Check(NewPoint(point_, &result));
    // A failure in NewPoint leaves before the core is ended.
    core_.End();
    *point = result.Detach();
    return S_OK;
  });
}

HRESULT CreateMovePointFeedback(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CMovePointFeedback>(outer, iid, ppv);
}

}  // namespace kest::platform::display
