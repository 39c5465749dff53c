// The main window's viewing commands: the post (or, on the notifications
// timeline, the notification) under the cursor, and a user of the item
// under the cursor. Which user is decided outside the window
// (actions/user_view.h).

#include <variant>

#include "accounts/timeline.h"
#include "actions/choose.h"
#include "actions/user_actions.h"
#include "actions/user_view.h"
#include "app/account.h"
#include "base/speech.h"
#include "gui/main_window.h"
#include "gui/notification_view_gui.h"
#include "gui/poll_vote_gui.h"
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
  // The chooser, even for one user or none: a name can be typed.
  if (auto account = current_account())
    open_chooser(*account, user_profile_request(users_of_current_item(*account)));
}

void MainGui::on_vote_poll() {
  auto account = current_account();
  StatusPtr post = get_current_status();
  if (!account || !post || target_status(*post).poll.is_null()) return;
  show_poll_dialog(this, account, post);
}

}  // namespace quelto
