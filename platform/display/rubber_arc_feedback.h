// RubberArcFeedback: a circular arc from the start through the through point to the pointer; a
// straight line until the through point is given.
#pragma once

#include <optional>

#include "display/feedback_base.h"

namespace kest::platform::display {

class CRubberArcFeedback : public CRubberFeedbackBase<IRubberArcFeedback> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CRubberArcFeedback)
  KEST_INTERFACE(IRubberArcFeedback)
  KEST_INTERFACE_AS(IDisplayFeedback, IRubberArcFeedback)
  KEST_END_INTERFACE_MAP()

  CRubberArcFeedback() : CRubberFeedbackBase("RubberArcFeedback") {}

  HRESULT AddPoint(IPoint* through) override;
  HRESULT Stop(ICircularArc** arc) override;

 protected:
  void Started() override;
  std::vector<ImageItem> Image() override;

 private:
  std::optional<Pt> through_;
};

}  // namespace kest::platform::display
