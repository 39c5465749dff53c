#pragma once

#include <wx/dialog.h>

#include <memory>
#include <vector>

#include "tools/timeline_catalog.h"
#include "tools/timeline_tool_work.h"

class wxButton;
class wxListBox;
class wxTextCtrl;

namespace quelto {

class Account;
class AccountSession;

// The modeless "Add Custom Timeline" window of one account: the kinds of
// timeline its network offers (Mastodon), or Likes and the saved feeds,
// with a feed search (Bluesky). Add opens the selected one through the
// openers; the window closes when one was opened.
class CustomTimelinesDialog : public wxDialog {
 public:
  explicit CustomTimelinesDialog(std::shared_ptr<Account> account);
  ~CustomTimelinesDialog() override;

  // The rows' entries, in list order.
  const std::vector<CatalogEntry>& entries() const { return entries_; }
  // Bluesky: loads the saved feeds (an empty text) or searches feeds.
  void on_search();
  void on_add();
  // Loads and searches still running (tests wait for them).
  int loads_running() const { return requests_.running(); }

  wxTextCtrl* search_text = nullptr;  // Bluesky only
  wxButton* search_btn = nullptr;     // Bluesky only
  wxListBox* list = nullptr;
  wxButton* add_btn = nullptr;
  wxButton* cancel_btn = nullptr;

 private:
  void load_saved_feeds();
  void start(std::function<std::vector<CatalogEntry>()> work);
  void fill(std::vector<CatalogEntry> entries);
  void close_window();

  std::shared_ptr<Account> keep_;
  std::shared_ptr<AccountSession> account_;
  bool bluesky_ = false;
  std::vector<CatalogEntry> entries_;
  ToolRequests requests_;
};

// The "Add Custom Timeline" command for the current account.
void show_custom_timelines(const std::shared_ptr<Account>& account);

}  // namespace quelto
