// The R*Tree spatial indexes of the feature tables, kept up to date in batches during an edit
// session instead of by the standard triggers row by row.
//
// As a session starts (inside its write transaction, before any savepoint) the triggers that
// keep a table's index are dropped; every write of a row then only notes its id. Before the index
// is read (a box search) and before the session is saved, the noted rows are brought into the index
// in one pass, in id order, and at the save the triggers are created again, exactly as they were.
// Nothing of this reaches the file unless the session is saved: a process that dies, or a discarded
// session, rolls the dropped triggers back with everything else, so the file always holds the
// triggers and an exact index.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/gpkg_schema.h"
#include "data/sqlite_db.h"

namespace kest::platform::data {

class DeferredSpatialIndex {
 public:
  // tables is the catalogue of the store, read as each session starts.
  DeferredSpatialIndex(Connection& db, const std::vector<std::shared_ptr<const TableInfo>>& tables)
      : db_(db), catalogue_(tables) {}
  DeferredSpatialIndex(const DeferredSpatialIndex&) = delete;
  DeferredSpatialIndex& operator=(const DeferredSpatialIndex&) = delete;

  // Drops the index triggers of the tables that have an index. Called inside the session's
  // transaction, outside any savepoint; throws HResultError.
  void Suspend();
  bool Suspended() const { return !tables_.empty(); }

  // A row's shape was written, or the row inserted or deleted: its entry is read from the row at
  // the next flush.
  void Changed(const TableInfo& t, int64_t fid);
  // Notes the rows whose shapes a change set changes (inverted when invert), read through
  // input as SQLite's streaming change-set calls read.
  void ChangedBy(int (*input)(void*, void*, int*), void* context, bool invert);

  // Brings the noted rows of t into its index; throws HResultError and then keeps them noted.
  void Flush(const TableInfo& t);

  // An edit operation started, stopped or was taken back. Taking it back may take back rows and
  // index entries that were flushed in it, so every row noted or flushed since it started is
  // read again at the next flush.
  void OperationStarted() {
    flushed_in_operation_.clear();
    in_operation_ = true;
  }
  void OperationStopped() {
    flushed_in_operation_.clear();
    in_operation_ = false;
  }
  void OperationAborted();

  // Before the save: flushes every table and creates the triggers again (all or nothing). After
  // it the index is kept by the triggers again.
  void Resume();
  // The save failed after Resume, and a rollback may have taken back what Resume wrote: when the
  // triggers are gone again, the session goes on keeping the index in batches, with every row
  // noted before the save noted again.
  void SaveFailed() noexcept;
  // The session's transaction was rolled back, and the triggers with it.
  void Forget() noexcept;

 private:
  struct Table {
    std::shared_ptr<const TableInfo> info;
    std::vector<std::string> names;     // of the dropped triggers
    std::vector<std::string> triggers;  // the SQL of the dropped triggers
    std::vector<int64_t> pending;       // the ids of the noted rows, in any order, repeated
  };
  Table* Find(const TableInfo& t);
  Table* FindByName(std::string_view name);
  void FlushTable(Table& table);

  Connection& db_;
  const std::vector<std::shared_ptr<const TableInfo>>& catalogue_;
  std::vector<Table> tables_;
  std::vector<Table> resumed_;  // the tables as they were before Resume, until the save ends
  std::vector<std::pair<size_t, int64_t>> flushed_in_operation_;  // (table, fid)
  bool in_operation_ = false;
};

}  // namespace kest::platform::data
