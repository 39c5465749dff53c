// The client's own share of a load-all loop, per page of 40: the merge of
// the older page, the display strings the main window's refill asks for,
// and the cache save (once for the loop) — everything but the server. And
// a thread or author move over a timeline of 10,000 posts.
//
// Run from the build folder: ./bench/threads_bench
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "accounts/thread_navigation.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "app/rendering.h"
#include "base/speech.h"
#include "cache/timeline_cache.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/fake_platform.h"

namespace fs = std::filesystem;
using namespace quelto;

namespace {

constexpr int kHistory = 5000;
constexpr int kPageSize = 40;
constexpr int kTimelineSize = 10000;

const std::vector<StatusPtr>& recorded_posts() {
  static const std::vector<StatusPtr> kPosts = [] {
    std::vector<StatusPtr> out;
    fs::path dir = fs::path(QUELTO_FIXTURES_DIR) / "mastodon" / "api";
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream in(entry.path());
      auto interactions = nlohmann::json::parse(in, nullptr, false);
      if (!interactions.is_array()) continue;
      for (const auto& interaction : interactions) {
        const auto body = interaction.value("body", nlohmann::json());
        if (!body.is_array()) continue;
        for (const auto& item : body) {
          if (!item.is_object() || !item.contains("content") || !item.contains("account")) continue;
          try {
            if (auto post = mastodon_status_to_universal(item)) out.push_back(post);
          } catch (const std::exception&) {
          }
        }
      }
      if (out.size() >= 200) break;
    }
    if (out.empty()) std::cerr << "no recorded posts found in " << dir << "\n";
    return out;
  }();
  return kPosts;
}

StatusPtr numbered_post(long long number) {
  const auto& base = recorded_posts();
  auto post = std::make_shared<UniversalStatus>(*base[static_cast<std::size_t>(number) % base.size()]);
  post->id = std::to_string(number);
  post->in_reply_to_id.reset();
  post->pinned = false;
  post->extras = {};
  return post;
}

// The server's history of `kHistory` posts, newest first, paged by max_id.
class HistoryBackend : public test::FakePlatform {
 public:
  HistoryBackend() : FakePlatform(PlatformCapabilities{.platform_name = "mastodon"}) {}
  std::vector<StatusPtr> get_home_timeline(int limit, const Options& paging) override {
    long long top = kHistory;
    if (paging.is_object() && paging.contains("max_id"))
      top = std::stoll(paging["max_id"].get<std::string>()) - 1;
    std::vector<StatusPtr> page;
    for (long long id = top; id >= 1 && static_cast<int>(page.size()) < limit; --id)
      page.push_back(posts_[static_cast<std::size_t>(id)]);
    return page;
  }
  void make_posts() {
    posts_.assign(kHistory + 1, nullptr);
    for (long long id = 1; id <= kHistory; ++id) posts_[static_cast<std::size_t>(id)] = numbered_post(id);
  }
  // Fresh records: no display text made yet.
  void clear_texts() {
    for (auto& post : posts_)
      if (post) post->extras = {};
  }

 private:
  std::vector<StatusPtr> posts_;
};

// The loop's spoken texts go nowhere: speech is the screen reader's time.
class SilentSpeech : public SpeechOutput {
 public:
  void say(const std::string&, bool) override {}
  void braille(const std::string&) override {}
};

class BenchAccount : public TimelineAccount {
 public:
  BenchAccount(Application& app, HistoryBackend& backend, Config& prefs, std::shared_ptr<TimelineCache> cache)
      : app_(app), backend_(backend), prefs_(prefs), cache_(std::move(cache)) {}
  Application& app() override { return app_; }
  PlatformAccount& backend() override { return backend_; }
  Config& prefs() override { return prefs_; }
  std::string render(const TimelineItem& item, TimelineType) override {
    auto post = item_status(item);
    return post ? process_status(*post, settings_) : std::string();
  }
  void play_sound(const std::string&) override {}
  bool pack_has_sound(const std::string&) override { return false; }
  std::vector<std::shared_ptr<Timeline>> timelines() override { return {}; }
  bool is_current(const Timeline&) override { return true; }
  // What the main window does when the page arrives: its display strings.
  void refresh_items() override {
    if (auto tl = shown.lock()) benchmark::DoNotOptimize(tl->get_shared());
  }
  int account_count() override { return 1; }
  std::shared_ptr<TimelineCache> timeline_cache() override { return cache_; }
  // The loop's half-second gap between passes is the server's pace, not
  // the client's work.
  bool pause(std::string_view, std::chrono::milliseconds, std::stop_token) override { return true; }

  std::weak_ptr<Timeline> shown;

 private:
  Application& app_;
  HistoryBackend& backend_;
  Config& prefs_;
  std::shared_ptr<TimelineCache> cache_;
  RenderSettings settings_;
};

void BM_LoadAllPreviousPerPage(benchmark::State& state) {
  set_speech_output(std::make_shared<SilentSpeech>());
  const fs::path folder = fs::temp_directory_path() / ("quelto-threads-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  {
    Application app;
    app.prefs = std::make_unique<Config>("QueltoBench", false);
    HistoryBackend backend;
    backend.make_posts();
    Config prefs{"QueltoBench/account0", false};
    auto cache = std::make_shared<TimelineCache>(folder, "1");
    auto account = std::make_shared<BenchAccount>(app, backend, prefs, cache);
    // The older pages of the loop (the first page is the first load), and
    // the empty answer that ends it.
    const int pages = kHistory / kPageSize - 1;
    double total_ms = 0;
    for (auto _ : state) {
      state.PauseTiming();
      backend.clear_texts();
      auto tl = Timeline::make(account, "Home", TimelineType::home, nullptr, nullptr, nullptr, true);
      account->shown = tl;
      tl->load();
      tl->wait_idle();
      state.ResumeTiming();
      const auto start = std::chrono::steady_clock::now();
      tl->load_all_previous();
      total_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      state.PauseTiming();
      if (tl->size() != static_cast<std::size_t>(kHistory)) state.SkipWithError("the history was not loaded");
      tl->wait_idle();
      state.ResumeTiming();
    }
    state.counters["ms_per_page"] = total_ms / static_cast<double>(state.iterations() * pages);
  }
  fs::remove_all(folder);
}
BENCHMARK(BM_LoadAllPreviousPerPage)->Unit(benchmark::kMillisecond)->Iterations(5);

// The worst cases: the post answered is the last of 10,000, the author's
// only other post the first one.
void BM_ThreadMoveOverTenThousand(benchmark::State& state) {
  std::vector<TimelineItem> items;
  items.reserve(kTimelineSize);
  for (long long id = kTimelineSize; id >= 1; --id) items.emplace_back(numbered_post(id));
  auto top = std::make_shared<UniversalStatus>(*item_status(items.front()));
  top->in_reply_to_id = "1";
  items.front() = top;
  Application app;
  HistoryBackend backend;
  Config prefs{"QueltoBench/account0", false};
  auto account = std::make_shared<BenchAccount>(app, backend, prefs, nullptr);
  auto tl = Timeline::make(account, "Home", TimelineType::home, nullptr, nullptr, nullptr, true);
  tl->replace_items(items);
  const auto move = static_cast<ThreadMove>(state.range(0));
  const int from = move == ThreadMove::previous_from_user ? kTimelineSize - 1 : 0;
  for (auto _ : state) {
    tl->select(from, false);
    auto target = run_thread_move(*tl, move, false);
    benchmark::DoNotOptimize(target);
  }
}
BENCHMARK(BM_ThreadMoveOverTenThousand)
    ->Arg(static_cast<int>(ThreadMove::next_in_thread))
    ->Arg(static_cast<int>(ThreadMove::previous_in_thread))
    ->Arg(static_cast<int>(ThreadMove::previous_from_user))
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
