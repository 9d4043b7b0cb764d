// String tables and registry scripts of a library's resource set.
#include "kestrt/resources.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "kestrt/automation.h"

namespace {

// Finds strings, registry scripts and cursors by id with linear scans over the tables of an
// instance, where the first match wins. The string loaders share one lookup, which passes over
// entries without text, and then copy the UTF-8 text or convert it to UTF-16. The two buffer
// versions cut long text on a character boundary and terminate it.
const KestStringResource* FindString(HINSTANCE instance, UINT id) noexcept {
  if (!instance || !instance->strings) return nullptr;
  for (size_t i = 0; i < instance->string_count; ++i)
    if (instance->strings[i].id == id && instance->strings[i].text) return &instance->strings[i];
  return nullptr;
}

bool IsHighSurrogate(char16_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}
bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

// Returns the number of units copied without the terminator. Zero can mean a missing or an empty
// string; HasResourceString tells them apart.
int LoadStringW(HINSTANCE instance, UINT id, OLECHAR* buffer, int size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = 0;
  const KestStringResource* entry = FindString(instance, id);
  if (!entry) return 0;
  // An exception from the conversion must not leave this function; the buffer then still holds the
  // empty string set above.
  try {
    const std::u16string text = kest::Utf8ToUtf16(entry->text);
    size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    // A cut between the two halves of a surrogate pair drops the first half too.
    if (n < text.size() && n > 0 && IsHighSurrogate(text[n - 1])) --n;
    std::memcpy(buffer, text.data(), n * sizeof(OLECHAR));
    buffer[n] = 0;
    return static_cast<int>(n);
  } catch (...) {
    return 0;
  }
}

int LoadStringA(HINSTANCE instance, UINT id, char* buffer, int size) {
  if (!buffer || size < 1) return 0;
  buffer[0] = 0;
  const KestStringResource* entry = FindString(instance, id);
  if (!entry) return 0;
  const std::string_view text(entry->text);
  // One byte is kept for the terminator. With size 3 and the three bytes of "aé", n starts at 2,
  // inside the é, and backs off to 1, leaving "a".
  size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
  // Back off to the start of the character the cut would split.
  if (n < text.size())
    while (n > 0 && IsContinuationByte(text[n])) --n;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = 0;
  return static_cast<int>(n);
}

namespace kest {

std::u16string LoadResourceString(HINSTANCE instance, UINT id) {
  const KestStringResource* entry = FindString(instance, id);
  return entry ? Utf8ToUtf16(entry->text) : std::u16string();
}

bool HasResourceString(HINSTANCE instance, UINT id) noexcept {
  return FindString(instance, id) != nullptr;
}

// Unlike FindString, this stops at the first matching id even if its text is null. The pointer
// refers to the table's own text, not a copy.
const char* FindRegistryScript(HINSTANCE instance, UINT id) noexcept {
  if (!instance || !instance->scripts) return nullptr;
  for (size_t i = 0; i < instance->script_count; ++i)
    if (instance->scripts[i].id == id) return instance->scripts[i].text;
  return nullptr;
}

const KestCursorResource* FindCursorResource(HINSTANCE instance, UINT id) noexcept {
  if (!instance || !instance->cursors) return nullptr;
  for (size_t i = 0; i < instance->cursor_count; ++i)
    if (instance->cursors[i].id == id) return &instance->cursors[i];
  return nullptr;
}

}  // namespace kest
