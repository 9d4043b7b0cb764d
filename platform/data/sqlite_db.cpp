/*
 * Runs SQL through SQLite's C API and turns failures to open, prepare, bind or step into a thrown
 * HResultError. A Connection owns the database handle and a Statement owns one prepared statement.
 * The usual course is to prepare, bind, Step, read the columns of the current row, and Reset
 * before binding anew. Exec and QueryInt also go through Statement::Step, the one place where a
 * writing statement can be made to fail on purpose.
 */
#include "data/sqlite_db.h"

#include "data/write_fault.h"
#include "kestplatform/data.h"

namespace kest::platform::data {

HRESULT ResultFromSqlite(int rc) noexcept {
  // Extended codes carry the primary code in their low byte: SQLITE_BUSY_SNAPSHOT is 517, and 517
  // & 0xFF is 5, SQLITE_BUSY.
  switch (rc & 0xFF) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return E_DB_LOCKED;
    case SQLITE_NOMEM:
      return E_OUTOFMEMORY;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return E_ACCESSDENIED;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
      return E_DB_NOT_GEOPACKAGE;
    default:
      return E_FAIL;
  }
}

void ThrowSqlite(int rc, const char* what) {
  throw HResultError(ResultFromSqlite(rc), what);
}

std::string QuoteIdent(std::string_view name) {
  std::string out;
  out.reserve(name.size() + 2);
  out.push_back('"');
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

Statement::Statement(sqlite3* db, std::string_view sql) {
  // The length is passed because a string_view need not end in a null. The null tail pointer means
  // that text after the first statement is ignored.
  int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    ThrowSqlite(rc, "prepare");
  }
  // Blank text or a lone comment prepares without error but yields no statement.
  if (!stmt_) throw HResultError(E_INVALIDARG, "empty statement");
  writes_ = !sqlite3_stmt_readonly(stmt_);
}

Statement::Statement(Statement&& o) noexcept
    : stmt_(std::exchange(o.stmt_, nullptr)), writes_(o.writes_) {}

Statement& Statement::operator=(Statement&& o) noexcept {
  if (this != &o) {
    // The statement held so far is finalized before the new one is taken over; finalizing null
    // does nothing.
    sqlite3_finalize(stmt_);
    stmt_ = std::exchange(o.stmt_, nullptr);
    writes_ = o.writes_;
  }
  return *this;
}

Statement::~Statement() {
  sqlite3_finalize(stmt_);
}

static void CheckBind(int rc) {
  if (rc != SQLITE_OK) ThrowSqlite(rc, "bind");
}

void Statement::BindNull(int i) {
  CheckBind(sqlite3_bind_null(stmt_, i));
}
void Statement::Bind(int i, int64_t v) {
  CheckBind(sqlite3_bind_int64(stmt_, i, v));
}
void Statement::Bind(int i, double v) {
  CheckBind(sqlite3_bind_double(stmt_, i, v));
}
void Statement::Bind(int i, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's buffer may go as soon as this
  // returns.
  CheckBind(sqlite3_bind_text64(stmt_, i, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
}
void Statement::Bind(int i, std::span<const uint8_t> blob) {
  // A zero-length blob is still a blob, not a null.
  static const uint8_t kEmpty = 0;
  // An empty span may have a null data pointer, which SQLite would bind as NULL; kEmpty gives it a
  // real address.
  CheckBind(sqlite3_bind_blob64(stmt_, i, blob.empty() ? &kEmpty : blob.data(), blob.size(),
                                SQLITE_TRANSIENT));
}
void Statement::Bind(int i, const SqlValue& v) {
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>)
          BindNull(i);
        else if constexpr (std::is_same_v<T, SqlBlob>)
          Bind(i, std::span<const uint8_t>(x));
        else if constexpr (std::is_same_v<T, std::string>)
          Bind(i, std::string_view(x));
        else
          Bind(i, x);
      },
      v);
}
void Statement::BindAll(std::span<const SqlValue> values, int first) {
  for (size_t k = 0; k < values.size(); ++k) Bind(first + static_cast<int>(k), values[k]);
}

bool Statement::Step() {
  // The fault is raised before sqlite3_step, so this step changes nothing in the database.
  if (writes_ && ConsumeWriteFault()) {
    sqlite3_reset(stmt_);
    ThrowSqlite(SQLITE_IOERR, "injected write failure");
  }
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Resetting ends the failed execution, so the statement doesn't stay active while the exception
  // travels up.
  sqlite3_reset(stmt_);
  ThrowSqlite(rc, "step");
}

void Statement::Run() {
  while (Step()) {
  }
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bound values; clearing them makes a parameter that isn't bound again
  // NULL instead of its old value.
  sqlite3_clear_bindings(stmt_);
}

int Statement::ColumnCount() const {
  return sqlite3_column_count(stmt_);
}
int Statement::ColumnType(int i) const {
  return sqlite3_column_type(stmt_, i);
}
int64_t Statement::Int64(int i) const {
  return sqlite3_column_int64(stmt_, i);
}
double Statement::Double(int i) const {
  return sqlite3_column_double(stmt_, i);
}
std::string Statement::Text(int i) const {
  // The text must be fetched before its length, since the fetch may convert the value and so
  // change the byte count.
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  int n = sqlite3_column_bytes(stmt_, i);
  return p ? std::string(p, static_cast<size_t>(n)) : std::string();
}
std::span<const uint8_t> Statement::Blob(int i) const {
  // The span points into SQLite's own memory and ends with the next Step, Reset or conversion of
  // this column; Value copies it for that reason. NULL and a zero-length blob both come out as an
  // empty span.
  const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt_, i));
  int n = sqlite3_column_bytes(stmt_, i);
  return p ? std::span<const uint8_t>(p, static_cast<size_t>(n)) : std::span<const uint8_t>();
}
SqlValue Statement::Value(int i) const {
  switch (ColumnType(i)) {
    case SQLITE_INTEGER:
      return Int64(i);
    case SQLITE_FLOAT:
      return Double(i);
    case SQLITE_TEXT:
      return Text(i);
    case SQLITE_BLOB: {
      auto b = Blob(i);
      return SqlBlob(b.begin(), b.end());
    }
    default:
      return std::monostate{};
  }
}

Connection::~Connection() {
  Close();
}

void Connection::Open(const std::string& path, int flags) {
  Close();
  // One connection is used by one thread at a time (a session and what it makes go from thread to
  // thread only between calls), so SQLite need not lock it on every call.
  int rc = sqlite3_open_v2(path.c_str(), &db_, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and it has to be closed too.
    sqlite3_close_v2(db_);
    db_ = nullptr;
    ThrowSqlite(rc, "open");
  }
  sqlite3_extended_result_codes(db_, 1);
}

void Connection::Close() noexcept {
  if (db_) {
    // With statements still unfinalized, sqlite3_close_v2 puts off the real closing until the last
    // of them is gone.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

void Connection::Exec(const char* sql) {
  // Fixed statements are prepared one by one so that each write passes through Step.
  const char* tail = sql;
  while (tail && *tail) {
    sqlite3_stmt* raw = nullptr;
    const char* next = nullptr;
    int rc = sqlite3_prepare_v2(db_, tail, -1, &raw, &next);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(raw);
      ThrowSqlite(rc, "prepare");
    }
    // raw is null for trailing blanks or comments. The temporary Statement owns it, so it is
    // finalized even when Run throws.
    if (raw) Statement(raw).Run();
    tail = next;
  }
}

int64_t Connection::QueryInt(std::string_view sql, int64_t fallback) const {
  Statement st(db_, sql);
  // A NULL result counts like a missing row: SELECT max(x) over an empty table gives the fallback.
  if (!st.Step() || st.IsNull(0)) return fallback;
  return st.Int64(0);
}

bool Connection::TableExists(std::string_view name) const {
  Statement st(db_, "SELECT 1 FROM sqlite_master WHERE type IN ('table','view') AND name = ?");
  st.Bind(1, name);
  return st.Step();
}

}  // namespace kest::platform::data
