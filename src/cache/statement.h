#pragma once

// The thin layer between the timeline cache and SQLite's C API: one RAII
// statement that takes every value as a bound parameter, a pool that keeps
// prepared statements for reuse, the one way to run a transaction and the
// row map the serialisation reads and writes.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quelto {

// A failure SQLite reported, with its result code, so that a full disk, a
// read-only folder and a damaged file can be told apart.
class SqliteError : public std::runtime_error {
 public:
  SqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }
  int primary_code() const { return code_ & 0xff; }

 private:
  int code_;
};

// One column value as SQLite stores it.
using SqlValue = std::variant<std::nullptr_t, std::int64_t, double, std::string>;

// A row by column name, in column order. Rows are short (at most a couple
// of dozen columns), so a flat list beats a tree.
class Row {
 public:
  void set(std::string_view column, SqlValue value);
  // Adds a column the row does not have yet (no look-up for an old one).
  void append(std::string_view column, SqlValue value) { columns_.emplace_back(column, std::move(value)); }
  void reserve(std::size_t columns) { columns_.reserve(columns); }
  // Nothing when the row has no such column.
  const SqlValue* find(std::string_view column) const;
  bool contains(std::string_view column) const { return find(column) != nullptr; }
  void erase(std::string_view column);
  const std::vector<std::pair<std::string, SqlValue>>& columns() const { return columns_; }
  std::size_t size() const { return columns_.size(); }

  // Typed reads: text (a whole number reads as its digits), whole numbers
  // (a real is truncated), null or absent as nothing.
  std::optional<std::string> text(std::string_view column) const;
  std::optional<std::int64_t> integer(std::string_view column) const;
  bool is_null(std::string_view column) const;

 private:
  std::vector<std::pair<std::string, SqlValue>> columns_;
};

class StatementPool;

// One prepared statement. SQL text is always a constant of the program;
// values reach SQLite only through `bind`. A statement taken from a pool
// goes back to it (reset, bindings cleared) when it ends; one prepared on
// its own is finalised.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql);
  ~Statement();
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Parameters count from 1, as in SQLite.
  Statement& bind(int index, std::nullptr_t);
  Statement& bind(int index, std::int64_t value);
  Statement& bind(int index, int value) { return bind(index, std::int64_t{value}); }
  Statement& bind(int index, double value);
  Statement& bind(int index, std::string_view value);
  Statement& bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Statement& bind(int index, const char* value) = delete;  // pass a string_view or std::string
  Statement& bind(int index, const std::optional<std::string>& value);
  Statement& bind(int index, const SqlValue& value);
  // Binds the values to parameters 1, 2, ... in order.
  template <class... Values>
  Statement& bind_all(const Values&... values) {
    int index = 0;
    (bind(++index, values), ...);
    return *this;
  }

  // Steps once: true when a row is ready, false when the statement is done.
  bool step();
  // Steps to the end (for writes).
  void run();
  // Number of rows the last write changed.
  std::int64_t changes() const;

  int column_count() const;
  bool column_is_null(int column) const;
  std::int64_t column_integer(int column) const;
  std::optional<std::string> column_text(int column) const;
  // The current row by column name.
  Row row() const;

  // Ready to run again with new bindings.
  void reset();

 private:
  friend class StatementPool;
  Statement(sqlite3* db, sqlite3_stmt* stmt, StatementPool* home, const std::string* key)
      : db_(db), stmt_(stmt), home_(home), key_(key) {}
  [[noreturn]] void fail(int code) const;
  void release() noexcept;

  sqlite3* db_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
  StatementPool* home_ = nullptr;
  const std::string* key_ = nullptr;
};

// Prepared statements kept for reuse: preparing a statement costs more than
// the point look-ups the cache runs thousands of times per timeline. Not
// thread-safe; the owner serialises its use.
class StatementPool {
 public:
  explicit StatementPool(sqlite3* db) : db_(db) {}
  ~StatementPool() { clear(); }
  StatementPool(const StatementPool&) = delete;
  StatementPool& operator=(const StatementPool&) = delete;

  // A ready statement for `sql`: a kept one when free, else a new one.
  // While one is in use (a nested read), the same text gets another.
  Statement get(std::string_view sql);
  // Finalises every kept statement (before the connection closes). No
  // statement of this pool may be in use.
  void clear() noexcept;

 private:
  friend class Statement;
  void give_back(const std::string* key, sqlite3_stmt* stmt) noexcept;

  sqlite3* db_;
  std::unordered_map<std::string, std::vector<sqlite3_stmt*>> free_;
};

// BEGIN on construction; ROLLBACK at the end unless committed. Write
// through with_transaction, which cannot forget the commit.
class Transaction {
 public:
  explicit Transaction(sqlite3* db);
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void commit();

 private:
  sqlite3* db_;
  bool open_ = false;
};

// Runs `body` as one transaction and gives what it gives: committed when it
// returns, rolled back when it throws (the exception goes on to the
// caller), so a write that fails half-way leaves the rows as they were.
template <class Body>
auto with_transaction(sqlite3* db, Body&& body) {
  Transaction tx(db);
  if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
    body();
    tx.commit();
  } else {
    auto result = body();
    tx.commit();
    return result;
  }
}

// Runs SQL that takes no values (schema, pragmas); throws SqliteError.
void exec_sql(sqlite3* db, const char* sql);

}  // namespace quelto
