#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quelto::sound {

// One output device: its number and the name a user picks it by.
using OutputDevice = std::pair<int, std::string>;

// Our small layer over SDL2 + SDL2_mixer: one open output, sounds decoded
// from files and mixed on SDL's audio thread, each with its own pan and
// volume. Device 1 is the system's default output; the devices SDL lists
// follow from 2 (SDL's first device is 2).
//
// Not thread-safe: the sound module serialises every call.
class AudioOutput {
 public:
  // A sound handed to the mixer; it plays until its end unless freed.
  struct Stream {
    int channel = -1;
    void* chunk = nullptr;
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

  // Decodes `file` and starts it: pan -1.0 (left) to 1.0 (right), volume
  // 0.0 to 1.0, played once. Nothing when there is no output or the file
  // cannot be decoded.
  std::optional<Stream> play_file(const std::filesystem::path& file, double pan, double volume);
  // Whether the stream's sound is still sounding.
  bool is_playing(const Stream& stream) const;
  // Releases a finished stream's decoded samples.
  void free(const Stream& stream);

 private:
  bool ensure_sdl();
  int take_free_channel();

  bool sdl_ready_ = false;
  bool open_ = false;
  int channels_ = 0;
};

}  // namespace quelto::sound
