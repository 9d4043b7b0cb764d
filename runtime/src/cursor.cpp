// Cursor handles: loading from a resource set, copies, destruction, the current cursor and its
// history, and the registry of live handles that catches the use of a dead one.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_set>
#include <vector>

#include "kestrt/resources.h"

namespace {

struct CursorState {
  std::mutex mutex;
  std::unordered_set<const KestCursor*> live;  // every handle made and not destroyed
  HCURSOR current = nullptr;
  std::vector<kest::CursorChange> history;
};

// Never destroyed, so that handles still alive at exit stay reachable and the state outlives
// every library that uses it.
CursorState& State() {
  static CursorState* state = new CursorState;
  return *state;
}

uint32_t ColourOf(char c, bool* ok) {
  switch (c) {
    case '.':
      return 0;
    case '#':
      return KEST_PIXEL_BLACK;
    case 'o':
      return KEST_PIXEL_WHITE;
    case 's':
      return 0xFFC0C0C0u;
    case 'g':
      return 0xFF808080u;
    case 'y':
      return 0xFF00FFFFu;
    case 'r':
      return 0xFF0000FFu;
    case 'b':
      return 0xFFFF0000u;
    default:
      *ok = false;
      return 0;
  }
}

// Fills cursor from a resource; false for a malformed resource.
bool Decode(const KestCursorResource& res, KestCursor* cursor) {
  if (res.width < 1 || res.width > KEST_CURSOR_MAX || res.height < 1 ||
      res.height > KEST_CURSOR_MAX || !res.rows || res.hot_x < 0 || res.hot_x >= res.width ||
      res.hot_y < 0 || res.hot_y >= res.height || res.colors < 2)
    return false;
  std::memset(cursor, 0, sizeof *cursor);
  cursor->width = res.width;
  cursor->height = res.height;
  cursor->hot_x = res.hot_x;
  cursor->hot_y = res.hot_y;
  cursor->colors = res.colors;
  cursor->resource_id = res.id;
  bool ok = true;
  for (int32_t y = 0; y < res.height; ++y) {
    const char* row = res.rows[y];
    if (!row || std::strlen(row) != static_cast<size_t>(res.width)) return false;
    for (int32_t x = 0; x < res.width; ++x)
      cursor->pixels[y * res.width + x] = ColourOf(row[x], &ok);
  }
  return ok;
}

// The system wait cursor: an hourglass with its hot spot in the middle, shared by every caller.
const KestCursor* WaitCursor() {
  static const KestCursor* wait = [] {
    auto* c = new KestCursor{};
    c->width = c->height = KEST_CURSOR_MAX;
    c->hot_x = c->hot_y = 16;
    c->colors = 2;
    c->resource_id = IDC_WAIT;
    c->system = true;
    for (int y = 4; y <= 28; ++y) {
      // The glass narrows from the caps at rows 4 and 28 to a neck at row 16.
      const int half = y <= 16 ? 2 + (16 - y) * 10 / 12 : 2 + (y - 16) * 10 / 12;
      for (int x = 16 - half; x <= 16 + half; ++x) {
        const bool edge = y == 4 || y == 28 || x == 16 - half || x == 16 + half;
        c->pixels[y * KEST_CURSOR_MAX + x] = edge ? KEST_PIXEL_BLACK : KEST_PIXEL_WHITE;
      }
    }
    return c;
  }();
  return wait;
}

// A handle that is not alive was passed to call. Debug builds stop here, so that the fault shows
// where it happens; release builds let the call fail.
void CatchDeadHandle(const char* call, HCURSOR cursor) {
#ifndef NDEBUG
  std::fprintf(stderr, "kest: %s: cursor handle %p is not alive (destroyed or never made)\n", call,
               static_cast<void*>(cursor));
  std::abort();
#else
  (void)call;
  (void)cursor;
#endif
}

bool IsLive(CursorState& s, HCURSOR cursor) {
  return cursor == WaitCursor() || s.live.count(cursor) != 0;
}

HCURSOR Register(CursorState& s, KestCursor* cursor) {
  try {
    s.live.insert(cursor);
    return cursor;
  } catch (...) {
    delete cursor;
    return nullptr;
  }
}

}  // namespace

HCURSOR LoadCursorW(HINSTANCE instance, UINT id) {
  if (!instance) return id == IDC_WAIT ? const_cast<HCURSOR>(WaitCursor()) : nullptr;
  const KestCursorResource* res = kest::FindCursorResource(instance, id);
  if (!res) return nullptr;
  auto* cursor = new (std::nothrow) KestCursor;
  if (!cursor) return nullptr;
  if (!Decode(*res, cursor)) {
    delete cursor;
    return nullptr;
  }
  CursorState& s = State();
  std::lock_guard lock(s.mutex);
  return Register(s, cursor);
}

HCURSOR CopyIcon(HCURSOR cursor) {
  if (!cursor) return nullptr;
  CursorState& s = State();
  std::lock_guard lock(s.mutex);
  if (!IsLive(s, cursor)) {
    CatchDeadHandle("CopyIcon", cursor);
    return nullptr;
  }
  auto* copy = new (std::nothrow) KestCursor(*cursor);
  if (!copy) return nullptr;
  copy->system = false;
  return Register(s, copy);
}

BOOL DestroyCursor(HCURSOR cursor) {
  if (!cursor) return 0;
  CursorState& s = State();
  std::lock_guard lock(s.mutex);
  if (cursor == WaitCursor()) return 0;
  if (!s.live.erase(cursor)) {
    CatchDeadHandle("DestroyCursor", cursor);
    return 0;
  }
  if (s.current == cursor) s.current = nullptr;
  delete cursor;
  return 1;
}

HCURSOR SetCursor(HCURSOR cursor) {
  CursorState& s = State();
  std::lock_guard lock(s.mutex);
  if (cursor && !IsLive(s, cursor)) {
    CatchDeadHandle("SetCursor", cursor);
    return nullptr;
  }
  HCURSOR previous = s.current;
  s.current = cursor;
  try {
    s.history.push_back({cursor, cursor ? cursor->resource_id : 0});
  } catch (...) {
    // The history is for observers; the cursor is set all the same.
  }
  return previous;
}

namespace kest {

HCURSOR CurrentCursor() noexcept {
  CursorState& s = State();
  std::lock_guard lock(s.mutex);
  return s.current;
}

std::vector<CursorChange> CursorHistory() {
  CursorState& s = State();
  std::lock_guard lock(s.mutex);
  return s.history;
}

void ClearCursorHistory() noexcept {
  CursorState& s = State();
  std::lock_guard lock(s.mutex);
  s.history.clear();
}

size_t LiveCursorCount() noexcept {
  CursorState& s = State();
  std::lock_guard lock(s.mutex);
  return s.live.size();
}

bool IsLiveCursor(HCURSOR cursor) noexcept {
  if (!cursor) return false;
  CursorState& s = State();
  std::lock_guard lock(s.mutex);
  return IsLive(s, cursor);
}

}  // namespace kest
