#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/paths.h"

namespace quelto::test {

namespace detail {
inline void put_le(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}
}  // namespace detail

// A 16-bit WAV of a sine tone (mono unless `channels` says otherwise). SDL_mixer tells formats by their
// first bytes, not the file name, so a test pack can hold such a tone as
// "like.ogg" and know its exact level.
inline void write_tone(const std::filesystem::path& file, double seconds, double amplitude = 0.5,
                       double frequency = 440.0, int rate = 44100, int channels = 1) {
  const auto frames = static_cast<std::uint32_t>(seconds * rate);
  std::string data;
  for (std::uint32_t i = 0; i < frames; ++i) {
    const double v = amplitude * std::sin(2.0 * std::numbers::pi * frequency * i / rate);
    for (int c = 0; c < channels; ++c)
      detail::put_le(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767.0))),
                     2);
  }
  std::string wav = "RIFF";
  detail::put_le(wav, 36 + static_cast<std::uint32_t>(data.size()), 4);
  wav += "WAVEfmt ";
  detail::put_le(wav, 16, 4);
  detail::put_le(wav, 1, 2);  // PCM
  detail::put_le(wav, static_cast<std::uint32_t>(channels), 2);
  detail::put_le(wav, static_cast<std::uint32_t>(rate), 4);
  detail::put_le(wav, static_cast<std::uint32_t>(rate * channels * 2), 4);
  detail::put_le(wav, static_cast<std::uint32_t>(channels * 2), 2);
  detail::put_le(wav, 16, 2);
  wav += "data";
  detail::put_le(wav, static_cast<std::uint32_t>(data.size()), 4);
  wav += data;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << wav;
}

// Runs the rest of a test in `folder` as the working folder (with the
// portable-mode answer forgotten) and goes back when it goes.
class WorkingFolder {
 public:
  explicit WorkingFolder(const std::filesystem::path& folder) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
    quelto::detail::reset_portable_mode_for_tests();
  }
  ~WorkingFolder() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    quelto::detail::reset_portable_mode_for_tests();
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  std::filesystem::path old_;
};

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) {
      had_ = true;
      old_ = old;
    }
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (had_)
      setenv(name_.c_str(), old_.c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// Interleaved 16-bit stereo samples as SDL's disk driver writes them.
struct StereoSamples {
  std::vector<std::int16_t> left;
  std::vector<std::int16_t> right;

  static int peak(const std::vector<std::int16_t>& channel) {
    int best = 0;
    for (auto s : channel) best = std::max(best, std::abs(static_cast<int>(s)));
    return best;
  }
  int peak_left() const { return peak(left); }
  int peak_right() const { return peak(right); }
};

inline StereoSamples read_disk_audio(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("no audio written to " + file.string());
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  StereoSamples out;
  for (std::size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    std::int16_t l = 0;
    std::int16_t r = 0;
    std::memcpy(&l, &bytes[i], 2);
    std::memcpy(&r, &bytes[i + 2], 2);
    out.left.push_back(l);
    out.right.push_back(r);
  }
  return out;
}

}  // namespace quelto::test
