// The kestreg command run as a program against the test's own registry store.
#include <sys/wait.h>

#include <cstdlib>

#include "testlib/temp_registry.h"

namespace {

using Lines = std::vector<std::string>;

// Runs the command through the shell and checks its exit status, its output and the store it
// leaves. The runs within a test work on the same store, so a dump shows what an earlier register
// or unregister did. Status 0 is success, 1 a failed operation with its code on stderr, and 2 a
// wrong command line.
constexpr char kLibrary[] = KEST_TEST_COMPONENT;

struct Outcome {
  // Stays -1 when the program did not exit by itself, for example when a signal ended it.
  int status = -1;
  std::string out;
  std::string err;
};

class Kestreg : public TempRegistry {
 protected:
  Outcome Run(const std::vector<std::string>& args) {
    // The single quotes keep spaces and shell characters in paths literal; an argument must not
    // contain a single quote itself.
    std::string command = std::string("'") + KEST_KESTREG + "'";
    for (const std::string& a : args) command += " '" + a + "'";
    const std::string out = dir_ + "/stdout", err = dir_ + "/stderr";
    command += " >'" + out + "' 2>'" + err + "'";
    int raw = std::system(command.c_str());
    Outcome o;
    // std::system returns a wait status, not the exit code: on Linux an exit with 2 comes back as
    // 512.
    o.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    o.out = ReadFile(out);
    o.err = ReadFile(err);
    return o;
  }
  static Lines SplitLines(const std::string& text) {
    Lines lines;
    size_t start = 0;
    // Takes only text that ends in a newline: "a\nb" gives just "a", and empty output gives no
    // lines.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      lines.push_back(text.substr(start, end - start));
    return lines;
  }
};

TEST_F(Kestreg, BadArgumentsGetTheUsageAndStatusTwo) {
  const std::vector<Lines> cases = {
      {},
      {"bogus"},
      {"register"},
      {"unregister"},
      {"register", "a", "b"},
      {"list", "x"},
      {"dump", "x"},
      {"--help"},
  };
  for (const Lines& args : cases) {
    // Names the case by its first word and the number of words after it, such as "register +2".
    SCOPED_TRACE(args.empty() ? "(none)" : args[0] + " +" + std::to_string(args.size() - 1));
    Outcome o = Run(args);
    EXPECT_EQ(2, o.status);
    EXPECT_NE(std::string::npos, o.err.find("usage: kestreg register LIB"));
    EXPECT_EQ("", o.out);
  }
}

TEST_F(Kestreg, AFailingRegistrationPrintsItsCodeAndChangesNothing) {
  const std::string text_file = dir_ + "/text.so";
  WriteFile(text_file, "not a library\n");
  const std::string damaged = "something that is not a registry\n";
  struct Case {
    Lines args;
    bool damage_store;
    const char* code;
  };
  const Case cases[] = {
      {{"register", dir_ + "/missing.so"}, false, "0x8004015E"},
      {{"unregister", text_file}, false, "0x8004015E"},
      {{"register", KEST_BUILD_DIR "/lib/libKestRuntime.so"}, false, "0x800401F9"},
      {{"register", kLibrary}, true, "0x80040150"},  // the library's own failure, passed on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    // Each case starts without a store file, so a failed run must leave it reading as empty, or
    // with the damaged text unchanged.
    std::remove(file_.c_str());
    if (c.damage_store) WriteFile(file_, damaged);
    Outcome o = Run(c.args);
    EXPECT_EQ(1, o.status);
    EXPECT_NE(std::string::npos, o.err.find(c.code)) << o.err;
    EXPECT_EQ(c.damage_store ? damaged : "", ReadFile(file_));
  }
}

TEST_F(Kestreg, RegistersListsDumpsAndUnregistersALibrary) {
  Outcome o = Run({"register", kLibrary});
  ASSERT_EQ(0, o.status) << o.err;
  const std::string clsid = "{6A1F0C3E-5B2D-4E7A-9C81-2D4B6E8F0A12}";
  const std::string key = "HKCR\\CLSID\\" + clsid;
  // Each line is key|value name|data, with @ for the default value. The order is that of the plain
  // text: a backslash sorts before a bar, so a key's subkeys come before its own values.
  const Lines dump = {
      key + "\\InprocServer32|@|" + kLibrary,
      key + "\\InprocServer32|ThreadingModel|Both",
      key + "\\ProgID|@|KestTest.Counter.1",
      key + "\\VersionIndependentProgID|@|KestTest.Counter",
      key + "|@|TestCounter Class",
      "HKCR\\KestTest.Counter.1\\CLSID|@|" + clsid,
      "HKCR\\KestTest.Counter.1|@|TestCounter Class",
      "HKCR\\KestTest.Counter\\CLSID|@|" + clsid,
      "HKCR\\KestTest.Counter\\CurVer|@|KestTest.Counter.1",
      "HKCR\\KestTest.Counter|@|TestCounter Class",
  };
  o = Run({"dump"});
  EXPECT_EQ(0, o.status);
  EXPECT_EQ(dump, SplitLines(o.out));
  o = Run({"list"});
  EXPECT_EQ(0, o.status);
  // One line for each ProgID, so a class with two of them appears twice.
  EXPECT_EQ((Lines{"KestTest.Counter\t" + clsid + "\t" + kLibrary,
                   "KestTest.Counter.1\t" + clsid + "\t" + kLibrary}),
            SplitLines(o.out));

  ASSERT_EQ(0, Run({"register", kLibrary}).status);  // twice: still one set
  EXPECT_EQ(dump, SplitLines(Run({"dump"}).out));

  o = Run({"unregister", kLibrary});
  ASSERT_EQ(0, o.status) << o.err;
  // The CLSID root outlives its last class; having neither values nor subkeys, it is dumped with
  // both fields empty.
  EXPECT_EQ(Lines{"HKCR\\CLSID||"}, SplitLines(Run({"dump"}).out));
  EXPECT_EQ("", Run({"list"}).out);
}

}  // namespace
