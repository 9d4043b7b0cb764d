#include "data/deferred_spatial_index.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>

#include "data/packed_rtree.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

namespace {

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Runs body inside a savepoint of its own: its writes take effect whole or not at all.
template <class Body>
void Atomically(Connection& db, const char* name, Body body) {
  db.Exec((std::string("SAVEPOINT ") + name).c_str());
  try {
    body();
  } catch (...) {
    std::string undo = std::string("ROLLBACK TO ") + name + "; RELEASE " + name;
    (void)sqlite3_exec(db.get(), undo.c_str(), nullptr, nullptr, nullptr);
    throw;
  }
  db.Exec((std::string("RELEASE ") + name).c_str());
}

}  // namespace

void DeferredSpatialIndex::Suspend() {
  if (Suspended()) return;
  std::vector<Table> found;
  Statement list = db_.Prepare(
      "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND lower(tbl_name) = "
      "lower(?) AND sql IS NOT NULL ORDER BY rowid");
  for (const auto& t : catalogue_) {
    if (t->rtree.empty()) continue;
    Table table{t, {}, {}, {}};
    std::vector<std::string> names;
    list.Reset();
    list.Bind(1, std::string_view(t->name));
    const std::string prefix = t->rtree + "_";
    while (list.Step()) {
      std::string name = list.Text(0);
      if (name.size() <= prefix.size() ||
          !SameName(std::string_view(name).substr(0, prefix.size()), prefix))
        continue;
      names.push_back(name);
      table.names.push_back(std::move(name));
      table.triggers.push_back(list.Text(1));
    }
    list.Reset();
    // A table whose index is kept some other way is left to it.
    if (names.empty()) continue;
    for (const std::string& name : names) db_.Prepare("DROP TRIGGER " + QuoteIdent(name)).Run();
    found.push_back(std::move(table));
  }
  tables_ = std::move(found);
  flushed_in_operation_.clear();
}

DeferredSpatialIndex::Table* DeferredSpatialIndex::Find(const TableInfo& t) {
  for (Table& x : tables_)
    if (x.info.get() == &t) return &x;
  return nullptr;
}

DeferredSpatialIndex::Table* DeferredSpatialIndex::FindByName(std::string_view name) {
  for (Table& x : tables_)
    if (SameName(x.info->name, name)) return &x;
  return nullptr;
}

void DeferredSpatialIndex::Changed(const TableInfo& t, int64_t fid) {
  if (Table* table = Find(t)) table->pending.push_back(fid);
}

void DeferredSpatialIndex::ChangedBy(int (*input)(void*, void*, int*), void* context, bool invert) {
  if (!Suspended()) return;
  sqlite3_changeset_iter* it = nullptr;
  int rc = sqlite3changeset_start_v2_strm(&it, input, context,
                                          invert ? SQLITE_CHANGESETSTART_INVERT : 0);
  if (rc != SQLITE_OK) ThrowSqlite(rc, "changeset");
  while (sqlite3changeset_next(it) == SQLITE_ROW) {
    const char* name = nullptr;
    int columns = 0, op = 0, indirect = 0;
    if (sqlite3changeset_op(it, &name, &columns, &op, &indirect) != SQLITE_OK || !name) continue;
    Table* table = FindByName(name);
    if (!table) continue;
    const TableInfo& t = *table->info;
    if (t.fid_index >= columns || t.geom_index >= columns) continue;
    sqlite3_value* id = nullptr;
    if (op == SQLITE_INSERT) {
      (void)sqlite3changeset_new(it, t.fid_index, &id);
    } else {
      (void)sqlite3changeset_old(it, t.fid_index, &id);
      sqlite3_value* shape = nullptr;
      if (op == SQLITE_UPDATE && sqlite3changeset_new(it, t.geom_index, &shape) == SQLITE_OK &&
          !shape)
        continue;  // the shape stayed, and so does its entry
    }
    if (!id || sqlite3_value_type(id) != SQLITE_INTEGER) continue;
    table->pending.push_back(sqlite3_value_int64(id));
  }
  rc = sqlite3changeset_finalize(it);
  if (rc != SQLITE_OK) ThrowSqlite(rc, "changeset");
}

void DeferredSpatialIndex::Flush(const TableInfo& t) {
  if (Table* table = Find(t)) FlushTable(*table);
}

namespace {

// Rows noted at least this many, and more than a sixteenth of the table's rows, are cheaper to
// bring in by writing the whole index anew (a few tenths of a microsecond a row) than one by one
// (several microseconds a row).
constexpr size_t kRewriteFrom = 1000;

// Writes the index of t anew from every row; false when the index cannot be written so.
bool RewriteIndex(Connection& db, const TableInfo& t) {
  Statement create = db.Prepare("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?");
  create.Bind(1, std::string_view(t.rtree));
  if (!create.Step() || create.IsNull(0)) return false;
  const std::string sql = create.Text(0);
  create.Reset();
  std::vector<RtreeEntry> entries;
  entries.reserve(static_cast<size_t>(db.QueryInt("SELECT count(*) FROM " + QuoteIdent(t.name))));
  Statement rows = db.Prepare("SELECT " + QuoteIdent(t.fid().name) + ", " +
                              QuoteIdent(t.geom().name) + " FROM " + QuoteIdent(t.name));
  while (rows.Step()) {
    if (rows.ColumnType(1) != SQLITE_BLOB) continue;
    if (std::optional<Box> b = BlobBounds(rows.Blob(1)))
      entries.push_back(RtreeEntry::Of(rows.Int64(0), *b));
  }
  return WritePackedRtree(db, t.rtree, sql, std::move(entries));
}

}  // namespace

void DeferredSpatialIndex::FlushTable(Table& table) {
  if (table.pending.empty()) return;
  std::sort(table.pending.begin(), table.pending.end());
  table.pending.erase(std::unique(table.pending.begin(), table.pending.end()), table.pending.end());
  const TableInfo& t = *table.info;
  const std::string r = QuoteIdent(t.rtree);
  Atomically(db_, "kest_index", [&] {
    if (table.pending.size() >= kRewriteFrom &&
        static_cast<int64_t>(table.pending.size()) * 16 >
            db_.QueryInt("SELECT count(*) FROM " + QuoteIdent(t.name)) &&
        RewriteIndex(db_, t))
      return;
    Statement put = db_.Prepare("INSERT OR REPLACE INTO " + r + " VALUES (?, ?, ?, ?, ?)");
    Statement remove = db_.Prepare("DELETE FROM " + r + " WHERE id = ?");
    Statement read =
        db_.Prepare("SELECT " + QuoteIdent(t.geom().name) + " FROM " + QuoteIdent(t.name) +
                    " WHERE " + QuoteIdent(t.fid().name) + " = ?");
    for (int64_t fid : table.pending) {
      std::optional<Box> bounds;
      read.Reset();
      read.Bind(1, fid);
      if (read.Step() && read.ColumnType(0) == SQLITE_BLOB) bounds = BlobBounds(read.Blob(0));
      read.Reset();
      if (bounds) {
        put.Reset();
        put.Bind(1, fid);
        put.Bind(2, bounds->xmin);
        put.Bind(3, bounds->xmax);
        put.Bind(4, bounds->ymin);
        put.Bind(5, bounds->ymax);
        put.Run();
      } else {
        remove.Reset();
        remove.Bind(1, fid);
        remove.Run();
      }
    }
  });
  const size_t index = static_cast<size_t>(&table - tables_.data());
  if (in_operation_)
    for (int64_t fid : table.pending) flushed_in_operation_.push_back({index, fid});
  table.pending.clear();
}

void DeferredSpatialIndex::OperationAborted() {
  for (const auto& [index, fid] : flushed_in_operation_) tables_[index].pending.push_back(fid);
  flushed_in_operation_.clear();
  in_operation_ = false;
}

void DeferredSpatialIndex::Resume() {
  if (!Suspended()) return;
  std::vector<Table> before = tables_;
  // What the flushes write is taken back with the rest of a failed save (the caller rolls back
  // to before it), so every table keeps what it had noted until the save is over.
  try {
    for (Table& table : tables_) FlushTable(table);
    Atomically(db_, "kest_index_resume", [&] {
      for (const Table& table : tables_)
        for (const std::string& sql : table.triggers) db_.Prepare(sql).Run();
    });
  } catch (...) {
    tables_ = std::move(before);
    throw;
  }
  resumed_ = std::move(before);
  tables_.clear();
  flushed_in_operation_.clear();
}

void DeferredSpatialIndex::SaveFailed() noexcept {
  if (resumed_.empty()) return;
  std::vector<Table> resumed = std::move(resumed_);
  resumed_.clear();
  if (!db_.InTransaction()) return;  // the session is over
  try {
    const Table& first = resumed.front();
    Statement trigger =
        db_.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'trigger' AND name = ?");
    trigger.Bind(1, std::string_view(first.names.front()));
    if (!trigger.Step()) tables_ = std::move(resumed);
  } catch (...) {
    // Unknown: keep the rows noted and the triggers out of the way, so nothing is indexed twice.
    tables_ = std::move(resumed);
  }
}

void DeferredSpatialIndex::Forget() noexcept {
  in_operation_ = false;
  tables_.clear();
  resumed_.clear();
  flushed_in_operation_.clear();
}

}  // namespace kest::platform::data
