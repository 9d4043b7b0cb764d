// Error reporting: a failure the user should learn of is told to the host through ReportError,
// which loads the message from the module's string table, fills in the source file and line, and
// hands the text, the level and the code to FireKestLog. The caller then returns its own code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kestrt/types.h"

namespace kest::edit {

// Bits 16-23 hold the module code 0x31, bits 8-15 the reporting component, bits 0-7 the error.
constexpr LONG EDIT_MODULE_CODE = 0x31;
constexpr LONG MAKE_EDIT_ERROR(LONG component, LONG error) {
  return (EDIT_MODULE_CODE << 16) | ((component & 0xFF) << 8) | (error & 0xFF);
}

constexpr LONG REPORT_LEVEL_ERROR = 2;

// Component codes of the reporting classes.
constexpr LONG COMP_EDITUSE = 0x00;
constexpr LONG COMP_EDITPROVIDER = 0x01;
constexpr LONG COMP_OPERATIONSTACK = 0x03;
constexpr LONG COMP_ACTIONCURSORS = 0x04;
constexpr LONG COMP_DRAWSYMBOLS = 0x05;
constexpr LONG COMP_LINETOOL = 0x10;
constexpr LONG COMP_ARCTOOL = 0x11;
constexpr LONG COMP_ENVELOPETOOL = 0x12;
constexpr LONG COMP_MODIFYGEOMETRYTOOL = 0x13;
constexpr LONG COMP_CREATEFEATURETOOL = 0x14;
constexpr LONG COMP_MODIFYFEATURETOOL = 0x15;
constexpr LONG COMP_SELECTFEATURETOOL = 0x16;
constexpr LONG COMP_BUILDBYPOINTTOOL = 0x17;
constexpr LONG COMP_AGGREGATETOOL = 0x18;
constexpr LONG COMP_TOPOEDITTOOL = 0x19;

// Error numbers; each always goes with the message id beside it.
constexpr LONG ERR_OTHER_DB_EDITING = 0x01;      // message 101
constexpr LONG ERR_NOT_EDITING = 0x03;           // message 103
constexpr LONG ERR_WRONG_INDEX = 0x04;           // message 104
constexpr LONG ERR_LAYER_NOT_IN_EDIT_DB = 0x05;  // message 105
constexpr LONG ERR_EDITED_LAYER_REMOVE = 0x06;   // message 106
constexpr LONG ERR_CREATE_OBJECT = 0x08;         // message 108
constexpr LONG ERR_INIT_INPUT = 0x09;            // message 113
constexpr LONG ERR_TOOL_ACTIVE = 0x0A;           // message 116
constexpr LONG ERR_NO_MAP = 0x0B;                // message 117
constexpr LONG ERR_NO_CURRENT_LAYER = 0x0C;      // message 121
constexpr LONG ERR_EDITING_REQUIRED = 0x0D;      // message 122
constexpr LONG ERR_NO_INPUT = 0x0E;              // message 123
constexpr LONG ERR_TOPO_BUILD = 0x0F;            // message 152
constexpr LONG ERR_TOPO_REPLACE = 0x10;          // message 153
constexpr LONG ERR_CREATE_FEATURE = 0x11;        // message 156
constexpr LONG ERR_SAVE_FEATURE = 0x12;          // message 157

// The message id that goes with an error number (0 for a number that has none).
unsigned MessageIdForError(LONG error) noexcept;

// Never fails towards its caller and changes none of its state.
void ReportError(const char* sourceFile, unsigned messageId, LONG level, LONG code,
                 int line) noexcept;

// The buffer sizes of a report: the loaded message and the formatted text, each counting its
// terminator, in UTF-8 bytes.
constexpr size_t kReportMessageSize = 512;
constexpr size_t kReportTextSize = 1024;

// The length of the longest prefix of text of at most limit bytes that does not end inside a
// UTF-8 character.
size_t Utf8CutLength(std::string_view text, size_t limit) noexcept;

// The message format filled in: each %s becomes file, each %d line and %% a percent sign; any
// other % is kept as it is.
std::string FormatReportText(std::string_view format, std::string_view file, int line);

// Reports error `error` of component `component` from the current file and line, with the
// message that goes with the error and level 2.
#define KEST_REPORT(component, error)                                              \
  ::kest::edit::ReportError(__FILE_NAME__, ::kest::edit::MessageIdForError(error), \
                            ::kest::edit::REPORT_LEVEL_ERROR,                      \
                            ::kest::edit::MAKE_EDIT_ERROR(component, error), __LINE__)

}  // namespace kest::edit
