// The packed writing of an rtree table: at the sizes where the tree gains a level, the table is
// sound (rtreecheck), finds exactly what a brute-force test finds, and keeps working when the
// rtree module then inserts and deletes entries in it.
#include "data/packed_rtree.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "data/sqlite_db.h"

namespace kest::platform::data::test {
namespace {

constexpr char kCreate[] = "CREATE VIRTUAL TABLE boxes USING rtree(id, minx, maxx, miny, maxy)";

std::string Check(const Connection& c) {
  Statement st = c.Prepare("SELECT rtreecheck('boxes')");
  return st.Step() ? st.Text(0) : "no answer";
}

std::set<int64_t> Found(const Connection& c, const Box& q) {
  Statement st =
      c.Prepare("SELECT id FROM boxes WHERE minx <= ? AND maxx >= ? AND miny <= ? AND maxy >= ?");
  st.Bind(1, q.xmax);
  st.Bind(2, q.xmin);
  st.Bind(3, q.ymax);
  st.Bind(4, q.ymin);
  std::set<int64_t> out;
  while (st.Step()) out.insert(st.Int64(0));
  return out;
}

// The entries whose stored (rounded) bounds meet q, as the table compares them.
std::set<int64_t> Expected(const std::vector<RtreeEntry>& entries, const Box& q) {
  std::set<int64_t> out;
  for (const RtreeEntry& e : entries)
    if (e.minx <= q.xmax && e.maxx >= q.xmin && e.miny <= q.ymax && e.maxy >= q.ymin)
      out.insert(e.id);
  return out;
}

TEST(PackedRtree, IsSoundAtEverySizeAndKeepsWorking) {
  // A node holds 51 cells: one leaf, two levels, three levels, and around each boundary.
  for (size_t n : {0, 1, 51, 52, 2601, 2602, 20000}) {
    SCOPED_TRACE("entries " + std::to_string(n));
    Connection c;
    c.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    c.Exec(kCreate);
    std::mt19937 random(static_cast<unsigned>(n));
    std::uniform_real_distribution<double> u(-1000, 1000), size(0, 20);
    std::vector<RtreeEntry> entries;
    for (size_t i = 0; i < n; ++i) {
      // Ids out of order and with gaps; a few coordinates no 32-bit float holds exactly.
      const double x = u(random) + 1e-7, y = u(random) - 1e-7;
      entries.push_back(RtreeEntry::Of(static_cast<int64_t>(i * 7 + 3),
                                       Box{x, y, x + size(random), y + size(random)}));
    }
    std::shuffle(entries.begin(), entries.end(), random);
    ASSERT_TRUE(WritePackedRtree(c, "boxes", kCreate, entries));
    EXPECT_EQ("ok", Check(c));
    EXPECT_EQ(static_cast<int64_t>(n), c.QueryInt("SELECT count(*) FROM boxes"));
    for (int k = 0; k < 20; ++k) {
      const double x = u(random), y = u(random);
      const Box q{x, y, x + 100, y + 100};
      EXPECT_EQ(Expected(entries, q), Found(c, q));
    }
    // The module's own inserts and deletes on the packed tree.
    for (int k = 0; k < 300 && k < static_cast<int>(n); ++k) {
      Statement del = c.Prepare("DELETE FROM boxes WHERE id = ?");
      del.Bind(1, entries.back().id);
      del.Run();
      entries.pop_back();
    }
    for (int k = 0; k < 300; ++k) {
      const double x = u(random), y = u(random);
      RtreeEntry e = RtreeEntry::Of(1000000 + k, Box{x, y, x + 1, y + 1});
      Statement put = c.Prepare("INSERT INTO boxes VALUES (?, ?, ?, ?, ?)");
      put.Bind(1, e.id);
      put.Bind(2, x);
      put.Bind(3, x + 1);
      put.Bind(4, y);
      put.Bind(5, y + 1);
      put.Run();
      entries.push_back(e);
    }
    EXPECT_EQ("ok", Check(c));
    const Box all{-2000, -2000, 2000, 2000};
    EXPECT_EQ(Expected(entries, all), Found(c, all));
  }
}

TEST(PackedRtree, LeavesOtherTablesAlone) {
  Connection c;
  c.Open(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  c.Exec("CREATE VIRTUAL TABLE boxes USING rtree(id, minx, maxx, miny, maxy, minz, maxz)");
  EXPECT_FALSE(WritePackedRtree(c, "boxes", kCreate, {RtreeEntry::Of(1, Box{0, 0, 1, 1})}));
  EXPECT_EQ(7, c.Prepare("SELECT * FROM boxes").ColumnCount());
}

}  // namespace
}  // namespace kest::platform::data::test
