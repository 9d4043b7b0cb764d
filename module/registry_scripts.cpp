// The registry scripts: one per class of the class table, plus one for the feature-collection
// class that the module never runs. Every script has the same form (two ProgIDs and the class
// key), so each is written from the class's name and id. %MODULE% is replaced by the module's
// full path.
#include <string>
#include <string_view>
#include <vector>

#include "common/resources.h"
#include "kestedit/ids.h"
#include "kestrt/guid.h"
#include "module/class_table.h"
#include "module/resources.h"

namespace kest::edit {
namespace {

// The type library every class key names, spelled as it has always been registered.
constexpr std::string_view kTypeLib = "{C39B17B0-D636-4d25-B893-E87378BCD7E5}";

// The classes whose key also carries an empty Programmable key, by script id.
constexpr UINT kProgrammableScripts[] = {142, 149};

bool IsProgrammable(UINT script) {
  for (UINT id : kProgrammableScripts) {
    if (id == script) return true;
  }
  return false;
}

// The script of one class: KestEditor.<name>.1 and KestEditor.<name> pointing at the class id,
// and the class key with its ProgIDs, in-process server (both threading models) and type library.
std::string ClassScript(std::string_view name, std::string_view clsid, bool programmable) {
  const std::string n(name);
  const std::string id(clsid);
  const std::string desc = "'" + n + " Class'";
  std::string s = "HKCR\n{\n";
  s += "\tKestEditor." + n + ".1 = s " + desc + "\n\t{\n";
  s += "\t\tCLSID = s '" + id + "'\n\t}\n";
  s += "\tKestEditor." + n + " = s " + desc + "\n\t{\n";
  s += "\t\tCLSID = s '" + id + "'\n";
  s += "\t\tCurVer = s 'KestEditor." + n + ".1'\n\t}\n";
  s += "\tNoRemove CLSID\n\t{\n";
  s += "\t\tForceRemove " + id + " = s " + desc + "\n\t\t{\n";
  s += "\t\t\tProgID = s 'KestEditor." + n + ".1'\n";
  s += "\t\t\tVersionIndependentProgID = s 'KestEditor." + n + "'\n";
  s += "\t\t\tInprocServer32 = s '%MODULE%'\n\t\t\t{\n";
  s += "\t\t\t\tval ThreadingModel = s 'Both'\n\t\t\t}\n";
  s += "\t\t\t'TypeLib' = s '" + std::string(kTypeLib) + "'\n";
  if (programmable) s += "\t\t\t'Programmable'\n";
  s += "\t\t}\n\t}\n}\n";
  return s;
}

struct ScriptSet {
  std::vector<std::string> texts;
  std::vector<KestScriptResource> resources;
};

ScriptSet MakeScripts() {
  ScriptSet set;
  const auto classes = ModuleClassTable();
  set.texts.reserve(classes.size() + 1);
  for (const kest::ClassEntry& c : classes) {
    set.texts.push_back(
        ClassScript(c.name, FormatGuid(*c.clsid), IsProgrammable(c.registryScript)));
    set.resources.push_back({c.registryScript, nullptr});
  }
  set.texts.push_back(ClassScript("FeatureCollection", FormatGuid(CLSID_FeatureCollection), false));
  set.resources.push_back({IDR_FEATURE_COLLECTION, nullptr});
  // The texts no longer move: point at them.
  for (size_t i = 0; i < set.texts.size(); ++i) set.resources[i].text = set.texts[i].c_str();
  return set;
}

}  // namespace

std::span<const KestScriptResource> ModuleScripts() noexcept {
  // Written on first use, by the first thread that asks.
  static const ScriptSet set = MakeScripts();
  return set.resources;
}

}  // namespace kest::edit
