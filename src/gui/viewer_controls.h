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
