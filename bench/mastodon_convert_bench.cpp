// Parse and convert one 40-post home timeline page of real Mastodon posts.
// Run by hand: ./build/bench/mastodon_convert_bench
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "platforms/mastodon/mastodon_account.h"
#include "recorded_posts.h"

namespace {

using nlohmann::json;

// The page text is read once and kept for both benchmarks; each calls this before its loop, so the
// reading is never timed.
const std::string& page_text() {
  static const std::string kText = bench::home_page_text();
  return kText;
}

// Times the JSON parse alone; taking it from the next benchmark's time leaves the conversion's
// share.
void BM_ParseOnly(benchmark::State& state) {
  const std::string& text = page_text();
  for (auto _ : state) {
    json page = json::parse(text);
    benchmark::DoNotOptimize(page);
  }
  // Counting the page's bytes makes the report show throughput that can be set beside the other
  // benchmark's.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_ParseAndConvertHomePage(benchmark::State& state) {
  const std::string& text = page_text();
  size_t posts = 0;
  for (auto _ : state) {
    // The parse stays inside the loop, so this figure is parse plus conversion.
    auto converted = quelto::convert_statuses(json::parse(text));
    posts = converted.size();
    benchmark::DoNotOptimize(converted);
  }
  // Reports how many posts the last iteration's conversion returned.
  state.counters["posts"] = static_cast<double>(posts);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

BENCHMARK(BM_ParseOnly);
BENCHMARK(BM_ParseAndConvertHomePage);

}  // namespace

BENCHMARK_MAIN();
