#pragma once

#include <optional>
#include <string>

#include "accounts/timeline_type.h"
#include "models/status.h"

namespace quelto {

class AccountSession;

// The openers of user-made timelines. Each builds the timeline (not
// silently), appends it to the account, writes its saved record so that
// the account rebuilds it at the next start, and puts it under the main
// window's cursor. GUI thread only. Refusals are "Error" message boxes.

// A user's posts; `filter` one of "posts_no_replies", "posts_with_media",
// "posts_and_author_threads", "posts_with_video", "posts_no_boosts".
// Nothing when the user cannot be found (then nothing is opened).
std::optional<bool> user_timeline_user(AccountSession& account, const std::string& username,
                                       const std::optional<std::string>& filter = std::nullopt);
void search(AccountSession& account, const std::string& q);
// `n` the list's title, `q` its id. At most eight lists are recorded.
void list_timeline(AccountSession& account, const std::string& n, const std::string& q);
// The thread around a post (the boosted post for a boost).
void load_conversation(AccountSession& account, const StatusPtr& status);
// `tl_type`: feed, local, federated, favourites, bookmarks, pinned or
// scheduled. False when refused.
bool add_custom_timeline(AccountSession& account, TimelineType tl_type, const std::string& tl_id,
                         const std::string& tl_name);
// Another server's local timeline. False when refused.
bool add_instance_timeline(AccountSession& account, const std::string& instance_url);
// A user of another server, "user@server" (a leading "@" allowed); asks
// which posts to load. False when refused or cancelled.
bool add_remote_user_timeline(AccountSession& account, const std::string& full_handle);

// The address of another server as its timelines are read: "https://" in
// front unless the text begins with a scheme; a plain "http://" address is
// kept only for this machine and is otherwise read over https.
std::string https_instance_address(const std::string& typed);

// The label a user-timeline filter gives a timeline's name (`remote`: the
// labels of other servers' user timelines), or nothing.
std::optional<std::string> user_filter_label(const std::string& filter, bool remote);

}  // namespace quelto
