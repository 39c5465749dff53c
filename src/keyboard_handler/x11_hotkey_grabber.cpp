/*
 * Provides system-wide hotkeys on X11. The constructor asks the server which modifier bits Alt,
 * Super and NumLock occupy, then installs a GDK filter. grab turns a virtual-key code into an X
 * keycode, grabs it on the root window once per lock variant, and records it in held_ under the
 * caller's id; release undoes exactly those grabs. filter strips the lock bits from each root key
 * press, matches it against held_ and reports the id through on_press_. grab and release trap X
 * errors and sync, so each call knows its outcome before it returns.
 */
#include "keyboard_handler/x11_hotkey_grabber.h"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

namespace quelto {

namespace {

// Turns the void* kept in xdisplay_ back into the Xlib display it holds.
Display* as_x(void* d) {
  return static_cast<Display*>(d);
}

// A press that filter claims is removed, so GDK delivers it no further; every other event
// continues.
GdkFilterReturn gdk_filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<X11HotkeyGrabber*>(data);
  return self->filter(*static_cast<XEvent*>(xevent)) ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

// The modifier bit (Mod1..Mod5) that carries one of the key symbols, or 0.
unsigned int modifier_bit_of(Display* display, std::initializer_list<KeySym> symbols) {
  XModifierKeymap* map = XGetModifierMapping(display);
  if (!map) return 0;
  unsigned int found = 0;
  // Each modifier row holds max_keypermod keycodes, and unused slots are 0. The first row from
  // Mod1 to Mod5 with a key whose unshifted or shifted symbol is listed wins. Mod1MapIndex is 3,
  // so a match there gives 1u << 3, which is Mod1Mask.
  for (int mod = Mod1MapIndex; mod <= Mod5MapIndex && !found; ++mod) {
    for (int k = 0; k < map->max_keypermod && !found; ++k) {
      KeyCode code = map->modifiermap[mod * map->max_keypermod + k];
      if (!code) continue;
      for (KeySym sym : symbols)
        if (XkbKeycodeToKeysym(display, code, 0, 0) == sym || XkbKeycodeToKeysym(display, code, 0, 1) == sym)
          found = 1u << mod;
    }
  }
  // The map from XGetModifierMapping is freed on every path that obtained one.
  XFreeModifiermap(map);
  return found;
}

}  // namespace

unsigned long X11HotkeyGrabber::keysym_for(int vk) {
  // Letters, digits, keypad digits and F1..F24 are contiguous ranges on both sides. For example,
  // 'C' gives XK_a + 2, the symbol c, and 0x72 gives XK_F1 + 2, F3.
  if (vk >= 'A' && vk <= 'Z') return XK_a + (vk - 'A');
  if (vk >= '0' && vk <= '9') return XK_0 + (vk - '0');
  if (vk >= 0x60 && vk <= 0x69) return XK_KP_0 + (vk - 0x60);
  if (vk >= 0x70 && vk <= 0x87) return XK_F1 + (vk - 0x70);
  // Every other code is matched one by one, and any code not listed returns 0, which grab treats
  // as a refusal.
  switch (vk) {
    case 0x03:
      return XK_Cancel;
    case 0x08:
      return XK_BackSpace;
    case 0x09:
      return XK_Tab;
    case 0x0C:
      return XK_Clear;
    case 0x0D:
      return XK_Return;
    case 0x10:
      return XK_Shift_L;
    case 0x11:
      return XK_Control_L;
    case 0x12:
      return XK_Alt_L;
    case 0x13:
      return XK_Pause;
    case 0x14:
      return XK_Caps_Lock;
    case 0x15:
      return XK_Hangul;
    case 0x17:
      return XK_Hangul_Jeonja;
    case 0x19:
      return XK_Hangul_Hanja;
    case 0x1B:
      return XK_Escape;
    case 0x1C:
      return XK_Henkan;
    case 0x1D:
      return XK_Muhenkan;
    case 0x1F:
      return XK_Mode_switch;
    case 0x20:
      return XK_space;
    case 0x21:
      return XK_Prior;
    case 0x22:
      return XK_Next;
    case 0x23:
      return XK_End;
    case 0x24:
      return XK_Home;
    case 0x25:
      return XK_Left;
    case 0x26:
      return XK_Up;
    case 0x27:
      return XK_Right;
    case 0x28:
      return XK_Down;
    case 0x29:
      return XK_Select;
    case 0x2A:
      return XK_Print;
    case 0x2B:
      return XK_Execute;
    case 0x2C:
      return XK_Print;
    case 0x2D:
      return XK_Insert;
    case 0x2E:
      return XK_Delete;
    case 0x2F:
      return XK_Help;
    case 0x5B:
      return XK_Super_L;
    case 0x5C:
      return XK_Super_R;
    case 0x5D:
      return XK_Menu;
    case 0x6A:
      return XK_KP_Multiply;
    case 0x6B:
      return XK_KP_Add;
    case 0x6C:
      return XK_KP_Separator;
    case 0x6D:
      return XK_KP_Subtract;
    case 0x6E:
      return XK_KP_Decimal;
    case 0x6F:
      return XK_KP_Divide;
    case 0x90:
      return XK_Num_Lock;
    case 0x91:
      return XK_Scroll_Lock;
    case 0xA0:
      return XK_Shift_L;
    case 0xA1:
      return XK_Shift_R;
    case 0xA2:
      return XK_Control_L;
    case 0xA3:
      return XK_Control_R;
    case 0xA4:
      return XK_Alt_L;
    case 0xA5:
      return XK_Alt_R;
    case 0xA6:
      return XF86XK_Back;
    case 0xA7:
      return XF86XK_Forward;
    case 0xAD:
      return XF86XK_AudioMute;
    case 0xAE:
      return XF86XK_AudioLowerVolume;
    case 0xAF:
      return XF86XK_AudioRaiseVolume;
    case 0xB0:
      return XF86XK_AudioNext;
    case 0xB1:
      return XF86XK_AudioPrev;
    case 0xB3:
      return XF86XK_AudioPlay;
    case 0xBA:
      return XK_semicolon;
    case 0xBB:
      return XK_equal;
    case 0xBC:
      return XK_comma;
    case 0xBD:
      return XK_minus;
    case 0xBE:
      return XK_period;
    case 0xBF:
      return XK_slash;
    case 0xC0:
      return XK_grave;
    case 0xDB:
      return XK_bracketleft;
    case 0xDC:
      return XK_backslash;
    case 0xDD:
      return XK_bracketright;
    case 0xDE:
      return XK_apostrophe;
    case 0xFA:
      return XF86XK_AudioPlay;
    case 0xFB:
      return XF86XK_ZoomIn;
    default:
      return 0;
  }
}

X11HotkeyGrabber::X11HotkeyGrabber(GdkDisplay* display)
    : display_(display), xdisplay_(GDK_DISPLAY_XDISPLAY(display)), root_(DefaultRootWindow(as_x(xdisplay_))) {
  Display* x = as_x(xdisplay_);
  // Most keyboards put Alt on Mod1, Super on Mod4 and NumLock on Mod2; ask
  // the server all the same, since a user's keyboard map may differ.
  alt_mask_ = modifier_bit_of(x, {XK_Alt_L, XK_Alt_R, XK_Meta_L});
  // A modifier the server does not report falls back to its usual bit, so none of the three masks
  // is ever 0.
  if (!alt_mask_) alt_mask_ = Mod1Mask;
  super_mask_ = modifier_bit_of(x, {XK_Super_L, XK_Super_R});
  if (!super_mask_) super_mask_ = Mod4Mask;
  numlock_mask_ = modifier_bit_of(x, {XK_Num_Lock});
  if (!numlock_mask_) numlock_mask_ = Mod2Mask;
  // A null window installs the filter for all of GDK's events, so root-window presses reach
  // filter; the destructor removes it with the same arguments.
  gdk_window_add_filter(nullptr, gdk_filter, this);
}

X11HotkeyGrabber::~X11HotkeyGrabber() {
  // The filter goes first, so no press is reported while the grabs are being dropped.
  gdk_window_remove_filter(nullptr, gdk_filter, this);
  for (const auto& [id, held] : held_) ungrab(held);
  // No sync follows here, so this flush is what sends the ungrab requests to the server.
  XFlush(as_x(xdisplay_));
}

std::vector<unsigned int> X11HotkeyGrabber::lock_variants() const {
  // The same four variants are used by grab and ungrab, and numlock_mask_ is stripped again in
  // filter.
  return {0u, LockMask, numlock_mask_, LockMask | numlock_mask_};
}

unsigned int X11HotkeyGrabber::x_modifiers_for(int modifiers) const {
  // Bit 1 is Alt, 2 Control, 4 Shift and 8 Super. For example, 5 gives alt_mask_ | ShiftMask,
  // typically Mod1Mask | ShiftMask; higher bits are ignored.
  unsigned int mask = 0;
  if (modifiers & 1) mask |= alt_mask_;
  if (modifiers & 2) mask |= ControlMask;
  if (modifiers & 4) mask |= ShiftMask;
  if (modifiers & 8) mask |= super_mask_;
  return mask;
}

void X11HotkeyGrabber::ungrab(const Held& held) {
  // All four variants are released whether or not each one was granted; grab and release wrap this
  // call in an error trap.
  for (unsigned int lock : lock_variants())
    XUngrabKey(as_x(xdisplay_), static_cast<int>(held.x_keycode), held.x_modifiers | lock, root_);
}

bool X11HotkeyGrabber::grab(int id, int modifiers, int keycode) {
  // An id already in use is refused rather than replaced, so its earlier grab stays as it was.
  if (held_.contains(id)) return false;
  Display* x = as_x(xdisplay_);
  KeySym sym = keysym_for(keycode);
  // A code with no X symbol, or a symbol that no key of the current keyboard map produces, leaves
  // nothing to grab.
  if (!sym) return false;
  KeyCode code = XKeysymToKeycode(x, sym);
  if (!code) return false;
  Held wanted{code, x_modifiers_for(modifiers)};
  // X lets a client grab its own combination twice without complaint; the
  // second binding would silently take the keys from the first.
  for (const auto& [other, held] : held_)
    if (held.x_keycode == wanted.x_keycode && held.x_modifiers == wanted.x_modifiers) return false;

  // Another client holding the keys makes the server answer BadAccess, but
  // only later, asynchronously: trap errors and sync so the answer is known
  // now and GDK's own handler never sees it.
  gdk_x11_display_error_trap_push(display_);
  // Asynchronous pointer and keyboard modes mean that a held hotkey never freezes the server's
  // event processing.
  for (unsigned int lock : lock_variants())
    XGrabKey(x, code, wanted.x_modifiers | lock, root_, True, GrabModeAsync, GrabModeAsync);
  XSync(x, False);
  // A nonzero result means at least one of the four grabs failed. The grabs that succeeded are
  // released under a fresh trap whose errors are dropped, so a combination is held with every lock
  // variant or not at all.
  if (gdk_x11_display_error_trap_pop(display_) != 0) {
    gdk_x11_display_error_trap_push(display_);
    ungrab(wanted);
    XSync(x, False);
    gdk_x11_display_error_trap_pop_ignored(display_);
    return false;
  }
  // The combination is recorded only after all four grabs succeeded.
  held_.emplace(id, wanted);
  return true;
}

void X11HotkeyGrabber::release(int id) {
  auto it = held_.find(id);
  if (it == held_.end()) return;
  // The ungrab is synced inside a trap so any error it draws is consumed here; the id is forgotten
  // whatever the answer.
  gdk_x11_display_error_trap_push(display_);
  ungrab(it->second);
  XSync(as_x(xdisplay_), False);
  gdk_x11_display_error_trap_pop_ignored(display_);
  held_.erase(it);
}

bool X11HotkeyGrabber::filter(const XEvent& event) {
  // Only key presses on the grabbed root window are considered; releases and other events pass on.
  if (event.type != KeyPress || event.xkey.root != root_) return false;
  const unsigned int relevant =
      ShiftMask | ControlMask | Mod1Mask | Mod2Mask | Mod3Mask | Mod4Mask | Mod5Mask;
  // LockMask is already outside relevant, and NumLock's bit is removed too. For example,
  // Ctrl+Shift pressed with NumLock on Mod2 reads as ControlMask | ShiftMask and matches the grab
  // made for it.
  const unsigned int state = event.xkey.state & relevant & ~(LockMask | numlock_mask_);
  for (const auto& [id, held] : held_) {
    if (held.x_keycode == event.xkey.keycode && held.x_modifiers == state) {
      // The press is claimed even without a handler, and only the first matching id is reported.
      if (on_press_) on_press_(id);
      return true;
    }
  }
  return false;
}

}  // namespace quelto
