/*
 * Builds a modeless dialog with one row per non-null user, formatted by user_list_row, above a
 * Close button. The dialog registers with the main window (`window`, when set) as it is built and
 * unregisters in its destructor. The Close button and the close box both end in Destroy.
 * show_user_list creates and shows the dialog, then focuses the list, or the Close button when
 * there are no rows.
 */
#include "gui/user_list_window.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "actions/user_lists.h"
#include "gui/accessibility.h"
#include "gui/main_window.h"
#include "gui/theme.h"

namespace quelto {

namespace {
// Takes the bytes as UTF-8 with an explicit length, whatever the locale.
wxString wx(const std::string& text) {
  return wxString::FromUTF8(text.data(), text.size());
}
}  // namespace

UserListWindow::UserListWindow(std::shared_ptr<Account> account, const std::string& title,
                               std::vector<UserPtr> users)
    : wxDialog(nullptr, wxID_ANY, wx(title), wxDefaultPosition, wxSize(500, 400),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      account_(std::move(account)),
      users_(std::move(users)) {
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  auto* label = new wxStaticText(panel, wxID_ANY, "&Users");
  set_accessible_name(label, "Users");
  box->Add(label, 0, wxLEFT | wxTOP | wxRIGHT, 5);
  wxArrayString rows;
  // Null users get no row, so a row's index matches users_ only when no entry is null.
  for (const auto& user : users_)
    if (user) rows.Add(wx(user_list_row(*user)));
  list = new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxDefaultSize, rows, wxLB_SINGLE);
  set_accessible_name(list, "Users");
  // Gives the list a current item when it has one; an empty list is left without a selection.
  if (!rows.IsEmpty()) list->SetSelection(0);
  box->Add(list, 1, wxEXPAND | wxALL, 5);
  auto* close = new wxButton(panel, wxID_CANCEL, "&Close");
  set_accessible_name(close, "Close");
  box->Add(close, 0, wxALL, 5);
  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(500, 400));

  close->Bind(wxEVT_BUTTON, &UserListWindow::on_close, this);
  Bind(wxEVT_CLOSE_WINDOW, &UserListWindow::on_close_window, this);
  // Escape presses the wxID_CANCEL button, which is Close, so it also reaches on_close.
  SetEscapeId(wxID_CANCEL);
  apply_theme(this);
  if (window) window->register_dialog(this);
}

UserListWindow::~UserListWindow() {
  if (window) window->unregister_dialog(this);
}

void UserListWindow::on_close(wxCommandEvent&) {
  Destroy();
}

// Destroys without skipping the event, so no default close handling runs.
void UserListWindow::on_close_window(wxCloseEvent&) {
  Destroy();
}

UserListWindow* show_user_list(const std::shared_ptr<Account>& account, const std::string& title,
                               std::vector<UserPtr> users) {
  // Without an account nothing is created.
  if (!account) return nullptr;
  auto* shown = new UserListWindow(account, title, std::move(users));
  shown->Show();
  // Focus is set after Show. With no rows, the Close button found by wxID_CANCEL takes focus.
  if (shown->list->IsEmpty()) {
    shown->FindWindow(wxID_CANCEL)->SetFocus();
  } else {
    shown->list->SetFocus();
  }
  return shown;
}

}  // namespace quelto
