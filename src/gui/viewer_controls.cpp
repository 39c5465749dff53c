#include "gui/viewer_controls.h"

#include <wx/listbox.h>

#include "gui/main_window.h"

namespace quelto {

void MainWindowFocus::remember() {
  list_ = nullptr;
  if (!window) return;
  wxWindow* focused = wxWindow::FindFocus();
  if (focused && (focused == window->list || focused == window->list2)) list_ = focused;
}

void MainWindowFocus::give_back() const {
  // Compared with the main window's lists of now, never used on its own: the
  // window may have gone since.
  if (!list_ || !window || !window->IsShown()) return;
  if (list_ == window->list || list_ == window->list2) list_->SetFocus();
}

}  // namespace quelto
