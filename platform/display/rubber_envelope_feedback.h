// RubberEnvelopeFeedback: an axis-parallel rectangle from the start corner to the pointer.
#pragma once

#include "display/feedback_base.h"

namespace kest::platform::display {

class CRubberEnvelopeFeedback : public CRubberFeedbackBase<IRubberEnvelopeFeedback> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CRubberEnvelopeFeedback)
  KEST_INTERFACE(IRubberEnvelopeFeedback)
  KEST_INTERFACE_AS(IDisplayFeedback, IRubberEnvelopeFeedback)
  KEST_END_INTERFACE_MAP()

  CRubberEnvelopeFeedback() : CRubberFeedbackBase("RubberEnvelopeFeedback") {}

  HRESULT Stop(IEnvelope** envelope) override;

 protected:
  std::vector<ImageItem> Image() override;
};

}  // namespace kest::platform::display
