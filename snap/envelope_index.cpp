/*
 * Finds which of many rectangles meet a query box, using a uniform grid. Build files each ordinary
 * rectangle once, in the cell of its lower left corner, and keeps oversized or irregular ones in a
 * separate list that every query scans. Query widens the box by the largest filed size to make up
 * for the single filing. Results are positions in the span given to Build, so they hold only while
 * the caller keeps that order.
 */
#include "snap/envelope_index.h"

#include <algorithm>
#include <cmath>

namespace kest::edit {
namespace {

bool HasNaN(const CEnvelope2D& r) noexcept {
  return std::isnan(r.XMin) || std::isnan(r.YMin) || std::isnan(r.XMax) || std::isnan(r.YMax);
}

// Closed comparison: rectangles that merely share an edge or a corner meet.
bool Meets(const CEnvelope2D& box, const CEnvelope2D& r) noexcept {
  return box.XMax >= r.XMin && box.XMin <= r.XMax && box.YMax >= r.YMin && box.YMin <= r.YMax;
}

// About this many rectangles a cell, and a rectangle is kept apart when it is wider or higher
// than this many times the typical size.
constexpr double kPerCell = 2;
// Without this limit one huge rectangle would raise the reach and make every query visit far more
// cells.
constexpr double kLarge = 8;
constexpr uint32_t kMaxSide = 2048;

}  // namespace

void CEnvelopeIndex::Clear() noexcept {
  items_.clear();
  starts_.clear();
  apart_.clear();
  columns_ = rows_ = 0;
  reachX_ = reachY_ = 0;
  count_ = 0;
}

void CEnvelopeIndex::Build(std::span<const CEnvelope2D> rects) {
  Clear();
  count_ = rects.size();
  // The typical size (the mean of the finite, upright rectangles) and the bounds of the corners.
  double sum = 0, xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  size_t upright = 0;
  for (const CEnvelope2D& r : rects) {
    if (HasNaN(r) || r.XMin > r.XMax || r.YMin > r.YMax || !std::isfinite(r.XMin) ||
        !std::isfinite(r.YMin) || !std::isfinite(r.XMax) || !std::isfinite(r.YMax))
      continue;
    sum += (r.XMax - r.XMin) + (r.YMax - r.YMin);
    if (upright == 0) {
      xmin = xmax = r.XMin;
      ymin = ymax = r.YMin;
    }
    xmin = std::min(xmin, r.XMin), xmax = std::max(xmax, r.XMin);
    ymin = std::min(ymin, r.YMin), ymax = std::max(ymax, r.YMin);
    ++upright;
  }
  const double typical = upright ? sum / (2.0 * static_cast<double>(upright)) : 0;
  const double large = std::max(typical * kLarge, 1e-300);
  // Cells of about kPerCell rectangles, at least as large as the typical rectangle.
  const double area = std::max((xmax - xmin) * (ymax - ymin), 0.0);
  // For 200 small rectangles whose corners span 100 by 100, this gives sqrt(10000 * 2 / 200) = 10,
  // hence 11 columns and 11 rows.
  cell_ = std::max(typical, std::sqrt(area * kPerCell / std::max<double>(upright, 1)));
  // Zero-size rectangles sharing one corner give a cell size of 0, which must not become a
  // divisor.
  if (!(cell_ > 0) || !std::isfinite(cell_)) cell_ = 1;
  x0_ = xmin, y0_ = ymin;
  columns_ = static_cast<uint32_t>(std::min<double>(kMaxSide, (xmax - xmin) / cell_ + 1));
  rows_ = static_cast<uint32_t>(std::min<double>(kMaxSide, (ymax - ymin) / cell_ + 1));
  // When a side is capped at kMaxSide, the cells grow until the grid covers the whole span again.
  cell_ = std::max(cell_, std::max((xmax - xmin) / columns_, (ymax - ymin) / rows_) * 1.000001);

  const auto cellOf = [&](const CEnvelope2D& r) {
    const auto c = std::min<uint32_t>(columns_ - 1, static_cast<uint32_t>((r.XMin - x0_) / cell_));
    const auto w = std::min<uint32_t>(rows_ - 1, static_cast<uint32_t>((r.YMin - y0_) / cell_));
    return w * columns_ + c;
  };
  const auto filed = [&](const CEnvelope2D& r) {
    return upright && std::isfinite(r.XMin) && std::isfinite(r.YMin) && std::isfinite(r.XMax) &&
           std::isfinite(r.YMax) && r.XMin <= r.XMax && r.YMin <= r.YMax &&
           r.XMax - r.XMin <= large && r.YMax - r.YMin <= large;
  };
  // Counts go one slot late so that the running sum turns them into start offsets: cells holding
  // 2, 0 and 3 items give 0, 2, 2, 5. The extra last entry is the total.
  starts_.assign(static_cast<size_t>(columns_) * rows_ + 1, 0);
  for (const CEnvelope2D& r : rects) {
    if (HasNaN(r) || !filed(r)) continue;
    ++starts_[cellOf(r) + 1];
  }
  for (size_t i = 1; i < starts_.size(); ++i) starts_[i] += starts_[i - 1];
  items_.resize(starts_.back());
  // Write positions advance in a copy, leaving starts_ intact for queries.
  std::vector<uint32_t> next(starts_.begin(), starts_.end() - 1);
  for (size_t i = 0; i < rects.size(); ++i) {
    const CEnvelope2D& r = rects[i];
    // A rectangle with a NaN bound enters neither list and is never returned.
    if (HasNaN(r)) continue;
    if (!filed(r)) {
      apart_.push_back({r, static_cast<uint32_t>(i)});
      continue;
    }
    items_[next[cellOf(r)]++] = {r, static_cast<uint32_t>(i)};
    reachX_ = std::max(reachX_, r.XMax - r.XMin);
    reachY_ = std::max(reachY_, r.YMax - r.YMin);
  }
}

void CEnvelopeIndex::Query(const CEnvelope2D& box, std::vector<uint32_t>* out) const {
  out->clear();
  if (HasNaN(box)) return;
  for (const Item& it : apart_)
    if (Meets(box, it.rect)) out->push_back(it.position);
  if (!items_.empty() && box.XMax >= box.XMin - reachX_ && box.YMax >= box.YMin - reachY_) {
    // A filed rectangle meeting the box has its lower left corner within the box widened down
    // and left by the largest filed size.
    const double lx = (box.XMin - reachX_ - x0_) / cell_, hx = (box.XMax - x0_) / cell_;
    const double ly = (box.YMin - reachY_ - y0_) / cell_, hy = (box.YMax - y0_) / cell_;
    // Ranges are compared as doubles first, because casting a negative or too large double to
    // uint32_t is undefined.
    if (hx >= 0 && hy >= 0 && lx < columns_ && ly < rows_) {
      const uint32_t c0 = lx <= 0 ? 0 : static_cast<uint32_t>(lx);
      const uint32_t r0 = ly <= 0 ? 0 : static_cast<uint32_t>(ly);
      const uint32_t c1 = hx >= columns_ - 1 ? columns_ - 1 : static_cast<uint32_t>(hx);
      const uint32_t r1 = hy >= rows_ - 1 ? rows_ - 1 : static_cast<uint32_t>(hy);
      for (uint32_t row = r0; row <= r1; ++row) {
        // Cells of a row are adjacent in items_, so one run covers columns c0 to c1.
        const uint32_t first = starts_[row * columns_ + c0],
                       last = starts_[row * columns_ + c1 + 1];
        for (uint32_t k = first; k < last; ++k)
          if (Meets(box, items_[k].rect)) out->push_back(items_[k].position);
      }
    }
  }
  // Sorting merges the separate list and the grid hits into Build order; no position occurs twice.
  std::sort(out->begin(), out->end());
}

}  // namespace kest::edit
