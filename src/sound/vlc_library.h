#pragma once

#include <vlc/vlc.h>

#include <filesystem>
#include <optional>
#include <string>

namespace quelto::sound {

// The calls we make into libVLC, looked up in the library at run time, so
// the program starts (and plays interface sounds) on a system without VLC,
// and a VLC of its own beside the program is used before the system's.
struct VlcApi {
  decltype(&libvlc_new) new_instance = nullptr;
  decltype(&libvlc_release) release_instance = nullptr;
  decltype(&libvlc_log_unset) log_unset = nullptr;
  decltype(&libvlc_errmsg) errmsg = nullptr;
  decltype(&libvlc_media_new_location) media_new_location = nullptr;
  decltype(&libvlc_media_release) media_release = nullptr;
  decltype(&libvlc_media_player_new_from_media) player_new_from_media = nullptr;
  decltype(&libvlc_media_player_release) player_release = nullptr;
  decltype(&libvlc_media_player_play) player_play = nullptr;
  decltype(&libvlc_media_player_stop) player_stop = nullptr;
  decltype(&libvlc_media_player_set_pause) player_set_pause = nullptr;
  decltype(&libvlc_media_player_is_playing) player_is_playing = nullptr;
  decltype(&libvlc_media_player_get_state) player_get_state = nullptr;
  decltype(&libvlc_media_player_get_time) player_get_time = nullptr;
  decltype(&libvlc_media_player_set_time) player_set_time = nullptr;
  decltype(&libvlc_media_player_get_length) player_get_length = nullptr;
  decltype(&libvlc_audio_set_volume) audio_set_volume = nullptr;
  decltype(&libvlc_audio_get_volume) audio_get_volume = nullptr;
};

// The library file a VLC folder must hold.
inline constexpr const char* kVlcLibraryFile = "libvlc.so";
// The system's libVLC, by its soname.
inline constexpr const char* kSystemVlcLibrary = "libvlc.so.5";

// Where libVLC was found: the folder of a VLC beside the program (its
// plugins in "plugins" below it), or none for the system's own.
struct VlcDiscovery {
  bool available = false;
  std::optional<std::filesystem::path> folder;
  std::string failure;  // why it is not available
};

// Looks for libVLC once: `candidate` (normally the folder "vlc" beside the
// executable) when it holds libvlc.so, with VLC_PLUGIN_PATH set to its
// "plugins"; else the system's library. A probe instance ("--quiet") must
// then be made for VLC to count as available. The answer is kept; later
// calls return it whatever folder they name.
const VlcDiscovery& discover_vlc(const std::filesystem::path& candidate);

// The calls of the library found; null while none was found.
const VlcApi* vlc_api();

}  // namespace quelto::sound
