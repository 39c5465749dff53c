// How long a timeline of 10,000 posts takes to take in a refresh of 40 new
// posts, and to give the main window its display strings afterwards, when
// only the 40 new ones have no text yet.
//
// Run from the build folder: ./bench/timeline_bench
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "accounts/timeline.h"
#include "app/application.h"
#include "app/rendering.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/fake_platform.h"

namespace fs = std::filesystem;
using namespace quelto;

namespace {

// The timeline holds 10,000 posts before each refresh, so a merged page of 40 should leave it at
// 10,040; the check after the merge loop counts on exactly that sum.
constexpr int kTimelineSize = 10000;
constexpr int kPageSize = 40;

// A recorded home page of the fixtures, converted once; the benchmark's
// posts are copies of these with ids of their own.
const std::vector<StatusPtr>& recorded_posts() {
  // The lambda runs only on the first call. It reads each .json fixture under mastodon/api as an
  // array of recorded interactions, then tries each element of an interaction's array "body" as a
  // post.
  static const std::vector<StatusPtr> kPosts = [] {
    std::vector<StatusPtr> out;
    fs::path dir = fs::path(QUELTO_FIXTURES_DIR) / "mastodon" / "api";
    for (const auto& entry : fs::directory_iterator(dir)) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream in(entry.path());
      // Parsing with exceptions off turns a file that is not JSON into a discarded value, which is
      // not an array and so is skipped.
      auto interactions = nlohmann::json::parse(in, nullptr, false);
      if (!interactions.is_array()) continue;
      for (const auto& interaction : interactions) {
        const auto body = interaction.value("body", nlohmann::json());
        if (!body.is_array()) continue;
        for (const auto& item : body) {
          // Only objects with both "content" and "account" are converted, and a conversion that
          // throws drops just that record.
          if (!item.is_object() || !item.contains("content") || !item.contains("account")) continue;
          try {
            if (auto post = mastodon_status_to_universal(item)) out.push_back(post);
          } catch (const std::exception&) {
          }
        }
      }
      // The count is checked once per file, so the list can end with more than 200 posts.
      if (out.size() >= 200) break;
    }
    if (out.empty()) std::cerr << "no recorded posts found in " << dir << "\n";
    return out;
  }();
  return kPosts;
}

StatusPtr numbered_post(long long number) {
  const auto& base = recorded_posts();
  // The recorded post is picked by the number modulo the count. With 200 recorded posts, number
  // 10,040 copies post 40 and gets the id "10040". Its pinned flag and extras are cleared.
  auto post = std::make_shared<UniversalStatus>(*base[static_cast<std::size_t>(number) % base.size()]);
  post->id = std::to_string(number);
  post->pinned = false;
  post->extras = {};
  return post;
}

// Newest first, ids first..first-count+1.
std::vector<StatusPtr> page_of(long long newest, int count) {
  std::vector<StatusPtr> page;
  page.reserve(static_cast<std::size_t>(count));
  // page_of(10040, 40) gives ids 10040 down to 10001.
  for (int i = 0; i < count; ++i) page.push_back(numbered_post(newest - i));
  return page;
}

class PagedBackend : public test::FakePlatform {
 public:
  PagedBackend() : FakePlatform(PlatformCapabilities{.platform_name = "mastodon"}) {}
  std::vector<StatusPtr> next_page;
  // The page is moved out, so the benchmark sets next_page before every load.
  std::vector<StatusPtr> get_home_timeline(int, const Options&) override { return std::move(next_page); }
};

class BenchAccount : public TimelineAccount {
 public:
  BenchAccount(Application& app, PagedBackend& backend, Config& prefs)
      : app_(app), backend_(backend), prefs_(prefs) {}
  Application& app() override { return app_; }
  PlatformAccount& backend() override { return backend_; }
  Config& prefs() override { return prefs_; }
  // A post item is rendered with default settings; an item with no post gives an empty string.
  std::string render(const TimelineItem& item, TimelineType) override {
    auto post = item_status(item);
    return post ? process_status(*post, settings_) : std::string();
  }
  void play_sound(const std::string&) override {}
  bool pack_has_sound(const std::string&) override { return false; }
  std::vector<std::shared_ptr<Timeline>> timelines() override { return {}; }
  bool is_current(const Timeline&) override { return true; }
  void refresh_items() override {}
  int account_count() override { return 1; }

 private:
  Application& app_;
  PagedBackend& backend_;
  Config& prefs_;
  RenderSettings settings_;
};

struct Setup {
  Application app;
  PagedBackend backend;
  Config prefs{"QueltoBench/account0", false};
  // Members are built in declaration order, so app, backend and prefs exist before the account
  // takes references to them.
  std::shared_ptr<BenchAccount> account = std::make_shared<BenchAccount>(app, backend, prefs);

  // A home timeline holding `size` posts, newest first, ids size..1, each
  // with its display text already made.
  std::shared_ptr<Timeline> full_timeline(int size) {
    auto tl = Timeline::make(account, "Home", TimelineType::home, nullptr, nullptr, nullptr, true);
    backend.next_page = page_of(size, size);
    // The load takes the whole queued page, and the get that follows makes every display text.
    tl->load();
    tl->get();
    // The newest id, size, is recorded as since_id.
    tl->update_kwargs["since_id"] = std::to_string(size);
    return tl;
  }
};

void BM_MergeFortyIntoTenThousand(benchmark::State& state) {
  Setup setup;
  auto base = setup.full_timeline(kTimelineSize);
  const auto items = base->items_snapshot();
  // The 10,000-post snapshot is made once; each iteration copies it back into this second
  // timeline.
  auto tl = Timeline::make(setup.account, "Home", TimelineType::home, nullptr, nullptr, nullptr, true);
  tl->initial = false;
  long long newest = kTimelineSize;
  for (auto _ : state) {
    // Restoring the items, the selection and the next page is left out of the time.
    state.PauseTiming();
    {
      tl->replace_items(items);
      tl->select(5, false);
    }
    // newest grows by 40 each pass, so the second page holds ids 10,041 to 10,080, newer than
    // every restored post.
    setup.backend.next_page = page_of(newest + kPageSize, kPageSize);
    newest += kPageSize;
    state.ResumeTiming();
    // Only the merge itself is timed.
    tl->load();
  }
  // The last iteration's merge must leave 10,040 items.
  if (tl->items_snapshot().size() != static_cast<std::size_t>(kTimelineSize + kPageSize))
    state.SkipWithError("the page was not merged");
}
BENCHMARK(BM_MergeFortyIntoTenThousand)->Unit(benchmark::kMicrosecond);

// `copied`: the list is copied out, for a caller that keeps its own.
void refill_with_forty_new(benchmark::State& state, bool copied) {
  Setup setup;
  auto tl = setup.full_timeline(kTimelineSize);
  long long newest = kTimelineSize;
  for (auto _ : state) {
    state.PauseTiming();
    // Forty new posts without text, at the newest end.
    setup.backend.next_page = page_of(newest + kPageSize, kPageSize);
    newest += kPageSize;
    // Each pass loads 40 posts newer than any before.
    tl->load();
    {
      auto items = tl->items_snapshot();
      // The snapshot, newest first, is cut back to 10,000, dropping the 40 oldest, so only the 40
      // newest lack text.
      items.resize(kTimelineSize);
      tl->replace_items(std::move(items));
    }
    // The display cache is invalidated outside the timing, so the timed call builds the list
    // again.
    tl->invalidate_display_cache();
    state.ResumeTiming();
    // get copies the list out, while get_shared does not; DoNotOptimize keeps either result from
    // being dropped.
    if (copied) {
      auto texts = tl->get();
      benchmark::DoNotOptimize(texts);
    } else {
      auto texts = tl->get_shared();
      benchmark::DoNotOptimize(texts);
    }
  }
}

void BM_RefillTenThousandWithFortyNew(benchmark::State& state) {
  refill_with_forty_new(state, false);
}
BENCHMARK(BM_RefillTenThousandWithFortyNew)->Unit(benchmark::kMicrosecond);

void BM_RefillTenThousandWithFortyNewCopied(benchmark::State& state) {
  refill_with_forty_new(state, true);
}
BENCHMARK(BM_RefillTenThousandWithFortyNewCopied)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
