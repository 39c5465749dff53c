// What a post fetched from the network costs in resident memory, for the
// whole process: pages of 40 recorded posts parsed and converted as the
// backend does it, kept with their display strings as a timeline keeps
// them. Run from the build folder:
//   ./bench/memory_bench
// Target: at most 6 KiB a post over 10,000 and over 50,000 posts.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "app/rendering.h"
#include "platforms/mastodon/mastodon_account.h"
#include "recorded_posts.h"

namespace {

using nlohmann::json;
using namespace quelto;

std::size_t resident_bytes() {
  malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

void BM_ResidentPerFetchedPost(benchmark::State& state) {
  const std::string text = bench::home_page_text();
  const auto count = static_cast<std::size_t>(state.range(0));
  RenderSettings settings;
  double per_post = 0;
  double page_bytes = 0;
  for (auto _ : state) {
    std::vector<StatusPtr> kept;
    const std::size_t before = resident_bytes();
    kept.reserve(count);
    while (kept.size() < count) {
      for (auto& post : convert_statuses(json::parse(text))) {
        if (kept.size() == count) break;
        post->extras.set(mark::kDisplayCache, process_status(*post, settings));
        kept.push_back(std::move(post));
      }
    }
    const std::size_t after = resident_bytes();
    per_post = (double(after) - double(before)) / double(count);
    page_bytes = double(text.size()) / 40.0;
    benchmark::DoNotOptimize(kept);
  }
  state.counters["resident_bytes_per_post"] = per_post;
  state.counters["answer_bytes_per_post"] = page_bytes;
}
BENCHMARK(BM_ResidentPerFetchedPost)->Arg(10000)->Arg(50000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
