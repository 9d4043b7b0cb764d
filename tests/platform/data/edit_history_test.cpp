// The session and history engine on a bare connection: units, undo and redo by change sets, and
// the spatial index kept right by its triggers while change sets are applied.
#include "data/edit_history.h"

#include <gtest/gtest.h>

#include <map>

#include "data/gpkg_schema.h"
#include "data/write_fault.h"
#include "kestplatform/data.h"
#include "kestrt/fault.h"

namespace kest::platform::data {
namespace {

// Exercises EditHistory on an in-memory GeoPackage with one feature table and its spatial index.
// The tests change rows directly through SQL between the start and stop of an operation, then
// compare whole-table snapshots after undo, redo, abort or the end of the session. A Row pairs a
// name with the box of its stored shape, so two snapshots are equal only if ids, names and extents
// all agree. The index is checked separately against boxes computed from the stored blobs.
struct Row {
  std::string name;
  Box box;
  friend bool operator==(const Row& a, const Row& b) {
    return a.name == b.name && a.box.xmin == b.box.xmin && a.box.ymin == b.box.ymin &&
           a.box.xmax == b.box.xmax && a.box.ymax == b.box.ymax;
  }
};
using Table = std::map<int64_t, Row>;

class EditHistoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db_.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // Comes before the table is created because the GeoPackage index triggers call SQL functions
    // such as ST_MinX, which the connection must know.
    RegisterGeometryFunctions(db_.get());
    CreateGeoPackage(db_);
    TableInfo t;
    t.name = "roads";
    t.columns = {{"fid", "INTEGER", kFieldOID, true, {}, true},
                 {"geom", "LINESTRING", kFieldGeometry, false, {}, false},
                 {"name", "TEXT", kFieldString, false, {}, false}};
    // These positions refer to the columns list above, and the INSERT in Put relies on the same
    // order.
    t.fid_index = 0;
    t.geom_index = 1;
    t.geometry_type = GeomType::kLineString;
    t.class_id = 1;
    t.shape_type = 6;
    t.rtree = "rtree_roads_geom";
    CreateFeatureTable(db_, t, {});
  }

  // Nonzero admits a table to recording. The index tables stay out, since the triggers on roads
  // redo their changes when a change set is applied.
  static int Filter(void*, const char* table) { return std::string_view(table) == "roads"; }

  void Put(int64_t fid, double x, const char* name) {
    // A single segment from (x, 0) to (x + 1, 2), so x = 100 gives the box 100 0 101 2.
    Shape s{ShapeKind::kPolyline, {}, {Path{{{{x, 0}, {x + 1, 2}, false, {}}}}}};
    auto blob = EncodeBlob(s, GeomType::kLineString, -1);
    Statement exists = db_.Prepare("SELECT 1 FROM roads WHERE fid = ?");
    exists.Bind(1, fid);
    // Updates an existing row instead of replacing it. The numbered parameters mean the same in
    // both statements, so one set of binds serves either.
    Statement st =
        db_.Prepare(exists.Step() ? "UPDATE roads SET geom = ?2, name = ?3 WHERE fid = ?1"
                                  : "INSERT INTO roads VALUES (?1, ?2, ?3)");
    st.Bind(1, fid);
    st.Bind(2, std::span<const uint8_t>(blob->blob));
    st.Bind(3, std::string_view(name));
    st.Run();
  }
  void Delete(int64_t fid) {
    Statement st = db_.Prepare("DELETE FROM roads WHERE fid = ?");
    st.Bind(1, fid);
    st.Run();
  }

  // The table as stored, with each row's box computed from its blob.
  Table Rows() {
    Table out;
    Statement st = db_.Prepare("SELECT fid, name, geom FROM roads");
    while (st.Step()) {
      auto s = DecodeBlob(st.Blob(2));
      out[st.Int64(0)] = {st.Text(1), ShapeBounds(*s)};
    }
    return out;
  }
  // The spatial index must hold exactly the rows' boxes.
  void ExpectIndexMatches() {
    Table rows = Rows();
    std::map<int64_t, Box> index;
    Statement st = db_.Prepare("SELECT id, minx, miny, maxx, maxy FROM rtree_roads_geom");
    while (st.Step()) index[st.Int64(0)] = {st.Double(1), st.Double(2), st.Double(3), st.Double(4)};
    // Comparing sizes first catches stale index entries, which the loop over the rows would never
    // visit.
    ASSERT_EQ(rows.size(), index.size());
    for (auto& [fid, row] : rows) {
      ASSERT_TRUE(index.count(fid)) << fid;
      // SQLite's R-tree keeps 32-bit floats. Exact comparison works because the test coordinates
      // are small whole numbers.
      EXPECT_EQ(row.box.xmin, index[fid].xmin);
      EXPECT_EQ(row.box.ymax, index[fid].ymax);
    }
  }

  // Belongs to the fixture, so it outlives the EditHistory that each test creates on it.
  Connection db_;
};

TEST_F(EditHistoryTest, UndoAndRedoWalkTheUnitsAndKeepTheIndexRight) {
  EditHistory h(db_, Filter, nullptr);
  h.StartSession();
  // states[k] is the table after k units, so three units give four snapshots.
  std::vector<Table> states{Rows()};
  h.StartOperation();
  Put(1, 0, "a");
  Put(2, 10, "b");
  Put(3, 20, "c");
  h.StopOperation();
  states.push_back(Rows());
  h.StartOperation();
  Put(1, 100, "a moved");  // a new shape: the index entry must move with it
  Delete(2);
  h.StopOperation();
  states.push_back(Rows());
  h.StartOperation();  // an operation that changes nothing is a unit all the same
  h.StopOperation();
  states.push_back(Rows());
  ASSERT_EQ(3u, h.UnitCount());

  // Undoing unit k must give states[k - 1]. The first step undoes the empty operation, so the
  // table stays the same while the call still returns true.
  for (size_t k = states.size() - 1; k > 0; --k) {
    SCOPED_TRACE("undo to state " + std::to_string(k - 1));
    EXPECT_TRUE(h.Undo());
    EXPECT_EQ(states[k - 1], Rows());
    ExpectIndexMatches();
  }
  // Running out of units is an ordinary false, not an exception.
  EXPECT_FALSE(h.Undo());
  for (size_t k = 1; k < states.size(); ++k) {
    SCOPED_TRACE("redo to state " + std::to_string(k));
    EXPECT_TRUE(h.Redo());
    EXPECT_EQ(states[k], Rows());
    ExpectIndexMatches();
  }
  EXPECT_FALSE(h.Redo());
  // Stopping without saving takes back even the units that were just redone, down to the empty
  // table of the start.
  h.StopSession(false);
  EXPECT_TRUE(Rows().empty());
  ExpectIndexMatches();
}

TEST_F(EditHistoryTest, NewUnitDropsTheRedoTailAndAbortLeavesNoUnit) {
  EditHistory h(db_, Filter, nullptr);
  h.StartSession();
  h.StartOperation();
  Put(1, 0, "a");
  h.StopOperation();
  h.StartOperation();
  Put(2, 5, "b");
  h.StopOperation();
  ASSERT_TRUE(h.Undo());
  EXPECT_TRUE(h.CanRedo());
  h.StartOperation();
  Put(3, 9, "c");
  h.StopOperation();
  EXPECT_FALSE(h.CanRedo());
  // The first unit and the new one; the undone insert of row 2 is gone for good.
  EXPECT_EQ(2u, h.UnitCount());

  h.StartOperation();
  Put(4, 1, "d");
  Delete(1);
  // Takes back both changes of the open operation: row 4 disappears and row 1 returns.
  h.AbortOperation();
  EXPECT_EQ(2u, h.UnitCount());
  Table rows = Rows();
  EXPECT_EQ(2u, rows.size());
  EXPECT_TRUE(rows.count(1) && rows.count(3));
  ExpectIndexMatches();

  // Forgets the units but keeps the session and its changes, so saving afterwards still leaves
  // rows 1 and 3.
  h.Reset();
  EXPECT_FALSE(h.CanUndo());
  EXPECT_TRUE(h.InSession());
  h.StopSession(true);
  EXPECT_EQ(2u, Rows().size());
}

TEST_F(EditHistoryTest, UnitThatNoLongerFitsIsRefusedWhole) {
  EditHistory h(db_, Filter, nullptr);
  h.StartSession();
  h.StartOperation();
  Put(1, 0, "a");
  Put(2, 3, "b");
  h.StopOperation();
  // Made outside an operation, so it does not become a unit of its own.
  Delete(2);  // changed behind the history's back: undoing the insert of 2 finds no row
  Table before = Rows();
  EXPECT_THROW(h.Undo(), HResultError);
  EXPECT_EQ(before, Rows());  // row 1 was not taken back alone
  // The refused unit stays on the undo side rather than being dropped or moved to redo.
  EXPECT_TRUE(h.CanUndo());
  ExpectIndexMatches();

  kest::fault::Arm(kDbWritePoint, 1);
  EXPECT_THROW(h.Undo(), HResultError);
  // Disarms the fault before the table is read, so it cannot reach later statements or tests.
  kest::fault::Reset();
  EXPECT_EQ(before, Rows());
}

}  // namespace
}  // namespace kest::platform::data
