// The main window's report commands. Which user is reported is decided
// outside the window (actions/report_commands.h); the dialog is
// gui/report_dialog.h.

#include <variant>

#include "accounts/timeline.h"
#include "actions/report_commands.h"
#include "app/account.h"
#include "gui/main_window.h"
#include "gui/report_dialog.h"

namespace quelto {

void MainGui::on_report_post() {
  auto account = current_account();
  StatusPtr post = get_current_status();
  if (!account || !post) return;
  show_report_dialog(this, account, post, nullptr);
}

void MainGui::on_report_user() {
  auto account = current_account();
  if (!account) return;
  NotificationPtr notification;
  if (auto tl = current_timeline()) {
    if (auto item = tl->current_item(); item && std::holds_alternative<NotificationPtr>(*item))
      notification = std::get<NotificationPtr>(*item);
  }
  UserPtr user = choose_user_to_report(*account, notification, notification ? nullptr : get_current_status());
  if (!user) return;
  show_report_dialog(this, account, nullptr, user);
}

}  // namespace quelto
