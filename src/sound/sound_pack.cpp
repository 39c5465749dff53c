/*
 * Turns a pack name and a sound name into an .ogg file on disk, and lists the packs a user can
 * pick. Both names pass is_safe_sound_name before they join a path. find_sound walks the folders
 * from sound_folders in order, trying the chosen pack and then the default pack. resolve_sound
 * retries under an older file name from kSoundFallbacks. list_sound_packs reads the same folders
 * and merges their sub-folder names.
 */
#include "sound/sound_pack.h"

#include <algorithm>
#include <array>
#include <set>
#include <system_error>
#include <utility>

#include "base/paths.h"

namespace quelto::sound {
namespace fs = std::filesystem;

namespace {

// Sounds that older packs ship under another file name.
constexpr std::array<std::pair<std::string_view, std::string_view>, 1> kSoundFallbacks{{
    {"send_post", "send_tweet"},
}};

// The first folder holding a regular file wins. An error while checking a candidate, such as a
// missing folder, counts as not found, and the next folder is tried.
std::optional<fs::path> find_in_pack(const std::vector<fs::path>& folders, std::string_view pack,
                                     std::string_view name) {
  const std::string file = std::string(name) + ".ogg";
  for (const auto& folder : folders) {
    fs::path candidate = folder / std::string(pack) / file;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

}  // namespace

bool is_safe_sound_name(std::string_view name) {
  if (name.empty()) return false;
  // The view is built with length 3 so that the NUL byte is one of the characters searched for;
  // the literal on its own would end at it.
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  return name.find("..") == std::string_view::npos;
}

std::vector<fs::path> sound_folders() {
  std::vector<fs::path> folders;
  folders.push_back(get_config_folder() / "sounds");
  folders.push_back(fs::path("sounds"));
  if (fs::path resources = resource_folder(); !resources.empty()) folders.push_back(resources / "sounds");
  return folders;
}

std::optional<fs::path> find_sound(std::string_view pack, std::string_view name, bool with_default) {
  if (!is_safe_sound_name(name) || !is_safe_sound_name(pack)) return std::nullopt;
  const auto folders = sound_folders();
  if (auto found = find_in_pack(folders, pack, name)) return found;
  // When the pack is already "default", a second search would repeat the first, so it is skipped.
  if (with_default && pack != kDefaultPack) return find_in_pack(folders, kDefaultPack, name);
  return std::nullopt;
}

std::optional<fs::path> resolve_sound(std::string_view pack, std::string_view name) {
  if (auto found = find_sound(pack, name)) return found;
  for (const auto& [sound, fallback] : kSoundFallbacks) {
    if (sound == name) return find_sound(pack, fallback);
  }
  return std::nullopt;
}

std::vector<std::string> list_sound_packs() {
  std::set<std::string> names;
  for (const auto& folder : sound_folders()) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) continue;
    // A folder that goes away half-way is read as far as it went.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      std::error_code type_ec;
      if (!it->is_directory(type_ec)) continue;
      std::string name = it->path().filename().string();
      // Empty names are skipped, and so are names starting with "_" or ".", which marks folders
      // that are not offered as packs.
      if (name.empty() || name.front() == '_' || name.front() == '.') continue;
      names.insert(std::move(name));
    }
  }
  return {names.begin(), names.end()};
}

}  // namespace quelto::sound
