// The ids of the module's resource set (string table, cursor resources and registry scripts, all
// in the language 2052; their contents are in module/resources/). ModuleInstance() is the module's
// instance handle, from which every string and cursor is loaded (LoadStringW, LoadCursorW of
// kestrt/resources.h).
#pragma once

#include "kestrt/resources.h"

namespace kest::edit {

// The instance handle the module object was given when the library was loaded (null before).
HINSTANCE ModuleInstance() noexcept;

// String ids. Messages end with the location clause (a %s for the source file, a %d for the line).
constexpr UINT IDS_MODULE_NAME = 100;
constexpr UINT IDS_MSG_OTHER_DB_EDITING = 101;
constexpr UINT IDS_MSG_DB_ALREADY_EDITING = 102;  // never reported
constexpr UINT IDS_MSG_NOT_EDITING = 103;
constexpr UINT IDS_MSG_WRONG_INDEX = 104;
constexpr UINT IDS_MSG_LAYER_NOT_IN_EDIT_DB = 105;
constexpr UINT IDS_MSG_EDITED_LAYER_REMOVE = 106;
constexpr UINT IDS_MSG_INVALID_OPERATION = 107;  // never reported
constexpr UINT IDS_MSG_CREATE_OBJECT = 108;
constexpr UINT IDS_MSG_INIT_INPUT = 113;
constexpr UINT IDS_MSG_TOOL_ACTIVE = 116;
constexpr UINT IDS_MSG_NO_MAP = 117;
constexpr UINT IDS_MSG_NO_CURRENT_LAYER = 121;
constexpr UINT IDS_MSG_EDITING_REQUIRED = 122;
constexpr UINT IDS_MSG_NO_INPUT = 123;
constexpr UINT IDS_MSG_TOPO_BUILD = 152;
constexpr UINT IDS_MSG_TOPO_REPLACE = 153;
constexpr UINT IDS_MSG_CREATE_FEATURE = 156;
constexpr UINT IDS_MSG_SAVE_FEATURE = 157;
constexpr UINT IDS_MSG_DELETE_FEATURE = 158;  // never reported

// Symbol key names.
constexpr UINT IDS_START_VERTEX_SYMBOL = 109;
constexpr UINT IDS_END_VERTEX_SYMBOL = 110;
constexpr UINT IDS_LINE_SYMBOL = 112;
constexpr UINT IDS_VERTEX_SYMBOL = 118;
constexpr UINT IDS_FILL_SYMBOL = 144;
constexpr UINT IDS_RUBBER_VERTEX_SYMBOL = 146;
constexpr UINT IDS_RUBBER_LINE_SYMBOL = 147;
constexpr UINT IDS_RUBBER_FILL_SYMBOL = 148;

// Cursor key names.
constexpr UINT IDS_DRAW_CURSOR = 111;
constexpr UINT IDS_MOVE_OBJECT_CURSOR = 132;
constexpr UINT IDS_MOVE_VERTEX_CURSOR = 133;
constexpr UINT IDS_SELECT_CURSOR = 141;
constexpr UINT IDS_ROTATE_CURSOR = 145;
constexpr UINT IDS_AGGREGATE_CURSOR = 151;
constexpr UINT IDS_WAIT_CURSOR = 155;

// Tool names and categories.
constexpr UINT IDS_ARC_TOOL = 114;
constexpr UINT IDS_CREATE_FEATURE_TOOL = 119;
constexpr UINT IDS_MODIFY_TOOL = 130;
constexpr UINT IDS_BUILD_BY_POINT_TOOL = 134;
constexpr UINT IDS_MODIFY_FEATURE_TOOL = 136;
constexpr UINT IDS_LINE_TOOL = 137;
constexpr UINT IDS_ENVELOPE_TOOL = 138;
constexpr UINT IDS_SELECT_FEATURE_TOOL = 140;
constexpr UINT IDS_AGGREGATE_TOOL = 142;
constexpr UINT IDS_TOPO_EDIT_TOOL = 150;
constexpr UINT IDS_SKETCH_TOOL_CATEGORY = 115;
constexpr UINT IDS_FEATURE_TOOL_CATEGORY = 120;
constexpr UINT IDS_FACE_TOOL_CATEGORY = 135;

// Operation names.
constexpr UINT IDS_OP_POINT_TO_MULTIPOINT = 124;
constexpr UINT IDS_OP_ADD_MULTIPOINT_POINT = 125;
constexpr UINT IDS_OP_DELETE_MULTIPOINT_POINT = 126;
constexpr UINT IDS_OP_DELETE_VERTEX = 127;
constexpr UINT IDS_OP_INSERT_VERTEX = 128;
constexpr UINT IDS_OP_MOVE_VERTEX = 129;
constexpr UINT IDS_OP_MOVE_SKETCH = 131;
constexpr UINT IDS_OP_MERGE_NODES = 143;
constexpr UINT IDS_OP_MOVE_FEATURES = 149;

// Progress text of the topology build.
constexpr UINT IDS_TOPO_PROGRESS = 154;

// Cursor resources (group-cursor ids).
constexpr UINT IDC_DRAW_CURSOR = 202;
constexpr UINT IDC_SELECT_CURSOR = 204;
constexpr UINT IDC_MOVE_VERTEX_CURSOR = 205;
constexpr UINT IDC_AGGREGATE_CURSOR = 207;
constexpr UINT IDC_MOVE_OBJECT_CURSOR = 211;
constexpr UINT IDC_ROTATE_CURSOR = 212;
constexpr UINT IDC_HOURGLASS_CURSOR = 218;  // loaded by nothing: the wait cursor is the system's

// The registry script of the feature-collection class, which the module never runs (the class
// scripts' ids are in the class table).
constexpr UINT IDR_FEATURE_COLLECTION = 112;

}  // namespace kest::edit
