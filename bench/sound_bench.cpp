// How long play() keeps its caller: it runs on the GUI thread and on every
// timeline's loader, so it must come back at once. Run with
// SDL_AUDIODRIVER=dummy (or a real output) from the build folder:
//   SDL_AUDIODRIVER=dummy ./bench/sound_bench
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "sound/sound.h"

namespace {
namespace fs = std::filesystem;

// Works from the source tree's data folder, so the shipped pack is used.
void in_data_folder() {
  static bool done = [] {
    fs::current_path(fs::path(QUELTO_SOURCE_DIR_FOR_BENCH) / "data");
    setenv("SDL_AUDIODRIVER", std::getenv("SDL_AUDIODRIVER") ? std::getenv("SDL_AUDIODRIVER") : "dummy", 1);
    quelto::sound::init_audio_output(1);
    return true;
  }();
  (void)done;
}

void BM_PlayShippedEarcon(benchmark::State& state) {
  in_data_folder();
  const quelto::sound::SoundSettings account{"nonesuch", 0.0, 0.1};
  for (auto _ : state) quelto::sound::play(account, "like");
}
BENCHMARK(BM_PlayShippedEarcon);

void BM_PlayMissingName(benchmark::State& state) {
  in_data_folder();
  const quelto::sound::SoundSettings account{};
  for (auto _ : state) quelto::sound::play(account, "no-such-sound");
}
BENCHMARK(BM_PlayMissingName);

}  // namespace

BENCHMARK_MAIN();
