/*
 * Builds a tree of bounding boxes from the bottom up and searches it from the top down. Build
 * sorts the rectangles into tiles, cuts them into leaves of up to 16, then groups each level into
 * parents until one root remains. Query starts at that root and descends only into nodes whose
 * bounds meet the box. Nodes refer to items and children by index range, so neither vector may be
 * reordered once a range points into it.
 */
#include "snap/envelope_index.h"

#include <algorithm>
#include <cmath>

namespace kest::edit {
namespace {

constexpr uint32_t kFanout = 16;

// A NaN bound gives a NaN centre, which would break the strict ordering std::sort needs in
// TileSort.
bool HasNaN(const CEnvelope2D& r) noexcept {
  return std::isnan(r.XMin) || std::isnan(r.YMin) || std::isnan(r.XMax) || std::isnan(r.YMax);
}

bool Meets(const CEnvelope2D& box, const CEnvelope2D& r) noexcept {
  return box.XMax >= r.XMin && box.XMin <= r.XMax && box.YMax >= r.YMin && box.YMin <= r.YMax;
}

double CentreX(const CEnvelope2D& r) noexcept {
  return (r.XMin + r.XMax) / 2;
}
double CentreY(const CEnvelope2D& r) noexcept {
  return (r.YMin + r.YMax) / 2;
}

void Widen(CEnvelope2D* b, const CEnvelope2D& r) noexcept {
  b->XMin = std::min(b->XMin, r.XMin);
  b->YMin = std::min(b->YMin, r.YMin);
  b->XMax = std::max(b->XMax, r.XMax);
  b->YMax = std::max(b->YMax, r.YMax);
}

// Orders elements in tiles: sorted by centre x, cut into about sqrt(groups) vertical slices of
// whole groups, each slice sorted by centre y. Consecutive runs of kFanout are then close.
template <class T, class RectOf>
void TileSort(std::vector<T>& v, RectOf rectOf) {
  const size_t n = v.size();
  const size_t groups = (n + kFanout - 1) / kFanout;
  const size_t slices = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(groups))));
  // For 100 elements there are 7 groups and 3 slices, so perSlice is 3 * 16 = 48 and the slices
  // get 48, 48 and 4. Whole groups keep a later run of 16 from straddling two slices.
  const size_t perSlice = ((groups + slices - 1) / std::max<size_t>(slices, 1)) * kFanout;
  std::sort(v.begin(), v.end(),
            [&](const T& a, const T& b) { return CentreX(rectOf(a)) < CentreX(rectOf(b)); });
  for (size_t s = 0; s < n; s += perSlice) {
    auto first = v.begin() + static_cast<std::ptrdiff_t>(s);
    auto last = v.begin() + static_cast<std::ptrdiff_t>(std::min(n, s + perSlice));
    std::sort(first, last,
              [&](const T& a, const T& b) { return CentreY(rectOf(a)) < CentreY(rectOf(b)); });
  }
}

}  // namespace

void CEnvelopeIndex::Clear() noexcept {
  items_.clear();
  nodes_.clear();
  count_ = 0;
}

void CEnvelopeIndex::Build(std::span<const CEnvelope2D> rects) {
  Clear();
  items_.reserve(rects.size());
  for (size_t i = 0; i < rects.size(); ++i)
    if (!HasNaN(rects[i])) items_.push_back({rects[i], static_cast<uint32_t>(i)});
  // Counts the skipped rectangles too, so size() gives the length of the input, not of items_.
  count_ = rects.size();
  if (items_.empty()) return;

  TileSort(items_, [](const Item& it) -> const CEnvelope2D& { return it.rect; });
  std::vector<Node> level;
  for (uint32_t i = 0; i < items_.size(); i += kFanout) {
    Node node{items_[i].rect, i, std::min<uint32_t>(kFanout, uint32_t(items_.size()) - i), true};
    for (uint32_t k = i + 1; k < i + node.count; ++k) Widen(&node.bounds, items_[k].rect);
    level.push_back(node);
  }
  // Each pass stores one level in tile order and makes its parents, until one node is left.
  while (level.size() > 1) {
    TileSort(level, [](const Node& n) -> const CEnvelope2D& { return n.bounds; });
    // The level keeps its order once sorted, so parents can address children as base + i. With 300
    // items, 19 leaves take slots 0 to 18, two parents take 19 and 20 with first 0 and 16, and the
    // root lands at 21 with first 19.
    const uint32_t base = static_cast<uint32_t>(nodes_.size());
    nodes_.insert(nodes_.end(), level.begin(), level.end());
    std::vector<Node> parents;
    for (uint32_t i = 0; i < level.size(); i += kFanout) {
      Node node{level[i].bounds, base + i, std::min<uint32_t>(kFanout, uint32_t(level.size()) - i),
                false};
      for (uint32_t k = i + 1; k < i + node.count; ++k) Widen(&node.bounds, level[k].bounds);
      parents.push_back(node);
    }
    level = std::move(parents);
  }
  nodes_.push_back(level.front());
}

void CEnvelopeIndex::Query(const CEnvelope2D& box, std::vector<uint32_t>* out) const {
  out->clear();
  if (nodes_.empty()) return;
  // The stack is a member that keeps its memory between calls, so two queries on one index must
  // not run at once.
  stack_.clear();
  stack_.push_back(static_cast<uint32_t>(nodes_.size() - 1));
  while (!stack_.empty()) {
    const Node& node = nodes_[stack_.back()];
    stack_.pop_back();
    if (!Meets(box, node.bounds)) continue;
    if (node.leaf) {
      for (uint32_t k = node.first; k < node.first + node.count; ++k)
        if (Meets(box, items_[k].rect)) out->push_back(items_[k].position);
    } else {
      for (uint32_t k = node.first; k < node.first + node.count; ++k) stack_.push_back(k);
    }
  }
  std::sort(out->begin(), out->end());
}

}  // namespace kest::edit
