// A window as the cursor routines see it. There is no window system: a window is this object,
// whose class keeps the cursor that shows over it in one class slot.
#pragma once

#include "kestrt/types.h"

namespace kest::edit {

class CCursorWindow {
 public:
  // The class slot of the window class's cursor.
  static constexpr LONG kClassCursorSlot = -12;

  // Puts cursor into the slot and returns what it held before; any other slot is refused
  // (nothing changes, null is returned).
  HCURSOR SetClassSlot(LONG slot, HCURSOR cursor) noexcept {
    if (slot != kClassCursorSlot) return nullptr;
    HCURSOR previous = classCursor_;
    classCursor_ = cursor;
    return previous;
  }
  HCURSOR ClassCursor() const noexcept { return classCursor_; }

 private:
  HCURSOR classCursor_ = nullptr;
};

}  // namespace kest::edit
