// Creator functions of the display classes, one defined beside each class.
#pragma once

#include "kestrt/unknown.h"

namespace kest::platform::display {

// Each use declares one class-factory function by pasting the name after Create: TextSymbol
// becomes CreateTextSymbol(outer, iid, ppv). The macro is undefined after the list, so it does not
// leak into including files.
#define KEST_DISPLAY_CREATOR(name) \
  HRESULT Create##name(IUnknown* outer, REFIID iid, void** ppv) noexcept
// A name listed here needs a matching definition in this namespace; without one, the class table
// that takes its address fails to link.
KEST_DISPLAY_CREATOR(TextSymbol);
KEST_DISPLAY_CREATOR(SimpleMarkerSymbol);
KEST_DISPLAY_CREATOR(EllipseMarkerSymbol);
KEST_DISPLAY_CREATOR(LineMarkerSymbol);
KEST_DISPLAY_CREATOR(PolygonMarkerSymbol);
KEST_DISPLAY_CREATOR(SimplePolygon);
KEST_DISPLAY_CREATOR(MultiLayerMarkerSymbol);
KEST_DISPLAY_CREATOR(SimpleLineSymbol);
KEST_DISPLAY_CREATOR(MultiLayerLineSymbol);
KEST_DISPLAY_CREATOR(SimpleFillSymbol);
KEST_DISPLAY_CREATOR(MultiLayerFillSymbol);
KEST_DISPLAY_CREATOR(RubberLineFeedback);
KEST_DISPLAY_CREATOR(RubberArcFeedback);
KEST_DISPLAY_CREATOR(RubberEnvelopeFeedback);
KEST_DISPLAY_CREATOR(MoveGeometryFeedback);
KEST_DISPLAY_CREATOR(MoveTextFeedback);
KEST_DISPLAY_CREATOR(MovePointFeedback);
KEST_DISPLAY_CREATOR(LineVertexFeedback);
KEST_DISPLAY_CREATOR(PolygonVertexFeedback);
#undef KEST_DISPLAY_CREATOR

}  // namespace kest::platform::display
