/*
 * Keeps a feedback's temporary image on the screen by inverting pixels, so that drawing an item a
 * second time removes it. Show erases the previous image, then draws and records each new item;
 * Hide and Redraw replay those records, first asking the screen whether each item is still there.
 * The other functions supply fallback symbols, read, create and copy geometry objects, and build
 * the line, arc and box shapes used as images.
 */
#include "display/feedback_base.h"

#include <cmath>

#include "display/object_factory.h"

namespace kest::platform::display {

SymbolDesc DefaultLineSymbol() {
  SymbolDesc d;
  d.kind = SymbolKind::kSimpleLine;
  // Inverting is what lets a second identical draw erase the first.
  d.mode = kDrawModeInvert;
  d.width = 0;
  return d;
}

SymbolDesc DefaultFillSymbol() {
  SymbolDesc d;
  d.kind = SymbolKind::kSimpleFill;
  d.mode = kDrawModeInvert;
  d.style = kFillHollow;
  d.outline.push_back(DefaultLineSymbol());
  return d;
}

SymbolDesc DefaultMarkerSymbol() {
  SymbolDesc d;
  d.kind = SymbolKind::kSimpleMarker;
  d.mode = kDrawModeInvert;
  d.style = kMarkerSquare;
  d.size = 1.5;
  return d;
}

SymbolDesc SymbolOr(ISymbol* symbol, SymbolDesc fallback) {
  SymbolDesc d;
  if (symbol && SUCCEEDED(DescribeSymbol(symbol, &d))) return d;
  return fallback;
}

bool PointCoords(IPoint* point, Pt* out) {
  if (!point) return false;
  Pt p;
  if (FAILED(point->QueryCoords(&p.x, &p.y)) || !std::isfinite(p.x) || !std::isfinite(p.y))
    return false;
  *out = p;
  return true;
}

HRESULT NewPoint(Pt p, kest::ComPtr<IPoint>* out) {
  HRESULT hr = NewObject(CLSID_Point, out);
  if (SUCCEEDED(hr)) hr = (*out)->PutCoords(p.x, p.y);
  return hr;
}

HRESULT CloneGeometry(IUnknown* geometry, kest::ComPtr<IGeometry>* out) {
  auto clone = kest::QueryTo<IClone>(geometry);
  if (!clone) return E_INVALIDARG;
  kest::ComPtr<IClone> copy;
  HRESULT hr = clone->Clone(copy.put());
  if (FAILED(hr)) return hr;
  *out = kest::QueryTo<IGeometry>(copy.get());
  // A copy that does not offer the geometry interface counts as a failure, so success guarantees a
  // non-null result.
  return *out ? S_OK : E_FAIL;
}

FlatShape LineShape(Pt from, Pt to) {
  FlatShape s;
  s.type = kGeometryLine;
  Part part;
  part.segs.push_back({from, to, false, {}});
  s.parts.push_back(part);
  return s;
}

FlatShape ArcShape(Pt from, Pt through, Pt to) {
  FlatShape s;
  s.type = kGeometryCircularArc;
  Part part;
  part.segs.push_back({from, to, true, through});
  s.parts.push_back(part);
  return s;
}

FlatShape BoxShape(Pt a, Pt b) {
  const double x0 = std::fmin(a.x, b.x), x1 = std::fmax(a.x, b.x);
  const double y0 = std::fmin(a.y, b.y), y1 = std::fmax(a.y, b.y);
  FlatShape s;
  s.type = kGeometryEnvelope;
  Part part;
  part.area = true;
  const Pt c[] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
  // The modulo closes the ring: corners (5, 1) and (2, 4) give (2, 1), (2, 4), (5, 4), (5, 1), and
  // the last segment returns to (2, 1).
  for (int i = 0; i < 4; ++i) part.segs.push_back({c[i], c[(i + 1) % 4], false, {}});
  s.parts.push_back(part);
  return s;
}

CFeedbackCore::~CFeedbackCore() {
  // The image is not erased here; the log entry records whether one was still shown. An exception
  // leaving a destructor would end the process, hence the catch.
  if (screen_) {
    try {
      screen_->LogEvent(DrawEvent::kFeedbackRelease, name_, shown_);
    } catch (...) {
      // The log could not grow; nothing else depends on this entry.
    }
  }
}

HRESULT CFeedbackCore::PutDisplay(IScreenDisplay* display) {
  if (!display) return E_POINTER;
  if (kest::SameObject(display, display_.get())) return S_OK;  // the image shown stays known
  display_ = display;
  // A plain pointer without its own reference: it stays valid because display_ holds the object,
  // so the two must change together.
  screen_ = DisplayObject(display);
  drawn_.clear();  // an image shown on the previous display stays there
  shown_ = false;
  return S_OK;
}

HRESULT CFeedbackCore::GetDisplay(IScreenDisplay** display) {
  if (!display) return E_POINTER;
  return display_.CopyTo(display);
}

HRESULT CFeedbackCore::GetTracking(VARIANT_BOOL* tracking) {
  if (!tracking) return E_POINTER;
  *tracking = tracking_ ? VARIANT_TRUE : VARIANT_FALSE;
  return S_OK;
}

double CFeedbackCore::Factor() const {
  return screen_ ? screen_->Transform()->SizeFactor() : 1.0;
}

void CFeedbackCore::Begin() {
  Hide();
  tracking_ = true;
  Log(DrawEvent::kFeedbackStart);
}

void CFeedbackCore::End() {
  tracking_ = false;
  Log(DrawEvent::kFeedbackStop);
}

void CFeedbackCore::Show(std::vector<ImageItem> image) {
  Hide();
  if (!screen_) return;
  // The factor is stored with each item because erasing must repeat the same size, even if the
  // drawing scale has changed since.
  const double factor = Factor();
  for (ImageItem& item : image) {
    if (item.shape.Empty()) continue;
    screen_->DrawItem(item.shape, item.symbol, factor, true, name_, nullptr);
    drawn_.push_back({std::move(item), factor});
  }
  shown_ = true;
}

void CFeedbackCore::Hide() {
  if (!shown_) return;
  for (const Drawn& d : drawn_) {
    // An item that a repaint already removed must be skipped, as inverting it again would bring it
    // back. The screen pointer is non-null here: Show sets shown_ only with a screen, and changing
    // the display clears it.
    if (screen_->ItemShown(d.item.shape, d.item.symbol, d.factor))
      screen_->DrawItem(d.item.shape, d.item.symbol, d.factor, true, name_, nullptr);
  }
  drawn_.clear();
  shown_ = false;
}

void CFeedbackCore::Redraw() {
  if (!shown_) return;
  for (const Drawn& d : drawn_) {
    // The opposite test to Hide: drawing an item that is still visible would erase it.
    if (!screen_->ItemShown(d.item.shape, d.item.symbol, d.factor))
      screen_->DrawItem(d.item.shape, d.item.symbol, d.factor, true, name_, nullptr);
  }
}

void CFeedbackCore::Log(DrawEvent event) {
  if (screen_) screen_->LogEvent(event, name_);
}

}  // namespace kest::platform::display
