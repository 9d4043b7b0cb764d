// The module's resource set, to which its instance handle points.
#include "module/resources.h"

namespace kest::edit {

HINSTANCE ModuleInstance() noexcept {
  // Made on first use: the table sizes are defined in other files.
  static const std::span<const KestScriptResource> scripts = ModuleScripts();
  static const KestInstance instance{"KestEdit",         LANG_CHINESE_PRC, kModuleStrings,
                                     kModuleStringCount, kModuleCursors,   kModuleCursorCount,
                                     scripts.data(),     scripts.size()};
  return &instance;
}

}  // namespace kest::edit
