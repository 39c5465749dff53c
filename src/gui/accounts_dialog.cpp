/*
 * Shows the open accounts and acts on the selected row: switch to it, add an account, create a
 * Bluesky account, or remove it. Each action calls out to the account-list and removal helpers,
 * and after a switch, add or removal the main window is pointed at whatever account is now
 * current. `confirm_removal` and `show_error` are set to message boxes in the constructor and are
 * called by `on_remove`. Switch and Add close the dialog when they succeed; Create and Remove
 * leave it open, and Remove refreshes the list.
 */
#include "gui/accounts_dialog.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/account.h"
#include "app/application.h"
#include "base/speech.h"
#include "gui/accessibility.h"
#include "gui/main_window.h"
#include "gui/signup_dialogs.h"
#include "gui/theme.h"
#include "gui/wx_text.h"
#include "models/user.h"
#include "options/account_list.h"
#include "options/account_removal.h"

namespace quelto {

namespace {

wxButton* named_button(wxWindow* parent, int id, const std::string& label) {
  auto* button = new wxButton(parent, id, wx(label));
  set_accessible_name(button, label_without_mnemonic(label));
  return button;
}

// wxNOT_FOUND becomes nullopt, and the helpers that receive the row decide what no selection
// means.
std::optional<std::size_t> selected_row(wxListBox* list) {
  const int row = list->GetSelection();
  if (row == wxNOT_FOUND) return std::nullopt;
  return static_cast<std::size_t>(row);
}

// The main window follows the new current account.
void show_current_account() {
  auto account = MainGui::current_account();
  // Does nothing when there is no main window or no current account.
  if (!window || !account) return;
  window->switch_to_account(account);
  window->set_account_title(*account);
}

}  // namespace

AccountsGui::AccountsGui() : wxDialog(nullptr, wxID_ANY, "Accounts", wxDefaultPosition, wxSize(350, 200)) {
  auto* box = new wxBoxSizer(wxVERTICAL);
  auto* label = new wxStaticText(this, wxID_ANY, "&Accounts");
  box->Add(label, 0, wxALL, 5);
  list = new wxListBox(this, wxID_ANY);
  set_accessible_name(list, "Accounts");
  box->Add(list, 1, wxEXPAND | wxALL, 5);
  load = named_button(this, wxID_ANY, "&Switch");
  new_button = named_button(this, wxID_ANY, "&Add account");
  create = named_button(this, wxID_ANY, "C&reate account");
  remove = named_button(this, wxID_ANY, "&Remove account");
  // Its id is wxID_CANCEL, so Escape presses it too.
  close = named_button(this, wxID_CANCEL, "&Cancel");
  for (auto* button : {load, new_button, create, remove, close}) box->Add(button, 0, wxALL, 5);
  // Enter switches to the selected account, as does a double-click on a row.
  load->SetDefault();
  load->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_load(); });
  list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { on_load(); });
  new_button->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_new(); });
  create->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_create(); });
  remove->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_remove(); });
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_close(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { on_close(); });
  SetSizer(box);
  SetSize(wxSize(350, 200));
  Layout();
  // Asks with No as the default button, so only an explicit Yes removes the account.
  confirm_removal = [this](const std::string& question) {
    wxMessageDialog ask(this, wx(question), kRemovalCaption, wxYES_NO | wxNO_DEFAULT | wxICON_WARNING);
    return ask.ShowModal() == wxID_YES;
  };
  show_error = [this](const std::string& text) {
    wxMessageBox(wx(text), "Error", wxOK | wxICON_ERROR, this);
  };
  // Fills the list only after the callbacks are set.
  add_items();
  apply_theme(this);
  list->SetFocus();
}

void AccountsGui::add_items() {
  const auto rows = account_rows(get_app());
  wxArrayString items;
  for (const auto& row : rows.rows) items.Add(wx(row));
  // Replaces every row at once; the current account's row, if known, is selected.
  list->Set(items);
  if (rows.current) list->SetSelection(static_cast<int>(*rows.current));
}

void AccountsGui::on_load() {
  // When the switch is refused, for example with nothing selected, the dialog stays open.
  if (!switch_to_row(get_app(), selected_row(list))) return;
  show_current_account();
  Destroy();
}

void AccountsGui::on_new() {
  if (!add_account(get_app())) return;
  show_current_account();
  Destroy();
}

void AccountsGui::on_create() {
  // Opens the signup dialog over this one; this dialog stays open.
  show_signup_dialog(this, bluesky_signup_service);
}

void AccountsGui::on_remove() {
  auto& app = get_app();
  const auto row = selected_row(list);
  // A refusal (no row, the last account, or accounts still opening) is spoken and nothing else
  // happens.
  if (auto refusal = removal_refusal(row, app.accounts_snapshot().size(), app.accounts_still_opening())) {
    speak(*refusal);
    return;
  }
  auto account = account_at(app, row);
  if (!account) return;
  auto me = account->signed_in_user();
  // An account with no signed-in user is asked about with an empty name.
  const std::string acct = me ? me->acct : std::string();
  if (!confirm_removal(removal_question(acct))) return;
  const auto outcome = remove_account(app, account);
  // Undone, the account may have been opened again as a new object.
  if (outcome.current_changed || !outcome.removed) show_current_account();
  // Refreshed whether or not the removal went through.
  add_items();
  speak(outcome.spoken);
  // Queued so it follows the outcome instead of cutting it off.
  if (!outcome.warning.empty()) speak_queued(outcome.warning);
  // A removal that did not happen is also shown in an error box with the same words.
  if (!outcome.removed) show_error(outcome.spoken);
}

void AccountsGui::on_close() {
  Destroy();
}

}  // namespace quelto
