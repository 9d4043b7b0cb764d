/*
 * Lists the classes the module can create, pairing each class id with its creator, and feeds both
 * the module object at load and the generated registry scripts.
 */
#include "module/class_table.h"

#include "kestedit/ids.h"

namespace kest::edit {

std::span<const kest::ClassEntry> ModuleClassTable() noexcept {
  // A local static is ready at the first call, even from another file's global constructor. Each
  // name becomes a ProgID (LineTool gives KestEditor.LineTool.1); script ids must stay distinct
  // and avoid 112, which MakeScripts adds for FeatureCollection.
  static const kest::ClassEntry table[] = {
      {&CLSID_EditProvider, CreateEditProvider, "EditProvider", 101},
      {&CLSID_OperationStack, CreateOperationStack, "OperationStack", 102},
      {&CLSID_LineTool, CreateLineTool, "LineTool", 103},
      {&CLSID_ArcTool, CreateArcTool, "ArcTool", 104},
      {&CLSID_EnvelopeTool, CreateEnvelopeTool, "EnvelopeTool", 105},
      {&CLSID_ModifyGeometryTool, CreateModifyGeometryTool, "ModifyGeometryTool", 106},
      {&CLSID_CreateFeatureTool, CreateCreateFeatureTool, "CreateFeatureTool", 107},
      {&CLSID_ModifyFeatureTool, CreateModifyFeatureTool, "ModifyFeatureTool", 108},
      {&CLSID_SelectFeatureTool, CreateSelectFeatureTool, "SelectFeatureTool", 109},
      {&CLSID_ActionCursors, CreateActionCursors, "ActionCursors", 110},
      {&CLSID_DrawSymbols, CreateDrawSymbols, "DrawSymbols", 111},
      {&CLSID_BuildByPointTool, CreateBuildByPointTool, "BuildByPointTool", 124},
      {&CLSID_AggregateTool, CreateAggregateTool, "AggregateTool", 142},
      {&CLSID_SnapCache, CreateSnapCache, "SnapCache", 145},
      {&CLSID_SystemSnap, CreateSystemSnap, "SystemSnap", 146},
      {&CLSID_TopoEditTool, CreateTopoEditTool, "TopoEditTool", 149},
  };
  // The span only views the table, whose static storage keeps it valid after the return.
  return table;
}

}  // namespace kest::edit
