// A static index over a list of rectangles, built once and then asked for the positions of the
// rectangles that meet a box. The snap cache builds one over the envelopes of its features at
// every refresh, so a snap looks only at the features near the cursor instead of at the whole
// cache. It is a uniform grid filled by counting (no sorting), so that a rebuild over 100,000
// envelopes stays well within one frame: each rectangle is filed under the cell of its lower
// left corner, and a query widens its box by the largest filed rectangle. Rectangles much larger
// than the others, and reversed ones, are kept apart and tested one by one.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "snap/envelope2d.h"

namespace kest::edit {

class CEnvelopeIndex {
 public:
  // Replaces the index by one over rects; position i of a query result is rects[i]. Rectangles
  // are taken as given (a reversed one meets what its stored bounds meet); one with a NaN bound
  // never meets anything and is left out.
  void Build(std::span<const CEnvelope2D> rects);
  void Clear() noexcept;

  // Appends to out, in ascending order, the position of every rectangle r that meets box:
  // box.XMax >= r.XMin, box.XMin <= r.XMax, box.YMax >= r.YMin and box.YMin <= r.YMax (touching
  // counts; any NaN fails). out is emptied first.
  void Query(const CEnvelope2D& box, std::vector<uint32_t>* out) const;

  size_t size() const noexcept { return count_; }

 private:
  struct Item {
    CEnvelope2D rect;
    uint32_t position;
  };

  std::vector<Item> items_;       // filed rectangles, cell by cell, ascending positions in each
  std::vector<uint32_t> starts_;  // first item of each cell, one more than cells at the end
  std::vector<Item> apart_;       // large and reversed rectangles, in ascending positions
  double x0_ = 0, y0_ = 0, cell_ = 1;
  uint32_t columns_ = 0, rows_ = 0;
  double reachX_ = 0, reachY_ = 0;  // the largest width and height filed
  size_t count_ = 0;
};

}  // namespace kest::edit
