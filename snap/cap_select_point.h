// A tracking point of the snap engine: a vertex, segment point or intersection that the user
// acquired by hovering it. Only states 0 and 1 make it active for the tracked snap kinds.
#pragma once

#include "kestrt/types.h"
#include "snap/point2d.h"

namespace kest::edit {

class CCapSelectPoint {
 public:
  // States: just acquired with the cursor still on it, active, switched off with the cursor still
  // on it, switched off.
  static constexpr LONG kAcquired = 0;
  static constexpr LONG kActive = 1;
  static constexpr LONG kReleasing = 2;
  static constexpr LONG kReleased = 3;

  CCapSelectPoint() = default;
  explicit CCapSelectPoint(const CPoint2D& p, LONG s = kReleased) : point(p), state(s) {}
  virtual ~CCapSelectPoint() = default;

  bool IsActive() const noexcept { return state == kAcquired || state == kActive; }

  CPoint2D point{};
  LONG state = kReleased;
};

}  // namespace kest::edit
