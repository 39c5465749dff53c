#pragma once

#include <optional>
#include <vector>

#include "models/notification.h"
#include "models/status.h"
#include "models/user.h"

namespace quelto {

class Account;

// The users of the item under the main window's cursor that a report may be
// about: for a notification its user first, then the users of its post;
// for a post the users of the post (author, boosted and quoted authors,
// mentioned users); each once, never the signed-in user.
std::vector<UserPtr> users_to_report(Account& account, const NotificationPtr& notification,
                                     const StatusPtr& post);

// The report-user command's user: none after "No user found"; the only one
// at once; several are offered in the "Report User" chooser (which opens
// the report for the one chosen) and none is returned.
UserPtr choose_user_to_report(Account& account, const NotificationPtr& notification, const StatusPtr& post);

// The user a report is about: `user` when given, else the post's own author
// (the booster for a boost entry). Null after "Cannot report: no user
// information available" when there is neither.
UserPtr user_to_report(const StatusPtr& post, const UserPtr& user);

}  // namespace quelto
