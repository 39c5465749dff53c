#pragma once

// The actions on users: the main window's follow, block and mute toggles
// over the users of the item under the cursor, hiding a user's boosts,
// answering follow requests, and the plain actions on one user that the
// viewers and the chooser call.
//
// GUI thread; each waits for the server there. A server that refuses is
// heard as a failure and nothing changes; other failures go to the
// application's error report under the name given below.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/user.h"

namespace quelto {

class Account;

// What the signed-in user has to do with another one. A look-up that
// fails, or finds nothing, leaves these defaults.
struct Relationship {
  bool following = false;
  bool blocking = false;
  bool muting = false;
  bool showing_reblogs = true;
};

// Mastodon: the relationships call for the user's id; Bluesky: the
// profile's viewer state. Never fails.
Relationship relationship_of(Account& account, const UniversalUser& user);

// The users of the item under the current timeline's cursor: on the
// notifications timeline the notification's user first, then the users of
// its post; elsewhere the users of the post; never the signed-in user.
std::vector<UserPtr> users_of_current_item(Account& account);

// Opens the timed mute dialog for a user of a Mastodon account (the
// window's), which mutes and speaks its outcome itself.
using TimedMuteOpener = std::function<void(const UserPtr&)>;

// One user: the relationship gives the direction, its question is asked
// when its preference is on, then the server is asked; on success the
// sound and "Followed " + acct and the like. "toggle follow", "toggle
// block", "toggle mute". Muting on Mastodon opens the timed mute dialog
// after the question instead of muting here.
bool toggle_follow_user(Account& account, const UserPtr& user);
bool toggle_block_user(Account& account, const UserPtr& user);
bool toggle_mute_user(Account& account, const UserPtr& user, const TimedMuteOpener& open_timed_mute);

// The main window's commands: the users of the current item ("No user
// found" without one); several are offered in the chooser, which toggles
// the one chosen (its own way: see actions/choose.h).
void follow_command(Account& account);
void block_command(Account& account);
void mute_command(Account& account, const TimedMuteOpener& open_timed_mute);

// Hides or shows the boosts of the author of the post under the cursor
// (for a boost, the boosted post's author; on the notifications timeline,
// the notification's user), by the relationship's `showing_reblogs`.
// Mastodon only. "toggle boosts visibility".
bool hide_boosts_toggle(Account& account);

// Accepts or rejects the follow request under the cursor of the
// notifications timeline. "accept follow request", "reject follow request".
bool answer_follow_request(Account& account, bool accept);
// The same for the request of one user: "Accepted follow request from " +
// acct (name_user), else "Follow request accepted" / "... rejected".
bool answer_follow_request_from(Account& account, const UniversalUser& user, bool accept, bool name_user);

// --- one user by id (the viewers' buttons) ---
// "Muted" / "Unmuted" / "Blocked" / "Unblocked" with their sounds; failure
// names "Mute user", "Unmute user", "Block user", "Unblock user".
bool mute_user(Account& account, const std::string& user_id);
bool unmute_user(Account& account, const std::string& user_id);
bool block_user(Account& account, const std::string& user_id);
bool unblock_user(Account& account, const std::string& user_id);

// --- one user by handle (the chooser) ---
// Silent for a handle nobody has; the sound on success. "Follow " + name,
// "Unfollow " + name.
bool follow_user(Account& account, const std::string& username);
bool unfollow_user(Account& account, const std::string& username);

}  // namespace quelto
