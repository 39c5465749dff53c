#pragma once

#include <wx/dialog.h>

#include <memory>
#include <string>
#include <vector>

class wxButton;
class wxListBox;

namespace quelto {

class Account;
class AccountSession;

// The modeless "Followed Hashtags" window over the hashtags a Mastodon
// account follows: Open Timeline opens one as a search timeline, Unfollow
// unfollows one and takes its row out.
class FollowedHashtagsDialog : public wxDialog {
 public:
  FollowedHashtagsDialog(std::shared_ptr<Account> account, std::vector<std::string> names);

  void on_open_timeline();
  void on_unfollow();
  const std::vector<std::string>& names() const { return names_; }

  wxListBox* list = nullptr;
  wxButton* open_btn = nullptr;
  wxButton* unfollow_btn = nullptr;
  wxButton* close_btn = nullptr;

 private:
  std::shared_ptr<Account> keep_;
  std::shared_ptr<AccountSession> account_;
  std::vector<std::string> names_;
};

// The "Followed Hashtags" command: reads the followed hashtags and opens
// the window over them (or says why not). The window, or null.
FollowedHashtagsDialog* show_followed_hashtags(const std::shared_ptr<Account>& account);

}  // namespace quelto
