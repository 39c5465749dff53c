#pragma once

#include <functional>
#include <string>
#include <vector>

namespace quelto {

class MainGui;

// One item of the main window's menu bar. An empty label is a separator.
struct MainMenuItem {
  std::string label;        // with its mnemonic, as shown
  std::string accelerator;  // wx notation ("Ctrl+Shift+W"); empty for none
  std::string help;
  std::string handler;  // the command's name ("OnHideWindow")
  std::function<void(MainGui&)> run;
  int standard_id = 0;  // wx's own id (Exit), else 0 for a fresh one
};

struct MainMenu {
  std::string title;
  std::vector<MainMenuItem> items;
};

// The menu bar, left to right, each menu's items in order. A command whose
// window does not exist yet is not on the bar (no item that does nothing),
// and a menu left without items is not shown.
const std::vector<MainMenu>& main_menus();

}  // namespace quelto
