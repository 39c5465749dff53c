#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "keyboard_handler/hotkey_grabber.h"
#include "keyboard_handler/keyboard_handler.h"

class wxWindow;

namespace quelto {

// Runs a step later on the GUI thread, in the order steps were posted.
using Dispatcher = std::function<void(std::function<void()>)>;

// Posts the step to the GUI thread with wx's call-after facility and returns
// at once. Steps posted before the event loop runs are carried out when it
// starts. Without a wx application (no GUI thread at all) the step runs at
// once on the calling thread.
void call_after(std::function<void()> step);

// The registry the main window owns. register_key and unregister_key may be
// called from any thread: they queue their step to the GUI thread and return
// at once, with no result and no error. A refusal inside a step is written to
// standard error and the program carries on.
class WXKeyboardHandler : public BaseWXKeyboardHandler {
 public:
  // `parent` is the window the hotkeys belong to. The grabber defaults to the
  // system's (X11, or none on Wayland), whose one-time notice is spoken by
  // `announce` (`speak` when not given); `post` defaults to call_after.
  explicit WXKeyboardHandler(wxWindow* parent, std::unique_ptr<HotkeyGrabber> grabber = nullptr,
                             Dispatcher post = nullptr, Announcer announce = nullptr);
  ~WXKeyboardHandler() override;
  WXKeyboardHandler(const WXKeyboardHandler&) = delete;
  WXKeyboardHandler& operator=(const WXKeyboardHandler&) = delete;

  void register_key(const std::string& key, HotkeyCommand function) override;
  void unregister_key(const std::string& key, const HotkeyCommand& function) override;

  // The queued steps themselves, on the GUI thread. Refusals throw.
  // register_key_now answers whether the system took the hotkey.
  bool register_key_now(const std::string& key, HotkeyCommand function);
  void unregister_key_now(const std::string& key, const HotkeyCommand& function);

  // A press of the registration `id`: runs the command of the key string
  // that holds it.
  void process_key(int id);

  wxWindow* parent;
  std::map<std::string, int> key_ids;

 private:
  void queue(std::function<void()> step);
  void on_press(int id);

  std::unique_ptr<HotkeyGrabber> grabber_;
  Dispatcher post_;
  // Ids whose presses reach process_key.
  std::set<int> bound_ids_;
  int last_id_ = 0;
  // Steps still queued when the registry is gone must find out and do nothing.
  std::shared_ptr<WXKeyboardHandler*> self_;
};

}  // namespace quelto
