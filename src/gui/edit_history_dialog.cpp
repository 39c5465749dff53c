/*
 * Shows the versions of an edited post. The constructor reads the render and wrap settings from
 * the account's application, fills the list from edit_history_rows and binds selection to
 * load_version. load_version puts the chosen version's content and details into two read-only
 * fields. show_edit_history refuses an empty list of versions.
 */
#include "gui/edit_history_dialog.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "actions/action_support.h"
#include "actions/edit_history.h"
#include "app/account.h"
#include "app/application.h"
#include "base/config.h"
#include "gui/accessibility.h"
#include "gui/theme.h"
#include "gui/wx_text.h"

namespace quelto {

namespace {}  // namespace

EditHistoryDialog::EditHistoryDialog(std::shared_ptr<Account> account, std::vector<nlohmann::json> versions)
    : wxDialog(nullptr, wxID_ANY, "Edit History", wxDefaultPosition, wxSize(500, 400),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      account_(std::move(account)),
      versions_(std::move(versions)) {
  // Default settings and wrapping apply when there is no account or when its application has no
  // preferences.
  RenderSettings settings;
  bool wrap = true;
  if (account_) {
    if (Application& app = app_of(*account_); app.prefs) {
      settings = RenderSettings::from(*app.prefs);
      auto value = app.prefs->find("word_wrap");
      // Wrapping stays on unless word_wrap holds a boolean false. A missing value or a value of
      // another type keeps it on.
      wrap = !(value && value->is_boolean()) || value->get<bool>();
    }
  }
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(panel, wxID_ANY, "&Version:"), 0, wxLEFT | wxTOP | wxRIGHT, 5);
  list = new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(450, 100));
  set_accessible_name(list, "Version");
  for (const auto& row : edit_history_rows(versions_, settings)) list->Append(wx(row));
  box->Add(list, 0, wxEXPAND | wxALL, 5);
  // Without wrapping, both text fields scroll sideways instead.
  const long wrapping = wrap ? wxTE_WORDWRAP : (wxTE_DONTWRAP | wxHSCROLL);
  box->Add(new wxStaticText(panel, wxID_ANY, "&Content:"), 0, wxLEFT | wxTOP | wxRIGHT, 5);
  content = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxSize(450, 150),
                           wxTE_MULTILINE | wxTE_READONLY | wrapping);
  set_accessible_name(content, "Content");
  box->Add(content, 1, wxEXPAND | wxALL, 5);
  box->Add(new wxStaticText(panel, wxID_ANY, "&Details:"), 0, wxLEFT | wxTOP | wxRIGHT, 5);
  details = new wxTextCtrl(panel, wxID_ANY, "", wxDefaultPosition, wxSize(450, 60),
                           wxTE_MULTILINE | wxTE_READONLY | wrapping);
  set_accessible_name(details, "Details");
  box->Add(details, 0, wxEXPAND | wxALL, 5);
  auto* close = new wxButton(panel, wxID_CANCEL, "&Close");
  set_accessible_name(close, "Close");
  box->Add(close, 0, wxALL, 5);
  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(500, 400));

  // The selection is passed straight through; a row that version_at_row does not find, such as
  // wxNOT_FOUND, does nothing.
  list->Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { load_version(list->GetSelection()); });
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
  SetEscapeId(wxID_CANCEL);
  if (!versions_.empty()) list->SetSelection(0);
  // Shows the newest version at once. With no versions, version_at_row gives null and the fields
  // stay empty.
  load_version(0);
  list->SetFocus();
  apply_theme(this);
}

void EditHistoryDialog::load_version(int row) {
  const nlohmann::json* version = version_at_row(versions_, row);
  if (!version) return;
  // ChangeValue is used rather than SetValue, so no text-changed event is sent.
  content->ChangeValue(wx(version_content(*version)));
  details->ChangeValue(wx(version_details(*version)));
}

EditHistoryDialog* show_edit_history(const std::shared_ptr<Account>& account,
                                     std::vector<nlohmann::json> versions) {
  if (versions.empty()) return nullptr;
  auto* dialog = new EditHistoryDialog(account, std::move(versions));
  dialog->Show();
  dialog->list->SetFocus();
  return dialog;
}

}  // namespace quelto
