// Drawing one geometry with one symbol on the screen display, for snap marks and tracking marks.
// The symbol is registered under one fixed key for the drawing and removed again before the
// routine returns. Snap marks are drawn in the inverting draw mode, so drawing a mark a second
// time with the same symbol erases it; both routines therefore draw exactly the same for the
// same arguments.
#pragma once

#include "kestplatform/display.h"

namespace kest::edit {

// Draws geometry with symbol; nothing for a null argument or a display without a symbol
// registry. The display transformation is left alone.
void DrawTrackerGeometryPlain(IScreenDisplay* display, ISymbol* symbol,
                              IGeometry* geometry) noexcept;

// The same at the symbols' nominal size: the transformation's drawing scale and tracker option
// are set to 0 for the drawing and put back afterwards (also when nothing could be drawn).
void DrawTrackerGeometryEx(IScreenDisplay* display, ISymbol* symbol, IGeometry* geometry) noexcept;

}  // namespace kest::edit
