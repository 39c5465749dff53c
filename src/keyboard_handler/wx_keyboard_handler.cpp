/*
 * Connects the base registry to system-wide hotkeys. register_key and unregister_key only post a
 * step through post_; on the GUI thread that step updates the base registry, has the grabber grab
 * or release an id, and records it in key_ids and bound_ids_. A press comes back from the grabber
 * as an id and is posted as a step of its own. Every posted step holds a weak reference to self_,
 * which the destructor resets.
 */
#include "keyboard_handler/wx_keyboard_handler.h"

#include <wx/app.h>

#include <cstdio>

#include "keyboard_handler/key_constants.h"

namespace quelto {

// Without an application object there is no event loop to post to, so the step runs at once.
void call_after(std::function<void()> step) {
  if (wxTheApp)
    wxTheApp->CallAfter(std::move(step));
  else
    step();
}

WXKeyboardHandler::WXKeyboardHandler(wxWindow* parent_window, std::unique_ptr<HotkeyGrabber> grabber,
                                     Dispatcher post, Announcer announce)
    : parent(parent_window),
      grabber_(grabber ? std::move(grabber) : make_system_hotkey_grabber(std::move(announce))),
      post_(post ? std::move(post) : Dispatcher(call_after)),
      self_(std::make_shared<WXKeyboardHandler*>(this)) {
  replacement_mods = key_constants::modifiers();
  replacement_keys = key_constants::keys();
  std::weak_ptr<WXKeyboardHandler*> weak = self_;
  // Presses are handled as a step of their own, after the system's event
  // handling has returned: a command may open a modal window or end the run.
  grabber_->set_press_handler([this, weak](int id) {
    // Only the weak reference goes into the posted step, and the destructor clears this handler
    // before grabber_ is destroyed.
    post_([weak, id] {
      if (auto self = weak.lock()) (*self)->on_press(id);
    });
  });
}

WXKeyboardHandler::~WXKeyboardHandler() {
  grabber_->set_press_handler(nullptr);
  // Expiring self_ makes every step still queued, presses included, return without touching the
  // object.
  self_.reset();
}

void WXKeyboardHandler::queue(std::function<void()> step) {
  std::weak_ptr<WXKeyboardHandler*> weak = self_;
  post_([weak, step = std::move(step)] {
    if (!weak.lock()) return;
    // An exception ends only this step: it is logged with its kind, and later steps still run.
    try {
      step();
    } catch (const KeyboardHandlerError& e) {
      keyboard_handler_logger()->error("KeyboardHandlerError: {}", e.what());
    } catch (const std::invalid_argument& e) {
      keyboard_handler_logger()->error("TypeError: {}", e.what());
    } catch (const std::exception& e) {
      keyboard_handler_logger()->error("Error: {}", e.what());
    }
  });
}

void WXKeyboardHandler::register_key(const std::string& key, HotkeyCommand function) {
  queue(
      [this, key, function = std::move(function)]() mutable { register_key_now(key, std::move(function)); });
}

void WXKeyboardHandler::unregister_key(const std::string& key, const HotkeyCommand& function) {
  queue([this, key, function] { unregister_key_now(key, function); });
}

bool WXKeyboardHandler::register_key_now(const std::string& key, HotkeyCommand function) {
  const std::string description = function.description;
  // The base registry goes first, so a refusal that throws uses no id and grabs nothing.
  BaseWXKeyboardHandler::register_key(key, std::move(function));
  // Ids only grow, so a late press for a released id finds no match in bound_ids_.
  const int id = ++last_id_;
  // A key string that can't be translated stays bound without an id: it can
  // only be unregistered.
  const ParsedKey parsed = parse_key(key);
  const bool taken = grabber_->grab(id, parsed.modifiers, parsed.keycode);
  if (!taken)
    keyboard_handler_logger()->warn("Failed to register hotkey: {} for function {}", key, description);
  bound_ids_.insert(id);
  key_ids[key] = id;
  keyboard_handler_logger()->debug("Registered hotkey: {} for function {}", key, description);
  return taken;
}

void WXKeyboardHandler::unregister_key_now(const std::string& key, const HotkeyCommand& function) {
  BaseWXKeyboardHandler::unregister_key(key, function);
  auto it = key_ids.find(key);
  if (it == key_ids.end()) return;
  const int id = it->second;
  grabber_->release(id);
  bound_ids_.erase(id);
  key_ids.erase(it);
  keyboard_handler_logger()->debug("Unregistered hotkey: {} for function {}", key, function.description);
}

void WXKeyboardHandler::on_press(int id) {
  if (bound_ids_.contains(id)) process_key(id);
}

void WXKeyboardHandler::process_key(int id) {
  // Keys are collected before any command runs, so a command that changes key_ids does not disturb
  // the walk.
  std::vector<std::string> matching;
  for (const auto& [key, key_id] : key_ids)
    if (key_id == id) matching.push_back(key);
  for (const auto& key : matching) handle_key(key);
}

}  // namespace quelto
