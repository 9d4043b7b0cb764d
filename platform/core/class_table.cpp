#include "core/class_table.h"

#include <vector>

namespace kest::platform {

std::span<const kest::ClassEntry> PlatformClassTable() noexcept {
  // Built once, on first use; the parts are constant tables of their components.
  static const std::vector<kest::ClassEntry> table = [] {
    std::vector<kest::ClassEntry> all;
    for (auto part : {GeometryClasses, DataClasses, DisplayClasses, TopologyClasses}) {
      for (const kest::ClassEntry& e : part()) all.push_back(e);
    }
    return all;
  }();
  return table;
}

}  // namespace kest::platform
