#pragma once

#include <map>
#include <vector>

#include "keyboard_handler/hotkey_grabber.h"

typedef union _XEvent XEvent;

namespace quelto {

// System-wide hotkeys on X11: passive key grabs on the root window of GDK's
// X display, with presses picked out of GDK's event stream by a filter, so
// they arrive on the GUI thread like any other event. Each combination is
// also grabbed with NumLock and CapsLock on, since X counts those locks as
// modifiers and the keys would otherwise stop working while a lock is on.
class X11HotkeyGrabber : public HotkeyGrabber {
 public:
  explicit X11HotkeyGrabber(GdkDisplay* display);
  ~X11HotkeyGrabber() override;
  X11HotkeyGrabber(const X11HotkeyGrabber&) = delete;
  X11HotkeyGrabber& operator=(const X11HotkeyGrabber&) = delete;

  bool grab(int id, int modifiers, int keycode) override;
  void release(int id) override;
  void set_press_handler(PressHandler handler) override { on_press_ = std::move(handler); }

  // The X key symbol that a Windows virtual-key code stands for, or 0 when
  // there is none (mouse buttons, keys X has no symbol for).
  static unsigned long keysym_for(int virtual_key);

  // GDK's event filter; public only so the C callback can reach it.
  bool filter(const XEvent& event);

 private:
  struct Held {
    unsigned int x_keycode;
    unsigned int x_modifiers;
  };
  std::vector<unsigned int> lock_variants() const;
  unsigned int x_modifiers_for(int modifiers) const;
  void ungrab(const Held& held);

  GdkDisplay* display_;
  void* xdisplay_;  // Display*
  unsigned long root_;
  unsigned int alt_mask_;
  unsigned int super_mask_;
  unsigned int numlock_mask_;
  std::map<int, Held> held_;
  PressHandler on_press_;
};

}  // namespace quelto
