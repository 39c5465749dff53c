/*
 * Turns the shared media player's state into the audio player window's texts and decisions,
 * without the window. The player is reached only inside with_player callbacks, and each callback
 * first checks for a null player. Times come from the player in milliseconds and are shown as
 * whole seconds. The volume is stored in the preferences as a 0.0 to 1.0 fraction and handed to
 * the player as a per cent.
 */
#include "sound/audio_player_model.h"

#include <algorithm>
#include <cmath>

#include "base/config.h"

namespace quelto::sound {

namespace {

// Either time stays empty when the player cannot report it, which the text functions turn into
// "Unknown".
struct Times {
  std::optional<std::int64_t> elapsed;  // whole seconds
  std::optional<std::int64_t> total;
};

// Negative readings count as 0 and the division truncates, so -500 ms gives 0 s and 1999 ms gives
// 1 s.
Times read_times() {
  Times out;
  with_player([&](MediaPlayer* player) {
    if (!player) return;
    if (auto at = player->position_ms()) out.elapsed = std::max<std::int64_t>(*at, 0) / 1000;
    if (auto length = player->length_ms()) out.total = std::max<std::int64_t>(*length, 0) / 1000;
  });
  return out;
}

}  // namespace

std::string audio_player_title(const std::string& engine) {
  return "Audio Player (" + engine + ")";
}

// 75 gives "1:15", 605 gives "10:05", and a negative count gives "0:00".
std::string format_time(std::int64_t seconds) {
  seconds = std::max<std::int64_t>(seconds, 0);
  const std::int64_t rest = seconds % 60;
  return std::to_string(seconds / 60) + ":" + (rest < 10 ? "0" : "") + std::to_string(rest);
}

// A non-finite stored volume restarts from 1.0. For example, 0.95 + 0.1 clamps to 1.0. Rounding to
// hundredths keeps repeated steps from drifting, so 0.1 + 0.2 is stored as 0.3.
double stepped_volume(double volume, double step) {
  if (!std::isfinite(volume)) volume = 1.0;
  const double next = std::clamp(volume + step, 0.0, 1.0);
  return std::round(next * 100.0) / 100.0;
}

std::string volume_label(double volume) {
  return "Volume: " + std::to_string(volume_percent(volume)) + "%";
}

ShowDecision decide_show(bool silent) {
  bool present = false;
  bool active = false;
  with_player([&](MediaPlayer* player) {
    if (!player) return;
    present = true;
    active = is_active_state(player->state());
  });
  // A silent call opens for any player, even an idle one. Without a player, a silent call gives
  // nothing and a spoken one gives no_audio_playing.
  if (!present || (!active && !silent))
    return silent ? ShowDecision::nothing : ShowDecision::no_audio_playing;
  return ShowDecision::open;
}

VolumeChange change_volume(Config& prefs, double step) {
  VolumeChange out;
  out.volume = stepped_volume(prefs.get<double>("media_volume", 1.0), step);
  // Stored before the player is touched, so the new volume holds even when no player exists.
  prefs.set("media_volume", out.volume);
  const int percent = volume_percent(out.volume);
  with_player([&](MediaPlayer* player) {
    if (player) player->set_volume(percent);
  });
  out.label = volume_label(out.volume);
  out.spoken = std::to_string(percent) + "%";
  return out;
}

std::int64_t seek_target(std::int64_t position_ms, std::optional<std::int64_t> length_ms, int seconds) {
  // Position 5000 ms moved by -10 gives -5000 ms, raised to 0. Position 58000 ms moved by +5 with
  // a length of 60000 ms gives 63000 ms, lowered to 60000. An unknown or zero length sets no upper
  // limit.
  std::int64_t target = std::max<std::int64_t>(position_ms, 0) + std::int64_t{seconds} * 1000;
  target = std::max<std::int64_t>(target, 0);
  if (length_ms && *length_ms > 0) target = std::min(target, *length_ms);
  return target;
}

void seek_by(int seconds) {
  with_player([&](MediaPlayer* player) {
    if (!player) return;
    auto at = player->position_ms();
    if (!at) return;
    player->seek_to_ms(seek_target(*at, player->length_ms(), seconds));
  });
}

std::optional<std::string> toggle_pause() {
  std::optional<std::string> status;
  with_player([&](MediaPlayer* player) {
    if (!player) return;
    if (player->is_playing()) {
      player->pause();
      status = "Paused";
    } else {
      player->resume();
      status = "Now Playing";
    }
  });
  return status;
}

std::string elapsed_text() {
  auto times = read_times();
  return times.elapsed ? "Elapsed: " + format_time(*times.elapsed) : "Unknown";
}

std::string remaining_text() {
  auto times = read_times();
  if (!times.elapsed || !times.total || *times.total <= 0) return "Unknown";
  return "Remaining: " + format_time(std::max<std::int64_t>(*times.total - *times.elapsed, 0));
}

std::string total_text() {
  auto times = read_times();
  return times.total ? "Total: " + format_time(*times.total) : "Unknown";
}

Tick tick() {
  Tick out;
  bool present = false;
  with_player([&](MediaPlayer* player) {
    if (!player) return;
    present = true;
    const PlayerState state = player->state();
    // Ended or failed playback closes the window at once, without a position text.
    if (state == PlayerState::ended || state == PlayerState::error) {
      out.close = true;
      return;
    }
    auto at = player->position_ms();
    auto length = player->length_ms();
    // Both times are needed. 75500 ms of 120000 ms gives "1:15 / 2:00".
    if (at && length) {
      out.position = format_time(std::max<std::int64_t>(*at, 0) / 1000) + " / " +
                     format_time(std::max<std::int64_t>(*length, 0) / 1000);
    } else {
      out.position = "Playing...";
    }
  });
  // Reached only when with_player passed a null player.
  if (!present) out.close = true;
  return out;
}

}  // namespace quelto::sound
