// Writes a two-dimensional R*Tree table of SQLite's rtree module anew from all its entries at
// once: the tree is packed (sort-tile-recursive: entries sorted into vertical slices by x, each
// slice by y, then cut into full nodes, level by level up to the root), which takes a small part
// of the time of inserting the entries one by one and gives a tree at least as good for
// searches. The tree is written into the rtree table's own node, parent and rowid tables in the
// layout the module reads (node 1 is the root and holds the depth; every node is as long as the
// root; each cell is a big-endian 64-bit id and four big-endian 32-bit floats, rounded outward).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/shape.h"
#include "data/sqlite_db.h"

namespace kest::platform::data {

// One entry: an id (a row's, or a child node's above the leaves) and its bounds as the table
// holds them, 32-bit floats rounded outward.
struct RtreeEntry {
  int64_t id = 0;
  float minx = 0, maxx = 0, miny = 0, maxy = 0;
  static RtreeEntry Of(int64_t id, const Box& bounds);
};

// Replaces every entry of the rtree table named rtree (made by create_sql, its text in the
// schema) with entries. False, changing nothing, when the table is not one this can write (not
// two-dimensional, or with auxiliary columns); throws HResultError when a write fails (inside
// the caller's savepoint, which then takes everything back).
bool WritePackedRtree(Connection& db, const std::string& rtree, const std::string& create_sql,
                      std::vector<RtreeEntry> entries);

}  // namespace kest::platform::data
