// The main window's commands on the current timeline as a whole: find in
// its lines and closing it. What they decide is in actions/; here the
// current account is found and the item list follows a find's hit.

#include "actions/timeline_commands.h"
#include "actions/user_database.h"
#include "app/account.h"
#include "gui/main_window.h"
#include "gui/user_view_gui.h"

namespace quelto {

namespace {

ShowFound show_in(MainGui& gui) {
  return [&gui](int row) {
    gui.select_item_row(row);
    gui.on_list2_change();
  };
}

}  // namespace

void MainGui::on_find() {
  if (auto account = current_account()) find_in_timeline(*account, find_text, show_in(*this));
}

void MainGui::on_find_next() {
  if (auto account = current_account()) find_again(*account, find_text, true, show_in(*this));
}

void MainGui::on_find_previous() {
  if (auto account = current_account()) find_again(*account, find_text, false, show_in(*this));
}

void MainGui::on_close_timeline() {
  if (auto account = current_account()) close_current_timeline(*account);
}

void MainGui::on_view_user_db() {
  auto account = current_account();
  if (!account) return;
  if (auto listing = user_database_listing(*account))
    show_user_view_gui(account, listing->users, listing->title);
}

}  // namespace quelto
