// The main window's command that opens the global options dialog.

#include "gui/global_options_gui.h"
#include "gui/main_window.h"

namespace quelto {

void MainGui::on_options() {
  // Each command opens a dialog of its own; it is not registered with the
  // main window.
  auto* dialog = new GlobalOptionsGui();
  dialog->Show();
}

}  // namespace quelto
