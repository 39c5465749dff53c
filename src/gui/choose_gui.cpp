/*
 * Shows a modeless chooser for a ChooseRequest and, on OK, passes the typed or picked text to
 * run_choice together with windows bound to the account. install_chooser_host makes chooser the
 * host, so the Account& that the actions pass is turned into a shared_ptr by held. on_ok copies
 * what it needs before destroying the dialog, so the action runs after the window is gone.
 */
#include "gui/choose_gui.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "app/account.h"
#include "app/application.h"
#include "gui/accessibility.h"
#include "gui/lists_gui.h"
#include "gui/main_window.h"
#include "gui/mute_dialog.h"
#include "gui/report_dialog.h"
#include "gui/theme.h"
#include "gui/user_view_gui.h"
#include "gui/wx_text.h"

namespace quelto {

namespace {

// The account the chooser keeps while it is open: the application's own
// record of it. An account the application does not hold (a test's) is
// borrowed; its owner outlives the chooser.
std::shared_ptr<Account> held(Account& account) {
  // Finds the application's own shared_ptr for this exact object by address, so the chooser keeps
  // that account alive.
  for (const auto& open : get_app().accounts_snapshot())
    if (open.get() == &account) return open;
  // Uses the aliasing constructor with an empty owner: the pointer points at the account but owns
  // and counts nothing.
  return std::shared_ptr<Account>(std::shared_ptr<void>(), &account);
}

}  // namespace

ChooseGui::ChooseGui(std::shared_ptr<Account> account, ChooseRequest request)
    : wxDialog(nullptr, wxID_ANY, wx(request.title), wxDefaultPosition, wxSize(350, 200)),
      account_(std::move(account)),
      request_(std::move(request)) {
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  chooser_label = new wxStaticText(panel, wxID_ANY, wx(request_.prompt));
  box->Add(chooser_label, 0, wxALL, 10);
  chooser = new wxComboBox(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                           wxCB_DROPDOWN);
  set_accessible_name(chooser, request_.prompt);
  box->Add(chooser, 0, wxEXPAND | wxALL, 10);
  ok = new wxButton(panel, wxID_OK, "OK");
  set_accessible_name(ok, "OK");
  box->Add(ok, 0, wxALL, 10);
  close = new wxButton(panel, wxID_CANCEL, "&Cancel");
  set_accessible_name(close, "Cancel");
  box->Add(close, 0, wxALL, 10);
  // Enter presses OK and Escape acts as Cancel, which destroys the dialog.
  ok->SetDefault();
  SetDefaultItem(ok);
  SetEscapeId(wxID_CANCEL);
  ok->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_ok(); });
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });
  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(350, 200));

  // With no entries the combo box starts empty and nothing is selected, so the user types the
  // value.
  for (const auto& entry : request_.entries) chooser->Append(wx(entry));
  if (!request_.entries.empty()) chooser->SetSelection(0);
  chooser->SetFocus();
  apply_theme(this);
}

void ChooseGui::on_ok() {
  // The text is read first, while the combo box still exists.
  const std::string field = chooser->GetValue().utf8_string();
  // The chooser goes first, so that what the action shows stands alone.
  auto account = account_;
  // account_ and request_ are copied to locals because they are members of the dialog being
  // destroyed just below.
  ChooseRequest request = request_;
  Hide();
  Destroy();
  if (!account) return;
  // run_choice gets both the raw text and selected_row's result for it, plus windows opened for
  // this same account.
  run_choice(*account, request, field, selected_row(request, field), chooser_windows(account));
}

ChooseGui* chooser(const std::shared_ptr<Account>& account, ChooseRequest request) {
  if (!account) return nullptr;
  auto* dialog = new ChooseGui(account, std::move(request));
  dialog->Show();
  return dialog;
}

ChooseWindows chooser_windows(const std::shared_ptr<Account>& account) {
  ChooseWindows windows;
  // Each callback captures the shared_ptr by value, so the account lives as long as the callbacks
  // do.
  windows.show_user = [account](const UserPtr& user, const std::string& title) {
    show_user_view_gui(account, {user}, title);
  };
  windows.show_lists = [account](const UserPtr& user, bool add) { show_lists(account, user, add); };
  windows.open_timed_mute = [account](const UserPtr& user) { show_mute_dialog(window, account, user); };
  windows.report_user = [account](const UserPtr& user) {
    show_report_dialog(nullptr, account, nullptr, user);
  };
  return windows;
}

void install_chooser_host() {
  set_chooser_host(
      [](Account& account, ChooseRequest request) { chooser(held(account), std::move(request)); });
}

}  // namespace quelto
