#include "gui/menu_keys.h"

#include <gdk/gdk.h>
#include <wx/accel.h>
#include <wx/event.h>

#include <cctype>

namespace quelto {

namespace {

// The physical key that gives `character` without Shift, in the first
// group of the current layout; 0 when the keyboard has none.
unsigned unshifted_key_of(int character) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return 0;
  GdkKeymapKey* keys = nullptr;
  gint count = 0;
  if (!gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display),
                                         gdk_unicode_to_keyval(static_cast<guint32>(character)), &keys,
                                         &count))
    return 0;
  unsigned found = 0;
  for (gint i = 0; i < count && !found; ++i)
    if (keys[i].group == 0 && keys[i].level == 0) found = keys[i].keycode;
  g_free(keys);
  return found;
}

}  // namespace

void MenuKeys::add(const std::string& accelerator, int id) {
  wxAcceleratorEntry parsed;
  if (!parsed.FromString(wxString::FromUTF8(accelerator))) return;
  const int flags = parsed.GetFlags();
  Entry entry;
  entry.control = (flags & wxACCEL_CTRL) != 0;
  entry.alt = (flags & wxACCEL_ALT) != 0;
  entry.shift = (flags & wxACCEL_SHIFT) != 0;
  entry.id = id;
  const int key = parsed.GetKeyCode();
  if (entry.shift && key > 0 && key < 128 && std::ispunct(key)) {
    entry.hardware_code = unshifted_key_of(key);
    if (entry.hardware_code == 0) return;
  } else {
    entry.key_code = key;
  }
  entries_.push_back(entry);
}

int MenuKeys::command_for(const wxKeyEvent& event) const {
  return matching(event.GetKeyCode(), event.GetRawKeyFlags(), event.ControlDown(), event.AltDown(),
                  event.ShiftDown());
}

int MenuKeys::command_for_key(unsigned keyval, unsigned state) const {
  // The keys the lists take for themselves; others have no use here yet.
  int key_code = 0;
  switch (keyval) {
    case GDK_KEY_Return:
    case GDK_KEY_ISO_Enter:
      key_code = WXK_RETURN;
      break;
    case GDK_KEY_KP_Enter:
      key_code = WXK_NUMPAD_ENTER;
      break;
    default:
      return 0;
  }
  // A Super or Hyper key held down makes it another key than any of ours.
  if (state & (GDK_SUPER_MASK | GDK_HYPER_MASK | GDK_META_MASK)) return 0;
  return matching(key_code, 0, (state & GDK_CONTROL_MASK) != 0, (state & GDK_MOD1_MASK) != 0,
                  (state & GDK_SHIFT_MASK) != 0);
}

int MenuKeys::matching(int key_code, unsigned hardware_code, bool control, bool alt, bool shift) const {
  for (const auto& entry : entries_) {
    if (control != entry.control || alt != entry.alt || shift != entry.shift) continue;
    const bool same_key =
        entry.key_code != 0 ? key_code == entry.key_code : hardware_code == entry.hardware_code;
    if (same_key) return entry.id;
  }
  return 0;
}

}  // namespace quelto
