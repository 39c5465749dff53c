#pragma once

// The lists of users the main window and the viewers show: followers,
// followed users, the relationship lists built from both, blocked and
// muted users and a user search. Each is read on the calling thread (the
// GUI thread, which waits); what it gives is shown in a user list window.

#include <optional>
#include <string>
#include <vector>

#include "models/user.h"

namespace quelto {

class Account;

// A list to show, and the window's title.
struct UserListing {
  std::string title;
  std::vector<UserPtr> users;
};

// "Followers" and "Following" of the user `user_id` (the signed-in user
// when empty); shown even when empty.
std::optional<UserListing> followers_listing(Account& account, const std::string& user_id = {});
std::optional<UserListing> following_listing(Account& account, const std::string& user_id = {});
// "Mutual followers" ("No mutual followers found"), "Users not following me"
// ("All users you follow also follow you"), "Users I don't follow" ("You
// follow all your followers"): nothing, and the sentence spoken, when
// empty; a failure goes to the error report ("Get mutual followers", "Get
// users not following me", "Get users I don't follow").
std::optional<UserListing> mutual_following_listing(Account& account);
std::optional<UserListing> not_following_me_listing(Account& account);
std::optional<UserListing> not_following_listing(Account& account);
// "Users who haven't posted recently", shown even when empty.
std::optional<UserListing> havent_posted_listing(Account& account);
// One page of the blocked ("Blocked users", "No blocked users", "Get
// blocked users") and muted users ("Muted users", "No muted users", "Get
// muted users"), read from the network: Mastodon's blocks and mutes (80),
// Bluesky's getBlocks and getMutes.
std::optional<UserListing> blocked_users_listing(Account& account);
std::optional<UserListing> muted_users_listing(Account& account);
// "User search for " + the query (40 at most); a box "No users found"
// titled "User search" when nobody matches; failures as "User search".
std::optional<UserListing> user_search_listing(Account& account, const std::string& query);

// One row of a user list: the display name (the handle without one), " (@",
// the handle and ")", ", Protected" for a locked account, and ", " with the
// first 100 characters of the bio as plain text when it has one.
std::string user_list_row(const UniversalUser& user);

}  // namespace quelto
