// The module's resource set, to which its instance handle points.
#include "module/resources.h"

#include "module/resources/resource_contents.h"

namespace kest::edit {

HINSTANCE ModuleResources() noexcept {
  // Made on first use: the table sizes are defined in other files.
  static const std::span<const KestScriptResource> scripts = ModuleScripts();
  static const KestInstance instance{"KestEdit",         LANG_CHINESE_PRC, kModuleStrings,
                                     kModuleStringCount, kModuleCursors,   kModuleCursorCount,
                                     scripts.data(),     scripts.size()};
  return &instance;
}

}  // namespace kest::edit
