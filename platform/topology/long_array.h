// VT_ARRAY|VT_I4 lists handed out by the topology component.
#pragma once

#include <vector>

#include "kestrt/automation.h"

namespace kest::platform::topology {

// A new one-dimensional VT_I4 array of values (lower bound 0) in out, cleared first.
HRESULT MakeLongArray(const std::vector<LONG>& values, kest::Variant* out);

// Moves what from holds into the caller's variant to (whose content is cleared first); from is
// left empty. Used once every out-value is ready. A variant that cannot be cleared (a locked
// array) gives its failure and is left as it was.
HRESULT HandOver(kest::Variant* from, VARIANT* to);

}  // namespace kest::platform::topology
