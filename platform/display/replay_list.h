// What a picture of the screen is rebuilt from: the steps drawn since the view was last repainted
// whole, replayed in order. Once more steps are held than its limits allow, the oldest ones are
// painted, in order, into a pixel layer of the device's size that the replay starts from, so that
// a session of any length holds the same memory and each draw paints at most about as much as it
// adds. The picture stays pixel for pixel the one of the whole list: painting the oldest steps
// into pixels first and the others over them is the very replay, split in two.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "display/flat_shape.h"
#include "display/layer_source.h"
#include "display/raster.h"
#include "display/symbol_desc.h"

namespace kest::platform::display {

class ReplayList {
 public:
  // One step of what is on the screen.
  struct Step {
    enum Kind { kLayers, kPaint, kInvert } kind = kLayers;
    bool clipped = false;
    DrawBox clip;      // kLayers: the repainted device area when clipped
    ViewFrame frame;   // kLayers: the view it was painted in
    FlatShape device;  // kPaint, kInvert: the shape in device pixels
    SymbolDesc symbol;
    SymbolScale scale;
    std::string key;   // kPaint, kInvert: equal for drawings of equal pixels
    size_t bytes = 0;  // the memory the step holds, as far as its members tell
    // kPaint, kInvert: the whole pixels the step may touch, found once when first needed.
    bool inkKnown = false;
    bool inked = false;  // the bounds could be found (false also for a step that draws nothing)
    DrawBox ink;
    std::string symbolKey;  // kPaint: the symbol and size factor of the key
    bool dropped = false;   // kPaint: a later paint repeats or covers it
    uint64_t seq = 0;       // the order of the steps (every step gets one, growing)
  };

  // The limits a list keeps to unless it is given others. The memory is what bounds it; the
  // number of steps (marked paints included) only keeps a picture's replay short.
  static constexpr size_t kDefaultMaxSteps = 16384;
  static constexpr size_t kDefaultMaxBytes = size_t{8} << 20;

  explicit ReplayList(const ViewFrame& frame) { Reset(frame); }

  // The whole view repainted in frame: the layers alone are on the screen.
  void Reset(const ViewFrame& frame);
  // Paints device with symbol over what is there. An earlier held paint that this one repeats,
  // or covers with the same symbol (symbolKey: the symbol and size factor), leaves the list;
  // painting what the newest step painted again changes nothing.
  void Paint(const FlatShape& device, const SymbolDesc& symbol, const SymbolScale& scale,
             std::string key, std::string symbolKey);
  // Inverts the pixels under device drawn with symbol. An inversion undoes an equal one drawn
  // since the last paint or repaint, which then leaves the list.
  void Invert(const FlatShape& device, const SymbolDesc& symbol, const SymbolScale& scale,
              std::string key);
  // The layers repainted inside clip (device pixels) of frame.
  void RepaintArea(const DrawBox& clip, const ViewFrame& frame);

  // The picture: raster (of the device's size, white) gets the pixel layer and then every step.
  void ReplayInto(Raster& raster) const;

  // The map whose layers a repaint draws (null: none).
  void SetLayerSource(LayerSource* source) { layers_ = source; }
  // At most steps steps and about bytes of memory are held as steps from now on (at least the
  // newest one is).
  void SetLimits(size_t steps, size_t bytes);

  size_t Length() const { return steps_.size(); }
  size_t HeldBytes() const { return bytes_; }
  // The memory of the pixel layer (0 while there is none).
  size_t LayerBytes() const;

 private:
  void Push(Step step);
  // The held step of a sequence number; null when it is gone.
  Step* Find(uint64_t seq);
  // Forgets a held paint that leaves the list, so that no later paint looks for it.
  void Forget(const Step& paint);
  // Marks a paint a later one repeats or covers; its content goes at once.
  void Drop(Step* earlier);
  // Paints the oldest steps into the pixel layer while more are held than the limits allow.
  void Trim();
  void Flatten(size_t count);
  // Drops the steps whose pixels all lie inside inner (whole device pixels), which a repaint of
  // that area is about to cover: they can no longer show.
  void DropCoveredBy(const DrawBox& inner);

  std::deque<Step> steps_;  // the oldest leave from the front
  size_t bytes_ = 0;
  size_t dropped_ = 0;    // paints of steps_ marked dropped
  uint64_t nextSeq_ = 1;  // the sequence number of the next step
  // The sequence number of the last held paint of each key, and of each symbol key.
  std::unordered_map<std::string, uint64_t> paintByKey_;
  std::unordered_map<std::string, uint64_t> lastPaintBySymbol_;
  size_t maxSteps_ = kDefaultMaxSteps, maxBytes_ = kDefaultMaxBytes;
  LONG width_ = 1, height_ = 1;  // of the device when the view was last repainted whole
  LayerSource* layers_ = nullptr;

  // The steps painted into pixels, and what the list still has to know of them: a new step
  // behaves as if every step were still held. While every held step is an inversion, the newest
  // painted step that is no inversion is the one a paint compares with (its key when it was a
  // paint), and the inversions painted after it are the ones a new inversion undoes (their keys).
  std::unique_ptr<Raster> flat_;
  bool flatPaint_ = false;
  std::string flatPaintKey_;
  std::unordered_set<std::string> flatInverts_;
};

}  // namespace kest::platform::display
