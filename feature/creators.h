// The creator functions of the classes of the feature tools, one per class, defined beside each
// class; the module's class table refers to each.
#pragma once

#include "kestrt/unknown.h"

namespace kest::edit {

HRESULT CreateCreateFeatureTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateModifyFeatureTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateSelectFeatureTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateBuildByPointTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateAggregateTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
