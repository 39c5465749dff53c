#include "options/global_cache.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "cache/timeline_cache.h"

namespace quelto {

namespace {

std::shared_ptr<TimelineCache> cache_of(const std::shared_ptr<Account>& account) {
  auto session = std::dynamic_pointer_cast<AccountSession>(account);
  if (!session || !session->backend()) return nullptr;
  return session->timeline_cache();
}

// The size of a cache's database file in MB, to two places; nothing when
// it cannot be read. Only the file is asked: the cache's statistics would
// also count every table's rows (a scan of each account's cache) and wait
// for the cache's lock while a refresh writes, on the GUI thread that is
// opening the options.
std::optional<double> database_size_mb(const TimelineCache& cache) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(cache.db_path(), ec);
  if (ec) return std::nullopt;
  return std::round(static_cast<double>(size) / 1048576.0 * 100.0) / 100.0;
}

// Deletes the database and its companions; false (said on standard
// output) when one could not be deleted.
bool delete_cache_files(const std::filesystem::path& db_path) {
  std::error_code ec;
  if (!std::filesystem::exists(db_path, ec)) return true;
  try {
    std::filesystem::remove(db_path);
    for (const char* suffix : {"-wal", "-shm"}) {
      std::filesystem::path companion = db_path;
      companion += suffix;
      if (std::filesystem::exists(companion)) std::filesystem::remove(companion);
    }
  } catch (const std::exception& error) {
    std::cout << "Error deleting cache file: " << error.what() << std::endl;
    return false;
  }
  return true;
}

// Whether an emptying worked: the cache answers and holds nothing. (The
// cache handles and logs its own failures, and a failed emptying leaves
// rows behind or the cache closed.)
bool emptied(TimelineCache& cache) {
  if (!cache.is_available()) return false;
  auto stats = cache.get_cache_stats();
  return stats && stats->users == 0 && stats->statuses == 0 && stats->notifications == 0 &&
         stats->timelines == 0;
}

}  // namespace

std::string cache_button_label(Application& app) {
  double total = 0;
  int counted = 0;
  for (const auto& account : app.accounts_snapshot()) {
    auto cache = cache_of(account);
    if (!cache || !cache->is_available()) continue;
    total += database_size_mb(*cache).value_or(0.0);
    ++counted;
  }
  if (counted == 0 || total <= 0) return "Clear all timeline caches";
  char figure[32];
  std::snprintf(figure, sizeof figure, "%.1f", std::round(total * 10.0) / 10.0);
  return std::string("Clear all timeline caches (") + figure + " MB)";
}

std::string clear_caches_question(bool delete_files) {
  return delete_files
             ? "This will delete all timeline cache database files and reload all timelines from the "
               "server. Continue?"
             : "This will clear all cached timeline data and reload all timelines from the server. "
               "Continue?";
}

std::string clear_caches_message(bool delete_files, int cleared, int failed) {
  std::string text = delete_files ? "Deleted cache files for " : "Cleared caches for ";
  text += std::to_string(cleared) + (cleared == 1 ? " account" : " accounts") + ", refreshing timelines";
  if (failed > 0)
    text += ". The cache of " + std::to_string(failed) + (failed == 1 ? " account" : " accounts") +
            " could not be cleared";
  return text;
}

ClearCachesOutcome clear_timeline_caches(Application& app, bool delete_files) {
  ClearCachesOutcome outcome;
  for (const auto& account : app.accounts_snapshot()) {
    if (!account) continue;
    if (auto cache = cache_of(account)) {
      if (delete_files) {
        const std::filesystem::path db_path = cache->db_path();
        cache->close();  // closed for good: the account runs without a cache until the next start
        if (delete_cache_files(db_path))
          ++outcome.cleared;
        else
          ++outcome.failed;
      } else if (cache->is_available()) {
        cache->clear_all();
        if (emptied(*cache))
          ++outcome.cleared;
        else
          ++outcome.failed;
      }
    }
    // Every timeline back to its state before its first load (items, seen
    // ids, paging, cursor), under its own lock, then a full first load.
    for (const auto& tl : account->account_timelines())
      if (tl) tl->reset();
  }
  outcome.spoken = clear_caches_message(delete_files, outcome.cleared, outcome.failed);
  return outcome;
}

}  // namespace quelto
