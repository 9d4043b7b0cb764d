#include "display/replay_list.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace kest::platform::display {
namespace {

using Step = ReplayList::Step;

bool SameSeg(const Seg& a, const Seg& b) {
  return a.from == b.from && a.to == b.to && a.arc == b.arc && (!a.arc || a.mid == b.mid);
}

// True when every pixel inner paints is painted by outer too: outer is inner with more points,
// line segments or parts appended (a sketch drawn again after a vertex was added).
bool Covers(const FlatShape& outer, const FlatShape& inner) {
  if (outer.type != inner.type || inner.points.size() > outer.points.size() ||
      inner.parts.size() > outer.parts.size() ||
      !std::equal(inner.points.begin(), inner.points.end(), outer.points.begin()))
    return false;
  for (size_t i = 0; i < inner.parts.size(); ++i) {
    const Part& a = inner.parts[i];
    const Part& b = outer.parts[i];
    if (a.lone != b.lone || a.area != b.area || (a.lone && !(a.point == b.point))) return false;
    // Only the last part of inner may have grown, and only a line: the area of a grown ring
    // need not hold the area it had.
    const bool last = i + 1 == inner.parts.size();
    if (a.segs.size() > b.segs.size() || ((!last || a.area) && a.segs.size() != b.segs.size()))
      return false;
    if (!std::equal(a.segs.begin(), a.segs.end(), b.segs.begin(), SameSeg)) return false;
  }
  return true;
}

size_t ShapeBytes(const FlatShape& s) {
  size_t n = s.points.capacity() * sizeof(Pt) + s.parts.capacity() * sizeof(Part);
  for (const Part& p : s.parts) n += p.segs.capacity() * sizeof(Seg);
  return n;
}

size_t SymbolBytes(const SymbolDesc& d) {
  size_t n = d.glyph.capacity() * sizeof(Pt) +
             (d.text.capacity() + d.font.capacity()) * sizeof(char16_t) +
             (d.layers.capacity() + d.outline.capacity()) * sizeof(SymbolDesc);
  for (const SymbolDesc& layer : d.layers) n += SymbolBytes(layer);
  for (const SymbolDesc& line : d.outline) n += SymbolBytes(line);
  return n;
}

size_t StepBytes(const Step& s) {
  return sizeof(Step) + ShapeBytes(s.device) + SymbolBytes(s.symbol) + s.key.capacity() +
         s.symbolKey.capacity();
}

// Draws one step on raster. features holds the layers' features once a repaint among the steps
// drawn together has read them from the map.
void Apply(Raster& raster, const Step& step, LayerSource* layers,
           std::optional<std::vector<LayerFeature>>* features) {
  if (step.dropped) return;
  switch (step.kind) {
    case Step::kLayers: {
      const DrawBox* clip = step.clipped ? &step.clip : nullptr;
      raster.Clear(clip);
      if (!layers) break;
      if (!*features) {
        features->emplace();
        layers->CollectLayerFeatures(&**features);
      }
      for (const LayerFeature& f : **features)
        raster.Paint(ToDevice(f.shape, step.frame), f.symbol, {step.frame.dpi, f.factor}, clip);
      break;
    }
    case Step::kPaint:
      raster.Paint(step.device, step.symbol, step.scale, nullptr);
      break;
    case Step::kInvert:
      raster.Invert(step.device, step.symbol, step.scale);
      break;
  }
}

// The newest step that is no inversion; steps.size() when there is none.
size_t LastSolid(const std::deque<Step>& steps) {
  for (size_t i = steps.size(); i-- > 0;)
    if (steps[i].kind != Step::kInvert) return i;
  return steps.size();
}

}  // namespace

void ReplayList::Reset(const ViewFrame& frame) {
  steps_.clear();
  bytes_ = 0;
  dropped_ = 0;
  paintByKey_.clear();
  lastPaintBySymbol_.clear();
  flat_.reset();
  flatPaint_ = false;
  flatPaintKey_ = std::string();
  flatInverts_.clear();
  width_ = frame.width;
  height_ = frame.height;
  Step all;
  all.frame = frame;
  Push(std::move(all));
}

void ReplayList::Paint(const FlatShape& device, const SymbolDesc& symbol, const SymbolScale& scale,
                       std::string key, std::string symbolKey) {
  // The newest paint, made again with nothing held after it, is already pixels.
  if (steps_.empty() && flatInverts_.empty() && flatPaint_ && flatPaintKey_ == key) return;
  // Painting the same thing again changes no pixel, so an earlier held paint that this one
  // repeats, or covers with the same symbol, has no part in the picture any more: a sketch drawn
  // again after every vertex keeps one item of each kind in the list, not one a vertex. The
  // earlier paint is only marked; the list is compacted once half of it is marked.
  if (auto last = lastPaintBySymbol_.find(symbolKey); last != lastPaintBySymbol_.end()) {
    Step* earlier = Find(last->second);
    if (earlier && !earlier->dropped && Covers(device, earlier->device)) {
      // The key of a covered paint is seldom drawn again: forget it (it may be long).
      if (auto k = paintByKey_.find(earlier->key);
          k != paintByKey_.end() && k->second == earlier->seq)
        paintByKey_.erase(k);
      Drop(earlier);
    }
    last->second = nextSeq_;
  } else {
    lastPaintBySymbol_.emplace(symbolKey, nextSeq_);
  }
  if (auto [same, added] = paintByKey_.try_emplace(key, nextSeq_); !added) {
    if (Step* earlier = Find(same->second); earlier && !earlier->dropped) Drop(earlier);
    same->second = nextSeq_;
  }
  Step step;
  step.kind = Step::kPaint;
  step.device = device;
  step.symbol = symbol;
  step.scale = scale;
  step.key = std::move(key);
  step.symbolKey = std::move(symbolKey);
  Push(std::move(step));
  if (dropped_ > 64 && dropped_ * 2 > steps_.size()) {
    std::erase_if(steps_, [](const Step& s) { return s.dropped; });
    bytes_ = 0;
    for (const Step& held : steps_) bytes_ += held.bytes;
    dropped_ = 0;
  }
}

ReplayList::Step* ReplayList::Find(uint64_t seq) {
  // Sequence numbers grow along the list, which only appends and erases.
  auto at = std::lower_bound(steps_.begin(), steps_.end(), seq,
                             [](const Step& s, uint64_t n) { return s.seq < n; });
  return at != steps_.end() && at->seq == seq ? &*at : nullptr;
}

void ReplayList::Forget(const Step& paint) {
  if (auto k = paintByKey_.find(paint.key); k != paintByKey_.end() && k->second == paint.seq)
    paintByKey_.erase(k);
  if (auto k = lastPaintBySymbol_.find(paint.symbolKey);
      k != lastPaintBySymbol_.end() && k->second == paint.seq)
    lastPaintBySymbol_.erase(k);
}

void ReplayList::Drop(Step* earlier) {
  Step husk;
  husk.kind = earlier->kind;
  husk.seq = earlier->seq;
  husk.dropped = true;
  husk.bytes = StepBytes(husk);
  bytes_ = bytes_ - earlier->bytes + husk.bytes;
  *earlier = std::move(husk);
  ++dropped_;
}

void ReplayList::Invert(const FlatShape& device, const SymbolDesc& symbol, const SymbolScale& scale,
                        std::string key) {
  // Inversions commute with each other, so one undoes an equal one anywhere after the last
  // paint or repaint, and the list stays short while feedbacks track the pointer.
  auto r = steps_.rbegin();
  for (; r != steps_.rend() && r->kind == Step::kInvert; ++r) {
    if (r->key == key) {
      bytes_ -= r->bytes;
      steps_.erase(std::next(r).base());
      return;
    }
  }
  // Every held step is an inversion: the inversions painted into pixels after the last other
  // step come right before them. Inverting the pixel layer again takes one of them back.
  if (r == steps_.rend() && flat_ && flatInverts_.erase(key) > 0) {
    flat_->Invert(device, symbol, scale);
    return;
  }
  Step step;
  step.kind = Step::kInvert;
  step.device = device;
  step.symbol = symbol;
  step.scale = scale;
  step.key = std::move(key);
  Push(std::move(step));
}

void ReplayList::RepaintArea(const DrawBox& clip, const ViewFrame& frame) {
  // The repaint clears its area and paints the layers there again: a step drawn before whose
  // pixels all lie in it can no longer show, and without dropping such steps a session of
  // redraws would make the list grow without end.
  DropCoveredBy(
      {std::ceil(std::min(clip.xmin, clip.xmax)), std::ceil(std::min(clip.ymin, clip.ymax)),
       std::floor(std::max(clip.xmin, clip.xmax)), std::floor(std::max(clip.ymin, clip.ymax))});
  Step part;
  part.frame = frame;
  part.clipped = true;
  part.clip = clip;
  Push(std::move(part));
}

void ReplayList::DropCoveredBy(const DrawBox& inner) {
  if (inner.xmin >= inner.xmax || inner.ymin >= inner.ymax) return;
  std::erase_if(steps_, [&](Step& step) {
    if (step.dropped) {
      // A paint a later one repeats or covers goes here too.
      --dropped_;
      return true;
    }
    if (step.kind == Step::kLayers) {
      // The first repaint of the whole view stays: every later step is replayed over it.
      if (!step.clipped) return false;
      const DrawBox& c = step.clip;
      const DrawBox outer{std::floor(std::min(c.xmin, c.xmax)),
                          std::floor(std::min(c.ymin, c.ymax)), std::ceil(std::max(c.xmin, c.xmax)),
                          std::ceil(std::max(c.ymin, c.ymax))};
      return BoxInside(outer, inner);
    }
    if (!step.inkKnown) {
      step.inked = Raster::InkBounds(step.device, step.symbol, step.scale, &step.ink);
      step.inkKnown = true;
    }
    if (!step.inked || !BoxInside(step.ink, inner)) return false;
    if (step.kind == Step::kPaint) Forget(step);
    return true;
  });
  bytes_ = 0;
  for (const Step& step : steps_) bytes_ += step.bytes;
  // A repaint covering the whole pixel layer leaves nothing of it to show.
  if (flat_ &&
      BoxInside({0, 0, static_cast<double>(flat_->Width()), static_cast<double>(flat_->Height())},
                inner))
    flat_.reset();
}

void ReplayList::Push(Step step) {
  if (step.kind != Step::kInvert) {
    // The steps painted into pixels are no longer the newest ones.
    flatPaint_ = false;
    flatPaintKey_ = std::string();
    flatInverts_.clear();
  }
  step.seq = nextSeq_++;
  step.bytes = StepBytes(step);
  bytes_ += step.bytes;
  steps_.push_back(std::move(step));
  Trim();
}

void ReplayList::SetLimits(size_t steps, size_t bytes) {
  maxSteps_ = steps;
  maxBytes_ = bytes;
  Trim();
}

void ReplayList::Trim() {
  const auto over = [&](size_t count, size_t bytes) {
    return count > maxSteps_ || bytes > maxBytes_;
  };
  if (!over(steps_.size(), bytes_)) return;
  // The newest step that is no inversion and the inversions after it stay held while painting
  // older steps is enough: those are the steps a new paint or inversion is compared with.
  const size_t solid = LastSolid(steps_);
  const size_t keepFrom = solid < steps_.size() ? solid : 0;
  size_t n = 0, count = steps_.size(), bytes = bytes_;
  while (over(count, bytes) && (n < keepFrom || n + 1 < steps_.size())) {
    bytes -= steps_[n].bytes;
    --count;
    ++n;
  }
  if (n > 0) Flatten(n);
}

void ReplayList::Flatten(size_t count) {
  if (!flat_) {
    auto layer = std::make_unique<Raster>(width_, height_);
    if (!layer->Ok()) return;  // no picture of this size can be made either: keep the steps
    flat_ = std::move(layer);
  }
  const size_t solid = LastSolid(steps_);
  std::optional<std::vector<LayerFeature>> features;
  for (size_t i = 0; i < count; ++i) {
    Step& step = steps_[i];
    Apply(*flat_, step, layers_, &features);
    bytes_ -= step.bytes;
    if (step.dropped) {
      --dropped_;
    } else if (step.kind == Step::kPaint) {
      // A paint in pixels can no longer leave: a later one that repeats or covers it is painted
      // over it.
      Forget(step);
    }
    if (step.kind != Step::kInvert) {
      flatInverts_.clear();
      flatPaint_ = step.kind == Step::kPaint && !step.dropped;
      flatPaintKey_ = flatPaint_ ? std::move(step.key) : std::string();
    } else if (solid == steps_.size() || i > solid) {
      flatInverts_.insert(std::move(step.key));  // an inversion that a new one may still undo
    }
  }
  steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(count));
}

void ReplayList::ReplayInto(Raster& raster) const {
  if (flat_) raster.CopyFrom(*flat_);
  std::optional<std::vector<LayerFeature>> features;
  for (const Step& step : steps_) Apply(raster, step, layers_, &features);
}

size_t ReplayList::LayerBytes() const {
  return flat_ ? flat_->Bytes() : 0;
}

}  // namespace kest::platform::display
