/*
 * Reads keymap files of key = action lines, chooses and merges the default and a custom keymap,
 * and turns actions into registry bindings. keymap_in_force builds the keymap in force, and
 * resolve_action maps each action to a window or invisible command. KeymapBinding remembers what
 * it registered, so that unregistering removes those bindings.
 */
#include "keyboard_handler/keymap.h"

#include <algorithm>
#include <fstream>
#include <set>

namespace quelto {

namespace {

std::string strip(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n\v\f";
  const auto first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlank);
  return std::string(text.substr(first, last - first + 1));
}

// The first file of `paths` that yields a binding.
Keymap first_non_empty(const std::vector<std::filesystem::path>& paths) {
  for (const auto& path : paths) {
    // A missing or unreadable file, or one without bindings, is skipped and the next folder is
    // tried.
    Keymap keymap = load_keymap_file(path);
    if (!keymap.empty()) return keymap;
  }
  return {};
}

const NamedCommand* find_named(const std::vector<NamedCommand>& commands, const std::string& name) {
  for (const auto& command : commands)
    if (command.name == name) return &command;
  return nullptr;
}

}  // namespace

// Keeps first-seen order. A repeated key replaces its action in place, so the last line for a key
// wins.
void Keymap::set(const std::string& key, const std::string& action) {
  for (auto& binding : bindings_)
    if (binding.first == key) {
      binding.second = action;
      return;
    }
  bindings_.emplace_back(key, action);
}

std::optional<std::string> Keymap::action_of(const std::string& key) const {
  for (const auto& binding : bindings_)
    if (binding.first == key) return binding.second;
  return std::nullopt;
}

Keymap parse_keymap(std::istream& in) {
  Keymap keymap;
  std::string line;
  while (std::getline(in, line)) {
    const std::string stripped = strip(line);
    const auto equals = stripped.find('=');
    // Comments and lines without '=' are skipped. The split is at the first '=', so "a = b=c"
    // binds a to "b=c".
    if (equals == std::string::npos || stripped.starts_with('#')) continue;
    keymap.set(strip(std::string_view(stripped).substr(0, equals)),
               strip(std::string_view(stripped).substr(equals + 1)));
  }
  return keymap;
}

Keymap load_keymap_file(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  std::ifstream in(path);
  if (!in) return {};
  return parse_keymap(in);
}

bool valid_keymap_name(const std::string& name) {
  // Rejects an empty name, a leading dot, any slash or backslash, "..", and control characters, so
  // the name stays a plain file inside the keymaps folder.
  if (name.empty() || name.starts_with('.')) return false;
  if (name.find_first_of("/\\") != std::string::npos || name.find("..") != std::string::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

Keymap load_default_keymap(const KeymapFolders& folders) {
  std::vector<std::filesystem::path> paths;
  // Data is searched before config here; custom keymaps below use the reverse order.
  if (!folders.data.empty()) paths.push_back(folders.data / "keymaps" / "default.keymap");
  if (!folders.config.empty()) paths.push_back(folders.config / "keymaps" / "default.keymap");
  return first_non_empty(paths);
}

Keymap load_custom_keymap(const KeymapFolders& folders, const std::string& name) {
  if (!valid_keymap_name(name)) return {};
  const std::string file = name + ".keymap";
  std::vector<std::filesystem::path> paths;
  if (!folders.config.empty()) paths.push_back(folders.config / "keymaps" / file);
  if (!folders.data.empty()) paths.push_back(folders.data / "keymaps" / file);
  return first_non_empty(paths);
}

Keymap merge_keymaps(const Keymap& base, const Keymap& custom) {
  // An action the custom keymap binds is dropped from the base under every key, so it moves rather
  // than gains a second key. A base ctrl+a=like with a custom ctrl+b=like leaves only ctrl+b.
  std::set<std::string> moved;
  for (const auto& binding : custom.bindings()) moved.insert(binding.second);
  Keymap result;
  for (const auto& [key, action] : base.bindings())
    if (!moved.contains(action)) result.set(key, action);
  for (const auto& [key, action] : custom.bindings()) result.set(key, action);
  return result;
}

Keymap keymap_in_force(const KeymapFolders& folders, const std::string& keymap_preference) {
  Keymap base = load_default_keymap(folders);
  // An empty preference, "default", or a custom keymap that can't be loaded all give the default
  // alone.
  if (keymap_preference.empty() || keymap_preference == "default") return base;
  Keymap custom = load_custom_keymap(folders, keymap_preference);
  if (custom.empty()) return base;
  return merge_keymaps(base, custom);
}

std::optional<HotkeyCommand> resolve_action(const CommandSet& commands, const std::string& action) {
  if (action.empty()) return std::nullopt;
  // Window commands are tried by the bare action, then with "on" and "On" in front, so
  // "LikeToggle" finds "OnLikeToggle". Invisible commands match the bare name only.
  for (const std::string& name : {action, "on" + action, "On" + action})
    if (const NamedCommand* hit = find_named(commands.window, name); hit && hit->run)
      return HotkeyCommand("MainGui." + hit->name, hit->run, commands.owner);
  if (const NamedCommand* hit = find_named(commands.invisible, action); hit && hit->run)
    return HotkeyCommand("invisible_interface." + hit->name, hit->run, commands.owner);
  return std::nullopt;
}

bool register_key(KeyboardHandler& registry, const CommandSet& commands, const std::string& key,
                  const std::string& action, bool reg) {
  auto command = resolve_action(commands, action);
  if (!command) return false;
  // Registry refusals become false, so one bad binding doesn't stop the rest of the keymap.
  try {
    if (reg)
      registry.register_key(key, std::move(*command));
    else
      registry.unregister_key(key, *command);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void KeymapBinding::register_keys(KeyboardHandler& registry, const CommandSet& commands, Keymap keymap) {
  on_ = true;
  registered_ = std::move(keymap);
  for (const auto& [key, action] : registered_->bindings()) register_key(registry, commands, key, action);
}

void KeymapBinding::unregister_keys(KeyboardHandler& registry, const CommandSet& commands,
                                    const Keymap& fallback) {
  on_ = false;
  // Unbinds what register_keys stored, or the fallback when nothing is stored. Each action is
  // resolved again, so its owner and description must match the ones bound.
  const Keymap keymap = registered_ ? *registered_ : fallback;
  for (const auto& [key, action] : keymap.bindings()) register_key(registry, commands, key, action, false);
  registered_.reset();
}

}  // namespace quelto
