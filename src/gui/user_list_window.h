#pragma once

#include <wx/dialog.h>

#include <memory>
#include <string>
#include <vector>

#include "models/user.h"

class wxListBox;

namespace quelto {

class Account;

// A modeless list of users (followers, blocked users, ...) titled as the
// list is, one row per user, with a Close button. It keeps the account it
// was opened for and registers with the main window while open.
class UserListWindow : public wxDialog {
 public:
  UserListWindow(std::shared_ptr<Account> account, const std::string& title, std::vector<UserPtr> users);
  ~UserListWindow() override;

  wxListBox* list = nullptr;
  const std::vector<UserPtr>& users() const { return users_; }

 private:
  void on_close(wxCommandEvent& event);
  void on_close_window(wxCloseEvent& event);

  std::shared_ptr<Account> account_;
  std::vector<UserPtr> users_;
};

// Shows the list; null when there is no account.
UserListWindow* show_user_list(const std::shared_ptr<Account>& account, const std::string& title,
                               std::vector<UserPtr> users);

}  // namespace quelto
