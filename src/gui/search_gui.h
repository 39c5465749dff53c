#pragma once

#include <wx/dialog.h>

#include <memory>

#include "tools/search_tool.h"

class wxButton;
class wxTextCtrl;

namespace quelto {

class Account;
class AccountSession;

// The modeless "Search" window: one line of text, then a posts search
// timeline or a user search.
class SearchGui : public wxDialog {
 public:
  SearchGui(std::shared_ptr<Account> account, SearchKind kind);

  void on_search();

  wxTextCtrl* text = nullptr;
  wxButton* search_btn = nullptr;
  wxButton* cancel_btn = nullptr;

 private:
  std::shared_ptr<Account> keep_;
  std::shared_ptr<AccountSession> account_;
  SearchKind kind_;
};

// The "Search" and "User Search" commands for the current account.
void show_search(const std::shared_ptr<Account>& account, SearchKind kind);

}  // namespace quelto
