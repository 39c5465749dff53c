// The timeline cache reading back rows it did not write as it would: a
// damaged or hand-edited file. The input is either a whole database file
// (it begins with SQLite's header) or a JSON map of table name to rows
// ({"statuses": [{"id": "1", "reblog_id": "1", ...}], "users": [...],
// "notifications": [...], "timeline_items": [...], "timeline_metadata":
// [...]}), written into a fresh cache file; then the cached timelines,
// posts, users and notifications are read, the orphans cleaned up and the
// statistics taken.
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

#include "cache/timeline_cache.h"
#include "net/json.h"

namespace {

// This folder is made once at start-up and emptied before every input.
std::filesystem::path folder;
// The 16 bytes include the closing NUL; the length is given so that the view keeps it.
constexpr std::string_view kSqliteHeader{"SQLite format 3\0", 16};

// The table's own column names: only these are ever put into SQL text.
std::set<std::string> columns_of(sqlite3* db, const std::string& table) {
  std::set<std::string> names;
  sqlite3_stmt* statement = nullptr;
  // Table names come only from the fixed list in insert_rows; column 1 of each row of table_info
  // is the column's name.
  const std::string sql = "PRAGMA table_info(" + table + ")";
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) return names;
  while (sqlite3_step(statement) == SQLITE_ROW)
    names.insert(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)));
  sqlite3_finalize(statement);
  return names;
}

// JSON types map to SQLite ones: null to NULL, a boolean to 0 or 1, a signed integer to int64, an
// unsigned or floating number to double, a string to its text, and an array or object to its
// dumped JSON. So 18446744073709551615 is bound as a double.
void bind(sqlite3_stmt* statement, int at, const quelto::json& value) {
  if (value.is_null())
    sqlite3_bind_null(statement, at);
  else if (value.is_boolean())
    sqlite3_bind_int(statement, at, value.get<bool>() ? 1 : 0);
  else if (value.is_number_integer() && !value.is_number_unsigned())
    sqlite3_bind_int64(statement, at, value.get<std::int64_t>());
  else if (value.is_number())
    sqlite3_bind_double(statement, at, value.get<double>());
  else {
    const std::string text = value.is_string() ? value.get<std::string>() : value.dump();
    // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because `text` ends with this
    // block.
    sqlite3_bind_text(statement, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  }
}

void insert_rows(const std::filesystem::path& file, const quelto::json& tables) {
  sqlite3* db = nullptr;
  // A failed open can still leave a handle, which the close frees.
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    sqlite3_close(db);
    return;
  }
  for (const char* table : {"users", "statuses", "notifications", "timeline_items", "timeline_metadata"}) {
    const quelto::json* rows = quelto::json_member(tables, table);
    if (!rows || !rows->is_array()) continue;
    const auto known = columns_of(db, table);
    for (const auto& row : *rows) {
      if (!row.is_object()) continue;
      std::string names, marks;
      std::vector<const quelto::json*> values;
      for (auto it = row.begin(); it != row.end(); ++it) {
        // Keys that are not columns of the table are dropped. The row {"id": "1", "bogus": 2} in
        // statuses becomes INSERT OR REPLACE INTO statuses ("id") VALUES (?).
        if (!known.contains(it.key())) continue;
        names += (values.empty() ? "\"" : ", \"") + it.key() + "\"";
        marks += values.empty() ? "?" : ", ?";
        values.push_back(&it.value());
      }
      if (values.empty()) continue;
      const std::string sql =
          std::string("INSERT OR REPLACE INTO ") + table + " (" + names + ") VALUES (" + marks + ")";
      sqlite3_stmt* statement = nullptr;
      // A statement that fails to prepare or step loses only its row.
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) continue;
      // SQLite numbers its parameters from 1.
      for (std::size_t i = 0; i < values.size(); ++i) bind(statement, static_cast<int>(i + 1), *values[i]);
      (void)sqlite3_step(statement);
      sqlite3_finalize(statement);
    }
  }
  sqlite3_close(db);
}

void read_back(quelto::TimelineCache& cache) {
  using namespace quelto;
  // Each of 16 type and name pairs is loaded as posts and as notifications, and each loaded post
  // is looked up again by its id.
  for (const char* type : {"home", "notifications", "mentions", "user"}) {
    for (const char* name : {"Home", "Notifications", "Mentions", "Sent"}) {
      auto posts = cache.load_timeline(type, name, nlohmann::json(), CacheItemKind::status);
      for (const auto& post : posts.statuses)
        if (post) (void)cache.get_status(post->id);
      (void)cache.load_timeline(type, name, nlohmann::json(), CacheItemKind::notification);
    }
  }
  for (const char* id : {"1", "2", "3", ""}) {
    (void)cache.get_status(id);
    (void)cache.get_user(id);
    (void)cache.get_notification(id);
  }
  (void)cache.get_cache_stats();
  // The home timeline's key is the only one given to the cleanup.
  cache.cleanup_orphaned_data({TimelineCache::make_key("home", "Home", nlohmann::json())});
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Memory-backed when the machine has it: every input writes and syncs files.
  const bool shm = std::filesystem::is_directory("/dev/shm");
  std::string pattern = std::string(shm ? "/dev/shm" : "/tmp") + "/quelto-fuzz-cache-XXXXXX";
  // mkdtemp fills in the XXXXXX; the folder is removed with all its contents at exit, and errors
  // are ignored.
  folder = mkdtemp(pattern.data());
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quelto;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Emptying the folder keeps one input's files from reaching the next.
  for (const auto& entry : std::filesystem::directory_iterator(folder)) std::filesystem::remove_all(entry);
  if (input.starts_with(kSqliteHeader)) {
    {
      // The file is closed at the end of this block, before the cache opens it.
      std::ofstream out(folder / quelto::TimelineCache::kFileName, std::ios::binary);
      out.write(input.data(), static_cast<std::streamsize>(input.size()));
    }
    TimelineCache cache(folder, "fuzz");
    read_back(cache);
    return 0;
  }
  auto tables = try_parse_json(input);
  if (!tables || !tables->is_object()) return 0;
  std::filesystem::path file;
  {
    // This cache is opened only to learn its database path, and closed before insert_rows opens
    // the file directly.
    TimelineCache fresh(folder, "fuzz");
    file = fresh.db_path();
  }
  insert_rows(file, *tables);
  // The cache is opened again so that it reads the rows just inserted.
  TimelineCache cache(folder, "fuzz");
  read_back(cache);
  return 0;
}
