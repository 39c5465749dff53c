#pragma once

#include <string>

namespace quelto {

class Application;

// The label of the Timelines page's cache button: with the size of every
// open cache added up, "Clear all timeline caches (12.5 MB)", else
// "Clear all timeline caches".
std::string cache_button_label(Application& app);

// The question asked before the caches are cleared (`delete_files`: the
// caching box is unticked, so the database files go).
std::string clear_caches_question(bool delete_files);
inline constexpr const char* kClearCachesTitle = "Clear Timeline Caches";

struct ClearCachesOutcome {
  int cleared = 0;  // accounts whose cache was emptied or deleted
  int failed = 0;   // accounts whose cache could not be
  std::string spoken;
};

// Empties (or deletes, with its "-wal" and "-shm" files) every account's
// timeline cache, then resets every timeline of every account under its
// lock and starts its first load again. A deleted cache stays closed for
// the rest of the run.
ClearCachesOutcome clear_timeline_caches(Application& app, bool delete_files);

// What is spoken after clearing.
std::string clear_caches_message(bool delete_files, int cleared, int failed);

}  // namespace quelto
