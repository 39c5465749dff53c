#include "sound/sound.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/logging.h"
#include "sound/media_player.h"

namespace quelto::sound {

namespace {

namespace fs = std::filesystem;

// Earcons are short and played again and again: their decoded samples are
// kept, the most recently played first, up to these bounds.
constexpr std::size_t kCacheBytes = 8u * 1024u * 1024u;
constexpr std::size_t kCacheSounds = 64;

// A file as it was when it was decoded; an edited file decodes anew.
struct SoundFile {
  fs::path path;
  fs::file_time_type modified;
  std::uintmax_t size = 0;
  bool operator==(const SoundFile&) const = default;
};

struct CachedSound {
  SoundFile file;
  std::shared_ptr<const DecodedSound> sound;
};

struct State {
  std::mutex mutex;
  AudioOutput out;
  // Sounds handed to the mixer, let go at the next play once finished.
  std::vector<AudioOutput::Stream> handles;
  // Decoded sounds, most recently played first.
  std::list<CachedSound> cache;
  std::size_t cache_bytes = 0;
  std::size_t cache_limit = kCacheBytes;
  // Counts the output's openings: a sound decoded for an output since
  // closed is not played on its successor.
  std::uint64_t generation = 0;
  std::uint64_t decodes = 0;
  std::function<void()> before_decode;
  // The output opens on device 1 the first time a sound plays, unless
  // init_audio_output ran first.
  bool opened_once = false;
  // Openings asked for on a thread of their own, served one after another
  // in the order asked; every other call waits until those asked before it
  // are done, so a sound played meanwhile goes to the output asked for.
  std::uint64_t opens_asked = 0;
  std::uint64_t opens_done = 0;
  std::condition_variable opens_changed;
  std::uint64_t opens = 0;
  std::function<void()> before_open;
};

// Never destroyed: sounds may be asked for from threads still running
// while the process exits.
State& state() {
  static State* s = new State;
  return *s;
}

void prune_finished(State& s) {
  std::erase_if(s.handles, [&](const AudioOutput::Stream& stream) {
    if (s.out.is_playing(stream)) return false;
    s.out.free(stream);
    return true;
  });
}

void forget_cache(State& s) {
  s.cache.clear();
  s.cache_bytes = 0;
}

void free_all(State& s) {
  for (const auto& stream : s.handles) s.out.free(stream);
  s.handles.clear();
  forget_cache(s);
  ++s.generation;
}

// The module's lock, once every opening asked for before has been done.
std::unique_lock<std::mutex> lock_opened(State& s) {
  std::unique_lock lock(s.mutex);
  s.opens_changed.wait(lock, [&] { return s.opens_done == s.opens_asked; });
  return lock;
}

// Opens `device`, else device 1; the caller holds the lock.
void open_output(State& s, int device) {
  free_all(s);
  s.opened_once = true;
  ++s.opens;
  if (s.out.open(device)) return;
  QLOG_DEBUG(get_logger("sound"), "Could not open audio device {}: {}", device, SDL_GetError());
  if (device != 1 && s.out.open(1)) return;
  if (device != 1) QLOG_DEBUG(get_logger("sound"), "Could not open audio device 1: {}", SDL_GetError());
}

std::optional<SoundFile> sound_file(const fs::path& path) {
  std::error_code ec;
  SoundFile file{path, fs::last_write_time(path, ec), 0};
  if (ec) return std::nullopt;
  file.size = fs::file_size(path, ec);
  if (ec) return std::nullopt;
  return file;
}

// The cached sound of `file`, moved to the front; the caller holds the lock.
std::shared_ptr<const DecodedSound> cached(State& s, const SoundFile& file) {
  auto it =
      std::find_if(s.cache.begin(), s.cache.end(), [&](const CachedSound& c) { return c.file == file; });
  if (it == s.cache.end()) return nullptr;
  s.cache.splice(s.cache.begin(), s.cache, it);
  return it->sound;
}

// Keeps a newly decoded sound, letting the least recently played ones go
// beyond the bounds (one still playing is freed once it ends); the caller
// holds the lock.
void remember(State& s, const SoundFile& file, const std::shared_ptr<const DecodedSound>& sound) {
  if (sound->bytes() > s.cache_limit) return;
  std::erase_if(s.cache, [&](const CachedSound& c) {
    if (c.file.path != file.path) return false;
    s.cache_bytes -= c.sound->bytes();
    return true;
  });
  s.cache.push_front(CachedSound{file, sound});
  s.cache_bytes += sound->bytes();
  while (s.cache.size() > kCacheSounds || s.cache_bytes > s.cache_limit) {
    s.cache_bytes -= s.cache.back().sound->bytes();
    s.cache.pop_back();
  }
}

void start(State& s, std::shared_ptr<const DecodedSound> sound, const SoundSettings& account) {
  if (auto stream = s.out.play(std::move(sound), account.pan, account.volume))
    s.handles.push_back(std::move(*stream));
}

bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c) != 0; });
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

}  // namespace

SoundSettings sound_settings_from(const Config& account_prefs) {
  SoundSettings settings;
  settings.pack = account_prefs.get<std::string>("soundpack", settings.pack);
  settings.pan = account_prefs.get<double>("soundpan", settings.pan);
  settings.volume = account_prefs.get<double>("soundpack_volume", settings.volume);
  return settings;
}

void play(const SoundSettings& account, std::string_view name) {
  // The file search touches only the disk; others may play meanwhile.
  auto path = resolve_sound(account.pack, name);
  if (!path) return;
  auto file = sound_file(*path);
  if (!file) return;
  State& s = state();
  std::uint64_t generation = 0;
  std::function<void()> before_decode;
  {
    auto lock = lock_opened(s);
    prune_finished(s);
    if (!s.opened_once) open_output(s, 1);
    if (!s.out.is_open()) return;
    if (auto sound = cached(s, *file)) {
      start(s, std::move(sound), account);
      return;
    }
    generation = s.generation;
    before_decode = s.before_decode;
  }
  // Decoding a file takes long next to playing it: other sounds start and
  // end meanwhile.
  if (before_decode) before_decode();
  auto decoded = AudioOutput::decode(*path);
  if (!decoded) return;
  auto lock = lock_opened(s);
  ++s.decodes;
  if (generation != s.generation) return;
  if (auto sound = cached(s, *file)) {
    // Another thread decoded the same file meanwhile.
    start(s, std::move(sound), account);
    return;
  }
  remember(s, *file, decoded);
  start(s, std::move(decoded), account);
}

void play(const Config& account_prefs, std::string_view name) {
  play(sound_settings_from(account_prefs), name);
}

std::optional<std::string> get_media_type_for_earcon(const std::vector<std::string>& attachment_types) {
  bool media = false;
  for (const auto& type : attachment_types) {
    const std::string t = lower(type);
    if (t == "image") return "image";
    if (t == "video" || t == "gifv" || t == "audio") media = true;
  }
  if (media) return "media";
  return std::nullopt;
}

std::optional<std::string> get_media_type_for_earcon(const ojson& attachments) {
  std::vector<std::string> types;
  if (attachments.is_array()) {
    for (const auto& item : attachments) {
      std::string type;
      if (item.is_object()) {
        auto it = item.find("type");
        if (it != item.end() && it->is_string()) type = it->get<std::string>();
      }
      types.push_back(std::move(type));
    }
  }
  return get_media_type_for_earcon(types);
}

std::optional<std::string> get_media_type_for_earcon(const std::vector<UniversalMedia>& attachments) {
  std::vector<std::string> types;
  types.reserve(attachments.size());
  for (const auto& media : attachments) types.push_back(media.type);
  return get_media_type_for_earcon(types);
}

std::optional<std::string> get_media_type_for_earcon(const UniversalStatus& post) {
  return get_media_type_for_earcon(post.media_attachments);
}

std::vector<OutputDevice> get_output_devices() {
  std::vector<OutputDevice> found;
  std::string error;
  {
    State& s = state();
    auto lock = lock_opened(s);
    found = s.out.list_devices(&error);
  }
  if (!error.empty()) QLOG_WARNING(get_logger("sound"), "Could not enumerate audio devices: {}", error);
  std::vector<OutputDevice> devices;
  devices.emplace_back(1, "Default audio device");
  for (auto& [number, name] : found) {
    std::string clean = detail::valid_utf8(name);
    if (is_blank(clean)) continue;
    devices.emplace_back(number, std::move(clean));
  }
  return devices;
}

void init_audio_output(int device) {
  // The media player's shared instance goes with the output it was made on.
  release_media_instance();
  State& s = state();
  auto lock = lock_opened(s);
  open_output(s, device);
}

void open_audio_output_in_background(int device) {
  State& s = state();
  std::uint64_t ticket = 0;
  {
    std::lock_guard lock(s.mutex);
    ticket = s.opens_asked++;
  }
  auto serve = [device, ticket] {
    State& s = state();
    std::function<void()> before_open;
    {
      std::lock_guard lock(s.mutex);
      before_open = s.before_open;
    }
    if (before_open) before_open();
    std::unique_lock lock(s.mutex);
    s.opens_changed.wait(lock, [&] { return s.opens_done == ticket; });
    open_output(s, device);
    ++s.opens_done;
    s.opens_changed.notify_all();
  };
  try {
    std::thread([serve] {
      serve();
      // SDL keeps its error text in storage of the thread's own, which it
      // frees only for threads it made itself.
      SDL_TLSCleanup();
    }).detach();
  } catch (const std::system_error&) {
    serve();  // no thread to be had: opened here instead
  }
}

std::size_t playing_count() {
  State& s = state();
  auto lock = lock_opened(s);
  return static_cast<std::size_t>(std::count_if(
      s.handles.begin(), s.handles.end(), [&](const auto& stream) { return s.out.is_playing(stream); }));
}

namespace detail {
// Device names are shown to the user: bytes that are not UTF-8 become
// U+FFFD.
std::string valid_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    bool ok = len > 0 && i + len <= in.size();
    for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(in[i + k]) >> 6) == 0x2;
    if (ok && len == 2) ok = c >= 0xC2;
    if (ok && len == 3) {
      const auto c1 = static_cast<unsigned char>(in[i + 1]);
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
    }
    if (ok && len == 4) {
      const auto c1 = static_cast<unsigned char>(in[i + 1]);
      ok = c <= 0xF4 && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
    }
    if (ok) {
      out.append(in.substr(i, len));
      i += len;
    } else {
      out += "\xEF\xBF\xBD";
      ++i;
    }
  }
  return out;
}

void shutdown_audio_for_tests() {
  State& s = state();
  auto lock = lock_opened(s);
  free_all(s);
  s.out.shutdown();
  s.opened_once = false;
}

std::uint64_t decode_count() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.decodes;
}

std::size_t cached_sound_bytes() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.cache_bytes;
}

void set_sound_cache_limit_for_tests(std::size_t bytes) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.cache_limit = bytes ? bytes : kCacheBytes;
  forget_cache(s);
}

void set_before_decode_for_tests(std::function<void()> step) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.before_decode = std::move(step);
}

void set_before_open_for_tests(std::function<void()> step) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.before_open = std::move(step);
}

std::uint64_t open_count() {
  State& s = state();
  auto lock = lock_opened(s);
  return s.opens;
}
}  // namespace detail

std::optional<double> stepped_pack_volume(double volume, bool up) {
  if (!std::isfinite(volume)) volume = 1.0;
  if (up ? volume >= 1.0 : volume <= 0.0) return std::nullopt;
  const double next = std::clamp(volume + (up ? 0.1 : -0.1), 0.0, 1.0);
  return std::round(next * 10.0) / 10.0;
}

}  // namespace quelto::sound
