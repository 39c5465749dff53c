#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keyboard_handler/keyboard_handler.h"

namespace quelto {

// Key strings mapped to action names, in the order keys were first entered
// (the order they are bound in). Entering a key again replaces its action
// and keeps its place.
class Keymap {
 public:
  using Binding = std::pair<std::string, std::string>;  // key string, action name

  void set(const std::string& key, const std::string& action);
  const std::vector<Binding>& bindings() const { return bindings_; }
  bool empty() const { return bindings_.empty(); }
  std::size_t size() const { return bindings_.size(); }
  // The action bound to the key, or nothing.
  std::optional<std::string> action_of(const std::string& key) const;
  bool operator==(const Keymap&) const = default;

 private:
  std::vector<Binding> bindings_;
};

// One keymap file's text: each line stripped; a line without "=" or one
// that starts with "#" is skipped; otherwise the stripped part before the
// first "=" is the key string and the stripped rest the action name (a
// second "=" belongs to the action). A key given an empty action binds
// nothing, so a custom keymap can free a key of the default one.
Keymap parse_keymap(std::istream& in);
// The keymap of one file: empty when it is missing; a read that fails
// keeps the lines read before it.
Keymap load_keymap_file(const std::filesystem::path& path);

// Whether a keymap name is a bare file name: not empty, no "/" or "\",
// no "..", not starting with "." and no control character. Any other
// name is refused, so a keymap is never read from outside the two
// keymap folders.
bool valid_keymap_name(const std::string& name);

// Where keymaps are looked for: the program's shipped data (`keymaps/`
// beside the executable) and the configuration folder. The folder the
// program was started in is never looked at.
struct KeymapFolders {
  std::filesystem::path data;    // the program's data folder
  std::filesystem::path config;  // the configuration folder
};

// The default keymap: keymaps/default.keymap of the data folder, else of
// the configuration folder (the first that yields a binding).
Keymap load_default_keymap(const KeymapFolders& folders);
// The custom keymap `name`: keymaps/<name>.keymap of the configuration
// folder, else of the data folder; empty for a refused name.
Keymap load_custom_keymap(const KeymapFolders& folders, const std::string& name);
// The custom keymap laid over the default one: default bindings whose
// action the custom keymap binds anywhere are dropped; custom bindings then
// replace the action of a key already present in its place, and new keys
// come at the end.
Keymap merge_keymaps(const Keymap& base, const Keymap& custom);
// The keymap in force for the preference `keymap` (empty or "default":
// the default keymap alone).
Keymap keymap_in_force(const KeymapFolders& folders, const std::string& keymap_preference);

// A named command a keymap can reach.
struct NamedCommand {
  std::string name;
  std::function<void()> run;
};

// What action names resolve to: the window commands (by their handler
// names), then the invisible interface's commands. `owner` names the
// object the commands act on (the registry compares it on unbinding).
struct CommandSet {
  std::vector<NamedCommand> window;
  std::vector<NamedCommand> invisible;
  const void* owner = nullptr;
};

// The command an action name reaches: the first of a window command named
// exactly `action`, "on" + action, "On" + action, and an invisible command
// named exactly `action`; the comparisons are exact. Nothing when none
// matches. The command is described as "MainGui.<name>" or
// "invisible_interface.<name>".
std::optional<HotkeyCommand> resolve_action(const CommandSet& commands, const std::string& action);

// Asks the registry to bind (`reg`) or unbind `key` to what `action`
// resolves to. False when the action resolves to nothing or placing the
// request failed; true once it is placed (the registry carries it out later).
bool register_key(KeyboardHandler& registry, const CommandSet& commands, const std::string& key,
                  const std::string& action, bool reg = true);

// The keymap hotkeys switched on and off as one: what was bound is kept so
// that exactly those bindings are undone, even after the files changed.
class KeymapBinding {
 public:
  // Binds every key of `keymap` in order; the results are not looked at.
  void register_keys(KeyboardHandler& registry, const CommandSet& commands, Keymap keymap);
  // Unbinds what register_keys bound (`fallback` when nothing was kept).
  void unregister_keys(KeyboardHandler& registry, const CommandSet& commands, const Keymap& fallback);
  bool on() const { return on_; }
  const std::optional<Keymap>& registered() const { return registered_; }

 private:
  bool on_ = false;
  std::optional<Keymap> registered_;
};

}  // namespace quelto
