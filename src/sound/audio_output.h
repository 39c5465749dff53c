#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelto::sound {

// One output device: its number and the name a user picks it by.
using OutputDevice = std::pair<int, std::string>;

// A sound decoded into the mixer's own format, ready to play on any number
// of channels at once. Freed (and stopped wherever it still plays) when
// the last holder lets it go.
class DecodedSound {
 public:
  explicit DecodedSound(void* chunk);
  ~DecodedSound();
  DecodedSound(const DecodedSound&) = delete;
  DecodedSound& operator=(const DecodedSound&) = delete;

  void* chunk() const { return chunk_; }
  // The decoded samples' size.
  std::size_t bytes() const;

 private:
  void* chunk_;
};

// Our small layer over SDL2 + SDL2_mixer: one open output, sounds decoded
// from files and mixed on SDL's audio thread, each with its own pan and
// volume. Device 1 is the system's default output; the devices SDL lists
// follow from 2 (SDL's first device is 2).
//
// Not thread-safe: the sound module serialises every call but `decode`.
class AudioOutput {
 public:
  // A sound handed to the mixer; it plays until its end unless freed.
  struct Stream {
    int channel = -1;
    std::shared_ptr<const DecodedSound> sound;
  };

  AudioOutput() = default;
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // The devices SDL reports, numbered as above; `error` gets SDL's text
  // when the list could not be read (what was read so far is returned).
  std::vector<OutputDevice> list_devices(std::string* error);

  // Closes any open output, then opens device `number`. False when it
  // cannot be opened (the output then stays closed).
  bool open(int number);
  // Stops every sound, frees them and closes the output.
  void close();
  bool is_open() const { return open_; }
  // close(), then lets go of SDL's audio altogether, so the next open
  // starts SDL afresh (and reads SDL_AUDIODRIVER again).
  void shutdown();

  // Decodes `file` into the open output's format; nothing when no output
  // is open or the file cannot be decoded. Touches no state of an
  // AudioOutput, so it may run beside the other calls (a sound decoded
  // while the output was reopened must not be played on the new one).
  static std::shared_ptr<const DecodedSound> decode(const std::filesystem::path& file);

  // Starts a decoded sound: pan -1.0 (left) to 1.0 (right), volume 0.0 to
  // 1.0, played once. Nothing when there is no output.
  std::optional<Stream> play(std::shared_ptr<const DecodedSound> sound, double pan, double volume);
  // decode, then play.
  std::optional<Stream> play_file(const std::filesystem::path& file, double pan, double volume);
  // Whether the stream's sound is still sounding.
  bool is_playing(const Stream& stream) const;
  // Stops the stream if it still sounds; its hold on the decoded sound
  // goes with the Stream itself.
  void free(const Stream& stream);

 private:
  bool ensure_sdl();
  int take_free_channel();

  bool sdl_ready_ = false;
  bool open_ = false;
  int channels_ = 0;
};

}  // namespace quelto::sound
