// The edit session and its undo history over one SQLite connection.
//
// A session is one write transaction: nothing of it reaches the file before it is saved, and a
// process that dies in the middle leaves the file as the last saved session left it. An edit
// operation is a savepoint inside it whose changes a session object of SQLite's session extension
// records; stopping the operation keeps them as one undo unit (a change set), also when there were
// none. A large change set is kept in a temporary file rather than in memory. Undo applies the
// newest done unit inverted, redo applies the oldest undone one again; a newly stopped operation
// drops the undone units.
#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "data/spill_file.h"
#include "data/sqlite_db.h"

namespace kest::platform::data {
class DeferredSpatialIndex;
}

namespace kest::platform::data {

class EditHistory {
 public:
  // filter decides which tables an operation records (the feature tables and the text table; the
  // spatial index and bookkeeping tables follow through their triggers instead).
  using TableFilter = int (*)(void* context, const char* table);

  EditHistory(Connection& db, TableFilter filter, void* context);
  EditHistory(const EditHistory&) = delete;
  EditHistory& operator=(const EditHistory&) = delete;
  ~EditHistory();

  // The spatial indexes that the session keeps in batches (may stay unset: the triggers keep them).
  void SetSpatialIndex(DeferredSpatialIndex* index) { index_ = index; }

  bool InSession() const { return in_session_; }
  bool InOperation() const { return session_ != nullptr; }

  // Each throws kest::HResultError and leaves the state unchanged when it fails.
  void StartSession();
  // Saves (commit) or discards (rollback) the session; an open operation is aborted first. The
  // history is cleared either way.
  void StopSession(bool save);
  void StartOperation();
  void StopOperation();
  void AbortOperation();
  // False when there was nothing to undo or redo.
  bool Undo();
  bool Redo();
  // Forgets every unit; the session and an open operation stay.
  void Reset() noexcept;

  // Every stopped operation's unit gets an id of its own, never reused by this history: the id of
  // the unit the last stop made, of the unit an undo would take back, and of the unit a redo would
  // apply again (0 for none).
  LONG LastUnitId() const { return last_id_; }
  LONG UndoUnitId() const { return done_ > 0 ? units_[done_ - 1].id : 0; }
  LONG RedoUnitId() const { return done_ < units_.size() ? units_[done_].id : 0; }

  bool CanUndo() const { return done_ > 0; }
  bool CanRedo() const { return done_ < units_.size(); }
  size_t UnitCount() const { return units_.size(); }
  size_t DoneCount() const { return done_; }

 private:
  // A change set: its bytes in memory, or size bytes at offset of the spill file.
  struct Unit {
    std::vector<uint8_t> bytes;
    int64_t offset = -1;
    int64_t size = 0;
    LONG id = 0;
  };
  // Reads a unit's bytes in order, for SQLite's streaming change-set calls.
  struct Reader {
    const Unit* unit;
    const SpillFile* spill;
    int64_t position = 0;
    static int Input(void* self, void* out, int* n);
  };
  // Takes a change set as SQLite streams it out, in memory until it grows large.
  struct Writer {
    Unit* unit;
    SpillFile* spill;
    static int Output(void* self, const void* data, int n);
  };

  void Apply(const Unit& unit, bool invert);
  void ClearUnits() noexcept;
  void DeleteSession() noexcept;

  Connection& db_;
  DeferredSpatialIndex* index_ = nullptr;
  TableFilter filter_;
  void* context_;
  bool in_session_ = false;
  sqlite3_session* session_ = nullptr;
  std::vector<Unit> units_;
  SpillFile spill_;
  size_t done_ = 0;
  LONG next_id_ = 1;
  LONG last_id_ = 0;
};

}  // namespace kest::platform::data
