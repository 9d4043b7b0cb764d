// kestdemo: registers libKestEdit.so into a registry of its own (a temporary directory), lists
// the module's sixteen classes with ProgID and CLSID, creates each class that is built by ProgID
// and prints the module interfaces it answers.
#include <limits.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "kestedit/ids.h"
#include "kestrt/automation.h"
#include "kestrt/creation.h"

extern char** environ;

namespace {

struct ClassName {
  const char* name;
  const CLSID* clsid;
};

const ClassName kClasses[] = {
    {"EditProvider", &CLSID_EditProvider},
    {"OperationStack", &CLSID_OperationStack},
    {"LineTool", &CLSID_LineTool},
    {"ArcTool", &CLSID_ArcTool},
    {"EnvelopeTool", &CLSID_EnvelopeTool},
    {"ModifyGeometryTool", &CLSID_ModifyGeometryTool},
    {"CreateFeatureTool", &CLSID_CreateFeatureTool},
    {"ModifyFeatureTool", &CLSID_ModifyFeatureTool},
    {"SelectFeatureTool", &CLSID_SelectFeatureTool},
    {"ActionCursors", &CLSID_ActionCursors},
    {"DrawSymbols", &CLSID_DrawSymbols},
    {"BuildByPointTool", &CLSID_BuildByPointTool},
    {"AggregateTool", &CLSID_AggregateTool},
    {"SnapCache", &CLSID_SnapCache},
    {"SystemSnap", &CLSID_SystemSnap},
    {"TopoEditTool", &CLSID_TopoEditTool},
};

struct InterfaceName {
  const char* name;
  const IID* iid;
};

const InterfaceName kInterfaces[] = {
    {"IEditProvider", &IID_IEditProvider},
    {"IEditLayers", &IID_IEditLayers},
    {"ISnapAgents", &IID_ISnapAgents},
    {"ISnapLayers", &IID_ISnapLayers},
    {"IOperation", &IID_IOperation},
    {"IOperationStack", &IID_IOperationStack},
    {"IEditTool", &IID_IEditTool},
    {"IMultiTool", &IID_IMultiTool},
    {"ITopoEditTool", &IID_ITopoEditTool},
    {"IActionCursors", &IID_IActionCursors},
    {"IDrawSymbols", &IID_IDrawSymbols},
    {"ISnapCache", &IID_ISnapCache},
    {"ISnapAgent", &IID_ISnapAgent},
    {"ISnapAgent2", &IID_ISnapAgent2},
    {"ISystemSnapAgent", &IID_ISystemSnapAgent},
    {"ISnapAgentProp", &IID_ISnapAgentProp},
    {"ISystemSnapAgentProp", &IID_ISystemSnapAgentProp},
    {"IEditToolEvent", &IID_IEditToolEvent},
};

// Runs a program with arguments (no shell) and waits for it; its exit status, or -1.
int Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The answer of one class created by ProgID: the interfaces it answers, or why it was not made.
std::string Describe(const std::u16string& progid, bool* created) {
  *created = false;
  CLSID clsid;
  HRESULT hr = CLSIDFromProgID(progid.c_str(), &clsid);
  if (FAILED(hr)) return "not registered";
  kest::ComPtr<IUnknown> object;
  hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, object.put_void());
  if (hr == CLASS_E_CLASSNOTAVAILABLE) return "not built yet";
  if (FAILED(hr)) {
    char code[32];
    std::snprintf(code, sizeof code, "creation failed: 0x%08X", static_cast<uint32_t>(hr));
    return code;
  }
  *created = true;
  std::string answered;
  for (const InterfaceName& i : kInterfaces) {
    kest::ComPtr<IUnknown> itf;
    if (SUCCEEDED(object->QueryInterface(*i.iid, itf.put_void())))
      answered += (answered.empty() ? "" : " ") + std::string(i.name);
  }
  return answered.empty() ? "(no module interface)" : answered;
}

}  // namespace

int main() {
  char self[PATH_MAX];
  if (!realpath("/proc/self/exe", self)) {
    std::perror("kestdemo: cannot find itself");
    return 1;
  }
  const std::filesystem::path bin = std::filesystem::path(self).parent_path();
  char library[PATH_MAX];
  if (!realpath((bin.parent_path() / "lib" / "libKestEdit.so").c_str(), library)) {
    std::fprintf(stderr, "kestdemo: libKestEdit.so is not built next to %s\n", bin.c_str());
    return 1;
  }
  char dir[] = "/tmp/kestdemo-XXXXXX";
  if (!mkdtemp(dir)) {
    std::perror("kestdemo: cannot make a temporary directory");
    return 1;
  }
  const std::string registry = std::string(dir) + "/registry";
  setenv("KEST_REGISTRY", registry.c_str(), 1);
  std::printf("KestEdit demo, registry %s\n", registry.c_str());
  std::fflush(stdout);  // before kestreg writes to the same stream

  int status = 1;
  if (Spawn({(bin / "kestreg").string(), "register", library}) != 0) {
    std::fprintf(stderr, "kestdemo: registering %s failed\n", library);
  } else {
    int created_count = 0;
    for (size_t i = 0; i < std::size(kClasses); ++i) {
      OLECHAR* progid = nullptr;
      std::string progid_text = "(no ProgID)";
      std::string answer = "not registered";
      if (SUCCEEDED(ProgIDFromCLSID(*kClasses[i].clsid, &progid)) && progid) {
        progid_text = kest::Utf16ToUtf8(progid);
        bool created = false;
        answer = Describe(progid, &created);
        created_count += created;
        CoTaskMemFree(progid);
      }
      std::printf("%2zu %-31s %s  %s\n", i + 1, progid_text.c_str(),
                  kest::FormatGuid(*kClasses[i].clsid).c_str(), answer.c_str());
    }
    std::printf("%d of %zu classes created\n", created_count, std::size(kClasses));
    status = 0;
  }
  CoFreeUnusedLibraries();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return status;
}
