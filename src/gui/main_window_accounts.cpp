// The main window's account commands: the Accounts dialog and the Account
// Options dialog of the current account, both modeless.

#include "app/account.h"
#include "gui/account_options_gui.h"
#include "gui/accounts_dialog.h"
#include "gui/main_window.h"

namespace quelto {

void MainGui::on_accounts() {
  auto* dialog = new AccountsGui();
  dialog->Show();
}

void MainGui::on_account_options() {
  auto account = current_account();
  if (!account) return;
  auto* dialog = new AccountOptionsGui(account);
  dialog->Show();
}

}  // namespace quelto
