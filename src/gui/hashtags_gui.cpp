/*
 * Shows a modeless window listing the hashtag names one account follows, and acts on the selected
 * row. show_followed_hashtags casts the account to AccountSession, reads the names, and only then
 * builds and shows the window. The constructor fills the list from names_ through hashtag_rows and
 * replace_rows. Both actions read the selection and need a session and an in-range row. Open
 * Timeline and a final unfollow end the window with Destroy, since it is modeless and has no modal
 * loop to end.
 */
#include "gui/hashtags_gui.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "accounts/account_session.h"
#include "gui/accessibility.h"
#include "gui/list_rows.h"
#include "gui/theme.h"
#include "tools/hashtags.h"

namespace quelto {

// keep_ is declared before account_, so it is initialised first and the cast reads the moved-in
// pointer rather than the moved-from parameter. A non-session account leaves account_ null, and
// then both actions do nothing.
FollowedHashtagsDialog::FollowedHashtagsDialog(std::shared_ptr<Account> account,
                                               std::vector<std::string> names)
    : wxDialog(nullptr, wxID_ANY, "Followed Hashtags", wxDefaultPosition, wxSize(400, 300),
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      keep_(std::move(account)),
      account_(std::dynamic_pointer_cast<AccountSession>(keep_)),
      names_(std::move(names)) {
  auto* panel = new wxPanel(this);
  auto* box = new wxBoxSizer(wxVERTICAL);
  box->Add(new wxStaticText(panel, wxID_ANY, "&Hashtags"), 0, wxALL, 5);
  list = new wxListBox(panel, wxID_ANY, wxDefaultPosition, wxSize(380, 150));
  set_accessible_name(list, "Hashtags");
  replace_rows(list, hashtag_rows(names_));
  if (!names_.empty()) list->SetSelection(0);
  box->Add(list, 1, wxEXPAND | wxALL, 5);
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  open_btn = new wxButton(panel, wxID_ANY, "Open &Timeline");
  set_accessible_name(open_btn, "Open Timeline");
  buttons->Add(open_btn, 0, wxALL, 5);
  unfollow_btn = new wxButton(panel, wxID_ANY, "&Unfollow");
  set_accessible_name(unfollow_btn, "Unfollow");
  buttons->Add(unfollow_btn, 0, wxALL, 5);
  box->Add(buttons, 0, wxALIGN_CENTER | wxALL, 5);
  close_btn = new wxButton(panel, wxID_CANCEL, "&Close");
  set_accessible_name(close_btn, "Close");
  box->Add(close_btn, 0, wxALIGN_CENTER | wxALL, 5);
  open_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_open_timeline(); });
  unfollow_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { on_unfollow(); });
  list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { on_open_timeline(); });
  // The Close button and the close box both Destroy the window; nothing here ends a modal loop.
  close_btn->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Destroy(); });
  Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { Destroy(); });

  panel->SetSizer(box);
  auto* outer = new wxBoxSizer(wxVERTICAL);
  outer->Add(panel, 1, wxEXPAND);
  SetSizer(outer);
  SetSize(wxSize(400, 300));
  apply_theme(this);
  list->SetFocus();
}

void FollowedHashtagsDialog::on_open_timeline() {
  const int row = list->GetSelection();
  if (row == wxNOT_FOUND || !account_ || row >= static_cast<int>(names_.size())) return;
  open_hashtag_timeline(*account_, names_[static_cast<std::size_t>(row)]);
  Destroy();
}

void FollowedHashtagsDialog::on_unfollow() {
  const int row = list->GetSelection();
  if (row == wxNOT_FOUND || !account_ || row >= static_cast<int>(names_.size())) return;
  // An empty result destroys the window; otherwise the list is refilled from names_ and the
  // returned row is selected.
  const auto next = unfollow_hashtag_row(*account_, names_, static_cast<std::size_t>(row));
  if (!next) {
    Destroy();
    return;
  }
  replace_rows(list, hashtag_rows(names_));
  list->SetSelection(static_cast<int>(*next));
}

FollowedHashtagsDialog* show_followed_hashtags(const std::shared_ptr<Account>& account) {
  auto session = std::dynamic_pointer_cast<AccountSession>(account);
  if (!session) return nullptr;
  // No names means no window, and null is returned.
  auto names = followed_hashtags_for_window(*session);
  if (!names) return nullptr;
  auto* dialog = new FollowedHashtagsDialog(account, std::move(*names));
  dialog->Show();
  return dialog;
}

}  // namespace quelto
