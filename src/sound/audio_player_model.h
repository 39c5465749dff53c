#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "sound/media_player.h"

namespace quelto {
class Config;
}

namespace quelto::sound {

// What the audio player window decides, without the window. Each call
// that reaches the player does so through with_player (under its lock).

// "Audio Player (VLC)".
std::string audio_player_title(const std::string& engine);

// Seconds as minutes, ":" and two-digit seconds (75 gives "1:15"; minutes
// are not limited to 59).
std::string format_time(std::int64_t seconds);

// `media_volume` plus `step`, kept between 0.0 and 1.0 and rounded to two
// decimals.
double stepped_volume(double volume, double step);
// "Volume: 35%".
std::string volume_label(double volume);

// Whether the window may open: "No audio playing" (nothing opens) unless
// there is a player that is active, or the call is silent and there is a
// player at all.
enum class ShowDecision { open, no_audio_playing, nothing };
ShowDecision decide_show(bool silent);

// Up and Down: the new volume is stored in `media_volume` and applied to
// the player; answers what is spoken (the per cent and "%").
struct VolumeChange {
  double volume = 0.0;
  std::string label;   // "Volume: 35%"
  std::string spoken;  // "35%"
};
VolumeChange change_volume(Config& prefs, double step);

// Left and Right: the position moved by `seconds`, not below 0 and, when
// the length is known, not beyond it. Failures are ignored.
void seek_by(int seconds);
// The target of a seek from `position_ms` by `seconds` (pure form).
std::int64_t seek_target(std::int64_t position_ms, std::optional<std::int64_t> length_ms, int seconds);

// Space: pauses a playing player ("Paused") or starts it ("Now Playing");
// nothing without a player.
std::optional<std::string> toggle_pause();

// E, R, T: "Elapsed: 1:15", "Remaining: 0:45", "Total: 2:00", each
// "Unknown" when it cannot tell.
std::string elapsed_text();
std::string remaining_text();
std::string total_text();

// The timer's tick: close the window (no player, or it ended or failed),
// or show this position text ("1:15 / 2:00", or "Playing..." when the
// times cannot be read).
struct Tick {
  bool close = false;
  std::string position;
};
Tick tick();

}  // namespace quelto::sound
