// A short history of picked points, each with the segment records of a geometry that pass
// through it, and their marks on the screen display. Adding a point that is in the history
// already takes it out again; the eleventh distinct point pushes the oldest out. Marks are drawn
// with the marker symbol in the inverting draw mode, so a mark is erased by drawing it again.
#pragma once

#include "kestplatform/display.h"
#include "kestplatform/geometry.h"
#include "snap/growable_array.h"
#include "snap/segment_record.h"
#include "snap/snap_geometry_helper.h"

namespace kest::edit {

class CSnapExtension {
 public:
  // The number of points the history keeps.
  static constexpr LONG kHistoryLimit = 10;

  // Creates the scratch objects, the default cross marker (colour 0xFF8000, width 0.1, half size
  // 1.0) and the line symbol (style 2, colour 0xFF8000). Objects that cannot be created stay
  // null; without a marker nothing is drawn.
  CSnapExtension() noexcept;
  CSnapExtension(const CSnapExtension&) = delete;
  CSnapExtension& operator=(const CSnapExtension&) = delete;
  virtual ~CSnapExtension();

  void SetActive(LONG flag) noexcept { active_ = flag; }

  // E_INVALIDARG for null; S_FALSE, nothing changed, when symbol is no marker symbol; else it
  // becomes the marker symbol.
  HRESULT SetMarkerSymbol(IUnknown* symbol) noexcept;
  // The marker symbol as IMarkerSymbol. E_INVALIDARG for a null out or when none is held; the
  // failing query's result when the held symbol is no marker.
  HRESULT GetMarkerSymbol(IMarkerSymbol** out) noexcept;
  // E_INVALIDARG for null; the failing query's result when symbol is no symbol; else it becomes
  // the marker symbol, without the marker test.
  HRESULT SetSymbol(IUnknown* symbol) noexcept;
  // E_INVALIDARG for null; else the display is kept for the marks.
  HRESULT SetDisplay(IScreenDisplay* display) noexcept;

  // Toggles p in the history. A new point is appended with the records of geometry that pass
  // within 1e-8 of it, and its mark is drawn; when the history then holds more than
  // kHistoryLimit points, the oldest one's mark is erased and the point dropped. A point that is
  // there already (both coordinates NearlyEqual) is removed and its mark erased.
  void AddPoint(const CPoint2D& p, IGeometry* geometry) noexcept;

  // S_FALSE unless active, with a marker symbol and a display; else draws the mark of every
  // history point (drawing them all again erases them).
  HRESULT DrawPoints() noexcept;

  // Draws every record of the extension-line list with symbol in the inverting mode (lines
  // through the line object, arcs through the arc object). S_OK.
  HRESULT DrawExtensionLines(ISymbol* symbol) noexcept;

  const CGrowableArray<CPoint2D>& History() const noexcept { return history_; }
  const CGrowableArray<CGrowableArray<CSegmentRecord>>& HistorySegments() const noexcept {
    return historySegments_;
  }
  // The records DrawExtensionLines draws; nothing in this class fills the list.
  CGrowableArray<CSegmentRecord>& ExtensionLines() noexcept { return extensionLines_; }
  const kest::ComPtr<ILineSymbol>& LineSymbol() const noexcept { return lineSymbol_; }

 private:
  // Draws the marker at p in the inverting mode (nothing without a marker or display).
  void DrawMark(const CPoint2D& p) noexcept;

  kest::ComPtr<IPoint> point_;
  kest::ComPtr<ILine> line_;
  kest::ComPtr<ICircularArc> arc_;
  kest::ComPtr<IPoint> scratch_[3];
  kest::ComPtr<IScreenDisplay> display_;
  LONG active_ = 0;
  kest::ComPtr<ISymbol> marker_;
  kest::ComPtr<ILineSymbol> lineSymbol_;
  LONG limit_ = kHistoryLimit;
  CGrowableArray<CPoint2D> history_;
  CGrowableArray<CGrowableArray<CSegmentRecord>> historySegments_;
  CGrowableArray<CSegmentRecord> extensionLines_;
  CSnapGeometryHelper helper_;
};

}  // namespace kest::edit
