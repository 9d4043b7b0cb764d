// The picture of a screen: cairo draws symbols on shapes in device pixels; inverted items flip
// the pixels under a binary mask of their own, so inverting twice restores every pixel exactly.
#pragma once

#include <cairo.h>

#include "display/flat_shape.h"
#include "display/symbol_desc.h"

namespace kest::platform::display {

// How large symbols are drawn: dots per inch and the drawing scale's factor.
struct SymbolScale {
  double dpi = 96;
  double factor = 1;
  double PixelsPerUnit() const { return dpi / 25.4 * factor; }  // symbol units are millimetres
};

class Raster {
 public:
  Raster(LONG width, LONG height);  // white
  ~Raster();
  Raster(const Raster&) = delete;
  Raster& operator=(const Raster&) = delete;

  bool Ok() const { return ok_; }
  LONG Width() const { return width_; }
  LONG Height() const { return height_; }
  // The memory of the pixels.
  size_t Bytes() const;

  // Takes the pixels of other where the two overlap.
  void CopyFrom(const Raster& other);

  // Fills clip (device pixels; the whole picture when null) with white.
  void Clear(const DrawBox* clip);
  // Draws symbol on shape (device pixels), inside clip when given.
  void Paint(const FlatShape& shape, const SymbolDesc& symbol, const SymbolScale& scale,
             const DrawBox* clip);
  // Inverts every pixel that symbol drawn on shape covers.
  void Invert(const FlatShape& shape, const SymbolDesc& symbol, const SymbolScale& scale);

  // The whole pixels that Paint or Invert of symbol on shape may touch: the ink extents of the
  // same drawing on an unbounded recording surface, rounded outward with a pixel to spare.
  // False when the drawing puts no ink anywhere.
  static bool InkBounds(const FlatShape& shape, const SymbolDesc& symbol, const SymbolScale& scale,
                        DrawBox* box);

  void Take(Picture* picture);
  HRESULT WritePng(const char* path);

 private:
  LONG width_, height_;
  bool ok_ = false;
  cairo_surface_t* surface_ = nullptr;
  cairo_surface_t* mask_ = nullptr;
};

}  // namespace kest::platform::display
