// How long find in a timeline takes over 50,000 one-line texts: a text
// found nowhere (every line folded and searched once, the whole pass that
// find makes before "Not found"), and find next from the top to a hit at
// the bottom. Run from the build folder: ./bench/timeline_find_bench
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "actions/timeline_commands.h"

namespace {

constexpr int kPosts = 50000;

// Lines as the item list shows them: author, text with a little of every
// script, the time and the client.
const std::vector<std::string>& lines() {
  static const std::vector<std::string> kLines = [] {
    std::vector<std::string> out;
    out.reserve(kPosts);
    for (int i = 0; i < kPosts; ++i)
      out.push_back("Someone Else " + std::to_string(i) +
                    ": Ein Beitrag über das Wetter in Zürich, ΣΟΦΙΑ und École, with a link "
                    "https://example.social/@someone/" +
                    std::to_string(100000 + i) + ", 3 minutes ago, Quelto");
    out.back() += " the NEEDLE";
    return out;
  }();
  return kLines;
}

void BM_FindNowhereWrapping(benchmark::State& state) {
  const auto& all = lines();
  const std::string text = quelto::lower_case("haystack");
  for (auto _ : state) benchmark::DoNotOptimize(quelto::find_wrapping(all, text, kPosts / 2));
}
BENCHMARK(BM_FindNowhereWrapping)->Unit(benchmark::kMillisecond);

void BM_FindNextToTheLastLine(benchmark::State& state) {
  const auto& all = lines();
  const std::string text = quelto::lower_case("Needle");
  for (auto _ : state) benchmark::DoNotOptimize(quelto::find_from(all, text, 0, true));
}
BENCHMARK(BM_FindNextToTheLastLine)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
