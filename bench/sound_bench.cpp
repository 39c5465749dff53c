// How long play() keeps its caller: it runs on the GUI thread and on every
// timeline's loader, so it must come back at once. Run with
// SDL_AUDIODRIVER=dummy (or a real output) from the build folder:
//   SDL_AUDIODRIVER=dummy ./bench/sound_bench
#include <SDL.h>
#include <SDL_mixer.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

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

// From play() to the first mixed buffer that holds the sound: what the
// mixer hands the device. Every other sound is stopped first, so the first
// buffer that is not silent is this one's.
struct MixWatch {
  std::mutex mutex;
  std::condition_variable changed;
  bool armed = false;
  bool heard = false;
  bool silent_seen = false;
  std::chrono::steady_clock::time_point at;
};

MixWatch& watch() {
  static MixWatch w;
  return w;
}

void after_mix(void*, Uint8* stream, int length) {
  const bool sound = std::any_of(stream, stream + length, [](Uint8 b) { return b != 0; });
  auto& w = watch();
  std::lock_guard lock(w.mutex);
  if (!sound) w.silent_seen = true;
  if (w.armed && sound && !w.heard) {
    w.heard = true;
    w.at = std::chrono::steady_clock::now();
  }
  w.changed.notify_all();
}

void BM_PlayToAudioBuffer(benchmark::State& state) {
  in_data_folder();
  const quelto::sound::SoundSettings account{"nonesuch", 0.0, 1.0};
  quelto::sound::play(account, "like");  // decoded once, as the program's first play does
  Mix_SetPostMix(after_mix, nullptr);
  std::mt19937 random(7);
  std::vector<double> delays;
  auto& w = watch();
  for (auto _ : state) {
    Mix_HaltChannel(-1);
    {
      std::unique_lock lock(w.mutex);
      w.armed = false;
      w.silent_seen = false;
      w.changed.wait_for(lock, std::chrono::seconds(2), [&] { return w.silent_seen; });
    }
    state.PauseTiming();
    // Somewhere in the mixer's period, as a user's key press would be.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 25000));
    state.ResumeTiming();
    std::chrono::steady_clock::time_point started;
    {
      std::lock_guard lock(w.mutex);
      w.armed = true;
      w.heard = false;
      started = std::chrono::steady_clock::now();
    }
    quelto::sound::play(account, "like");
    std::unique_lock lock(w.mutex);
    if (w.changed.wait_for(lock, std::chrono::seconds(2), [&] { return w.heard; }))
      delays.push_back(std::chrono::duration<double, std::milli>(w.at - started).count());
  }
  Mix_SetPostMix(nullptr, nullptr);
  Mix_HaltChannel(-1);
  if (delays.empty()) {
    state.SkipWithError("no sound reached the mixer's buffer");
    return;
  }
  std::sort(delays.begin(), delays.end());
  double sum = 0;
  for (double d : delays) sum += d;
  state.counters["mean_ms"] = sum / double(delays.size());
  state.counters["p95_ms"] = delays[std::min(delays.size() - 1, delays.size() * 95 / 100)];
  state.counters["max_ms"] = delays.back();
  state.counters["heard"] = double(delays.size());
}
BENCHMARK(BM_PlayToAudioBuffer)->Iterations(200)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
