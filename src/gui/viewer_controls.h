#pragma once

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/gdicmn.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <string>

#include "gui/accessibility.h"
#include "gui/wx_text.h"

namespace quelto {

// What the post, user and notification viewers build alike.

// The size of the viewers' multi-line text fields.
inline const wxSize kViewerTextBoxSize(800, 600);

// A button in the viewer's row, named by its label without the mnemonic.
inline wxButton* add_viewer_button(wxWindow* panel, wxBoxSizer* box, const std::string& label,
                                   int id = wxID_ANY) {
  auto* button = new wxButton(panel, id, wx(label));
  set_accessible_name(button, label_without_mnemonic(label));
  box->Add(button, 0, wxALL, 10);
  return button;
}

// A label and, right after it (so the label names it for a screen reader as
// well), a read-only multi-line field of the viewers' size with the
// accessible name `name`. Its lines wrap when `wrap` says so; otherwise it
// scrolls sideways.
inline wxTextCtrl* add_viewer_text(wxWindow* panel, wxBoxSizer* box, const std::string& label,
                                   const std::string& name, bool wrap, const std::string& value = "") {
  box->Add(new wxStaticText(panel, wxID_ANY, wx(label)), 0, wxALL, 10);
  auto* text =
      new wxTextCtrl(panel, wxID_ANY, wx(value), wxDefaultPosition, kViewerTextBoxSize,
                     wxTE_MULTILINE | wxTE_READONLY | (wrap ? wxTE_WORDWRAP : (wxTE_DONTWRAP | wxHSCROLL)));
  set_accessible_name(text, name);
  box->Add(text, 0, wxEXPAND | wxALL, 10);
  return text;
}

// Puts the viewer's panel, laid out by `box`, into the dialog at the
// viewers' opening size.
inline void finish_viewer_layout(wxDialog* dialog, wxWindow* panel, wxBoxSizer* box) {
  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  dialog->SetSizer(outer);
  dialog->SetSize(wxSize(350, 200));
}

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
