/*
 * Matches Shift with punctuation accelerators by physical key, using the GDK keymap. add parses wx
 * notation, keeps only Shift with ASCII punctuation, and stores the keycode that gives the
 * character without Shift in group 0, together with the Ctrl and Alt state. command_for compares a
 * Shift key event's raw hardware code and modifiers with the stored entries in order.
 */
#include "gui/shifted_accelerators.h"

#include <gdk/gdk.h>
#include <wx/accel.h>
#include <wx/event.h>

#include <cctype>

namespace quelto {

void ShiftedAccelerators::add(const std::string& accelerator, int id) {
  wxAcceleratorEntry entry;
  if (!entry.FromString(wxString::FromUTF8(accelerator))) return;
  const int flags = entry.GetFlags();
  const int key = entry.GetKeyCode();
  // "Ctrl+Shift+;" passes; "Ctrl+Shift+A" is dropped because 'A' is not punctuation.
  if (!(flags & wxACCEL_SHIFT) || key <= 0 || key >= 128 || !std::ispunct(key)) return;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), gdk_unicode_to_keyval(key), &keys,
                                         &count))
    return;
  for (gint i = 0; i < count; ++i) {
    // The key that gives the character without Shift, in the first group.
    if (keys[i].group == 0 && keys[i].level == 0) {
      // The first level-0 entry wins; when there is none, nothing is stored.
      entries_.push_back({keys[i].keycode, (flags & wxACCEL_CTRL) != 0, (flags & wxACCEL_ALT) != 0, id});
      break;
    }
  }
  g_free(keys);
}

int ShiftedAccelerators::command_for(const wxKeyEvent& event) const {
  if (!event.ShiftDown()) return 0;
  // Ctrl and Alt must match exactly, so Ctrl+Alt+Shift does not fire an entry stored for
  // Ctrl+Shift.
  for (const auto& entry : entries_)
    if (event.GetRawKeyFlags() == entry.hardware_code && event.ControlDown() == entry.control &&
        event.AltDown() == entry.alt)
      return entry.id;
  return 0;
}

}  // namespace quelto
