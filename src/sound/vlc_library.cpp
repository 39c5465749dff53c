/*
 * Loads libVLC at run time and looks up the calls the player uses, once per process. discover_vlc
 * runs run_discovery on its first call only. Discovery tries the library in the given folder, then
 * the system one, and resolves every needed call into a VlcApi. It then starts and releases a
 * throwaway instance to prove libVLC works. g_loaded is set only after all of that succeeds, so
 * vlc_api returns null until then.
 */
#include "sound/vlc_library.h"

#include <dlfcn.h>

#include <cstdlib>
#include <mutex>

#include "base/logging.h"

namespace quelto::sound {

namespace {

// g_api holds the resolved calls. g_loaded points at it only once every call was found and the
// probe started, so a half-filled table is never handed out.
VlcApi g_api;
const VlcApi* g_loaded = nullptr;

template <class F>
bool find(void* library, const char* name, F& into) {
  // dlsym returns void*, which is cast here to the exact function-pointer type of the field.
  into = reinterpret_cast<F>(::dlsym(library, name));
  return into != nullptr;
}

bool load_calls(void* library, VlcApi& api) {
  // && stops at the first missing symbol and leaves later fields unset; the caller then drops this
  // table.
  return find(library, "libvlc_new", api.new_instance) &&
         find(library, "libvlc_release", api.release_instance) &&
         find(library, "libvlc_log_unset", api.log_unset) && find(library, "libvlc_errmsg", api.errmsg) &&
         find(library, "libvlc_media_new_location", api.media_new_location) &&
         find(library, "libvlc_media_release", api.media_release) &&
         find(library, "libvlc_media_player_new_from_media", api.player_new_from_media) &&
         find(library, "libvlc_media_player_release", api.player_release) &&
         find(library, "libvlc_media_player_play", api.player_play) &&
         find(library, "libvlc_media_player_stop", api.player_stop) &&
         find(library, "libvlc_media_player_set_pause", api.player_set_pause) &&
         find(library, "libvlc_media_player_is_playing", api.player_is_playing) &&
         find(library, "libvlc_media_player_get_state", api.player_get_state) &&
         find(library, "libvlc_media_player_get_time", api.player_get_time) &&
         find(library, "libvlc_media_player_set_time", api.player_set_time) &&
         find(library, "libvlc_media_player_get_length", api.player_get_length) &&
         find(library, "libvlc_audio_set_volume", api.audio_set_volume) &&
         find(library, "libvlc_audio_get_volume", api.audio_get_volume);
}

VlcDiscovery run_discovery(const std::filesystem::path& candidate) {
  VlcDiscovery out;
  auto log = get_logger("sound");
  void* library = nullptr;
  std::error_code error;
  if (!candidate.empty() && std::filesystem::is_regular_file(candidate / kVlcLibraryFile, error)) {
    // RTLD_NOW resolves every symbol at load time, so a broken library fails here rather than on a
    // later call.
    library = ::dlopen((candidate / kVlcLibraryFile).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library) {
      ::setenv("VLC_PLUGIN_PATH", (candidate / "plugins").c_str(), 1);
      out.folder = candidate;
    } else {
      QLOG_WARNING(log, "The VLC beside the program could not be loaded: {}", ::dlerror());
    }
  }
  if (!library) library = ::dlopen(kSystemVlcLibrary, RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    out.failure = std::string("libVLC could not be loaded: ") + ::dlerror();
    // folder is cleared on each failure, so it stays set only when discovery succeeded with the
    // library beside the program.
    out.folder.reset();
    QLOG_INFO(log, "{}", out.failure);
    return out;
  }
  VlcApi api;
  if (!load_calls(library, api)) {
    out.failure = "libVLC lacks a call the player needs";
    out.folder.reset();
    QLOG_WARNING(log, "{}", out.failure);
    return out;
  }
  const char* probe_args[] = {"--quiet"};
  libvlc_instance_t* probe = api.new_instance(1, probe_args);
  if (!probe) {
    out.failure = "libVLC could not start";
    out.folder.reset();
    QLOG_WARNING(log, "{}", out.failure);
    return out;
  }
  api.log_unset(probe);
  api.release_instance(probe);
  g_api = api;
  g_loaded = &g_api;
  out.available = true;
  return out;
}

}  // namespace

const VlcDiscovery& discover_vlc(const std::filesystem::path& candidate) {
  // A function-local static: the candidate from the first call decides the result, and later calls
  // with another folder get the same answer.
  static const VlcDiscovery kFound = run_discovery(candidate);
  return kFound;
}

const VlcApi* vlc_api() {
  return g_loaded;
}

}  // namespace quelto::sound
