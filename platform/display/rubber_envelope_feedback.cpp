/*
 * Previews a box between start_ and end_ and, on Stop, returns it as an envelope with ordered
 * corners.
 */
#include "display/rubber_envelope_feedback.h"

#include <cmath>

#include "display/creators.h"
#include "display/display_transform.h"

namespace kest::platform::display {

std::vector<ImageItem> CRubberEnvelopeFeedback::Image() {
  return {{BoxShape(start_, end_), SymbolOr(symbol_.get(), DefaultFillSymbol())}};
}

HRESULT CRubberEnvelopeFeedback::Stop(IEnvelope** envelope) {
  return StopRubber(envelope, [&](kest::ComPtr<IEnvelope>* result) {
    // The pointer may end on either side of the start: start (5, 1) and end (2, 4) give xmin 2,
    // ymin 1, xmax 5, ymax 4.
    const DrawBox box{std::fmin(start_.x, end_.x), std::fmin(start_.y, end_.y),
                      std::fmax(start_.x, end_.x), std::fmax(start_.y, end_.y)};
    return NewEnvelope(box, result->put());
  });
}

HRESULT CreateRubberEnvelopeFeedback(IUnknown* outer, REFIID iid, void** ppv) noexcept {
  return kest::CreateComObject<CRubberEnvelopeFeedback>(outer, iid, ppv);
}

}  // namespace kest::platform::display
