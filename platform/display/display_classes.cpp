// The display component's part of the platform class table.
#include "core/class_table.h"
#include "display/creators.h"
#include "kestplatform/display.h"

namespace kest::platform {

// Pairs each creatable display class with its identifier, its creator function and its name. A
// class with no row, such as the display transform, cannot be found through this table.
std::span<const kest::ClassEntry> DisplayClasses() noexcept {
  using namespace display;
  // Static storage is needed because the returned span only points at the rows; a plain local
  // array would be gone when the caller reads it. Class identifiers are also held by address. A
  // new class needs its declaration in creators.h as well as a row here, with identifier, creator
  // and name all belonging to the same class.
  static const kest::ClassEntry table[] = {
      {&CLSID_TextSymbol, CreateTextSymbol, "TextSymbol", 0},
      {&CLSID_SimpleMarkerSymbol, CreateSimpleMarkerSymbol, "SimpleMarkerSymbol", 0},
      {&CLSID_EllipseMarkerSymbol, CreateEllipseMarkerSymbol, "EllipseMarkerSymbol", 0},
      {&CLSID_LineMarkerSymbol, CreateLineMarkerSymbol, "LineMarkerSymbol", 0},
      {&CLSID_PolygonMarkerSymbol, CreatePolygonMarkerSymbol, "PolygonMarkerSymbol", 0},
      {&CLSID_SimplePolygon, CreateSimplePolygon, "SimplePolygon", 0},
      {&CLSID_MultiLayerMarkerSymbol, CreateMultiLayerMarkerSymbol, "MultiLayerMarkerSymbol", 0},
      {&CLSID_SimpleLineSymbol, CreateSimpleLineSymbol, "SimpleLineSymbol", 0},
      {&CLSID_MultiLayerLineSymbol, CreateMultiLayerLineSymbol, "MultiLayerLineSymbol", 0},
      {&CLSID_SimpleFillSymbol, CreateSimpleFillSymbol, "SimpleFillSymbol", 0},
      {&CLSID_MultiLayerFillSymbol, CreateMultiLayerFillSymbol, "MultiLayerFillSymbol", 0},
      {&CLSID_RubberLineFeedback, CreateRubberLineFeedback, "RubberLineFeedback", 0},
      {&CLSID_RubberArcFeedback, CreateRubberArcFeedback, "RubberArcFeedback", 0},
      {&CLSID_RubberEnvelopeFeedback, CreateRubberEnvelopeFeedback, "RubberEnvelopeFeedback", 0},
      {&CLSID_MoveGeometryFeedback, CreateMoveGeometryFeedback, "MoveGeometryFeedback", 0},
      {&CLSID_MoveTextFeedback, CreateMoveTextFeedback, "MoveTextFeedback", 0},
      {&CLSID_MovePointFeedback, CreateMovePointFeedback, "MovePointFeedback", 0},
      {&CLSID_LineVertexFeedback, CreateLineVertexFeedback, "LineVertexFeedback", 0},
      {&CLSID_PolygonVertexFeedback, CreatePolygonVertexFeedback, "PolygonVertexFeedback", 0},
  };
  // The array converts to a span that carries its own length, so adding a row needs no count to be
  // updated.
  return table;
}

}  // namespace kest::platform
