// The display transformation: a device frame in pixels and the visible map extent around a
// centre, with square pixels.
#pragma once

#include "core/platform_object.h"
#include "display/flat_shape.h"
#include "kestplatform/display.h"

namespace kest::platform::display {

class CDisplayTransform : public IDisplayTransform, public CPlatformObject {
 public:
  KEST_BEGIN_INTERFACE_MAP(CDisplayTransform)
  KEST_INTERFACE(IDisplayTransform)
  KEST_END_INTERFACE_MAP()

  // Shows [xmin, xmax] x [ymin, ymax] on width x height pixels; false for sizes below 1 or an
  // extent without area.
  bool Init(LONG width, LONG height, double xmin, double ymin, double xmax, double ymax);

  ViewFrame Frame() const;
  // The factor of the drawing scale on symbol sizes (1 while it is 0).
  double SizeFactor() const;

  HRESULT ToMapPoint(LONG x, LONG y, IPoint** point) override;
  HRESULT FromMapPoint(IPoint* point, LONG* x, LONG* y) override;
  HRESULT get_DistanceBasis(LONG* basis) override;
  HRESULT ToMapDistance(LONG basis, LONG pixels, double* distance) override;
  HRESULT get_VisibleBounds(IEnvelope** bounds) override;
  HRESULT put_VisibleBounds(IEnvelope* bounds) override;
  HRESULT get_DeviceFrame(LONG* width, LONG* height) override;
  HRESULT put_DeviceFrame(LONG width, LONG height) override;
  HRESULT get_Resolution(double* dpi) override;
  HRESULT put_Resolution(double dpi) override;
  HRESULT get_MapUnitsPerPixel(double* units) override;
  HRESULT get_Scale(double* scale) override;
  HRESULT Zoom(double factor) override;
  HRESULT Pan(double dx, double dy) override;
  HRESULT get_DrawingScale(double* scale) override;
  HRESULT put_DrawingScale(double scale) override;
  HRESULT get_TrackerOption(LONG* option) override;
  HRESULT put_TrackerOption(LONG option) override;

 private:
  bool Fit(double xmin, double ymin, double xmax, double ymax);

  LONG width_ = 1, height_ = 1;
  double cx_ = 0.5, cy_ = 0.5, unitsPerPixel_ = 1;
  double dpi_ = 96;
  double drawingScale_ = 0;
  LONG trackerOption_ = 0;
};

// Writes the four bounds into an envelope.
HRESULT PutBounds(IEnvelope* envelope, const DrawBox& box);
// Reads an envelope's bounds, ordered min <= max; false for an unset or unreadable envelope.
bool GetBounds(IEnvelope* envelope, DrawBox* box);
// A new envelope of box.
HRESULT NewEnvelope(const DrawBox& box, IEnvelope** out);

}  // namespace kest::platform::display
