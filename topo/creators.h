// The creator functions of the classes of the topology edit, one per class, defined beside each
// class; the module's class table refers to each.
#pragma once

#include "kestrt/unknown.h"

namespace kest::edit {

HRESULT CreateTopoEditTool(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
