/*
 * Builds the plain text window. The constructor stacks a labelled, read-only, non-wrapping field
 * and a Close button in a panel, and show_text makes, shows and focuses one window. The Close
 * button, Escape and the close box all end in Destroy.
 */
#include "gui/view_text.h"

#include <wx/button.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/accessibility.h"
#include "gui/theme.h"

namespace quelto {

ViewTextGui::ViewTextGui(const std::string& shown)
    : wxDialog(nullptr, wxID_ANY, "Text", wxDefaultPosition, wxSize(350, 200),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  auto* label = new wxStaticText(panel, wxID_ANY, "Te&xt");
  set_accessible_name(label, "Text");
  box->Add(label, 0, wxLEFT | wxTOP | wxRIGHT, 5);
  // Converted from UTF-8; there is no wrap, so long lines scroll sideways.
  text = new wxTextCtrl(panel, wxID_ANY, wxString::FromUTF8(shown), wxDefaultPosition, wxDefaultSize,
                        wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP | wxHSCROLL);
  set_accessible_name(text, "Text");
  box->Add(text, 1, wxEXPAND | wxALL, 5);
  auto* close = new wxButton(panel, wxID_CANCEL, "&Close");
  set_accessible_name(close, "Close");
  box->Add(close, 0, wxALL, 5);
  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(350, 200));

  close->Bind(wxEVT_BUTTON, &ViewTextGui::on_close, this);
  Bind(wxEVT_CLOSE_WINDOW, &ViewTextGui::on_close_window, this);
  // Escape acts as the wxID_CANCEL button, so it runs on_close.
  SetEscapeId(wxID_CANCEL);
  text->SetFocus();
  apply_theme(this);
}

void ViewTextGui::on_close(wxCommandEvent&) {
  Destroy();
}

// Destroy replaces the default handling, since nothing else frees this modeless window.
void ViewTextGui::on_close_window(wxCloseEvent&) {
  Destroy();
}

ViewTextGui* show_text(const std::string& text) {
  auto* viewer = new ViewTextGui(text);
  viewer->Show();
  viewer->text->SetFocus();
  return viewer;
}

}  // namespace quelto
