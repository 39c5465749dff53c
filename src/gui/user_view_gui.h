#pragma once

#include <wx/dialog.h>

#include <memory>
#include <string>
#include <vector>

#include "actions/user_view.h"
#include "gui/viewer_controls.h"

class wxButton;
class wxListBox;
class wxTextCtrl;

namespace quelto {

class Account;

// The modeless, parentless window over one or more users: a list of them,
// the selected user's profile and relationship, and buttons to act on that
// user. What it shows and enables comes from actions/user_view.h; the
// selected user is shown at once from the record, and again when the full
// profile and the relationship have been read on a worker (dropped when
// the window has closed or the selection moved on by then).
class UserViewGui : public wxDialog {
 public:
  UserViewGui(std::shared_ptr<Account> account, std::vector<UserPtr> users, const std::string& title);
  ~UserViewGui() override;

  const std::vector<UserPtr>& users() const { return users_; }
  int index() const { return index_; }
  const UserViewState& state() const { return state_; }
  // How many reads of the selected user have come back (for tests).
  int reads_done() const { return reads_done_; }

  // Shows the selected row's user and reads it again.
  void on_list_change();

  wxListBox* list = nullptr;
  wxTextCtrl* text = nullptr;
  wxButton* follow = nullptr;
  wxButton* unfollow = nullptr;
  wxButton* mute = nullptr;
  wxButton* unmute = nullptr;
  wxButton* block = nullptr;
  wxButton* unblock = nullptr;
  wxButton* show_boosts = nullptr;  // Mastodon accounts only
  wxButton* hide_boosts = nullptr;
  wxButton* enable_notifs = nullptr;
  wxButton* disable_notifs = nullptr;
  wxButton* message = nullptr;
  wxButton* timeline = nullptr;
  wxButton* image = nullptr;
  wxButton* followers = nullptr;
  wxButton* following_btn = nullptr;
  wxButton* report_btn = nullptr;
  wxButton* close = nullptr;

  void on_speak_user();
  void on_follow();
  void on_unfollow();
  void on_follow_key();
  void on_unfollow_key();
  void on_mute(bool mute);
  void on_block(bool block);
  void on_boosts(bool show);
  void on_notifications(bool notify);
  void on_message();
  void on_timeline();
  void on_image();
  void on_followers(bool followers_list);
  void on_report();

 private:
  void show_state(UserViewState state);
  void read_selected();
  UserPtr selected() const;
  void close_viewer();

  std::shared_ptr<Account> account_;
  std::vector<UserPtr> users_;
  int index_ = 0;
  UserViewState state_;
  int reads_done_ = 0;
  // Which read is the latest: an older answer is dropped.
  int read_number_ = 0;
  std::shared_ptr<UserViewGui*> alive_;
  MainWindowFocus opener_focus_;
};

// Opens and shows a user viewer over the users; null without an account.
UserViewGui* show_user_view_gui(const std::shared_ptr<Account>& account, std::vector<UserPtr> users,
                                const std::string& title);

}  // namespace quelto
