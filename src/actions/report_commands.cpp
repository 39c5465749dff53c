/*
 * Picks the user a report is about from the item under the cursor. users_to_report collects
 * candidates once each, in first-seen order, and removes the signed-in user. choose_user_to_report
 * turns zero, one or several candidates into a spoken message, a direct answer or a chooser;
 * user_to_report serves callers that already hold a user or a post.
 */
#include "actions/report_commands.h"

#include <string>

#include "actions/choose.h"
#include "actions/report.h"
#include "app/account.h"
#include "app/lookups.h"
#include "base/speech.h"
#include "platforms/base.h"

namespace quelto {

std::vector<UserPtr> users_to_report(Account& account, const NotificationPtr& notification,
                                     const StatusPtr& post) {
  std::vector<UserPtr> users;
  // Null users and ids that are already present are skipped, so the notification's user keeps its
  // first place.
  auto add = [&](const UserPtr& user) {
    if (!user) return;
    for (const auto& u : users)
      if (u->id == user->id) return;
    users.push_back(user);
  };
  if (notification) add(notification->account);
  // For a notification its own status is used and `post` is ignored.
  StatusPtr of_post = notification ? notification->status : post;
  if (of_post) {
    if (PlatformAccount* backend = account.backend()) {
      // Without a backend only the post's author is offered.
      for (const auto& u : get_user_objects_in_status(*backend, *of_post)) add(u);
    } else {
      add(of_post->account);
    }
  }
  const UserPtr me = account.signed_in_user();
  // Removed after collecting, so the signed-in user is dropped wherever they appeared.
  if (me) std::erase_if(users, [&](const UserPtr& u) { return u->id == me->id; });
  return users;
}

UserPtr choose_user_to_report(Account& account, const NotificationPtr& notification, const StatusPtr& post) {
  const std::vector<UserPtr> users = users_to_report(account, notification, post);
  if (users.empty()) {
    speak("No user found");
    return nullptr;
  }
  // With several candidates the chooser opens and null is returned, so callers must read null as
  // "nothing to open now", not as a failure.
  if (users.size() == 1) return users.front();
  // The chooser reports the one chosen itself.
  open_chooser(account, report_user_request(users));
  return nullptr;
}

UserPtr user_to_report(const StatusPtr& post, const UserPtr& user) {
  if (user) return user;
  if (post) {
    if (UserPtr author = reported_user_of(*post)) return author;
  }
  speak("Cannot report: no user information available");
  return nullptr;
}

}  // namespace quelto
