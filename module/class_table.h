// The module's class table: sixteen classes in registration order.
#pragma once

#include <span>

#include "kestrt/module.h"

namespace kest::edit {

std::span<const kest::ClassEntry> ModuleClassTable() noexcept;

// Creator functions, one per class, defined beside each class. A class that is not built yet
// leaves its creator undefined (a weak reference, null), so its table entry has no creator.
#define KEST_EDIT_CREATOR(name) \
  __attribute__((weak)) HRESULT Create##name(IUnknown* outer, REFIID iid, void** ppv) noexcept
KEST_EDIT_CREATOR(EditProvider);
KEST_EDIT_CREATOR(OperationStack);
KEST_EDIT_CREATOR(LineTool);
KEST_EDIT_CREATOR(ArcTool);
KEST_EDIT_CREATOR(EnvelopeTool);
KEST_EDIT_CREATOR(ModifyGeometryTool);
KEST_EDIT_CREATOR(CreateFeatureTool);
KEST_EDIT_CREATOR(ModifyFeatureTool);
KEST_EDIT_CREATOR(SelectFeatureTool);
KEST_EDIT_CREATOR(ActionCursors);
KEST_EDIT_CREATOR(DrawSymbols);
KEST_EDIT_CREATOR(BuildByPointTool);
KEST_EDIT_CREATOR(AggregateTool);
KEST_EDIT_CREATOR(SnapCache);
KEST_EDIT_CREATOR(SystemSnap);
KEST_EDIT_CREATOR(TopoEditTool);
#undef KEST_EDIT_CREATOR

}  // namespace kest::edit
