// Cursor routines over the runtime's cursor handles. A handle that is not alive (destroyed or
// never made) is refused before it reaches the runtime.
#pragma once

#include "kestrt/resources.h"
#include "snap/cursor_window.h"

namespace kest::edit {

// Destroys cursor unless it is the current one; true when it was destroyed. False for a null or
// dead handle and for a shared system cursor.
bool DestroyCursorIfUnused(HCURSOR cursor) noexcept;
// A new handle of cursor resource id of instance (LoadCursorW); null when there is none.
HCURSOR LoadCursorResource(HINSTANCE instance, UINT id) noexcept;
// Makes cursor the current cursor and the cursor of window's class (class slot -12) and returns
// the previous current cursor. Nothing, and null, for a null window or a dead handle.
HCURSOR SetWindowCursor(HCURSOR cursor, CCursorWindow* window) noexcept;

}  // namespace kest::edit
