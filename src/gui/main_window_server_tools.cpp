// The main window's commands for the server tools. What they show and send
// is decided in tools/; here they find the current account and timeline
// and open the window.

#include "accounts/timeline.h"
#include "app/account.h"
#include "gui/filters_gui.h"
#include "gui/lists_gui.h"
#include "gui/main_window.h"
#include "gui/profile_gui.h"
#include "gui/server_info_gui.h"
#include "tools/server_info.h"

namespace quelto {

void MainGui::on_view_instance() {
  auto account = current_account();
  if (!account) return;
  std::optional<std::string> address;
  if (auto tl = current_timeline()) address = instance_address_of(*tl);
  view_instance(account, address);
}

void MainGui::on_lists() {
  if (auto account = current_account()) show_lists(account);
}

void MainGui::on_server_filters() {
  if (auto account = current_account()) show_server_filters_dialog(account);
}

void MainGui::on_update_profile() {
  if (auto account = current_account()) show_profile_editor(account);
}

}  // namespace quelto
