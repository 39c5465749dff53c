#pragma once

#include <wx/dialog.h>

#include <memory>

class wxButton;
class wxListBox;

namespace quelto {

class Account;
class AccountSession;

// The modeless "Hidden timelines" window: the account's hidden timelines,
// one of which Unhide shows again. The rows are read again from the
// account after each Unhide and whenever the window becomes active, so a
// row always stands for the hidden timeline at its place.
class HiddenTimelinesGui : public wxDialog {
 public:
  explicit HiddenTimelinesGui(std::shared_ptr<Account> account);

  void on_unhide();
  void refill();

  wxListBox* list = nullptr;
  wxButton* unhide_btn = nullptr;
  wxButton* cancel_btn = nullptr;

 private:
  std::shared_ptr<Account> keep_;
  std::shared_ptr<AccountSession> account_;
};

// The "Manage hidden Timelines" command for the current account.
void show_hidden_timelines(const std::shared_ptr<Account>& account);

}  // namespace quelto
