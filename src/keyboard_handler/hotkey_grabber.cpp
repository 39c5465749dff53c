/*
 * Chooses the hotkey grabber for the session and implements the refusing one. An X11 GDK display
 * gets the X11 grabber. A null or non-X11 display gets UnavailableHotkeyGrabber, whose first
 * refusal in the process writes the notice to standard error and hands it to the announcer.
 */
#include "keyboard_handler/hotkey_grabber.h"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <atomic>
#include <cstdio>

#include "base/speech.h"
#include "keyboard_handler/x11_hotkey_grabber.h"

namespace quelto {

namespace {
std::atomic<bool> unavailable_told{false};
}

bool UnavailableHotkeyGrabber::grab(int, int, int) {
  // exchange lets only the first caller, across every refusing grabber, see false and tell the
  // user; later grabs just return false.
  if (!unavailable_told.exchange(true)) {
    std::fprintf(stderr, "%s\n", kHotkeysUnavailableMessage);
    std::fflush(stderr);
    if (announce_) announce_(kHotkeysUnavailableMessage);
  }
  return false;
}

std::unique_ptr<HotkeyGrabber> make_system_hotkey_grabber(Announcer announce) {
  return make_system_hotkey_grabber(gdk_display_get_default(), std::move(announce));
}

std::unique_ptr<HotkeyGrabber> make_system_hotkey_grabber(GdkDisplay* display, Announcer announce) {
  if (display && GDK_IS_X11_DISPLAY(display)) return std::make_unique<X11HotkeyGrabber>(display);
  if (!announce) announce = [](const std::string& text) { speak(text); };
  return std::make_unique<UnavailableHotkeyGrabber>(std::move(announce));
}

namespace detail {
void reset_unavailable_notice_for_tests() {
  unavailable_told = false;
}
}  // namespace detail

}  // namespace quelto
