// Checks of a feature table's R*Tree spatial index on a connection: its structure, its entries
// against the table's rows, and the triggers that keep it.
#pragma once

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "data/gpkg_schema.h"
#include "data/sqlite_db.h"

namespace kest::platform::data::test {

// "ok" when the index of table (column geom, id fid) is sound and holds exactly one entry per
// row with a shape, with that shape's bounds (as the index's 32-bit values hold them: at most a
// little larger); else what is wrong.
inline std::string IndexMatchesRows(const Connection& c, const std::string& table) {
  const std::string rtree = "rtree_" + table + "_geom";
  Statement check = c.Prepare("SELECT rtreecheck(?)");
  check.Bind(1, rtree);
  if (!check.Step() || check.Text(0) != "ok") return "rtreecheck: " + check.Text(0);
  std::map<int64_t, std::vector<double>> entries;
  Statement index = c.Prepare("SELECT id, minx, maxx, miny, maxy FROM " + QuoteIdent(rtree));
  while (index.Step())
    entries[index.Int64(0)] = {index.Double(1), index.Double(2), index.Double(3), index.Double(4)};
  Statement rows = c.Prepare("SELECT fid, geom FROM " + QuoteIdent(table));
  size_t shaped = 0;
  while (rows.Step()) {
    const int64_t fid = rows.Int64(0);
    std::optional<::kest::platform::data::Box> b;
    if (rows.ColumnType(1) == SQLITE_BLOB) b = BlobBounds(rows.Blob(1));
    auto it = entries.find(fid);
    if (!b) {
      if (it != entries.end()) return "entry for shapeless row " + std::to_string(fid);
      continue;
    }
    ++shaped;
    if (it == entries.end()) return "no entry for row " + std::to_string(fid);
    const std::vector<double>& e = it->second;
    auto near = [](double stored, double exact) {
      return std::abs(stored - exact) <= 1e-6 * (1 + std::abs(exact));
    };
    if (e[0] > b->xmin || e[1] < b->xmax || e[2] > b->ymin || e[3] < b->ymax ||
        !near(e[0], b->xmin) || !near(e[1], b->xmax) || !near(e[2], b->ymin) ||
        !near(e[3], b->ymax))
      return "wrong bounds for row " + std::to_string(fid);
  }
  if (shaped != entries.size()) return "entries for rows that are gone";
  return "ok";
}

// The name and SQL of every trigger on table, in the order of the schema.
inline std::vector<std::string> TriggersOf(const Connection& c, const std::string& table) {
  std::vector<std::string> out;
  Statement st = c.Prepare(
      "SELECT name || ': ' || sql FROM sqlite_master WHERE type = 'trigger' AND tbl_name = ? "
      "ORDER BY name");
  st.Bind(1, table);
  while (st.Step()) out.push_back(st.Text(0));
  return out;
}

}  // namespace kest::platform::data::test
