#include "data/feature_store.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "kestplatform/data.h"

namespace kest::platform::data {

namespace {

constexpr HRESULT kFileNotFound = MakeHResult(0x80070002u);

std::string Lower(std::string_view s) {
  std::string out(s);
  // tolower is undefined for negative values, which the bytes of a UTF-8 name can be as plain
  // char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Follows the order of t.columns, so result column i is row[i] in ReadRow and placeholder i + 1 in
// the insert.
std::string ColumnList(const TableInfo& t) {
  std::string out;
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (i) out += ", ";
    out += QuoteIdent(t.columns[i].name);
  }
  return out;
}

// The text of the first row of a fixed statement run without the write hook of Statement (a
// pragma that only reads is not a write to fail).
std::string PragmaText(sqlite3* db, const char* sql) {
  std::string out;
  auto first = [](void* into, int n, char** values, char**) {
    if (n > 0 && values[0]) *static_cast<std::string*>(into) = values[0];
    return 0;
  };
  if (sqlite3_exec(db, sql, first, &out, nullptr) != SQLITE_OK) out.clear();
  return out;
}

}  // namespace

FeatureStore::FeatureStore(const std::string& path, bool create)
    : history_(db_, &FeatureStore::RecordsTable, this), index_(db_, tables_) {
  history_.SetSpatialIndex(&index_);
  bool memory = path == ":memory:";
  memory_ = memory;
  std::error_code ec;
  bool exists = !memory && std::filesystem::exists(path, ec);
  if (!memory && !exists && !create) throw HResultError(kFileNotFound, "no such file");
  try {
    db_.Open(path, SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0));
    // SQLite opens a file it may not write (mode 0444, immutable) read-only by itself. A file in
    // a folder we may not write is read-only too: a session's journal could not be made there.
    read_only_ = sqlite3_db_readonly(db_.get(), "main") == 1;
    if (!memory && !read_only_) {
      std::filesystem::path folder = std::filesystem::path(path).parent_path();
      if (folder.empty()) folder = ".";
      read_only_ = access(folder.c_str(), W_OK) != 0;
    }
  } catch (const HResultError&) {
    if (!exists) throw;
    db_.Open(path, SQLITE_OPEN_READONLY);  // a file we may read but not write
    read_only_ = true;
  }
  // Short waits cover another connection's commit; a session held elsewhere is reported at once
  // rather than waited for.
  sqlite3_busy_timeout(db_.get(), 250);
  RegisterGeometryFunctions(db_.get());
  bool blank = db_.QueryInt("SELECT count(*) FROM sqlite_master") == 0 &&
               db_.QueryInt("PRAGMA application_id") == 0;
  if (blank) {
    if (read_only_ || (!create && !memory)) throw HResultError(E_DB_NOT_GEOPACKAGE, "empty file");
    CreateGeoPackage(db_);
  } else if (!IsGeoPackage(db_)) {
    throw HResultError(E_DB_NOT_GEOPACKAGE, "not a GeoPackage");
  }
  if (!memory) {
    // Opening leaves the journal mode as it is (changing it needs the file to itself, which a
    // reader in another program denies); PrepareForEditing switches when a session starts.
    wal_ = Lower(PragmaText(db_.get(), "PRAGMA journal_mode")) == "wal";
  }
  // Temporary storage stays SQLite's default (files): the undo pages of an operation's savepoint
  // can be large, and an in-memory journal of that size makes every later statement slow.
  db_.Exec("PRAGMA synchronous = FULL");
  for (TableInfo& t : LoadCatalog(db_)) {
    recorded_tables_.insert(Lower(t.name));
    tables_.push_back(std::make_shared<const TableInfo>(std::move(t)));
  }
  recorded_tables_.insert(kTextTable);
}

FeatureStore::~FeatureStore() {
  statements_.clear();
  sqlite3_finalize(data_version_);
  if (!db_.get()) return;
  if (history_.InOperation()) {
    try {
      history_.AbortOperation();
    } catch (...) {
    }
  }
  if (db_.InTransaction()) (void)sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  if (switched_to_wal_) {
    (void)sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                    nullptr);
    (void)sqlite3_exec(db_.get(), "PRAGMA journal_mode = DELETE", nullptr, nullptr, nullptr);
  }
}

void FeatureStore::PrepareForEditing() {
  if (memory_ || read_only_ || wal_) return;
  // Readers in other processes keep seeing the last saved state while a session writes, and a
  // session of any size never has to lock them out. When another program is reading right now
  // the switch cannot be made; the session then runs with the file's own rollback journal, which
  // is as safe. The file returns to a rollback journal when it is closed.
  wal_ = Lower(PragmaText(db_.get(), "PRAGMA journal_mode = WAL")) == "wal";
  switched_to_wal_ = wal_;
}

int64_t FeatureStore::DataVersion() {
  // No other connection commits while a session holds the write lock: read once per session.
  if (history_.InSession() && session_version_) return *session_version_;
  // Prepared once and stepped without the write hook of Statement: it only reads.
  if (!data_version_) {
    int rc = sqlite3_prepare_v2(db_.get(), "PRAGMA data_version", -1, &data_version_, nullptr);
    if (rc != SQLITE_OK) ThrowSqlite(rc, "prepare");
  }
  int64_t v =
      sqlite3_step(data_version_) == SQLITE_ROW ? sqlite3_column_int64(data_version_, 0) : 0;
  sqlite3_reset(data_version_);
  if (history_.InSession()) session_version_ = v;
  return v;
}

uint64_t FeatureStore::RowDigest(const RowValues& row) {
  // Each value's kind and bytes, hashed a word at a time and chained.
  uint64_t h = 1469598103934665603ull;
  auto mix = [&h](uint64_t v) { h = (h ^ v) * 1099511628211ull; };
  auto add = [&mix](const void* data, size_t n) {
    mix(std::hash<std::string_view>{}(std::string_view(static_cast<const char*>(data), n)));
  };
  for (const SqlValue& v : row) {
    // Integers and reals count as numbers alike: a column's affinity may store one as the other.
    mix(std::holds_alternative<int64_t>(v) ? 2 : v.index());
    std::visit(
        [&](const auto& x) {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, SqlBlob>) {
            mix(x.size());
            add(x.data(), x.size());
          } else if constexpr (!std::is_same_v<T, std::monostate>) {
            double d = static_cast<double>(x);
            add(&d, sizeof d);
          }
        },
        v);
  }
  return h;
}

int FeatureStore::RecordsTable(void* self, const char* table) {
  // Called once per table and operation, when the table first changes.
  return static_cast<FeatureStore*>(self)->recorded_tables_.count(Lower(table)) ? 1 : 0;
}

// Ignores case, as SQLite does for table names; null when there is no such table.
std::shared_ptr<const TableInfo> FeatureStore::FindTable(std::string_view name) const {
  std::string key = Lower(name);
  for (const auto& t : tables_)
    if (Lower(t->name) == key) return t;
  return nullptr;
}

std::shared_ptr<const TableInfo> FeatureStore::CreateTable(TableInfo t) {
  if (history_.InSession()) throw HResultError(E_UNEXPECTED, "session open");
  if (read_only_) throw HResultError(E_ACCESSDENIED, "read-only file");
  LONG id = 0;
  std::vector<TableInfo> existing;
  for (const auto& x : tables_) {
    id = std::max(id, x->class_id);
    existing.push_back(*x);
  }
  t.class_id = id + 1;
  t.rtree = "rtree_" + t.name + "_" + t.geom().name;
  t.text_in_table = t.text_class;
  CreateFeatureTable(db_, t, existing);
  recorded_tables_.insert(Lower(t.name));
  tables_.push_back(std::make_shared<const TableInfo>(std::move(t)));
  return tables_.back();
}

// Builds the SQL only on a miss. Keys join the purpose and the table name to keep statements
// apart. The statement is shared, so asking for the same key again resets it under an earlier
// user.
Statement& FeatureStore::Cached(const std::string& key, const std::function<std::string()>& sql) {
  auto it = statements_.find(key);
  if (it == statements_.end()) it = statements_.emplace(key, db_.Prepare(sql())).first;
  it->second.Reset();
  return it->second;
}

void FeatureStore::Savepoint(const char* name) {
  db_.Exec((std::string("SAVEPOINT ") + name).c_str());
}

void FeatureStore::Release(const char* name) {
  db_.Exec((std::string("RELEASE ") + name).c_str());
}

void FeatureStore::RollbackTo(const char* name) noexcept {
  ++rollbacks_;
  std::string sql = std::string("ROLLBACK TO ") + name + "; RELEASE " + name;
  (void)sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, nullptr);
}

std::optional<RowValues> FeatureStore::ReadRow(const TableInfo& t, int64_t fid) {
  Statement& st = Cached("read:" + t.name, [&] {
    return "SELECT " + ColumnList(t) + " FROM " + QuoteIdent(t.name) + " WHERE " +
           QuoteIdent(t.fid().name) + " = ?";
  });
  st.Bind(1, fid);
  if (!st.Step()) return std::nullopt;
  RowValues row;
  row.reserve(t.columns.size());
  for (int i = 0; i < static_cast<int>(t.columns.size()); ++i) row.push_back(st.Value(i));
  // Comes after the values are taken; a statement left on its row would keep its read transaction
  // open.
  st.Reset();
  return row;
}

std::optional<TextStyle> FeatureStore::ReadText(const TableInfo& t, int64_t fid) {
  if (t.text_in_table) {
    Statement& st = Cached("text-columns:" + t.name, [&] {
      return "SELECT text, text_font, text_size, text_color, text_style FROM " +
             QuoteIdent(t.name) + " WHERE " + QuoteIdent(t.fid().name) + " = ?";
    });
    st.Bind(1, fid);
    if (!st.Step()) return std::nullopt;
    std::optional<TextStyle> s;  // none while the feature has no text
    if (!st.IsNull(0))
      s = TextStyle{st.Text(0), st.Text(1), st.Double(2), st.Int64(3), st.Int64(4)};
    st.Reset();  // a statement left on a row would hold the file's read lock
    return s;
  }
  if (!HasTable(kTextTable)) return std::nullopt;
  Statement& st = Cached("text", [] {
    return "SELECT text, font, size, color, style FROM kest_text_features "
           "WHERE table_name = ? AND fid = ?";
  });
  st.Bind(1, std::string_view(t.name));
  st.Bind(2, fid);
  if (!st.Step()) return std::nullopt;
  TextStyle s{st.Text(0), st.Text(1), st.Double(2), st.Int64(3), st.Int64(4)};
  st.Reset();
  return s;
}

void FeatureStore::WriteRow(const TableInfo& t, int64_t fid, const RowValues& row,
                            const TextStyle* text, const std::vector<GeomType>& curve_types) {
  std::vector<GeomType> unregistered;
  std::set<GeomType>& known = registered_[Lower(t.name)];
  for (GeomType g : curve_types)
    if (!known.count(g)) unregistered.push_back(g);
  // One statement is all or nothing by itself; more than one share a savepoint.
  bool several = text || !unregistered.empty();
  if (several) Savepoint("kest_store");
  bool update = false;
  try {
    Statement& exists = Cached("exists:" + t.name, [&] {
      return "SELECT 1 FROM " + QuoteIdent(t.name) + " WHERE " + QuoteIdent(t.fid().name) + " = ?";
    });
    exists.Bind(1, fid);
    update = exists.Step();
    exists.Reset();
    if (update) {
      Statement& st = Cached("update:" + t.name, [&] {
        std::string sql = "UPDATE " + QuoteIdent(t.name) + " SET ";
        bool first = true;
        for (size_t i = 0; i < t.columns.size(); ++i) {
          if (static_cast<int>(i) == t.fid_index) continue;
          if (!first) sql += ", ";
          first = false;
          sql += QuoteIdent(t.columns[i].name) + " = ?" + std::to_string(i + 1);
        }
        return sql + " WHERE " + QuoteIdent(t.fid().name) + " = ?" +
               std::to_string(t.fid_index + 1);
      });
      for (size_t i = 0; i < row.size(); ++i) st.Bind(static_cast<int>(i) + 1, row[i]);
      st.Bind(t.fid_index + 1, fid);
      st.Run();
    } else {
      Statement& st = Cached("insert:" + t.name, [&] {
        std::string sql = "INSERT INTO " + QuoteIdent(t.name) + " (" + ColumnList(t) + ") VALUES (";
        for (size_t i = 0; i < t.columns.size(); ++i) sql += i ? ", ?" : "?";
        return sql + ")";
      });
      for (size_t i = 0; i < row.size(); ++i) st.Bind(static_cast<int>(i) + 1, row[i]);
      st.Bind(t.fid_index + 1, fid);
      st.Run();
    }
    if (text && t.text_in_table) {
      Statement& st = Cached("text-columns-write:" + t.name, [&] {
        return "UPDATE " + QuoteIdent(t.name) +
               " SET text = ?, text_font = ?, text_size = ?, text_color = ?, text_style = ? "
               "WHERE " +
               QuoteIdent(t.fid().name) + " = ?";
      });
      st.Bind(1, std::string_view(text->text));
      st.Bind(2, std::string_view(text->font));
      st.Bind(3, text->size);
      st.Bind(4, text->color);
      st.Bind(5, text->style);
      st.Bind(6, fid);
      st.Run();
    } else if (text) {
      if (!HasTable(kTextTable)) EnsureOwnTables(db_);
      Statement& st = Cached("text-write", [] {
        return "INSERT INTO kest_text_features VALUES (?, ?, ?, ?, ?, ?, ?) "
               "ON CONFLICT (table_name, fid) DO UPDATE SET text = excluded.text, "
               "font = excluded.font, size = excluded.size, color = excluded.color, "
               "style = excluded.style";
      });
      st.Bind(1, std::string_view(t.name));
      st.Bind(2, fid);
      st.Bind(3, std::string_view(text->text));
      st.Bind(4, std::string_view(text->font));
      st.Bind(5, text->size);
      st.Bind(6, text->color);
      st.Bind(7, text->style);
      st.Run();
    }
    RegisterGeometryTypes(db_, t, unregistered);
    if (several) Release("kest_store");
  } catch (...) {
    if (several) RollbackTo("kest_store");
    throw;
  }
  // Known from now on, until a rollback takes the rows back (AbortOperation, StopSession).
  known.insert(unregistered.begin(), unregistered.end());
  touched_.insert(t.name);
  index_.Changed(t, fid);
}

bool FeatureStore::DeleteRow(const TableInfo& t, int64_t fid) {
  Savepoint("kest_delete");
  bool deleted = false;
  try {
    Statement& st = Cached("delete:" + t.name, [&] {
      return "DELETE FROM " + QuoteIdent(t.name) + " WHERE " + QuoteIdent(t.fid().name) + " = ?";
    });
    st.Bind(1, fid);
    st.Run();
    deleted = sqlite3_changes(db_.get()) > 0;
    if (HasTable(kTextTable)) {
      Statement& text = Cached("text-delete", [] {
        return "DELETE FROM kest_text_features WHERE table_name = ? AND fid = ?";
      });
      text.Bind(1, std::string_view(t.name));
      text.Bind(2, fid);
      text.Run();
    }
    Release("kest_delete");
  } catch (...) {
    RollbackTo("kest_delete");
    throw;
  }
  if (deleted) {
    touched_.insert(t.name);
    index_.Changed(t, fid);
  }
  return deleted;
}

int64_t FeatureStore::ReserveId(const TableInfo& t) {
  Statement& max = Cached("max:" + t.name, [&] {
    return "SELECT max(" + QuoteIdent(t.fid().name) + ") FROM " + QuoteIdent(t.name);
  });
  int64_t top = max.Step() && !max.IsNull(0) ? max.Int64(0) : 0;
  max.Reset();
  if (has_sequence_ || (has_sequence_ = HasTable("sqlite_sequence"))) {
    Statement& seq =
        Cached("sequence", [] { return "SELECT seq FROM sqlite_sequence WHERE name = ?"; });
    seq.Bind(1, std::string_view(t.name));
    if (seq.Step()) top = std::max(top, seq.Int64(0));
    seq.Reset();
  }
  int64_t& reserved = reserved_[Lower(t.name)];
  int64_t id = std::max(top, reserved) + 1;
  if (id > std::numeric_limits<int32_t>::max())
    throw HResultError(E_DB_ID_OUT_OF_RANGE, "object ids exhausted");
  reserved = id;
  return id;
}

bool FeatureStore::HasTable(std::string_view name) {
  Statement& st = Cached(
      "has-table", [] { return "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?"; });
  st.Bind(1, name);
  bool found = st.Step();
  st.Reset();
  return found;
}

void FeatureStore::Scan(const TableInfo& t, const CompiledWhere& where, const Box* box,
                        bool whole_rows, const ScanVisit& visit) {
  std::string fid = QuoteIdent(t.fid().name);
  std::string sql = "SELECT " +
                    (whole_rows ? ColumnList(t) : fid + ", " + QuoteIdent(t.geom().name)) +
                    " FROM " + QuoteIdent(t.name) + " WHERE 1";
  bool indexed = box && !t.rtree.empty();
  if (indexed) {
    index_.Flush(t);  // the index is exact before it is read
    sql += " AND " + fid + " IN (SELECT id FROM " + QuoteIdent(t.rtree) +
           " WHERE minx <= ? AND maxx >= ? AND miny <= ? AND maxy >= ?)";
  }
  if (!where.sql.empty()) sql += " AND " + where.sql;
  sql += " ORDER BY " + fid;
  Statement st = db_.Prepare(sql);
  int next = 1;
  if (indexed) {
    st.Bind(next++, box->xmax);
    st.Bind(next++, box->xmin);
    st.Bind(next++, box->ymax);
    st.Bind(next++, box->ymin);
  }
  st.BindAll(where.params, next);
  const int fid_column = whole_rows ? t.fid_index : 0;
  const int geom_column = whole_rows ? t.geom_index : 1;
  while (st.Step()) {
    std::span<const uint8_t> blob = st.Blob(geom_column);
    if (box && !indexed) {
      BlobHeader h;
      Box b;
      if (ReadBlobHeader(blob, &h) && h.has_envelope && !h.empty) {
        b = h.envelope;
      } else if (auto s = DecodeBlob(blob)) {
        b = ShapeBounds(*s);
      }
      if (!b.Intersects(*box)) continue;
    }
    visit(st.Int64(fid_column), blob, whole_rows ? &st : nullptr);
  }
}

RowValues FeatureStore::RowFrom(const Statement& st, size_t columns) {
  RowValues row;
  row.reserve(columns);
  for (int i = 0; i < static_cast<int>(columns); ++i) row.push_back(st.Value(i));
  return row;
}

std::vector<std::optional<RowValues>> FeatureStore::ReadRows(const TableInfo& t,
                                                             std::span<const int64_t> ids) {
  std::vector<std::optional<RowValues>> out(ids.size());
  if (ids.empty()) return out;
  // Ids close together are read by walking their range once; ids far apart one by one.
  const bool close = ids.back() - ids.front() < 2 * static_cast<int64_t>(ids.size()) + 16;
  if (!close) {
    for (size_t i = 0; i < ids.size(); ++i) out[i] = ReadRow(t, ids[i]);
    return out;
  }
  Statement& st = Cached("read-range:" + t.name, [&] {
    std::string fid = QuoteIdent(t.fid().name);
    return "SELECT " + ColumnList(t) + " FROM " + QuoteIdent(t.name) + " WHERE " + fid +
           " BETWEEN ? AND ? ORDER BY " + fid;
  });
  st.Bind(1, ids.front());
  st.Bind(2, ids.back());
  size_t i = 0;
  while (i < ids.size() && st.Step()) {
    const int64_t fid = st.Int64(t.fid_index);
    while (i < ids.size() && ids[i] < fid) ++i;
    if (i < ids.size() && ids[i] == fid) out[i++] = RowFrom(st, t.columns.size());
  }
  st.Reset();
  return out;
}

FeatureStore::ReadBatch::ReadBatch(FeatureStore& store) {
  sqlite3* db = store.db_.get();
  // Inside a transaction db_ stays null, so the destructor does not commit one it did not begin.
  if (!db || !sqlite3_get_autocommit(db)) return;
  if (sqlite3_exec(db, "BEGIN DEFERRED", nullptr, nullptr, nullptr) == SQLITE_OK) db_ = db;
}

FeatureStore::ReadBatch::~ReadBatch() {
  // SQLite can roll a transaction back by itself after an error, leaving nothing to commit.
  if (!db_ || sqlite3_get_autocommit(db_)) return;
  // The transaction only read; if it cannot be committed it is rolled back, to the same effect.
  if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
    (void)sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

FeatureStore::RowMark FeatureStore::Mark() const {
  if (!db_.get()) return {};
  return {sqlite3_total_changes64(db_.get()), rollbacks_};
}

void FeatureStore::AbortOperation() {
  ++rollbacks_;
  registered_.clear();
  history_.AbortOperation();
}

void FeatureStore::StopSession(bool save) {
  ++rollbacks_;  // a discarded session, or a failed save, takes rows back
  if (history_.InOperation()) AbortOperation();
  if (!save) registered_.clear();
  bool marked = save && history_.InSession();
  // The marks of a save are taken back whole when it fails; the savepoint stays open through the
  // commit, which ends it.
  if (marked) Savepoint("kest_save");
  try {
    if (marked) MarkChangedTables();
    history_.StopSession(save);
  } catch (...) {
    if (marked) RollbackTo("kest_save");
    index_.SaveFailed();
    registered_.clear();  // a failed save may have been rolled back
    if (!history_.InSession()) session_version_.reset();
    throw;
  }
  session_version_.reset();
  touched_.clear();
  if (save && wal_) {
    (void)sqlite3_wal_checkpoint_v2(db_.get(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                    nullptr);
  }
}

void FeatureStore::MarkChangedTables() {
  // The change time and the bounds of every changed table, which other programs report as the
  // layer's extent.
  Statement st = db_.Prepare(
      "UPDATE gpkg_contents SET last_change = strftime('%Y-%m-%dT%H:%M:%fZ','now'), "
      "min_x = ?2, min_y = ?3, max_x = ?4, max_y = ?5 WHERE lower(table_name) = lower(?1)");
  for (const std::string& name : touched_) {
    std::shared_ptr<const TableInfo> t = FindTable(name);
    st.Reset();
    st.Bind(1, std::string_view(name));
    if (t) {
      std::string g = QuoteIdent(t->geom().name);
      Statement bounds =
          db_.Prepare("SELECT min(ST_MinX(" + g + ")), min(ST_MinY(" + g + ")), max(ST_MaxX(" + g +
                      ")), max(ST_MaxY(" + g + ")) FROM " + QuoteIdent(t->name));
      if (bounds.Step())
        for (int i = 0; i < 4; ++i) st.Bind(i + 2, bounds.Value(i));
    }
    st.Run();
  }
}

}  // namespace kest::platform::data
