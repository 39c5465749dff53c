#pragma once

#include <wx/dialog.h>

#include <memory>

#include "models/user.h"

class wxCheckBox;
class wxChoice;
class wxButton;
class wxWindow;

namespace quelto {

class Account;

// The timed mute dialog: mutes `user` of a Mastodon account for a chosen
// time, optionally with the user's notifications. Modal; built, run and
// destroyed here. `parent` may be null (the dialog then stands alone).
void show_mute_dialog(wxWindow* parent, const std::shared_ptr<Account>& account, const UserPtr& user);

// The dialog itself ("Mute <acct>"): the duration choice, the
// notifications box, Mute and Cancel. Mute tries once (mute_for) and
// closes with OK whatever the server said; Cancel and Escape close it
// without a request.
class MuteDialog : public wxDialog {
 public:
  MuteDialog(wxWindow* parent, std::shared_ptr<Account> account, UserPtr user);

  wxChoice* duration_choice = nullptr;
  wxCheckBox* mute_notifications = nullptr;
  wxButton* mute_button = nullptr;
  wxButton* cancel_button = nullptr;

 private:
  void on_mute();

  std::shared_ptr<Account> account_;
  UserPtr user_;
};

}  // namespace quelto
