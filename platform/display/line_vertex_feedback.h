// LineVertexFeedback: drags one vertex of a copy of a polyline.
#pragma once

#include "display/vertex_feedback_base.h"

namespace kest::platform::display {

class CLineVertexFeedback : public CVertexFeedbackBase<ILineVertexFeedback> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CLineVertexFeedback)
  KEST_INTERFACE(ILineVertexFeedback)
  KEST_INTERFACE_AS(IDisplayFeedback, ILineVertexFeedback)
  KEST_END_INTERFACE_MAP()

  CLineVertexFeedback() : CVertexFeedbackBase("LineVertexFeedback") {}

  HRESULT Start(IPolyline* polyline, LONG part, LONG index, LONG kind) override;
  HRESULT Stop(IPolyline** polyline) override;
};

}  // namespace kest::platform::display
