// Durability across processes: a saved file read by a new process, a second process meeting an
// open session, and processes killed with SIGKILL during a session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <random>
#include <thread>

#include "data/sqlite_db.h"
#include "data_test_util.h"
#include "dump.h"
#include "index_check.h"

namespace kest::platform::data::test {
namespace {

// A child process running test_data_child, its output read line by line.
class Child {
 public:
  Child(const char* cmd, const std::string& file) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(fds[1], 1);
      close(fds[0]);
      close(fds[1]);
      execl(KEST_DATA_CHILD, KEST_DATA_CHILD, cmd, file.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    out_ = fdopen(fds[0], "r");
  }
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      Wait();
    }
    if (out_) fclose(out_);
  }
  // The next line, without its newline; empty at the end.
  std::string Line() {
    char buf[4096];
    if (!out_ || !fgets(buf, sizeof buf, out_)) return {};
    std::string s(buf);
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
  }
  std::string Rest() {
    std::string all, line;
    while (!(line = Line()).empty()) all += line + "\n";
    return all;
  }
  void Kill() { kill(pid_, SIGKILL); }
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    reaped_ = true;
    return status;
  }

 private:
  pid_t pid_ = -1;
  FILE* out_ = nullptr;
  bool reaped_ = false;
};

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.File("edits.gpkg");
    auto db = OpenDb(file_);
    auto cls = NewClass(db.get(), u"roads", kGeometryPolyline, {Field(u"name", kFieldString)});
    {
      Connection c;  // the index triggers as the table was made
      c.Open(file_, SQLITE_OPEN_READONLY);
      triggers_ = TriggersOf(c, "roads");
    }
    ASSERT_OK(db->StartEditing());
    ASSERT_OK(db->StartEditOperation());
    StoreFeature(cls.get(), Polyline({{0, 0}, {3, 4}}).get(), {{"name", V("first")}});
    StoreFeature(cls.get(), Curve(false, {Arc({0, 0}, {1, 1}, {2, 0})}).get(),
                 {{"name", V("名称 arc")}});
    ASSERT_OK(db->StopEditOperation());
    ASSERT_OK(db->StopEditing(VARIANT_TRUE));
  }
  std::string Dump() { return DumpDatabase(OpenDb(file_, kOpenExisting).get()); }
  std::string Integrity() {
    Connection c;
    c.Open(file_, SQLITE_OPEN_READWRITE);
    Statement st = c.Prepare("PRAGMA integrity_check");
    return st.Step() ? st.Text(0) : std::string();
  }
  // "ok" when the spatial index holds exactly the rows and its triggers are those of the saved
  // file (a session keeps the index without them until it saves).
  std::string IndexState() {
    Connection c;
    c.Open(file_, SQLITE_OPEN_READWRITE);
    RegisterGeometryFunctions(c.get());
    if (TriggersOf(c, "roads") != triggers_) return "the index triggers changed";
    return IndexMatchesRows(c, "roads");
  }
  std::vector<std::string> triggers_;

  TempDir dir_;
  std::string file_;
};

TEST_F(ProcessTest, SavedFileIsReadByANewProcess) {
  std::string here = Dump();
  EXPECT_NE(std::string::npos, here.find("名称 arc [0 0 2 1]"));  // the arc's bulge, exactly
  Child child("read", file_);
  EXPECT_EQ(here, child.Rest());
  EXPECT_EQ(0, child.Wait());
}

TEST_F(ProcessTest, SecondProcessReadsTheSavedStateAndCannotStartASession) {
  std::string saved = Dump();
  auto db = OpenDb(file_, kOpenExisting);
  ComPtr<IFeatureClass> cls;
  ASSERT_OK(OpenFeatureClass(db.get(), u"roads", cls.put()));
  ASSERT_OK(db->StartEditing());
  ASSERT_OK(db->StartEditOperation());
  for (int i = 0; i < 300; ++i)  // enough to need more than one page of the file
    StoreFeature(cls.get(), Polyline({{i * 1.0, 0}, {i + 1.0, 1}}).get(), {{"name", V("open")}});
  ASSERT_OK(db->StopEditOperation());

  Child child("lock", file_);
  std::string out = child.Rest();
  EXPECT_EQ(0, child.Wait());
  char code[32];
  std::snprintf(code, sizeof code, "start %08x\n", static_cast<unsigned>(E_DB_LOCKED));
  EXPECT_EQ(saved + code, out);

  // The same holds for a second connection inside this process.
  auto other = OpenDb(file_, kOpenExisting);
  EXPECT_EQ(E_DB_LOCKED, other->StartEditing());
  ASSERT_OK(db->StopEditing(VARIANT_TRUE));
  EXPECT_EQ(S_OK, other->StartEditing());
}

TEST_F(ProcessTest, KilledSessionLeavesTheLastSavedState) {
  std::string before = Dump();
  std::string expected;
  {
    Child child("hold", file_);
    ASSERT_EQ("ready", child.Line());
    child.Kill();
    child.Wait();
  }
  std::string after = Dump();
  // Exactly one more feature, the saved one; none of the 500 stored in the open session.
  EXPECT_EQ(before.size() + std::string("  3 saved [50 0 51 1]\n").size(), after.size());
  EXPECT_NE(std::string::npos, after.find("  3 saved [50 0 51 1]\n"));
  EXPECT_EQ(std::string::npos, after.find("unsaved"));
  EXPECT_EQ("ok", Integrity());
  EXPECT_EQ("ok", IndexState());
  // The file is fit for editing again.
  auto db = OpenDb(file_, kOpenExisting);
  EXPECT_OK(db->StartEditing());
  EXPECT_OK(db->StopEditing(VARIANT_FALSE));
}

TEST_F(ProcessTest, KilledAtAnyMomentTheFileHoldsWholeSavedSessions) {
  std::mt19937 random(20240501);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int confirmed = 0;
    {
      Child child("batches", file_);
      int wanted = 1 + round;
      while (confirmed < wanted) {
        std::string line = child.Line();
        ASSERT_FALSE(line.empty());
        confirmed = std::stoi(line);
      }
      // Somewhere inside a later session, or inside its commit.
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
      child.Kill();
      child.Wait();
    }
    ASSERT_EQ("ok", Integrity());
    ASSERT_EQ("ok", IndexState());
    // Count the features of each batch name: every batch is complete or absent.
    auto db = OpenDb(file_, kOpenExisting);
    ComPtr<IFeatureClass> cls;
    ASSERT_OK(OpenFeatureClass(db.get(), u"roads", cls.put()));
    LONG name = FieldIndex(cls.get(), "name");
    std::map<std::string, int> per_batch;
    ComPtr<IFeatureCursor> cursor;
    ASSERT_OK(cls->Search(nullptr, cursor.put()));
    for (;;) {
      ComPtr<IFeature> f;
      if (cursor->NextFeature(f.put()) != S_OK) break;
      kest::Variant v;
      ASSERT_OK(f->get_Value(name, &v));
      ++per_batch[kest::Utf16ToUtf8(kest::BstrView(v.bstrVal))];
    }
    int batches = 0;
    for (auto& [label, count] : per_batch) {
      if (label.rfind("batch ", 0) != 0) continue;
      ++batches;
      EXPECT_EQ(200, count) << label;
    }
    EXPECT_GE(batches, confirmed);
    // Start again from the features of SetUp.
    ASSERT_OK(db->StartEditing());
    ASSERT_OK(db->StartEditOperation());
    ComPtr<IQueryFilter> batch = WhereFilter("name LIKE 'batch %'");
    ASSERT_OK(cls->Search(batch.get(), cursor.put()));
    for (;;) {
      ComPtr<IFeature> f;
      if (cursor->NextFeature(f.put()) != S_OK) break;
      ASSERT_OK(f->Delete());
    }
    ASSERT_OK(db->StopEditOperation());
    ASSERT_OK(db->StopEditing(VARIANT_TRUE));
  }
}

}  // namespace
}  // namespace kest::platform::data::test
