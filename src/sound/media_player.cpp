/*
 * Keeps at most one current libVLC player and one shared libVLC instance in a process-wide Module,
 * and plays web addresses through them. play_url runs the whole start: an atomic flag refuses
 * overlapping starts, the old player is stopped, and the address and VLC are checked. The instance
 * is then made under the lock, video-site pages are resolved through extract_stream_url outside
 * it, and the player is built and started under the lock again. Every other function reads or
 * takes the player under that same lock; the window hooks sit behind a second lock and are called
 * with neither held.
 */
#include "sound/media_player.h"

#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

#include "app/application.h"
#include "base/config.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/speech.h"
#include "sound/media_links.h"
#include "sound/stream_extraction.h"
#include "sound/vlc_library.h"

namespace quelto::sound {

namespace {

// Owns one libVLC media player: destruction stops it and then releases it, so copies are deleted.
// api_ is held by reference, so the VlcApi must outlive the player.
class VlcPlayer final : public MediaPlayer {
 public:
  VlcPlayer(const VlcApi& api, libvlc_media_player_t* player) : api_(api), player_(player) {}
  ~VlcPlayer() override {
    api_.player_stop(player_);
    api_.player_release(player_);
  }
  VlcPlayer(const VlcPlayer&) = delete;
  VlcPlayer& operator=(const VlcPlayer&) = delete;

  std::string engine() const override { return "VLC"; }
  // libVLC's states map one to one; any other value reads as nothing_special, which
  // is_active_state treats as inactive.
  PlayerState state() const override {
    switch (api_.player_get_state(player_)) {
      case libvlc_Opening:
        return PlayerState::opening;
      case libvlc_Buffering:
        return PlayerState::buffering;
      case libvlc_Playing:
        return PlayerState::playing;
      case libvlc_Paused:
        return PlayerState::paused;
      case libvlc_Stopped:
        return PlayerState::stopped;
      case libvlc_Ended:
        return PlayerState::ended;
      case libvlc_Error:
        return PlayerState::error;
      default:
        return PlayerState::nothing_special;
    }
  }
  bool is_playing() const override { return api_.player_is_playing(player_) != 0; }
  std::optional<std::int64_t> position_ms() const override {
    libvlc_time_t at = api_.player_get_time(player_);
    // A time of -1 becomes nothing only while the player is in error; otherwise negative times
    // read as 0.
    if (at == -1 && state() == PlayerState::error) return std::nullopt;
    return std::max<std::int64_t>(at, 0);
  }
  std::optional<std::int64_t> length_ms() const override {
    libvlc_time_t length = api_.player_get_length(player_);
    // A negative length is clamped to 0, so this always answers a number.
    return std::max<std::int64_t>(length, 0);
  }
  bool seek_to_ms(std::int64_t position) override {
    api_.player_set_time(player_, position);
    return true;
  }
  bool set_volume(int percent) override { return api_.audio_set_volume(player_, percent) == 0; }
  std::optional<int> volume() const override {
    int v = api_.audio_get_volume(player_);
    if (v < 0) return std::nullopt;
    return v;
  }
  void pause() override { api_.player_set_pause(player_, 1); }
  void resume() override { api_.player_play(player_); }
  // Starts; false when VLC refuses at once.
  bool start() { return api_.player_play(player_) == 0; }

 private:
  const VlcApi& api_;
  libvlc_media_player_t* player_;
};

// The one process-wide state: the player and instance sit behind lock and the hooks behind
// hooks_lock, while play_in_progress stays set for the whole of a play_url call.
struct Module {
  std::mutex lock;  // guards player and instance
  std::unique_ptr<MediaPlayer> player;
  libvlc_instance_t* instance = nullptr;
  std::atomic_flag play_in_progress = ATOMIC_FLAG_INIT;
  std::mutex hooks_lock;
  MediaWindowHooks hooks;
  std::vector<std::string> test_options;
  std::filesystem::path vlc_folder;
  bool vlc_folder_set = false;
};

// A function-local static, built on first use with thread-safe initialisation.
Module& module() {
  static Module the_module;
  return the_module;
}

// Returns a copy, so a caller can run a hook without holding hooks_lock.
MediaWindowHooks hooks() {
  auto& m = module();
  std::lock_guard lock(m.hooks_lock);
  return m.hooks;
}

// With no preferences given, the application's are used; play_url still checks the result for null
// before reading it.
const Config* preferences(const Config* given) {
  if (given) return given;
  return get_app().prefs.get();
}

const VlcDiscovery& discovery() {
  auto& m = module();
  return discover_vlc(m.vlc_folder_set ? m.vlc_folder : executable_folder() / "vlc");
}

// Makes the shared instance when there is none; under the lock.
libvlc_instance_t* ensure_instance(Module& m, const VlcApi& api) {
  if (m.instance) return m.instance;
  // Audio only, with no video output and one second of network caching; a VLC found in its own
  // folder is given its data path, and test options come last.
  std::vector<std::string> options = {"--quiet", "--network-caching=1000", "--no-video", "--vout=dummy"};
  if (discovery().folder) options.push_back("--data-path=" + discovery().folder->string());
  options.insert(options.end(), m.test_options.begin(), m.test_options.end());
  std::vector<const char*> argv;
  for (const auto& option : options) argv.push_back(option.c_str());
  // If creation fails, the instance stays null, so the next call tries again; log_unset is applied
  // only to a new instance.
  m.instance = api.new_instance(static_cast<int>(argv.size()), argv.data());
  if (m.instance) api.log_unset(m.instance);
  return m.instance;
}

// Clears the busy flag however the start ends.
struct BusyFlag {
  std::atomic_flag& flag;
  ~BusyFlag() { flag.clear(); }
};

}  // namespace

bool is_active_state(PlayerState state) {
  return state != PlayerState::nothing_special && state != PlayerState::ended && state != PlayerState::error;
}

// A non-finite value gives 100; any other is clamped and then rounded: 0.456 gives 46, 1.5 gives
// 100 and -0.2 gives 0.
int volume_percent(double volume) {
  if (!std::isfinite(volume)) return 100;
  return static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * 100.0));
}

void set_media_window_hooks(MediaWindowHooks new_hooks) {
  auto& m = module();
  std::lock_guard lock(m.hooks_lock);
  m.hooks = std::move(new_hooks);
}

bool media_available() {
  return discovery().available;
}

void play_url(const std::string& url, const Config* given_prefs) {
  auto& m = module();
  // test_and_set reports whether the flag was already set, so only the first of overlapping calls
  // goes on; the others return without clearing it.
  if (m.play_in_progress.test_and_set()) {
    speak("Already loading audio");
    return;
  }
  BusyFlag busy{m.play_in_progress};
  // Stopping comes before any check, so even a rejected address ends what was playing.
  stop();
  if (!parse_web_address(url)) {
    speak("Could not play audio: only web addresses can be played");
    return;
  }
  if (!media_available()) {
    speak("Could not play audio: " + discovery().failure);
    return;
  }
  const VlcApi& api = *vlc_api();
  const Config* prefs = preferences(given_prefs);
  {
    // The instance is made here, before extraction, so a VLC that cannot start fails without
    // running yt-dlp.
    std::lock_guard lock(m.lock);
    if (!ensure_instance(m, api)) {
      speak("Could not play audio: libVLC could not start");
      return;
    }
  }
  // Extraction can take time, so it runs without the lock, and stop, is_playing and with_player
  // stay usable meanwhile.
  const std::string address = extract_stream_url(url, prefs);
  const double volume = prefs ? prefs->get<double>("media_volume", 1.0) : 1.0;
  std::string failure;
  {
    std::lock_guard lock(m.lock);
    // The instance is looked up again because release_media_instance may have dropped it while the
    // lock was free; a new one is then made.
    libvlc_instance_t* instance = ensure_instance(m, api);
    libvlc_media_t* media = instance ? api.media_new_location(instance, address.c_str()) : nullptr;
    libvlc_media_player_t* raw = media ? api.player_new_from_media(media) : nullptr;
    // The player keeps its own reference to the media, so the local one is released whether or not
    // a player was made.
    if (media) api.media_release(media);
    if (!raw) {
      const char* text = api.errmsg();
      failure = text && *text ? text : "the address could not be opened";
    } else {
      // If start fails, this unique_ptr is dropped at the end of the block, and its destructor
      // stops and releases the raw player.
      auto player = std::make_unique<VlcPlayer>(api, raw);
      player->set_volume(volume_percent(volume));
      if (player->start()) {
        m.player = std::move(player);
      } else {
        const char* text = api.errmsg();
        failure = text && *text ? text : "playback did not start";
      }
    }
  }
  if (!failure.empty()) {
    QLOG_WARNING(get_logger("sound"), "Playback failed: {}", failure);
    speak("Could not play audio: " + failure);
    return;
  }
  // The window is opened only after a successful start, and only when preferences exist with
  // auto_open_audio_player set.
  if (prefs && prefs->get<bool>("auto_open_audio_player", false)) {
    if (auto h = hooks(); h.auto_show_player_window) h.auto_show_player_window();
  }
}

void stop() {
  auto& m = module();
  // The player is moved out under the lock and destroyed after the lock is released, so other
  // callers are not blocked while it shuts down; the close hook runs only when there was a player.
  std::unique_ptr<MediaPlayer> player;
  {
    std::lock_guard lock(m.lock);
    player = std::move(m.player);
  }
  if (!player) return;
  // Stopping waits for VLC's threads; the slot is already free.
  player.reset();
  if (auto h = hooks(); h.close_player_window) h.close_player_window();
}

bool is_playing() {
  auto& m = module();
  std::lock_guard lock(m.lock);
  return m.player && m.player->is_playing();
}

bool has_player() {
  auto& m = module();
  std::lock_guard lock(m.lock);
  return m.player != nullptr;
}

// The lock is a plain std::mutex held while use runs, so play_url or stop called from use would
// lock it a second time.
void with_player(const std::function<void(MediaPlayer*)>& use) {
  auto& m = module();
  std::lock_guard lock(m.lock);
  use(m.player.get());
}

void release_media_instance() {
  // A player still playing holds its own reference to the instance.
  auto& m = module();
  std::lock_guard lock(m.lock);
  // Only the module's reference is dropped; ensure_instance makes a fresh instance on the next
  // start.
  if (m.instance) {
    vlc_api()->release_instance(m.instance);
    m.instance = nullptr;
  }
}

namespace detail {
// Read only when an instance is made, so options set later apply only after
// release_media_instance.
void set_vlc_test_options(std::vector<std::string> options) {
  auto& m = module();
  std::lock_guard lock(m.lock);
  m.test_options = std::move(options);
}
// The old player goes through stop, so its destructor and the close hook run before the test
// player takes the slot.
void install_player_for_tests(std::unique_ptr<MediaPlayer> player) {
  stop();
  auto& m = module();
  std::lock_guard lock(m.lock);
  m.player = std::move(player);
}
void set_vlc_folder_for_tests(std::filesystem::path folder) {
  auto& m = module();
  m.vlc_folder = std::move(folder);
  m.vlc_folder_set = true;
}
}  // namespace detail

}  // namespace quelto::sound
