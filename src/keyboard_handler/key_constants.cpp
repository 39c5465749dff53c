/*
 * Builds the two lookup tables that key strings are translated through: modifier names to mask
 * bits, and key names to Windows virtual-key codes. Each table is a function-local static, built
 * on the first call and then shared read-only.
 */
#include "keyboard_handler/key_constants.h"

namespace quelto::key_constants {

const std::map<std::string, int>& modifiers() {
  // The values are distinct bits, so parse_key can OR them: control plus shift gives 6.
  static const std::map<std::string, int> kTable{{"alt", 1}, {"control", 2}, {"shift", 4}, {"win", 8}};
  return kTable;
}

namespace {

std::map<std::string, int> make_keys() {
  // Several names share a code, such as prior and pageup, so a lookup by either gives the same
  // key.
  std::map<std::string, int> t{
      {"lbutton", 0x01},
      {"rbutton", 0x02},
      {"cancel", 0x03},
      {"mbutton", 0x04},
      {"xbutton1", 0x05},
      {"xbutton2", 0x06},
      {"back", 0x08},
      {"tab", 0x09},
      {"clear", 0x0C},
      {"return", 0x0D},
      {"shift", 0x10},
      {"control", 0x11},
      {"menu", 0x12},
      {"pause", 0x13},
      {"capital", 0x14},
      {"kana", 0x15},
      {"hangeul", 0x15},
      {"hangul", 0x15},
      {"junja", 0x17},
      {"final", 0x18},
      {"hanja", 0x19},
      {"kanji", 0x19},
      {"escape", 0x1B},
      {"convert", 0x1C},
      {"nonconvert", 0x1D},
      {"accept", 0x1E},
      {"modechange", 0x1F},
      {"space", 0x20},
      {"prior", 0x21},
      {"pageup", 0x21},
      {"next", 0x22},
      {"pagedown", 0x22},
      {"end", 0x23},
      {"home", 0x24},
      {"left", 0x25},
      {"up", 0x26},
      {"right", 0x27},
      {"down", 0x28},
      {"select", 0x29},
      {"print", 0x2A},
      {"execute", 0x2B},
      {"snapshot", 0x2C},
      {"insert", 0x2D},
      {"delete", 0x2E},
      {"help", 0x2F},
      {"lwin", 0x5B},
      {"rwin", 0x5C},
      {"apps", 0x5D},
      {"multiply", 0x6A},
      {"add", 0x6B},
      {"separator", 0x6C},
      {"subtract", 0x6D},
      {"decimal", 0x6E},
      {"divide", 0x6F},
      {"numlock", 0x90},
      {"scroll", 0x91},
      {"lshift", 0xA0},
      {"rshift", 0xA1},
      {"lcontrol", 0xA2},
      {"rcontrol", 0xA3},
      {"lmenu", 0xA4},
      {"rmenu", 0xA5},
      {"browser_back", 0xA6},
      {"browser_forward", 0xA7},
      {"volume_mute", 0xAD},
      {"volume_down", 0xAE},
      {"volume_up", 0xAF},
      {"media_next_track", 0xB0},
      {"media_prev_track", 0xB1},
      {"media_play_pause", 0xB3},
      {"processkey", 0xE5},
      {"attn", 0xF6},
      {"crsel", 0xF7},
      {"exsel", 0xF8},
      {"ereof", 0xF9},
      {"play", 0xFA},
      {"zoom", 0xFB},
      {"noname", 0xFC},
      {"pa1", 0xFD},
      {"oem_clear", 0xFE},
      // Punctuation: the codes of the keys that type them on a US layout.
      {";", 0xBA},
      {"=", 0xBB},
      {"-", 0xBD},
      {"/", 0xBF},
      {"[", 0xDB},
      {"\\", 0xDC},
      {"]", 0xDD},
      {"'", 0xDE},
  };
  // Generated ranges: numpad0 to numpad9 become 0x60 to 0x69, and f1 to f24 become 0x70 to 0x87,
  // since 0x6F + 1 is 0x70.
  for (int n = 0; n <= 9; ++n) t.emplace("numpad" + std::to_string(n), 0x60 + n);
  for (int n = 1; n <= 24; ++n) t.emplace("f" + std::to_string(n), 0x6F + n);
  return t;
}

}  // namespace

const std::map<std::string, int>& keys() {
  // A function-local static is initialized once, even with concurrent first calls, so one table is
  // built and the same one is returned every time.
  static const std::map<std::string, int> kTable = make_keys();
  return kTable;
}

}  // namespace quelto::key_constants
