#pragma once

#include <wx/button.h>
#include <wx/gdicmn.h>
#include <wx/sizer.h>

#include <string>

#include "gui/accessibility.h"

namespace quelto {

// What the post, user and notification viewers build alike.

// The size of the viewers' multi-line text fields.
inline const wxSize kViewerTextBoxSize(800, 600);

// A button in the viewer's row, named by its label without the mnemonic.
inline wxButton* add_viewer_button(wxWindow* panel, wxBoxSizer* box, const std::string& label,
                                   int id = wxID_ANY) {
  auto* button = new wxButton(panel, id, wxString::FromUTF8(label.data(), label.size()));
  set_accessible_name(button, label_without_mnemonic(label));
  box->Add(button, 0, wxALL, 10);
  return button;
}

}  // namespace quelto

namespace quelto {

// The main window's list the keyboard was in when a viewer opened. Closing
// the viewer gives that list the focus back, on the row it still has
// selected, so the reader goes on from the item they opened. A viewer opened
// from another window (a viewer over a viewer) remembers nothing and leaves
// the focus to the toolkit, which returns to the window underneath.
class MainWindowFocus {
 public:
  // Call while the opener still has the focus (before the viewer takes it).
  void remember();
  void give_back() const;

 private:
  wxWindow* list_ = nullptr;
};

}  // namespace quelto
