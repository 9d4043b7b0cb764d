/*
 * Generates one registry script per entry of the class table and hands them all to the registrar
 * in a single call, for installing and uninstalling alike. The library's path travels separately
 * as the MODULE replacement, so the generated text carries only the placeholder.
 */
#include "core/registry_script.h"

#include <string_view>
#include <vector>

#include "core/class_table.h"
#include "kestrt/guid.h"
#include "kestrt/registrar.h"

namespace kest::platform {

std::string ClassRegistryScript(const kest::ClassEntry& entry) {
  const std::string name = entry.name;
  const std::string clsid = kest::FormatGuid(*entry.clsid);
  const std::string progid = "KestPlatform." + name;
  const std::string versioned = progid + ".1";
  const std::string title = name + " Class";
  std::string s;
  s += "HKCR\n{\n";
  s += "  " + versioned + " = s '" + title + "'\n  {\n";
  s += "    CLSID = s '" + clsid + "'\n  }\n";
  s += "  " + progid + " = s '" + title + "'\n  {\n";
  s += "    CLSID = s '" + clsid + "'\n";
  s += "    CurVer = s '" + versioned + "'\n  }\n";
  s += "  NoRemove CLSID\n  {\n";
  s += "    ForceRemove " + clsid + " = s '" + title + "'\n    {\n";
  s += "      ProgID = s '" + versioned + "'\n";
  s += "      VersionIndependentProgID = s '" + progid + "'\n";
  s += "      InprocServer32 = s '%MODULE%'\n      {\n";
  s += "        val ThreadingModel = s 'Both'\n      }\n";
  s += "    }\n  }\n}\n";
  return s;
}

HRESULT RegisterPlatform(bool install) {
  const std::string module = ThisLibraryPath();
  // Without a path nothing is run, in either direction, so no class is registered with an empty
  // server file.
  if (module.empty()) return E_FAIL;
  const kest::RegistryReplacement replacements[] = {{"MODULE", module}};
  // One transaction for every class: all of the library's keys or none.
  std::vector<std::string> texts;
  for (const kest::ClassEntry& e : PlatformClassTable()) texts.push_back(ClassRegistryScript(e));
  // The views point into the strings of texts, so they are taken only once that vector has stopped
  // growing, and texts has to outlive the run.
  const std::vector<std::string_view> scripts(texts.begin(), texts.end());
  return kest::RunRegistryScripts(scripts, install, replacements);
}

}  // namespace kest::platform
