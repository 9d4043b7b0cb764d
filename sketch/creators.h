// The creator functions of the classes of the sketch tools, one per class, defined beside each
// class; the module's class table refers to each.
#pragma once

#include "kestrt/unknown.h"

namespace kest::edit {

HRESULT CreateLineTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateArcTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateEnvelopeTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateModifyGeometryTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
