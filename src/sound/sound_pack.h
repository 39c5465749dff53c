#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelto::sound {

// The pack every other pack falls back to.
inline constexpr std::string_view kDefaultPack = "default";

// A sound or pack name becomes part of a file path, and names come from
// outside (a timeline's name, a user's handle, a hand-edited config), so
// only a plain file name is accepted: not empty, no "/", "\", ".." or NUL.
bool is_safe_sound_name(std::string_view name);

// The folders named "sounds" that hold packs, in the order they are
// searched: the configuration folder's, the working folder's (relative, so
// it follows the current directory), then the one beside the executable.
std::vector<std::filesystem::path> sound_folders();

// The file of sound `name` in `pack`: <folder>/<pack>/<name>.ogg in the
// first sound folder that has it; with `with_default`, the default pack is
// searched the same way next. Nothing for an unsafe name or pack.
std::optional<std::filesystem::path> find_sound(std::string_view pack, std::string_view name,
                                                bool with_default = true);

// What plays for `name`: find_sound, then the name's older file name
// (send_post -> send_tweet) when no pack has the sound itself.
std::optional<std::filesystem::path> resolve_sound(std::string_view pack, std::string_view name);

// The packs a user can choose: the sub-folders of every sound folder whose
// names do not begin with "_" or ".", sorted, each once.
std::vector<std::string> list_sound_packs();

}  // namespace quelto::sound
