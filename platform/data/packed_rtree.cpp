/*
 * Builds an SQLite R*Tree by writing its node blobs and lookup tables directly instead of
 * inserting row by row. Entries are rounded outward to floats, then grouped level by level from
 * the leaves up, each group becoming a node whose bounding box is a cell of the next level. The
 * root is written last, as node 1.
 */
#include "data/packed_rtree.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kest::platform::data {

namespace {

constexpr size_t kCellBytes = 8 + 4 * 4;  // id and minx, maxx, miny, maxy

// The cast rounds to nearest and can land above v, which would shrink the box and lose hits at its
// edge. For 0.1 the nearest float is about 0.1000000015, so the result steps down to about
// 0.0999999940.
float Down(double v) {
  float f = static_cast<float>(v);
  if (static_cast<double>(f) > v) f = std::nextafter(f, -std::numeric_limits<float>::infinity());
  return f;
}
float Up(double v) {
  float f = static_cast<float>(v);
  if (static_cast<double>(f) < v) f = std::nextafter(f, std::numeric_limits<float>::infinity());
  return f;
}

using Cell = RtreeEntry;
double CentreX(const Cell& c) {
  return (static_cast<double>(c.minx) + c.maxx) / 2;
}
double CentreY(const Cell& c) {
  return (static_cast<double>(c.miny) + c.maxy) / 2;
}

// The R*Tree's node format is big-endian, so bytes are filled from the last to the first whatever
// the machine's own order.
void PutBig(uint8_t* p, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v & 0xFF);
    v >>= 8;
  }
}
void PutFloat(uint8_t* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, sizeof u);
  PutBig(p, u, 4);
}

// Cuts n items into parts near-equal parts: the first item of each part.
std::vector<size_t> Cuts(size_t n, size_t parts) {
  // Returns parts + 1 values, the last being n: 10 items in 3 parts give 0, 3, 6, 10.
  std::vector<size_t> out;
  for (size_t k = 0; k <= parts; ++k) out.push_back(n * k / parts);
  return out;
}

// Orders cells into runs of nodes by sort-tile-recursive: the starts of the node_count runs.
std::vector<size_t> Tile(std::vector<Cell>& cells, size_t node_count) {
  // For 100 cells and 5 nodes there are 3 slices by x with 1, 2 and 2 nodes, cut at cells 0, 20,
  // 60 and 100. Each slice is then sorted by y and split into runs of 20.
  const size_t slices = static_cast<size_t>(std::ceil(std::sqrt(static_cast<double>(node_count))));
  std::sort(cells.begin(), cells.end(),
            [](const Cell& a, const Cell& b) { return CentreX(a) < CentreX(b); });
  // Each slice gets a near-equal share of the nodes, and of the cells in proportion.
  const std::vector<size_t> node_cuts = Cuts(node_count, slices);
  std::vector<size_t> starts;
  for (size_t s = 0; s < slices; ++s) {
    const size_t first = cells.size() * node_cuts[s] / node_count;
    const size_t last = cells.size() * node_cuts[s + 1] / node_count;
    const size_t nodes = node_cuts[s + 1] - node_cuts[s];
    if (nodes == 0) continue;
    std::sort(cells.begin() + static_cast<long>(first), cells.begin() + static_cast<long>(last),
              [](const Cell& a, const Cell& b) { return CentreY(a) < CentreY(b); });
    for (size_t cut : Cuts(last - first, nodes)) starts.push_back(first + cut);
    // The last cut of a slice is the first start of the next one, so it is dropped here. The end
    // of all cells is added once after the loop, so that run k spans starts[k] to starts[k + 1].
    starts.pop_back();
  }
  starts.push_back(cells.size());
  return starts;
}

}  // namespace

RtreeEntry RtreeEntry::Of(int64_t id, const Box& b) {
  return {id, Down(b.xmin), Up(b.xmax), Down(b.ymin), Up(b.ymax)};
}

// Returns false, with the table untouched, when it has another number of columns. Otherwise the
// table is dropped and remade, and as no savepoint is opened here, undoing a failure partway rests
// with a transaction of the caller's.
bool WritePackedRtree(Connection& db, const std::string& rtree, const std::string& create_sql,
                      std::vector<RtreeEntry> entries) {
  {
    // Only the plain two-dimensional table: an id and four coordinates.
    Statement columns = db.Prepare("SELECT * FROM " + QuoteIdent(rtree) + " LIMIT 0");
    if (columns.ColumnCount() != 5) return false;
  }
  db.Prepare("DROP TABLE " + QuoteIdent(rtree)).Run();
  db.Prepare(create_sql).Run();
  // The new table's root node: its length is that of every node.
  const int64_t node_size =
      db.QueryInt("SELECT length(data) FROM " + QuoteIdent(rtree + "_node") + " WHERE nodeno = 1");
  // Four bytes of each node hold the depth and the cell count. A node of 1228 bytes thus has room
  // for (1228 - 4) / 24 = 51 cells.
  const size_t capacity = node_size > 4 ? static_cast<size_t>(node_size - 4) / kCellBytes : 0;
  if (entries.empty()) return true;
  // With room for one cell a level would never get smaller, and with none the division below would
  // be by zero.
  if (capacity < 4) throw HResultError(E_FAIL, "rtree node size");

  std::vector<Cell> level = std::move(entries);

  // The remade table already has an empty node 1, which the root replaces.
  Statement node = db.Prepare("INSERT OR REPLACE INTO " + QuoteIdent(rtree + "_node") +
                              " (nodeno, data) VALUES (?, ?)");
  Statement parent = db.Prepare("INSERT INTO " + QuoteIdent(rtree + "_parent") +
                                " (nodeno, parentnode) VALUES (?, ?)");
  Statement rowid =
      db.Prepare("INSERT INTO " + QuoteIdent(rtree + "_rowid") + " (rowid, nodeno) VALUES (?, ?)");
  std::vector<uint8_t> blob(static_cast<size_t>(node_size));
  auto write = [&](int64_t number, int depth, const Cell* cells, size_t count) {
    // The buffer is shared by all nodes, so cells of a fuller node before would otherwise stay
    // behind.
    std::fill(blob.begin(), blob.end(), 0);
    // Only the root carries the tree's depth; in other nodes these two bytes stay zero.
    if (number == 1) PutBig(blob.data(), static_cast<uint64_t>(depth), 2);
    PutBig(blob.data() + 2, count, 2);
    uint8_t* p = blob.data() + 4;
    for (size_t i = 0; i < count; ++i, p += kCellBytes) {
      PutBig(p, static_cast<uint64_t>(cells[i].id), 8);
      PutFloat(p + 8, cells[i].minx);
      PutFloat(p + 12, cells[i].maxx);
      PutFloat(p + 16, cells[i].miny);
      PutFloat(p + 20, cells[i].maxy);
    }
    node.Reset();
    node.Bind(1, number);
    node.Bind(2, std::span<const uint8_t>(blob));
    node.Run();
  };

  // Levels from the leaves up; the nodes of every level but the root get numbers from 2 on, and
  // the cells of the level above name them.
  int64_t next_number = 2;
  int depth = 0;
  bool leaves = true;
  while (level.size() > capacity) {
    // Rounded up: 120 entries at 51 per node need 3 nodes, whose 3 boxes then fit in the root at
    // depth 1.
    const size_t count = (level.size() + capacity - 1) / capacity;
    const std::vector<size_t> starts = Tile(level, count);
    std::vector<Cell> up;
    up.reserve(count);
    for (size_t k = 0; k + 1 < starts.size(); ++k) {
      const Cell* first = level.data() + starts[k];
      const size_t n = starts[k + 1] - starts[k];
      const int64_t number = next_number++;
      write(number, 0, first, n);
      Cell box{number, first->minx, first->maxx, first->miny, first->maxy};
      for (size_t i = 0; i < n; ++i) {
        const Cell& c = first[i];
        box.minx = std::min(box.minx, c.minx);
        box.maxx = std::max(box.maxx, c.maxx);
        box.miny = std::min(box.miny, c.miny);
        box.maxy = std::max(box.maxy, c.maxy);
        // At the leaf level a cell's id is a row, mapped to its node in the _rowid table; higher
        // up it is a child node, mapped in _parent.
        Statement& map = leaves ? rowid : parent;
        map.Reset();
        map.Bind(1, c.id);
        map.Bind(2, number);
        map.Run();
      }
      up.push_back(box);
    }
    level = std::move(up);
    leaves = false;
    ++depth;
  }
  // If all entries fit at once, the loop never ran: the root is itself a leaf at depth 0, and its
  // ids go to the _rowid table.
  write(1, depth, level.data(), level.size());
  for (const Cell& c : level) {
    Statement& map = leaves ? rowid : parent;
    map.Reset();
    map.Bind(1, c.id);
    map.Bind(2, int64_t{1});
    map.Run();
  }
  return true;
}

}  // namespace kest::platform::data
