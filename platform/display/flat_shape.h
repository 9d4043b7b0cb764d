// A geometry read once into plain coordinates: what the display draws, logs and compares. Reading
// goes through the geometry component's interfaces only.
#pragma once

#include <string>
#include <vector>

#include "kestplatform/display.h"

namespace kest::platform::display {

struct Pt {
  double x = 0, y = 0;
  friend bool operator==(const Pt&, const Pt&) = default;
};

// A straight line or a three-point circular arc.
struct Seg {
  Pt from, to;
  bool arc = false;
  Pt mid;  // the through point of an arc
};

// One part: its segments in order (consecutive segments need not join), or a lone point.
struct Part {
  std::vector<Seg> segs;
  bool lone = false;
  Pt point;           // the lone point
  bool area = false;  // a ring of a polygon, a ring or an envelope
};

struct FlatShape {
  LONG type = kGeometryNull;
  std::vector<Pt> points;  // points and multipoint members (bag members included)
  std::vector<Part> parts;

  bool Empty() const { return points.empty() && parts.empty(); }
  // Every vertex and through point in order.
  std::vector<DrawPoint> AllPoints() const;
  DrawBox Bounds() const;  // of every point listed by AllPoints
  // The text form of the draw log (see DrawEntry::mapShape).
  std::string Text() const;
};

// Reads geometry. A geometry this component cannot read gives E_INVALIDARG; an empty one gives an
// empty shape and S_OK.
HRESULT ReadShape(IGeometry* geometry, FlatShape* out);

// True when inner lies inside outer (edges included).
bool BoxInside(const DrawBox& inner, const DrawBox& outer);

// The map-to-device mapping of a moment: pixel (0, 0) is the top-left corner of the extent.
struct ViewFrame {
  double xmin = 0, ymax = 1, unitsPerPixel = 1;
  LONG width = 1, height = 1;
  double dpi = 96;

  Pt ToDevice(Pt p) const { return {(p.x - xmin) / unitsPerPixel, (ymax - p.y) / unitsPerPixel}; }
  Pt ToMap(Pt p) const { return {xmin + p.x * unitsPerPixel, ymax - p.y * unitsPerPixel}; }
  // The current map scale (map units are metres).
  double Scale() const { return unitsPerPixel * dpi / 0.0254; }
};

FlatShape ToDevice(const FlatShape& shape, const ViewFrame& view);
// The shape moved by (dx, dy).
FlatShape Shifted(const FlatShape& shape, double dx, double dy);

// The circle of an arc segment: its centre, radius, start angle and signed sweep (radians,
// positive counter-clockwise in the shape's own axes). False for a straight or degenerate arc.
bool ArcCircle(const Seg& arc, Pt* centre, double* radius, double* start, double* sweep);

// Formats a double the same way everywhere (shortest exact-enough form).
std::string FormatNumber(double v);

}  // namespace kest::platform::display
