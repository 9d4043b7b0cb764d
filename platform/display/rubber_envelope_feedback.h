// RubberEnvelopeFeedback: an axis-parallel rectangle from the start corner to the pointer.
#pragma once

#include "display/feedback_base.h"

namespace kest::platform::display {

class CRubberEnvelopeFeedback : public CSymbolFeedbackBase<IRubberEnvelopeFeedback> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CRubberEnvelopeFeedback)
  KEST_INTERFACE(IRubberEnvelopeFeedback)
  KEST_INTERFACE_AS(IDisplayFeedback, IRubberEnvelopeFeedback)
  KEST_END_INTERFACE_MAP()

  CRubberEnvelopeFeedback() : CSymbolFeedbackBase("RubberEnvelopeFeedback") {}

  HRESULT Start(IPoint* corner) override;
  HRESULT Stop(IEnvelope** envelope) override;

 protected:
  HRESULT Moved(Pt p) override;
  std::vector<ImageItem> Image() override;

 private:
  bool started_ = false;
  Pt start_, end_;
};

}  // namespace kest::platform::display
