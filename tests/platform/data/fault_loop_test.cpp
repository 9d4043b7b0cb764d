// Fault loops over the writes of the data component, as SQLite tests itself: for a store, an
// undo, a redo and a save, the nth write fails for n = 1, 2, ... until the operation runs out of
// writes to fail; after each failure the database holds exactly what it held before, the result
// code says the operation failed, and the same operation then succeeds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "data/database.h"
#include "data/internal_interfaces.h"
#include "data/sqlite_db.h"
#include "data/write_fault.h"
#include "data_test_util.h"
#include "kestrt/fault.h"

namespace kest::platform::data::test {
namespace {

// Every row of every table of a connection, as text, sorted: two equal dumps are equal states,
// byte for byte. The content leaves out what an undo need not take back: the spatial index's
// own storage (its entries are compared through the index itself), the id high-water marks and
// the curve types registered.
std::vector<std::string> Dump(sqlite3* db, bool content_only = false) {
  std::vector<std::string> rows;
  std::vector<std::string> tables;
  {
    Statement st(db, content_only
                         ? "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                           "'rtree%node' AND name NOT LIKE 'rtree%parent' AND name NOT LIKE "
                           "'rtree%rowid' AND name <> 'sqlite_sequence' ORDER BY name"
                         : "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    while (st.Step()) tables.push_back(st.Text(0));
  }
  for (const std::string& t : tables) {
    Statement st(db, "SELECT * FROM " + QuoteIdent(t));
    while (st.Step()) {
      std::string row = t + ":";
      for (int i = 0; i < st.ColumnCount(); ++i) {
        SqlValue v = st.Value(i);
        if (const auto* b = std::get_if<SqlBlob>(&v))
          row += "|blob" + std::string(b->begin(), b->end());
        else if (const auto* s = std::get_if<std::string>(&v))
          row += "|'" + *s;
        else if (const auto* n = std::get_if<int64_t>(&v))
          row += "|" + std::to_string(*n);
        else if (const auto* d = std::get_if<double>(&v))
          row += "|" + std::to_string(*d);
        else
          row += "|null";
      }
      if (content_only && row.find("gpkg_geom_") != std::string::npos) continue;
      rows.push_back(std::move(row));
    }
  }
  std::sort(rows.begin(), rows.end());
  return rows;
}

class FaultLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    file_ = dir_.File("loop.gpkg");
    db_ = OpenDb(file_);
    roads_ = NewClass(db_.get(), u"roads", kGeometryPolyline, {Field(u"name", kFieldString)});
    FeatureClassSpec spec;
    spec.name = u"labels";
    spec.shape_type = kGeometryText;
    ASSERT_OK(CreateFeatureClass(db_.get(), spec, labels_.put()));
    ASSERT_OK(db_->StartEditing());
    ASSERT_OK(db_->StartEditOperation());
    road_ = StoreFeature(roads_.get(), Polyline({{0, 0}, {1, 1}}).get(), {{"name", V("first")}});
    ASSERT_OK(db_->StopEditOperation());
  }
  void TearDown() override { kest::fault::Reset(); }

  // The state the session sees (its own connection) and the saved state (a second one).
  std::vector<std::string> Session(bool content_only = false) {
    return Dump(kest::QueryTo<IDatabaseImpl>(db_.get())->Object()->store().db().get(),
                content_only);
  }
  std::vector<std::string> Saved() {
    Connection c;
    c.Open(file_, SQLITE_OPEN_READONLY);
    return Dump(c.get());
  }

  // Runs op with the nth write failing, n = 1, 2, ... After each failure check() holds and op
  // is tried again with the next n; returns the number of writes that were failed.
  int Loop(const std::function<HRESULT()>& op, const std::function<void(HRESULT)>& check) {
    for (int n = 1; n < 1000; ++n) {
      SCOPED_TRACE("failing write " + std::to_string(n));
      int fired = g_write_faults_fired.load();
      kest::fault::Arm(kDbWritePoint, n);
      HRESULT hr = op();
      kest::fault::Reset();
      if (g_write_faults_fired.load() == fired) {
        EXPECT_EQ(S_OK, hr) << "nothing failed";
        return n - 1;
      }
      EXPECT_TRUE(FAILED(hr)) << "a failed write reported as success";
      check(hr);
      if (HasFatalFailure()) return n;
    }
    ADD_FAILURE() << "the operation never ran out of writes";
    return 0;
  }

  TempDir dir_;
  std::string file_;
  ComPtr<IDatabaseEdit> db_;
  ComPtr<IFeatureClass> roads_, labels_;
  LONG road_ = 0;
};

TEST_F(FaultLoopTest, StoresOfEveryKindChangeNothingWhenAWriteFails) {
  struct Case {
    const char* what;
    std::function<HRESULT()> store;
  };
  ComPtr<IDatabaseEdit> db = db_;
  const Case cases[] = {
      {"new text feature",
       [&] {
         ComPtr<IFeature> f;
         if (FAILED(labels_->CreateFeature(f.put()))) return E_FAIL;
         if (FAILED(f->put_Shape(Pt(5, 6).As<IGeometry>().get()))) return E_FAIL;
         TextStyle style{"label", "Sans", 10, 255, 1};
         if (FAILED(kest::QueryTo<IFeatureText>(f.get())->SetTextStyle(style))) return E_FAIL;
         return f->Store();
       }},
      {"first arc of the class (registers curve types)",
       [&] {
         ComPtr<IFeature> f;
         if (FAILED(roads_->GetFeature(road_, f.put()))) return E_FAIL;
         auto arc = Curve(false, {Arc({0, 0}, {1, 1}, {2, 0}), Line({2, 0}, {3, 0})});
         if (FAILED(f->put_Shape(arc.get()))) return E_FAIL;
         return f->Store();
       }},
      {"changed values",
       [&] {
         ComPtr<IFeature> f;
         if (FAILED(roads_->GetFeature(road_, f.put()))) return E_FAIL;
         if (FAILED(f->put_Value(FieldIndex(roads_.get(), "name"), V("renamed")))) return E_FAIL;
         return f->Store();
       }},
      {"delete",
       [&] {
         ComPtr<IFeature> f;
         if (FAILED(roads_->GetFeature(road_, f.put()))) return E_FAIL;
         return f->Delete();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_OK(db_->StartEditOperation());
    const auto before = Session();
    int failed = Loop(c.store, [&](HRESULT hr) {
      EXPECT_EQ(E_FEATURE_STORE_FAILED, hr);
      EXPECT_TRUE(before == Session()) << "the failed operation changed the database";
    });
    EXPECT_GT(failed, 0);
    ASSERT_OK(db_->AbortEditOperation());
    EXPECT_TRUE(before == Session()) << "the failed operation changed the database";
  }
}

TEST_F(FaultLoopTest, UndoRedoAndSaveChangeNothingWhenAWriteFails) {
  // One operation that changes a row, adds one with its text and registers curve types.
  const auto start = Session(true);
  ASSERT_OK(db_->StartEditOperation());
  ComPtr<IFeature> f;
  ASSERT_OK(roads_->GetFeature(road_, f.put()));
  ASSERT_OK(f->put_Shape(Curve(false, {Arc({0, 0}, {1, 1}, {2, 0})}).get()));
  ASSERT_OK(f->Store());
  ComPtr<IFeature> label;
  ASSERT_OK(labels_->CreateFeature(label.put()));
  ASSERT_OK(label->put_Shape(Pt(5, 6).As<IGeometry>().get()));
  ASSERT_OK(label->Store());
  ASSERT_OK(db_->StopEditOperation());
  const auto done = Session();
  const auto done_content = Session(true);
  const auto saved = Saved();

  auto can = [&](bool undo) {
    VARIANT_BOOL v = VARIANT_FALSE;
    EXPECT_OK(undo ? db_->get_CanUndo(&v) : db_->get_CanRedo(&v));
    return v != VARIANT_FALSE;
  };
  EXPECT_GT(Loop([&] { return db_->UndoEditOperation(); },
                 [&](HRESULT) {
                   EXPECT_TRUE(done == Session()) << "a failed undo changed the database";
                   EXPECT_TRUE(can(true));
                   EXPECT_FALSE(can(false));
                 }),
            0);
  EXPECT_TRUE(start == Session(true)) << "the undo left something of the operation";
  const auto undone = Session();
  EXPECT_GT(Loop([&] { return db_->RedoEditOperation(); },
                 [&](HRESULT) {
                   EXPECT_TRUE(undone == Session()) << "a failed redo changed the database";
                   EXPECT_TRUE(can(false));
                 }),
            0);
  EXPECT_TRUE(done_content == Session(true)) << "the redo did not bring the operation back";
  const auto redone = Session();

  EXPECT_GT(Loop([&] { return db_->StopEditing(VARIANT_TRUE); },
                 [&](HRESULT) {
                   // The session goes on with its edits; the file keeps what was saved before.
                   VARIANT_BOOL editing = VARIANT_FALSE;
                   ASSERT_OK(db_->get_IsBeingEdited(&editing));
                   ASSERT_EQ(VARIANT_TRUE, editing);
                   EXPECT_TRUE(redone == Session()) << "a failed save changed the session";
                   EXPECT_TRUE(saved == Saved()) << "a failed save changed the file";
                 }),
            0);
  EXPECT_TRUE(Saved() == Session());
  EXPECT_FALSE(saved == Saved());
}

}  // namespace
}  // namespace kest::platform::data::test
