#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>

class wxButton;
class wxListBox;

namespace quelto {

// The Accounts dialog: the open accounts, and Switch, Add account, Create
// account and Remove account. Modeless; what each button decides lives in
// options/account_list.h and options/account_removal.h.
class AccountsGui : public wxDialog {
 public:
  AccountsGui();

  wxListBox* list = nullptr;
  wxButton* load = nullptr;
  wxButton* new_button = nullptr;
  wxButton* create = nullptr;
  wxButton* remove = nullptr;
  wxButton* close = nullptr;

  // The removal question (true for Yes; No is the default) and the box
  // that tells of a removal undone. Message boxes by default.
  std::function<bool(const std::string& question)> confirm_removal;
  std::function<void(const std::string& text)> show_error;
  // Where Create account makes a Bluesky account: the default service
  // unless set (a local network, say).
  std::string bluesky_signup_service;

  void add_items();
  void on_load();
  void on_new();
  void on_create();
  void on_remove();
  void on_close();
};

}  // namespace quelto
