// What registering the module must leave in the registry, written out independently of the
// module's own tables.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace kest::edit::expected {

// name is the part after "KestEditor." in the ProgIDs. clsid is compared as text with formatted
// ids and dump lines, so its braces and upper case matter. script is the id of the class's
// registry script, and programmable adds one more key.
struct ExpectedClass {
  const char* name;
  const char* clsid;
  unsigned script;
  bool programmable;
};

// The sixteen classes in class-table order.
inline const ExpectedClass kExpectedClasses[] = {
    {"EditProvider", "{488397AA-E386-4BA1-85EA-63F403E21A08}", 101, false},
    {"OperationStack", "{231167C4-9B18-4FE0-8B96-2F30D95F1096}", 102, false},
    {"LineTool", "{4E00ED0A-E330-4C61-941E-34ECE1909243}", 103, false},
    {"ArcTool", "{75A4A6EC-EA8C-4863-ABD7-D70FC1530A96}", 104, false},
    {"EnvelopeTool", "{C4EDF188-24FD-4245-91D3-FCE18BA2FB5F}", 105, false},
    {"ModifyGeometryTool", "{5FE55567-D32B-4E95-8C32-2896DF55FD32}", 106, false},
    {"CreateFeatureTool", "{E45AA3F4-6466-4EC2-941C-73AF5EB0EFA1}", 107, false},
    {"ModifyFeatureTool", "{C4EDF188-25FD-4245-91D3-F3338BA2FABC}", 108, false},
    {"SelectFeatureTool", "{B1753918-F65D-4E5D-82D9-8336E8EA53EA}", 109, false},
    {"ActionCursors", "{9803A301-8C7B-4AB7-B721-3591367AAE19}", 110, false},
    {"DrawSymbols", "{830FC57F-D9E1-4B41-BC53-CAEAD97631A3}", 111, false},
    {"BuildByPointTool", "{3EB713FE-E64C-4016-AD00-E59EACA245E6}", 124, false},
    {"AggregateTool", "{659647D3-CE07-4153-900D-78AF947C7F76}", 142, true},
    {"SnapCache", "{C8AA7876-B5FB-48A9-B2EE-A034FF4FA890}", 145, false},
    {"SystemSnap", "{C8AA7877-B5FB-48A9-B2EE-A034FF4FA890}", 146, false},
    {"TopoEditTool", "{34506D29-7F9D-497F-A601-E8C1BDA62FB4}", 149, true},
};

// The keys of one class, as "kestreg dump" lines.
inline std::vector<std::string> ExpectedKeys(const ExpectedClass& c, const std::string& module) {
  // Each line is key|value name|data, with @ for the default value. LineTool, for example, gives
  // "HKCR\KestEditor.LineTool\CurVer|@|KestEditor.LineTool.1". module must be spelled exactly as
  // it was registered, since callers compare whole lines.
  const std::string name = c.name;
  const std::string desc = name + " Class";
  const std::string prog = "HKCR\\KestEditor." + name;
  const std::string key = std::string("HKCR\\CLSID\\") + c.clsid;
  std::vector<std::string> lines = {
      prog + ".1|@|" + desc,
      prog + ".1\\CLSID|@|" + c.clsid,
      prog + "|@|" + desc,
      prog + "\\CLSID|@|" + c.clsid,
      prog + "\\CurVer|@|KestEditor." + name + ".1",
      key + "|@|" + desc,
      key + "\\ProgID|@|KestEditor." + name + ".1",
      key + "\\VersionIndependentProgID|@|KestEditor." + name,
      key + "\\InprocServer32|@|" + module,
      key + "\\InprocServer32|ThreadingModel|Both",
      key + "\\TypeLib|@|{C39B17B0-D636-4d25-B893-E87378BCD7E5}",
  };
  // Both parts after the key are empty: the key exists but holds no value.
  if (c.programmable) lines.push_back(key + "\\Programmable||");
  return lines;
}

// The dump of a registry holding nothing but the module's sixteen classes, sorted as the dump is.
inline std::vector<std::string> ExpectedModuleKeys(const std::string& module) {
  // Eleven lines for each of the sixteen classes and one more for each of the two programmable
  // ones make 178.
  std::vector<std::string> lines;
  for (const ExpectedClass& c : kExpectedClasses) {
    auto keys = ExpectedKeys(c, module);
    lines.insert(lines.end(), keys.begin(), keys.end());
  }
  // Callers compare this list with the dump element by element, so the order counts. Sorting also
  // means that the order within ExpectedKeys does not matter.
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace kest::edit::expected
