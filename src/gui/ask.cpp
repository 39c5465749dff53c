/*
 * Two small modal dialogs that screen readers can read. `ask` shows a text prompt whose field, OK
 * and Cancel buttons get accessible names, and returns the typed text or nothing on Cancel.
 * `show_address_box` copies an address to the clipboard, then shows it in a read-only field that
 * is selected and focused, with an OK button that Escape also triggers.
 */
#include "gui/ask.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "gui/accessibility.h"

namespace quelto {

namespace {

// Depth-first: returns the first wxTextCtrl found among the children and their descendants, or
// null.
wxTextCtrl* find_text_field(wxWindow* window) {
  for (wxWindow* child : window->GetChildren()) {
    if (auto* field = dynamic_cast<wxTextCtrl*>(child)) return field;
    if (auto* inner = find_text_field(child)) return inner;
  }
  return nullptr;
}

}  // namespace

std::optional<std::string> ask(wxWindow* parent, const std::string& message, const std::string& caption,
                               const std::string& default_value) {
  wxTextEntryDialog dialog(parent, wxString::FromUTF8(message), wxString::FromUTF8(caption),
                           wxString::FromUTF8(default_value));
  // The field is read by the prompt's text (or, without one, the title).
  if (auto* field = find_text_field(&dialog)) set_accessible_name(field, message.empty() ? caption : message);
  // Named without mnemonic marks, so the screen reader reads plain "OK" and "Cancel".
  if (auto* ok = dialog.FindWindow(wxID_OK)) set_accessible_name(ok, "OK");
  if (auto* cancel = dialog.FindWindow(wxID_CANCEL)) set_accessible_name(cancel, "Cancel");
  // Cancel gives nullopt; an empty field with OK gives an empty string, so callers can tell the
  // two apart.
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return std::string(dialog.GetValue().utf8_str());
}

void show_address_box(wxWindow* parent, const std::string& caption, const std::string& message,
                      const std::string& address) {
  const wxString text = wxString::FromUTF8(address);
  // If the clipboard cannot be opened the address is not copied, and the box is still shown.
  if (wxTheClipboard->Open()) {
    wxTheClipboard->SetData(new wxTextDataObject(text));
    // `Flush` leaves the copied text on the clipboard even after the program exits.
    wxTheClipboard->Flush();
    wxTheClipboard->Close();
  }
  wxDialog dialog(parent, wxID_ANY, wxString::FromUTF8(caption), wxDefaultPosition, wxDefaultSize,
                  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  auto* label = new wxStaticText(&dialog, wxID_ANY, wxString::FromUTF8(message));
  label->Wrap(500);
  sizer->Add(label, 0, wxALL, 10);
  // Read-only, so the address can be selected and read but not changed.
  auto* field = new wxTextCtrl(&dialog, wxID_ANY, text, wxDefaultPosition, wxSize(500, -1), wxTE_READONLY);
  set_accessible_name(field, "Address");
  sizer->Add(field, 0, wxEXPAND | wxLEFT | wxRIGHT, 10);
  auto* ok = new wxButton(&dialog, wxID_OK, "&OK");
  set_accessible_name(ok, "OK");
  sizer->Add(ok, 0, wxALIGN_CENTER | wxALL, 10);
  dialog.SetSizerAndFit(sizer);
  // Escape closes the box as if OK were pressed.
  dialog.SetEscapeId(wxID_OK);
  // Selected and focused, so the screen reader reads the address at once and it can be copied
  // again.
  field->SelectAll();
  field->SetFocus();
  dialog.ShowModal();
}

}  // namespace quelto
