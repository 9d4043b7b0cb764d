// The platform library's class table, assembled from the tables of its components. Each
// component folder defines its own function below, beside its classes; a missing one fails the
// link.
#pragma once

#include <span>

#include "kestrt/module.h"

namespace kest::platform {

// Every class of the library: geometry, data, display, topology, in that order.
std::span<const kest::ClassEntry> PlatformClassTable() noexcept;

// One table per component, each entry with a creator of the form
//   HRESULT CreateX(IUnknown* outer, REFIID iid, void** ppv) noexcept
//   { return kest::CreateComObject<CX>(outer, iid, ppv); }
// The name of an entry is registered as the ProgIDs KestPlatform.<name>.1 and KestPlatform.<name>.
std::span<const kest::ClassEntry> GeometryClasses() noexcept;
std::span<const kest::ClassEntry> DataClasses() noexcept;
std::span<const kest::ClassEntry> DisplayClasses() noexcept;
std::span<const kest::ClassEntry> TopologyClasses() noexcept;

}  // namespace kest::platform
