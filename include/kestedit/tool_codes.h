// The codes a host exchanges with the tools: the mouse buttons, shift states and key codes the
// tools read from IEditTool's input methods, and the codes of the error reports the module hands
// to the support library's FireKestLog.
#pragma once

#include "kestrt/types.h"

// --- Input. Buttons and shift states are compared for equality: Ctrl together with another
// modifier is not kShiftCtrl.
constexpr SHORT kButtonNone = 0;  // a move with no button held
constexpr SHORT kButtonLeft = 1;
constexpr SHORT kButtonRight = 2;
constexpr SHORT kShiftNone = 0;
constexpr SHORT kShiftCtrl = 2;  // the Ctrl key alone
// Virtual-key codes.
constexpr SHORT kKeyEnter = 13;  // finishes the tool's work
constexpr SHORT kKeyCtrl = 17;   // switches the select-feature tool between moving and selecting
constexpr SHORT kKeyEsc = 27;    // cancels the part or gesture in progress
constexpr SHORT kKeyN = 78;      // the topology tool: a new vertex on the selected edges

// --- Reports. A report's code holds the module 0x31 in bits 16-23, the reporting component in
// bits 8-15 and the error number in bits 0-7; every report has the level kReportLevel.
constexpr LONG kReportModule = 0x31;
constexpr LONG kReportLevel = 2;

// The reporting components.
constexpr LONG kReportEditUse = 0x00;
constexpr LONG kReportEditProvider = 0x01;
constexpr LONG kReportOperationStack = 0x03;
constexpr LONG kReportActionCursors = 0x04;
constexpr LONG kReportDrawSymbols = 0x05;
constexpr LONG kReportLineTool = 0x10;
constexpr LONG kReportArcTool = 0x11;
constexpr LONG kReportEnvelopeTool = 0x12;
constexpr LONG kReportModifyGeometryTool = 0x13;
constexpr LONG kReportCreateFeatureTool = 0x14;
constexpr LONG kReportModifyFeatureTool = 0x15;
constexpr LONG kReportSelectFeatureTool = 0x16;
constexpr LONG kReportBuildByPointTool = 0x17;
constexpr LONG kReportAggregateTool = 0x18;
constexpr LONG kReportTopoEditTool = 0x19;

// The error numbers; each always goes with one message (its string id beside it).
constexpr LONG kReportOtherDatabaseEditing = 0x01;  // 101: another database is being edited
constexpr LONG kReportNotEditing = 0x03;            // 103: editing has not been started
constexpr LONG kReportWrongIndex = 0x04;            // 104: an index outside the list
constexpr LONG kReportLayerNotInDatabase = 0x05;    // 105: the layer is not of the edit database
constexpr LONG kReportEditedLayerRemoved = 0x06;    // 106: an edited layer cannot be removed
constexpr LONG kReportCreateObject = 0x08;          // 108: an object could not be created
constexpr LONG kReportBadInput = 0x09;              // 113: the input makes no sketch
constexpr LONG kReportToolActive = 0x0A;            // 116: the tool is active already
constexpr LONG kReportNoMap = 0x0B;                 // 117: the provider gives no map
constexpr LONG kReportNoCurrentLayer = 0x0C;        // 121: there is no current layer
constexpr LONG kReportEditingRequired = 0x0D;       // 122: editing must be started
constexpr LONG kReportNoInput = 0x0E;               // 123: the tool needs input geometries
constexpr LONG kReportTopologyBuild = 0x0F;         // 152: the topology could not be built
constexpr LONG kReportTopologyReplace = 0x10;       // 153: an edit of the topology was refused
constexpr LONG kReportCreateFeature = 0x11;         // 156: a feature could not be created
constexpr LONG kReportSaveFeature = 0x12;           // 157: an edit could not be stored

// The code of a report of error `error` by component `component`.
constexpr LONG KestReportCode(LONG component, LONG error) {
  return (kReportModule << 16) | ((component & 0xFF) << 8) | (error & 0xFF);
}
