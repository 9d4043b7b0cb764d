// RubberLineFeedback: a straight line from the start point to the pointer.
#pragma once

#include "display/feedback_base.h"

namespace kest::platform::display {

class CRubberLineFeedback : public CRubberFeedbackBase<IRubberLineFeedback> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CRubberLineFeedback)
  KEST_INTERFACE(IRubberLineFeedback)
  KEST_INTERFACE_AS(IDisplayFeedback, IRubberLineFeedback)
  KEST_END_INTERFACE_MAP()

  CRubberLineFeedback() : CRubberFeedbackBase("RubberLineFeedback") {}

  HRESULT Stop(ILine** line) override;

 protected:
  std::vector<ImageItem> Image() override;
};

}  // namespace kest::platform::display
