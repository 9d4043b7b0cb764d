#include "display/rubber_envelope_feedback.h"

#include <cmath>

#include "display/creators.h"
#include "display/display_transform.h"

namespace kest::platform::display {

HRESULT CRubberEnvelopeFeedback::Start(IPoint* corner) {
  if (!corner) return E_POINTER;
  Pt p;
  if (!PointCoords(corner, &p)) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    core_.Begin();
    started_ = true;
    start_ = end_ = p;
    return S_OK;
  });
}

HRESULT CRubberEnvelopeFeedback::Moved(Pt p) {
  end_ = p;
  return S_OK;
}

std::vector<ImageItem> CRubberEnvelopeFeedback::Image() {
  return {{BoxShape(start_, end_), SymbolOr(symbol_.get(), DefaultFillSymbol())}};
}

HRESULT CRubberEnvelopeFeedback::Stop(IEnvelope** envelope) {
  if (!envelope) return E_POINTER;
  *envelope = nullptr;
  if (!started_) return E_UNEXPECTED;
  return kest::Boundary([&]() -> HRESULT {
    const DrawBox box{std::fmin(start_.x, end_.x), std::fmin(start_.y, end_.y),
                      std::fmax(start_.x, end_.x), std::fmax(start_.y, end_.y)};
    kest::ComPtr<IEnvelope> result;
    kest::Check(NewEnvelope(box, result.put()));
    core_.End();
    *envelope = result.Detach();
    return S_OK;
  });
}

HRESULT CreateRubberEnvelopeFeedback(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CRubberEnvelopeFeedback>(outer, iid, ppv);
}

}  // namespace kest::platform::display
