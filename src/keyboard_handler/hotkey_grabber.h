#pragma once

#include <functional>
#include <memory>
#include <string>

typedef struct _GdkDisplay GdkDisplay;

namespace quelto {

// The operating system's side of system-wide hotkeys: grab a key
// combination under an id, release it, and report presses of it. The
// registry talks only to this, so tests can put a fake in its place.
class HotkeyGrabber {
 public:
  using PressHandler = std::function<void(int id)>;

  virtual ~HotkeyGrabber() = default;
  // Grabs the combination for the whole desktop. `modifiers` is the
  // registry's mask (1 alt, 2 control, 4 shift, 8 win) and `keycode` a
  // Windows virtual-key code. False when the system refused it: the keys
  // are held by another program (or under another id), the key does not
  // exist on this keyboard, or this session has no system-wide keys.
  virtual bool grab(int id, int modifiers, int keycode) = 0;
  // Lets go of what `id` holds; nothing happens for an id holding nothing.
  virtual void release(int id) = 0;
  // Where presses go, on the GUI thread, with the id of the combination.
  virtual void set_press_handler(PressHandler handler) = 0;
};

// Says a text aloud through the screen reader.
using Announcer = std::function<void(const std::string& text)>;

// Said once per run when this desktop session can't give system-wide keys.
inline constexpr const char* kHotkeysUnavailableMessage =
    "System-wide keys are not available in this desktop session.";

// The grabber for this session: the X11 one on an X display, else one that
// refuses every grab and tells the user once (standard error and
// `announce`, which is `speak` when not given). `display` is GDK's default
// display when not given.
std::unique_ptr<HotkeyGrabber> make_system_hotkey_grabber(Announcer announce);
std::unique_ptr<HotkeyGrabber> make_system_hotkey_grabber(GdkDisplay* display, Announcer announce);

// Refuses every grab; the first refusal of the run tells the user that the
// session has no system-wide keys.
class UnavailableHotkeyGrabber : public HotkeyGrabber {
 public:
  explicit UnavailableHotkeyGrabber(Announcer announce) : announce_(std::move(announce)) {}
  bool grab(int id, int modifiers, int keycode) override;
  void release(int) override {}
  void set_press_handler(PressHandler) override {}

 private:
  Announcer announce_;
};

namespace detail {
// Tests only: lets the next refusal tell the user again.
void reset_unavailable_notice_for_tests();
}  // namespace detail

}  // namespace quelto
