// A static index over a list of rectangles (a packed R-tree, sort-tile-recursive), built once and
// then asked for the positions of the rectangles that meet a box. The snap cache builds one over
// the envelopes of its features at every refresh, so a snap looks only at the features near the
// cursor instead of at the whole cache.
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
  struct Node {
    CEnvelope2D bounds;  // min of the minima and max of the maxima below
    uint32_t first;      // first child node, or first item of a leaf
    uint32_t count;
    bool leaf;
  };

  std::vector<Item> items_;  // in leaf order
  std::vector<Node> nodes_;  // the root last
  size_t count_ = 0;
  mutable std::vector<uint32_t> stack_;
};

}  // namespace kest::edit
