// Parse and convert one 40-post home timeline page of real Mastodon posts.
// Run by hand: ./build/bench/mastodon_convert_bench
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platforms/mastodon/mastodon_account.h"

namespace {

using nlohmann::json;

// 40 recorded posts: the distinct posts of several recorded timeline pages,
// repeated in order until the page is full.
std::string home_page_text() {
  std::vector<json> posts;
  std::set<std::string> seen;
  for (const char* name :
       {"test_home_tl", "test_public_tl", "test_list_timeline", "test_fetch_next_previous"}) {
    std::ifstream in(std::string(QUELTO_FIXTURES_DIR) + "/mastodon/api/" + name + ".json");
    for (const auto& interaction : json::parse(in)) {
      if (interaction["method"] != "GET" || !interaction["body"].is_array()) continue;
      for (const auto& post : interaction["body"]) {
        if (post.is_object() && seen.insert(post.value("id", "")).second) posts.push_back(post);
      }
    }
  }
  json page = json::array();
  for (size_t i = 0; page.size() < 40; ++i) page.push_back(posts[i % posts.size()]);
  return page.dump();
}

const std::string& page_text() {
  static const std::string kText = home_page_text();
  return kText;
}

void BM_ParseOnly(benchmark::State& state) {
  const std::string& text = page_text();
  for (auto _ : state) {
    json page = json::parse(text);
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ParseAndConvertHomePage(benchmark::State& state) {
  const std::string& text = page_text();
  size_t posts = 0;
  for (auto _ : state) {
    auto converted = quelto::convert_statuses(json::parse(text));
    posts = converted.size();
    benchmark::DoNotOptimize(converted);
  }
  state.counters["posts"] = static_cast<double>(posts);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_ParseOnly);
BENCHMARK(BM_ParseAndConvertHomePage);

}  // namespace

BENCHMARK_MAIN();
