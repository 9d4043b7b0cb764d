// The module's class table: sixteen classes in registration order, each with its creator.
#pragma once

#include <span>

#include "editor/creators.h"
#include "feature/creators.h"
#include "kestrt/module.h"
#include "sketch/creators.h"
#include "snap/creators.h"
#include "topo/creators.h"

namespace kest::edit {

std::span<const kest::ClassEntry> ModuleClassTable() noexcept;

}  // namespace kest::edit
