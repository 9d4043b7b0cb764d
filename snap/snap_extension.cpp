/*
 * Toggles picked points in a bounded history and keeps the screen in step with it. Marks are drawn
 * by inverting, so a mark shows while it has been drawn an odd number of times; AddPoint therefore
 * pairs each change of the list with one DrawMark at the stored coordinates. The points and their
 * segment records sit in two lists that share an index and have to grow and shrink together. The
 * scratch objects from the constructor are reused for every draw and may be null, so the drawing
 * methods test them first.
 */
#include "snap/snap_extension.h"

#include "snap/object_factories.h"
#include "snap/symbol_builders.h"
#include "snap/tracker_drawing.h"

namespace kest::edit {
namespace {

constexpr OLE_COLOR kMarkColor = 0xFF8000;

}  // namespace

CSnapExtension::CSnapExtension() noexcept
    : point_(NewObject<IPoint>(CLSID_Point)),
      line_(NewObject<ILine>(CLSID_Line)),
      arc_(NewObject<ICircularArc>(CLSID_CircularArc)),
      scratch_{NewObject<IPoint>(CLSID_Point), NewObject<IPoint>(CLSID_Point),
               NewObject<IPoint>(CLSID_Point)},
      marker_(CreateCrossMarker(kMarkColor, 0.1, 1.0).As<ISymbol>()),
      lineSymbol_(CreateLineSymbol(2, kMarkColor)) {}

CSnapExtension::~CSnapExtension() = default;

HRESULT CSnapExtension::SetMarkerSymbol(IUnknown* symbol) noexcept {
  if (!symbol) return E_INVALIDARG;
  auto marker = kest::QueryTo<IMarkerSymbol>(symbol);
  if (!marker) return S_FALSE;
  marker_ = marker.As<ISymbol>();
  return S_OK;
}

HRESULT CSnapExtension::GetMarkerSymbol(IMarkerSymbol** out) noexcept {
  if (!out || !marker_) return E_INVALIDARG;
  // The query adds a reference for the caller, who has to release it.
  return marker_->QueryInterface(IID_IMarkerSymbol, reinterpret_cast<void**>(out));
}

HRESULT CSnapExtension::SetSymbol(IUnknown* symbol) noexcept {
  if (!symbol) return E_INVALIDARG;
  kest::ComPtr<ISymbol> s;
  const HRESULT hr = symbol->QueryInterface(IID_ISymbol, s.put_void());
  if (FAILED(hr)) return hr;
  marker_ = s;
  return S_OK;
}

HRESULT CSnapExtension::SetDisplay(IScreenDisplay* display) noexcept {
  if (!display) return E_INVALIDARG;
  display_ = display;
  return S_OK;
}

void CSnapExtension::DrawMark(const CPoint2D& p) noexcept {
  if (!marker_ || !display_ || !point_ || FAILED(point_->PutCoords(p.x, p.y))) return;
  // The mode is set before each draw because the symbol is shared by reference, and another holder
  // can change it in between.
  if (FAILED(marker_->put_DrawMode(kDrawModeInvert))) return;  // a painted mark would stay
  DrawTrackerGeometryPlain(display_.get(), marker_.get(), point_.get());
}

void CSnapExtension::AddPoint(const CPoint2D& p, IGeometry* geometry) noexcept {
  LONG found = -1;
  for (LONG i = 0; i < history_.GetCount(); ++i) {
    const CPoint2D q = history_.GetAt(i);
    if (NearlyEqual(q.x, p.x) && NearlyEqual(q.y, p.y)) {
      found = i;
      break;
    }
  }
  // The match may differ from p within the tolerance of NearlyEqual, and its coordinates have to
  // be copied out before the removal discards them.
  if (found >= 0) {
    // Erase the mark where it was drawn, at the stored point.
    const CPoint2D drawn = history_.GetAt(found);
    (void)history_.RemoveAt(found);
    (void)historySegments_.RemoveAt(found);
    DrawMark(drawn);
    return;
  }
  try {
    CGrowableArray<CSegmentRecord> records;
    // A geometry without segments through p leaves the entry empty.
    (void)helper_.CollectSegmentRecords(geometry, p, records);
    (void)historySegments_.Add(records);
    // The records went in first; if the point cannot follow, they come out again, or every later
    // index would pair a point with the wrong records.
    try {
      (void)history_.Add(p);
    } catch (...) {
      (void)historySegments_.RemoveAt(historySegments_.GetCount() - 1);
      throw;
    }
  } catch (...) {
    return;  // out of memory: the history stays as it was
  }
  DrawMark(p);
  // One removal is enough, since a call adds at most one point.
  if (history_.GetCount() > limit_) {
    DrawMark(history_.GetAt(0));
    (void)history_.RemoveAt(0);
    (void)historySegments_.RemoveAt(0);
  }
}

HRESULT CSnapExtension::DrawPoints() noexcept {
  // The flag gates only this redraw; AddPoint draws its marks whatever it says.
  if (!active_ || !marker_ || !display_) return S_FALSE;
  for (LONG i = 0; i < history_.GetCount(); ++i) DrawMark(history_.GetAt(i));
  return S_OK;
}

HRESULT CSnapExtension::DrawExtensionLines(ISymbol* symbol) noexcept {
  if (!symbol || !display_ || !scratch_[0] || !scratch_[1] || !scratch_[2] ||
      FAILED(symbol->put_DrawMode(kDrawModeInvert))) {
    return S_OK;
  }
  for (LONG i = 0; i < extensionLines_.GetCount(); ++i) {
    const CSegmentRecord r = extensionLines_.GetAt(i);
    if (r.isLine) {
      if (!line_ || FAILED(scratch_[0]->PutCoords(r.line.start.x, r.line.start.y)) ||
          FAILED(scratch_[1]->PutCoords(r.line.end.x, r.line.end.y)) ||
          FAILED(line_->PutCoords(scratch_[0].get(), scratch_[1].get()))) {
        // Drawing after a failure could repeat the previous line, and inverting it twice would
        // erase it.
        continue;
      }
      DrawTrackerGeometryPlain(display_.get(), symbol, line_.get());
    } else {
      if (!arc_ || FAILED(scratch_[0]->PutCoords(r.arc.start.x, r.arc.start.y)) ||
          FAILED(scratch_[1]->PutCoords(r.arc.middle.x, r.arc.middle.y)) ||
          FAILED(scratch_[2]->PutCoords(r.arc.end.x, r.arc.end.y)) ||
          FAILED(arc_->PutCoordsByThreePoints(scratch_[0].get(), scratch_[1].get(),
                                              scratch_[2].get()))) {
        continue;
      }
      DrawTrackerGeometryPlain(display_.get(), symbol, arc_.get());
    }
  }
  return S_OK;
}

}  // namespace kest::edit
