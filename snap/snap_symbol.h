// The symbols with which the system snap agent marks what it snapped to: one per snap kind, and
// the three marks that the agent builds anew for every drawing (the cross of an extension or
// parallel tracking point, the parallel glyph, the angle glyph of a bisector tracking point).
// Every symbol is red (colour 255) and assembled from the platform's symbol classes; glyph
// coordinates are in marker units around the marked point, x to the right and y up. The caller
// sets the draw mode.
#pragma once

#include "kestplatform/display.h"

namespace kest::edit {

class ASnapSymbol {
 public:
  ASnapSymbol() = default;
  virtual ~ASnapSymbol() = default;

  // The symbol of one snap kind: 1 when built. Kind 14 and codes outside 0 to 14 give 0 and leave
  // out alone. Kinds 8, 9, 10, 12 and 13 are line symbols, the others marker symbols.
  LONG CreateSymbol(LONG kind, ISymbol** out);

  // The builders of the kinds. Each returns 1 with a new symbol in out, or leaves out alone when
  // its first platform object cannot be created: E_FAIL for the vertex marker, 0 for the others.
  LONG CreateVertexMarker(ISymbol** out);         // 0: a hollow square
  LONG CreateMidpointMarker(ISymbol** out);       // 1: a triangle
  LONG CreateCenterMarker(ISymbol** out);         // 2: a circle
  LONG CreateTangentMarker(ISymbol** out);        // 3: a circle with a bar above it
  LONG CreateThirdPointMarker(ISymbol** out);     // 4: an open hourglass
  LONG CreateQuarterPointMarker(ISymbol** out);   // 5: a square with a triangle inside
  LONG CreateIntersectionMarker(ISymbol** out);   // 6: an X
  LONG CreatePerpendicularMarker(ISymbol** out);  // 7: a right angle
  LONG CreateGuideLineSymbol(ISymbol** out);      // 8, 9, 10, 12, 13: a dotted line
  LONG CreateNearestMarker(ISymbol** out);        // 11: a closed hourglass

  // The marks drawn directly by the agent; 1 when built, else 0.
  LONG CreateTrackingCross(ISymbol** out);
  LONG CreateParallelGlyph(ISymbol** out);
  LONG CreateAngleGlyph(ISymbol** out);
  // A flatter parallel glyph that nothing draws.
  LONG CreateFlatParallelGlyph(ISymbol** out);
};

}  // namespace kest::edit
