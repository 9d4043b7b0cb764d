// A thin layer over SQLite's C API: a connection, prepared statements with bound values, and the
// value type that crosses between them. Every failure throws kest::HResultError, so the code above
// runs inside a kest::Boundary and never lets an SQLite error pass unnoticed.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestrt/boundary.h"

namespace kest::platform::data {

// One SQL value: null, integer, real, text (UTF-8) or blob.
using SqlBlob = std::vector<uint8_t>;
using SqlValue = std::variant<std::monostate, int64_t, double, std::string, SqlBlob>;

inline bool IsNull(const SqlValue& v) {
  return std::holds_alternative<std::monostate>(v);
}

// The result code that an SQLite failure becomes: busy and locked databases give E_DB_LOCKED
// (another connection holds the write lock), everything else E_FAIL.
HRESULT ResultFromSqlite(int rc) noexcept;

// Throws the result of ResultFromSqlite for rc; what names the failing step for debugging.
[[noreturn]] void ThrowSqlite(int rc, const char* what);

// Quotes an identifier for SQL: "name" with inner quotes doubled.
std::string QuoteIdent(std::string_view name);

class Statement {
 public:
  Statement() = default;
  Statement(sqlite3* db, std::string_view sql);
  // Takes over a statement prepared elsewhere.
  explicit Statement(sqlite3_stmt* adopted) noexcept
      : stmt_(adopted), writes_(adopted && !sqlite3_stmt_readonly(adopted)) {}
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& o) noexcept;
  Statement& operator=(Statement&& o) noexcept;
  ~Statement();

  // Binds by 1-based index.
  void BindNull(int i);
  void Bind(int i, int64_t v);
  void Bind(int i, double v);
  void Bind(int i, std::string_view text);
  void Bind(int i, const std::string& text) { Bind(i, std::string_view(text)); }
  void Bind(int i, const char* text) { Bind(i, std::string_view(text)); }
  void Bind(int i, std::span<const uint8_t> blob);
  void Bind(int i, const SqlValue& v);
  // Binds values from index first on, in order.
  void BindAll(std::span<const SqlValue> values, int first = 1);

  // Steps once: true when a row is ready, false when done. A statement that writes counts as one
  // write for the test hook in write_fault.h.
  bool Step();
  // Steps to the end, ignoring rows.
  void Run();
  void Reset();

  int ColumnCount() const;
  int ColumnType(
      int i) const;  // SQLITE_INTEGER, SQLITE_FLOAT, SQLITE_TEXT, SQLITE_BLOB, SQLITE_NULL
  bool IsNull(int i) const { return ColumnType(i) == SQLITE_NULL; }
  int64_t Int64(int i) const;
  double Double(int i) const;
  std::string Text(int i) const;
  std::span<const uint8_t> Blob(int i) const;
  SqlValue Value(int i) const;

  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool writes_ = false;
};

// An open database connection. Closing happens in the destructor.
class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Opens path (UTF-8; ":memory:" for a private in-memory database) with the sqlite3_open_v2
  // flags given.
  void Open(const std::string& path, int flags);
  void Close() noexcept;

  // Runs SQL text of fixed statements (never text that came from outside).
  void Exec(const char* sql);
  Statement Prepare(std::string_view sql) const { return Statement(db_, sql); }

  // Runs one statement that yields a single integer (or the fallback when it yields no row).
  int64_t QueryInt(std::string_view sql, int64_t fallback = 0) const;
  bool TableExists(std::string_view name) const;

  sqlite3* get() const { return db_; }
  bool InTransaction() const { return db_ && !sqlite3_get_autocommit(db_); }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace kest::platform::data
