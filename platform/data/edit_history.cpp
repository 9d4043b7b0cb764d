#include "data/edit_history.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "data/deferred_spatial_index.h"
#include "data/write_fault.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

namespace {

// A linear history never meets a conflict; should one appear all the same (the file was changed
// behind the session's back), the whole unit is refused rather than half applied.
int AbortOnConflict(void*, int, sqlite3_changeset_iter*) {
  return SQLITE_CHANGESET_ABORT;
}

// A change set larger than this goes to the spill file.
constexpr size_t kInMemory = 256 * 1024;

}  // namespace

EditHistory::EditHistory(Connection& db, TableFilter filter, void* context)
    : db_(db), filter_(filter), context_(context) {}

int EditHistory::Reader::Input(void* self, void* out, int* n) {
  auto* r = static_cast<Reader*>(self);
  const int64_t left = r->unit->size - r->position;
  const int take = static_cast<int>(std::min<int64_t>(*n, left));
  if (take > 0) {
    if (r->unit->offset < 0) {
      std::memcpy(out, r->unit->bytes.data() + r->position, static_cast<size_t>(take));
    } else if (!r->spill->Read(r->unit->offset + r->position, out, static_cast<size_t>(take))) {
      return SQLITE_IOERR;
    }
  }
  r->position += take;
  *n = take;
  return SQLITE_OK;
}

int EditHistory::Writer::Output(void* self, const void* data, int n) {
  auto* w = static_cast<Writer*>(self);
  Unit& u = *w->unit;
  const auto* p = static_cast<const uint8_t*>(data);
  try {
    if (u.offset < 0 && u.bytes.size() + static_cast<size_t>(n) <= kInMemory) {
      u.bytes.insert(u.bytes.end(), p, p + n);
      u.size += n;
      return SQLITE_OK;
    }
  } catch (const std::bad_alloc&) {
    return SQLITE_NOMEM;
  }
  if (u.offset < 0) {
    // Grown large: what is in memory goes to the file first, and the rest follows it.
    const int64_t at = w->spill->Append(u.bytes.data(), u.bytes.size());
    if (at < 0) return SQLITE_IOERR;
    u.offset = at;
    u.bytes = {};
  }
  if (w->spill->Append(p, static_cast<size_t>(n)) < 0) return SQLITE_IOERR;
  u.size += n;
  return SQLITE_OK;
}

void EditHistory::ClearUnits() noexcept {
  units_.clear();
  done_ = 0;
  spill_.Clear();
}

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
  if (index_) {
    try {
      index_->Suspend();
    } catch (...) {
      index_->Forget();
      (void)sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }
  in_session_ = true;
  ClearUnits();
}

void EditHistory::StopSession(bool save) {
  if (!in_session_) throw HResultError(E_UNEXPECTED, "no session");
  if (InOperation()) AbortOperation();
  if (save) {
    // The index is exact and its triggers are back before the commit.
    if (index_) index_->Resume();
    if (ConsumeWriteFault()) throw HResultError(E_FAIL, "injected commit failure");
    int rc = sqlite3_exec(db_.get(), "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      // A busy commit leaves the transaction open and the session intact; any other failure has
      // rolled it back, and the session is over.
      if (sqlite3_get_autocommit(db_.get())) {
        if (index_) index_->Forget();
        in_session_ = false;
        ClearUnits();
      }
      ThrowSqlite(rc, "commit");
    }
    if (index_) index_->Forget();  // saved: the file holds the index and its triggers
  } else {
    (void)sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    if (index_) index_->Forget();
  }
  in_session_ = false;
  ClearUnits();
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
  if (index_) index_->OperationStarted();
}

void EditHistory::StopOperation() {
  if (!InOperation()) throw HResultError(E_UNEXPECTED, "no operation");
  Unit unit;
  // Streamed out, so that a large change set never lies in memory whole.
  Writer writer{&unit, &spill_};
  int rc = sqlite3session_changeset_strm(session_, &Writer::Output, &writer);
  if (rc != SQLITE_OK)
    ThrowSqlite(rc, "changeset");  // the operation stays open; the caller may abort it
  unit.id = next_id_;
  units_.reserve(done_ + 1);  // so that the push below cannot fail after the release
  db_.Exec("RELEASE kest_edit_operation");
  DeleteSession();
  if (index_) index_->OperationStopped();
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
  if (index_) index_->OperationAborted();
}

void EditHistory::Apply(const Unit& unit, bool invert) {
  if (unit.size == 0) return;
  if (ConsumeWriteFault()) throw HResultError(E_FAIL, "injected apply failure");
  // The rows change without the index triggers; they are noted for the next flush (should the
  // apply fail, noting them changes nothing: their entries are read from the rows).
  if (index_) {
    Reader notes{&unit, &spill_};
    index_->ChangedBy(&Reader::Input, &notes, invert);
  }
  // The apply runs in a savepoint of its own: it takes effect whole or not at all.
  Reader changes{&unit, &spill_};
  int rc = sqlite3changeset_apply_v2_strm(db_.get(), &Reader::Input, &changes, nullptr,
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
  ClearUnits();
}

}  // namespace kest::platform::data
