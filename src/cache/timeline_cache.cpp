/*
 * Keeps timelines of posts and notifications in one SQLite file so they can be shown again after a
 * restart. Records are stored as users, statuses and notifications rows that name each other by
 * id. A timeline is a list of item ids with positions plus one metadata row, keyed by type, name
 * and a text key built from its data. Every public call takes the lock and runs through guarded.
 * On a SQLite error, guarded either moves a damaged file aside and starts a new one or turns the
 * cache off for the rest of the run; callers then get empty results. Writes run in transactions,
 * and the records are written before the rows that name them.
 */
#include "cache/timeline_cache.h"

#include <sqlite3.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <set>
#include <system_error>
#include <tuple>
#include <unordered_map>

#include "base/logging.h"
#include "cache/serialization.h"
#include "cache/statement.h"
#include "net/json.h"

namespace quelto {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// How far below a post a single save follows its boosted and quoted posts
// ("any depth"; the cap only stops a record that contains itself).
constexpr int kDeepSaveLevels = 64;
// How far below each item a batch writes nested posts: as deep as a read
// gives them back (an item, its boosted or quoted post, and that post's).
constexpr int kBatchLevels = 2;
// Reads stop below this depth.
constexpr int kMaxReadDepth = 2;

// Values stored in timeline_items.item_type. The orphan sweep selects items by them.
constexpr std::string_view kStatusKind = "status";
constexpr std::string_view kNotificationKind = "notification";

// Created on first call, and the same logger is handed out after that.
Logger cache_log() {
  static Logger logger = get_logger("cache");
  return logger;
}

// The local time of a write, ISO form with its offset.
std::string now_text() {
  using namespace std::chrono;
  // The microseconds come from the same instant as the seconds, so the fraction always matches the
  // printed second.
  auto now = system_clock::now();
  std::time_t t = system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&t, &local);
  char date[32];
  std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  auto micros = duration_cast<microseconds>(now.time_since_epoch()).count() % 1'000'000;
  // tm_gmtoff counts seconds east of UTC. -12600 s gives -210 minutes, which prints as -03:30.
  long offset = local.tm_gmtoff / 60;
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  char rest[32];
  std::snprintf(rest, sizeof rest, ".%06lld%c%02ld:%02ld", static_cast<long long>(micros), sign, offset / 60,
                offset % 60);
  return std::string(date) + rest;
}

// One placeholder per column, plus cached_at last. Columns a and b give: INSERT OR REPLACE INTO t
// (a, b, cached_at) VALUES (?, ?, ?). REPLACE drops the old row with the same primary key, so a
// save overwrites a record instead of failing.
std::string insert_sql(std::string_view table, const std::vector<std::string_view>& columns) {
  std::string sql = "INSERT OR REPLACE INTO ";
  sql += table;
  sql += " (";
  std::string values;
  for (auto column : columns) {
    sql += column;
    sql += ", ";
    values += "?, ";
  }
  sql += "cached_at) VALUES (" + values + "?)";
  return sql;
}

// Built once on first use. The same string also keys the statement pool, so every write of a kind
// reuses one prepared statement.
const std::string& insert_user_sql() {
  static const std::string kSql = insert_sql("users", serialization::kUserColumns);
  return kSql;
}
const std::string& insert_status_sql() {
  static const std::string kSql = insert_sql("statuses", serialization::kStatusColumns);
  return kSql;
}
const std::string& insert_notification_sql() {
  static const std::string kSql = insert_sql("notifications", serialization::kNotificationColumns);
  return kSql;
}

// Tables are created only when missing, so opening an existing file keeps its rows. timeline_data
// is part of every timeline's identity, in the unique constraint of items and the primary key of
// metadata.
const char* const kSchema[] = {
    R"(CREATE TABLE IF NOT EXISTS users (
      id TEXT PRIMARY KEY,
      acct TEXT NOT NULL,
      username TEXT NOT NULL,
      display_name TEXT,
      note TEXT,
      avatar TEXT,
      header TEXT,
      followers_count INTEGER DEFAULT 0,
      following_count INTEGER DEFAULT 0,
      statuses_count INTEGER DEFAULT 0,
      created_at TEXT,
      url TEXT,
      bot INTEGER DEFAULT 0,
      locked INTEGER DEFAULT 0,
      platform TEXT,
      cached_at TEXT))",
    R"(CREATE TABLE IF NOT EXISTS statuses (
      id TEXT PRIMARY KEY,
      account_id TEXT,
      content TEXT,
      text TEXT,
      created_at TEXT,
      favourites_count INTEGER DEFAULT 0,
      boosts_count INTEGER DEFAULT 0,
      replies_count INTEGER DEFAULT 0,
      in_reply_to_id TEXT,
      reblog_id TEXT,
      quote_id TEXT,
      url TEXT,
      visibility TEXT,
      spoiler_text TEXT,
      pinned INTEGER DEFAULT 0,
      platform TEXT,
      media_attachments_json TEXT,
      mentions_json TEXT,
      card_json TEXT,
      poll_json TEXT,
      _notification_id TEXT,
      _original_status_id TEXT,
      cached_at TEXT,
      FOREIGN KEY (account_id) REFERENCES users(id)))",
    R"(CREATE TABLE IF NOT EXISTS notifications (
      id TEXT PRIMARY KEY,
      type TEXT NOT NULL,
      account_id TEXT,
      created_at TEXT,
      status_id TEXT,
      platform TEXT,
      cached_at TEXT,
      FOREIGN KEY (account_id) REFERENCES users(id),
      FOREIGN KEY (status_id) REFERENCES statuses(id)))",
    R"(CREATE TABLE IF NOT EXISTS timeline_items (
      id INTEGER PRIMARY KEY AUTOINCREMENT,
      timeline_type TEXT NOT NULL,
      timeline_name TEXT NOT NULL,
      timeline_data TEXT,
      item_id TEXT NOT NULL,
      item_type TEXT NOT NULL,
      position INTEGER NOT NULL,
      cached_at TEXT,
      UNIQUE(timeline_type, timeline_name, timeline_data, item_id)))",
    R"(CREATE TABLE IF NOT EXISTS timeline_metadata (
      timeline_type TEXT NOT NULL,
      timeline_name TEXT NOT NULL,
      timeline_data TEXT,
      last_index INTEGER DEFAULT 0,
      since_id TEXT,
      oldest_id TEXT,
      item_count INTEGER DEFAULT 0,
      last_updated TEXT,
      PRIMARY KEY (timeline_type, timeline_name, timeline_data)))",
    "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY KEY)",
};

// Columns later versions added; a database made before them gains them.
const char* const kColumnAdditions[] = {
    "ALTER TABLE timeline_metadata ADD COLUMN last_position_id TEXT",
    "ALTER TABLE timeline_metadata ADD COLUMN gaps_json TEXT",
    "ALTER TABLE statuses ADD COLUMN _instance_url TEXT",
    "ALTER TABLE users ADD COLUMN _instance_url TEXT",
};

// The lookup and position indexes serve the per-timeline deletes and the ordered reads. The
// account index serves look-ups of posts by author.
const char* const kIndexes[] = {
    "CREATE INDEX IF NOT EXISTS idx_timeline_items_lookup "
    "ON timeline_items(timeline_type, timeline_name, timeline_data)",
    "CREATE INDEX IF NOT EXISTS idx_timeline_items_position "
    "ON timeline_items(timeline_type, timeline_name, timeline_data, position)",
    "CREATE INDEX IF NOT EXISTS idx_statuses_account ON statuses(account_id)",
};

// Codes that mean the file is not a usable database. These lead to moving it aside and starting
// over.
bool is_damage(int primary) {
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

// Failures that say the file cannot be written at all: go on without a cache.
bool is_unwritable(int primary) {
  return primary == SQLITE_FULL || primary == SQLITE_READONLY || primary == SQLITE_IOERR ||
         primary == SQLITE_CANTOPEN || primary == SQLITE_PERM;
}

// Python-style JSON text: ", " and ": " separators, keys sorted (the JSON
// object keeps its keys sorted), non-ASCII as \uXXXX.
void write_key_json(const json& value, std::string& out) {
  // Turns structured timeline data into key text. Timelines are matched by equal text, so equal
  // data has to give equal text. For example, {"b":1,"a":[2,3]} gives {"a": [2, 3], "b": 1}.
  // Invalid UTF-8 is replaced instead of throwing.
  if (value.is_object()) {
    out += '{';
    bool first = true;
    for (const auto& [key, member] : value.items()) {
      if (!first) out += ", ";
      first = false;
      // Each key is dumped as a JSON string, so its quotes and escapes come out the same way
      // values do.
      out += json(key).dump(-1, ' ', true, json::error_handler_t::replace);
      out += ": ";
      write_key_json(member, out);
    }
    out += '}';
  } else if (value.is_array()) {
    out += '[';
    bool first = true;
    for (const auto& element : value) {
      if (!first) out += ", ";
      first = false;
      write_key_json(element, out);
    }
    out += ']';
  } else {
    out += value.dump(-1, ' ', true, json::error_handler_t::replace);
  }
}

// Binds in the order of the column list, not the row's, so the placeholders of insert_sql line up.
// A column the row lacks binds NULL, and cached_at fills the final placeholder.
void bind_row(Statement& stmt, const Row& row, const std::vector<std::string_view>& columns,
              const std::string& cached_at) {
  int index = 0;
  for (auto column : columns) {
    const SqlValue* value = row.find(column);
    if (value) {
      stmt.bind(++index, *value);
    } else {
      stmt.bind(++index, nullptr);
    }
  }
  stmt.bind(++index, cached_at);
}

// Gathers authors down to levels below the post. With levels 2, a boost of a quoted post yields
// three authors: the booster, the boosted author and the quoted author.
void collect_authors(const UniversalStatus& status, int levels, std::vector<const UniversalUser*>& out) {
  if (status.account) out.push_back(status.account.get());
  if (levels <= 0) return;
  if (status.reblog) collect_authors(*status.reblog, levels - 1, out);
  if (status.quote) collect_authors(*status.quote, levels - 1, out);
}

}  // namespace

// --- opening and closing ------------------------------------------------------

TimelineCache::TimelineCache(fs::path confpath, std::string account_id)
    : confpath_(std::move(confpath)), account_id_(std::move(account_id)), db_path_(confpath_ / kFileName) {
  // Held for the whole set-up, including any recovery from a damaged file.
  std::lock_guard guard(lock_);
  try {
    open_and_set_up();
    return;
  } catch (const SqliteError& e) {
    close_connection();
    // start_over_from_damage returns false only when the file could not be moved. In that case the
    // error is logged below as well, and the cache stays off.
    if (is_damage(e.primary_code()) && start_over_from_damage(e)) return;
    QLOG_ERROR(cache_log(), "Timeline cache init error: {}", e.what());
  } catch (const std::exception& e) {
    // Any other failure also leaves the cache off: db_ is null and is_available is false.
    close_connection();
    QLOG_ERROR(cache_log(), "Timeline cache init error: {}", e.what());
  }
}

TimelineCache::~TimelineCache() {
  close();
}

void TimelineCache::open_and_set_up() {
  sqlite3* db = nullptr;
  // The connection is shared by every thread, one at a time under our own
  // lock, so SQLite's per-connection mutex is not needed.
  int rc = sqlite3_open_v2(db_path_.c_str(), &db,
                           SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    throw SqliteError(rc, message);
  }
  db_ = db;
  // Extended codes let SqliteError tell failures such as the IOERR variants apart, while
  // primary_code still groups them.
  sqlite3_extended_result_codes(db_, 1);
  // Waits up to 5000 ms for another connection's lock before a call fails with BUSY.
  sqlite3_busy_timeout(db_, 5000);
  statements_ = std::make_unique<StatementPool>(db_);
  set_up_schema();
  // Set last, only after the schema is in place.
  available_.store(true, std::memory_order_release);
}

void TimelineCache::set_up_schema() {
  // WAL lets readers run during a write, and NORMAL syncs less often in that mode. Both run before
  // the transaction, because the journal mode cannot change inside one.
  exec_sql(db_, "PRAGMA journal_mode=WAL");
  exec_sql(db_, "PRAGMA synchronous=NORMAL");
  with_transaction(db_, [&] {
    for (const char* sql : kSchema) exec_sql(db_, sql);
    // Every addition is tried on every open. A file that already has the column fails with a
    // duplicate column error, and only that error is let through.
    for (const char* sql : kColumnAdditions) {
      try {
        exec_sql(db_, sql);
      } catch (const SqliteError& e) {
        // The column is already there.
        if (e.primary_code() != SQLITE_ERROR ||
            std::string_view(e.what()).find("duplicate column") == std::string_view::npos)
          throw;
      }
    }
    for (const char* sql : kIndexes) exec_sql(db_, sql);
    // INSERT OR IGNORE records the version once, so opening the same file again adds nothing.
    statements_->get("INSERT OR IGNORE INTO schema_version (version) VALUES (?)")
        .bind(1, kSchemaVersion)
        .run();
  });
}

void TimelineCache::close_connection() noexcept {
  // Clearing available_ first lets later calls return at once without waiting for the lock. Pooled
  // statements are finalised before sqlite3_close_v2, so the connection can close at once.
  available_.store(false, std::memory_order_release);
  if (statements_) statements_->clear();
  statements_.reset();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

bool TimelineCache::move_damaged_file_aside() {
  std::error_code ec;
  fs::path damaged = confpath_ / kDamagedFileName;
  // If the rename fails, nothing is started over and the caller keeps the cache off.
  fs::rename(db_path_, damaged, ec);
  if (ec) return false;
  // The journal of the damaged file must not be replayed into the new one.
  for (const char* suffix : {"-wal", "-shm"}) {
    fs::path companion = db_path_;
    companion += suffix;
    fs::path moved = damaged;
    moved += suffix;
    if (fs::exists(companion, ec)) {
      fs::rename(companion, moved, ec);
      // A companion that cannot be moved is deleted instead. The errors of these steps are
      // ignored.
      if (ec) fs::remove(companion, ec);
    }
  }
  return true;
}

bool TimelineCache::start_over_from_damage(const std::exception& damage) {
  if (!move_damaged_file_aside()) return false;
  // Records that the file was replaced once in this run, so damage found again turns the cache off
  // instead.
  recovered_ = true;
  QLOG_WARNING(cache_log(), "Timeline cache was damaged ({}); moved it aside as {} and started a new one",
               damage.what(), kDamagedFileName);
  try {
    open_and_set_up();
  } catch (const std::exception& e) {
    close_connection();
    QLOG_ERROR(cache_log(), "Timeline cache init error: {}", e.what());
  }
  // Returns true even when the new file fails to open: the damaged one has been moved, and that
  // error has been logged here.
  return true;
}

void TimelineCache::close() {
  std::lock_guard guard(lock_);
  if (db_) {
    if (statements_) statements_->clear();
    // A TRUNCATE checkpoint copies the WAL into the main file and empties it, so the file stands
    // alone after closing. Its result is ignored.
    sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    close_connection();
  }
  available_.store(false, std::memory_order_release);
}

// The lock is held throughout. The connection is closed, move runs with no connection open, and
// the cache reopens at the new folder. If move throws, the cache reopens at the old path and the
// exception goes on to the caller. A cache that was closed stays closed.
void TimelineCache::relocate(fs::path new_confpath, const std::function<void()>& move) {
  std::lock_guard guard(lock_);
  const bool was_open = db_ != nullptr;
  if (was_open) {
    if (statements_) statements_->clear();
    sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    close_connection();
  }
  auto open_here = [this] {
    try {
      open_and_set_up();
    } catch (const std::exception& e) {
      close_connection();
      QLOG_ERROR(cache_log(), "Timeline cache init error: {}", e.what());
    }
  };
  try {
    // An empty function skips the move, so only the path changes.
    if (move) move();
  } catch (...) {
    if (was_open) open_here();
    throw;
  }
  confpath_ = std::move(new_confpath);
  db_path_ = confpath_ / kFileName;
  if (was_open) open_here();
}

void TimelineCache::handle_failure(std::string_view operation, const std::exception& error) {
  QLOG_ERROR(cache_log(), "Cache {} error: {}", operation, error.what());
  // Only a SqliteError on an open connection changes anything. Any other error is logged, and the
  // cache stays as it was.
  auto* sqlite = dynamic_cast<const SqliteError*>(&error);
  if (!sqlite || !db_) return;
  int primary = sqlite->primary_code();
  if (is_damage(primary)) {
    close_connection();
    // A file found damaged again in the same run is not moved a second time.
    if (recovered_ || !start_over_from_damage(error))
      QLOG_WARNING(cache_log(), "Timeline cache turned off for the rest of this run: {}", error.what());
  } else if (is_unwritable(primary)) {
    // The checkpoint is tried even though the file may refuse writes. Its result is ignored.
    sqlite3_exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
    close_connection();
    QLOG_WARNING(cache_log(), "Timeline cache turned off for the rest of this run: {}", error.what());
  }
}

template <class Result, class Body>
Result TimelineCache::guarded(std::string_view operation, Body&& body) {
  // available_ is read before the lock, so a turned-off cache answers at once. db_ is checked
  // again under the lock because another thread may have closed it in between. Every failure gives
  // Result{}, which is null, empty or nothing.
  if (!is_available()) return Result{};
  std::lock_guard guard(lock_);
  if (!db_) return Result{};
  try {
    return body();
  } catch (const std::exception& e) {
    handle_failure(operation, e);
  } catch (...) {
    // Exceptions not derived from std::exception are logged under a generic message.
    handle_failure(operation, std::runtime_error("unknown error"));
  }
  return Result{};
}

template <class Body>
void TimelineCache::guarded_write(std::string_view operation, Body&& body) {
  // The transaction sits inside guarded, so a failed write rolls back every row of that save
  // before handle_failure sees the error.
  guarded<int>(operation, [&] {
    with_transaction(db_, body);
    return 0;
  });
}

void TimelineCache::set_max_page_count_for_tests(std::int64_t pages) {
  std::lock_guard guard(lock_);
  if (!db_) return;
  // The page count is a number turned into text, so no outside text reaches this SQL.
  std::string sql = "PRAGMA max_page_count=" + std::to_string(pages);
  sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
}

// --- writing rows -------------------------------------------------------------

void TimelineCache::write_user_row(const UniversalUser& user, const std::string& cached_at) {
  // Getting the statement for each row costs little: once the previous Statement has ended, the
  // pool hands back the same prepared one.
  Statement stmt = statements_->get(insert_user_sql());
  bind_row(stmt, serialization::user_to_row(user), serialization::kUserColumns, cached_at);
  stmt.run();
}

void TimelineCache::write_status_row(const UniversalStatus& status, const std::string& cached_at) {
  Statement stmt = statements_->get(insert_status_sql());
  bind_row(stmt, serialization::status_to_row(status), serialization::kStatusColumns, cached_at);
  stmt.run();
}

void TimelineCache::write_notification_row(const UniversalNotification& notification,
                                           const std::string& cached_at) {
  Statement stmt = statements_->get(insert_notification_sql());
  bind_row(stmt, serialization::notification_to_row(notification), serialization::kNotificationColumns,
           cached_at);
  stmt.run();
}

void TimelineCache::write_users(const std::vector<const UniversalUser*>& users,
                                const std::string& cached_at) {
  // Most posts of a timeline come from a few authors: write each once, as
  // its last copy in the list (what writing them all in turn would leave).
  std::unordered_map<std::string_view, std::size_t> last;
  last.reserve(users.size());
  for (std::size_t i = 0; i < users.size(); ++i)
    if (users[i]) last[users[i]->id] = i;
  for (std::size_t i = 0; i < users.size(); ++i)
    if (users[i] && last[users[i]->id] == i) write_user_row(*users[i], cached_at);
}

void TimelineCache::write_status_deep(const UniversalStatus& status, const std::string& cached_at,
                                      int levels) {
  // The author comes first, then the nested posts depth-first, then the post itself, so every row
  // is written after the rows it names.
  if (status.account) write_user_row(*status.account, cached_at);
  if (levels > 0) {
    if (status.reblog) write_status_deep(*status.reblog, cached_at, levels - 1);
    if (status.quote) write_status_deep(*status.quote, cached_at, levels - 1);
  }
  write_status_row(status, cached_at);
}

void TimelineCache::write_statuses_batch(const std::vector<StatusPtr>& statuses,
                                         const std::string& cached_at) {
  std::vector<const UniversalUser*> authors;
  authors.reserve(statuses.size() * 2);
  for (const auto& status : statuses)
    if (status) collect_authors(*status, kBatchLevels, authors);
  write_users(authors, cached_at);

  // Nested posts first, then the item, each level as deep as reads go.
  auto write_nested = [&](auto& self, const UniversalStatus& status, int levels) -> void {
    if (levels > 0) {
      if (status.reblog) self(self, *status.reblog, levels - 1);
      if (status.quote) self(self, *status.quote, levels - 1);
    }
    write_status_row(status, cached_at);
  };
  for (const auto& status : statuses)
    if (status) write_nested(write_nested, *status, kBatchLevels);
}

void TimelineCache::write_notifications_batch(const std::vector<NotificationPtr>& notifications,
                                              const std::string& cached_at) {
  std::vector<const UniversalUser*> authors;
  std::vector<StatusPtr> posts;
  for (const auto& notification : notifications) {
    if (!notification) continue;
    if (notification->account) authors.push_back(notification->account.get());
    if (notification->status) {
      if (notification->status->account) authors.push_back(notification->status->account.get());
      // Posts are passed whole; write_statuses_batch writes their boosted and quoted posts and
      // those authors as well.
      posts.push_back(notification->status);
    }
  }
  write_users(authors, cached_at);
  write_statuses_batch(posts, cached_at);
  // Notification rows come last, after the users and posts they name.
  for (const auto& notification : notifications)
    if (notification) write_notification_row(*notification, cached_at);
}

// --- single saves and batches -------------------------------------------------

void TimelineCache::save_user(const UserPtr& user) {
  if (!user) return;
  // The time is taken inside the transaction, after the lock, so it marks the moment the row is
  // written.
  guarded_write("save_user", [&] { write_user_row(*user, now_text()); });
}

void TimelineCache::save_users_batch(const std::vector<UserPtr>& users) {
  if (users.empty()) return;
  guarded_write("save_users_batch", [&] {
    std::vector<const UniversalUser*> list;
    // Null entries are kept here; write_users skips them.
    for (const auto& user : users) list.push_back(user.get());
    write_users(list, now_text());
  });
}

void TimelineCache::save_status(const StatusPtr& status) {
  if (!status) return;
  // A single save follows nesting down to kDeepSaveLevels. A batch stops at kBatchLevels.
  guarded_write("save_status", [&] { write_status_deep(*status, now_text(), kDeepSaveLevels); });
}

void TimelineCache::save_statuses_batch(const std::vector<StatusPtr>& statuses) {
  if (statuses.empty()) return;
  guarded_write("save_statuses_batch", [&] { write_statuses_batch(statuses, now_text()); });
}

void TimelineCache::save_notification(const NotificationPtr& notification) {
  if (!notification) return;
  guarded_write("save_notification", [&] {
    // One time for the whole save, so the user, post and notification rows share one cached_at.
    std::string cached_at = now_text();
    if (notification->account) write_user_row(*notification->account, cached_at);
    if (notification->status) write_status_deep(*notification->status, cached_at, kDeepSaveLevels);
    write_notification_row(*notification, cached_at);
  });
}

void TimelineCache::save_notifications_batch(const std::vector<NotificationPtr>& notifications) {
  if (notifications.empty()) return;
  guarded_write("save_notifications_batch", [&] { write_notifications_batch(notifications, now_text()); });
}

// --- reading ------------------------------------------------------------------

std::optional<Row> TimelineCache::select_row(const char* sql, const std::string& id) {
  // Binds the id and reads the first row. Ids are primary keys, so at most one matches.
  Statement stmt = statements_->get(sql);
  stmt.bind(1, id);
  if (!stmt.step()) return std::nullopt;
  return stmt.row();
}

UserPtr TimelineCache::read_user(const std::string& user_id) {
  auto row = select_row("SELECT * FROM users WHERE id = ?", user_id);
  return row ? serialization::row_to_user(*row) : nullptr;
}

StatusPtr TimelineCache::read_status(const std::string& status_id, int depth) {
  // A post at depth 2 is still read, but its boosted or quoted post would be depth 3 and comes
  // back null.
  if (depth > kMaxReadDepth) return nullptr;
  auto row = select_row("SELECT * FROM statuses WHERE id = ?", status_id);
  if (!row) return nullptr;
  // The look-ups run while the lock is already held, so they call the read_ functions, never the
  // locking get_ ones.
  return serialization::row_to_status(
      *row, [this](const std::string& id) { return read_user(id); },
      [this, depth](const std::string& id) { return read_status(id, depth + 1); });
}

NotificationPtr TimelineCache::read_notification(const std::string& notification_id) {
  auto row = select_row("SELECT * FROM notifications WHERE id = ?", notification_id);
  if (!row) return nullptr;
  return serialization::row_to_notification(
      *row, [this](const std::string& id) { return read_user(id); },
      [this](const std::string& id) { return read_status(id, 0); });
}

UserPtr TimelineCache::get_user(const std::string& user_id) {
  return guarded<UserPtr>("get_user", [&] { return read_user(user_id); });
}

StatusPtr TimelineCache::get_status(const std::string& status_id, int depth) {
  return guarded<StatusPtr>("get_status", [&] { return read_status(status_id, depth); });
}

NotificationPtr TimelineCache::get_notification(const std::string& notification_id) {
  return guarded<NotificationPtr>("get_notification", [&] { return read_notification(notification_id); });
}

// --- timelines ----------------------------------------------------------------

std::string TimelineCache::get_timeline_key(std::string_view, std::string_view, const json& data) {
  // Null data gives the empty key, and a string is used as it is. Other data goes through
  // write_key_json, so {"id":"5"} gives {"id": "5"}. The type and name are already part of each
  // row key and are not used here.
  if (data.is_null()) return {};
  if (data.is_string()) return data.get<std::string>();
  std::string out;
  write_key_json(data, out);
  return out;
}

CachedTimelineKey TimelineCache::make_key(std::string_view timeline_type, std::string_view timeline_name,
                                          const json& data) {
  return CachedTimelineKey{std::string(timeline_type), std::string(timeline_name),
                           get_timeline_key(timeline_type, timeline_name, data)};
}

template <class Item>
void TimelineCache::save_timeline_items(const char* operation, CacheItemKind kind,
                                        std::string_view timeline_type, std::string_view timeline_name,
                                        const json& data, const std::vector<Item>& items,
                                        const TimelineSaveOptions& options) {
  // Nothing is written when there are no items or the limit is zero, so the stored list and
  // metadata stay as they were.
  if (items.empty() || options.limit == 0) return;
  guarded<int>(operation, [&] {
    std::string key = get_timeline_key(timeline_type, timeline_name, data);
    // Keep the newest entries: the front of a newest-first list, the back
    // of an oldest-first one.
    std::size_t count = std::min(options.limit, items.size());
    // With 5 items and a limit of 3, a newest-first list keeps items 0 to 2, and an oldest-first
    // list keeps items 2 to 4.
    auto first = options.oldest_first ? items.end() - std::ptrdiff_t(count) : items.begin();
    std::vector<Item> taken(first, first + std::ptrdiff_t(count));

    std::string cached_at = now_text();
    // The records are committed on their own before the item list is
    // replaced.
    with_transaction(db_, [&] {
      if constexpr (std::is_same_v<Item, StatusPtr>) {
        write_statuses_batch(taken, cached_at);
      } else {
        write_notifications_batch(taken, cached_at);
      }
    });

    // Delete and re-insert replace the whole list in one transaction. Positions count from 0 in
    // the order of taken.
    with_transaction(db_, [&] {
      statements_
          ->get(
              "DELETE FROM timeline_items WHERE timeline_type = ? AND timeline_name = ? AND "
              "timeline_data = ?")
          .bind_all(timeline_type, timeline_name, key)
          .run();
      std::string_view kind_text = kind == CacheItemKind::status ? kStatusKind : kNotificationKind;
      const Item* newest = nullptr;
      const Item* oldest = nullptr;
      for (std::size_t position = 0; position < taken.size(); ++position) {
        const Item& item = taken[position];
        // A null item is skipped but still uses up its position, so positions may have holes.
        // Reads only order by position.
        if (!item) continue;
        statements_
            ->get(
                "INSERT OR REPLACE INTO timeline_items (timeline_type, timeline_name, timeline_data, "
                "item_id, item_type, position, cached_at) VALUES (?, ?, ?, ?, ?, ?, ?)")
            .bind_all(timeline_type, timeline_name, key, item->id, kind_text, std::int64_t(position),
                      cached_at)
            .run();
        if (!newest) newest = &item;
        oldest = &item;
      }
      // In a newest-first list, the first item written is the newest. For oldest-first the two
      // swap, so the ids 7, 8, 9 give since_id 9 and oldest_id 7.
      if (options.oldest_first) std::swap(newest, oldest);

      SqlValue gaps = nullptr;
      // gaps is stored as plain compact JSON, and only when it is a non-empty array. Anything else
      // stores NULL.
      if (options.gaps.is_array() && !options.gaps.empty())
        gaps = options.gaps.dump(-1, ' ', false, json::error_handler_t::replace);
      statements_
          ->get(
              "INSERT OR REPLACE INTO timeline_metadata (timeline_type, timeline_name, timeline_data, "
              "last_index, last_position_id, since_id, oldest_id, item_count, last_updated, gaps_json) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
          .bind_all(timeline_type, timeline_name, key, options.last_index, options.last_position_id,
                    newest ? SqlValue((*newest)->id) : SqlValue(nullptr),
                    oldest ? SqlValue((*oldest)->id) : SqlValue(nullptr), std::int64_t(taken.size()),
                    cached_at, gaps)
          .run();
    });
    return 0;
  });
}

void TimelineCache::save_timeline(std::string_view timeline_type, std::string_view timeline_name,
                                  const json& data, const std::vector<StatusPtr>& items,
                                  const TimelineSaveOptions& options) {
  save_timeline_items("save_timeline", CacheItemKind::status, timeline_type, timeline_name, data, items,
                      options);
}

void TimelineCache::save_timeline(std::string_view timeline_type, std::string_view timeline_name,
                                  const json& data, const std::vector<NotificationPtr>& items,
                                  const TimelineSaveOptions& options) {
  save_timeline_items("save_timeline", CacheItemKind::notification, timeline_type, timeline_name, data, items,
                      options);
}

CachedTimeline TimelineCache::load_timeline(std::string_view timeline_type, std::string_view timeline_name,
                                            const json& data, CacheItemKind kind) {
  return guarded<CachedTimeline>("load_timeline", [&] {
    std::string key = get_timeline_key(timeline_type, timeline_name, data);
    // One read transaction for the whole timeline: each statement on its own
    // would take and drop the file lock, which costs more than the reads.
    return with_transaction(db_, [&] {
      CachedTimeline result;
      std::vector<std::string> ids;
      {
        // The id list is read into memory and this statement ends before any record is read, so
        // the item reads never run while this query is still stepping.
        Statement stmt = statements_->get(
            "SELECT item_id FROM timeline_items WHERE timeline_type = ? AND timeline_name = ? AND "
            "timeline_data = ? "
            "ORDER BY position ASC");
        stmt.bind_all(timeline_type, timeline_name, key);
        while (stmt.step())
          if (auto id = stmt.column_text(0)) ids.push_back(std::move(*id));
      }
      // The kind asked for decides how an item is read, not the stored one.
      for (const auto& id : ids) {
        if (kind == CacheItemKind::status) {
          // An item whose row is gone is skipped, so fewer entries can come back than item_count
          // says.
          if (auto status = read_status(id, 0)) result.statuses.push_back(std::move(status));
        } else {
          if (auto notification = read_notification(id))
            result.notifications.push_back(std::move(notification));
        }
      }

      Statement meta = statements_->get(
          "SELECT * FROM timeline_metadata WHERE timeline_type = ? AND timeline_name = ? AND "
          "timeline_data = ?");
      meta.bind_all(timeline_type, timeline_name, key);
      // When there is no metadata row, result.metadata stays empty.
      if (meta.step()) {
        Row row = meta.row();
        TimelineMetadata m;
        m.last_index = row.integer("last_index").value_or(0);
        m.last_position_id = row.text("last_position_id");
        m.since_id = row.text("since_id");
        m.oldest_id = row.text("oldest_id");
        m.item_count = row.integer("item_count").value_or(0);
        m.last_updated = row.text("last_updated");
        // Text that does not parse, or is not an array, leaves gaps at their default.
        if (auto text = row.text("gaps_json")) {
          auto gaps = try_parse_json(*text);
          if (gaps && gaps->is_array()) m.gaps = std::move(*gaps);
        }
        result.metadata = std::move(m);
      }
      return result;
    });
  });
}

void TimelineCache::clear_timeline(std::string_view timeline_type, std::string_view timeline_name,
                                   const json& data) {
  guarded_write("clear_timeline", [&] {
    std::string key = get_timeline_key(timeline_type, timeline_name, data);
    // The key is always text here, so = matches the rows save_timeline wrote.
    statements_
        ->get(
            "DELETE FROM timeline_items WHERE timeline_type = ? AND timeline_name = ? AND timeline_data = ?")
        .bind_all(timeline_type, timeline_name, key)
        .run();
    statements_
        ->get(
            "DELETE FROM timeline_metadata WHERE timeline_type = ? AND timeline_name = ? AND timeline_data = "
            "?")
        .bind_all(timeline_type, timeline_name, key)
        .run();
  });
}

void TimelineCache::clear_all() {
  guarded<int>("clear_all", [&] {
    with_transaction(db_, [&] {
      // Every row of all five tables goes in one transaction.
      for (const char* sql : {"DELETE FROM timeline_items", "DELETE FROM timeline_metadata",
                              "DELETE FROM statuses", "DELETE FROM notifications", "DELETE FROM users"})
        exec_sql(db_, sql);
    });
    // The pages are free now; give them back to the file system.
    exec_sql(db_, "VACUUM");
    // VACUUM runs after the commit because it cannot run inside a transaction.
    return 0;
  });
}

void TimelineCache::cleanup_orphaned_data(const std::vector<CachedTimelineKey>& keep) {
  guarded<int>("cleanup_orphaned_data", [&] {
    // The string views point into keep, which outlives this set.
    std::set<std::tuple<std::string_view, std::string_view, std::string_view>> kept;
    for (const auto& key : keep) kept.emplace(key.timeline_type, key.timeline_name, key.data_key);

    struct Stored {
      std::string type, name;
      std::optional<std::string> data;
    };
    std::vector<Stored> orphaned;
    {
      Statement stmt = statements_->get(
          "SELECT DISTINCT timeline_type, timeline_name, timeline_data FROM timeline_metadata");
      while (stmt.step()) {
        Stored stored{stmt.column_text(0).value_or(""), stmt.column_text(1).value_or(""),
                      stmt.column_text(2)};
        // A NULL timeline_data is compared as the empty key. The deletes below use IS, so a NULL
        // key still matches its rows, which = would not do.
        if (!kept.contains({stored.type, stored.name, stored.data ? std::string_view(*stored.data) : ""}))
          orphaned.push_back(std::move(stored));
      }
    }
    // When no timeline is removed, records are not swept either.
    if (orphaned.empty()) return 0;

    with_transaction(db_, [&] {
      for (const auto& key : orphaned) {
        statements_
            ->get(
                "DELETE FROM timeline_items WHERE timeline_type = ? AND timeline_name = ? AND "
                "timeline_data IS ?")
            .bind_all(key.type, key.name, key.data)
            .run();
        statements_
            ->get(
                "DELETE FROM timeline_metadata WHERE timeline_type = ? AND timeline_name = ? AND "
                "timeline_data IS ?")
            .bind_all(key.type, key.name, key.data)
            .run();
      }
    });
    QLOG_INFO(cache_log(), "Cache cleanup: removed {} orphaned timeline(s)", orphaned.size());
    // Runs under the same lock, inside this guarded call. It catches its own errors, so a failed
    // sweep cannot undo the timeline removal already committed.
    cleanup_orphaned_items();
    return 0;
  });
}

void TimelineCache::cleanup_orphaned_items() {
  try {
    // Notifications are swept first, so the status sweep only sees notifications that remain.
    auto [removed_statuses, removed_notifications] = with_transaction(db_, [&] {
      Statement notifications = statements_->get(
          "DELETE FROM notifications WHERE id NOT IN "
          "(SELECT item_id FROM timeline_items WHERE item_type = ?)");
      notifications.bind_all(kNotificationKind).run();
      std::int64_t removed_notifications = notifications.changes();
      // A post stays while a kept item names it: as an item, as a kept
      // notification's post, or as the boosted or quoted post of a kept post,
      // to any depth.
      Statement statuses = statements_->get(
          "WITH RECURSIVE kept(id) AS ("
          " SELECT item_id FROM timeline_items WHERE item_type = ?1"
          " UNION SELECT status_id FROM notifications WHERE status_id IS NOT NULL"
          " UNION SELECT s.reblog_id FROM statuses s JOIN kept k ON s.id = k.id WHERE s.reblog_id IS NOT NULL"
          " UNION SELECT s.quote_id FROM statuses s JOIN kept k ON s.id = k.id WHERE s.quote_id IS NOT NULL"
          ") DELETE FROM statuses WHERE id NOT IN (SELECT id FROM kept)");
      // ?1 binds the status kind. UNION drops duplicates, so the recursion stops once no new ids
      // appear, even for a post that quotes itself.
      statuses.bind_all(kStatusKind).run();
      // Each changes() is read right after its own DELETE, before another statement writes.
      return std::pair{statuses.changes(), removed_notifications};
    });
    if (removed_statuses > 0 || removed_notifications > 0)
      QLOG_INFO(cache_log(), "Cache cleanup: removed {} orphaned statuses, {} orphaned notifications",
                removed_statuses, removed_notifications);
  } catch (const std::exception& e) {
    // handle_failure may close the connection. The caller's guarded then returns normally.
    handle_failure("_cleanup_orphaned_items", e);
  }
}

std::optional<CacheStats> TimelineCache::get_cache_stats() {
  return guarded<std::optional<CacheStats>>("get_cache_stats", [&]() -> std::optional<CacheStats> {
    CacheStats stats;
    auto count = [&](const char* sql) {
      Statement stmt = statements_->get(sql);
      // A query that yields no row counts as zero.
      return stmt.step() ? stmt.column_integer(0) : 0;
    };
    stats.users = count("SELECT COUNT(*) FROM users");
    stats.statuses = count("SELECT COUNT(*) FROM statuses");
    stats.notifications = count("SELECT COUNT(*) FROM notifications");
    // Counts only timelines that have items. One with metadata but no items is not counted.
    stats.timelines = count(
        "SELECT COUNT(*) FROM (SELECT DISTINCT timeline_type, timeline_name, timeline_data FROM "
        "timeline_items)");
    std::error_code ec;
    auto size = fs::file_size(db_path_, ec);
    // MiB rounded to two places, so 3,670,016 bytes gives 3.5. Only the main file is measured, and
    // a failed size read leaves the field at its default.
    if (!ec) stats.db_size_mb = std::round(double(size) / 1048576.0 * 100.0) / 100.0;
    return stats;
  });
}

}  // namespace quelto
