#pragma once

#include <wx/dialog.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

class wxButton;
class wxCheckBox;
class wxChoice;
class wxListBox;
class wxTextCtrl;

namespace quelto {

class Account;
class ServerFilters;
struct FilterFormValues;

// The modal list of the account's server-side filters. On a Bluesky
// account it shows only a notice and "&Close".
class ServerFiltersDialog : public wxDialog {
 public:
  ServerFiltersDialog(wxWindow* parent, std::shared_ptr<Account> account);
  ~ServerFiltersDialog() override;

  ServerFilters& filters() { return *filters_; }
  void load_filters();
  void on_add();
  void on_edit();
  void on_delete();

  wxListBox* list = nullptr;  // null on a Bluesky account
  wxButton* add = nullptr;
  wxButton* edit = nullptr;
  wxButton* remove = nullptr;
  wxButton* refresh = nullptr;
  wxButton* close = nullptr;

 private:
  std::unique_ptr<ServerFilters> filters_;
};

// The modal form of one filter: "Add Filter", or "Edit Filter" on a
// filter's record. It ends with OK only after a save the server took.
class EditFilterDialog : public wxDialog {
 public:
  EditFilterDialog(wxWindow* parent, ServerFilters& filters, std::optional<nlohmann::json> filter);

  FilterFormValues form_values() const;
  void on_save();

  wxTextCtrl* title = nullptr;
  wxTextCtrl* keywords = nullptr;
  wxCheckBox* whole_word = nullptr;
  std::vector<wxCheckBox*> contexts;
  wxChoice* action = nullptr;
  wxChoice* expires = nullptr;
  wxButton* save = nullptr;
  wxButton* cancel = nullptr;

 private:
  ServerFilters& filters_;
  std::optional<nlohmann::json> filter_;
};

// Runs the list for the account modally over the main window, then
// destroys it.
void show_server_filters_dialog(const std::shared_ptr<Account>& account);

}  // namespace quelto
