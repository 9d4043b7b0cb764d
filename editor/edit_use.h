// The edit-use helper that every tool and every geometry operation embeds by value. It holds no
// state and gathers what the tools share: window pixels to map coordinates and distances, cursors
// by name, drawing of sketches and their vertex markers on the map's screen display, redrawing
// the area of a changed geometry, geometry tests and copies, and each tool's default cursor and
// symbol lists.
//
// Everything is reached through the platform's interfaces; platform objects are created by class
// id. Drawing goes through the display's symbol registry under one fixed key (kTrackerSymbolKey):
// the symbol is registered, selected, the geometry drawn and the key removed again, inside a
// StartDrawing(0, -1) / FinishDrawing bracket. Drawing functions return nothing and report
// nothing. A geometry or object that lacks an interface the helper needs gives E_POINTER.
#pragma once

#include <string_view>

#include "kestedit/cursors_symbols.h"
#include "kestplatform/display.h"
#include "kestplatform/geometry.h"
#include "kestrt/resources.h"

namespace kest::edit {

class CEditUse {
 public:
  // Vertex markers closer than this to the last drawn marker are skipped.
  static constexpr LONG kVertexGapPixels = 5;
  // A changed geometry's envelope is redrawn with this margin on every side.
  static constexpr LONG kRefreshMarginPixels = 3;
  // The key under which a drawing symbol is registered with the display for one drawing.
  static constexpr std::u16string_view kTrackerSymbolKey = u"DrawTrackerGeometryzqw";

  CEditUse() = default;
  virtual ~CEditUse() = default;

  // --- Coordinates and distances. map is the map object (it must answer IMapView).

  // A new point at the map position of window pixel (x, y). E_INVALIDARG for a null map or out;
  // a failing step of map -> view -> screen display -> transformation returns its code (a step
  // that succeeds without an object gives E_POINTER).
  [[nodiscard]] HRESULT ScreenToMap(IUnknown* map, LONG x, LONG y, IPoint** point) const;
  // The map coordinates of window pixel (x, y), through ScreenToMap. E_INVALIDARG for a null
  // map or out-pointer; both coordinates are written only when the conversion succeeds.
  [[nodiscard]] HRESULT ScreenToMapXY(IUnknown* map, LONG x, LONG y, double* mapX,
                                      double* mapY) const;
  // The map length of a number of pixels. Writes distance only when the conversion succeeds.
  [[nodiscard]] HRESULT PixelsToMapDistance(IUnknown* map, LONG pixels, double* distance) const;
  // The distance of the two points; the largest double when either is null.
  double PointDistance(IPoint* a, IPoint* b) const;

  // --- Cursors.

  // The window system's set-cursor; returns the previous cursor.
  HCURSOR SetCursor(HCURSOR cursor) const;
  // Sets the cursor the list holds under name. Nothing for a null list; an unknown name leaves
  // the cursor as it is (the list reports it).
  void SetCursorByName(IActionCursors* cursors, std::u16string_view name) const;

  // --- Drawing.

  // Draws one non-empty geometry with symbol at the symbols' nominal size: the display
  // transformation's drawing scale is 0 while drawing and put back afterwards.
  void DrawTrackerGeometry(IScreenDisplay* display, ISymbol* symbol, IGeometry* geometry) const;
  // The opening and closing halves of the drawing bracket, around a run of vertex markers drawn
  // with IScreenDisplay::DrawGeometry. BeginTrackerDraw returns S_OK when symbol is registered
  // and selected; otherwise it has undone what it did, and EndTrackerDraw must not be called.
  [[nodiscard]] HRESULT BeginTrackerDraw(IScreenDisplay* display, ISymbol* symbol) const;
  void EndTrackerDraw(IScreenDisplay* display) const;
  // The vertex markers of one part (a path or ring): the start and end points with their
  // symbols, and between them the segments' ends (and arcs' through points) that lie strictly
  // inside the visible extent, at most one per kVertexGapPixels from the last drawn marker.
  void DrawVertices(IScreenDisplay* display, IUnknown* part, ISymbol* startSymbol,
                    ISymbol* vertexSymbol, ISymbol* endSymbol) const;
  // Draws a sketch with the list's "StartVertexSymbol", "EndVertexSymbol", "VertexSymbol",
  // "LineSymbol" and "FillSymbol": points with the vertex symbol, polylines with the line symbol
  // and polygons with the fill symbol, each followed by the vertex markers of every part. Nothing
  // is drawn when any of the five is missing.
  void DrawGeometry(IGeometry* geometry, IScreenDisplay* display, IDrawSymbols* symbols) const;
  // DrawGeometry on the map's screen display, after redrawing the geometry's area when
  // refreshFirst is non-zero. E_INVALIDARG when geometry, map or symbols is null.
  [[nodiscard]] HRESULT DrawGeometryOnMap(IGeometry* geometry, IUnknown* map, IDrawSymbols* symbols,
                                          BYTE refreshFirst) const;
  // Redraws the envelope of geometry grown by kRefreshMarginPixels on every side
  // (IMapView::RefreshArea with flags). S_FALSE, and nothing redrawn, for an empty geometry.
  [[nodiscard]] HRESULT RefreshGeometry(IUnknown* map, IGeometry* geometry, LONG flags) const;

  // --- Geometry tests and copies.

  // -1 when geometry has nothing to draw: IGeometry::get_IsEmpty says so, or a path or ring has
  // no segment, a multipoint no point, a polygon or polyline no part that is not empty; also for
  // type codes other than 1, 2, 3, 5, 6, 8, 9, 10 and 11. 0 otherwise.
  [[nodiscard]] HRESULT IsEmptyGeometry(IGeometry* geometry, VARIANT_BOOL* empty) const;
  // An independent copy (IClone::Clone).
  [[nodiscard]] HRESULT CloneGeometry(IUnknown* geometry, IGeometry** copy) const;
  // A new GeometryBag holding a copy of every member of collection, in order. A failure to
  // create the bag is reported (0x310008).
  [[nodiscard]] HRESULT CloneGeometryCollection(IUnknown* collection,
                                                IGeometryCollection** copy) const;
  // Empties the geometry collection target and adds every member of source to it, in order (the
  // objects themselves, as IGeometryCollection::AddGeometry keeps them). E_INVALIDARG for a null
  // argument, E_POINTER when either is no geometry collection; a member that target refuses
  // gives that failure and target keeps the members it had. Copying a collection onto itself
  // changes nothing.
  [[nodiscard]] HRESULT CopyCollection(IUnknown* target, IUnknown* source) const;
  // A new point at the first (last) vertex of a path or ring, of a polyline (its first part's
  // first, its last part's last vertex), or of a line or circular arc. E_INVALIDARG for a null
  // argument or any other geometry; an empty path or polyline gives the platform's failure.
  [[nodiscard]] HRESULT GetStartPoint(IGeometry* geometry, IPoint** point) const;
  [[nodiscard]] HRESULT GetEndPoint(IGeometry* geometry, IPoint** point) const;
  // A copy of geometry; of a polygon or polyline without its parts that have no point.
  [[nodiscard]] HRESULT RemoveEmptyParts(IGeometry* geometry, IGeometry** copy) const;
  // A new Polyline: a path becomes its one part; a line or circular arc is put into a new Path
  // that becomes its one part; any other geometry gives an empty polyline.
  [[nodiscard]] HRESULT ToPolyline(IGeometry* geometry, IGeometry** polyline) const;
  // A new Polygon whose one part is the ring around an envelope (GeometryOperator).
  [[nodiscard]] HRESULT EnvelopeToPolygon(IGeometry* envelope, IGeometry** polygon) const;
  // A new Polyline whose one part is the closed path around an envelope.
  [[nodiscard]] HRESULT EnvelopeToPolyline(IGeometry* envelope, IGeometry** polyline) const;
  // The envelope of the members of a geometry collection: the first member's envelope grown by
  // each further one in order; a null member ends the walk. envelope is in/out: on success the
  // envelope it held (if any) is released and replaced by a new one. S_FALSE, envelope untouched,
  // when the collection is empty or its first member is null.
  [[nodiscard]] HRESULT GetCollectionEnvelope(IUnknown* collection, IEnvelope** envelope) const;
  // The index of the segment of part (a path or ring) nearest to point, the first of equally
  // near ones; its distance and a counted reference to it (null when the part has none). -1 for
  // a null argument or a part without segments.
  LONG FindNearestSegment(IPoint* point, IUnknown* part, double* distance,
                          ISegment** nearest) const;
  // The same over every part of a polygon or polyline: the part with the smallest distance wins
  // (the first on ties). -1 for other geometries or a null argument.
  LONG FindNearestPartSegment(IPoint* point, IGeometry* geometry, LONG* part, double* distance,
                              ISegment** nearest) const;

  // --- Default lists. Failing creations of platform or module objects are reported (0x310008)
  // and their codes returned.

  // A new ActionCursors list with "DrawCursor", "MoveObjectCursor", "MoveVertexCursor",
  // "SelectCursor", "RotateCursor" and "AggregateCursor", in this order.
  [[nodiscard]] HRESULT CreateActionCursors(IActionCursors** cursors) const;
  // A new DrawSymbols list with the eight default symbols below, in this order; a symbol whose
  // creation fails is left out.
  [[nodiscard]] HRESULT CreateDrawSymbols(IDrawSymbols** symbols) const;

  // The default symbols: multi-layer symbols holding one simple symbol each.
  [[nodiscard]] HRESULT CreateStartVertexSymbol(ISymbol** symbol) const;
  [[nodiscard]] HRESULT CreateEndVertexSymbol(ISymbol** symbol) const;
  [[nodiscard]] HRESULT CreateVertexSymbol(ISymbol** symbol) const;
  [[nodiscard]] HRESULT CreateLineSymbol(ISymbol** symbol) const;
  [[nodiscard]] HRESULT CreateFillSymbol(ISymbol** symbol) const;
  [[nodiscard]] HRESULT CreateRubberVertexSymbol(ISymbol** symbol) const;
  [[nodiscard]] HRESULT CreateRubberLineSymbol(ISymbol** symbol) const;
  [[nodiscard]] HRESULT CreateRubberFillSymbol(ISymbol** symbol) const;
};

}  // namespace kest::edit
