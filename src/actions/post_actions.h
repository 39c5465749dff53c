#pragma once

// The actions on one post that the main window, the invisible interface
// and the viewers share: the id a post is acted on by, like, boost,
// bookmark, pin, delete, conversation mutes and the post's own address.
//
// Each runs on the GUI thread and waits for the server there. Outcomes are
// spoken and sounded; a server that refuses is heard as a failure and
// nothing changes; any other failure goes to the application's error
// report under the name given below.

#include <optional>
#include <string>

#include "models/status.h"

namespace quelto {

class Account;

// The post a command acts on: the boosted post for a boost.
StatusPtr post_to_act_on(const StatusPtr& status);

// The id under which the account's server knows the post (likes, boosts,
// bookmarks): its `_resolved_id`, else its `_original_status_id` (a
// mention), else for a post read from another server the id this server
// finds for it ("Resolving remote post..." spoken first, stored on the
// post); else its own id. Nothing when a post of another server cannot be
// found here ("Could not resolve post", or "Error resolving: " and the
// failure's text, spoken): acting on it under the other server's id would
// reach the wrong post.
std::optional<std::string> get_interaction_id(Account& account, UniversalStatus& status);

// The toggles of the main window on the post under the cursor (`current`,
// the item's post): each unwraps a boost, asks its confirmation when its
// preference is on, acts and, only after the server took it, counts, plays
// and marks every copy of the post. "toggle favourite", "toggle boost",
// "toggle bookmark". True when the server took the change.
bool like_toggle(Account& account, const StatusPtr& current);
bool boost_toggle(Account& account, const StatusPtr& current);
// Likes (or unlikes) the post without a question, whatever its state, as
// the toggle does once answered ("like post", "unlike post").
bool set_post_liked(Account& account, const StatusPtr& current, bool like);
// Mastodon only ("Bookmarks are not supported on Bluesky"). No question.
// A bookmark removed on the bookmarks timeline takes its item out of it.
bool bookmark_toggle(Account& account, const StatusPtr& current);

// Pins or unpins one of the user's own posts ("pin/unpin post").
bool pin_toggle(Account& account, const StatusPtr& status);

// Deletes the post on the server and every copy of it from every timeline
// of the account ("Delete post"). A scheduled post (marked so, or carrying
// a scheduled id) is deleted as one, wherever it is shown. No question.
bool delete_status(Account& account, const StatusPtr& status);
// The main window's delete command: the question of `confirm_delete`
// ("Confirm Delete"), then delete_status.
bool delete_command(Account& account, const StatusPtr& status);

// Mutes or unmutes the thread of the post ("mute conversation").
bool mute_conversation_toggle(Account& account, const StatusPtr& current);

// The web address of the post: its `url`, else the boosted post's, else
// one built from its author and id; empty when there is none.
std::string post_address(Account& account, const StatusPtr& status);

// The base of Bluesky's web application, for post addresses.
inline constexpr const char* kBlueskyWebUrl = "https://bsky.app";

}  // namespace quelto
