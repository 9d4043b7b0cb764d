#include "data/edit_history.h"

#include "data/write_fault.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

namespace {

// A linear history never meets a conflict; should one appear all the same (the file was changed
// behind the session's back), the whole unit is refused rather than half applied.
int AbortOnConflict(void*, int, sqlite3_changeset_iter*) {
  return SQLITE_CHANGESET_ABORT;
}

}  // namespace

EditHistory::EditHistory(Connection& db, TableFilter filter, void* context)
    : db_(db), filter_(filter), context_(context) {}

EditHistory::~EditHistory() {
  DeleteSession();
}

void EditHistory::DeleteSession() noexcept {
  if (session_) {
    sqlite3session_delete(session_);
    session_ = nullptr;
  }
}

void EditHistory::StartSession() {
  if (in_session_) throw HResultError(E_UNEXPECTED, "session already open");
  // IMMEDIATE takes the write lock now, so a second editor learns at once that it cannot edit.
  db_.Exec("BEGIN IMMEDIATE");
  in_session_ = true;
  units_.clear();
  done_ = 0;
}

void EditHistory::StopSession(bool save) {
  if (!in_session_) throw HResultError(E_UNEXPECTED, "no session");
  if (InOperation()) AbortOperation();
  if (save) {
    if (ConsumeWriteFault()) throw HResultError(E_FAIL, "injected commit failure");
    int rc = sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      // A busy commit leaves the transaction open and the session intact; any other failure has
      // rolled it back, and the session is over.
      if (sqlite3_get_autocommit(db_.get())) {
        in_session_ = false;
        units_.clear();
        done_ = 0;
      }
      ThrowSqlite(rc, "commit");
    }
  } else {
    (void)sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  in_session_ = false;
  units_.clear();
  done_ = 0;
}

void EditHistory::StartOperation() {
  if (!in_session_) throw HResultError(E_UNEXPECTED, "no session");
  if (InOperation()) throw HResultError(E_UNEXPECTED, "operation already open");
  sqlite3_session* s = nullptr;
  int rc = sqlite3session_create(db_.get(), "main", &s);
  if (rc != SQLITE_OK) {
    sqlite3session_delete(s);
    ThrowSqlite(rc, "session");
  }
  sqlite3session_table_filter(s, filter_, context_);
  rc = sqlite3session_attach(s, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3session_delete(s);
    ThrowSqlite(rc, "session attach");
  }
  try {
    db_.Exec("SAVEPOINT kest_edit_operation");
  } catch (...) {
    sqlite3session_delete(s);
    throw;
  }
  session_ = s;
}

void EditHistory::StopOperation() {
  if (!InOperation()) throw HResultError(E_UNEXPECTED, "no operation");
  Unit unit;
  void* data = nullptr;
  int size = 0;
  int rc = sqlite3session_changeset(session_, &size, &data);
  if (rc != SQLITE_OK) {
    sqlite3_free(data);
    ThrowSqlite(rc, "changeset");  // the operation stays open; the caller may abort it
  }
  unit.data.reset(data);
  unit.size = size;
  unit.id = next_id_;
  units_.reserve(done_ + 1);  // so that the push below cannot fail after the release
  db_.Exec("RELEASE kest_edit_operation");
  DeleteSession();
  units_.resize(done_);
  units_.push_back(std::move(unit));
  done_ = units_.size();
  last_id_ = next_id_++;
}

void EditHistory::AbortOperation() {
  if (!InOperation()) throw HResultError(E_UNEXPECTED, "no operation");
  DeleteSession();
  (void)sqlite3_exec(db_.get(), "ROLLBACK TO kest_edit_operation", nullptr, nullptr, nullptr);
  (void)sqlite3_exec(db_.get(), "RELEASE kest_edit_operation", nullptr, nullptr, nullptr);
}

void EditHistory::Apply(const Unit& unit, bool invert) {
  if (unit.size == 0) return;
  if (ConsumeWriteFault()) throw HResultError(E_FAIL, "injected apply failure");
  // The apply runs in a savepoint of its own: it takes effect whole or not at all.
  int rc = sqlite3changeset_apply_v2(db_.get(), unit.size, unit.data.get(), nullptr,
                                     AbortOnConflict, nullptr, nullptr, nullptr,
                                     invert ? SQLITE_CHANGESETAPPLY_INVERT : 0);
  if (rc != SQLITE_OK) ThrowSqlite(rc, "apply");
}

bool EditHistory::Undo() {
  if (InOperation()) throw HResultError(E_UNEXPECTED, "operation open");
  if (!CanUndo()) return false;
  Apply(units_[done_ - 1], true);
  --done_;
  return true;
}

bool EditHistory::Redo() {
  if (InOperation()) throw HResultError(E_UNEXPECTED, "operation open");
  if (!CanRedo()) return false;
  Apply(units_[done_], false);
  ++done_;
  return true;
}

void EditHistory::Reset() noexcept {
  units_.clear();
  done_ = 0;
}

}  // namespace kest::platform::data
