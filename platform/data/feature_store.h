// One open GeoPackage: its connection, its edit session and history, the catalogue of its feature
// tables and the row operations the component objects are built on. Not a component object
// itself; the database object owns it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/deferred_spatial_index.h"
#include "data/edit_history.h"
#include "data/gpkg_schema.h"
#include "data/where_clause.h"

namespace kest::platform::data {

// The text and text style of a text feature.
struct TextStyle {
  std::string text;
  std::string font;
  double size = 0;
  int64_t color = 0;
  int64_t style = 0;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// One row of a feature table, column by column (the id and the shape blob included).
using RowValues = std::vector<SqlValue>;

class FeatureStore {
 public:
  // Opens (or, with create, makes) the GeoPackage at path; throws HResultError.
  FeatureStore(const std::string& path, bool create);
  FeatureStore(const FeatureStore&) = delete;
  FeatureStore& operator=(const FeatureStore&) = delete;
  ~FeatureStore();

  Connection& db() { return db_; }
  EditHistory& history() { return history_; }
  bool read_only() const { return read_only_; }

  const std::vector<std::shared_ptr<const TableInfo>>& tables() const { return tables_; }
  std::shared_ptr<const TableInfo> FindTable(std::string_view name) const;
  // Creates a feature table (outside a session) and adds it to the catalogue.
  std::shared_ptr<const TableInfo> CreateTable(TableInfo table);

  // The stored row, or nothing when there is none.
  std::optional<RowValues> ReadRow(const TableInfo& t, int64_t fid);
  std::optional<TextStyle> ReadText(const TableInfo& t, int64_t fid);
  // Writes the row (insert or update) and, for a text class, its text, with the curve types the
  // blob used registered; all or nothing. Throws HResultError.
  void WriteRow(const TableInfo& t, int64_t fid, const RowValues& row, const TextStyle* text,
                const std::vector<GeomType>& curve_types);
  // A number that changes when another connection or process commits to the file.
  int64_t DataVersion();
  // A digest of a row's values, to tell whether a stored row is still the one read.
  static uint64_t RowDigest(const RowValues& row);
  // Called as an edit session starts: the file goes to a write-ahead log (once, when it can) so
  // that readers in other processes keep reading the last saved state during the session.
  void PrepareForEditing();
  // Deletes the row and its text; false when there was none.
  bool DeleteRow(const TableInfo& t, int64_t fid);
  // An object id no row has and none handed out before by this store.
  int64_t ReserveId(const TableInfo& t);

  // Calls visit(fid, shape blob, row) for every row that where selects and, when box is given,
  // whose stored bounds meet it (through the spatial index when there is one), by ascending id.
  // With whole_rows, row is the statement on the row, its columns those of the table in order
  // (RowFrom makes them values); else null.
  using ScanVisit = std::function<void(int64_t, std::span<const uint8_t>, const Statement* row)>;
  void Scan(const TableInfo& t, const CompiledWhere& where, const Box* box, bool whole_rows,
            const ScanVisit& visit);
  // The values of the row a statement of Scan (or ReadRows) is on.
  static RowValues RowFrom(const Statement& st, size_t columns);
  // The stored rows of ids (ascending), in that order; nothing for an id without a row. One
  // statement reads them: a walk over their id range when they lie close together.
  std::vector<std::optional<RowValues>> ReadRows(const TableInfo& t, std::span<const int64_t> ids);

  // Reads outside a transaction each take the database's shared lock for themselves; while a
  // ReadBatch lives, the reads of this connection share one read transaction instead. Inside a
  // transaction (a session) it does nothing.
  class ReadBatch {
   public:
    explicit ReadBatch(FeatureStore& store);
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;
    ~ReadBatch();

   private:
    sqlite3* db_ = nullptr;  // set when this batch opened the read transaction
  };
  // A mark of the stored rows as this connection last changed them: it moves with every row the
  // connection writes and with every rollback of this store, in a session or outside one.
  struct RowMark {
    int64_t changes = -1;
    uint64_t rollbacks = 0;
    friend bool operator==(const RowMark&, const RowMark&) = default;
  };
  RowMark Mark() const;

  // Takes back the open edit operation.
  void AbortOperation();
  // Saves or discards the session; a saved session also marks its tables changed in
  // gpkg_contents and is copied from the write-ahead log into the file.
  void StopSession(bool save);

 private:
  static int RecordsTable(void* self, const char* table);
  // Sets the change time and the bounds of every table the session changed in gpkg_contents.
  void MarkChangedTables();
  bool HasTable(std::string_view name);
  Statement& Cached(const std::string& key, const std::function<std::string()>& sql);
  void Savepoint(const char* name);
  void Release(const char* name);
  void RollbackTo(const char* name) noexcept;

  Connection db_;
  EditHistory history_;
  bool read_only_ = false;
  uint64_t rollbacks_ = 0;  // rollbacks that may have taken rows back
  bool memory_ = false;
  bool wal_ = false;
  bool switched_to_wal_ = false;  // this connection put the file in WAL mode
  bool has_sequence_ = false;     // sqlite_sequence, once made, stays
  std::vector<std::shared_ptr<const TableInfo>> tables_;
  DeferredSpatialIndex index_;             // kept in batches during a session
  std::set<std::string> recorded_tables_;  // what an operation's change set records
  std::map<std::string, int64_t> reserved_;
  std::set<std::string> touched_;
  std::map<std::string, std::set<GeomType>> registered_;  // curve types written per table
  std::unordered_map<std::string, Statement> statements_;
  sqlite3_stmt* data_version_ = nullptr;    // PRAGMA data_version, prepared once
  std::optional<int64_t> session_version_;  // its value during the open session
};

}  // namespace kest::platform::data
