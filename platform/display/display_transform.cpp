/*
 * Converts between device pixels and map coordinates for a view stored as a centre, one
 * units-per-pixel value and a frame size. The visible extent is not stored: Frame derives it on
 * each call, so zooming or resizing the frame keeps the centre. Going the other way, Init and
 * put_VisibleBounds pass an extent to Fit, which turns it into centre and scale. The free
 * functions at the top carry boxes into and out of envelope objects.
 */
#include "display/display_transform.h"

#include <algorithm>
#include <cmath>

#include "display/object_factory.h"

namespace kest::platform::display {

// Stops at the first setter that fails, so the envelope may then hold a mix of new and old bounds.
HRESULT PutBounds(IEnvelope* envelope, const DrawBox& box) {
  HRESULT hr = envelope->put_XMin(box.xmin);
  if (SUCCEEDED(hr)) hr = envelope->put_YMin(box.ymin);
  if (SUCCEEDED(hr)) hr = envelope->put_XMax(box.xmax);
  if (SUCCEEDED(hr)) hr = envelope->put_YMax(box.ymax);
  return hr;
}

// The box is written only on success; on false the caller's values are untouched.
bool GetBounds(IEnvelope* envelope, DrawBox* box) {
  if (!envelope) return false;
  VARIANT_BOOL empty = VARIANT_TRUE;
  if (FAILED(envelope->get_IsEmpty(&empty)) || empty) return false;
  DrawBox b;
  if (FAILED(envelope->get_XMin(&b.xmin)) || FAILED(envelope->get_YMin(&b.ymin)) ||
      FAILED(envelope->get_XMax(&b.xmax)) || FAILED(envelope->get_YMax(&b.ymax)))
    return false;
  // Must come before the ordering below, since comparisons with NaN are false and would let it
  // through.
  if (!std::isfinite(b.xmin) || !std::isfinite(b.ymin) || !std::isfinite(b.xmax) ||
      !std::isfinite(b.ymax))
    return false;
  if (b.xmin > b.xmax) std::swap(b.xmin, b.xmax);
  if (b.ymin > b.ymax) std::swap(b.ymin, b.ymax);
  *box = b;
  return true;
}

HRESULT NewEnvelope(const DrawBox& box, IEnvelope** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // The smart pointer releases the envelope if writing the bounds fails, and the caller is left
  // with null.
  kest::ComPtr<IEnvelope> e;
  HRESULT hr = NewObject(CLSID_Envelope, &e);
  if (SUCCEEDED(hr)) hr = PutBounds(e.get(), box);
  if (FAILED(hr)) return hr;
  *out = e.Detach();
  return S_OK;
}

bool CDisplayTransform::Init(LONG width, LONG height, double xmin, double ymin, double xmax,
                             double ymax) {
  if (width < 1 || height < 1) return false;
  // Fit divides by the frame size, so the new size has to be in place before the call; the old one
  // is put back if the extent is refused.
  const LONG w = width_, h = height_;
  width_ = width;
  height_ = height;
  if (Fit(xmin, ymin, xmax, ymax)) return true;
  width_ = w;
  height_ = h;
  return false;
}

bool CDisplayTransform::Fit(double xmin, double ymin, double xmax, double ymax) {
  if (!std::isfinite(xmin) || !std::isfinite(ymin) || !std::isfinite(xmax) || !std::isfinite(ymax))
    return false;
  const double w = std::fabs(xmax - xmin), h = std::fabs(ymax - ymin);
  // The larger ratio wins, so the whole extent fits and the other direction shows extra map. An
  // extent of 200 x 100 on 100 x 100 pixels gives max(2, 1) = 2 units per pixel, showing 200 x 200
  // around the same centre.
  const double upp = std::max(w / width_, h / height_);
  // Finite corners can still overflow when subtracted, hence the second test. The value is zero if
  // both sides are zero; one non-zero side is enough to pass.
  if (!(upp > 0) || !std::isfinite(upp)) return false;
  unitsPerPixel_ = upp;
  cx_ = (xmin + xmax) / 2;
  cy_ = (ymin + ymax) / 2;
  return true;
}

ViewFrame CDisplayTransform::Frame() const {
  ViewFrame f;
  f.unitsPerPixel = unitsPerPixel_;
  // The frame is anchored at its top left corner. Centre (50, 50) with 100 x 100 pixels at 2 units
  // each gives xmin = -50 and ymax = 150.
  f.xmin = cx_ - width_ * unitsPerPixel_ / 2;
  f.ymax = cy_ + height_ * unitsPerPixel_ / 2;
  f.width = width_;
  f.height = height_;
  f.dpi = dpi_;
  return f;
}

double CDisplayTransform::SizeFactor() const {
  const double scale = Frame().Scale();
  // A drawing scale of 1000 viewed at 2000 gives 0.5, so symbols shrink as the view zooms out.
  return drawingScale_ > 0 && scale > 0 ? drawingScale_ / scale : 1.0;
}

HRESULT CDisplayTransform::ToMapPoint(LONG x, LONG y, IPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  kest::ComPtr<IPoint> p;
  HRESULT hr = NewObject(CLSID_Point, &p);
  if (FAILED(hr)) return hr;
  const Pt m = Frame().ToMap({static_cast<double>(x), static_cast<double>(y)});
  if (FAILED(hr = p->PutCoords(m.x, m.y))) return hr;
  *point = p.Detach();
  return S_OK;
}

HRESULT CDisplayTransform::FromMapPoint(IPoint* point, LONG* x, LONG* y) {
  if (!point || !x || !y) return E_POINTER;
  Pt m;
  HRESULT hr = point->QueryCoords(&m.x, &m.y);
  if (FAILED(hr)) return hr;
  const Pt d = Frame().ToDevice(m);
  // Keeps the rounded values inside a 32-bit LONG, whose limit is about 2.147e9. The negated form
  // also refuses NaN, for which the comparison is false.
  if (!(std::fabs(d.x) < 2e9) || !(std::fabs(d.y) < 2e9)) return E_INVALIDARG;
  *x = static_cast<LONG>(std::lround(d.x));
  *y = static_cast<LONG>(std::lround(d.y));
  return S_OK;
}

HRESULT CDisplayTransform::get_DistanceBasis(LONG* basis) {
  if (!basis) return E_POINTER;
  *basis = 0;
  return S_OK;
}

// The basis is ignored: pixels are square, so one factor serves every direction.
HRESULT CDisplayTransform::ToMapDistance(LONG, LONG pixels, double* distance) {
  if (!distance) return E_POINTER;
  *distance = pixels * unitsPerPixel_;
  return S_OK;
}

HRESULT CDisplayTransform::get_VisibleBounds(IEnvelope** bounds) {
  const ViewFrame f = Frame();
  return NewEnvelope(
      {f.xmin, f.ymax - height_ * unitsPerPixel_, f.xmin + width_ * unitsPerPixel_, f.ymax},
      bounds);
}

HRESULT CDisplayTransform::put_VisibleBounds(IEnvelope* bounds) {
  if (!bounds) return E_POINTER;
  DrawBox b;
  if (!GetBounds(bounds, &b)) return E_INVALIDARG;
  const double cx = cx_, cy = cy_, upp = unitsPerPixel_;
  // Fit uses the present frame size, so the bounds read back can be larger than those given when
  // the proportions differ.
  if (Fit(b.xmin, b.ymin, b.xmax, b.ymax)) return S_OK;
  cx_ = cx;
  cy_ = cy;
  unitsPerPixel_ = upp;
  return E_INVALIDARG;
}

HRESULT CDisplayTransform::get_DeviceFrame(LONG* width, LONG* height) {
  if (!width || !height) return E_POINTER;
  *width = width_;
  *height = height_;
  return S_OK;
}

HRESULT CDisplayTransform::put_DeviceFrame(LONG width, LONG height) {
  if (width < 1 || height < 1) return E_INVALIDARG;
  // Centre and units per pixel stay, so a larger frame shows more map: at 2 units per pixel, going
  // from 100 to 200 pixels widens the view from 200 to 400 units.
  width_ = width;
  height_ = height;
  return S_OK;
}

HRESULT CDisplayTransform::get_Resolution(double* dpi) {
  if (!dpi) return E_POINTER;
  *dpi = dpi_;
  return S_OK;
}

HRESULT CDisplayTransform::put_Resolution(double dpi) {
  if (!std::isfinite(dpi) || dpi <= 0) return E_INVALIDARG;
  dpi_ = dpi;
  return S_OK;
}

HRESULT CDisplayTransform::get_MapUnitsPerPixel(double* units) {
  if (!units) return E_POINTER;
  *units = unitsPerPixel_;
  return S_OK;
}

HRESULT CDisplayTransform::get_Scale(double* scale) {
  if (!scale) return E_POINTER;
  *scale = Frame().Scale();
  return S_OK;
}

HRESULT CDisplayTransform::Zoom(double factor) {
  if (!std::isfinite(factor) || factor <= 0) return E_INVALIDARG;
  // A factor above 1 zooms out. The product is checked too, since a valid factor can still
  // overflow it or round it to zero.
  const double upp = unitsPerPixel_ * factor;
  if (!(upp > 0) || !std::isfinite(upp)) return E_INVALIDARG;
  unitsPerPixel_ = upp;
  return S_OK;
}

HRESULT CDisplayTransform::Pan(double dx, double dy) {
  if (!std::isfinite(dx) || !std::isfinite(dy)) return E_INVALIDARG;
  // The offsets are in map units and move the centre, so a positive dx shifts the map's content
  // left on the screen.
  cx_ += dx;
  cy_ += dy;
  return S_OK;
}

HRESULT CDisplayTransform::get_DrawingScale(double* scale) {
  if (!scale) return E_POINTER;
  *scale = drawingScale_;
  return S_OK;
}

HRESULT CDisplayTransform::put_DrawingScale(double scale) {
  // Zero is accepted and switches symbol scaling off; SizeFactor then returns 1.
  if (!std::isfinite(scale) || scale < 0) return E_INVALIDARG;
  drawingScale_ = scale;
  return S_OK;
}

HRESULT CDisplayTransform::get_TrackerOption(LONG* option) {
  if (!option) return E_POINTER;
  *option = trackerOption_;
  return S_OK;
}

HRESULT CDisplayTransform::put_TrackerOption(LONG option) {
  trackerOption_ = option;
  return S_OK;
}

}  // namespace kest::platform::display
