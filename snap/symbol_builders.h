// Constructors of the platform symbols from which the snap marks are assembled. Each returns null
// when its first symbol object cannot be created.
#pragma once

#include "kestplatform/display.h"

namespace kest::edit {

// A new, empty multi-layer marker symbol.
kest::ComPtr<IMultiLayerMarkerSymbol> CreateMultiLayerMarker() noexcept;

// A line marker from (x1, y1) to (x2, y2) in marker units, of the given colour and width.
kest::ComPtr<IMarkerSymbol> CreateLineMarker(OLE_COLOR color, double width, double x1, double y1,
                                             double x2, double y2) noexcept;

// An X of two line markers reaching halfSize from the centre in each direction.
kest::ComPtr<IMarkerSymbol> CreateCrossMarker(OLE_COLOR color, double width,
                                              double halfSize) noexcept;

// A multi-layer line symbol whose only layer is a simple line of the given style and colour.
kest::ComPtr<ILineSymbol> CreateLineSymbol(LONG style, OLE_COLOR color) noexcept;

// A multi-layer fill symbol whose only layer is a simple fill of the given style and colour,
// with outline as that layer's outline (null: none).
kest::ComPtr<IFillSymbol> CreateFillSymbol(LONG style, OLE_COLOR color,
                                           ILineSymbol* outline = nullptr) noexcept;

// A multi-layer marker whose only layer is a simple marker of the given style, colour, outline
// colour and outline width.
kest::ComPtr<IMarkerSymbol> CreateSimpleMarker(OLE_COLOR outlineColor, OLE_COLOR color, LONG style,
                                               double outlineWidth) noexcept;

// A multi-layer marker whose only layer is a simple marker of the given colour and size, in the
// simple marker's own style and without outline settings.
kest::ComPtr<IMarkerSymbol> CreatePlainMarker(OLE_COLOR color, double size) noexcept;

}  // namespace kest::edit
