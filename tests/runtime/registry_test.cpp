// The registry store: key and value semantics of the image, its file form and dump lines, and
// the transactions on the file (what a failed change, a damaged file or a failed write leaves).
#include "kestrt/registry.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <new>

#include "kestrt/creation.h"
#include "kestrt/fault.h"
#include "kestrt/guid.h"
#include "testlib/temp_registry.h"

namespace {

using kest::registry::Hive;
using Lines = std::vector<std::string>;
using Values = std::vector<std::pair<std::string, std::string>>;

// The key is reached through four spellings and the value through two. The checks expect the
// spelling of the first call ("Vendor", "Thing", "Mode") with the data of the last ("b").
TEST(HiveTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  Hive hive;
  ASSERT_EQ(S_OK, hive.CreateKey("Vendor\\Thing"));
  ASSERT_EQ(S_OK, hive.SetValue("VENDOR\\thing", "Mode", "a"));
  ASSERT_EQ(S_OK, hive.SetValue("vendor\\THING", "MODE", "b"));
  ASSERT_EQ(S_OK, hive.SetValue("vendor\\thing", "", "default"));
  ASSERT_EQ(S_OK, hive.CreateKey("vendor\\Apple"));

  EXPECT_EQ(Lines{"Vendor"}, hive.Subkeys(""));
  // Apple was created after Thing but is listed first, so the order is by name and not by
  // creation.
  EXPECT_EQ((Lines{"Apple", "Thing"}), hive.Subkeys("VENDOR"));
  EXPECT_EQ((Values{{"", "default"}, {"Mode", "b"}}), hive.Values("Vendor\\Thing"));
  // value_or("?") turns an absent value into a plain mismatch, where dereferencing an empty
  // optional would be undefined behaviour.
  EXPECT_EQ("b", hive.Value("vendor\\thing", "mode").value_or("?"));
  EXPECT_FALSE(hive.Value("vendor\\apple", "").has_value());  // a key without a default value
  EXPECT_FALSE(hive.HasKey("Vendor\\Thing\\Missing"));
}

TEST(HiveTest, MalformedPathsChangeNothing) {
  // The NUL case passes its length of 7, because a std::string built from the bare literal would
  // stop at the NUL and become the valid name "Nul".
  const std::string cases[] = {"\\Lead",
                               "Trail\\",
                               "Two\\\\Slashes",
                               "Tab\tKey",
                               "Line\nKey",
                               std::string("Nul\0Key", 7),
                               std::string(600, 'k')};
  // The path is taken by value because the array is const and the last case is rewritten below
  // before use.
  for (std::string path : cases) {
    if (path.size() == 600)  // 600 levels: deeper than any key may be
      for (size_t i = 1; i < path.size(); i += 2) path[i] = '\\';
    SCOPED_TRACE(path.substr(0, 20));
    // A fresh hive for each path lets Empty() show that neither refused call left a leading part
    // of the path behind, such as "Trail" or "Two".
    Hive hive;
    EXPECT_EQ(E_INVALIDARG, hive.CreateKey(path));
    EXPECT_EQ(E_INVALIDARG, hive.SetValue(path, "Name", "value"));
    EXPECT_TRUE(hive.Empty());
  }
  Hive hive;
  // The empty path names the root. Subkeys accepts it, but a value cannot be stored there.
  EXPECT_EQ(E_INVALIDARG, hive.SetValue("", "Name", "the root holds no values"));
}

TEST(HiveTest, DeleteKeyRemovesItsWholeSubtreeOnly) {
  Hive hive;
  ASSERT_EQ(S_OK, hive.SetValue("A\\B\\C", "", "deep"));
  ASSERT_EQ(S_OK, hive.SetValue("A\\B", "Name", "value"));
  ASSERT_EQ(S_OK, hive.SetValue("A\\D", "", "sibling"));

  // B goes together with its own value and its child C, although the path is spelled in another
  // case. The parent A and the sibling D must survive.
  EXPECT_TRUE(hive.DeleteKey("a\\b"));
  EXPECT_FALSE(hive.HasKey("A\\B\\C"));
  EXPECT_FALSE(hive.HasKey("A\\B"));
  EXPECT_EQ("sibling", hive.Value("A\\D", "").value_or("?"));
  EXPECT_FALSE(hive.DeleteKey("A\\B"));
  // The root cannot be deleted. The call reports false, as for a key that does not exist, and A is
  // still there afterwards.
  EXPECT_FALSE(hive.DeleteKey(""));
  EXPECT_TRUE(hive.HasKey("A"));
}

// Strings that a line-based file form could damage, kept verbatim as names and values.
const std::string kAwkwardStrings[] = {
    "plain",         "正在创建Topo模型...", "it's \"quoted\"", "back\\slash\\\\",
    "tab\there",     "two\nlines\r\n",      "pipe|and|@",      std::string("nul\0inside", 10),
    "%MODULE% 100%", "trailing blank "};

// Each string is stored as a default value, as a value name and as named data, so the escaping of
// all three fields is exercised. The key names stay plain because paths refuse control characters
// such as tab and newline.
TEST(HiveTest, FileFormKeepsEveryStringVerbatim) {
  Hive hive;
  int i = 0;
  for (const std::string& s : kAwkwardStrings) {
    std::string key = "Key" + std::to_string(i++);
    ASSERT_EQ(S_OK, hive.SetValue(key, "", s));
    ASSERT_EQ(S_OK, hive.SetValue(key, s, s));
  }
  Hive back;
  ASSERT_EQ(S_OK, Hive::Parse(hive.Serialize(), &back));
  // The counter starts again so that the second loop builds the same key names, Key0 onwards, in
  // the same order as the first.
  i = 0;
  for (const std::string& s : kAwkwardStrings) {
    SCOPED_TRACE(s);
    std::string key = "Key" + std::to_string(i++);
    EXPECT_EQ(s, back.Value(key, "").value_or("?"));
    EXPECT_EQ(s, back.Value(key, s).value_or("?"));
  }
  // The lookups above would not notice an extra key or value in the parsed hive; comparing the
  // complete dumps does.
  EXPECT_EQ(hive.Dump(), back.Dump());
}

// A line is path, value name and data joined by pipes, with "@" for the default value. A key with
// neither values nor subkeys ends in "||", while CLSID and CLSID\{1}, which only hold subkeys, get
// no line. Thing.1\CLSID comes before Thing.1 because a backslash sorts before a pipe when whole
// lines are compared.
TEST(HiveTest, DumpListsEveryValueAndEveryEmptyKeySorted) {
  Hive hive;
  ASSERT_EQ(S_OK, hive.SetValue("Thing.1", "", "Thing Class"));
  ASSERT_EQ(S_OK, hive.SetValue("Thing.1\\CLSID", "", "{1}"));
  ASSERT_EQ(S_OK, hive.SetValue("CLSID\\{1}\\InprocServer32", "", "/lib/a.so"));
  ASSERT_EQ(S_OK, hive.SetValue("CLSID\\{1}\\InprocServer32", "ThreadingModel", "Both"));
  ASSERT_EQ(S_OK, hive.CreateKey("CLSID\\{1}\\Programmable"));
  // A pipe inside a name is printed as it is, so a dump line cannot be split reliably at its
  // pipes. Tab, backslash and newline in the data are escaped, which keeps one value on one line.
  ASSERT_EQ(S_OK, hive.SetValue("Odd", "a|b", "x\ty\\z\n"));
  EXPECT_EQ((Lines{
                "HKCR\\CLSID\\{1}\\InprocServer32|@|/lib/a.so",
                "HKCR\\CLSID\\{1}\\InprocServer32|ThreadingModel|Both",
                "HKCR\\CLSID\\{1}\\Programmable||",
                "HKCR\\Odd|a|b|x\\ty\\\\z\\n",
                "HKCR\\Thing.1\\CLSID|@|{1}",
                "HKCR\\Thing.1|@|Thing Class",
            }),
            hive.Dump());
}

TEST(HiveTest, ParseRefusesDamagedText) {
  // The undamaged text holds one record of each kind: K for a key, D for a default value, V for a
  // named value, with tabs between the fields. Parsing it first shows that the cases below fail
  // because of their damage and not because of the header or the layout.
  const std::string good = "kestedit-registry 1\nK\tA\nD\tA\tx\nV\tA\tn\tv\n";
  Hive ok;
  ASSERT_EQ(S_OK, Hive::Parse(good, &ok));
  // Text of length zero is a valid empty store, so it needs no header line.
  ASSERT_EQ(S_OK, Hive::Parse("", &ok));
  const std::string cases[] = {
      "not a registry\n",
      "kestedit-registry 1\nX\tA\n",          // unknown record
      "kestedit-registry 1\nD\tA\tbad\\q\n",  // unknown escape
      "kestedit-registry 1\nK\tA\nD\tA\tx",   // cut off inside the last record
      "kestedit-registry 1\nK\tA\\\\B\n",     // malformed path
      "kestedit-registry 1\nV\tA\t\tv\n",     // a named value without a name
      "kestedit-registry 1\nD\tA\n",          // missing field
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    Hive hive;
    // The target holds a value beforehand, so a parser that cleared or filled it before finding
    // the damage would be caught.
    ASSERT_EQ(S_OK, hive.SetValue("Kept", "", "yes"));
    EXPECT_EQ(E_INVALIDARG, Hive::Parse(text, &hive));
    EXPECT_EQ("yes", hive.Value("Kept", "").value_or("?"));  // the target is left alone
  }
}

class RegistryStore : public TempRegistry {
 protected:
  // Returns the bare file names in the fixture's directory. They are sorted because
  // directory_iterator gives no fixed order and the tests compare whole lists.
  std::vector<std::string> DirectoryEntries() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(RegistryStore, ChangesReachTheFileAndReadsFindThem) {
  namespace reg = kest::registry;
  ASSERT_EQ(S_OK, reg::SetValue("Thing\\Sub", "", "default"));
  ASSERT_EQ(S_OK, reg::SetValue("thing\\sub", "Name", "named"));
  ASSERT_EQ(S_OK, reg::CreateKey("Thing\\Empty"));

  std::string v;
  EXPECT_EQ(S_OK, reg::GetValue("THING\\SUB", "", &v));
  EXPECT_EQ("default", v);
  // A missing value and a missing key give the same code, so a caller cannot tell the two apart
  // from GetValue alone.
  EXPECT_EQ(reg::kNotFound, reg::GetValue("Thing\\Sub", "Other", &v));
  EXPECT_EQ(reg::kNotFound, reg::GetValue("Thing\\Missing", "", &v));
  EXPECT_EQ(S_OK, reg::KeyExists("thing\\empty"));
  // S_FALSE is a success code: SUCCEEDED() is true for it, so callers must compare the result of
  // KeyExists with S_OK.
  EXPECT_EQ(S_FALSE, reg::KeyExists("Thing\\Missing"));
  Lines names;
  EXPECT_EQ(S_OK, reg::EnumSubkeys("Thing", &names));
  EXPECT_EQ((Lines{"Empty", "Sub"}), names);
  EXPECT_EQ(reg::kNotFound, reg::EnumSubkeys("Missing", &names));
  Values values;
  EXPECT_EQ(S_OK, reg::EnumValues("Thing\\Sub", &values));
  EXPECT_EQ((Values{{"", "default"}, {"Name", "named"}}), values);

  EXPECT_EQ(S_OK, reg::DeleteValue("Thing\\Sub", "name"));
  EXPECT_EQ(reg::kNotFound, reg::DeleteValue("Thing\\Sub", "Name"));
  // Thing still has the subkeys Sub and Empty here; the call removes them too, which the empty
  // dump below confirms.
  EXPECT_EQ(S_OK, reg::DeleteKey("Thing"));
  EXPECT_EQ(reg::kNotFound, reg::DeleteKey("Thing"));
  EXPECT_EQ(E_INVALIDARG, reg::DeleteKey(""));
  EXPECT_TRUE(DumpLines().empty());
  // Nothing but the store and its lock file is left beside it.
  EXPECT_EQ((Lines{"registry", "registry.lock"}), DirectoryEntries());
}

// Reads reuse the store they parsed last while the file is unchanged; every change, whether made
// here or by another process writing a file of the same size, is seen by the next read.
TEST_F(RegistryStore, ReadsSeeEveryChangeOfTheFile) {
  namespace reg = kest::registry;
  std::string v;
  // The values have equal length, so the file size stays the same from one write to the next and
  // cannot by itself reveal the change.
  for (const char* value : {"aaaa", "bbbb", "cccc"}) {
    SCOPED_TRACE(value);
    ASSERT_EQ(S_OK, reg::SetValue("Key", "", value));
    ASSERT_EQ(S_OK, reg::GetValue("Key", "", &v));
    EXPECT_EQ(value, v);
    ASSERT_EQ(S_OK, reg::GetValue("Key", "", &v));  // a second read of the unchanged file
    EXPECT_EQ(value, v);
  }
  pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit so that it neither runs the parent's exit handlers nor flushes
  // its copied output buffers. Its exit status carries the result of the write, since a failed
  // expectation in the child would not reach the parent.
  if (child == 0) _exit(reg::SetValue("Key", "", "dddd") == S_OK ? 0 : 1);
  int status = 0;
  ASSERT_EQ(child, waitpid(child, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(S_OK, reg::GetValue("Key", "", &v));
  EXPECT_EQ("dddd", v);
}

// An unchanged store is not opened again: with the read fault point armed, reads and ProgID
// lookups of the unchanged file succeed and leave the point armed; the first read after a change
// opens the file (and here fails with the injected fault), and the next one finds the change.
TEST_F(RegistryStore, AnUnchangedStoreIsNeitherOpenedNorReadAgain) {
  namespace reg = kest::registry;
  ASSERT_EQ(S_OK, reg::SetValue("Kest.Thing\\CLSID", "", "{11111111-2222-3333-4444-555555555555}"));
  std::string v;
  // This read must come before the fault point is armed: it loads the store that the reads in the
  // loop then reuse.
  ASSERT_EQ(S_OK, reg::GetValue("Kest.Thing\\CLSID", "", &v));

  kest::fault::Arm(reg::kReadFaultPoint, 1);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(S_OK, reg::GetValue("Kest.Thing\\CLSID", "", &v));
    EXPECT_EQ(S_OK, reg::KeyExists("Kest.Thing"));
    CLSID clsid{};
    // The lookup takes the class id from the default value of the ProgID's CLSID subkey, so it
    // depends on the same store as the reads above.
    EXPECT_EQ(S_OK, CLSIDFromProgID(u"Kest.Thing", &clsid));
    EXPECT_EQ("{11111111-2222-3333-4444-555555555555}", kest::FormatGuid(clsid));
  }
  EXPECT_TRUE(kest::fault::Armed(reg::kReadFaultPoint)) << "the unchanged file was opened";

  // The write succeeds and leaves the point armed for the next read, so changing the store does
  // not pass through this fault point.
  ASSERT_EQ(S_OK, reg::SetValue("Kest.Thing", "", "changed"));
  EXPECT_EQ(REGDB_E_READREGDB, reg::GetValue("Kest.Thing", "", &v));
  EXPECT_FALSE(kest::fault::Armed(reg::kReadFaultPoint));
  kest::fault::Reset();
  // The failed read must not count as having loaded the new file, or this one would return stale
  // data instead of "changed".
  ASSERT_EQ(S_OK, reg::GetValue("Kest.Thing", "", &v));
  EXPECT_EQ("changed", v);
}

TEST_F(RegistryStore, ReadingCreatesNothingAndWritingCreatesTheDirectories) {
  std::string file = dir_ + "/a/b/registry";
  // This replaces the path set by SetUp. The new one still lies under dir_, so TearDown removes
  // whatever is created.
  ASSERT_EQ(0, setenv("KEST_REGISTRY", file.c_str(), 1));
  EXPECT_EQ(S_FALSE, kest::registry::KeyExists("Thing"));
  EXPECT_TRUE(DumpLines().empty());
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/a"));

  ASSERT_EQ(S_OK, kest::registry::SetValue("Thing", "", "x"));
  EXPECT_TRUE(std::filesystem::is_regular_file(file));
}

TEST_F(RegistryStore, LocationComesFromTheEnvironment) {
  struct Case {
    const char* kest_registry;
    const char* xdg_data_home;
    const char* home;
    std::string expected;
  };
  // A non-empty KEST_REGISTRY wins. An empty variable counts as unset, and a relative
  // XDG_DATA_HOME is passed over in favour of HOME, so "relative" with /home/u gives
  // /home/u/.local/share/kestedit/registry.
  const Case cases[] = {
      {"/r/file", "/xdg", "/home/u", "/r/file"},
      {"", "/xdg", "/home/u", "/xdg/kestedit/registry"},
      {nullptr, "/xdg", "/home/u", "/xdg/kestedit/registry"},
      {nullptr, "relative", "/home/u", "/home/u/.local/share/kestedit/registry"},
      {nullptr, "", "/home/u", "/home/u/.local/share/kestedit/registry"},
      {nullptr, nullptr, "/home/u", "/home/u/.local/share/kestedit/registry"},
  };
  const char* names[] = {"KEST_REGISTRY", "XDG_DATA_HOME", "HOME"};
  // The optional keeps an unset variable apart from an empty one. The text is copied because a
  // later setenv may invalidate the pointer that getenv returned.
  std::optional<std::string> saved[3];
  for (int i = 0; i < 3; ++i)
    if (const char* v = getenv(names[i])) saved[i] = v;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    const char* values[] = {c.kest_registry, c.xdg_data_home, c.home};
    for (int i = 0; i < 3; ++i) values[i] ? setenv(names[i], values[i], 1) : unsetenv(names[i]);
    std::string path;
    EXPECT_EQ(S_OK, kest::registry::StorePath(&path));
    EXPECT_EQ(c.expected, path);
  }
  // The environment belongs to the process and outlives the test. The loop above uses only EXPECT
  // checks, which do not return early, so a mismatch cannot skip this step.
  for (int i = 0; i < 3; ++i)
    saved[i] ? setenv(names[i], saved[i]->c_str(), 1) : unsetenv(names[i]);
}

TEST_F(RegistryStore, AFailedChangeWritesNothing) {
  ASSERT_EQ(S_OK, kest::registry::SetValue("Kept", "", "old"));
  const std::string before = ReadFile(file_);
  // Update hands the callback a hive to change and passes its failure code on to the caller. The
  // change inside succeeds, so the unchanged file shows that the modified hive was dropped.
  EXPECT_EQ(E_FAIL, kest::registry::Update([](Hive& hive) {
              EXPECT_EQ(S_OK, hive.SetValue("Half", "", "written"));
              return E_FAIL;
            }));
  // The return type is spelled out because this lambda has no return statement and would otherwise
  // be deduced as void. The exception does not leave Update; it comes back as E_OUTOFMEMORY.
  EXPECT_EQ(E_OUTOFMEMORY, kest::registry::Update([](Hive& hive) -> HRESULT {
              EXPECT_EQ(S_OK, hive.SetValue("Half", "", "written"));
              throw std::bad_alloc();
            }));
  EXPECT_EQ(before, ReadFile(file_));
}

TEST_F(RegistryStore, ADamagedFileIsNeverOverwritten) {
  const std::string damaged = "kestedit-registry 1\nK\tKept\nZ\tsomething unknown\n";
  WriteFile(file_, damaged);
  Hive hive;
  EXPECT_EQ(REGDB_E_READREGDB, kest::registry::Load(&hive));
  // A change has to read the current store first, so the damage stops it before anything is
  // written.
  EXPECT_EQ(REGDB_E_READREGDB, kest::registry::SetValue("New", "", "x"));
  std::string v;
  // The record for Kept stands before the unknown one and is valid, yet nothing from a damaged
  // file is handed out.
  EXPECT_EQ(REGDB_E_READREGDB, kest::registry::GetValue("Kept", "", &v));
  EXPECT_EQ(damaged, ReadFile(file_));
}

// A writer whose file size is limited fails mid-write: with SIGXFSZ ignored the write reports
// failure, with SIGXFSZ at its default the process dies right there. Either way the old file
// stays whole, and the next writer clears the dead writer's temporary file.
TEST_F(RegistryStore, AWriteThatFailsOrDiesMidwayKeepsTheOldFile) {
  ASSERT_EQ(S_OK, kest::registry::SetValue("Kept", "", "old value"));
  const std::string before = ReadFile(file_);
  for (bool dies : {false, true}) {
    SCOPED_TRACE(dies ? "writer dies" : "write fails");
    // The limits and the signal handling are set in a child because they apply to a whole process
    // and would otherwise hamper later writes of the test itself.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      rlimit none{0, 0};
      // The default action of SIGXFSZ also dumps core, which a zero core limit suppresses.
      setrlimit(RLIMIT_CORE, &none);
      rlimit small{256, 256};
      // With at most 256 bytes a file, the value of 100000 bytes is certain to hit the limit
      // partway through the write.
      setrlimit(RLIMIT_FSIZE, &small);
      signal(SIGXFSZ, dies ? SIG_DFL : SIG_IGN);
      HRESULT hr = kest::registry::SetValue("Big", "", std::string(100000, 'x'));
      _exit(hr == REGDB_E_WRITEREGDB ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    if (dies) {
      ASSERT_TRUE(WIFSIGNALED(status));
      EXPECT_EQ(SIGXFSZ, WTERMSIG(status));
    } else {
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(0, WEXITSTATUS(status));
    }
    EXPECT_EQ(before, ReadFile(file_));
  }
  // The third entry comes from the second round only. The write that merely failed in the first
  // round removed its own temporary file, or there would be four.
  EXPECT_EQ(3u, DirectoryEntries().size());  // the dead writer's temporary file
  ASSERT_EQ(S_OK, kest::registry::SetValue("After", "", "new"));
  EXPECT_EQ((Lines{"registry", "registry.lock"}), DirectoryEntries());
  // Kept is still readable and Big is absent, so neither failed writer left a trace in the store.
  EXPECT_EQ((Lines{"HKCR\\After|@|new", "HKCR\\Kept|@|old value"}), DumpLines());
}

}  // namespace
