#pragma once

#include <wx/dialog.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "models/user.h"

class wxButton;
class wxCheckBox;
class wxChoice;
class wxListBox;
class wxTextCtrl;

namespace quelto {

class Account;
class ListsManager;

// The lists dialog: modeless and parentless, over a ListsManager. In
// manage mode it opens, creates, edits and removes lists; in add and
// remove mode it puts one user on the chosen list or takes them off.
class ListsGui : public wxDialog {
 public:
  explicit ListsGui(std::unique_ptr<ListsManager> manager);
  ~ListsGui() override;

  ListsManager& manager() { return *manager_; }
  void add_items();
  void on_list_change();
  void on_load();
  void on_new();
  void on_edit();
  void on_remove();
  void on_members();
  void refresh_lists();

  wxListBox* list = nullptr;
  wxButton* load = nullptr;
  wxButton* new_list = nullptr;  // manage mode only
  wxButton* edit = nullptr;      // manage mode only
  wxButton* members = nullptr;   // manage mode only
  wxButton* remove = nullptr;    // manage mode only
  wxButton* cancel = nullptr;

 private:
  void run_form(const nlohmann::json* editing);
  void set_buttons(bool any);
  void on_close_window(wxCloseEvent& event);

  std::unique_ptr<ListsManager> manager_;
};

// The modal form that creates a list or edits one (`editing`).
class NewListGui : public wxDialog {
 public:
  NewListGui(ListsManager& manager, std::optional<nlohmann::json> editing);

  void on_create();

  wxTextCtrl* name = nullptr;
  wxChoice* replies = nullptr;
  wxCheckBox* exclusive = nullptr;
  wxButton* create = nullptr;
  wxButton* cancel = nullptr;

 private:
  ListsManager& manager_;
  std::optional<nlohmann::json> editing_;
};

// The lists dialog for the account, shown: manage mode without a user,
// else add (`add`) or remove mode for that user. Null, after saying why,
// when no dialog opens (a Bluesky account, a failed fetch).
ListsGui* show_lists(std::shared_ptr<Account> account, UserPtr user = nullptr, bool add = true);

}  // namespace quelto
