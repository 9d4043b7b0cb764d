// The module as a host reaches it, with this program not linked against it: kestreg registers
// libKestEdit.so into a registry of its own, the keys are read back through "kestreg dump", and
// classes are created by ProgID through the registry and dlopen.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "expected_keys.h"
#include "kestrt/automation.h"
#include "kestrt/creation.h"
#include "kestrt/guid.h"
#include "support/registered_host.h"

namespace kest::edit {
namespace {

using expected::ExpectedModuleKeys;
using expected::kExpectedClasses;

using kest::test::kHostBin;
using kest::test::kModuleLibrary;

// Runs a shell command; returns its exit status and puts its standard output alone into out (the
// registry dump is compared line by line).
int RunCommand(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char chunk[4096];
  size_t n;
  out->clear();
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) out->append(chunk, n);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The registry of the test's own starts empty: the tests register the module themselves.
class ModuleHost : public kest::test::RegisteredHost {
 protected:
  ModuleHost() : RegisteredHost("kest-module-host", {}) {}
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(RegisteredHost::SetUp());
    library_ = kest::test::FullPath(kModuleLibrary);
    ASSERT_FALSE(library_.empty()) << kModuleLibrary << " is not built";
  }
  std::string library_;
};

TEST_F(ModuleHost, RegisterCreateByProgIdAndUnregister) {
  std::string out;
  ASSERT_EQ(0, RunCommand(kHostBin + "/kestreg register " + library_, &out)) << out;
  ASSERT_EQ(0, RunCommand(kHostBin + "/kestreg dump", &out));
  EXPECT_EQ(ExpectedModuleKeys(library_), Lines(out));

  // The library opened directly tells which classes are built; the registry path must agree.
  void* direct = dlopen(library_.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(nullptr, direct) << dlerror();
  auto get_class = reinterpret_cast<DllGetClassObjectFn>(dlsym(direct, "DllGetClassObject"));
  auto can_unload = reinterpret_cast<DllCanUnloadNowFn>(dlsym(direct, "DllCanUnloadNow"));
  ASSERT_TRUE(get_class && can_unload);
  EXPECT_EQ(S_OK, can_unload()) << "nothing is alive right after loading";

  int built = 0;
  for (const auto& c : kExpectedClasses) {
    SCOPED_TRACE(c.name);
    const CLSID expected = *ParseGuid(c.clsid);
    const std::u16string prog = u"KestEditor." + Utf8ToUtf16(c.name);
    CLSID clsid{}, current{};
    ASSERT_EQ(S_OK, CLSIDFromProgID((prog + u".1").c_str(), &clsid));
    EXPECT_EQ(expected, clsid);
    ASSERT_EQ(S_OK, CLSIDFromProgID(prog.c_str(), &current)) << "through CurVer";
    EXPECT_EQ(expected, current);

    ComPtr<IClassFactory> factory;
    const bool is_built = SUCCEEDED(get_class(clsid, IID_IClassFactory, factory.put_void()));
    factory = nullptr;
    ComPtr<IUnknown> object;
    const HRESULT hr =
        CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, object.put_void());
    if (!is_built) {
      EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, hr);
      EXPECT_FALSE(object);
      continue;
    }
    ++built;
    ASSERT_EQ(S_OK, hr);
    EXPECT_EQ(S_FALSE, can_unload()) << "an object is alive";
    object = nullptr;
    EXPECT_EQ(S_OK, can_unload());
  }
  EXPECT_GE(built, 1) << "the operation stack at least is creatable";
  dlclose(direct);

  ASSERT_EQ(0, RunCommand(kHostBin + "/kestreg unregister " + library_, &out)) << out;
  ASSERT_EQ(0, RunCommand(kHostBin + "/kestreg dump", &out));
  EXPECT_EQ(std::vector<std::string>{"HKCR\\CLSID||"}, Lines(out));
}

}  // namespace
}  // namespace kest::edit
