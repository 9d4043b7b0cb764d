// RubberLineFeedback: a straight line from the start point to the pointer.
#pragma once

#include "display/feedback_base.h"

namespace kest::platform::display {

class CRubberLineFeedback : public CSymbolFeedbackBase<IRubberLineFeedback> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CRubberLineFeedback)
  KEST_INTERFACE(IRubberLineFeedback)
  KEST_INTERFACE_AS(IDisplayFeedback, IRubberLineFeedback)
  KEST_END_INTERFACE_MAP()

  CRubberLineFeedback() : CSymbolFeedbackBase("RubberLineFeedback") {}

  HRESULT Start(IPoint* point) override;
  HRESULT Stop(ILine** line) override;

 protected:
  HRESULT Moved(Pt p) override;
  std::vector<ImageItem> Image() override;

 private:
  bool started_ = false;
  Pt start_, end_;
};

}  // namespace kest::platform::display
