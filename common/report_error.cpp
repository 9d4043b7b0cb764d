/*
 * Turns an error number into a message id and a failure into a log entry for the host. ReportError
 * loads the message as a format, FormatReportText puts the file and line into it, Utf8CutLength
 * bounds the result, and the text goes out as UTF-16 with the level and code.
 */
#include "common/report_error.h"

#include <string>

#include "common/resources.h"
#include "kestplatform/support.h"
#include "kestrt/automation.h"
#include "kestrt/resources.h"

namespace kest::edit {

// An error number without a case here is still reported by KEST_REPORT, but with message id 0.
unsigned MessageIdForError(LONG error) noexcept {
  switch (error) {
    case ERR_OTHER_DB_EDITING:
      return IDS_MSG_OTHER_DB_EDITING;
    case ERR_NOT_EDITING:
      return IDS_MSG_NOT_EDITING;
    case ERR_WRONG_INDEX:
      return IDS_MSG_WRONG_INDEX;
    case ERR_LAYER_NOT_IN_EDIT_DB:
      return IDS_MSG_LAYER_NOT_IN_EDIT_DB;
    case ERR_EDITED_LAYER_REMOVE:
      return IDS_MSG_EDITED_LAYER_REMOVE;
    case ERR_CREATE_OBJECT:
      return IDS_MSG_CREATE_OBJECT;
    case ERR_INIT_INPUT:
      return IDS_MSG_INIT_INPUT;
    case ERR_TOOL_ACTIVE:
      return IDS_MSG_TOOL_ACTIVE;
    case ERR_NO_MAP:
      return IDS_MSG_NO_MAP;
    case ERR_NO_CURRENT_LAYER:
      return IDS_MSG_NO_CURRENT_LAYER;
    case ERR_EDITING_REQUIRED:
      return IDS_MSG_EDITING_REQUIRED;
    case ERR_NO_INPUT:
      return IDS_MSG_NO_INPUT;
    case ERR_TOPO_BUILD:
      return IDS_MSG_TOPO_BUILD;
    case ERR_TOPO_REPLACE:
      return IDS_MSG_TOPO_REPLACE;
    case ERR_CREATE_FEATURE:
      return IDS_MSG_CREATE_FEATURE;
    case ERR_SAVE_FEATURE:
      return IDS_MSG_SAVE_FEATURE;
    default:
      return 0;
  }
}

// Steps back from the limit while the first byte to be dropped is a continuation byte. For the
// bytes 61 C3 A9 and limit 2, A9 would be cut off from C3, so the result is 1.
size_t Utf8CutLength(std::string_view text, size_t limit) noexcept {
  if (text.size() <= limit) return text.size();
  // A character has at most three continuation bytes; a longer run is malformed and cut anywhere.
  size_t n = limit;
  for (int back = 0; back < 3 && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80;
       ++back)
    --n;
  if (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) return limit;
  return n;
}

std::string FormatReportText(std::string_view format, std::string_view file, int line) {
  std::string out;
  out.reserve(format.size() + file.size() + 12);
  for (size_t i = 0; i < format.size(); ++i) {
    const char next = i + 1 < format.size() ? format[i + 1] : '\0';
    if (format[i] != '%' || (next != 's' && next != 'd' && next != '%')) {
      out += format[i];
      continue;
    }
    if (next == 's')
      out += file;
    else if (next == 'd')
      out += std::to_string(line);
    else
      out += '%';
    // Skips the second character of the pair, so %%s gives a literal %s and not the file name.
    ++i;
  }
  return out;
}

void ReportError(const char* sourceFile, unsigned messageId, LONG level, LONG code,
                 int line) noexcept {
  // Building the strings can throw, and an exception leaving this noexcept function would end the
  // process.
  try {
    char message[kReportMessageSize];
    // A message missing from the table leaves the text empty; the code still reaches the host.
    (void)LoadStringA(ModuleInstance(), messageId, message, static_cast<int>(sizeof message));
    std::string text = FormatReportText(message, sourceFile ? sourceFile : "", line);
    // Cut before the conversion, at 1023 bytes at most, so that Utf8ToUtf16 is not handed half a
    // character.
    text.resize(Utf8CutLength(text, kReportTextSize - 1));
    const std::u16string wide = Utf8ToUtf16(text);
    FireKestLog(wide.c_str(), level, code);
  } catch (...) {
    // The reporter never fails towards its caller; a report that cannot be built is dropped.
  }
}

}  // namespace kest::edit
