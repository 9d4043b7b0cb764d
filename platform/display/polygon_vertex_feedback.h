// PolygonVertexFeedback: drags one vertex of a copy of a polygon (or of a polyline).
#pragma once

#include "display/vertex_feedback_base.h"

namespace kest::platform::display {

class CPolygonVertexFeedback : public CVertexFeedbackBase<IEditVertexFeedback> {
 public:
  KEST_BEGIN_INTERFACE_MAP(CPolygonVertexFeedback)
  KEST_INTERFACE(IEditVertexFeedback)
  KEST_INTERFACE_AS(IDisplayFeedback, IEditVertexFeedback)
  KEST_END_INTERFACE_MAP()

  CPolygonVertexFeedback() : CVertexFeedbackBase("PolygonVertexFeedback") {}

  HRESULT Start(IGeometry* geometry, LONG part, LONG index, LONG kind) override;
  HRESULT Stop(IGeometry** geometry) override;
};

}  // namespace kest::platform::display
