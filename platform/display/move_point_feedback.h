// MovePointFeedback: a marker that follows the pointer from a start point.
#pragma once

#include "display/feedback_base.h"

namespace kest::platform::display {

class CMovePointFeedback : public CSymbolFeedbackBase<IMovePointFeedback> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CMovePointFeedback)
  KEST_INTERFACE(IMovePointFeedback)
  KEST_INTERFACE_AS(IDisplayFeedback, IMovePointFeedback)
  KEST_END_INTERFACE_MAP()

  CMovePointFeedback() : CSymbolFeedbackBase("MovePointFeedback") {}

  HRESULT Start(IPoint* point, LONG reference) override;
  HRESULT Stop(IPoint** point) override;

 protected:
  HRESULT Moved(Pt p) override;
  std::vector<ImageItem> Image() override;

 private:
  // Set by Start once its point has been read; until then Stop answers E_UNEXPECTED.
  bool started_ = false;
  // Position from the latest Start or Moved call; Image draws it and Stop builds the returned
  // point from it.
  Pt point_;
  LONG reference_ = 0;
};

}  // namespace kest::platform::display
