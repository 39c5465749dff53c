#include "gui/ask.h"

#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>

#include "gui/accessibility.h"

namespace quelto {

namespace {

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
  if (auto* ok = dialog.FindWindow(wxID_OK)) set_accessible_name(ok, "OK");
  if (auto* cancel = dialog.FindWindow(wxID_CANCEL)) set_accessible_name(cancel, "Cancel");
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return std::string(dialog.GetValue().utf8_str());
}

}  // namespace quelto
