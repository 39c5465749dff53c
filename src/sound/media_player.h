#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quelto {
class Config;
}

namespace quelto::sound {

// The states a media player reports (libVLC's own).
enum class PlayerState { nothing_special, opening, buffering, playing, paused, stopped, ended, error };

// The current media item's player, as the audio player window drives it.
// Reached only through with_player, under the player lock; every call is
// guarded (a failure answers nothing or false and changes nothing).
class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;
  // The engine's name for the window's title ("VLC").
  virtual std::string engine() const = 0;
  virtual PlayerState state() const = 0;
  virtual bool is_playing() const = 0;
  // Milliseconds; nothing when the player cannot tell.
  virtual std::optional<std::int64_t> position_ms() const = 0;
  virtual std::optional<std::int64_t> length_ms() const = 0;
  virtual bool seek_to_ms(std::int64_t position) = 0;
  // 0 to 100.
  virtual bool set_volume(int percent) = 0;
  virtual std::optional<int> volume() const = 0;
  virtual void pause() = 0;
  virtual void resume() = 0;
};

// Whether the window may show the player: every state but "nothing
// special", ended and error (so also opening, buffering, paused, stopped).
bool is_active_state(PlayerState state);

// `media_volume` (0.0 to 1.0) as a whole per cent, rounded.
int volume_percent(double volume);

// What the player asks of the windows, which live above it: both are
// called on the calling thread and must post to the GUI thread themselves.
struct MediaWindowHooks {
  // Close the audio player window without touching the player.
  std::function<void()> close_player_window;
  // A playback has started and `auto_open_audio_player` is on.
  std::function<void()> auto_show_player_window;
};
void set_media_window_hooks(MediaWindowHooks hooks);

// Finds libVLC (the folder "vlc" beside the executable, else the system's)
// and answers whether it can play. Done once; later calls answer at once.
bool media_available();

// Starts playing a web address as the current item; returns when it has
// started or failed. A start while another is being made is refused with
// "Already loading audio". What plays is stopped first; a video-site page
// goes through yt-dlp; failures are spoken ("Could not play audio: ...").
// Reads `media_volume` and `auto_open_audio_player` from `prefs` (none:
// the application's preferences). Runs on a worker thread.
void play_url(const std::string& url, const Config* prefs = nullptr);

// Stops and releases the current player and asks the audio player window
// to close; nothing without a current player. Any thread.
void stop();

// Whether there is a current player and it is playing now.
bool is_playing();
bool has_player();

// Runs `use` with the current player (null when there is none) under the
// player lock. `use` must not call play_url or stop.
void with_player(const std::function<void(MediaPlayer*)>& use);

// Lets go of the shared VLC instance (the audio output is being reopened);
// the next playback makes a new one. What plays is stopped first.
void release_media_instance();

namespace detail {
// Tests only: options added to the VLC instance (an audio output that
// makes no sound), and the folder looked in for a VLC of the program's own
// (before the first playback).
void set_vlc_test_options(std::vector<std::string> options);
void set_vlc_folder_for_tests(std::filesystem::path folder);
}  // namespace detail

}  // namespace quelto::sound
