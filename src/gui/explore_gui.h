#pragma once

#include <wx/dialog.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/explore.h"
#include "tools/timeline_tool_work.h"

class wxButton;
class wxChoice;
class wxListBox;

namespace quelto {

class Account;
class AccountSession;

// The modeless discovery window of one account ("Explore" on Mastodon,
// "Discover" on Bluesky): a category, its results read on a worker, and
// the actions on the selected result.
class ExploreDialog : public wxDialog {
 public:
  explicit ExploreDialog(std::shared_ptr<Account> account);
  ~ExploreDialog() override;

  void load_category(int index);
  void on_view();
  void on_follow();
  void on_open_timeline();
  void on_open_browser();
  void on_refresh();
  void update_buttons();

  bool loading() const { return loading_; }
  const std::string& current_category() const { return current_category_; }
  const std::vector<ExploreResult>& items() const { return items_; }

  wxChoice* category = nullptr;
  wxListBox* results = nullptr;
  wxButton* view_btn = nullptr;
  wxButton* follow_btn = nullptr;
  wxButton* timeline_btn = nullptr;
  wxButton* browser_btn = nullptr;
  wxButton* refresh_btn = nullptr;
  wxButton* close_btn = nullptr;

 private:
  void on_load_complete(ExploreLoad load);
  const ExploreResult* selected() const;
  void close_window();

  std::shared_ptr<Account> keep_;
  std::shared_ptr<AccountSession> account_;
  bool bluesky_ = false;
  std::string current_category_;
  std::vector<ExploreResult> items_;
  bool loading_ = false;
  ToolRequests requests_;
};

// The "Explore" command: a new window for the current account.
ExploreDialog* show_explore(const std::shared_ptr<Account>& account);

}  // namespace quelto
