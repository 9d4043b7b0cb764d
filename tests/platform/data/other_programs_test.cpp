// The data component beside other programs on one file: a row GDAL changed after we read it is
// not overwritten by our stale copy, a shape that is not finite leaves the searches working, a
// read-only file opens read-only, and a reader in another program never makes our open fail.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "data/gpkg_blob.h"
#include "data/sqlite_db.h"
#include "data_test_util.h"
#include "gdal_tools.h"
#include "kestplatform/support.h"
#include "wkb_builder.h"

namespace kest::platform::data::test {
namespace {

constexpr uint32_t kWkbPolygon = 3;

// A file GDAL wrote: layer t of three squares with a note and a count.
class OtherProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_GDAL_TOOLS();
    file_ = dir_.File("gdal.gpkg");
    WriteText(dir_.File("t.csv"),
              "note,count,wkt\n"
              "a,1,\"POLYGON ((0 0,0 1,1 1,1 0,0 0))\"\n"
              "b,2,\"POLYGON ((10 0,10 1,11 1,11 0,10 0))\"\n"
              "c,3,\"POLYGON ((20 0,20 1,21 1,21 0,20 0))\"\n");
    WriteText(dir_.File("t.csvt"), "String,Integer,String\n");
    ToolRun run = RunTool("ogr2ogr -f GPKG " + Quoted(file_) + " " + Quoted(dir_.File("t.csv")) +
                          " -oo GEOM_POSSIBLE_NAMES=wkt -oo KEEP_GEOM_COLUMNS=NO -nln t");
    ASSERT_EQ(0, run.status) << run.output;
  }

  void GdalSql(const std::string& sql) {
    ToolRun run = RunTool("ogrinfo -q " + Quoted(file_) + " -sql " + Quoted(sql));
    ASSERT_EQ(0, run.status) << sql << "\n" << run.output;
  }

  std::string GdalFeature(int fid) {
    return RunTool("ogrinfo -ro -q " + Quoted(file_) + " t -fid " + std::to_string(fid)).output;
  }

  TempDir dir_;
  std::string file_;
};

TEST_F(OtherProgramTest, AStaleCopyNeverOverwritesAnotherProgramsSavedChange) {
  auto db = OpenDb(file_, kOpenExisting);
  ComPtr<IFeatureClass> t;
  ASSERT_OK(OpenFeatureClass(db.get(), u"t", t.put()));
  ComPtr<IFeature> first, second;
  ASSERT_OK(t->GetFeature(1, first.put()));
  ASSERT_OK(t->GetFeature(2, second.put()));
  // GDAL changes feature 1 and saves while we hold our copies.
  GdalSql("UPDATE t SET note = 'gdal' WHERE fid = 1");

  ASSERT_OK(db->StartEditing());
  ASSERT_OK(db->StartEditOperation());
  LONG count = FieldIndex(t.get(), "count");
  ASSERT_OK(first->put_Value(count, V(LONG{10})));
  EXPECT_EQ(E_FEATURE_STORE_FAILED, first->Store());
  // A feature whose row nobody else changed stores; so does feature 1 read again.
  ASSERT_OK(second->put_Value(count, V(LONG{20})));
  EXPECT_OK(second->Store());
  ComPtr<IFeature> fresh;
  ASSERT_OK(t->GetFeature(1, fresh.put()));
  ASSERT_OK(fresh->put_Value(count, V(LONG{11})));
  EXPECT_OK(fresh->Store());
  ASSERT_OK(db->StopEditOperation());
  ASSERT_OK(db->StopEditing(VARIANT_TRUE));
  db = nullptr;

  std::string one = GdalFeature(1);
  EXPECT_NE(std::string::npos, one.find("note (String) = gdal")) << one;
  EXPECT_NE(std::string::npos, one.find("count (Integer) = 11")) << one;
  EXPECT_NE(std::string::npos, GdalFeature(2).find("count (Integer) = 20"));
  ToolRun valid = ValidateGpkg(file_);
  EXPECT_EQ("", valid.output);
}

TEST_F(OtherProgramTest, OurOwnStoredRowIsNotTakenForAnotherProgramsChange) {
  // A NUMERIC column stores the real 5.0 as the integer 5: the row as written and as read back
  // differ in type, not in value.
  GdalSql("ALTER TABLE t ADD COLUMN amount NUMERIC");
  auto db = OpenDb(file_, kOpenExisting);
  ComPtr<IFeatureClass> t;
  ASSERT_OK(OpenFeatureClass(db.get(), u"t", t.put()));
  ComPtr<IFeature> f;
  ASSERT_OK(t->GetFeature(1, f.put()));
  ASSERT_OK(db->StartEditing());
  ASSERT_OK(db->StartEditOperation());
  ASSERT_OK(f->put_Value(FieldIndex(t.get(), "amount"), V(5.0)));
  ASSERT_OK(f->Store());
  ASSERT_OK(db->StopEditOperation());
  ASSERT_OK(db->StopEditing(VARIANT_TRUE));
  GdalSql("UPDATE t SET note = 'gdal' WHERE fid = 2");  // another row
  ASSERT_OK(db->StartEditing());
  ASSERT_OK(db->StartEditOperation());
  ASSERT_OK(f->put_Value(FieldIndex(t.get(), "note"), V("ours")));
  EXPECT_OK(f->Store());
  ASSERT_OK(db->StopEditOperation());
  ASSERT_OK(db->StopEditing(VARIANT_TRUE));
}

TEST_F(OtherProgramTest, AShapeThatIsNotFiniteMeetsNothingAndIsReportedOnce) {
  std::vector<uint8_t> infinite = WkbBuilder()
                                      .Type(kWkbPolygon)
                                      .U32(1)
                                      .U32(4)
                                      .Xy(10, 0)
                                      .Xy(std::numeric_limits<double>::infinity(), 0)
                                      .Xy(10, 1)
                                      .Xy(10, 0)
                                      .Blob();
  GdalSql("UPDATE t SET geom = X'" + Hex(infinite) + "' WHERE fid = 2");

  std::vector<std::string> logged;
  auto old = kest::support::SetLogSink([&](std::u16string_view message, LONG, LONG code) {
    if (code == static_cast<LONG>(E_DB_SHAPE_UNREADABLE)) logged.push_back(Utf16ToUtf8(message));
  });
  auto db = OpenDb(file_, kOpenExisting);
  ComPtr<IFeatureClass> t;
  ASSERT_OK(OpenFeatureClass(db.get(), u"t", t.put()));
  auto filter = Make<ISpatialFilter>(CreateSpatialFilter);
  ASSERT_OK(filter->put_Geometry(Box(-100, -100, 100, 100).get()));
  for (int search = 0; search < 2; ++search) {
    SCOPED_TRACE(search);
    EXPECT_EQ((std::vector<LONG>{1, 3}), SearchIds(t.get(), filter.get()));
  }
  kest::support::SetLogSink(old);
  ASSERT_EQ(1u, logged.size());
  EXPECT_NE(std::string::npos, logged[0].find("feature 2 of t")) << logged[0];
  ComPtr<IFeature> f;
  ASSERT_OK(t->GetFeature(2, f.put()));
  ComPtr<IGeometry> shape;
  EXPECT_EQ(E_DB_SHAPE_UNREADABLE, f->get_Shape(shape.put()));
}

// Runs body in a child process as the user nobody; its exit status is body's result.
int AsNobody(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(100);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 101;
}

// 0 when the file opens, reads its three features and refuses editing with E_ACCESSDENIED.
int OpensReadOnly(const std::string& file) {
  ComPtr<IDatabaseEdit> db;
  if (OpenDatabase(file.c_str(), kOpenExisting, db.put()) != S_OK) return 1;
  ComPtr<IFeatureClass> t;
  if (OpenFeatureClass(db.get(), u"t", t.put()) != S_OK) return 2;
  ComPtr<IFeatureCursor> cursor;
  if (t->Search(nullptr, cursor.put()) != S_OK) return 3;
  int n = 0;
  for (ComPtr<IFeature> f; cursor->NextFeature(f.put()) == S_OK; f = nullptr) ++n;
  if (n != 3) return 4;
  if (db->StartEditing() != E_ACCESSDENIED) return 5;
  return 0;
}

TEST_F(OtherProgramTest, FilesWeMayNotWriteOpenReadOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // A folder every user can reach (the build tree may sit where only root can), removed at the
  // end.
  char pattern[] = "/tmp/kest-read-only-XXXXXX";
  ASSERT_TRUE(mkdtemp(pattern));
  const std::string folder = pattern;
  const std::string file = folder + "/gdal.gpkg";
  struct Cleanup {
    std::string folder;
    ~Cleanup() {
      (void)chmod(folder.c_str(), 0755);  // for the removal; failing leaves only a temp folder
      std::error_code ec;
      std::filesystem::remove_all(folder, ec);
    }
  } cleanup{folder};
  std::filesystem::copy_file(file_, file);
  std::vector<uint8_t> before;
  {
    std::ifstream in(file, std::ios::binary);
    before.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_EQ(0, chmod(folder.c_str(), 0755));
  struct Case {
    const char* what;
    mode_t file_mode;
    bool nobody_owns_file;
    mode_t folder_mode;
  };
  for (Case c :
       {Case{"file mode 0444", 0444, true, 0755}, Case{"file of another user", 0644, false, 0755},
        Case{"folder we may not write", 0644, true, 0555}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, chown(file.c_str(), c.nobody_owns_file ? 65534 : 0, 0));
    ASSERT_EQ(0, chmod(file.c_str(), c.file_mode));
    ASSERT_EQ(0, chmod(folder.c_str(), c.folder_mode));
    EXPECT_EQ(0, AsNobody([&] { return OpensReadOnly(file); }));
    ASSERT_EQ(0, chmod(folder.c_str(), 0755));
  }
  ASSERT_EQ(0, chown(file.c_str(), 0, 0));
  ASSERT_EQ(0, chmod(file.c_str(), 0644));
  // An immutable file, where the file system has the flag.
  if (RunTool("chattr +i " + Quoted(file)).status == 0) {
    SCOPED_TRACE("immutable file");
    EXPECT_EQ(0, OpensReadOnly(file));
    EXPECT_EQ(0, RunTool("chattr -i " + Quoted(file)).status);
  }
  std::vector<uint8_t> after;
  {
    std::ifstream in(file, std::ios::binary);
    after.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_TRUE(before == after) << "reading changed the file";
}

TEST_F(OtherProgramTest, AReaderInAnotherProgramNeverMakesOurOpenFail) {
  // The sqlite3 shell holds a read transaction, as GDAL does while it walks a layer; the count
  // it prints tells that it holds it.
  const std::string said = dir_.File("shell.out");
  FILE* reader = popen(("sqlite3 " + Quoted(file_) + " > " + Quoted(said)).c_str(), "w");
  ASSERT_TRUE(reader);
  fputs("BEGIN; SELECT count(*) FROM t;\n", reader);
  fflush(reader);
  auto holds = [&] {
    std::ifstream in(said);
    std::string line;
    return std::getline(in, line) && line == "3";
  };
  for (int i = 0; i < 1000 && !holds(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(holds()) << "the shell did not start reading";

  auto db = OpenDb(file_, kOpenExisting);
  ASSERT_TRUE(db);
  ComPtr<IFeatureClass> t;
  ASSERT_OK(OpenFeatureClass(db.get(), u"t", t.put()));
  EXPECT_EQ((std::vector<LONG>{1, 2, 3}), SearchIds(t.get(), nullptr));
  // Editing starts too; the save waits for the reader to finish.
  ASSERT_OK(db->StartEditing());
  ASSERT_OK(db->StartEditOperation());
  ComPtr<IFeature> f;
  ASSERT_OK(t->GetFeature(1, f.put()));
  ASSERT_OK(f->put_Value(FieldIndex(t.get(), "note"), V("ours")));
  ASSERT_OK(f->Store());
  ASSERT_OK(db->StopEditOperation());
  EXPECT_EQ(E_DB_LOCKED, db->StopEditing(VARIANT_TRUE));
  VARIANT_BOOL editing = VARIANT_FALSE;
  ASSERT_OK(db->get_IsBeingEdited(&editing));
  EXPECT_EQ(VARIANT_TRUE, editing);

  fputs("COMMIT;\n.quit\n", reader);
  EXPECT_EQ(0, pclose(reader));
  EXPECT_OK(db->StopEditing(VARIANT_TRUE));
  db = nullptr;
  EXPECT_NE(std::string::npos, GdalFeature(1).find("note (String) = ours"));
}

}  // namespace
}  // namespace kest::platform::data::test
