// The registry-script processor: what registering and unregistering leave in the store, the
// replacements, syntax errors, and two processes registering at once.
#include "kestrt/registrar.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "testlib/temp_registry.h"

namespace {

using Lines = std::vector<std::string>;

// The shape of a class's script: two ProgID keys, and the class key under a CLSID root that is
// never removed.
constexpr char kScript[] = R"(
HKCR
{
  Kest.Thing.1 = s 'Thing Class'
  {
    CLSID = s '{11111111-2222-3333-4444-555555555555}'
  }
  Kest.Thing = s 'Thing Class'
  {
    CLSID = s '{11111111-2222-3333-4444-555555555555}'
    CurVer = s 'Kest.Thing.1'
  }
  NoRemove CLSID
  {
    ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Thing Class'
    {
      ProgID = s 'Kest.Thing.1'
      InprocServer32 = s '%MODULE%'
      {
        val ThreadingModel = s 'Both'
      }
      'TypeLib' = s '{C39B17B0-D636-4d25-B893-E87378BCD7E5}'
      ForceRemove 'Programmable'
      'Quoted Name' = s 'it''s here'
    }
  }
}
)";

// The dump expected after kScript runs with the default module path. A key with neither values nor
// subkeys, such as Programmable, appears with both fields empty, while CLSID gets no line of its
// own because it has subkeys. The doubled apostrophe in the script comes out as one. The lines
// must stay in text order, because the tests compare them with the dump one by one.
const Lines kRegistered = {
    "HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32|@|/opt/lib/libthing.so",
    "HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}\\InprocServer32|ThreadingModel|Both",
    "HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}\\ProgID|@|Kest.Thing.1",
    "HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}\\Programmable||",
    "HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}\\Quoted Name|@|it's here",
    "HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}\\TypeLib|@|"
    "{C39B17B0-D636-4d25-B893-E87378BCD7E5}",
    "HKCR\\CLSID\\{11111111-2222-3333-4444-555555555555}|@|Thing Class",
    "HKCR\\Kest.Thing.1\\CLSID|@|{11111111-2222-3333-4444-555555555555}",
    "HKCR\\Kest.Thing.1|@|Thing Class",
    "HKCR\\Kest.Thing\\CLSID|@|{11111111-2222-3333-4444-555555555555}",
    "HKCR\\Kest.Thing\\CurVer|@|Kest.Thing.1",
    "HKCR\\Kest.Thing|@|Thing Class",
};

class Registrar : public TempRegistry {
 protected:
  // Runs one script in either direction with MODULE as its only replacement. The default path is
  // the one that kRegistered expects.
  HRESULT Run(std::string_view script, bool registering,
              std::string_view module = "/opt/lib/libthing.so") {
    return kest::RunRegistryScript(script, registering, {{"MODULE", module}});
  }
};

TEST_F(Registrar, RegisteringCreatesTheKeysAndValuesOnce) {
  ASSERT_EQ(S_OK, Run(kScript, true));
  EXPECT_EQ(kRegistered, DumpLines());
  const std::string once = ReadFile(file_);
  ASSERT_EQ(S_OK, Run(kScript, true));
  // Compares the file's bytes, so a second registration may neither add nor reorder anything,
  // although it removes and rebuilds the ForceRemove keys.
  EXPECT_EQ(once, ReadFile(file_));
}

TEST_F(Registrar, ForceRemoveReplacesTheKeyWholeOnRegistration) {
  ASSERT_EQ(S_OK, Run(kScript, true));
  const std::string klass = "CLSID\\{11111111-2222-3333-4444-555555555555}";
  // Stale and Old lie inside the class key, which ForceRemove drops before rebuilding it, so both
  // must vanish. {Other} lies beside that key, under the NoRemove root, and must survive.
  ASSERT_EQ(S_OK, kest::registry::SetValue(klass + "\\Stale", "", "from an older version"));
  ASSERT_EQ(S_OK, kest::registry::SetValue(klass + "\\InprocServer32", "Old", "value"));
  ASSERT_EQ(S_OK, kest::registry::SetValue("CLSID\\{Other}", "", "another class"));
  ASSERT_EQ(S_OK, Run(kScript, true));
  Lines expected = kRegistered;
  expected.push_back("HKCR\\CLSID\\{Other}|@|another class");
  // The added line belongs before the Kest.Thing lines, not at the end where push_back put it.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, DumpLines());
}

TEST_F(Registrar, UnregisteringRemovesWhatTheScriptMadeAndNothingElse) {
  const std::string klass = "CLSID\\{11111111-2222-3333-4444-555555555555}";
  struct Case {
    const char* name;
    std::function<void()> add;  // someone else's keys and values, added after registration
    Lines left;
  };
  // ASSERT_EQ needs a function that returns void. A failure here leaves only this lambda, and the
  // case then runs on to its own checks.
  auto set = [](const std::string& path, const std::string& name, const std::string& value) {
    ASSERT_EQ(S_OK, kest::registry::SetValue(path, name, value));
  };
  // Three rules meet in these cases. A NoRemove key stays even when it is empty. A ForceRemove key
  // goes with everything in it, foreign or not. A plain key goes only if nothing foreign is left
  // in it: with Extra added, Kest.Thing.1 loses its CLSID subkey but keeps both its default value
  // and Extra.
  const Case cases[] = {
      {"nothing foreign", [] {}, {"HKCR\\CLSID||"}},
      {"another class under the root",
       [&] { set("CLSID\\{Other}", "", "x"); },
       {"HKCR\\CLSID\\{Other}|@|x"}},
      {"foreign subkey of a class key removed whole",
       [&] { set(klass + "\\Extra", "", "x"); },
       {"HKCR\\CLSID||"}},
      {"foreign value keeps a plain key",
       [&] { set("Kest.Thing.1", "Extra", "x"); },
       {"HKCR\\CLSID||", "HKCR\\Kest.Thing.1|@|Thing Class", "HKCR\\Kest.Thing.1|Extra|x"}},
      {"foreign subkey keeps a plain key",
       [&] { set("Kest.Thing\\Shell", "", "x"); },
       {"HKCR\\CLSID||", "HKCR\\Kest.Thing\\Shell|@|x", "HKCR\\Kest.Thing|@|Thing Class"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the store first, so that what one case leaves behind, such as {Other}, cannot show
    // up in the next.
    ASSERT_EQ(S_OK, kest::registry::Update([](kest::registry::Hive& hive) {
                for (const auto& key : hive.Subkeys("")) (void)hive.DeleteKey(key);
                return S_OK;
              }));
    ASSERT_EQ(S_OK, Run(kScript, true));
    c.add();
    EXPECT_EQ(S_OK, Run(kScript, false));
    EXPECT_EQ(c.left, DumpLines());
  }
}

TEST_F(Registrar, UnregisteringKeepsAKeyWhoseDefaultTheScriptDidNotSet) {
  // Kest.Bare gets no default value from the script, so the one set below counts as foreign and
  // keeps the key, while Sub is removed.
  constexpr char script[] = "HKCR { Kest.Bare { Sub = s 'x' } }";
  ASSERT_EQ(S_OK, Run(script, true));
  ASSERT_EQ(S_OK, kest::registry::SetValue("Kest.Bare", "", "someone else's"));
  ASSERT_EQ(S_OK, Run(script, false));
  EXPECT_EQ(Lines{"HKCR\\Kest.Bare|@|someone else's"}, DumpLines());
  // Unregistering what was never registered is no failure and changes nothing.
  ASSERT_EQ(S_OK, Run(kScript, false));
  // The NoRemove CLSID key is not created by unregistering either: the dump has no line for it.
  EXPECT_EQ(Lines{"HKCR\\Kest.Bare|@|someone else's"}, DumpLines());
}

TEST_F(Registrar, ReplacementsAreTakenLiterally) {
  struct Case {
    const char* script;
    std::string_view module;
    Lines expected;
  };
  // Replaced text is never read as script syntax. In the third case the quote and braces in the
  // module path do not end the string or open a block; the whole path becomes K's value.
  // Replacement names ignore case and a doubled percent stands for one, so with module "m" the
  // second case gives "m at 100%". In the last case NoRemove is a value name, not a modifier.
  const Case cases[] = {
      {"HKCR { K = s '%MODULE%' }", "/usr/lib/libx.so", {"HKCR\\K|@|/usr/lib/libx.so"}},
      {"HKCR { K = s '%module% at 100%%' }", "m", {"HKCR\\K|@|m at 100%"}},
      {"HKCR { K = s '%MODULE%' }", "/a b/it's } HKCR { 'x'", {"HKCR\\K|@|/a b/it's } HKCR { 'x'"}},
      {"HKCR { %MODULE% = s 'v' }", "Named.Key", {"HKCR\\Named.Key|@|v"}},
      {"HKCR { %MODULE% }", "{", {"HKCR\\{||"}},  // a replaced brace is a key name
      {"HKCR { K { val %MODULE% = s 'v' } }", "NoRemove", {"HKCR\\K|NoRemove|v"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_EQ(S_OK, Run(c.script, true, c.module));
    EXPECT_EQ(c.expected, DumpLines());
    // Unregistering needs the same replacement as registering, because key and value names can
    // come from it: Named.Key is found again only through the same module text.
    ASSERT_EQ(S_OK, Run(c.script, false, c.module));
    EXPECT_TRUE(DumpLines().empty());
  }
}

TEST_F(Registrar, MalformedScriptsChangeNothing) {
  // Starts from a filled store, so that a broken script run for unregistering would show if it
  // removed anything.
  ASSERT_EQ(S_OK, Run(kScript, true));
  const std::string before = ReadFile(file_);
  // Nests 70 keys, K0 to K69, inside the root. The braces balance, so depth is the only thing
  // wrong with it.
  const std::string deep = "HKCR {" + [] {
    std::string s;
    for (int i = 0; i < 70; ++i) s += " K" + std::to_string(i) + " {";
    for (int i = 0; i < 70; ++i) s += " }";
    return s;
  }() + " }";
  const std::string cases[] = {
      "HKCR { New.Key = s 'x'",                 // unclosed block
      "HKCR { New.Key = s 'x' } }",             // one brace too many
      "New.Key = s 'x'",                        // no root
      "HKLM { New.Key = s 'x' }",               // a root this store does not hold
      "HKCR { val Name = s 'x' }",              // a value on the root
      "HKCR { New.Key = d '5' }",               // not a string value
      "HKCR { New.Key = s x }",                 // unquoted value
      "HKCR { New.Key = s 'x }",                // unterminated string
      "HKCR { New.Key = s '%UNKNOWN%' }",       // unknown replacement
      "HKCR { New.Key = s '50% off' }",         // a lone percent
      "HKCR { New\\Key = s 'x' }",              // a path, not a key name
      "HKCR { New.Key { val = s 'x' } }",       // value without a name
      "HKCR { New.Key { val '' = s 'x' } }",    // empty value name
      "HKCR { ForceRemove }",                   // modifier without a key
      "HKCR { NoRemove ForceRemove New.Key }",  // two modifiers
      "HKCR { '' = s 'x' }",                    // empty key name
      "HKCR { New.Key } HKCR { Other = }",      // a good block, then a broken one
      deep,                                     // nested deeper than allowed
  };
  // A script must be checked to its end before the store is touched: the one with a good block
  // ahead of a broken one may not leave New.Key behind.
  for (const std::string& script : cases) {
    for (bool registering : {true, false}) {
      // Cut to 60 characters, which keeps the deeply nested script from flooding the trace.
      SCOPED_TRACE(script.substr(0, 60) + (registering ? " (register)" : " (unregister)"));
      EXPECT_EQ(E_INVALIDARG, Run(script, registering));
      EXPECT_EQ(before, ReadFile(file_));
    }
  }
}

// The scripts of one library, run together, are one transaction: a registration that fails in
// any script (its last one here) leaves the store as it was, keys of the scripts before it
// included. Unregistration removes what every
// script that parses names and reports the one that does not.
TEST_F(Registrar, ScriptsRunTogetherRegisterAllOrNothing) {
  ASSERT_EQ(S_OK, kest::registry::SetValue("Other", "", "kept"));
  const std::string before = ReadFile(file_);
  const std::string_view good = kScript;
  const std::string_view second = "HKCR { Kest.Second = s 'x' { val Name = s '%MODULE%' } }";
  struct Case {
    const char* what;
    std::string_view broken;
    HRESULT expected;
  };
  const Case cases[] = {
      {"an unclosed block", "HKCR { Kest.Broken = s 'x'", E_INVALIDARG},
      {"a replacement that makes a path of a key name", "HKCR { %MODULE% = s 'x' }", E_INVALIDARG},
  };
  const kest::RegistryReplacement slashed[] = {{"MODULE", "lib\\thing"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string_view scripts[] = {good, second, c.broken};
    EXPECT_EQ(c.expected, kest::RunRegistryScripts(scripts, true, slashed));
    EXPECT_EQ(before, ReadFile(file_));
  }

  const kest::RegistryReplacement module[] = {{"MODULE", "/opt/lib/libthing.so"}};
  const std::string_view both[] = {good, second};
  ASSERT_EQ(S_OK, kest::RunRegistryScripts(both, true, module));
  Lines expected = kRegistered;
  expected.push_back("HKCR\\Kest.Second|@|x");
  expected.push_back("HKCR\\Kest.Second|Name|/opt/lib/libthing.so");
  expected.push_back("HKCR\\Other|@|kept");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, DumpLines());

  const std::string_view withBroken[] = {good, "HKCR { Kest.Broken", second};
  EXPECT_EQ(E_INVALIDARG, kest::RunRegistryScripts(withBroken, false, module));
  EXPECT_EQ((Lines{"HKCR\\CLSID||", "HKCR\\Other|@|kept"}), DumpLines());
}

// Two processes register different scripts into one store at the same moment, a few dozen times
// each: every key of both must be there afterwards.
TEST_F(Registrar, TwoProcessesRegisteringAtOnceKeepBothSets) {
  constexpr int kRounds = 30;
  // Serves as a starting gate: nothing is ever written to the pipe, and both children block in
  // read until its last write end is closed.
  int go[2];
  ASSERT_EQ(0, pipe(go));
  pid_t children[2];
  for (int child = 0; child < 2; ++child) {
    children[child] = fork();
    ASSERT_GE(children[child], 0);
    if (children[child] == 0) {
      // A child that kept its inherited write end would hold the gate shut, and its own read would
      // never return.
      close(go[1]);
      char c;
      if (read(go[0], &c, 1) != 0) _exit(3);  // wait for the start: the write end closing
      for (int round = 0; round < kRounds; ++round) {
        std::string name = "Kest.P" + std::to_string(child) + ".K" + std::to_string(round);
        // The key, its default value and the CLSID value all carry the same name, such as
        // Kest.P0.K3, so the parent can tell which process and round each one came from.
        std::string script = "HKCR { " + name + " = s '" + name + "' { CLSID = s '%MODULE%' } }";
        if (FAILED(kest::RunRegistryScript(script, true, {{"MODULE", name}}))) _exit(1);
      }
      // _exit ends the child without running the test program's exit handlers or flushing output
      // buffers copied from the parent.
      _exit(0);
    }
  }
  close(go[0]);
  // Closes the last write end once both children exist, which lets them start together.
  close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    // A child ended by a signal has no exit status to read. Otherwise 1 means a registration
    // failed and 3 that the gate misbehaved.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
  }
  kest::registry::Hive hive;
  // Loaded only after both children have ended, so the hive holds the final state.
  ASSERT_EQ(S_OK, kest::registry::Load(&hive));
  for (int child = 0; child < 2; ++child) {
    for (int round = 0; round < kRounds; ++round) {
      std::string name = "Kest.P" + std::to_string(child) + ".K" + std::to_string(round);
      SCOPED_TRACE(name);
      // An absent key reads as "missing", so a lost update shows up as a plain mismatch under the
      // key's name.
      EXPECT_EQ(name, hive.Value(name, "").value_or("missing"));
      EXPECT_EQ(name, hive.Value(name + "\\CLSID", "").value_or("missing"));
    }
  }
  // Two processes with 30 rounds each make 60 top-level keys, with nothing lost and nothing extra.
  EXPECT_EQ(size_t{2 * kRounds}, hive.Subkeys("").size());
}

}  // namespace
