// The platform's display component: symbols, the map object and its view, the screen display with
// its symbol registry, the display transformation and the drag feedbacks, plus the host side: the
// factory of a map, the draw log (what was drawn, in which mode, with which symbol) and pictures.
//
// Conventions shared by every interface below:
// - Colours are 32-bit values with red in the low byte (255 is red, 0x00FF00 green).
// - Sizes and widths of markers and lines are in symbol units: one unit is one millimetre on the
//   screen at the nominal size. Marker glyph coordinates are in the same units around the marked
//   point, x to the right and y up. Text sizes are in points (1/72 inch).
// - A symbol is drawn at its nominal size while the display transformation's drawing scale is 0;
//   a drawing scale s > 0 is a reference scale: sizes grow by s / the current map scale.
// - Draw mode 10 inverts the pixels under what is drawn, so drawing the same geometry twice with
//   symbols of equal properties leaves the screen as it was. Every other mode paints normally.
// - Out objects come with a new reference. A null out pointer gives E_POINTER; a null or unfit
//   argument gives E_POINTER or E_INVALIDARG and changes nothing.
#pragma once

#include <cstddef>
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "kestplatform/geometry.h"
#include "kestrt/automation.h"
#include "kestrt/unknown.h"

// ---------------------------------------------------------------------------------------------
// Class ids (registered as KestPlatform.<Name>.1 and KestPlatform.<Name>).

KEST_CLASS_ID(TextSymbol, "{69D92E01-E75D-405D-804A-E8C577DF74EC}");
KEST_CLASS_ID(SimpleMarkerSymbol, "{43A1217F-8494-4276-A7AB-A7609E440C0E}");
KEST_CLASS_ID(EllipseMarkerSymbol, "{6290B05E-8921-4C6D-8283-602058B8A75D}");
KEST_CLASS_ID(LineMarkerSymbol, "{1D59A854-0F3D-48C7-B79F-AB665B03075C}");
KEST_CLASS_ID(PolygonMarkerSymbol, "{82EA409B-72D4-4C3F-8A77-3044D6782309}");
KEST_CLASS_ID(SimplePolygon, "{245AB7D5-C80C-4EF2-8921-F69F1EF52C0B}");
KEST_CLASS_ID(MultiLayerMarkerSymbol, "{698C2953-0109-4C36-9FA7-3D4713A1DE9C}");
KEST_CLASS_ID(SimpleLineSymbol, "{666235E9-A09F-45A3-BAED-D7922B967880}");
KEST_CLASS_ID(MultiLayerLineSymbol, "{21FF0E13-6BF8-45F0-A612-BDB1A45D2FF7}");
KEST_CLASS_ID(SimpleFillSymbol, "{F4DD282F-749E-4B02-9302-84D4EDC40A64}");
KEST_CLASS_ID(MultiLayerFillSymbol, "{7276CCC7-CA50-404E-B88B-A12D0C622AF3}");

KEST_CLASS_ID(RubberLineFeedback, "{75397CDE-BDF9-4B95-910C-90565FA93071}");
KEST_CLASS_ID(RubberArcFeedback, "{1F2F24F7-2AFE-443F-9D4F-A451C164A6ED}");
KEST_CLASS_ID(RubberEnvelopeFeedback, "{3ED4368B-F90A-4EC2-A2C3-32626F62B024}");
KEST_CLASS_ID(MoveGeometryFeedback, "{61166908-4198-49E0-8EBE-C08FE567B180}");
KEST_CLASS_ID(MoveTextFeedback, "{DE6ADEE9-9160-4FDF-AB67-40878BF14B38}");
KEST_CLASS_ID(MovePointFeedback, "{7018948D-7912-4F92-B2E3-6BA0A283B955}");
KEST_CLASS_ID(LineVertexFeedback, "{95CEB354-D3F3-4439-90DE-E5D58C4FF105}");
KEST_CLASS_ID(PolygonVertexFeedback, "{F801038C-1C77-410B-8EFB-1E69D2ACDC76}");

// The inverting draw mode.
constexpr LONG kDrawModeInvert = 10;

// Marker styles of ISimpleMarkerSymbol (any other value draws a circle).
constexpr LONG kMarkerCircle = 0;
constexpr LONG kMarkerSquare = 1;
constexpr LONG kMarkerCross = 2;
constexpr LONG kMarkerX = 3;
constexpr LONG kMarkerDiamond = 4;
constexpr LONG kMarkerTriangle = 5;
constexpr LONG kMarkerHollowSquare = 6;    // the outline of a square only
constexpr LONG kMarkerOutlinedSquare = 7;  // a filled square with its outline

// Line styles of ISimpleLineSymbol (any other value draws solid).
constexpr LONG kLineSolid = 0;
constexpr LONG kLineDash = 1;
constexpr LONG kLineDot = 2;
constexpr LONG kLineDashDot = 3;
constexpr LONG kLineDashDotDot = 4;
constexpr LONG kLineNull = 5;  // draws nothing

// Fill styles of ISimpleFillSymbol (any other value fills solid).
constexpr LONG kFillSolid = 0;
constexpr LONG kFillNull = 1;  // no fill, no outline
constexpr LONG kFillHorizontal = 2;
constexpr LONG kFillVertical = 3;
constexpr LONG kFillForwardDiagonal = 4;
constexpr LONG kFillBackwardDiagonal = 5;
constexpr LONG kFillHollow = 6;  // the outline only
constexpr LONG kFillCross = 7;
constexpr LONG kFillDiagonalCross = 8;

struct IDisplayTransform;
struct IScreenDisplay;

// ---------------------------------------------------------------------------------------------
// Symbols. Every symbol class answers ISymbol; the interfaces of one kind derive from it, so a
// line, marker, fill or text symbol pointer is also an ISymbol pointer.

KEST_INTERFACE_ID(ISymbol, "{F149E663-0433-4DF2-A676-B57EA54A5724}");
struct ISymbol : IUnknown {
  [[nodiscard]] virtual HRESULT get_DrawMode(LONG* mode) = 0;
  // kDrawModeInvert inverts; any other value paints normally. Every value is kept as given.
  [[nodiscard]] virtual HRESULT put_DrawMode(LONG mode) = 0;
  // Text symbols: adds to boundary (IGeometryCollection of a polygon) one ring, the outline of the
  // text drawn at shape (see ITextSymbol). dc is the display's device context (any value is
  // accepted). Empty text or an empty shape adds nothing and gives S_FALSE. Other symbols:
  // E_NOTIMPL.
  [[nodiscard]] virtual HRESULT QueryBoundary(LONG_PTR dc, IDisplayTransform* transform,
                                              IGeometry* shape, IPolygon* boundary) = 0;
};

// TextSymbol. The text is drawn with fixed metrics: every character is 0.6 x size wide and the
// text is size high (points, scaled by the drawing scale as any symbol). Its outline is a
// rectangle whose lower-left corner is the anchor: a point shape itself, otherwise the (XMin,
// YMin) corner of the shape's envelope.
KEST_INTERFACE_ID(ITextSymbol, "{BACDA0EA-1920-430B-B63C-4E1613FEBFC9}");
struct ITextSymbol : ISymbol {
  [[nodiscard]] virtual HRESULT get_Text(BSTR* text) = 0;
  [[nodiscard]] virtual HRESULT put_Text(BSTR text) = 0;  // copied; null is the empty text
  [[nodiscard]] virtual HRESULT get_Size(double* size) = 0;
  [[nodiscard]] virtual HRESULT put_Size(double size) = 0;  // points, >= 0
  [[nodiscard]] virtual HRESULT get_Color(OLE_COLOR* color) = 0;
  [[nodiscard]] virtual HRESULT put_Color(OLE_COLOR color) = 0;
  [[nodiscard]] virtual HRESULT get_Font(BSTR* font) = 0;
  [[nodiscard]] virtual HRESULT put_Font(BSTR font) = 0;  // a font name, kept as given
  // Style flags, kept as given: 1 bold, 2 italic.
  [[nodiscard]] virtual HRESULT get_Style(LONG* style) = 0;
  [[nodiscard]] virtual HRESULT put_Style(LONG style) = 0;
};

// Marker symbols: SimpleMarkerSymbol, EllipseMarkerSymbol, LineMarkerSymbol, PolygonMarkerSymbol,
// MultiLayerMarkerSymbol. Drawn at points (and at every vertex of other geometries).
KEST_INTERFACE_ID(IMarkerSymbol, "{22EA55C9-BE8F-46DF-86F6-0058AC483F72}");
struct IMarkerSymbol : ISymbol {
  [[nodiscard]] virtual HRESULT get_Color(OLE_COLOR* color) = 0;
  // On a multi-layer marker the colour is also put on every layer it holds.
  [[nodiscard]] virtual HRESULT put_Color(OLE_COLOR color) = 0;
  [[nodiscard]] virtual HRESULT get_Size(double* size) = 0;
  // Symbol units, >= 0. For a simple or ellipse marker the size is its width and height until
  // SetDimensions is called, and again after the next put_Size. Line, polygon and multi-layer
  // markers keep the value only (their glyphs are in symbol units).
  [[nodiscard]] virtual HRESULT put_Size(double size) = 0;
};

KEST_INTERFACE_ID(ISimpleMarkerSymbol, "{17FF170A-93D4-4450-8A67-EDA2898C5301}");
struct ISimpleMarkerSymbol : IMarkerSymbol {
  [[nodiscard]] virtual HRESULT get_Style(LONG* style) = 0;
  [[nodiscard]] virtual HRESULT put_Style(LONG style) = 0;  // kMarker*; kept as given
  [[nodiscard]] virtual HRESULT get_OutlineColor(OLE_COLOR* color) = 0;
  [[nodiscard]] virtual HRESULT put_OutlineColor(OLE_COLOR color) = 0;
  [[nodiscard]] virtual HRESULT get_OutlineWidth(double* width) = 0;
  [[nodiscard]] virtual HRESULT put_OutlineWidth(double width) = 0;  // >= 0; 0 draws none
  // Width and height (symbol units, >= 0) and a rotation in degrees, counter-clockwise.
  [[nodiscard]] virtual HRESULT SetDimensions(double width, double height, double angle) = 0;
  [[nodiscard]] virtual HRESULT GetDimensions(double* width, double* height, double* angle) = 0;
};

// An ellipse outline of the marker's colour.
KEST_INTERFACE_ID(IEllipseMarkerSymbol, "{45C85F26-342C-497D-B607-E53F43FC41BD}");
struct IEllipseMarkerSymbol : IMarkerSymbol {
  [[nodiscard]] virtual HRESULT get_OutlineWidth(double* width) = 0;
  [[nodiscard]] virtual HRESULT put_OutlineWidth(double width) = 0;  // >= 0; 0 is one pixel
  [[nodiscard]] virtual HRESULT SetDimensions(double width, double height, double angle) = 0;
  [[nodiscard]] virtual HRESULT GetDimensions(double* width, double* height, double* angle) = 0;
};

// A straight stroke between two glyph points.
KEST_INTERFACE_ID(ILineMarkerSymbol, "{9D41C2E0-7D58-42C1-98BC-B918BB18157F}");
struct ILineMarkerSymbol : IMarkerSymbol {
  [[nodiscard]] virtual HRESULT get_FromPoint(double* x, double* y) = 0;
  [[nodiscard]] virtual HRESULT put_FromPoint(double x, double y) = 0;
  [[nodiscard]] virtual HRESULT get_ToPoint(double* x, double* y) = 0;
  [[nodiscard]] virtual HRESULT put_ToPoint(double x, double y) = 0;
  [[nodiscard]] virtual HRESULT get_Width(double* width) = 0;
  [[nodiscard]] virtual HRESULT put_Width(double width) = 0;  // >= 0; 0 is one pixel
};

// The glyph of a polygon marker: vertices in order. The glyph is stroked through them in that
// order and is closed only where the list repeats its first vertex.
KEST_INTERFACE_ID(ISimplePolygon, "{8E3B56D6-599F-44F1-B142-DF04E8C8ED9A}");
struct ISimplePolygon : IUnknown {
  [[nodiscard]] virtual HRESULT AddVertex(double x, double y) = 0;
  [[nodiscard]] virtual HRESULT get_VertexCount(LONG* count) = 0;
  [[nodiscard]] virtual HRESULT GetVertex(LONG index, double* x, double* y) = 0;
  [[nodiscard]] virtual HRESULT RemoveAllVertices() = 0;
};

KEST_INTERFACE_ID(IPolygonMarkerSymbol, "{46C846E2-129A-4D72-86A4-AD37C8562BBC}");
struct IPolygonMarkerSymbol : IMarkerSymbol {
  // Holds the shape itself (counted): later vertices show in the glyph. Null removes the glyph.
  [[nodiscard]] virtual HRESULT putref_Shape(ISimplePolygon* shape) = 0;
  [[nodiscard]] virtual HRESULT get_Shape(ISimplePolygon** shape) = 0;  // null when none
  [[nodiscard]] virtual HRESULT get_OutlineWidth(double* width) = 0;
  [[nodiscard]] virtual HRESULT put_OutlineWidth(double width) = 0;  // >= 0; 0 is one pixel
};

// Layers are held (counted, not copied) and drawn in the order added.
KEST_INTERFACE_ID(IMultiLayerMarkerSymbol, "{18C1AA3F-E56C-419A-9732-480DC3E44BE6}");
struct IMultiLayerMarkerSymbol : IMarkerSymbol {
  // A layer that is this symbol or holds it gives E_INVALIDARG.
  [[nodiscard]] virtual HRESULT AddLayer(IMarkerSymbol* layer) = 0;
  [[nodiscard]] virtual HRESULT get_LayerCount(LONG* count) = 0;
  [[nodiscard]] virtual HRESULT get_Layer(LONG index, IMarkerSymbol** layer) = 0;
  [[nodiscard]] virtual HRESULT ClearLayers() = 0;
};

// Line symbols: SimpleLineSymbol, MultiLayerLineSymbol. Drawn along lines, arcs, paths and the
// outlines of areas.
KEST_INTERFACE_ID(ILineSymbol, "{5F46D3AB-16A1-42C8-A6E8-796DE935F79D}");
struct ILineSymbol : ISymbol {
  [[nodiscard]] virtual HRESULT get_Color(OLE_COLOR* color) = 0;
  // On a multi-layer line the colour is also put on every layer it holds.
  [[nodiscard]] virtual HRESULT put_Color(OLE_COLOR color) = 0;
  [[nodiscard]] virtual HRESULT get_Width(double* width) = 0;
  // Symbol units, >= 0; 0 is one pixel. A multi-layer line keeps the value only.
  [[nodiscard]] virtual HRESULT put_Width(double width) = 0;
};

KEST_INTERFACE_ID(ISimpleLineSymbol, "{0E656E60-9567-4927-960D-73213543E34D}");
struct ISimpleLineSymbol : ILineSymbol {
  [[nodiscard]] virtual HRESULT get_Style(LONG* style) = 0;
  [[nodiscard]] virtual HRESULT put_Style(LONG style) = 0;  // kLine*; kept as given
};

KEST_INTERFACE_ID(IMultiLayerLineSymbol, "{8BC2C782-5E2B-4EBB-A3C8-8737AD5A8764}");
struct IMultiLayerLineSymbol : ILineSymbol {
  [[nodiscard]] virtual HRESULT AddLayer(ILineSymbol* layer) = 0;
  [[nodiscard]] virtual HRESULT get_LayerCount(LONG* count) = 0;
  [[nodiscard]] virtual HRESULT get_Layer(LONG index, ILineSymbol** layer) = 0;
  [[nodiscard]] virtual HRESULT ClearLayers() = 0;
};

// Fill symbols: SimpleFillSymbol, MultiLayerFillSymbol. Drawn inside polygons, rings and
// envelopes, then their outline line symbol along the outline.
KEST_INTERFACE_ID(IFillSymbol, "{24E3A748-9BE1-48F3-BBC2-CAB1337EF384}");
struct IFillSymbol : ISymbol {
  [[nodiscard]] virtual HRESULT get_Color(OLE_COLOR* color) = 0;
  // On a multi-layer fill the colour is also put on every layer it holds.
  [[nodiscard]] virtual HRESULT put_Color(OLE_COLOR color) = 0;
  // The outline is held (counted, not copied); null means no outline.
  [[nodiscard]] virtual HRESULT get_Outline(ILineSymbol** outline) = 0;
  [[nodiscard]] virtual HRESULT put_Outline(ILineSymbol* outline) = 0;
};

KEST_INTERFACE_ID(ISimpleFillSymbol, "{36A24264-38F1-4AB5-A9F0-A70303374CD1}");
struct ISimpleFillSymbol : IFillSymbol {
  [[nodiscard]] virtual HRESULT get_Style(LONG* style) = 0;
  [[nodiscard]] virtual HRESULT put_Style(LONG style) = 0;  // kFill*; kept as given
};

KEST_INTERFACE_ID(IMultiLayerFillSymbol, "{58B2AF73-44D6-4BDA-86D5-A229D0A7097D}");
struct IMultiLayerFillSymbol : IFillSymbol {
  [[nodiscard]] virtual HRESULT AddLayer(IFillSymbol* layer) = 0;
  [[nodiscard]] virtual HRESULT get_LayerCount(LONG* count) = 0;
  [[nodiscard]] virtual HRESULT get_Layer(LONG index, IFillSymbol** layer) = 0;
  [[nodiscard]] virtual HRESULT ClearLayers() = 0;
};

// ---------------------------------------------------------------------------------------------
// The display transformation: a device frame in pixels (x right, y down, (0, 0) the top-left
// corner of the visible extent) and a visible map extent (y up) with square pixels.

KEST_INTERFACE_ID(IDisplayTransform, "{199B1EB2-5E18-416D-B58D-371430CA6B02}");
struct IDisplayTransform : IUnknown {
  // A new point at the map position of the pixel corner (x, y).
  [[nodiscard]] virtual HRESULT ToMapPoint(LONG x, LONG y, IPoint** point) = 0;
  // The pixel of a map point (rounded to the nearest whole pixel corner).
  [[nodiscard]] virtual HRESULT FromMapPoint(IPoint* point, LONG* x, LONG* y) = 0;
  // An opaque value for ToMapDistance (pixels are square, so every basis gives the same length).
  [[nodiscard]] virtual HRESULT get_DistanceBasis(LONG* basis) = 0;
  // pixels x map units per pixel.
  [[nodiscard]] virtual HRESULT ToMapDistance(LONG basis, LONG pixels, double* distance) = 0;
  // A new envelope of the visible extent.
  [[nodiscard]] virtual HRESULT get_VisibleBounds(IEnvelope** bounds) = 0;
  // Shows bounds (min and max in either order): its centre becomes the centre of the view and
  // the scale is chosen so that the whole of it fits. A zero-size or unset envelope:
  // E_INVALIDARG.
  [[nodiscard]] virtual HRESULT put_VisibleBounds(IEnvelope* bounds) = 0;
  [[nodiscard]] virtual HRESULT get_DeviceFrame(LONG* width, LONG* height) = 0;
  // Keeps the centre and the map units per pixel. Sizes below 1 give E_INVALIDARG.
  [[nodiscard]] virtual HRESULT put_DeviceFrame(LONG width, LONG height) = 0;
  // Dots per inch of the device (96 unless set); > 0.
  [[nodiscard]] virtual HRESULT get_Resolution(double* dpi) = 0;
  [[nodiscard]] virtual HRESULT put_Resolution(double dpi) = 0;
  [[nodiscard]] virtual HRESULT get_MapUnitsPerPixel(double* units) = 0;
  // The current map scale: map units (metres) per pixel over the pixel's size in metres.
  [[nodiscard]] virtual HRESULT get_Scale(double* scale) = 0;
  // Multiplies the map units per pixel by factor (> 0) around the centre: a factor above 1 shows
  // more of the map.
  [[nodiscard]] virtual HRESULT Zoom(double factor) = 0;
  // Moves the visible extent by (dx, dy) map units.
  [[nodiscard]] virtual HRESULT Pan(double dx, double dy) = 0;
  // 0 draws symbols at nominal size; a value > 0 is a reference scale (see the top of the file).
  [[nodiscard]] virtual HRESULT get_DrawingScale(double* scale) = 0;
  [[nodiscard]] virtual HRESULT put_DrawingScale(double scale) = 0;  // >= 0
  // Kept as given; drawing does not depend on it.
  [[nodiscard]] virtual HRESULT get_TrackerOption(LONG* option) = 0;
  [[nodiscard]] virtual HRESULT put_TrackerOption(LONG option) = 0;
};

// ---------------------------------------------------------------------------------------------
// The screen display: draws geometries with the symbol selected in its registry.

KEST_INTERFACE_ID(IScreenDisplay, "{D53373F2-1A7D-49AC-A431-311D9AF263CE}");
struct IScreenDisplay : IUnknown {
  [[nodiscard]] virtual HRESULT get_DisplayTransform(IDisplayTransform** transform) = 0;
  // An opaque non-zero handle, only for ISymbol::QueryBoundary.
  [[nodiscard]] virtual HRESULT get_DeviceContext(LONG_PTR* dc) = 0;
  // Opens a drawing bracket (brackets nest); dc and cache are recorded only (callers pass 0, -1).
  [[nodiscard]] virtual HRESULT StartDrawing(LONG_PTR dc, SHORT cache) = 0;
  // Draws geometry with the selected symbol in that symbol's draw mode. Outside a bracket, or
  // with no symbol selected: E_UNEXPECTED and nothing is drawn. An empty geometry draws nothing
  // and gives S_FALSE.
  [[nodiscard]] virtual HRESULT DrawGeometry(IGeometry* geometry) = 0;
  // Closes a bracket; E_UNEXPECTED when none is open.
  [[nodiscard]] virtual HRESULT FinishDrawing() = 0;
};

// Symbols under names; the screen display answers it. Keys compare exactly (letter case
// included).
KEST_INTERFACE_ID(ISymbolRegistry, "{723B9BD4-3822-491D-838D-9AE34AD376F8}");
struct ISymbolRegistry : IUnknown {
  // Holds the symbol (counted). A key that exists gets the new symbol; when it was selected, the
  // new symbol is the selected one. An empty key: E_INVALIDARG.
  [[nodiscard]] virtual HRESULT AddSymbol(BSTR key, ISymbol* symbol) = 0;
  // An unknown key: E_INVALIDARG, and the selection stays.
  [[nodiscard]] virtual HRESULT SelectSymbol(BSTR key) = 0;
  // An unknown key: S_FALSE. Removing the selected key leaves nothing selected.
  [[nodiscard]] virtual HRESULT RemoveSymbol(BSTR key) = 0;
  // The symbol under key; an unknown key: E_INVALIDARG.
  [[nodiscard]] virtual HRESULT get_Symbol(BSTR key, ISymbol** symbol) = 0;
  // The selected key (null when nothing is selected).
  [[nodiscard]] virtual HRESULT get_SelectedKey(BSTR* key) = 0;
  [[nodiscard]] virtual HRESULT get_Count(LONG* count) = 0;
};

// ---------------------------------------------------------------------------------------------
// The map object. It answers IMapView and IMap.

KEST_INTERFACE_ID(IMapView, "{F143FCCF-0715-49A4-901E-1A7E7D50618E}");
struct IMapView : IUnknown {
  [[nodiscard]] virtual HRESULT get_ScreenDisplay(IScreenDisplay** display) = 0;
  // A new envelope of the visible extent.
  [[nodiscard]] virtual HRESULT get_Extent(IEnvelope** extent) = 0;
  // Shows extent, as IDisplayTransform::put_VisibleBounds; the view is not repainted.
  [[nodiscard]] virtual HRESULT put_Extent(IEnvelope* extent) = 0;
  // Repaints the whole view now: the layers are drawn again and every inverted mark and
  // feedback image is gone.
  [[nodiscard]] virtual HRESULT Refresh() = 0;
  // Repaints area now: the layers inside it are drawn again and the inverted marks lying inside
  // it are gone. flags are recorded (callers pass 1 or 2); both repaint.
  [[nodiscard]] virtual HRESULT RefreshArea(IEnvelope* area, LONG flags) = 0;
};

KEST_INTERFACE_ID(IMap, "{F1241527-B529-4929-83DB-F9AABBB976C7}");
struct IMap : IUnknown {
  // 0 (the default) means that of the text class.
  [[nodiscard]] virtual HRESULT get_ReferenceScale(double* scale) = 0;
  [[nodiscard]] virtual HRESULT put_ReferenceScale(double scale) = 0;  // >= 0
  // The map scale of the display transformation (IDisplayTransform::get_Scale).
  [[nodiscard]] virtual HRESULT get_CurrentScale(double* scale) = 0;
  // Appends a layer (the data component's ILayer) drawn with symbol, or with a default symbol of
  // its shape type when symbol is null. Layers are drawn in the order added.
  [[nodiscard]] virtual HRESULT AddLayer(IUnknown* layer, ISymbol* symbol) = 0;
  [[nodiscard]] virtual HRESULT get_LayerCount(LONG* count) = 0;
  [[nodiscard]] virtual HRESULT get_Layer(LONG index, IUnknown** layer) = 0;
  [[nodiscard]] virtual HRESULT RemoveAllLayers() = 0;
};

// ---------------------------------------------------------------------------------------------
// Feedbacks. Each draws its image on its display in the inverting mode, on copies of what it is
// given: the caller's geometries never change. MoveTo erases the image shown and draws the new
// one; Erase takes the image away; Refresh(0) draws the image again where a repaint of the view
// removed it. Start begins tracking (an image still shown from before is erased first); nothing
// is drawn before the first MoveTo. Stop ends tracking and hands out new objects; the image
// stays until Erase or a repaint. MoveTo while not tracking gives S_FALSE and changes nothing.
// Symbol setters accept any symbol; a feedback without a symbol of the kind it needs draws with
// a default one.

KEST_INTERFACE_ID(IDisplayFeedback, "{E36A6B5C-E2CC-47C5-8E2B-28E793054B6F}");
struct IDisplayFeedback : IUnknown {
  [[nodiscard]] virtual HRESULT put_Display(IScreenDisplay* display) = 0;
  [[nodiscard]] virtual HRESULT get_Display(IScreenDisplay** display) = 0;
  [[nodiscard]] virtual HRESULT MoveTo(IPoint* point) = 0;
  [[nodiscard]] virtual HRESULT Erase() = 0;
  [[nodiscard]] virtual HRESULT Refresh(LONG_PTR dc) = 0;
  // VARIANT_TRUE between Start and Stop.
  [[nodiscard]] virtual HRESULT get_Tracking(VARIANT_BOOL* tracking) = 0;
};

// A straight line from the start point to the pointer.
KEST_INTERFACE_ID(IRubberLineFeedback, "{1AB17EB8-8AFF-491D-9F1E-5C8C7EF72E1B}");
struct IRubberLineFeedback : IDisplayFeedback {
  [[nodiscard]] virtual HRESULT put_Symbol(ISymbol* symbol) = 0;
  [[nodiscard]] virtual HRESULT get_Symbol(ISymbol** symbol) = 0;
  [[nodiscard]] virtual HRESULT Start(IPoint* point) = 0;
  // A new Line from the start to the last MoveTo point (to the start itself without one).
  // Never started: E_UNEXPECTED.
  [[nodiscard]] virtual HRESULT Stop(ILine** line) = 0;
};

// A circular arc from the start through the through point to the pointer (a straight line until
// the through point is given).
KEST_INTERFACE_ID(IRubberArcFeedback, "{A2395C44-DF80-4785-B8CC-4B9218F724E8}");
struct IRubberArcFeedback : IDisplayFeedback {
  [[nodiscard]] virtual HRESULT put_Symbol(ISymbol* symbol) = 0;
  [[nodiscard]] virtual HRESULT get_Symbol(ISymbol** symbol) = 0;
  [[nodiscard]] virtual HRESULT Start(IPoint* point) = 0;
  [[nodiscard]] virtual HRESULT AddPoint(IPoint* through) = 0;
  // A new CircularArc (start, through point, last MoveTo point or the start without one). No
  // through point: S_FALSE and a null arc. Never started: E_UNEXPECTED.
  [[nodiscard]] virtual HRESULT Stop(ICircularArc** arc) = 0;
};

// An axis-parallel rectangle from the start corner to the pointer.
KEST_INTERFACE_ID(IRubberEnvelopeFeedback, "{0DB46375-DA28-4C4A-9E2E-042F7EA305F6}");
struct IRubberEnvelopeFeedback : IDisplayFeedback {
  [[nodiscard]] virtual HRESULT put_Symbol(ISymbol* symbol) = 0;
  [[nodiscard]] virtual HRESULT get_Symbol(ISymbol** symbol) = 0;
  [[nodiscard]] virtual HRESULT Start(IPoint* corner) = 0;
  // A new envelope (min <= max) of the start and the last MoveTo point; without a MoveTo a
  // zero-size envelope at the start. Never started: E_UNEXPECTED.
  [[nodiscard]] virtual HRESULT Stop(IEnvelope** envelope) = 0;
};

// Moves copies of geometries with the pointer: points and multipoints with the marker symbol,
// lines, arcs, paths and polylines with the line symbol, areas with the fill symbol.
KEST_INTERFACE_ID(IMoveGeometryFeedback, "{2AAE0D87-304B-41BC-8893-8F8D7100E3D6}");
struct IMoveGeometryFeedback : IDisplayFeedback {
  [[nodiscard]] virtual HRESULT put_LineSymbol(ISymbol* symbol) = 0;
  [[nodiscard]] virtual HRESULT put_FillSymbol(ISymbol* symbol) = 0;
  [[nodiscard]] virtual HRESULT put_MarkerSymbol(ISymbol* symbol) = 0;
  // geometries: a GeometryBag (its members, in order) or any other geometry (itself as the one
  // member; a polyline stays one member). Each member is copied. anchor: where the pointer
  // grabbed them.
  [[nodiscard]] virtual HRESULT Start(IUnknown* geometries, IPoint* anchor) = 0;
  // A new GeometryBag of moved copies in the order given, moved by the last MoveTo point minus
  // the anchor. Never started: E_UNEXPECTED.
  [[nodiscard]] virtual HRESULT Stop(IGeometryCollection** moved) = 0;
};

// Moves copies of text shapes with their text symbols.
KEST_INTERFACE_ID(IMoveTextFeedback, "{CB612648-64BD-4596-B52E-86AED95A2D41}");
struct IMoveTextFeedback : IDisplayFeedback {
  // Forgets every text (an image shown is erased first).
  [[nodiscard]] virtual HRESULT ClearTexts() = 0;
  // symbol must answer ITextSymbol (it is held; text replaces its text in the image); shape is
  // copied.
  [[nodiscard]] virtual HRESULT AddText(BSTR text, ISymbol* symbol, IGeometry* shape) = 0;
  [[nodiscard]] virtual HRESULT Start(IPoint* anchor) = 0;
  // A new GeometryBag of the moved shapes in the order added. Never started: E_UNEXPECTED.
  [[nodiscard]] virtual HRESULT Stop(IGeometryCollection** moved) = 0;
};

// Moves a point (a topology node) with the pointer.
KEST_INTERFACE_ID(IMovePointFeedback, "{FCA6BDDC-772B-4872-AE86-D4821CC42245}");
struct IMovePointFeedback : IDisplayFeedback {
  [[nodiscard]] virtual HRESULT put_Symbol(ISymbol* symbol) = 0;
  [[nodiscard]] virtual HRESULT get_Symbol(ISymbol** symbol) = 0;
  // reference: the caller's value for the point (kept as given).
  [[nodiscard]] virtual HRESULT Start(IPoint* point, LONG reference) = 0;
  // A new point at the last MoveTo point (at the start without one). Never started:
  // E_UNEXPECTED.
  [[nodiscard]] virtual HRESULT Stop(IPoint** point) = 0;
};

// Drags one vertex of a copy of a polyline. (part, index, kind) name the vertex as the geometry
// hit test does: kind kHitSegmentStart the start of segment index, kHitSegmentEnd its end,
// kHitArcMiddle the through point of the circular arc index; a lone point is (part, 0, 0).
KEST_INTERFACE_ID(ILineVertexFeedback, "{CA829439-2C34-419E-92A0-3A8E9CE6D670}");
struct ILineVertexFeedback : IDisplayFeedback {
  [[nodiscard]] virtual HRESULT put_Symbol(ISymbol* symbol) = 0;
  [[nodiscard]] virtual HRESULT get_Symbol(ISymbol** symbol) = 0;
  // A vertex that does not exist: E_INVALIDARG.
  [[nodiscard]] virtual HRESULT Start(IPolyline* polyline, LONG part, LONG index, LONG kind) = 0;
  // A new polyline: the copy with the vertex at the last MoveTo point. Never started:
  // E_UNEXPECTED.
  [[nodiscard]] virtual HRESULT Stop(IPolyline** polyline) = 0;
};

// Drags one vertex of a copy of a polygon (the class PolygonVertexFeedback), numbered as for
// ILineVertexFeedback. The first vertex of a ring moves together with its closing vertex.
KEST_INTERFACE_ID(IEditVertexFeedback, "{E07BB17C-078A-4687-9FAE-76AC2C825C9C}");
struct IEditVertexFeedback : IDisplayFeedback {
  [[nodiscard]] virtual HRESULT put_Symbol(ISymbol* symbol) = 0;
  [[nodiscard]] virtual HRESULT get_Symbol(ISymbol** symbol) = 0;
  // geometry: a polygon (a polyline is accepted too). A vertex that does not exist:
  // E_INVALIDARG.
  [[nodiscard]] virtual HRESULT Start(IGeometry* geometry, LONG part, LONG index, LONG kind) = 0;
  // A new geometry of the same type with the vertex at the last MoveTo point. Never started:
  // E_UNEXPECTED.
  [[nodiscard]] virtual HRESULT Stop(IGeometry** geometry) = 0;
};

// ---------------------------------------------------------------------------------------------
// The host side: making a map, reading the draw log and taking pictures. These functions are
// for hosts and tests; the module never calls them.

#define KEST_DISPLAY_API __attribute__((visibility("default")))

namespace kest::platform {

struct DrawPoint {
  double x = 0, y = 0;
  friend bool operator==(const DrawPoint&, const DrawPoint&) = default;
};

struct DrawBox {
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  friend bool operator==(const DrawBox&, const DrawBox&) = default;
};

enum class DrawEvent {
  kStartDrawing,  // flags: the cache argument
  kFinishDrawing,
  kDrawGeometry,   // mode, symbol, geometry; shown tells an inverted item's new state
  kRefresh,        // the whole view repainted
  kRefreshArea,    // area (map units), flags
  kFeedbackStart,  // source: the feedback class
  kFeedbackMove,
  kFeedbackErase,
  kFeedbackRefresh,
  kFeedbackStop,
  kFeedbackRelease,  // the feedback object was destroyed; shown: its image was still shown
};

// One entry of the draw log.
struct DrawEntry {
  DrawEvent event = DrawEvent::kDrawGeometry;
  // Empty for calls made on the display or the map; for a feedback's own drawing and life
  // events, its class name ("RubberLineFeedback", ...).
  std::string source;
  LONG mode = 0;  // the draw mode of the drawn symbol
  // A summary of the symbol's properties but its draw mode, equal for equal properties, such as
  // "SimpleLine(color=0x0000FF style=2 width=0.3)" (colours as stored: red in the low byte);
  // multi-layer symbols list their layers in brackets after their own properties.
  std::string symbol;
  LONG geometryType = 0;  // kGeometry* of the drawn geometry
  // The geometry as text, in map units and in device pixels: P(x y) for a point, C(x y, ...)
  // for an open part and A(...) for a closed area part, arc through points written ~(x y).
  std::string mapShape;
  std::string deviceShape;
  std::vector<DrawPoint> mapPoints;     // every vertex and through point, in order
  std::vector<DrawPoint> devicePoints;  // the same in device pixels
  double sizeFactor = 1;                // the drawing scale's factor on symbol sizes
  bool shown = false;  // inverted items: true when this draw showed it, false when it erased it
  DrawBox area;        // kRefreshArea: the area in map units
  LONG flags = 0;      // kRefreshArea: the flags; kStartDrawing: the cache argument
};

// An inverted item on the screen now.
struct OverlayItem {
  std::string source;
  std::string symbol;
  LONG geometryType = 0;
  std::string mapShape;
  std::string deviceShape;
  DrawBox mapBounds;
};

// The newest entries of a draw log, oldest first: at most Capacity() entries holding at most
// kMaxBytes, so that a session of any length holds the same memory and, once the log is full, no
// draw grows it again.
// Read like a vector (size, [], front, back, begin, end, rbegin, rend); Dropped() counts the
// entries that fell out since the log was last emptied.
class DrawEntries {
 public:
  // What a display keeps unless its host sizes its log (SetDrawLogCapacity).
  static constexpr size_t kDefaultCapacity = 4096;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = DrawEntry;
    using difference_type = std::ptrdiff_t;
    using pointer = const DrawEntry*;
    using reference = const DrawEntry&;

    const_iterator() = default;
    const_iterator(const DrawEntries* ring, size_t at) : ring_(ring), at_(at) {}
    reference operator*() const { return (*ring_)[at_]; }
    pointer operator->() const { return &(*ring_)[at_]; }
    reference operator[](difference_type n) const { return (*ring_)[at_ + n]; }
    const_iterator& operator++() {
      ++at_;
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++at_;
      return old;
    }
    const_iterator& operator--() {
      --at_;
      return *this;
    }
    const_iterator operator--(int) {
      const_iterator old = *this;
      --at_;
      return old;
    }
    const_iterator& operator+=(difference_type n) {
      at_ += n;
      return *this;
    }
    const_iterator& operator-=(difference_type n) {
      at_ -= n;
      return *this;
    }
    friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
    friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
    friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
    friend difference_type operator-(const const_iterator& a, const const_iterator& b) {
      return static_cast<difference_type>(a.at_) - static_cast<difference_type>(b.at_);
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      return a.at_ == b.at_;
    }
    friend auto operator<=>(const const_iterator& a, const const_iterator& b) {
      return a.at_ <=> b.at_;
    }

   private:
    const DrawEntries* ring_ = nullptr;
    size_t at_ = 0;
  };
  using iterator = const_iterator;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;
  using value_type = DrawEntry;
  using size_type = size_t;

  size_t size() const noexcept { return entries_.size(); }
  bool empty() const noexcept { return entries_.empty(); }
  size_t Capacity() const noexcept { return capacity_; }
  size_t Dropped() const noexcept { return dropped_; }
  // What the entries kept hold, in bytes (their texts and point lists included).
  size_t Bytes() const noexcept { return bytes_; }
  // i from the oldest entry kept.
  const DrawEntry& operator[](size_t i) const { return entries_[i]; }
  const DrawEntry& front() const { return entries_.front(); }
  const DrawEntry& back() const { return entries_.back(); }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

  // Keeps e as the newest entry; the oldest go once more than the capacity are kept or the
  // entries hold more than kMaxBytes (a few entries of huge shapes weigh as much as thousands of
  // markers), though the newest entry always stays. Nothing is kept with a capacity of 0. The
  // entries live in blocks that are reused, so a full log never regrows.
  void push_back(DrawEntry e) {
    if (capacity_ == 0) return;
    const size_t bytes = BytesOf(e);
    entries_.push_back(std::move(e));
    sizes_.push_back(bytes);
    bytes_ += bytes;
    while (entries_.size() > capacity_ || (bytes_ > kMaxBytes && entries_.size() > 1)) DropOldest();
  }
  void clear() noexcept {
    entries_.clear();
    sizes_.clear();
    bytes_ = 0;
    dropped_ = 0;
  }
  // At most capacity entries from now on (0: none are kept); the newest are kept.
  void SetCapacity(size_t capacity) {
    while (entries_.size() > capacity) DropOldest();
    capacity_ = capacity;
  }

  // The most the entries hold before the oldest go, whatever the capacity.
  static constexpr size_t kMaxBytes = size_t{32} << 20;

 private:
  static size_t BytesOf(const DrawEntry& e) noexcept {
    return sizeof(DrawEntry) + e.source.capacity() + e.symbol.capacity() + e.mapShape.capacity() +
           e.deviceShape.capacity() +
           (e.mapPoints.capacity() + e.devicePoints.capacity()) * sizeof(DrawPoint);
  }
  void DropOldest() {
    bytes_ -= sizes_.front();
    entries_.pop_front();
    sizes_.pop_front();
    ++dropped_;
  }

  std::deque<DrawEntry> entries_;
  std::deque<size_t> sizes_;  // what each entry holds, in bytes
  size_t bytes_ = 0;
  size_t capacity_ = kDefaultCapacity;
  size_t dropped_ = 0;
};

struct DrawLog {
  DrawEntries entries;
  std::vector<OverlayItem> overlay;  // in the order they were shown
  bool OverlayClean() const { return overlay.empty(); }
};

// An RGB picture, one 0x00RRGGBB value per pixel, rows from the top.
struct Picture {
  LONG width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t At(LONG x, LONG y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// A new map of width x height pixels showing [xmin, xmax] x [ymin, ymax] (fitted with square
// pixels), with its screen display and display transformation, no layers, reference scale 0.
KEST_DISPLAY_API HRESULT CreateMap(LONG width, LONG height, double xmin, double ymin, double xmax,
                                   double ymax, IMap** map) noexcept;

// The draw log of a map's screen display (or of the display itself); null for other objects.
// The log lives as long as the display.
KEST_DISPLAY_API const DrawLog* GetDrawLog(IUnknown* mapOrDisplay) noexcept;
// Empties the entries of the log (the overlay mirrors the screen and stays).
KEST_DISPLAY_API HRESULT ClearDrawLog(IUnknown* mapOrDisplay) noexcept;
// How many of the newest entries the log keeps from now on (DrawEntries::kDefaultCapacity
// unless set; 0 keeps none, the overlay is kept whatever the capacity). E_INVALIDARG for an
// object that is no map or display of this component.
KEST_DISPLAY_API HRESULT SetDrawLogCapacity(IUnknown* mapOrDisplay, size_t capacity) noexcept;

// The screen as it is now: the layers (with their features as stored now) where the view was
// last repainted, then everything drawn since, in order; inverted items invert exactly the pixels
// they cover. Of a long run of drawing without a repaint the display keeps the oldest part as
// pixels: the layers under that part show their features as stored when it became pixels, as on
// a real screen.
KEST_DISPLAY_API HRESULT RenderMap(IUnknown* mapOrDisplay, Picture* picture) noexcept;
// The same written to a PNG file.
KEST_DISPLAY_API HRESULT RenderMapToPng(IUnknown* mapOrDisplay, const char* path) noexcept;

}  // namespace kest::platform
