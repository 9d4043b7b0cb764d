// A registry store of the test's own: KEST_REGISTRY points into a fresh temporary directory for
// the life of the fixture, so tests can run in parallel.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "kestrt/registry.h"

class TempRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kestreg-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
    file_ = dir_ + "/registry";
    ASSERT_EQ(0, setenv("KEST_REGISTRY", file_.c_str(), 1));
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::vector<std::string> DumpLines() {
    std::vector<std::string> lines;
    EXPECT_EQ(S_OK, kest::registry::Dump(&lines));
    return lines;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string dir_;
  std::string file_;
};
