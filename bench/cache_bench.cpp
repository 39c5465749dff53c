// Saving and loading a cached timeline of 1,000 and 10,000 real recorded
// posts (with boosts and quotes), and the memory the cache holds. Run from
// the build folder:
//   ./bench/cache_bench
// Targets: loading 1,000 posts under 20 ms, saving them under 40 ms, on one
// core; memory held by the cache under 8 MiB. BM_CacheStats and
// BM_CacheFileSize compare what the options dialog's cache button could
// ask of each cache.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "cache/timeline_cache.h"
#include "recorded_posts.h"
#include "support/fixture_records.h"

namespace {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace quelto;

// `count` distinct posts made from the recorded ones: every fifth a boost,
// every seventh quoting another post.
std::vector<StatusPtr> timeline_of(std::size_t count) {
  static const std::vector<json> kPool = bench::recorded_posts({"reblog"});
  std::vector<StatusPtr> out;
  out.reserve(count);
  auto copy = [&](std::size_t n, const std::string& suffix) {
    json post = kPool[n % kPool.size()];
    if (!post.contains("quote") || !post["quote"].is_object()) post["quote"] = nullptr;
    post["id"] = post["id"].get<std::string>() + suffix;
    if (post["quote"].is_object()) {
      json& quoted = post["quote"].contains("quoted_status") ? post["quote"]["quoted_status"] : post["quote"];
      if (quoted.is_object() && quoted.contains("id"))
        quoted["id"] = quoted["id"].get<std::string>() + suffix;
    }
    return post;
  };
  for (std::size_t i = 0; i < count; ++i) {
    std::string suffix = "-" + std::to_string(i);
    json post = copy(i, suffix);
    if (i % 7 == 3)
      post["quote"] = json{{"state", "accepted"}, {"quoted_status", copy(i + 11, suffix + "q")}};
    if (i % 5 == 0) {
      json boost = copy(i + 5, suffix + "b");
      boost["content"] = "";
      boost["reblog"] = post;
      post = std::move(boost);
    }
    out.push_back(test::status_from_mastodon(post));
  }
  return out;
}

fs::path bench_folder() {
  static fs::path folder = [] {
    std::random_device rd;
    fs::path f = fs::temp_directory_path() / ("quelto-cache-bench-" + std::to_string(rd()));
    fs::create_directories(f);
    return f;
  }();
  return folder;
}

void report_memory(benchmark::State& state) {
  state.counters["sqlite_MiB"] = double(sqlite3_memory_used()) / 1048576.0;
  state.counters["sqlite_peak_MiB"] = double(sqlite3_memory_highwater(0)) / 1048576.0;
}

void BM_SaveTimeline(benchmark::State& state) {
  auto items = timeline_of(std::size_t(state.range(0)));
  fs::path folder = bench_folder() / ("save-" + std::to_string(state.range(0)));
  fs::remove_all(folder);
  fs::create_directories(folder);
  TimelineCache cache(folder, "1");
  sqlite3_memory_highwater(1);
  TimelineSaveOptions options{.limit = std::size_t(state.range(0))};
  for (auto _ : state) cache.save_timeline("home", "Home", nullptr, items, options);
  report_memory(state);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_LoadTimeline(benchmark::State& state) {
  auto items = timeline_of(std::size_t(state.range(0)));
  fs::path folder = bench_folder() / ("load-" + std::to_string(state.range(0)));
  fs::remove_all(folder);
  fs::create_directories(folder);
  {
    TimelineCache writer(folder, "1");
    writer.save_timeline("home", "Home", nullptr, items, {.limit = std::size_t(state.range(0))});
  }
  TimelineCache cache(folder, "1");  // a fresh start, as after a restart
  sqlite3_memory_highwater(1);
  std::size_t loaded = 0;
  for (auto _ : state) {
    auto timeline = cache.load_timeline("home", "Home", nullptr, CacheItemKind::status);
    loaded = timeline.statuses.size();
    benchmark::DoNotOptimize(timeline);
  }
  if (loaded != items.size()) state.SkipWithError("not every post read back");
  report_memory(state);
  auto stats = cache.get_cache_stats();
  if (stats && stats->db_size_mb) state.counters["file_MiB"] = *stats->db_size_mb;
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// What the options dialog's cache button asks of each account's cache:
// the statistics (row counts of every table, then the file's size) against
// the file's size alone, on a cache of five timelines of 10,000 posts.
TimelineCache& full_cache() {
  static std::unique_ptr<TimelineCache> cache = [] {
    fs::path folder = bench_folder() / "stats";
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto made = std::make_unique<TimelineCache>(folder, "1");
    auto items = timeline_of(10000);
    for (const char* name : {"Home", "Local", "Federated", "Favourites", "Bookmarks"})
      made->save_timeline(name, name, nullptr, items, {.limit = items.size()});
    return made;
  }();
  return *cache;
}

void BM_CacheStats(benchmark::State& state) {
  TimelineCache& cache = full_cache();
  for (auto _ : state) benchmark::DoNotOptimize(cache.get_cache_stats());
}

void BM_CacheFileSize(benchmark::State& state) {
  TimelineCache& cache = full_cache();
  for (auto _ : state) {
    std::error_code ec;
    benchmark::DoNotOptimize(fs::file_size(cache.db_path(), ec));
  }
}

BENCHMARK(BM_SaveTimeline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadTimeline)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheStats)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CacheFileSize)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
