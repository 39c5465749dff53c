#pragma once

#include <wx/dialog.h>

#include <memory>

#include "actions/choose.h"

class wxButton;
class wxComboBox;
class wxStaticText;

namespace quelto {

class Account;

// The chooser: the prompt, an editable combo box of the entries (the
// first one selected), OK and Cancel. Modeless, without a parent; OK closes
// it and then runs its kind's action (actions/choose.h) for the account it
// was opened for; Cancel, Escape and closing the window destroy it.
class ChooseGui : public wxDialog {
 public:
  ChooseGui(std::shared_ptr<Account> account, ChooseRequest request);

  const ChooseRequest& request() const { return request_; }
  void on_ok();

  wxStaticText* chooser_label = nullptr;
  wxComboBox* chooser = nullptr;
  wxButton* ok = nullptr;
  wxButton* close = nullptr;

 private:
  std::shared_ptr<Account> account_;
  ChooseRequest request_;
};

// Opens a chooser for the account and returns at once.
ChooseGui* chooser(const std::shared_ptr<Account>& account, ChooseRequest request);

// The windows the chooser's actions open, for the account.
ChooseWindows chooser_windows(const std::shared_ptr<Account>& account);

// Makes every chooser the actions open a ChooseGui. Called once the
// toolkit runs.
void install_chooser_host();

}  // namespace quelto
