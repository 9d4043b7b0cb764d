// Error reporting: a failure the user should learn of is told to the host through ReportError,
// which loads the message from the module's string table, fills in the source file and line, and
// hands the text, the level and the code to FireKestLog. The caller then returns its own code.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "kestedit/tool_codes.h"
#include "kestrt/types.h"

namespace kest::edit {

// The codes are those of the public header (kestedit/tool_codes.h), under the names the module's
// sources use.
constexpr LONG EDIT_MODULE_CODE = kReportModule;
constexpr LONG MAKE_EDIT_ERROR(LONG component, LONG error) {
  return KestReportCode(component, error);
}

constexpr LONG REPORT_LEVEL_ERROR = kReportLevel;

// Component codes of the reporting classes.
constexpr LONG COMP_EDITUSE = kReportEditUse;
constexpr LONG COMP_EDITPROVIDER = kReportEditProvider;
constexpr LONG COMP_OPERATIONSTACK = kReportOperationStack;
constexpr LONG COMP_ACTIONCURSORS = kReportActionCursors;
constexpr LONG COMP_DRAWSYMBOLS = kReportDrawSymbols;
constexpr LONG COMP_LINETOOL = kReportLineTool;
constexpr LONG COMP_ARCTOOL = kReportArcTool;
constexpr LONG COMP_ENVELOPETOOL = kReportEnvelopeTool;
constexpr LONG COMP_MODIFYGEOMETRYTOOL = kReportModifyGeometryTool;
constexpr LONG COMP_CREATEFEATURETOOL = kReportCreateFeatureTool;
constexpr LONG COMP_MODIFYFEATURETOOL = kReportModifyFeatureTool;
constexpr LONG COMP_SELECTFEATURETOOL = kReportSelectFeatureTool;
constexpr LONG COMP_BUILDBYPOINTTOOL = kReportBuildByPointTool;
constexpr LONG COMP_AGGREGATETOOL = kReportAggregateTool;
constexpr LONG COMP_TOPOEDITTOOL = kReportTopoEditTool;

// Error numbers; each always goes with the message id beside it.
constexpr LONG ERR_OTHER_DB_EDITING = kReportOtherDatabaseEditing;    // message 101
constexpr LONG ERR_NOT_EDITING = kReportNotEditing;                   // message 103
constexpr LONG ERR_WRONG_INDEX = kReportWrongIndex;                   // message 104
constexpr LONG ERR_LAYER_NOT_IN_EDIT_DB = kReportLayerNotInDatabase;  // message 105
constexpr LONG ERR_EDITED_LAYER_REMOVE = kReportEditedLayerRemoved;   // message 106
constexpr LONG ERR_CREATE_OBJECT = kReportCreateObject;               // message 108
constexpr LONG ERR_INIT_INPUT = kReportBadInput;                      // message 113
constexpr LONG ERR_TOOL_ACTIVE = kReportToolActive;                   // message 116
constexpr LONG ERR_NO_MAP = kReportNoMap;                             // message 117
constexpr LONG ERR_NO_CURRENT_LAYER = kReportNoCurrentLayer;          // message 121
constexpr LONG ERR_EDITING_REQUIRED = kReportEditingRequired;         // message 122
constexpr LONG ERR_NO_INPUT = kReportNoInput;                         // message 123
constexpr LONG ERR_TOPO_BUILD = kReportTopologyBuild;                 // message 152
constexpr LONG ERR_TOPO_REPLACE = kReportTopologyReplace;             // message 153
constexpr LONG ERR_CREATE_FEATURE = kReportCreateFeature;             // message 156
constexpr LONG ERR_SAVE_FEATURE = kReportSaveFeature;                 // message 157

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
