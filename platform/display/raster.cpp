/*
 * Draws flat shapes, already in device pixels, with cairo. Paint, Invert and InkBounds each wrap a
 * short-lived cairo context in a Pen and pass it to Draw, which chooses line, fill, text or marker
 * drawing from the symbol's kind. Multi-layer symbols recurse, so later layers cover earlier ones.
 * The raster owns a colour surface, which holds the picture, and a mask surface that Invert wipes
 * and reuses on each call. Code that touches pixels directly must flush the surface before and
 * mark it dirty after a write.
 */
#include "display/raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "display/text_symbol.h"

namespace kest::platform::display {
namespace {

// Draws in one of two ways: in colour, or as a mask where everything drawn is opaque.
struct Pen {
  // Borrowed: the function that made the context destroys it.
  cairo_t* cr;
  bool mask;
  SymbolScale scale;

  // OLE_COLOR keeps red in the lowest byte, so 0x0000FF is pure red. A mask ignores the colour, so
  // white ink marks it as well as black does.
  void Color(OLE_COLOR c) const {
    if (mask) {
      cairo_set_source_rgba(cr, 0, 0, 0, 1);
    } else {
      cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                           ((c >> 16) & 0xFF) / 255.0);
    }
  }
  // A stroke width in pixels for a width in symbol units; at least one pixel.
  double Width(double units) const { return std::max(1.0, units * scale.PixelsPerUnit()); }
};

// Flattens the arc into chords of about two degrees. The current point must already be at s.from.
// A sweep of 1 radian gives 1 / 0.0349 = 28.6, so 29 chords.
void AddArc(cairo_t* cr, const Seg& s) {
  Pt c;
  double r = 0, a0 = 0, sweep = 0;
  // Without a circle the arc becomes two straight lines through its middle point.
  if (!ArcCircle(s, &c, &r, &a0, &sweep)) {
    cairo_line_to(cr, s.mid.x, s.mid.y);
    cairo_line_to(cr, s.to.x, s.to.y);
    return;
  }
  const int steps = std::clamp(static_cast<int>(std::ceil(std::fabs(sweep) / (M_PI / 90))), 4, 720);
  for (int i = 1; i < steps; ++i) {
    const double a = a0 + sweep * i / steps;
    cairo_line_to(cr, c.x + r * std::cos(a), c.y + r * std::sin(a));
  }
  // Ends on the stored point, not a computed one. Rounding in the angle would otherwise leave a
  // tiny gap before the next segment.
  cairo_line_to(cr, s.to.x, s.to.y);
}

// Appends to the current path without starting a new one, so callers can gather several parts and
// stroke or fill them together.
void AddPart(cairo_t* cr, const Part& part) {
  for (size_t i = 0; i < part.segs.size(); ++i) {
    const Seg& s = part.segs[i];
    // A new subpath starts only where the ends differ; the comparison is exact. Moving at every
    // segment would lose the line joins and break up the dash pattern.
    if (i == 0 || !(part.segs[i - 1].to == s.from)) cairo_move_to(cr, s.from.x, s.from.y);
    if (s.arc) {
      AddArc(cr, s);
    } else {
      cairo_line_to(cr, s.to.x, s.to.y);
    }
  }
  // Closing gives the ring a proper join at its start instead of two loose line ends.
  if (part.area && !part.segs.empty()) cairo_close_path(cr);
}

void DrawLine(const Pen& pen, const SymbolDesc& d, const FlatShape& shape) {
  if (d.kind == SymbolKind::kMultiLayerLine) {
    for (const SymbolDesc& layer : d.layers) DrawLine(pen, layer, shape);
    return;
  }
  // Other kinds and the null style draw nothing.
  if (d.kind != SymbolKind::kSimpleLine || d.style == kLineNull) return;
  cairo_t* cr = pen.cr;
  cairo_save(cr);
  const double w = pen.Width(d.width);
  cairo_set_line_width(cr, w);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  // The dots are dashes of length zero, which cairo shows only when the caps are round; butt caps
  // would make them vanish.
  cairo_set_line_cap(cr, d.style == kLineDot ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT);
  // The pattern grows with the stroke: at 3 pixels wide, a dash is 12 pixels long and its gap 6.
  const double dash[] = {4 * w, 2 * w}, dot[] = {0, 2 * w}, dashDot[] = {4 * w, 2 * w, w, 2 * w},
               dashDotDot[] = {4 * w, 2 * w, w, 2 * w, w, 2 * w};
  switch (d.style) {
    case kLineDash:
      cairo_set_dash(cr, dash, 2, 0);
      break;
    case kLineDot:
      cairo_set_dash(cr, dot, 2, 0);
      break;
    case kLineDashDot:
      cairo_set_dash(cr, dashDot, 4, 0);
      break;
    case kLineDashDotDot:
      cairo_set_dash(cr, dashDotDot, 6, 0);
      break;
    default:
      break;
  }
  pen.Color(d.color);
  // cairo_save does not cover the path, so leftovers from earlier drawing must be dropped here.
  cairo_new_path(cr);
  for (const Part& part : shape.parts) AddPart(cr, part);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// The area parts of shape as one even-odd path.
bool AreaPath(cairo_t* cr, const FlatShape& shape) {
  // Returns false when there is no area to fill. The path and the fill rule stay set on the
  // context, so the caller saves and restores around it.
  cairo_new_path(cr);
  bool any = false;
  for (const Part& part : shape.parts) {
    if (!part.area || part.segs.empty()) continue;
    AddPart(cr, part);
    any = true;
  }
  // With even-odd, a ring inside another ring leaves a hole whatever direction either one runs in.
  // Clipping obeys the same rule, so hatching leaves holes open too.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  return any;
}

// Covers the current clip with parallel lines in the current colour. The caller must clip to the
// shape first, since the lines run across the whole box around the clip.
void Hatch(cairo_t* cr, LONG style, double width) {
  double x1, y1, x2, y2;
  cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
  const double step = 6;
  cairo_set_line_width(cr, width);
  cairo_new_path(cr);
  const bool horizontal = style == kFillHorizontal || style == kFillCross;
  const bool vertical = style == kFillVertical || style == kFillCross;
  const bool forward = style == kFillForwardDiagonal || style == kFillDiagonalCross;
  const bool backward = style == kFillBackwardDiagonal || style == kFillDiagonalCross;
  // Lines start at a multiple of the step, not at the shape's edge, so neighbouring shapes and
  // partial repaints line up. With y1 = 10 the first line is at 6.5, the next at 12.5. The half
  // pixel centres a one-pixel line on a pixel row.
  if (horizontal)
    for (double y = std::floor(y1 / step) * step; y <= y2; y += step) {
      cairo_move_to(cr, x1, y + 0.5);
      cairo_line_to(cr, x2, y + 0.5);
    }
  if (vertical)
    for (double x = std::floor(x1 / step) * step; x <= x2; x += step) {
      cairo_move_to(cr, x + 0.5, y1);
      cairo_line_to(cr, x + 0.5, y2);
    }
  // Diagonals begin one box height left of the box so that they also reach its far corner. For a
  // box 20 wide and 10 high at x1 = 0, the first starts at -12 and each runs 30 across and 30 up
  // or down.
  const double span = (x2 - x1) + (y2 - y1);
  if (forward)
    for (double t = std::floor((x1 - (y2 - y1)) / step) * step; t <= x2; t += step) {
      cairo_move_to(cr, t, y2);
      cairo_line_to(cr, t + span, y2 - span);
    }
  if (backward)
    for (double t = std::floor((x1 - (y2 - y1)) / step) * step; t <= x2; t += step) {
      cairo_move_to(cr, t, y1);
      cairo_line_to(cr, t + span, y1 + span);
    }
  cairo_stroke(cr);
}

void DrawFill(const Pen& pen, const SymbolDesc& d, const FlatShape& shape) {
  cairo_t* cr = pen.cr;
  if (d.kind == SymbolKind::kMultiLayerFill) {
    for (const SymbolDesc& layer : d.layers) DrawFill(pen, layer, shape);
  } else if (d.kind == SymbolKind::kSimpleFill) {
    // The null style leaves before the outline is drawn, while the hollow style only skips the
    // interior.
    if (d.style == kFillNull) return;
    if (d.style != kFillHollow) {
      cairo_save(cr);
      if (AreaPath(cr, shape)) {
        pen.Color(d.color);
        if (d.style == kFillHorizontal || d.style == kFillVertical ||
            d.style == kFillForwardDiagonal || d.style == kFillBackwardDiagonal ||
            d.style == kFillCross || d.style == kFillDiagonalCross) {
          // The clip uses up the path and limits the hatch to the shape; the restore below lifts
          // it again.
          cairo_clip(cr);
          Hatch(cr, d.style, 1.0);
        } else {
          cairo_fill(cr);
        }
      }
      cairo_restore(cr);
    }
  } else {
    return;
  }
  // Drawn last so that it lies over the interior. A multi-layer fill draws its own outline after
  // all its layers. Open parts are left out.
  if (!d.outline.empty()) {
    FlatShape outline;
    for (const Part& part : shape.parts)
      if (part.area) outline.parts.push_back(part);
    DrawLine(pen, d.outline[0], outline);
  }
}

// Every place a marker goes: points, lone points and the vertices of parts.
std::vector<Pt> MarkerPlaces(const FlatShape& shape) {
  std::vector<Pt> at = shape.points;
  for (const Part& part : shape.parts) {
    if (part.lone) at.push_back(part.point);
    // A shared vertex gets one marker, and a closed ring does not repeat its first. A square ring
    // of four segments gives four places. The through point of an arc gets none.
    for (size_t i = 0; i < part.segs.size(); ++i) {
      const Seg& s = part.segs[i];
      if (i == 0 || !(part.segs[i - 1].to == s.from)) at.push_back(s.from);
      if (!(part.area && i + 1 == part.segs.size() && s.to == part.segs[0].from))
        at.push_back(s.to);
    }
  }
  return at;
}

// Moves the origin to the marker's place, so the glyphs below are drawn around (0, 0).
void DrawMarkerAt(const Pen& pen, const SymbolDesc& d, Pt at) {
  cairo_t* cr = pen.cr;
  const double k = pen.scale.PixelsPerUnit();
  cairo_save(cr);
  cairo_translate(cr, at.x, at.y);
  switch (d.kind) {
    case SymbolKind::kMultiLayerMarker:
      // Each layer moves the origin itself, so this move must be undone first or the offset would
      // be applied twice.
      cairo_restore(cr);
      for (const SymbolDesc& layer : d.layers) DrawMarkerAt(pen, layer, at);
      return;
    case SymbolKind::kSimpleMarker: {
      const double w = std::max(1.0, (d.dimensionsSet ? d.dimWidth : d.size) * k);
      const double h = std::max(1.0, (d.dimensionsSet ? d.dimHeight : d.size) * k);
      // Cairo turns clockwise on a y-down surface, so the minus sign makes positive angles
      // counter-clockwise. The angle counts only when explicit dimensions are set.
      if (d.dimensionsSet && d.angle != 0) cairo_rotate(cr, -d.angle * M_PI / 180);
      cairo_new_path(cr);
      // Set for crosses, which enclose no area and would be invisible if filled.
      bool stroked = false;
      switch (d.style) {
        case kMarkerSquare:
        case kMarkerHollowSquare:
        case kMarkerOutlinedSquare:
          cairo_rectangle(cr, -w / 2, -h / 2, w, h);
          break;
        case kMarkerCross:
          cairo_move_to(cr, -w / 2, 0);
          cairo_line_to(cr, w / 2, 0);
          cairo_move_to(cr, 0, -h / 2);
          cairo_line_to(cr, 0, h / 2);
          stroked = true;
          break;
        case kMarkerX:
          cairo_move_to(cr, -w / 2, -h / 2);
          cairo_line_to(cr, w / 2, h / 2);
          cairo_move_to(cr, -w / 2, h / 2);
          cairo_line_to(cr, w / 2, -h / 2);
          stroked = true;
          break;
        case kMarkerDiamond:
          cairo_move_to(cr, 0, -h / 2);
          cairo_line_to(cr, w / 2, 0);
          cairo_line_to(cr, 0, h / 2);
          cairo_line_to(cr, -w / 2, 0);
          cairo_close_path(cr);
          break;
        case kMarkerTriangle:
          cairo_move_to(cr, 0, -h / 2);
          cairo_line_to(cr, w / 2, h / 2);
          cairo_line_to(cr, -w / 2, h / 2);
          cairo_close_path(cr);
          break;
        default:
          // An ellipse is a scaled unit circle. The scale is undone before stroking, otherwise the
          // line width would be stretched as well.
          cairo_save(cr);
          cairo_scale(cr, w / 2, h / 2);
          cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
          cairo_restore(cr);
          break;
      }
      pen.Color(d.color);
      if (stroked) {
        cairo_set_line_width(cr, pen.Width(d.outlineWidth));
        cairo_stroke(cr);
      } else if (d.style == kMarkerHollowSquare) {
        cairo_set_line_width(cr, pen.Width(d.outlineWidth));
        cairo_stroke(cr);
      } else {
        // Keeps the path for the outline that may follow; it is cleared afterwards.
        cairo_fill_preserve(cr);
        // Tested here because Width would turn a zero width into a one-pixel line.
        if (d.outlineWidth > 0) {
          pen.Color(d.outlineColor);
          cairo_set_line_width(cr, pen.Width(d.outlineWidth));
          cairo_stroke(cr);
        }
        cairo_new_path(cr);
      }
      break;
    }
    case SymbolKind::kEllipseMarker: {
      const double w = std::max(1.0, (d.dimensionsSet ? d.dimWidth : d.size) * k);
      const double h = std::max(1.0, (d.dimensionsSet ? d.dimHeight : d.size) * k);
      if (d.dimensionsSet && d.angle != 0) cairo_rotate(cr, -d.angle * M_PI / 180);
      cairo_new_path(cr);
      cairo_save(cr);
      cairo_scale(cr, w / 2, h / 2);
      cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
      cairo_restore(cr);
      pen.Color(d.color);
      cairo_set_line_width(cr, pen.Width(d.outlineWidth));
      cairo_stroke(cr);
      break;
    }
    case SymbolKind::kLineMarker:
      cairo_new_path(cr);
      // Glyph coordinates have y upwards, hence the sign change.
      cairo_move_to(cr, d.from.x * k, -d.from.y * k);
      cairo_line_to(cr, d.to.x * k, -d.to.y * k);
      pen.Color(d.color);
      cairo_set_line_width(cr, pen.Width(d.width));
      cairo_stroke(cr);
      break;
    case SymbolKind::kPolygonMarker:
      cairo_new_path(cr);
      // The path is not closed: the last vertex joins the first only if the glyph repeats it.
      for (size_t i = 0; i < d.glyph.size(); ++i) {
        const double x = d.glyph[i].x * k, y = -d.glyph[i].y * k;
        if (i == 0)
          cairo_move_to(cr, x, y);
        else
          cairo_line_to(cr, x, y);
      }
      pen.Color(d.color);
      cairo_set_line_width(cr, pen.Width(d.outlineWidth));
      cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
      cairo_stroke(cr);
      break;
    default:
      break;
  }
  cairo_restore(cr);
}

// Shows text as a frame with blocks inside, sized by MeasureText, rather than as real letters.
void DrawText(const Pen& pen, const SymbolDesc& d, const FlatShape& shape) {
  if (shape.Empty() || d.text.empty()) return;
  // The lower-left corner in device pixels: y grows downwards here.
  Pt anchor;
  if (shape.type == kGeometryPoint && !shape.points.empty()) {
    anchor = shape.points[0];
  } else {
    const DrawBox b = shape.Bounds();
    anchor = {b.xmin, b.ymax};
  }
  const TextExtent e = MeasureText(d.text, d.size, pen.scale.dpi, pen.scale.factor);
  cairo_t* cr = pen.cr;
  cairo_save(cr);
  pen.Color(d.color);
  cairo_set_line_width(cr, 1);
  cairo_new_path(cr);
  // The half-pixel inset keeps the one-pixel frame inside the measured extent. For an extent of 40
  // by 12 at anchor (10, 50), the ink covers x 10 to 50 and y 38 to 50.
  cairo_rectangle(cr, anchor.x + 0.5, anchor.y - e.height + 0.5, std::max(e.width - 1, 0.0),
                  std::max(e.height - 1, 0.0));
  cairo_stroke(cr);
  // One block per character, so the text's length shows.
  const double cw = e.width / std::max<size_t>(1, d.text.size());
  for (size_t i = 0; i < d.text.size(); ++i) {
    // A space keeps its width but leaves a gap.
    if (d.text[i] == u' ') continue;
    cairo_rectangle(cr, anchor.x + i * cw + cw * 0.2, anchor.y - e.height * 0.8, cw * 0.6,
                    e.height * 0.6);
  }
  cairo_fill(cr);
  cairo_restore(cr);
}

// Any kind that is not line, fill or text is treated as a marker and drawn once at each place.
void Draw(const Pen& pen, const SymbolDesc& d, const FlatShape& shape) {
  if (d.IsLine()) {
    DrawLine(pen, d, shape);
  } else if (d.IsFill()) {
    DrawFill(pen, d, shape);
  } else if (d.IsText()) {
    DrawText(pen, d, shape);
  } else {
    for (Pt at : MarkerPlaces(shape)) DrawMarkerAt(pen, d, at);
  }
}

// A null clip means the whole surface. The clip lasts as long as the context, so callers use a
// fresh one each time.
void ClipTo(cairo_t* cr, const DrawBox* clip) {
  if (!clip) return;
  cairo_rectangle(cr, clip->xmin, clip->ymin, clip->xmax - clip->xmin, clip->ymax - clip->ymin);
  cairo_clip(cr);
}

}  // namespace

// A size outside 1 to 16384 creates no surfaces, and the drawing methods then do nothing.
Raster::Raster(LONG width, LONG height) : width_(width), height_(height) {
  if (width < 1 || height < 1 || width > 16384 || height > 16384) return;
  surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  mask_ = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
  // Cairo reports failure through an error surface, not a null pointer, so the status has to be
  // asked for.
  ok_ = cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_status(mask_) == CAIRO_STATUS_SUCCESS;
  // New cairo images are zeroed, which is black here; the picture starts white.
  if (ok_) Clear(nullptr);
}

Raster::~Raster() {
  // Tests the pointers, not ok_, because one surface may exist although the other failed.
  if (surface_) cairo_surface_destroy(surface_);
  if (mask_) cairo_surface_destroy(mask_);
}

// Counts strides because cairo pads rows: a width of 10 takes 40 bytes of colour and 12 of mask.
size_t Raster::Bytes() const {
  if (!ok_) return 0;
  return static_cast<size_t>(height_) *
         (cairo_image_surface_get_stride(surface_) + cairo_image_surface_get_stride(mask_));
}

// Copies the top-left area both rasters share; pixels beyond it keep their old values.
void Raster::CopyFrom(const Raster& other) {
  if (!ok_ || !other.ok_) return;
  cairo_surface_flush(other.surface_);
  cairo_surface_flush(surface_);
  const unsigned char* from = cairo_image_surface_get_data(other.surface_);
  unsigned char* to = cairo_image_surface_get_data(surface_);
  const int fs = cairo_image_surface_get_stride(other.surface_),
            ts = cairo_image_surface_get_stride(surface_);
  const size_t row = static_cast<size_t>(std::min(width_, other.width_)) * 4;
  for (LONG y = 0; y < std::min(height_, other.height_); ++y)
    std::memcpy(to + static_cast<size_t>(y) * ts, from + static_cast<size_t>(y) * fs, row);
  cairo_surface_mark_dirty(surface_);
}

void Raster::Clear(const DrawBox* clip) {
  if (!ok_) return;
  cairo_t* cr = cairo_create(surface_);
  ClipTo(cr, clip);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_destroy(cr);
}

void Raster::Paint(const FlatShape& shape, const SymbolDesc& symbol, const SymbolScale& scale,
                   const DrawBox* clip) {
  if (!ok_) return;
  cairo_t* cr = cairo_create(surface_);
  ClipTo(cr, clip);
  Draw(Pen{cr, false, scale}, symbol, shape);
  cairo_destroy(cr);
}

// Flips the pixels under the symbol, so a second call with the same arguments restores them,
// provided the picture has not changed in between. Going through the mask flips each pixel once
// even where layers or markers overlap.
void Raster::Invert(const FlatShape& shape, const SymbolDesc& symbol, const SymbolScale& scale) {
  if (!ok_) return;
  cairo_t* cr = cairo_create(mask_);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
  // Without antialiasing a mask pixel is fully on or off, so edges flip completely or not at all.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  Draw(Pen{cr, true, scale}, symbol, shape);
  cairo_destroy(cr);
  cairo_surface_flush(mask_);
  cairo_surface_flush(surface_);
  const unsigned char* m = cairo_image_surface_get_data(mask_);
  unsigned char* p = cairo_image_surface_get_data(surface_);
  const int ms = cairo_image_surface_get_stride(mask_),
            ps = cairo_image_surface_get_stride(surface_);
  for (LONG y = 0; y < height_; ++y) {
    const unsigned char* mrow = m + static_cast<size_t>(y) * ms;
    // Flips the colour bits and leaves the unused top byte alone: 0x123456 becomes 0xEDCBA9.
    uint32_t* prow = reinterpret_cast<uint32_t*>(p + static_cast<size_t>(y) * ps);
    for (LONG x = 0; x < width_; ++x)
      if (mrow[x] >= 128) prow[x] ^= 0x00FFFFFFu;
  }
  cairo_surface_mark_dirty(surface_);
}

// Measures by drawing on an unbounded recording surface, so the result is not cut to the raster's
// size.
bool Raster::InkBounds(const FlatShape& shape, const SymbolDesc& symbol, const SymbolScale& scale,
                       DrawBox* box) {
  cairo_surface_t* recording = cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr);
  cairo_t* cr = cairo_create(recording);
  Draw(Pen{cr, true, scale}, symbol, shape);
  cairo_destroy(cr);
  double x = 0, y = 0, w = 0, h = 0;
  cairo_recording_surface_ink_extents(recording, &x, &y, &w, &h);
  const bool ok = cairo_surface_status(recording) == CAIRO_STATUS_SUCCESS && w > 0 && h > 0 &&
                  std::isfinite(x) && std::isfinite(y) && std::isfinite(w) && std::isfinite(h);
  cairo_surface_destroy(recording);
  // On false the box is left untouched. Otherwise it is rounded outwards with a pixel to spare:
  // ink from 10.3 to 15.3 gives 9 to 17.
  if (!ok) return false;
  *box = {std::floor(x) - 1, std::floor(y) - 1, std::ceil(x + w) + 1, std::ceil(y + h) + 1};
  return true;
}

void Raster::Take(Picture* picture) {
  picture->width = width_;
  picture->height = height_;
  // Filled with white first, so an unusable raster still yields a full picture.
  picture->pixels.assign(static_cast<size_t>(width_) * height_, 0xFFFFFFu);
  if (!ok_) return;
  cairo_surface_flush(surface_);
  const unsigned char* p = cairo_image_surface_get_data(surface_);
  const int ps = cairo_image_surface_get_stride(surface_);
  for (LONG y = 0; y < height_; ++y) {
    // Rows are packed without padding in the result. Red sits in bits 16 to 23, the reverse of
    // OLE_COLOR.
    const uint32_t* row = reinterpret_cast<const uint32_t*>(p + static_cast<size_t>(y) * ps);
    for (LONG x = 0; x < width_; ++x)
      picture->pixels[static_cast<size_t>(y) * width_ + x] = row[x] & 0x00FFFFFFu;
  }
}

HRESULT Raster::WritePng(const char* path) {
  // A bad path gives E_INVALIDARG even when the raster is unusable; a failed write gives E_FAIL.
  if (!path || !*path) return E_INVALIDARG;
  if (!ok_) return E_FAIL;
  return cairo_surface_write_to_png(surface_, path) == CAIRO_STATUS_SUCCESS ? S_OK : E_FAIL;
}

}  // namespace kest::platform::display
