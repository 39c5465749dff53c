#pragma once

#include <string>
#include <vector>

class wxKeyEvent;

namespace quelto {

// Menu accelerators the keyboard cannot type as written: Shift with a
// punctuation key ("Ctrl+Shift+;"). Shift turns the key into another
// character (a colon on most layouts), so the toolkit's own matching never
// sees the accelerator's key. These are matched here by the physical key
// that carries the written character on the current layout.
class ShiftedAccelerators {
 public:
  // Keeps `accelerator` (wx notation) for command `id` when it is Shift
  // with a punctuation key that the keyboard has.
  void add(const std::string& accelerator, int id);
  // The command a key-down event stands for, or 0.
  int command_for(const wxKeyEvent& event) const;
  bool empty() const { return entries_.empty(); }

 private:
  struct Entry {
    unsigned hardware_code = 0;
    bool control = false;
    bool alt = false;
    int id = 0;
  };
  std::vector<Entry> entries_;
};

}  // namespace quelto
