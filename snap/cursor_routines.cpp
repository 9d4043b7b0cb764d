/*
 * Guards destroying and setting cursors with a check that the handle is alive, and leaves the
 * current cursor undestroyed.
 */
#include "snap/cursor_routines.h"

namespace kest::edit {

bool DestroyCursorIfUnused(HCURSOR cursor) noexcept {
  if (!cursor || !kest::IsLiveCursor(cursor) || cursor == kest::CurrentCursor()) return false;
  return DestroyCursor(cursor) != 0;
}

HCURSOR LoadCursorResource(HINSTANCE instance, UINT id) noexcept {
  return LoadCursorW(instance, id);
}

HCURSOR SetWindowCursor(HCURSOR cursor, CCursorWindow* window) noexcept {
  // A null cursor is let through and empties the class slot; only a non-null dead handle is
  // refused.
  if (!window || (cursor && !kest::IsLiveCursor(cursor))) return nullptr;
  (void)window->SetClassSlot(CCursorWindow::kClassCursorSlot, cursor);  // the old one is not ours
  return SetCursor(cursor);
}

}  // namespace kest::edit
