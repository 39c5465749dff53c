#pragma once

#include <wx/taskbar.h>

#include <string>

class wxMenu;

namespace quelto {

class MainGui;

// The program's icon in the system tray, tooltip "Quelto": a left click
// shows or hides the main window; its menu offers the same and Exit.
class TaskBarIcon : public wxTaskBarIcon {
 public:
  explicit TaskBarIcon(MainGui* frame);

  // A new menu each time the toolkit asks for one (wx owns it).
  wxMenu* CreatePopupMenu() override;
  void on_left_down(wxTaskBarIconEvent& event);
  void on_show_hide();
  // Removes the icon; with `and_exit`, then runs the exit sequence.
  void on_exit(bool and_exit = true);
  void set_icon(const std::string& path = {});

  MainGui* frame;
};

}  // namespace quelto
