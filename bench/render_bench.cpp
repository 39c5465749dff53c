// How fast a timeline's display strings are made, and what a post costs in
// memory. Run from the build folder:
//   ./bench/render_bench
// The corpus is 10,000 posts cycled from every post recorded in
// tests/data/mastodon/ (boosts, quotes, media, polls, link cards,
// content warnings and filter results among them), converted as the
// backend converts them.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "app/rendering.h"
#include "platforms/mastodon/mastodon_models.h"

namespace {

namespace fs = std::filesystem;
using namespace quelto;

constexpr std::size_t kPosts = 10000;

bool looks_like_post(const nlohmann::json& j) {
  return j.is_object() && j.contains("content") && j.contains("account") && j.contains("created_at") &&
         j["content"].is_string() && j.contains("media_attachments") && j["media_attachments"].is_array() &&
         j.contains("mentions") && j["mentions"].is_array();
}

std::vector<nlohmann::json> recorded_posts() {
  std::vector<nlohmann::json> posts;
  for (const char* folder : {"api", "entities"}) {
    fs::path dir = fs::path(QUELTO_FIXTURES_DIR) / "mastodon" / folder;
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(dir))
      if (entry.path().extension() == ".json") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file);
      nlohmann::json interactions = nlohmann::json::parse(in, nullptr, false);
      if (!interactions.is_array()) continue;
      for (const auto& interaction : interactions) {
        const auto& body = interaction.value("body", nlohmann::json());
        if (looks_like_post(body)) posts.push_back(body);
        if (body.is_array())
          for (const auto& item : body)
            if (looks_like_post(item)) posts.push_back(item);
      }
    }
  }
  return posts;
}

struct Corpus {
  std::vector<nlohmann::json> sources;
  std::vector<StatusPtr> posts;
  std::size_t boosts = 0, quotes = 0, media = 0, polls = 0, warnings = 0, cards = 0, filtered = 0;
};

const Corpus& corpus() {
  static const Corpus kC = [] {
    Corpus c;
    auto recorded = recorded_posts();
    for (std::size_t i = 0; c.posts.size() < kPosts && !recorded.empty(); ++i) {
      const auto& source = recorded[i % recorded.size()];
      StatusPtr post;
      try {
        post = mastodon_status_to_universal(source);
      } catch (const std::exception&) {
        continue;
      }
      if (!post) continue;
      c.sources.push_back(source);
      c.posts.push_back(post);
      const auto& p = target_status(*post);
      c.boosts += post->reblog != nullptr;
      c.quotes += p.quote != nullptr;
      c.media += !p.media_attachments.empty();
      c.polls += !p.poll.is_null();
      c.warnings += p.spoiler_text && !p.spoiler_text->empty();
      c.cards += !p.card.is_null();
      auto f = p.platform_data.member("filtered");
      c.filtered += f && f->is_array() && !f->empty();
    }
    return c;
  }();
  return kC;
}

// Renders every post's display string, as a timeline fills its list.
void BM_RenderDisplayStrings(benchmark::State& state) {
  const auto& c = corpus();
  RenderSettings settings;  // the default templates and preferences
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const auto& post : c.posts) {
      std::string line = process_status(*post, settings);
      bytes += line.size();
      benchmark::DoNotOptimize(line);
    }
  }
  state.SetItemsProcessed(std::int64_t(state.iterations() * c.posts.size()));
  state.counters["posts"] = double(c.posts.size());
  state.counters["boosts"] = double(c.boosts);
  state.counters["quotes"] = double(c.quotes);
  state.counters["media"] = double(c.media);
  state.counters["polls"] = double(c.polls);
  state.counters["cws"] = double(c.warnings);
  state.counters["cards"] = double(c.cards);
  state.counters["filtered"] = double(c.filtered);
  state.counters["avg_line_bytes"] = double(bytes) / double(state.iterations() * c.posts.size());
}
BENCHMARK(BM_RenderDisplayStrings)->Unit(benchmark::kMillisecond);

std::size_t heap_in_use() {
  malloc_trim(0);
  return mallinfo2().uordblks;
}

// The heap a post costs beyond its network object: converted records (with
// their display string kept, as a timeline keeps it) against copies of the
// same network objects alone.
void BM_MemoryPerPost(benchmark::State& state) {
  const auto& c = corpus();
  RenderSettings settings;
  double per_record = 0, per_object = 0;
  for (auto _ : state) {
    std::size_t before = heap_in_use();
    std::vector<nlohmann::json> objects(c.sources.begin(), c.sources.end());
    std::size_t with_objects = heap_in_use();
    std::vector<StatusPtr> records;
    records.reserve(c.sources.size());
    for (auto& object : objects) records.push_back(mastodon_status_to_universal(std::move(object)));
    for (auto& record : records) record->extras.set(mark::kDisplayCache, process_status(*record, settings));
    std::size_t with_records = heap_in_use();
    per_object = double(with_objects - before) / double(records.size());
    per_record = double(with_records - with_objects) / double(records.size());
    benchmark::DoNotOptimize(records);
  }
  state.counters["network_object_bytes"] = per_object;
  state.counters["beyond_network_object_bytes"] = per_record;
}
BENCHMARK(BM_MemoryPerPost)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
