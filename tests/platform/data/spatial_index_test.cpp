// The spatial index during an edit session, which keeps it in batches without the standard
// triggers: box searches see every kind of change at once, the index is exact after undo, redo
// and taken-back operations, and the saved (or discarded, or failed to save) file holds the
// triggers as they were and an index that matches its rows.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/database.h"
#include "data/internal_interfaces.h"
#include "data/write_fault.h"
#include "data_test_util.h"
#include "gdal_tools.h"
#include "index_check.h"

namespace kest::platform::data::test {
namespace {

class SpatialIndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.File("index.gpkg");
    db_ = OpenDb(file_);
    cls_ = NewClass(db_.get(), u"roads", kGeometryPolyline, {Field(u"name", kFieldString)});
    triggers_ = TriggersOf(Store().db(), "roads");
    ASSERT_EQ(6u, triggers_.size());
  }

  FeatureStore& Store() { return OurDatabase(db_.get())->store(); }
  std::vector<LONG> In(double x0, double y0, double x1, double y1) {
    auto filter = Make<ISpatialFilter>(CreateSpatialFilter);
    EXPECT_OK(filter->put_Geometry(Box(x0, y0, x1, y1).get()));
    return SearchIds(cls_.get(), filter.get());
  }
  // The index of the file as another connection sees it, with the triggers it holds.
  std::string Saved() {
    Connection c;
    c.Open(file_, SQLITE_OPEN_READONLY);
    if (TriggersOf(c, "roads") != triggers_) return "the index triggers changed";
    return IndexMatchesRows(c, "roads");
  }
  void SetShape(LONG oid, IGeometry* shape) {
    ComPtr<IFeature> f;
    ASSERT_OK(cls_->GetFeature(oid, f.put()));
    ASSERT_OK(f->put_Shape(shape));
    ASSERT_OK(f->Store());
  }

  TempDir dir_;
  std::string file_;
  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> cls_;
  std::vector<std::string> triggers_;
};

// One session through stores, moves, deletes, shapes cleared, values changed, undo and redo and
// operations taken back after a search inside them: after each step the two boxes find what the
// rows hold, and the index (on the session's own connection) matches the rows exactly.
TEST_F(SpatialIndexTest, SearchesSeeEveryChangeOfASession) {
  ASSERT_OK(db_->StartEditing());
  LONG a = 0, b = 0;
  const auto near = [&] { return In(0, 0, 5, 5); };
  const auto far = [&] { return In(10, 10, 15, 15); };
  struct Step {
    const char* name;
    std::function<void()> run;
    std::vector<LONG> near, far;
  };
  const auto operation = [&](std::function<void()> body) {
    ASSERT_OK(db_->StartEditOperation());
    body();
    ASSERT_OK(db_->StopEditOperation());
  };
  const std::vector<Step> steps = {
      {"store two",
       [&] {
         operation([&] {
           a = StoreFeature(cls_.get(), Polyline({{1, 1}, {2, 2}}).get());
           b = StoreFeature(cls_.get(), Polyline({{11, 11}, {12, 12}}).get());
         });
       },
       {1},
       {2}},
      {"move one",
       [&] { operation([&] {
               SetShape(a, Polyline({{12, 12}, {13, 14}}).get());
             }); },
       {},
       {1, 2}},
      {"delete one",
       [&] {
         operation([&] {
           ComPtr<IFeature> f;
           ASSERT_OK(cls_->GetFeature(b, f.put()));
           ASSERT_OK(f->Delete());
         });
       },
       {},
       {1}},
      {"undo the delete", [&] { ASSERT_OK(db_->UndoEditOperation()); }, {}, {1, 2}},
      {"undo the move", [&] { ASSERT_OK(db_->UndoEditOperation()); }, {1}, {2}},
      {"redo both",
       [&] {
         ASSERT_OK(db_->RedoEditOperation());
         ASSERT_OK(db_->RedoEditOperation());
       },
       {},
       {1}},
      {"store and move, search, take back",
       [&] {
         ASSERT_OK(db_->StartEditOperation());
         StoreFeature(cls_.get(), Polyline({{3, 3}, {4, 4}}).get());
         SetShape(a, Polyline({{1, 1}, {1, 2}}).get());
         EXPECT_EQ((std::vector<LONG>{1, 3}), near());  // the index brought up to date inside
         ASSERT_OK(db_->AbortEditOperation());
       },
       {},
       {1}},
      {"store, then search in an operation taken back",
       [&] {
         // The stored row reaches the index inside the second operation; taking that back must
         // not take the entry with it.
         operation([&] { StoreFeature(cls_.get(), Polyline({{2, 3}, {3, 4}}).get()); });
         ASSERT_OK(db_->StartEditOperation());
         EXPECT_EQ(std::vector<LONG>{4}, near());
         ASSERT_OK(db_->AbortEditOperation());
       },
       {4},
       {1}},
      {"change a value only",
       [&] {
         operation([&] {
           ComPtr<IFeature> f;
           ASSERT_OK(cls_->GetFeature(a, f.put()));
           ASSERT_OK(f->put_Value(FieldIndex(cls_.get(), "name"), V("renamed")));
           ASSERT_OK(f->Store());
         });
       },
       {4},
       {1}},
      {"clear a shape", [&] { operation([&] { SetShape(a, nullptr); }); }, {4}, {}},
      {"undo the clearing", [&] { ASSERT_OK(db_->UndoEditOperation()); }, {4}, {1}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.run();
    EXPECT_EQ(step.near, near());
    EXPECT_EQ(step.far, far());
    EXPECT_EQ("ok", IndexMatchesRows(Store().db(), "roads"));
  }
  ASSERT_OK(db_->StopEditing(VARIANT_TRUE));
  EXPECT_EQ("ok", Saved());
  EXPECT_EQ(std::vector<LONG>{1}, far());
}

// A discarded session leaves the file's index and triggers as they were; so does every save that
// fails, at any of its writes, and the session can then be saved.
TEST_F(SpatialIndexTest, DiscardedAndFailedSavesKeepTheFileWhole) {
  ASSERT_OK(db_->StartEditing());
  ASSERT_OK(db_->StartEditOperation());
  for (int i = 0; i < 20; ++i)
    StoreFeature(cls_.get(), Polyline({{i * 1.0, 0}, {i + 0.5, 1}}).get());
  ASSERT_OK(db_->StopEditOperation());
  ASSERT_OK(db_->StopEditing(VARIANT_TRUE));
  ASSERT_EQ("ok", Saved());

  ASSERT_OK(db_->StartEditing());
  ASSERT_OK(db_->StartEditOperation());
  SetShape(1, Polyline({{50, 50}, {51, 51}}).get());
  ASSERT_OK(db_->StopEditOperation());
  ASSERT_OK(db_->StopEditing(VARIANT_FALSE));
  EXPECT_EQ("ok", Saved());
  EXPECT_EQ(std::vector<LONG>{1}, In(0, 0, 0.2, 0.2));

  bool saved = false;
  for (int n = 1; !saved && n < 200; ++n) {
    SCOPED_TRACE("write " + std::to_string(n));
    VARIANT_BOOL editing = VARIANT_FALSE;
    ASSERT_OK(db_->get_IsBeingEdited(&editing));
    if (!editing) {
      ASSERT_OK(db_->StartEditing());
      ASSERT_OK(db_->StartEditOperation());
      SetShape(2, Polyline({{60, 60}, {61, 61}}).get());
      StoreFeature(cls_.get(), Polyline({{70, 70}, {71, 71}}).get());
      ASSERT_OK(db_->StopEditOperation());
    }
    kest::fault::Arm(kDbWritePoint, n);
    saved = db_->StopEditing(VARIANT_TRUE) == S_OK;
    kest::fault::Arm(kDbWritePoint, 0);
    EXPECT_EQ("ok", Saved());
    ASSERT_OK(db_->get_IsBeingEdited(&editing));
    const std::vector<LONG> moved = In(60, 60, 75, 75);
    if (saved) {
      EXPECT_FALSE(editing);
      EXPECT_EQ((std::vector<LONG>{2, 21}), moved);
    } else if (editing) {
      // The session goes on whole, and its index with it.
      EXPECT_EQ((std::vector<LONG>{2, 21}), moved);
      EXPECT_EQ("ok", IndexMatchesRows(Store().db(), "roads"));
    } else {
      EXPECT_TRUE(moved.empty());
    }
  }
  EXPECT_TRUE(saved);
}

// Changes of many rows at once (a large store, its undo and redo) write the index anew, packed:
// searches find what the rows hold, the saved index is sound, and GDAL's spatial filter reads it.
TEST_F(SpatialIndexTest, ManyChangesWriteTheIndexAnew) {
  REQUIRE_GDAL_TOOLS();
  ASSERT_OK(db_->StartEditing());
  ASSERT_OK(db_->StartEditOperation());
  for (int i = 0; i < 3000; ++i) {
    const double x = (i % 60) * 10.0, y = (i / 60) * 10.0;
    StoreFeature(cls_.get(), Polyline({{x, y}, {x + 3, y + 4}}).get());
  }
  ASSERT_OK(db_->StopEditOperation());
  // Cells 0 to 4 of rows 0 and 1: ids 1 to 5 and 61 to 65.
  const std::vector<LONG> corner = {1, 2, 3, 4, 5, 61, 62, 63, 64, 65};
  EXPECT_EQ(corner, In(0, 0, 45, 15));
  EXPECT_EQ("ok", IndexMatchesRows(Store().db(), "roads"));
  ASSERT_OK(db_->UndoEditOperation());
  EXPECT_TRUE(In(0, 0, 45, 15).empty());
  EXPECT_EQ("ok", IndexMatchesRows(Store().db(), "roads"));
  ASSERT_OK(db_->RedoEditOperation());
  EXPECT_EQ(corner, In(0, 0, 45, 15));
  EXPECT_EQ("ok", IndexMatchesRows(Store().db(), "roads"));
  ASSERT_OK(db_->StopEditing(VARIANT_TRUE));
  EXPECT_EQ("ok", Saved());

  const ToolRun run = RunTool("ogrinfo -ro -spat 0 0 45 15 " + Quoted(file_) + " roads");
  ASSERT_EQ(0, run.status) << run.output;
  size_t found = 0;
  for (size_t at = run.output.find("OGRFeature("); at != std::string::npos;
       at = run.output.find("OGRFeature(", at + 1))
    ++found;
  EXPECT_EQ(corner.size(), found) << run.output.substr(0, 2000);
}

}  // namespace
}  // namespace kest::platform::data::test
