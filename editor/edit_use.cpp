/*
 * Gives the editing tools their shared helpers: converting between screen and map, setting
 * cursors, drawing and refreshing sketches, testing and copying geometries, and building the
 * default cursor and symbol lists. The methods are const and use no member data, so what one call
 * needs comes in through its arguments. Map conversions walk from the map to its view, screen
 * display and transformation. A sketch goes through DrawGeometry, which looks up its symbols by
 * name, clones the geometry without its empty parts and passes it to DrawTrackerGeometry and
 * DrawVertices; these bracket their output with BeginTrackerDraw and EndTrackerDraw. Results that
 * are objects are built completely first and then handed to the caller, who owns the reference.
 */
#include "editor/edit_use.h"

#include <cmath>
#include <limits>
#include <vector>

#include "common/create.h"
#include "common/report_error.h"
#include "common/resources.h"
#include "editor/tool_access.h"
#include "kestedit/ids.h"
#include "kestrt/boundary.h"
#include "kestrt/creation.h"

namespace kest::edit {
namespace {

using kest::ComPtr;

// The value for "no distance known": searches for the nearest start from it, so a real smaller
// distance replaces it, and PointDistance gives it when it cannot measure.
constexpr double kLargest = std::numeric_limits<double>::max();

// Create of common/create.h, reporting a failure (message 108).
template <class I>
HRESULT CreateReported(REFCLSID clsid, ComPtr<I>* out) noexcept {
  const HRESULT hr = Create(clsid, out);
  if (FAILED(hr)) KEST_REPORT(COMP_EDITUSE, ERR_CREATE_OBJECT);
  return hr;
}

// A step of a chain of getters: its failure code, or E_POINTER when it succeeded without giving
// an object.
template <class I>
HRESULT StepResult(HRESULT hr, const ComPtr<I>& got) noexcept {
  // got is a reference, so it is read here, after the getter in the first argument has filled it,
  // whatever the order in which the caller's arguments were evaluated.
  if (FAILED(hr)) return hr;
  // Other success codes are flattened too: S_FALSE with an object becomes S_OK, S_FALSE without
  // one becomes E_POINTER.
  return got ? S_OK : E_POINTER;
}

// The map is used unchecked here and in the two helpers below, so the public methods must refuse a
// null map before they call them.
HRESULT MapView(IUnknown* map, ComPtr<IMapView>* view) noexcept {
  return StepResult(map->QueryInterface(IID_IMapView, view->put_void()), *view);
}

// The view is needed just for this step and is released on return; the display handed out carries
// its own reference.
HRESULT MapDisplay(IUnknown* map, ComPtr<IScreenDisplay>* display) noexcept {
  ComPtr<IMapView> view;
  HRESULT hr = MapView(map, &view);
  if (FAILED(hr)) return hr;
  return StepResult(view->get_ScreenDisplay(display->put()), *display);
}

// The display transformation of a map: map -> view -> screen display -> transformation.
HRESULT MapTransform(IUnknown* map, ComPtr<IDisplayTransform>* transform) noexcept {
  // Starts from the display instead of repeating the walk, so a map without a view or display
  // fails here with the code of the step that stopped.
  ComPtr<IScreenDisplay> display;
  HRESULT hr = MapDisplay(map, &display);
  if (FAILED(hr)) return hr;
  return StepResult(display->get_DisplayTransform(transform->put()), *transform);
}

using tool_access::NamedSymbol;
using tool_access::NameKey;

// A marker of the default look: a multi-layer marker holding one outlined square.
HRESULT MakeMarkerSymbol(OLE_COLOR color, ISymbol** out) noexcept {
  // The out pointer is cleared straight after this check, so every later failure leaves the caller
  // a null symbol and not an old value.
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  ComPtr<IMultiLayerMarkerSymbol> multi;
  HRESULT hr = CreateReported(CLSID_MultiLayerMarkerSymbol, &multi);
  if (FAILED(hr)) return hr;
  ComPtr<ISimpleMarkerSymbol> simple;
  hr = CreateReported(CLSID_SimpleMarkerSymbol, &simple);
  if (FAILED(hr)) return hr;
  // A new symbol takes every one of these constant settings; the setters' answers add nothing.
  (void)simple->put_Style(kMarkerOutlinedSquare);
  (void)simple->put_Color(color);
  (void)simple->put_OutlineColor(color);
  (void)simple->put_Size(1.0);
  (void)simple->put_OutlineWidth(0.3);
  // The square gets its settings before it becomes a layer, so the marker has them whether the
  // layer list keeps this object or a copy of it. On a refusal both symbols are released on
  // return.
  hr = multi->AddLayer(simple.get());
  if (FAILED(hr)) return hr;
  *out = multi.Detach();
  return S_OK;
}

// A line of the default look: a multi-layer line holding one solid line.
HRESULT MakeLineSymbol(OLE_COLOR color, ISymbol** out) noexcept {
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  // Built in the same order as the marker: container, inner symbol, settings, layer, and the
  // hand-over last.
  ComPtr<IMultiLayerLineSymbol> multi;
  HRESULT hr = CreateReported(CLSID_MultiLayerLineSymbol, &multi);
  if (FAILED(hr)) return hr;
  ComPtr<ISimpleLineSymbol> simple;
  hr = CreateReported(CLSID_SimpleLineSymbol, &simple);
  if (FAILED(hr)) return hr;
  (void)simple->put_Color(color);  // a new symbol takes both settings
  (void)simple->put_Width(0.3);
  hr = multi->AddLayer(simple.get());
  if (FAILED(hr)) return hr;
  *out = multi.Detach();
  return S_OK;
}

// A fill of the default look: a multi-layer fill holding one simple fill with a line outline.
// A negative style leaves the platform's default fill style.
HRESULT MakeFillSymbol(OLE_COLOR outlineColor, LONG style, OLE_COLOR fillColor,
                       ISymbol** out) noexcept {
  // The outline colour and the fill colour are separate arguments because the rubber fill takes
  // two different ones, while the sketch fill passes the same colour twice.
  if (!out) return E_INVALIDARG;
  *out = nullptr;
  ComPtr<IMultiLayerFillSymbol> multi;
  HRESULT hr = CreateReported(CLSID_MultiLayerFillSymbol, &multi);
  if (FAILED(hr)) return hr;
  ComPtr<ISimpleFillSymbol> simple;
  hr = CreateReported(CLSID_SimpleFillSymbol, &simple);
  if (FAILED(hr)) return hr;
  // A third object is needed here: the outline is a line symbol of its own, and it is finished
  // before the fill takes it.
  ComPtr<ISimpleLineSymbol> outline;
  hr = CreateReported(CLSID_SimpleLineSymbol, &outline);
  if (FAILED(hr)) return hr;
  // New symbols take these settings (a style is given only when it is one of the symbol's).
  (void)outline->put_Color(outlineColor);
  (void)outline->put_Width(0.3);
  (void)simple->put_Outline(outline.get());
  // kDefaultFillStyle is -1 and so skips the call; a style of 0 or more is passed on as it is.
  if (style >= 0) (void)simple->put_Style(style);
  (void)simple->put_Color(fillColor);
  hr = multi->AddLayer(simple.get());
  if (FAILED(hr)) return hr;
  *out = multi.Detach();
  return S_OK;
}

// The default colours, as the platform's colour values (red in the low byte).
constexpr OLE_COLOR kVertexColor = 0xFF8000;     // vertex and start markers, rubber lines
// With red in the low byte, 0x0000FF is full red, while kVertexColor above, 0xFF8000, is blue 255,
// green 128 and red 0.
constexpr OLE_COLOR kEndVertexColor = 0x0000FF;  // the end marker
// Also the fill colour given to the rubber fill, whose outline takes kVertexColor instead.
constexpr OLE_COLOR kSketchColor = 0x00FF00;     // sketch lines and fills
// Must stay negative, since MakeFillSymbol sets a style only from 0 upwards.
constexpr LONG kDefaultFillStyle = -1;

}  // namespace

// --- Coordinates and distances.

HRESULT CEditUse::ScreenToMap(IUnknown* map, LONG x, LONG y, IPoint** point) const {
  // A null argument is refused before anything is written; after that the out pointer is null
  // until the converted point is complete.
  if (!map || !point) return E_INVALIDARG;
  *point = nullptr;
  ComPtr<IDisplayTransform> transform;
  HRESULT hr = MapTransform(map, &transform);
  if (FAILED(hr)) return hr;
  ComPtr<IPoint> result;
  hr = StepResult(transform->ToMapPoint(x, y, result.put()), result);
  if (FAILED(hr)) return hr;
  *point = result.Detach();
  return S_OK;
}

HRESULT CEditUse::ScreenToMapXY(IUnknown* map, LONG x, LONG y, double* mapX, double* mapY) const {
  if (!map || !mapX || !mapY) return E_INVALIDARG;
  ComPtr<IPoint> point;
  HRESULT hr = ScreenToMap(map, x, y, point.put());
  if (FAILED(hr)) return hr;
  // Both coordinates are read into locals first, so a failure leaves the caller's two values as
  // they were and never changes just one of them.
  double px = 0, py = 0;
  hr = point->QueryCoords(&px, &py);
  if (FAILED(hr)) return hr;
  *mapX = px;
  *mapY = py;
  return S_OK;
}

HRESULT CEditUse::PixelsToMapDistance(IUnknown* map, LONG pixels, double* distance) const {
  if (!map || !distance) return E_INVALIDARG;
  ComPtr<IDisplayTransform> transform;
  HRESULT hr = MapTransform(map, &transform);
  if (FAILED(hr)) return hr;
  // The basis is asked from the transformation and given straight back to it, so the pixels are
  // converted by the measure the transformation itself currently uses.
  LONG basis = 0;
  hr = transform->get_DistanceBasis(&basis);
  if (FAILED(hr)) return hr;
  // Held in a local so that a failed conversion does not touch the caller's value.
  double length = 0;
  hr = transform->ToMapDistance(basis, pixels, &length);
  if (FAILED(hr)) return hr;
  *distance = length;
  return hr;
}

// Plain straight-line distance in the points' own units: (1, 2) and (4, 6) give dx = -3, dy = -4
// and the result 5. A missing or unreadable point gives kLargest, so such a pair loses any test
// for the nearest and cannot pass for a distance of 0.
double CEditUse::PointDistance(IPoint* a, IPoint* b) const {
  if (!a || !b) return kLargest;
  double ax = 0, ay = 0, bx = 0, by = 0;
  if (FAILED(a->QueryCoords(&ax, &ay)) || FAILED(b->QueryCoords(&bx, &by))) return kLargest;
  const double dx = ax - bx, dy = ay - by;
  return std::sqrt(dx * dx + dy * dy);
}

// --- Cursors.

HCURSOR CEditUse::SetCursor(HCURSOR cursor) const {
  // The leading :: picks the Windows function; without it the method would call itself without
  // end. The result is the cursor that was set before.
  return ::SetCursor(cursor);
}

void CEditUse::SetCursorByName(IActionCursors* cursors, std::u16string_view name) const {
  if (!cursors) return;
  // Setting a cursor is a best effort: a list without the name keeps the current cursor.
  (void)kest::Boundary([&]() -> HRESULT {
    NameKey key(name);
    HCURSOR cursor = nullptr;
    // Both a failed lookup and a null handle are passed over, because setting a null cursor would
    // take the pointer off the screen.
    if (SUCCEEDED(cursors->get_Item(key.get(), &cursor)) && cursor) (void)SetCursor(cursor);
    return S_OK;
  });
}

// --- Drawing.

HRESULT CEditUse::BeginTrackerDraw(IScreenDisplay* display, ISymbol* symbol) const {
  // Opens a drawing with symbol selected. After S_OK the caller must call EndTrackerDraw exactly
  // once; after a failure it must not, because the steps already taken are undone here.
  if (!display || !symbol) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    // Asked for before the drawing starts, so a display without a symbol registry needs nothing
    // undone.
    auto registry = kest::QueryTo<ISymbolRegistry>(display);
    if (!registry) return E_POINTER;
    kest::Bstr key(kTrackerSymbolKey);
    HRESULT hr = display->StartDrawing(0, -1);
    if (FAILED(hr)) return hr;
    // The symbol is registered under one fixed key that each tracker drawing shares, so two of
    // these pairs must follow one another and must not be nested.
    hr = registry->AddSymbol(key.get(), symbol);
    if (FAILED(hr)) {
      (void)display->FinishDrawing();  // undoes the start on a path that fails already
      return hr;
    }
    // A failed selection would leave another symbol selected: nothing may be drawn then.
    hr = registry->SelectSymbol(key.get());
    if (FAILED(hr)) {
      // Undoes the two steps before, on a path that fails already; hr is what is returned.
      (void)registry->RemoveSymbol(key.get());
      (void)display->FinishDrawing();
      return hr;
    }
    return S_OK;
  });
}

void CEditUse::EndTrackerDraw(IScreenDisplay* display) const {
  if (!display) return;
  // The end of a drawing cleans up and has no one to tell of a failure.
  (void)kest::Boundary([&]() -> HRESULT {
    // The symbol is taken out before the drawing is finished, the reverse of the order in
    // BeginTrackerDraw. Without a registry the drawing is still finished, so that the start does
    // not stay open.
    if (auto registry = kest::QueryTo<ISymbolRegistry>(display)) {
      kest::Bstr key(kTrackerSymbolKey);
      (void)registry->RemoveSymbol(key.get());
    }
    return display->FinishDrawing();
  });
}

void CEditUse::DrawTrackerGeometry(IScreenDisplay* display, ISymbol* symbol,
                                   IGeometry* geometry) const {
  if (!display || !symbol || !geometry) return;
  // Preset to empty, so a geometry is drawn only when the test both succeeds and says that it has
  // something to show.
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(IsEmptyGeometry(geometry, &empty)) || empty != VARIANT_FALSE) return;
  // Symbols are drawn at their nominal size: the drawing scale is 0 meanwhile.
  ComPtr<IDisplayTransform> transform;
  double savedScale = 0;
  // Tells a scale that was read from the preset 0; without it a failed read would end in writing 0
  // back as if it were the former scale.
  bool scaleSaved = false;
  if (SUCCEEDED(display->get_DisplayTransform(transform.put())) && transform &&
      SUCCEEDED(transform->get_DrawingScale(&savedScale))) {
    scaleSaved = true;
    (void)transform->put_DrawingScale(0.0);  // read back just above, so it is taken
  }
  // When the start fails, the drawing and its end are both skipped, but the scale is still
  // restored below.
  if (SUCCEEDED(BeginTrackerDraw(display, symbol))) {
    (void)display->DrawGeometry(geometry);  // a mark that cannot be drawn leaves nothing to erase
    EndTrackerDraw(display);
  }
  // Comes after EndTrackerDraw, so the scale stays 0 until the drawing is finished.
  if (scaleSaved) (void)transform->put_DrawingScale(savedScale);  // the value it held
}

// Marks one part: the inner vertices and arc middles in a single drawing, thinned out and cut to
// the visible extent, then the two ends, each in its own drawing and without those two tests.
void CEditUse::DrawVertices(IScreenDisplay* display, IUnknown* part, ISymbol* startSymbol,
                            ISymbol* vertexSymbol, ISymbol* endSymbol) const {
  if (!display || !part) return;
  ComPtr<IDisplayTransform> transform;
  if (FAILED(display->get_DisplayTransform(transform.put())) || !transform) return;
  ComPtr<IEnvelope> bounds;
  if (FAILED(transform->get_VisibleBounds(bounds.put())) || !bounds) return;
  // An envelope's getters fail only on a null out value.
  double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  (void)bounds->get_XMin(&xmin);
  (void)bounds->get_YMin(&ymin);
  (void)bounds->get_XMax(&xmax);
  (void)bounds->get_YMax(&ymax);

  // The part has to answer both interfaces: the points give the count and the ends, the segments
  // give the vertices in between and the arcs.
  auto points = kest::QueryTo<IPointCollection>(part);
  auto segments = kest::QueryTo<ISegmentCollection>(part);
  if (!points || !segments) return;
  LONG n = 0;
  if (FAILED(points->get_PointCount(&n)) || n <= 0) return;
  // A point that cannot be read comes back as an empty pointer, which DrawTrackerGeometry ignores,
  // so the callers below need no test.
  auto point = [&](LONG index) {
    ComPtr<IPoint> p;
    if (FAILED(points->get_Point(index, p.put()))) p.reset();
    return p;
  };
  // A lone vertex is start and end at once and is shown with the end symbol alone.
  // RemoveEmptyParts keeps such a part because it has a point.
  if (n == 1) {
    DrawTrackerGeometry(display, endSymbol, point(0).get());
    return;
  }
  // With two vertices both are ends and are marked below, so the walk is worth starting from
  // three.
  if (n >= 3 && SUCCEEDED(BeginTrackerDraw(display, vertexSymbol))) {
    LONG basis = 0;
    double gap = 0;
    // The transform answers both for a non-null out value; a gap of 0 would draw every vertex.
    (void)transform->get_DistanceBasis(&basis);
    (void)transform->ToMapDistance(basis, kVertexGapPixels, &gap);
    // Starts so far away that the first vertex always passes: the square of a difference near
    // 1.8e308 overflows to infinity, which is greater than any finite gap squared.
    double lastX = kLargest, lastY = kLargest;
    // A marker is drawn strictly inside the visible extent and farther than the gap from the
    // last marker drawn.
    auto mark = [&](IPoint* p) {
      // Presets for the read; a vertex whose coordinates cannot be read is passed over and does
      // not count as the last marker.
      double x = 0, y = 0;
      if (!p || FAILED(p->QueryCoords(&x, &y))) return;
      // Written as a negated "inside" test so that a NaN coordinate, for which each comparison is
      // false, is rejected as well.
      if (!(x > xmin && x < xmax && y > ymin && y < ymax)) return;
      const double dx = x - lastX, dy = y - lastY;
      // Compares squares and so needs no root. With a gap of 5 and the last marker at (0, 0), a
      // vertex at (3, 4) gives 25 <= 25 and is left out, while one at (6, 0) gives 36 and is
      // drawn.
      if (dx * dx + dy * dy <= gap * gap) return;
      (void)display->DrawGeometry(p);  // one vertex that cannot be drawn does not stop the rest
      // Moved on only when a marker is drawn, so dense vertices are thinned and do not vanish.
      // With a gap of 5 and a marker at x = 0, vertices at 3, 6, 9 and 12 on one line get markers
      // at 6 and 12.
      lastX = x;
      lastY = y;
    };
    LONG count = 0;  // the geometry reads below fall back to 0 and an empty type on failure
    (void)segments->get_SegmentCount(&count);  // failed: 0, nothing to walk
    // Walks the end point of each segment, so the first vertex of the part is not visited. The
    // last one is, and the end marker drawn later lies over it.
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ISegment> segment;
      if (FAILED(segments->get_Segment(i, segment.put())) || !segment) continue;
      ComPtr<IPoint> end;
      if (SUCCEEDED(segment->get_ToPoint(end.put()))) mark(end.get());
      LONG type = 0;
      // An arc gets a second marker at its middle, since its two ends alone do not show how it
      // bends. It is measured against the last marker drawn, often the arc's own end, so a short
      // arc gets none.
      if (SUCCEEDED(segment->get_SegmentType(&type)) && type == kGeometryCircularArc) {
        ComPtr<IPoint> middle;
        auto arc = segment.As<ICircularArc>();
        if (arc && SUCCEEDED(arc->get_MiddlePoint(middle.put()))) mark(middle.get());
      }
    }
    // Has to come before the end markers, because DrawTrackerGeometry opens a drawing of its own
    // under the same symbol key.
    EndTrackerDraw(display);
  }
  // The start goes first, so in a closed part, where both ends fall on one spot, the end marker
  // lies on top.
  DrawTrackerGeometry(display, startSymbol, point(0).get());
  DrawTrackerGeometry(display, endSymbol, point(n - 1).get());
}

void CEditUse::DrawGeometry(IGeometry* geometry, IScreenDisplay* display,
                            IDrawSymbols* symbols) const {
  if (!geometry || !display || !symbols) return;
  // Drawing is a best effort; the method has no result to give.
  (void)kest::Boundary([&]() -> HRESULT {
    // The five symbols are all fetched before anything is drawn: when one is missing the sketch is
    // left out as a whole and never shown half. The S_FALSE goes no further than the enclosing
    // call.
    const ComPtr<ISymbol> start = NamedSymbol(symbols, IDS_START_VERTEX_SYMBOL);
    if (!start) return S_FALSE;
    const ComPtr<ISymbol> end = NamedSymbol(symbols, IDS_END_VERTEX_SYMBOL);
    if (!end) return S_FALSE;
    const ComPtr<ISymbol> vertex = NamedSymbol(symbols, IDS_VERTEX_SYMBOL);
    if (!vertex) return S_FALSE;
    const ComPtr<ISymbol> line = NamedSymbol(symbols, IDS_LINE_SYMBOL);
    if (!line) return S_FALSE;
    const ComPtr<ISymbol> fill = NamedSymbol(symbols, IDS_FILL_SYMBOL);
    if (!fill) return S_FALSE;

    // Everything below draws this clone, so the caller's geometry keeps its empty parts.
    ComPtr<IGeometry> clean;
    HRESULT hr = RemoveEmptyParts(geometry, clean.put());
    if (FAILED(hr)) return hr;
    LONG type = kGeometryNull;
    (void)geometry->get_GeometryType(&type);  // failed: kGeometryNull, handled as no geometry
    // Marks the vertices part by part, so that each ring or path gets its own start and end
    // marker. A part that cannot be read is passed over.
    auto drawParts = [&]() {
      auto parts = clean.As<IGeometryCollection>();
      LONG count = 0;
      if (!parts || FAILED(parts->get_GeometryCount(&count))) return;
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IGeometry> part;
        if (SUCCEEDED(parts->get_Geometry(i, part.put())) && part)
          DrawVertices(display, part.get(), start.get(), vertex.get(), end.get());
      }
    };
    switch (type) {
      case kGeometryPoint:
      // Points have no order to show, so they all take the plain vertex symbol.
      case kGeometryMultipoint:
        DrawTrackerGeometry(display, vertex.get(), clean.get());
        break;
      // A bare path gets its vertex markers but no line; a line is drawn for a polyline.
      case kGeometryPath:
        DrawVertices(display, clean.get(), start.get(), vertex.get(), end.get());
        break;
      // The fill is drawn before the markers, which would otherwise be covered by it.
      case kGeometryPolygon:
        DrawTrackerGeometry(display, fill.get(), clean.get());
        drawParts();
        break;
      case kGeometryPolyline:
        DrawTrackerGeometry(display, line.get(), clean.get());
        drawParts();
        break;
      case kGeometryLine:
      // A single segment is wrapped into a polyline and drawn by a second call of this method.
      // That call lands in the polyline case, so the recursion is one level deep.
      case kGeometryCircularArc: {
        ComPtr<IGeometry> polyline;
        if (SUCCEEDED(ToPolyline(clean.get(), polyline.put())))
          DrawGeometry(polyline.get(), display, symbols);
        break;
      }
      // Rings, envelopes and the remaining types reach this point and draw nothing.
      default:
        break;
    }
    return S_OK;
  });
}

// Finds the display of the map and draws there. S_OK says that the display was reached, not that
// anything was drawn, because DrawGeometry gives no result.
HRESULT CEditUse::DrawGeometryOnMap(IGeometry* geometry, IUnknown* map, IDrawSymbols* symbols,
                                    BYTE refreshFirst) const {
  if (!geometry || !map || !symbols) return E_INVALIDARG;
  ComPtr<IScreenDisplay> display;
  HRESULT hr = MapDisplay(map, &display);
  if (FAILED(hr)) return hr;
  if (refreshFirst) (void)RefreshGeometry(map, geometry, 1);  // the redraw below follows either way
  DrawGeometry(geometry, display.get(), symbols);
  return S_OK;
}

// Asks the view to redraw the geometry's bounds widened by a pixel margin. S_FALSE means that
// there was nothing to refresh; flags go to the view unchanged.
HRESULT CEditUse::RefreshGeometry(IUnknown* map, IGeometry* geometry, LONG flags) const {
  if (!map || !geometry) return E_INVALIDARG;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IGeometry> clean;
    HRESULT hr = RemoveEmptyParts(geometry, clean.put());
    if (FAILED(hr)) return hr;
    VARIANT_BOOL empty = VARIANT_TRUE;
    hr = IsEmptyGeometry(clean.get(), &empty);
    if (FAILED(hr)) return hr;
    // Stops before the envelope is asked for, as a geometry without content has no useful bounds.
    if (empty != VARIANT_FALSE) return S_FALSE;

    ComPtr<IEnvelope> envelope;
    // An exception from the geometry is caught at this one call and treated like a failure code;
    // either way, or without an envelope, the caller gets E_FAIL.
    try {
      hr = clean->get_Envelope(envelope.put());
    } catch (...) {
      hr = E_FAIL;
    }
    if (FAILED(hr) || !envelope) return E_FAIL;
    // An envelope's getters fail only on a null out value.
    double xmin = 0, ymin = 0, xmax = 0, ymax = 0;
    (void)envelope->get_XMin(&xmin);
    (void)envelope->get_YMin(&ymin);
    (void)envelope->get_XMax(&xmax);
    (void)envelope->get_YMax(&ymax);

    // Markers and line widths reach beyond the bare coordinates, so the area is widened on all
    // four sides: with a margin of 2, bounds from 10 to 30 become 8 to 32. It also gives a single
    // point, whose envelope has no width or height, an area to redraw.
    double margin = 0;
    hr = PixelsToMapDistance(map, kRefreshMarginPixels, &margin);
    if (FAILED(hr)) return hr;
    ComPtr<IMapView> view;
    hr = MapView(map, &view);
    if (FAILED(hr)) return hr;

    // A new envelope takes the widened bounds, so the one obtained from the geometry is not
    // altered.
    ComPtr<IEnvelope> area;
    hr = Create(CLSID_Envelope, &area);
    if (FAILED(hr)) return hr;
    // A new envelope takes any finite bound, and these are read from an envelope.
    (void)area->put_XMax(xmax + margin);
    (void)area->put_YMax(ymax + margin);
    (void)area->put_XMin(xmin - margin);
    (void)area->put_YMin(ymin - margin);
    return view->RefreshArea(area.get(), flags);
  });
}

// --- Geometry tests and copies.

HRESULT CEditUse::IsEmptyGeometry(IGeometry* geometry, VARIANT_BOOL* empty) const {
  // Stricter than the platform's own test: a path, ring or multi-part geometry has to hold at
  // least one segment. The answer is preset to empty, so whatever cannot be read, or fails with
  // E_POINTER, counts as empty.
  if (!geometry || !empty) return E_INVALIDARG;
  *empty = VARIANT_TRUE;
  VARIANT_BOOL platformEmpty = VARIANT_TRUE;
  (void)geometry->get_IsEmpty(&platformEmpty);  // failed: counted as empty
  // The platform's "empty" is final; only its "not empty" is looked into further.
  if (platformEmpty != VARIANT_FALSE) return S_OK;
  LONG type = kGeometryNull;
  (void)geometry->get_GeometryType(&type);  // failed: kGeometryNull, handled as no geometry
  switch (type) {
    // These types have no parts or segments to count, so the platform's answer is enough.
    case kGeometryPoint:
    case kGeometryEnvelope:
    case kGeometryLine:
    case kGeometryCircularArc:
      *empty = VARIANT_FALSE;
      break;
    // Counts segments and not points: a path with a single vertex has a point but no segment, and
    // is empty here.
    case kGeometryPath:
    case kGeometryRing: {
      auto segments = kest::QueryTo<ISegmentCollection>(geometry);
      if (!segments) return E_POINTER;
      LONG count = 0;
      (void)segments->get_SegmentCount(&count);  // failed: 0, nothing to walk
      if (count >= 1) *empty = VARIANT_FALSE;
      break;
    }
    case kGeometryMultipoint: {
      auto points = kest::QueryTo<IPointCollection>(geometry);
      if (!points) return E_POINTER;
      LONG count = 0;
      (void)points->get_PointCount(&count);  // failed: 0, nothing to walk
      if (count >= 1) *empty = VARIANT_FALSE;
      break;
    }
    case kGeometryPolygon:
    case kGeometryPolyline: {
      auto parts = kest::QueryTo<IGeometryCollection>(geometry);
      if (!parts) return E_POINTER;
      LONG count = 0;
      (void)parts->get_GeometryCount(&count);  // failed: 0, nothing to walk
      // One part with content is enough. With three rings of which the first two have no segments,
      // the loop goes on to the third and stops there; parts that cannot be read are skipped.
      for (LONG i = 0; i < count; ++i) {
        ComPtr<IGeometry> part;
        VARIANT_BOOL partEmpty = VARIANT_TRUE;
        if (FAILED(parts->get_Geometry(i, part.put())) || !part) continue;
        if (SUCCEEDED(IsEmptyGeometry(part.get(), &partEmpty)) && partEmpty == VARIANT_FALSE) {
          *empty = VARIANT_FALSE;
          break;
        }
      }
      break;
    }
    default:  // text (7), bags (4) and unknown codes have nothing a sketch draws
      break;
  }
  return S_OK;
}

// The clone is made through IClone and must answer IGeometry again; a source or clone without the
// interface gives E_POINTER and a null copy.
HRESULT CEditUse::CloneGeometry(IUnknown* geometry, IGeometry** copy) const {
  if (!geometry || !copy) return E_INVALIDARG;
  *copy = nullptr;
  auto source = kest::QueryTo<IClone>(geometry);
  if (!source) return E_POINTER;
  ComPtr<IClone> clone;
  HRESULT hr = StepResult(source->Clone(clone.put()), clone);
  if (FAILED(hr)) return hr;
  auto result = clone.As<IGeometry>();
  if (!result) return E_POINTER;
  *copy = result.Detach();
  return S_OK;
}

// Makes a new geometry bag with a clone of each member, in order, whatever kind of collection the
// source is. It is all or nothing: a failing member releases the bag and leaves the copy null.
HRESULT CEditUse::CloneGeometryCollection(IUnknown* collection, IGeometryCollection** copy) const {
  if (!collection || !copy) return E_INVALIDARG;
  *copy = nullptr;
  auto source = kest::QueryTo<IGeometryCollection>(collection);
  if (!source) return E_POINTER;
  ComPtr<IGeometryCollection> bag;
  HRESULT hr = CreateReported(CLSID_GeometryBag, &bag);
  if (FAILED(hr)) return hr;
  LONG count = 0;
  hr = source->get_GeometryCount(&count);
  if (FAILED(hr)) return hr;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IGeometry> item, itemCopy;
    hr = source->get_Geometry(i, item.put());
    if (FAILED(hr)) return hr;
    // A member that came back null is refused by CloneGeometry with E_INVALIDARG, which ends the
    // whole copy.
    hr = CloneGeometry(item.get(), itemCopy.put());
    if (FAILED(hr)) return hr;
    hr = bag->AddGeometry(itemCopy.get());
    if (FAILED(hr)) return hr;
  }
  *copy = bag.Detach();
  return S_OK;
}

namespace {

// The members of a geometry collection, in order.
HRESULT MembersOf(IGeometryCollection* collection, std::vector<ComPtr<IGeometry>>* members) {
  LONG count = 0;
  HRESULT hr = collection->get_GeometryCount(&count);
  if (FAILED(hr)) return hr;
  // Cleared once the count is known. On a later failure the list holds the members read so far, so
  // callers use it only after success.
  members->clear();
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IGeometry> member;
    hr = collection->get_Geometry(i, member.put());
    if (FAILED(hr)) return hr;
    members->push_back(std::move(member));
  }
  return S_OK;
}

// Replaces the members of collection by members; on a refusal it takes back its old members.
HRESULT ReplaceMembers(IGeometryCollection* collection,
                       const std::vector<ComPtr<IGeometry>>& members) {
  // Read before anything is removed: these references keep the old members alive while the
  // collection is empty, and they are what it gets back after a refusal.
  std::vector<ComPtr<IGeometry>> old;
  HRESULT hr = MembersOf(collection, &old);
  if (FAILED(hr)) return hr;
  // Empties the collection and adds in order, stopping at the first failure. It serves both the
  // replacement and the way back, so the way back also clears members that were already added.
  const auto fill = [collection](const std::vector<ComPtr<IGeometry>>& with) {
    HRESULT result = collection->RemoveAllGeometries();
    for (size_t i = 0; i < with.size() && SUCCEEDED(result); ++i)
      result = collection->AddGeometry(with[i].get());
    return result;
  };
  hr = fill(members);
  if (FAILED(hr)) (void)fill(old);  // the old members were held by it a moment ago
  // The result is that of the replacement, not of the way back: the caller learns of the refusal
  // even when the old members are in place again.
  return FAILED(hr) ? hr : S_OK;
}

// The first or last vertex of a path or ring, polyline, line or circular arc.
HRESULT EndPointOf(IGeometry* geometry, bool last, IPoint** point) {
  // Checks the arguments for GetStartPoint and GetEndPoint, which pass theirs on untested.
  if (!geometry || !point) return E_INVALIDARG;
  *point = nullptr;
  LONG type = kGeometryNull;
  HRESULT hr = geometry->get_GeometryType(&type);
  if (FAILED(hr)) return hr;
  ComPtr<IPoint> result;
  switch (type) {
    case kGeometryPath:
    case kGeometryRing: {
      auto path = kest::QueryTo<IPath>(geometry);
      if (!path) return E_POINTER;
      hr = last ? path->get_ToPoint(result.put()) : path->get_FromPoint(result.put());
      break;
    }
    case kGeometryPolyline: {
      auto polyline = kest::QueryTo<IPolyline>(geometry);
      if (!polyline) return E_POINTER;
      hr = last ? polyline->get_ToPoint(result.put()) : polyline->get_FromPoint(result.put());
      break;
    }
    case kGeometryLine:
    case kGeometryCircularArc: {
      auto segment = kest::QueryTo<ISegment>(geometry);
      if (!segment) return E_POINTER;
      hr = last ? segment->get_ToPoint(result.put()) : segment->get_FromPoint(result.put());
      break;
    }
    // Polygons, points and the other types are refused, as no single start or end is defined for
    // them here.
    default:
      return E_INVALIDARG;
  }
  if (FAILED(hr)) return hr;
  if (!result) return E_POINTER;
  *point = result.Detach();
  return S_OK;
}

}  // namespace

// Puts the members of source into target in place of its own. The member objects themselves are
// passed on, not clones of them as in CloneGeometryCollection.
HRESULT CEditUse::CopyCollection(IUnknown* target, IUnknown* source) const {
  if (!target || !source) return E_INVALIDARG;
  auto to = kest::QueryTo<IGeometryCollection>(target);
  auto from = kest::QueryTo<IGeometryCollection>(source);
  if (!to || !from) return E_POINTER;
  // A collection copied onto itself is already right, and emptying and refilling it is avoided.
  if (kest::SameObject(to.get(), from.get())) return S_OK;
  return kest::Boundary([&]() -> HRESULT {
    // The source is read completely before the target is touched, so a source that fails midway
    // leaves the target unchanged.
    std::vector<ComPtr<IGeometry>> members;
    HRESULT hr = MembersOf(from.get(), &members);
    if (FAILED(hr)) return hr;
    return ReplaceMembers(to.get(), members);
  });
}

HRESULT CEditUse::GetStartPoint(IGeometry* geometry, IPoint** point) const {
  return EndPointOf(geometry, false, point);
}

HRESULT CEditUse::GetEndPoint(IGeometry* geometry, IPoint** point) const {
  return EndPointOf(geometry, true, point);
}

// Gives a clone without the parts that have no points; the geometry passed in is not changed.
// Types other than polygon and polyline come back as plain clones.
HRESULT CEditUse::RemoveEmptyParts(IGeometry* geometry, IGeometry** copy) const {
  if (!geometry || !copy) return E_INVALIDARG;
  *copy = nullptr;
  ComPtr<IGeometry> result;
  HRESULT hr = CloneGeometry(geometry, result.put());
  if (FAILED(hr)) return hr;
  LONG type = kGeometryNull;
  (void)result->get_GeometryType(&type);  // failed: kGeometryNull, handled as no geometry
  if (type == kGeometryPolygon || type == kGeometryPolyline) {
    auto parts = result.As<IGeometryCollection>();
    if (!parts) return E_POINTER;
    LONG count = 0;
    (void)parts->get_GeometryCount(&count);  // failed: 0, nothing to walk
    // Runs backwards because a removal moves the later parts down by one. With parts 1 and 2 of
    // three empty, 2 goes first and then 1; going forwards, removing 1 would move 2 into its place
    // and the loop would step past it.
    for (LONG i = count - 1; i >= 0; --i) {
      ComPtr<IGeometry> part;
      if (FAILED(parts->get_Geometry(i, part.put())) || !part) continue;
      auto points = part.As<IPointCollection>();
      LONG n = 0;
      // Only a part known to have no points is removed; one that cannot be counted stays. A part
      // with a single point stays as well, although IsEmptyGeometry counts it as empty.
      if (points && SUCCEEDED(points->get_PointCount(&n)) && n == 0) {
        hr = parts->RemoveGeometries(i, 1);
        if (FAILED(hr)) return hr;
      }
    }
  }
  *copy = result.Detach();
  return S_OK;
}

// Wraps a path, line or circular arc into a new polyline with one part. Any other type gives an
// empty polyline and still S_OK, so callers that need content have to check the type themselves.
HRESULT CEditUse::ToPolyline(IGeometry* geometry, IGeometry** polyline) const {
  if (!geometry || !polyline) return E_INVALIDARG;
  *polyline = nullptr;
  ComPtr<IGeometryCollection> parts;
  HRESULT hr = Create(CLSID_Polyline, &parts);
  if (FAILED(hr)) return hr;
  LONG type = kGeometryNull;
  (void)geometry->get_GeometryType(&type);  // failed: kGeometryNull, handled as no geometry
  if (type == kGeometryPath) {
    // The path itself is handed to the polyline, without cloning it first.
    hr = parts->AddGeometry(geometry);
    if (FAILED(hr)) return hr;
  } else if (type == kGeometryLine || type == kGeometryCircularArc) {
    auto segment = kest::QueryTo<ISegment>(geometry);
    if (!segment) return E_POINTER;
    // A segment cannot be a part by itself: it goes into a new path, and the path into the
    // polyline.
    ComPtr<ISegmentCollection> path;
    hr = Create(CLSID_Path, &path);
    if (FAILED(hr)) return hr;
    hr = path->AddSegment(segment.get());
    if (FAILED(hr)) return hr;
    auto pathGeometry = path.As<IGeometry>();
    if (!pathGeometry) return E_POINTER;
    hr = parts->AddGeometry(pathGeometry.get());
    if (FAILED(hr)) return hr;
  }
  auto result = parts.As<IGeometry>();
  if (!result) return E_POINTER;
  *polyline = result.Detach();
  return S_OK;
}

// The converter makes a ring from the envelope, and the ring becomes the one part of a new
// polygon. The kind of geometry passed in is not checked here; that is left to the converter.
HRESULT CEditUse::EnvelopeToPolygon(IGeometry* envelope, IGeometry** polygon) const {
  if (!envelope || !polygon) return E_INVALIDARG;
  *polygon = nullptr;
  ComPtr<IGeometryConverter> converter;
  HRESULT hr = Create(CLSID_GeometryOperator, &converter);
  if (FAILED(hr)) return hr;
  ComPtr<IRing> ring;
  hr = StepResult(converter->ConvertToRing(envelope, 0, 0, ring.put()), ring);
  if (FAILED(hr)) return hr;
  ComPtr<IGeometryCollection> parts;
  hr = Create(CLSID_Polygon, &parts);
  if (FAILED(hr)) return hr;
  hr = parts->AddGeometry(ring.get());
  if (FAILED(hr)) return hr;
  auto result = parts.As<IGeometry>();
  if (!result) return E_POINTER;
  *polygon = result.Detach();
  return S_OK;
}

// Works like EnvelopeToPolygon, but with a path as the part, so the result is an outline without
// an area.
HRESULT CEditUse::EnvelopeToPolyline(IGeometry* envelope, IGeometry** polyline) const {
  if (!envelope || !polyline) return E_INVALIDARG;
  *polyline = nullptr;
  ComPtr<IGeometryConverter> converter;
  HRESULT hr = Create(CLSID_GeometryOperator, &converter);
  if (FAILED(hr)) return hr;
  ComPtr<IPath> path;
  hr = StepResult(converter->ConvertToPath(envelope, 0, 0, path.put()), path);
  if (FAILED(hr)) return hr;
  ComPtr<IGeometryCollection> parts;
  hr = Create(CLSID_Polyline, &parts);
  if (FAILED(hr)) return hr;
  hr = parts->AddGeometry(path.get());
  if (FAILED(hr)) return hr;
  auto result = parts.As<IGeometry>();
  if (!result) return E_POINTER;
  *polyline = result.Detach();
  return S_OK;
}

// Joins the envelopes of the members: x ranges 0 to 10 and 5 to 20 give 0 to 20. *envelope is read
// as well as written, so it must be null or hold a reference that the caller gives up; an
// uninitialised pointer must not be passed.
HRESULT CEditUse::GetCollectionEnvelope(IUnknown* collection, IEnvelope** envelope) const {
  if (!collection || !envelope) return E_INVALIDARG;
  auto members = kest::QueryTo<IGeometryCollection>(collection);
  if (!members) return E_POINTER;
  LONG count = 0;
  // An empty or unreadable collection gives S_FALSE and leaves *envelope as it was, so callers
  // have to tell S_FALSE from S_OK.
  if (FAILED(members->get_GeometryCount(&count)) || count <= 0) return S_FALSE;
  ComPtr<IGeometry> first;
  if (FAILED(members->get_Geometry(0, first.put())) || !first) return S_FALSE;
  ComPtr<IEnvelope> result;
  HRESULT hr = StepResult(first->get_Envelope(result.put()), result);
  if (FAILED(hr)) return hr;
  for (LONG i = 1; i < count; ++i) {
    ComPtr<IGeometry> member;
    if (FAILED(members->get_Geometry(i, member.put())) || !member) break;
    ComPtr<IEnvelope> more;
    // A member's envelope is the platform's own kind, which Union always takes.
    if (SUCCEEDED(member->get_Envelope(more.put())) && more) (void)result->Union(more.get());
  }
  // The former envelope is released only now, when the new one is complete, so each earlier return
  // leaves the caller's reference valid.
  if (*envelope) (*envelope)->Release();
  *envelope = result.Detach();
  return S_OK;
}

// Gives the index of the segment closest to point, with its distance and a reference to it. If no
// segment could be measured it returns -1 with kLargest and null; the early returns of -1 do not
// write the out values at all.
LONG CEditUse::FindNearestSegment(IPoint* point, IUnknown* part, double* distance,
                                  ISegment** nearest) const {
  if (!point || !part || !distance || !nearest) return -1;
  auto segments = kest::QueryTo<ISegmentCollection>(part);
  if (!segments) return -1;
  // The query wants a point to write to; one object serves all segments, and its content is not
  // used.
  ComPtr<IPoint> scratch;
  if (FAILED(Create(CLSID_Point, &scratch))) return -1;
  double best = kLargest;
  LONG bestIndex = -1;
  ComPtr<ISegment> bestSegment;
  LONG count = 0;
  (void)segments->get_SegmentCount(&count);  // failed: 0, nothing to walk
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ISegment> segment;
    if (FAILED(segments->get_Segment(i, segment.put())) || !segment) continue;
    // Preset for each segment, so no distance is carried over from the one before.
    double along = 0, d = kLargest;
    if (FAILED(segment->QueryPointAndDistance(point, 0, scratch.get(), &along, &d))) continue;
    // Strictly smaller, so the first of equally near segments wins: distances 4, 2 and 2 give
    // index 1.
    if (d < best) {
      best = d;
      bestIndex = i;
      bestSegment = segment;
    }
  }
  *distance = best;
  *nearest = bestSegment.Detach();
  return bestIndex;
}

// Runs FindNearestSegment over each part and keeps the best. The index returned counts within the
// part written to *part, not over the whole geometry, so the two belong together.
LONG CEditUse::FindNearestPartSegment(IPoint* point, IGeometry* geometry, LONG* part,
                                      double* distance, ISegment** nearest) const {
  if (!point || !geometry || !part || !distance || !nearest) return -1;
  LONG type = kGeometryNull;
  (void)geometry->get_GeometryType(&type);  // failed: kGeometryNull, handled as no geometry
  if (type != kGeometryPolygon && type != kGeometryPolyline) return -1;
  auto parts = kest::QueryTo<IGeometryCollection>(geometry);
  if (!parts) return -1;
  double best = kLargest;
  LONG bestPart = -1, bestIndex = -1;
  ComPtr<ISegment> bestSegment;
  LONG count = 0;
  (void)parts->get_GeometryCount(&count);  // failed: 0, nothing to walk
  for (LONG p = 0; p < count; ++p) {
    ComPtr<IGeometry> item;
    if (FAILED(parts->get_Geometry(p, item.put())) || !item) continue;
    // Fresh for each part, because FindNearestSegment can return without writing to them.
    double d = kLargest;
    ComPtr<ISegment> segment;
    const LONG index = FindNearestSegment(point, item.get(), &d, segment.put());
    // The index is tested as well, since a part without a measurable segment returns -1. Ties go
    // to the earlier part: with 5, 3 and 3 the result is part 1.
    if (index >= 0 && d < best) {
      best = d;
      bestPart = p;
      bestIndex = index;
      bestSegment = segment;
    }
  }
  *part = bestPart;
  *distance = best;
  *nearest = bestSegment.Detach();
  return bestIndex;
}

// --- Default lists.

HRESULT CEditUse::CreateActionCursors(IActionCursors** cursors) const {
  if (!cursors) return E_INVALIDARG;
  *cursors = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IActionCursors> list;
    HRESULT hr = CreateReported(CLSID_ActionCursors, &list);
    if (FAILED(hr)) return hr;
    static constexpr struct {
      UINT name;
      UINT cursor;
    } kDefaults[] = {
        {IDS_DRAW_CURSOR, IDC_DRAW_CURSOR},
        {IDS_MOVE_OBJECT_CURSOR, IDC_MOVE_OBJECT_CURSOR},
        {IDS_MOVE_VERTEX_CURSOR, IDC_MOVE_VERTEX_CURSOR},
        {IDS_SELECT_CURSOR, IDC_SELECT_CURSOR},
        {IDS_ROTATE_CURSOR, IDC_ROTATE_CURSOR},
        {IDS_AGGREGATE_CURSOR, IDC_AGGREGATE_CURSOR},
    };
    // The names come from the string resources, and SetCursorByName has to be given the same text.
    // An entry the list refuses is missing from it, and the result is still S_OK.
    for (const auto& entry : kDefaults) {
      kest::Bstr name(kest::LoadResourceString(ModuleInstance(), entry.name));
      // The list keeps a copy; the loaded handle is ours to destroy.
      HCURSOR loaded = LoadCursorW(ModuleInstance(), entry.cursor);
      (void)list->Add(loaded, name.get());      // refuses only a cursor that failed to load
      if (loaded) (void)DestroyCursor(loaded);  // the list holds its own copy
    }
    *cursors = list.Detach();
    return S_OK;
  });
}

HRESULT CEditUse::CreateDrawSymbols(IDrawSymbols** symbols) const {
  if (!symbols) return E_INVALIDARG;
  *symbols = nullptr;
  return kest::Boundary([&]() -> HRESULT {
    ComPtr<IDrawSymbols> list;
    HRESULT hr = CreateReported(CLSID_DrawSymbols, &list);
    if (FAILED(hr)) return hr;
    using Creator = HRESULT (CEditUse::*)(ISymbol**) const;
    // Pairs each name with the method that makes its symbol, so a new default symbol needs one
    // creator and one row here.
    static constexpr struct {
      UINT name;
      Creator create;
    } kDefaults[] = {
        {IDS_START_VERTEX_SYMBOL, &CEditUse::CreateStartVertexSymbol},
        {IDS_END_VERTEX_SYMBOL, &CEditUse::CreateEndVertexSymbol},
        {IDS_VERTEX_SYMBOL, &CEditUse::CreateVertexSymbol},
        {IDS_LINE_SYMBOL, &CEditUse::CreateLineSymbol},
        {IDS_FILL_SYMBOL, &CEditUse::CreateFillSymbol},
        {IDS_RUBBER_VERTEX_SYMBOL, &CEditUse::CreateRubberVertexSymbol},
        {IDS_RUBBER_LINE_SYMBOL, &CEditUse::CreateRubberLineSymbol},
        {IDS_RUBBER_FILL_SYMBOL, &CEditUse::CreateRubberFillSymbol},
    };
    for (const auto& entry : kDefaults) {
      ComPtr<ISymbol> symbol;
      // A symbol that cannot be made is left out and the rest are still added. DrawGeometry draws
      // nothing when one of its five is missing; the three rubber symbols do not matter to it.
      if (FAILED((this->*entry.create)(symbol.put())) || !symbol) continue;
      kest::Bstr name(kest::LoadResourceString(ModuleInstance(), entry.name));
      (void)list->Add(symbol.get(), name.get());  // refuses only a null symbol, skipped above
    }
    *symbols = list.Detach();
    return S_OK;
  });
}

// Looks the same as the plain and the rubber vertex markers. Each has its own name in the list, so
// one can be replaced without changing the others.
HRESULT CEditUse::CreateStartVertexSymbol(ISymbol** symbol) const {
  return MakeMarkerSymbol(kVertexColor, symbol);
}

// The one marker in a different colour, which lets the user see in which direction a sketch runs.
HRESULT CEditUse::CreateEndVertexSymbol(ISymbol** symbol) const {
  return MakeMarkerSymbol(kEndVertexColor, symbol);
}

HRESULT CEditUse::CreateVertexSymbol(ISymbol** symbol) const {
  return MakeMarkerSymbol(kVertexColor, symbol);
}

HRESULT CEditUse::CreateRubberVertexSymbol(ISymbol** symbol) const {
  return MakeMarkerSymbol(kVertexColor, symbol);
}

HRESULT CEditUse::CreateLineSymbol(ISymbol** symbol) const {
  return MakeLineSymbol(kSketchColor, symbol);
}

// Has the shape of the sketch line but the colour of the vertex markers.
HRESULT CEditUse::CreateRubberLineSymbol(ISymbol** symbol) const {
  return MakeLineSymbol(kVertexColor, symbol);
}

HRESULT CEditUse::CreateFillSymbol(ISymbol** symbol) const {
  return MakeFillSymbol(kSketchColor, kDefaultFillStyle, kSketchColor, symbol);
}

// Hollow, with the outline in the rubber line's colour; the fill colour is set all the same,
// because MakeFillSymbol sets one for each style.
HRESULT CEditUse::CreateRubberFillSymbol(ISymbol** symbol) const {
  return MakeFillSymbol(kVertexColor, kFillHollow, kSketchColor, symbol);
}

}  // namespace kest::edit
