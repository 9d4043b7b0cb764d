// kesthost as a user runs it: each script is written into a temporary directory and run by a
// process of its own; its exit status, its messages and the files it leaves are checked. Every
// run registers the module and the platform into a registry of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kHost = KEST_BUILD_DIR "/bin/kesthost";
const std::string kDemo = KEST_SOURCE_DIR "/host/demo.kest";

struct Result {
  int status = -1;
  std::string out, err;
};

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs kesthost on the script file (no shell), its output captured in files in dir.
Result RunHost(const fs::path& script, const fs::path& dir) {
  const fs::path out = dir / (script.filename().string() + ".out");
  const fs::path err = dir / (script.filename().string() + ".err");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, err.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::string host = kHost, path = script.string();
  char* argv[] = {host.data(), path.data(), nullptr};
  Result r;
  pid_t pid;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) == 0) {
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) r.status = WEXITSTATUS(status);
  }
  posix_spawn_file_actions_destroy(&actions);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

// Replaces every $DIR by dir.
std::string Expand(std::string text, const std::string& dir) {
  for (size_t at; (at = text.find("$DIR")) != std::string::npos;) text.replace(at, 4, dir);
  return text;
}

// A database with a polygon and a line layer, editing on the line layer, and one road drawn
// through the create-feature tool with the line tool.
const char* const kOneRoad =
    "folder $DIR\n"
    "create roads.gpkg\n"
    "map 400 300 0 0 400 300\n"
    "layer parcels polygon\n"
    "layer roads polyline\n"
    "start-editing\n"
    "current-layer roads\n"
    "tool KestEditor.CreateFeatureTool.1 with KestEditor.LineTool.1\n"
    "click 10 10\n"
    "click 100 100\n"
    "dblclick 100 100\n";

class KestHost : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/kesthost-test-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    dir_ = dir;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Writes the script (with $DIR expanded) and runs it.
  Result Run(const std::string& text) {
    const fs::path script = dir_ / ("script" + std::to_string(++scripts_) + ".kest");
    std::ofstream(script) << Expand(text, dir_.string());
    return RunHost(script, dir_);
  }
  fs::path dir_;
  int scripts_ = 0;
};

TEST_F(KestHost, DemoSnapsSavesReadsBackAndLeavesItsPicture) {
  const Result r = RunHost(kDemo, dir_);
  ASSERT_EQ(0, r.status) << r.out << r.err;
  // The road's first click, six pixels off the parcel's corner, was snapped onto it.
  EXPECT_NE(std::string::npos, r.out.find("shape [(220 200) ")) << r.out;
  const size_t at = r.out.find("picture ");
  ASSERT_NE(std::string::npos, at) << r.out;
  const fs::path png = r.out.substr(at + 8, r.out.find('\n', at) - at - 8);
  EXPECT_EQ(std::string("\x89PNG", 4), ReadFile(png).substr(0, 4)) << png;
  std::error_code ec;
  fs::remove_all(png.parent_path(), ec);  // the demo's temporary folder
}

TEST_F(KestHost, MalformedScriptsStopAtTheirLineBeforeAnythingRuns) {
  struct Case {
    const char* script;
    int line;
    const char* message;
  } cases[] = {
      {"echo starting\nfrobnicate 1\n", 2, "unknown command 'frobnicate'"},
      {"map 0 300 0 0 1 1\n", 1, "bad width '0'"},
      {"map 400 300 5 0 1 1\n", 1, "xmax > xmin"},
      {"# a comment\n\ndown 10 1x\n", 3, "bad pixel '1x'"},
      {"click 1 2 3 4 5\n", 1, "takes 2 to 4 argument(s), 5 given"},
      {"snap-kinds 0 15\n", 1, "bad snap kind '15'"},
      {"snap-tolerance -1\n", 1, "cannot be negative"},
      {"layer lakes hexagon\n", 1, "bad shape type 'hexagon'"},
      {"tool KestEditor.CreateFeatureTool.1 and KestEditor.LineTool.1\n", 1, "expected 'with'"},
      {"stop-editing maybe\n", 1, "'save' or 'discard'"},
      {"undo everything\n", 1, "expected 'host'"},
      {"expect-features roads many\n", 1, "bad feature count 'many'"},
      // The first lines would create a file; the check of the whole script comes first.
      {"folder $DIR\ncreate never.gpkg\nkey 13 2 3\n", 3, "takes 1 to 2 argument(s)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    const Result r = Run(c.script);
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find(".kest:" + std::to_string(c.line) + ": ")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_EQ("", r.out) << "nothing runs";
  }
  EXPECT_FALSE(fs::exists(dir_ / "never.gpkg"));
}

TEST_F(KestHost, FailuresStopTheScriptAtTheirLine) {
  std::ofstream(dir_ / "junk.gpkg") << "not a database\n";
  const std::string oneRoad = kOneRoad;
  struct Case {
    std::string script;
    int status, line;
    const char* message;
    const char* output = "";
  } cases[] = {
      // A call that fails is named with its result code; the module's report comes with the line.
      {"folder $DIR\nopen junk.gpkg\necho not reached\n", 1, 2,
       "opening the GeoPackage failed: 0x80040032"},
      {"folder $DIR\ncreate roads.gpkg\nmap 10 10 0 0 1 1\nstart-editing\n"
       "tool KestEditor.ModifyGeometryTool.1\necho not reached\nstop-editing discard\n",
       1, 5, "IEditTool::Activate failed: 0x80004005", "report 0x0031130E at line 5: "},
      {oneRoad + "expect-features roads 2\nstop-editing save\n", 1, 12,
       "layer roads holds 1 feature(s), expected 2"},
      // Commands that make no sense at that point are script mistakes.
      {"folder $DIR\ncreate a.gpkg\nmap 10 10 0 0 1 1\ncurrent-layer roads\n", 2, 4, "not editing"},
      {oneRoad + "current-layer lakes\n", 2, 12, "no layer 'lakes'"},
      {"down 1 1\n", 2, 1, "no tool"},
      {"folder $DIR\ncreate roads.gpkg\ncreate other.gpkg\n", 2, 3, "open already"},
      {"folder $DIR\ncreate roads.gpkg\nmap 10 10 0 0 1 1\nstart-editing\n"
       "tool KestEditor.NoSuchTool.1\nstop-editing discard\n",
       2, 5, "not a registered ProgID"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    std::error_code ec;
    fs::remove(dir_ / "roads.gpkg", ec);
    const Result r = Run(c.script);
    EXPECT_EQ(c.status, r.status);
    EXPECT_NE(std::string::npos, r.err.find(".kest:" + std::to_string(c.line) + ": ")) << r.err;
    EXPECT_NE(std::string::npos, r.err.find(c.message)) << r.err;
    EXPECT_EQ(std::string::npos, r.out.find("not reached")) << r.out;
    EXPECT_NE(std::string::npos, r.out.find(c.output)) << r.out;
  }
}

// Runs in order on one file: what a run saved is what the next process finds; what it
// discarded, or left unsaved when it failed, is not.
TEST_F(KestHost, OnlySavedEditsReachTheFile) {
  const std::string reopen = "folder $DIR\nopen roads.gpkg\nmap 400 300 0 0 400 300\nlayer roads\n";
  const std::string oneMore = reopen +
                              "start-editing\ncurrent-layer roads\n"
                              "tool KestEditor.CreateFeatureTool.1 with KestEditor.LineTool.1\n"
                              "click 50 50\nclick 150 60\ndblclick 150 60\n"
                              "expect-features roads 2\n";
  struct Step {
    std::string script;
    int status;
  } steps[] = {
      // A second road, taken back and put again whole through the host's stack, then taken back
      // for good before saving.
      {std::string(kOneRoad) + "tool KestEditor.CreateFeatureTool.1 with KestEditor.LineTool.1\n"
                               "click 200 10\nclick 300 100\ndblclick 300 100\n"
                               "expect-features roads 2\n"
                               "undo host\nexpect-features roads 1\n"
                               "redo host\nexpect-features roads 2\n"
                               "undo host\nexpect-features roads 1\n"
                               "stop-editing save\n",
       0},
      {reopen + "expect-features roads 1\n", 0},
      {oneMore + "stop-editing discard\n", 0},
      {oneMore + "echo the script ends while editing\n", 1},
      {reopen + "expect-features roads 1\nrender roads.png\n", 0},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.script);
    const Result r = Run(s.script);
    EXPECT_EQ(s.status, r.status) << r.out << r.err;
  }
  EXPECT_TRUE(fs::exists(dir_ / "roads.png"));
}

}  // namespace
