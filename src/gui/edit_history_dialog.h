#pragma once

#include <wx/dialog.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

class wxListBox;
class wxTextCtrl;

namespace quelto {

class Account;

// The modeless, parentless window over the versions of an edited post,
// newest first, with the text and details of the version selected.
class EditHistoryDialog : public wxDialog {
 public:
  EditHistoryDialog(std::shared_ptr<Account> account, std::vector<nlohmann::json> versions);

  // Shows the version at display row `row` (0 the newest); a row outside
  // the list does nothing.
  void load_version(int row);

  wxListBox* list = nullptr;
  wxTextCtrl* content = nullptr;
  wxTextCtrl* details = nullptr;

 private:
  std::shared_ptr<Account> account_;
  std::vector<nlohmann::json> versions_;
};

// Opens and shows the window; null for no versions.
EditHistoryDialog* show_edit_history(const std::shared_ptr<Account>& account,
                                     std::vector<nlohmann::json> versions);

}  // namespace quelto
