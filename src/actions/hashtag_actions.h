#pragma once

// The hashtags of a post, and following or unfollowing a hashtag on a
// Mastodon account (posts with a followed hashtag reach the home
// timeline). GUI thread; each waits for the server there.

#include <string>
#include <vector>

#include "models/status.h"

namespace quelto {

class Account;

// The hashtag names (without "#") of the post, or of the boosted post for a
// boost: its tags' names; only when it has none, every "#" followed by word
// characters in its plain text. Repeats dropped, first seen kept (other
// letter case is another name).
std::vector<std::string> get_hashtags_from_status(const UniversalStatus& status);

// "Following #name" with the `follow` sound, or "Failed to follow #name";
// on Bluesky "Hashtag following is only available on Mastodon". A leading
// "#" is dropped. Failure name "Follow hashtag #" + name.
bool follow_hashtag(Account& account, const std::string& hashtag);
// The same with "Unfollowed #name", `unfollow`, "Failed to unfollow #name",
// "Unfollow hashtag #" + name.
bool unfollow_hashtag(Account& account, const std::string& hashtag);

// The main window's commands on the post under the cursor (the boosted
// post for a boost): the hashtag chooser over its hashtags.
void follow_hashtag_command(Account& account, const StatusPtr& current);
void unfollow_hashtag_command(Account& account, const StatusPtr& current);

}  // namespace quelto
