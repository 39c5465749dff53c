// The main window's viewing commands: the post (or, on the notifications
// timeline, the notification) under the cursor, and a user of the item
// under the cursor. Which user is decided outside the window
// (actions/user_view.h).

#include <variant>

#include "accounts/timeline.h"
#include "actions/user_view.h"
#include "app/account.h"
#include "base/speech.h"
#include "gui/main_window.h"
#include "gui/notification_view_gui.h"
#include "gui/user_view_gui.h"
#include "gui/view_gui.h"

namespace quelto {

void MainGui::on_view() {
  auto account = current_account();
  auto tl = current_timeline();
  if (!account || !tl) return;
  if (tl->type == TimelineType::notifications) {
    auto item = tl->current_item();
    if (!item) return;
    if (auto* notification = std::get_if<NotificationPtr>(&*item); notification && *notification)
      show_notification_view(account, *notification);
    return;
  }
  StatusPtr post = get_current_status();
  if (!post) {
    speak("No messages in this conversation");
    return;
  }
  show_view_gui(account, post);
}

void MainGui::on_user_profile() {
  auto account = current_account();
  if (!account) return;
  if (UserPtr user = choose_user_of_current_item(*account, "User Profile"))
    show_user_view_gui(account, {user}, "User Profile");
}

}  // namespace quelto
