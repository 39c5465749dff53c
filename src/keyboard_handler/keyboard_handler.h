#pragma once

#include <spdlog/logger.h>

#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace quelto {

// The registry's refusal: a key string already bound, not bound, bound to
// another command, or naming a key that does not exist.
class KeyboardHandlerError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command a hotkey runs. Two commands are the same when they name the same
// handler (`description`) of the same object (`owner`): that is how an
// unbinding proves it undoes its own binding and not somebody else's.
struct HotkeyCommand {
  HotkeyCommand() = default;
  HotkeyCommand(std::string description, std::function<void()> run, const void* owner = nullptr)
      : description(std::move(description)), run(std::move(run)), owner(owner) {}

  // How log lines name the command, such as "MainGui.ToggleWindow".
  std::string description;
  std::function<void()> run;
  const void* owner = nullptr;

  bool callable() const { return static_cast<bool>(run); }
  bool same_as(const HotkeyCommand& other) const {
    return owner == other.owner && description == other.description;
  }
};

// A command that calls `method` on `object`, named "<name>".
template <class T>
HotkeyCommand bind_command(T* object, std::string name, void (T::*method)()) {
  return HotkeyCommand(
      std::move(name), [object, method] { (object->*method)(); }, object);
}

// The modifier mask and the key code of a key string.
struct ParsedKey {
  int modifiers = 0;
  int keycode = 0;
  bool operator==(const ParsedKey&) const = default;
};

// The registry's own logger "keyboard_handler". It is not part of the
// program's log tree: warnings and errors go to standard error as their bare
// message, nothing reaches quelto.log, and debug lines are dropped unless a
// test or a diagnostic adds an output of its own.
std::shared_ptr<spdlog::logger> keyboard_handler_logger();

// The text in quotes the way error messages show a key name: 'name', or
// "name" when it holds a single quote and no double quote.
std::string quoted_key_name(const std::string& text);

// The platform-neutral registry: key strings, exactly as written, mapped to
// commands. It carries out each step at once and throws on refusal; the wx
// registry below queues these steps to the GUI thread.
class KeyboardHandler {
 public:
  virtual ~KeyboardHandler() = default;

  // Binds the key string to the command. Throws KeyboardHandlerError when
  // the key string is bound already and std::invalid_argument when the
  // command can't be called; nothing changes then.
  virtual void register_key(const std::string& key, HotkeyCommand function);
  // Removes the binding. Throws KeyboardHandlerError when the key string is
  // not bound or bound to another command; nothing changes then.
  virtual void unregister_key(const std::string& key, const HotkeyCommand& function);
  // Runs the command bound to the key string; an unbound key is ignored.
  void handle_key(const std::string& key);

  std::map<std::string, HotkeyCommand> active_keys;
  // Filled by the subclasses that translate key strings.
  std::map<std::string, int> replacement_mods;
  std::map<std::string, int> replacement_keys;
};

// Key-string translation over the two tables.
class BaseWXKeyboardHandler : public KeyboardHandler {
 public:
  // "control+win+shift+t" -> {14, 84}: every part but the last ORed into the
  // modifier mask, the last part as the key code. Throws KeyboardHandlerError
  // naming the first part that can't be translated.
  ParsedKey parse_key(const std::string& keystroke, const std::string& separator = "+") const;
  // One part: a modifier name, a key name, a single letter or digit (its
  // upper-case character code), or one of "," "." "`" (the codes of the keys
  // that type them on a US layout).
  int keycode_from_key(const std::string& key) const;
};

}  // namespace quelto
