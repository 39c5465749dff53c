/*
 * Wraps SQLite's C API for the cache. Row keeps a result as an ordered list of name and value
 * pairs. Statement owns one prepared statement and turns every failed call into a SqliteError.
 * StatementPool lends statements out by their SQL text and takes them back, reset, when the
 * borrowing Statement ends. Transaction issues BEGIN, and ROLLBACK unless commit ran. A pooled
 * Statement keeps pointers to its pool and to the pool's map key, so the pool has to outlive every
 * statement it lends.
 */
#include "cache/statement.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>

namespace quelto {

namespace {

// The connection's extended code is reported only when its low byte matches the code this call
// returned. Otherwise it does not describe this failure, and the plain code is kept. For example,
// a call that returns SQLITE_BUSY (5) while the connection still holds SQLITE_IOERR_READ (266, low
// byte 10) throws 5. Without a connection, the message comes from the code alone.
[[noreturn]] void throw_sqlite(sqlite3* db, int code) {
  int extended = db ? sqlite3_extended_errcode(db) : code;
  if ((extended & 0xff) != (code & 0xff)) extended = code;
  std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
  throw SqliteError(extended, message);
}

}  // namespace

// --- Row --------------------------------------------------------------------

void Row::set(std::string_view column, SqlValue value) {
  // The linear search keeps column order and replaces a value in place, so setting an existing
  // column never moves it or adds a second copy.
  for (auto& [name, existing] : columns_) {
    if (name == column) {
      existing = std::move(value);
      return;
    }
  }
  columns_.emplace_back(std::string(column), std::move(value));
}

const SqlValue* Row::find(std::string_view column) const {
  for (const auto& [name, value] : columns_)
    if (name == column) return &value;
  return nullptr;
}

void Row::erase(std::string_view column) {
  // Removes every entry with that name, including duplicates that append left behind.
  std::erase_if(columns_, [&](const auto& entry) { return entry.first == column; });
}

std::optional<std::string> Row::text(std::string_view column) const {
  const SqlValue* value = find(column);
  if (!value) return std::nullopt;
  // Text comes back as it is. An integer reads as its decimal digits, so 42 gives "42". A real or
  // a null gives nothing.
  if (auto* s = std::get_if<std::string>(value)) return *s;
  if (auto* i = std::get_if<std::int64_t>(value)) return std::to_string(*i);
  return std::nullopt;
}

std::optional<std::int64_t> Row::integer(std::string_view column) const {
  const SqlValue* value = find(column);
  if (!value) return std::nullopt;
  if (auto* i = std::get_if<std::int64_t>(value)) return *i;
  // A real is truncated toward zero, so 3.9 reads as 3 and -3.9 as -3. Values outside the int64
  // range give nothing instead of an undefined cast. The upper bound is strict because the largest
  // int64 rounds up to 2^63 as a double.
  if (auto* d = std::get_if<double>(value)) {
    if (*d >= double(std::numeric_limits<std::int64_t>::min()) &&
        *d < double(std::numeric_limits<std::int64_t>::max()))
      return static_cast<std::int64_t>(*d);
  }
  return std::nullopt;
}

bool Row::is_null(std::string_view column) const {
  const SqlValue* value = find(column);
  return !value || std::holds_alternative<std::nullptr_t>(*value);
}

// --- Statement --------------------------------------------------------------

Statement::Statement(sqlite3* db, std::string_view sql) : db_(db) {
  // The byte length is passed, so the SQL needs no terminator. A throwing constructor runs no
  // destructor, so the handle is finalised here before the throw.
  int rc = sqlite3_prepare_v2(db, sql.data(), int(sql.size()), &stmt_, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw_sqlite(db, rc);
  }
}

Statement::~Statement() {
  release();
}

// The moved-from statement loses its handle, so its destructor neither finalises it nor returns it
// to a pool.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), home_(other.home_), key_(other.key_) {}

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    // The current handle is released first, so it goes back to its own pool rather than to the
    // pool of other.
    release();
    db_ = other.db_;
    stmt_ = std::exchange(other.stmt_, nullptr);
    home_ = other.home_;
    key_ = other.key_;
  }
  return *this;
}

void Statement::release() noexcept {
  // A moved-from or already released statement holds no handle, so both the destructor and move
  // assignment can call this.
  if (!stmt_) return;
  if (home_) {
    home_->give_back(key_, stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
  stmt_ = nullptr;
}

void Statement::fail(int code) const {
  throw_sqlite(db_, code);
}

Statement& Statement::bind(int index, std::nullptr_t) {
  if (int rc = sqlite3_bind_null(stmt_, index); rc != SQLITE_OK) fail(rc);
  return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
  if (int rc = sqlite3_bind_int64(stmt_, index, value); rc != SQLITE_OK) fail(rc);
  return *this;
}

Statement& Statement::bind(int index, double value) {
  if (int rc = sqlite3_bind_double(stmt_, index, value); rc != SQLITE_OK) fail(rc);
  return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT: SQLite copies the text, so the caller's buffer may go.
  int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) fail(rc);
  return *this;
}

Statement& Statement::bind(int index, const std::optional<std::string>& value) {
  // An empty optional binds SQL NULL.
  return value ? bind(index, std::string_view(*value)) : bind(index, nullptr);
}

Statement& Statement::bind(int index, const SqlValue& value) {
  // Dispatches on the variant's active type to the matching overload, so null, integer, real and
  // text each bind as their own SQLite type.
  return std::visit([&](const auto& v) -> Statement& { return bind(index, v); }, value);
}

// Any code other than ROW or DONE throws, for example BUSY once the busy timeout has run out. fail
// never returns.
bool Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  fail(rc);
}

void Statement::run() {
  // Rows are discarded. A write yields none, so the loop steps once.
  while (step()) {
  }
}

std::int64_t Statement::changes() const {
  // The count is connection-wide, so read it before another write runs on the same connection.
  return sqlite3_changes64(db_);
}

int Statement::column_count() const {
  return sqlite3_column_count(stmt_);
}

bool Statement::column_is_null(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

std::int64_t Statement::column_integer(int column) const {
  return sqlite3_column_int64(stmt_, column);
}

std::optional<std::string> Statement::column_text(int column) const {
  // NULL becomes nothing. The text pointer is taken before the byte count, so the count measures
  // that UTF-8 form, and embedded NUL bytes are kept.
  if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  int size = sqlite3_column_bytes(stmt_, column);
  return text ? std::string(text, std::size_t(size)) : std::string();
}

Row Statement::row() const {
  Row row;
  int count = sqlite3_column_count(stmt_);
  row.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(stmt_, i);
    SqlValue value;
    // Each value keeps SQLite's storage class. Blobs fall to the default branch and are read as
    // text bytes.
    switch (sqlite3_column_type(stmt_, i)) {
      case SQLITE_INTEGER:
        value = std::int64_t{sqlite3_column_int64(stmt_, i)};
        break;
      case SQLITE_FLOAT:
        value = sqlite3_column_double(stmt_, i);
        break;
      case SQLITE_NULL:
        value = nullptr;
        break;
      default:
        // column_text gives nothing only for NULL, which the case above has already taken, so this
        // dereference always has a value.
        value = *column_text(i);
        break;
    }
    // append skips the look-up. If a result has two columns of the same name, both stay, and find
    // returns the first.
    row.append(name ? name : "", std::move(value));
  }
  return row;
}

void Statement::reset() {
  // Clearing bindings makes any parameter the next run leaves unbound read as NULL, not as the old
  // value.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

// --- StatementPool ----------------------------------------------------------

Statement StatementPool::get(std::string_view sql) {
  // The map entry is created on first use so that its key string exists for the Statement to point
  // at.
  auto it = free_.find(std::string(sql));
  if (it == free_.end()) it = free_.emplace(std::string(sql), std::vector<sqlite3_stmt*>{}).first;
  sqlite3_stmt* stmt = nullptr;
  if (!it->second.empty()) {
    // Reuses the most recently returned handle. When none is free, for example while a nested read
    // still holds one with the same text, a new one is prepared.
    stmt = it->second.back();
    it->second.pop_back();
  } else {
    // SQLITE_PREPARE_PERSISTENT tells SQLite the statement will be kept and used many times.
    int rc = sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt);
      throw_sqlite(db_, rc);
    }
  }
  // The pointer names the map's own key. unordered_map nodes do not move on rehash, so the pointer
  // stays valid while the entry exists.
  return Statement(db_, stmt, this, &it->first);
}

void StatementPool::give_back(const std::string* key, sqlite3_stmt* stmt) noexcept {
  // Reset and cleared before being kept, so the next borrower starts at the first row with no old
  // values bound.
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  auto it = free_.find(*key);
  // A text the pool no longer holds is finalised rather than kept.
  if (it == free_.end()) {
    sqlite3_finalize(stmt);
    return;
  }
  it->second.push_back(stmt);
}

void StatementPool::clear() noexcept {
  for (auto& [sql, stmts] : free_)
    for (sqlite3_stmt* stmt : stmts) sqlite3_finalize(stmt);
  free_.clear();
}

// --- Transaction ------------------------------------------------------------

Transaction::Transaction(sqlite3* db) : db_(db) {
  // open_ is set only after BEGIN has succeeded. If BEGIN throws, no object exists and nothing is
  // rolled back.
  exec_sql(db_, "BEGIN");
  open_ = true;
}

Transaction::~Transaction() {
  // A failed write may already have ended the transaction; then there is
  // nothing to roll back and the error is not ours to report.
  if (open_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
  // If COMMIT throws, open_ stays true, and the destructor rolls back whatever is still open.
  exec_sql(db_, "COMMIT");
  open_ = false;
}

void exec_sql(sqlite3* db, const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    // Prefers the message sqlite3_exec wrote, which must be freed with sqlite3_free. The code goes
    // through the same low-byte check as throw_sqlite.
    std::string text = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    int extended = sqlite3_extended_errcode(db);
    throw SqliteError((extended & 0xff) == (rc & 0xff) ? extended : rc, text);
  }
}

}  // namespace quelto
