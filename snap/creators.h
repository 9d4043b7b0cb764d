// The creator functions of the classes of snapping, one per class, defined beside each class; the
// module's class table refers to each.
#pragma once

#include "kestrt/unknown.h"

namespace kest::edit {

HRESULT CreateSnapCache(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateSystemSnap(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::edit
