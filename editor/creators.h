// The creator functions of the classes of the edit session and undo, one per class, defined beside
// each class; the module's class table refers to each.
#pragma once

#include "kestrt/unknown.h"

namespace kest::edit {

HRESULT CreateEditProvider(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateOperationStack(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateActionCursors(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateDrawSymbols(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
