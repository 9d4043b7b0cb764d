// Creator functions of the topology classes, each defined beside its class.
#pragma once

#include "kestrt/unknown.h"

namespace kest::platform::topology {

HRESULT CreateTopoModel(IUnknown* outer, REFIID iid, void** ppv) noexcept;
HRESULT CreateFaceBuilder(IUnknown* outer, REFIID iid, void** ppv) noexcept;

}  // namespace kest::platform::topology
