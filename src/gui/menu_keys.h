#pragma once

#include <string>
#include <vector>

class wxKeyEvent;

namespace quelto {

// The menu bar's accelerators, matched by the main window itself before
// the focused control sees the key. GTK's own matching loses two kinds:
// keys a focused list takes for itself (Ctrl+Up, Ctrl+N: the tree view
// moves its cursor or searches), and Shift with a punctuation key
// ("Ctrl+Shift+;"), which the keyboard turns into another character (a
// colon on most layouts); those are matched by the physical key that
// carries the written character on the current layout.
class MenuKeys {
 public:
  // Keeps `accelerator` (wx notation) for command `id`.
  void add(const std::string& accelerator, int id);
  // The command a key-down event stands for, or 0.
  int command_for(const wxKeyEvent& event) const;
  // The same for a toolkit key press: its key value and modifier state, as
  // GDK gives them.
  int command_for_key(unsigned keyval, unsigned state) const;
  bool empty() const { return entries_.empty(); }

 private:
  struct Entry {
    int key_code = 0;            // wx key code; 0 when matched by hardware code
    unsigned hardware_code = 0;  // for Shift with punctuation
    bool control = false;
    bool alt = false;
    bool shift = false;
    int id = 0;
  };
  int matching(int key_code, unsigned hardware_code, bool control, bool alt, bool shift) const;
  std::vector<Entry> entries_;
};

}  // namespace quelto
