// Resources of a component library: every library carries one resource set (a string table,
// cursor resources and registry scripts) and its instance handle (HINSTANCE) points at that set.
// The functions of the standard names load from it:
//
//   OLECHAR name[64];
//   int n = LoadStringW(instance, 137, name, 64);   // UTF-16, cut to fit, n units copied
//   HCURSOR draw = LoadCursorW(instance, 202);      // a new handle, DestroyCursor it when done
//   HCURSOR previous = SetCursor(draw);
//
// Cursor handles are kept in a registry of live handles. In debug builds (without NDEBUG) using
// a handle that is not alive (destroyed twice, set or copied after destruction, never made)
// aborts the process with a message naming the call; in release builds the call fails and
// changes nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "kestrt/types.h"

// One entry of a string table; the text is UTF-8.
struct KestStringResource {
  UINT id;
  const char* text;
};

// One cursor resource. The picture is height rows of width characters, one character a pixel:
// '.' transparent, '#' black, 'o' white, 's' silver, 'g' grey, 'y' yellow, 'r' red, 'b' blue.
struct KestCursorResource {
  UINT id;  // the group-cursor id
  int32_t width;
  int32_t height;
  int32_t colors;  // colour count of the picture: 2 or 16
  int32_t hot_x;   // hot spot, from the top left
  int32_t hot_y;
  const char* const* rows;
};

// One registry script of a class.
struct KestScriptResource {
  UINT id;
  const char* text;
};

// The resource set of one library. Every resource of the set carries the set's language id.
struct KestInstance {
  const char* name;
  uint16_t language;
  const KestStringResource* strings;
  size_t string_count;
  const KestCursorResource* cursors;
  size_t cursor_count;
  const KestScriptResource* scripts;
  size_t script_count;
};

// Language id of Chinese (People's Republic of China).
constexpr uint16_t LANG_CHINESE_PRC = 2052;

// The largest cursor picture.
constexpr int32_t KEST_CURSOR_MAX = 32;

// A cursor handle's object: a loaded (or copied) cursor with its own picture.
struct KestCursor {
  int32_t width;
  int32_t height;
  int32_t hot_x;
  int32_t hot_y;
  int32_t colors;
  UINT resource_id;  // the cursor resource it was loaded from, kept by copies
  bool system;       // a shared system cursor: never destroyed
  // Row-major pixels: 0 is transparent, anything else an opaque colour 0xFFBBGGRR (red in the
  // low byte).
  uint32_t pixels[KEST_CURSOR_MAX * KEST_CURSOR_MAX];

  uint32_t Pixel(int32_t x, int32_t y) const noexcept { return pixels[y * width + x]; }
};

// Opaque colours of the cursor pictures.
constexpr uint32_t KEST_PIXEL_BLACK = 0xFF000000u;
constexpr uint32_t KEST_PIXEL_WHITE = 0xFFFFFFFFu;

// The system wait cursor (LoadCursorW(nullptr, IDC_WAIT)).
constexpr UINT IDC_WAIT = 32514;

extern "C" {
// Copies string id into buffer: at most size - 1 UTF-16 units and a terminator, never cutting a
// surrogate pair. Returns the units copied; 0 (with an empty buffer) for a missing id, a null
// instance or buffer, or size < 1.
KEST_RT_API int LoadStringW(HINSTANCE instance, UINT id, OLECHAR* buffer, int size);
// The same as UTF-8: at most size - 1 bytes and a terminator, never cutting inside a character.
KEST_RT_API int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int size);

// A new handle of cursor resource id; with a null instance the shared system cursor id
// (IDC_WAIT). Null when there is no such cursor.
KEST_RT_API HCURSOR LoadCursorW(HINSTANCE instance, UINT id);
// A new handle with the same picture; null for a null handle.
KEST_RT_API HCURSOR CopyIcon(HCURSOR cursor);
// Destroys a handle; the current cursor becomes null when it is the one destroyed. A system
// cursor is not destroyed (FALSE).
KEST_RT_API BOOL DestroyCursor(HCURSOR cursor);
// Makes cursor (null allowed: no cursor) the current one and returns the previous one.
KEST_RT_API HCURSOR SetCursor(HCURSOR cursor);
}

namespace kest {

// The whole of string id as UTF-16; empty for a missing id.
KEST_RT_API std::u16string LoadResourceString(HINSTANCE instance, UINT id);
// True when the string table holds id.
KEST_RT_API bool HasResourceString(HINSTANCE instance, UINT id) noexcept;
// The text of registry script id; null for a missing script.
KEST_RT_API const char* FindRegistryScript(HINSTANCE instance, UINT id) noexcept;
// The cursor resource id of a set; null when missing.
KEST_RT_API const KestCursorResource* FindCursorResource(HINSTANCE instance, UINT id) noexcept;

// One SetCursor call as seen by tests and hosts: the handle set and the resource it came from
// (0 for none).
struct CursorChange {
  HCURSOR cursor;
  UINT resource_id;
};

// The current cursor (null when none is set).
KEST_RT_API HCURSOR CurrentCursor() noexcept;
// Every SetCursor call since the last ClearCursorHistory, oldest first.
KEST_RT_API std::vector<CursorChange> CursorHistory();
KEST_RT_API void ClearCursorHistory() noexcept;
// The number of live cursor handles, system cursors not counted (for leak checks in tests).
KEST_RT_API size_t LiveCursorCount() noexcept;
// True when cursor is a live handle (a system cursor included).
KEST_RT_API bool IsLiveCursor(HCURSOR cursor) noexcept;

}  // namespace kest
