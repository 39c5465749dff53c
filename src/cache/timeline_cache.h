#pragma once

// The per-account timeline cache: the newest items of each timeline, with
// the posts, notifications and users they need, in `timeline_cache.db` in
// the account folder, so that a timeline shows its items at once when the
// program starts.
//
// The cache never raises. Every failure is logged as "Cache <operation>
// error: ..." on the "quelto.cache" logger and the operation gives its
// empty result; the program then works as if nothing had been cached. One
// re-entrant lock makes the one connection serve every thread in turn.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "models/notification.h"
#include "models/status.h"
#include "models/user.h"

struct sqlite3;

namespace quelto {

class StatementPool;
class Row;

// What a cached timeline holds.
enum class CacheItemKind { status, notification };

// A cached timeline's identity: its type, display name and data key (see
// TimelineCache::_get_timeline_key).
struct CachedTimelineKey {
  std::string timeline_type;
  std::string timeline_name;
  std::string data_key;
  bool operator==(const CachedTimelineKey&) const = default;
};

struct TimelineSaveOptions {
  // Most items kept; the caller passes the `timeline_cache_limit` preference.
  std::size_t limit = 500;
  // The timeline's gap records (a JSON list); null or empty for none.
  nlohmann::json gaps = nullptr;
  // The cursor row and the id of the item under it.
  std::int64_t last_index = 0;
  std::optional<std::string> last_position_id{};
  // True when the items run from oldest to newest (the `reversed` preference).
  bool oldest_first = false;
};

// The metadata row of a cached timeline.
struct TimelineMetadata {
  std::int64_t last_index = 0;
  std::optional<std::string> last_position_id{};
  std::optional<std::string> since_id;   // newest saved item
  std::optional<std::string> oldest_id;  // oldest saved item
  std::int64_t item_count = 0;
  std::optional<std::string> last_updated;
  nlohmann::json gaps = nlohmann::json::array();
};

struct CachedTimeline {
  // In saved order; only the list of the kind asked for is filled.
  std::vector<StatusPtr> statuses;
  std::vector<NotificationPtr> notifications;
  // Nothing when the timeline has no metadata row.
  std::optional<TimelineMetadata> metadata;
};

struct CacheStats {
  std::int64_t users = 0;
  std::int64_t statuses = 0;
  std::int64_t notifications = 0;
  std::int64_t timelines = 0;        // distinct keys among the item rows
  std::optional<double> db_size_mb;  // when the file exists; two decimals
};

class TimelineCache {
 public:
  static constexpr int kSchemaVersion = 1;
  static constexpr const char* kFileName = "timeline_cache.db";
  // Where a damaged database is moved before a new one is made.
  static constexpr const char* kDamagedFileName = "timeline_cache.db.damaged";

  // Opens (or makes) `timeline_cache.db` in the account folder. A file that
  // is not a database, or is damaged, is moved aside and a new one made;
  // any other failure leaves the cache unavailable for this run.
  TimelineCache(std::filesystem::path confpath, std::string account_id);
  ~TimelineCache();
  TimelineCache(const TimelineCache&) = delete;
  TimelineCache& operator=(const TimelineCache&) = delete;

  const std::filesystem::path& confpath() const { return confpath_; }
  const std::string& account_id() const { return account_id_; }
  // The file; the options dialog deletes it and its "-wal" and "-shm"
  // companions by this path after `close`.
  const std::filesystem::path& db_path() const { return db_path_; }

  // True while the database is open and set up. Reads no lock.
  bool is_available() const { return available_.load(std::memory_order_acquire); }
  // Writes the journal back into the file and closes; never opened again.
  void close();
  // The account folder moves: the database is closed (its journal written
  // back), `move` runs with the cache locked, and the database is opened
  // again in `new_confpath`, which `confpath` and `db_path` then name. When
  // `move` throws the cache opens again where it was and the failure passes
  // out. A closed cache only takes the new paths.
  void relocate(std::filesystem::path new_confpath, const std::function<void()>& move);

  void save_user(const UserPtr& user);
  UserPtr get_user(const std::string& user_id);
  void save_users_batch(const std::vector<UserPtr>& users);

  // Saves the author, the boosted and the quoted post (to any depth), then
  // the post.
  void save_status(const StatusPtr& status);
  // With its author and its boosted and quoted posts; posts more than two
  // levels below the one asked for are not read.
  StatusPtr get_status(const std::string& status_id, int depth = 0);
  void save_statuses_batch(const std::vector<StatusPtr>& statuses);

  void save_notification(const NotificationPtr& notification);
  NotificationPtr get_notification(const std::string& notification_id);
  void save_notifications_batch(const std::vector<NotificationPtr>& notifications);

  // The data key of a timeline: "" for no data; for a map, its JSON text
  // with sorted keys, ", " and ": " separators and non-ASCII escaped; the
  // text itself for a text; the JSON text of anything else.
  static std::string get_timeline_key(std::string_view timeline_type, std::string_view timeline_name,
                                      const nlohmann::json& data);
  static CachedTimelineKey make_key(std::string_view timeline_type, std::string_view timeline_name,
                                    const nlohmann::json& data);

  // Replaces the cached item list of a timeline with (at most `limit` of)
  // the newest items. An empty list changes nothing.
  void save_timeline(std::string_view timeline_type, std::string_view timeline_name,
                     const nlohmann::json& data, const std::vector<StatusPtr>& items,
                     const TimelineSaveOptions& options = {});
  void save_timeline(std::string_view timeline_type, std::string_view timeline_name,
                     const nlohmann::json& data, const std::vector<NotificationPtr>& items,
                     const TimelineSaveOptions& options = {});
  // The items in saved order, read as `kind`; items that can no longer be
  // read are left out.
  CachedTimeline load_timeline(std::string_view timeline_type, std::string_view timeline_name,
                               const nlohmann::json& data, CacheItemKind kind);
  void clear_timeline(std::string_view timeline_type, std::string_view timeline_name,
                      const nlohmann::json& data);
  // Empties every table and compacts the file.
  void clear_all();
  // Drops every cached timeline not among `keep`, then the posts and
  // notifications no kept timeline needs (users stay).
  void cleanup_orphaned_data(const std::vector<CachedTimelineKey>& keep);
  std::optional<CacheStats> get_cache_stats();

  // Tests only: caps the file at `pages` pages, so a full disk can be
  // simulated without filling one.
  void set_max_page_count_for_tests(std::int64_t pages);

 private:
  template <class Item>
  void save_timeline_items(const char* operation, CacheItemKind kind, std::string_view timeline_type,
                           std::string_view timeline_name, const nlohmann::json& data,
                           const std::vector<Item>& items, const TimelineSaveOptions& options);

  // Runs an operation under the lock when the cache is available; any
  // failure is handled and gives the empty result.
  template <class Result, class Body>
  Result guarded(std::string_view operation, Body&& body);
  // `guarded`, with the body as one transaction: every row it writes, or
  // (when it fails) none.
  template <class Body>
  void guarded_write(std::string_view operation, Body&& body);

  void open_and_set_up();
  void set_up_schema();
  void close_connection() noexcept;
  bool move_damaged_file_aside();
  // Moves the damaged file aside and opens a new one in its place (which
  // may fail in turn); false when the file could not be moved.
  bool start_over_from_damage(const std::exception& damage);
  // Logs "Cache <operation> error: ..." and reacts to what the failure says
  // about the file: damaged (start a new one), full or read-only (go on
  // without a cache).
  void handle_failure(std::string_view operation, const std::exception& error);

  void write_user_row(const UniversalUser& user, const std::string& cached_at);
  void write_status_row(const UniversalStatus& status, const std::string& cached_at);
  void write_notification_row(const UniversalNotification& notification, const std::string& cached_at);
  void write_users(const std::vector<const UniversalUser*>& users, const std::string& cached_at);
  void write_status_deep(const UniversalStatus& status, const std::string& cached_at, int levels);
  void write_statuses_batch(const std::vector<StatusPtr>& statuses, const std::string& cached_at);
  void write_notifications_batch(const std::vector<NotificationPtr>& notifications,
                                 const std::string& cached_at);

  UserPtr read_user(const std::string& user_id);
  StatusPtr read_status(const std::string& status_id, int depth);
  NotificationPtr read_notification(const std::string& notification_id);
  std::optional<Row> select_row(const char* sql, const std::string& id);

  void cleanup_orphaned_items();

  std::filesystem::path confpath_;
  std::string account_id_;
  std::filesystem::path db_path_;

  std::recursive_mutex lock_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementPool> statements_;
  std::atomic<bool> available_{false};
  bool recovered_ = false;  // a damaged file was already moved aside this run
};

}  // namespace quelto
