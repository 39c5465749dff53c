#pragma once

#include <map>
#include <string>

// The names a key string may use, with the values the hotkey registry works
// in: modifier flags as wx defines them (wxMOD_ALT, wxMOD_CONTROL,
// wxMOD_SHIFT, wxMOD_WIN) and Windows virtual-key codes for keys. Keymap
// files written on Windows use the same names, so the codes stay Windows
// codes on every system; the X11 grabber translates them to key symbols.
namespace quelto::key_constants {

// "alt" 1, "control" 2, "shift" 4, "win" 8.
const std::map<std::string, int>& modifiers();

// 122 key names, each with its Windows virtual-key code: the VK_ constants
// in lower case without their prefix, "pageup" and "pagedown", and the
// punctuation keys of a United States layout.
const std::map<std::string, int>& keys();

}  // namespace quelto::key_constants
