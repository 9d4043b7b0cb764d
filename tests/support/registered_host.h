// A host test's way to the module, the way a host reaches it: a registry of the test's own in a
// fresh temporary directory (KEST_REGISTRY points at it), libKestEdit.so and libKestPlatform.so
// (whose objects every tool creates) registered into it by kestreg, and objects created by
// ProgID or class id (New of support/shapes.h) through it. Header only: a host test links the
// runtime and the public headers alone.
#pragma once

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "kestrt/automation.h"
#include "kestrt/creation.h"
#include "kestrt/unknown.h"
#include "support/shapes.h"

namespace kest::test {

inline const std::string kHostBin = KEST_BUILD_DIR "/bin";
inline const std::string kModuleLibrary = KEST_BUILD_DIR "/lib/libKestEdit.so";
inline const std::string kPlatformLibrary = KEST_BUILD_DIR "/lib/libKestPlatform.so";

// Runs a shell command with its error output joined to its output; returns its exit status (-1
// when it did not exit) and appends what it wrote to out when out is given.
inline int RunCommand(const std::string& command, std::string* out = nullptr) {
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return -1;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) {
    if (out) out->append(chunk, n);
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The absolute path of an existing file, or "" when there is none.
inline std::string FullPath(const std::string& path) {
  char full[PATH_MAX];
  return realpath(path.c_str(), full) ? std::string(full) : std::string();
}

// Runs this test program again in a fresh process, with the environment variable set to value,
// for the one test the filter names ("Suite.Test"), and checks that the test ran and passed: how
// a host test reads back what an earlier process saved.
inline void ExpectPassesInFreshProcess(const char* variable, const std::string& value,
                                       const std::string& filter) {
  std::string out;
  const std::string self = FullPath("/proc/self/exe");
  EXPECT_EQ(0, RunCommand(
                   std::string(variable) + "='" + value + "' " + self + " --gtest_filter=" + filter,
                   &out))
      << out;
  EXPECT_NE(std::string::npos, out.find("[  PASSED  ] 1 test")) << out;
}

// A new object of the class its ProgID names in the registry, asked for I (null after a
// reported failure).
template <class I>
ComPtr<I> CreateByProgId(const char16_t* progid) {
  CLSID clsid{};
  EXPECT_EQ(S_OK, CLSIDFromProgID(progid, &clsid));
  return New<I>(clsid);
}

// A fixture whose SetUp makes the directory dir_ (/tmp/<prefix>-XXXXXX), points KEST_REGISTRY
// at dir_/registry and registers the libraries there, in order; TearDown unloads the libraries
// no object holds any more and removes dir_ when it was made.
class RegisteredHost : public ::testing::Test {
 protected:
  explicit RegisteredHost(std::string prefix,
                          std::vector<std::string> libraries = {kModuleLibrary, kPlatformLibrary})
      : prefix_(std::move(prefix)), libraries_(std::move(libraries)) {}

  void SetUp() override {
    std::string pattern = "/tmp/" + prefix_ + "-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern.data()));
    dir_ = pattern;
    setenv("KEST_REGISTRY", (dir_ + "/registry").c_str(), 1);
    for (const std::string& library : libraries_) {
      const std::string full = FullPath(library);
      ASSERT_FALSE(full.empty()) << library << " is not built";
      std::string out;
      ASSERT_EQ(0, RunCommand(kHostBin + "/kestreg register " + full, &out)) << out;
    }
  }
  void TearDown() override {
    CoFreeUnusedLibraries();
    if (dir_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string dir_;

 private:
  std::string prefix_;
  std::vector<std::string> libraries_;
};

}  // namespace kest::test
