// Running GDAL's command-line tools (ogr2ogr, ogrinfo) from the data tests: they are the other
// program that writes the files our component edits and reads the files it writes.
#pragma once

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <fstream>
#include <string>

namespace kest::platform::data::test {

struct ToolRun {
  int status = -1;     // the exit status, -1 when the tool did not run
  std::string output;  // standard output and standard error together
};

// Runs a shell command line; its output and errors are collected together.
inline ToolRun RunTool(const std::string& command) {
  ToolRun run;
  FILE* p = popen((command + " 2>&1").c_str(), "r");
  if (!p) return run;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) run.output.append(buf, n);
  int status = pclose(p);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A path quoted for the shell.
inline std::string Quoted(const std::string& path) {
  std::string out = "'";
  for (char c : path) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

inline bool HaveGdalTools() {
  return RunTool("ogrinfo --version").status == 0 && RunTool("ogr2ogr --version").status == 0;
}

#define REQUIRE_GDAL_TOOLS()                                                           \
  ASSERT_TRUE(HaveGdalTools()) << "ogrinfo and ogr2ogr (Debian's gdal-bin, installed " \
                                  "by scripts/setup) are needed"

// GDAL's validator, validate_gpkg.py of python3-gdal (a dependency of gdal-bin): it checks the
// standard's requirements one by one and prints nothing for a conforming file.
inline constexpr char kGpkgValidator[] =
    "/usr/lib/python3/dist-packages/osgeo_utils/samples/validate_gpkg.py";

inline ToolRun ValidateGpkg(const std::string& file) {
  return RunTool(std::string("/usr/bin/python3 ") + kGpkgValidator + " " + Quoted(file));
}

// Writes text to a file.
inline void WriteText(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

// The lines of a tool's output that warn or report an error.
inline std::string Complaints(const std::string& output) {
  std::string out;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    if (line.find("Warning") != std::string::npos || line.find("ERROR") != std::string::npos)
      out += line + "\n";
    start = end + 1;
  }
  return out;
}

}  // namespace kest::platform::data::test
