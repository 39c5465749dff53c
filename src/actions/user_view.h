#pragma once

// What the user viewer shows and does: the rows, the selected user's
// profile text with the relationship, which buttons can be pressed, and
// its commands. The window (gui/user_view_gui.h) only shows this and calls
// it.

#include <optional>
#include <string>
#include <vector>

#include "app/templates.h"
#include "models/user.h"

namespace quelto {

class Account;

struct UserViewButtons {
  bool follow = false;
  bool unfollow = false;
  bool mute = false;
  bool unmute = false;
  bool block = false;
  bool unblock = false;
  // Mastodon only.
  bool show_boosts = false;
  bool hide_boosts = false;
  bool enable_notifs = false;
  bool disable_notifs = false;
  bool message = false;
  bool timeline = false;
  bool image = false;
  bool followers = false;
  bool following = false;
  bool report = false;
  bool operator==(const UserViewButtons&) const = default;
};

// What the account has to do with the user, as far as it is known.
struct UserRelation {
  bool following = false;
  bool followed_by = false;
  bool muting = false;
  bool blocking = false;
  bool showing_reblogs = true;
  bool notifying = false;
};

struct UserViewState {
  UserPtr user;  // the full profile when one was read
  std::string info;
  UserViewButtons enabled;
};

// "User Viewer" without a title of its own.
std::string user_view_title(const std::string& title);

// A basic profile: no creation date, or no followers, followed accounts
// and posts at all.
bool is_basic_profile(const UniversalUser& user);

// "You follow each other", "You follow them", "Follows you" or nothing.
std::string relationship_line(const UserRelation& relation);

// The Info text, lines ended by CR LF (the last without one).
std::string user_info_text(const UniversalUser& user, const std::string& relationship,
                           const RenderSettings& settings = {});

// The state before anything is asked of the server: the relationship from
// the user's own viewer state (Bluesky), else unknown (every relationship
// button enabled).
UserViewState initial_user_view(Account& account, const UserPtr& user);

// The full state: the full profile of a basic one, then the relationship
// (Mastodon's relationships call, else the viewer state). Asks the server
// on the calling thread; `previous` gives the buttons an answer without a
// relationship leaves as they were.
UserViewState read_user_view(Account& account, const UserPtr& user, const UserViewButtons& previous);

// The id the account's own server knows the user by: its id, or for a
// user read from another server the first result of an account search for
// its handle ("Looking up user..." spoken first; "User not found on your
// instance" when there is none; failures as "Look up user").
std::optional<std::string> local_user_id(Account& account, const UniversalUser& user);

// --- the viewer's commands on one user (each resolves the id first) ---------
// The sound `follow` / `unfollow`; failures as "Follow " / "Unfollow " +
// the handle.
bool viewer_follow(Account& account, const UniversalUser& user);
bool viewer_unfollow(Account& account, const UniversalUser& user);
// Through the shared actions on one user.
bool viewer_mute(Account& account, const UniversalUser& user, bool mute);
bool viewer_block(Account& account, const UniversalUser& user, bool block);
// Mastodon: the follow request with `reblogs` or `notify` changed.
bool viewer_show_boosts(Account& account, const UniversalUser& user, bool show);
bool viewer_notify(Account& account, const UniversalUser& user, bool notify);

}  // namespace quelto
