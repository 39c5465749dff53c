/*
 * Carries out follow, block and mute toggles, hiding of boosts and answers to follow requests
 * against the signed-in account's backend, and tells the outcome by speech and sound. Each toggle
 * first reads a Relationship to choose its direction: Mastodon's relationships call, or Bluesky's
 * profile viewer state. The chosen UserDirection supplies the confirmation text, the sound and the
 * spoken result, and the backend is called through a PlatformAccount member pointer. Commands
 * start from the users of the item under the cursor; with several users the chooser takes over and
 * nothing is toggled here. Exceptions are caught at each public entry and passed to report_failure
 * under a name for that action.
 */
#include "actions/user_actions.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "accounts/post_state.h"
#include "accounts/timeline.h"
#include "actions/action_support.h"
#include "actions/choose.h"
#include "actions/post_actions.h"
#include "app/account.h"
#include "app/lookups.h"
#include "app/ui_port.h"
#include "base/speech.h"
#include "models/notification.h"
#include "net/url.h"
#include "platforms/base.h"
#include "platforms/bluesky/account.h"
#include "platforms/mastodon/mastodon_account.h"

namespace quelto {

namespace {

using nlohmann::json;

// A key counts as set when it exists and is not null, not an empty string and not false; any other
// value, such as a number or an object, counts as set. For example {"following": "x"} reads true,
// while {"following": ""} or {"following": false} reads false.
bool present(const json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return false;
  if (it->is_string()) return !it->get_ref<const std::string&>().empty();
  if (it->is_boolean()) return it->get<bool>();
  return true;
}

// The relationships call for one id; nothing when the server names none.
// Failures reach the caller.
std::optional<Relationship> mastodon_relationship(MastodonAccount& masto, const std::string& id) {
  // The id goes in the id[] query parameter; the answer is read as an array of records, and only
  // its first element is used.
  json answer = masto.api->get_json("/api/v1/accounts/relationships", {{"id[]", id}});
  // A non-array, an empty array or a non-object first element gives nothing, and relationship_of
  // then returns the defaults.
  if (!answer.is_array() || answer.empty() || !answer[0].is_object()) return std::nullopt;
  const json& record = answer[0];
  Relationship out;
  out.following = present(record, "following");
  out.blocking = present(record, "blocking");
  out.muting = present(record, "muting");
  auto reblogs = record.find("showing_reblogs");
  // showing_reblogs reads as true when it is absent or not a boolean, matching Relationship's
  // default; only an explicit false turns it off.
  out.showing_reblogs = reblogs == record.end() || !reblogs->is_boolean() || reblogs->get<bool>();
  return out;
}

// Asks, acts and tells for one direction of a user toggle.
struct UserDirection {
  // preference is the setting key that confirmed() consults, and asks_by_default applies when that
  // setting is unset. Only the block and unblock directions ask by default.
  const char* preference;
  bool asks_by_default;
  const char* title;
  const char* question;  // followed by the handle and "?"
  const char* sound;
  const char* done;    // followed by the handle
  const char* failed;  // followed by the handle
};

// Builds the question as question + acct + "?", e.g. "Are you sure you want to block " + "bob" +
// "?", and returns whatever confirmed() decides.
bool ask(Account& account, const UserDirection& way, const UniversalUser& user) {
  return confirmed(account, way.preference, way.asks_by_default, way.title,
                   std::string(way.question) + user.acct + "?");
}

// Calls the given backend member with user.id. A false return speaks way.failed + acct and skips
// the sound. Exceptions are not caught here, so they reach the toggle's handler. Callers check
// account.backend() for null first, because it is dereferenced here without a check.
bool act_on_user(Account& account, const UniversalUser& user, const UserDirection& way,
                 bool (PlatformAccount::*call)(const std::string&)) {
  if (!((*account.backend()).*call)(user.id)) {
    speak(way.failed + user.acct);
    return false;
  }
  play_account_sound(account, way.sound);
  speak(way.done + user.acct);
  return true;
}

// Every sentence here ends in a space because the handle is appended to it, e.g. "Followed " +
// "alice" is spoken as "Followed alice".
const UserDirection kFollow{
    "confirm_follow", false,       "Confirm Follow",   "Are you sure you want to follow ",
    "follow",         "Followed ", "Failed to follow "};
const UserDirection kUnfollow{
    "confirm_unfollow", false,         "Confirm Unfollow",   "Are you sure you want to unfollow ",
    "unfollow",         "Unfollowed ", "Failed to unfollow "};
const UserDirection kBlock{"confirm_block", true,       "Confirm Block",   "Are you sure you want to block ",
                           "block",         "Blocked ", "Failed to block "};
const UserDirection kUnblock{
    "confirm_unblock", true,         "Confirm Unblock",   "Are you sure you want to unblock ",
    "unblock",         "Unblocked ", "Failed to unblock "};
const UserDirection kMute{"confirm_mute", false,    "Confirm Mute",   "Are you sure you want to mute ",
                          "mute",         "Muted ", "Failed to mute "};
const UserDirection kUnmute{
    "confirm_unmute", false,      "Confirm Unmute",   "Are you sure you want to unmute ",
    "unmute",         "Unmuted ", "Failed to unmute "};

// The one user a command acts on: the only one. Several are offered in the
// chooser, which toggles the one chosen itself.
UserPtr pick_user(Account& account, const std::vector<UserPtr>& users, ChooseKind toggle) {
  if (users.empty()) {
    speak("No user found");
    return nullptr;
  }
  // A single user is handed back for the caller to toggle directly.
  if (users.size() == 1) return users.front();
  // toggle tells the chooser which toggle (follow, block or mute) to apply to the user picked
  // there.
  open_chooser(account, toggle_request(toggle, users));
  return nullptr;
}

// The item under the cursor of the current timeline, when there is one.
std::optional<TimelineItem> current_item(Account& account) {
  auto tl = account.current_timeline();
  if (!tl) return std::nullopt;
  return tl->current_item();
}

// Shared by the id-based actions. An empty id or a missing backend returns false without speech. A
// false backend answer speaks `failed` as given, with no handle appended. Exceptions go to
// report_failure under failure_name.
bool plain_user_action(Account& account, const std::string& user_id,
                       bool (PlatformAccount::*call)(const std::string&), const char* sound, const char* done,
                       const char* failed, const char* failure_name) {
  PlatformAccount* backend = account.backend();
  if (!backend || user_id.empty()) return false;
  try {
    if (!(backend->*call)(user_id)) {
      speak(failed);
      return false;
    }
    play_account_sound(account, sound);
    speak(done);
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, failure_name);
    return false;
  }
}

// Resolves a handle to a user before calling the backend with that user's id. A failure is spoken
// with the resolved acct appended; success plays only the sound and speaks nothing.
bool by_name(Account& account, const std::string& username, bool (PlatformAccount::*call)(const std::string&),
             const char* sound, const char* failed, const std::string& failure_name) {
  PlatformAccount* backend = account.backend();
  if (!backend) return false;
  try {
    // Every leading @ is removed, so "@@alice" is looked up as "alice".
    std::string_view name = username;
    while (name.starts_with('@')) name.remove_prefix(1);
    UserPtr user = lookup_user_name(*backend, name);
    // A handle that lookup_user_name cannot resolve ends here with false and no speech.
    if (!user) return false;
    if (!(backend->*call)(user->id)) {
      speak(failed + user->acct);
      return false;
    }
    play_account_sound(account, sound);
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, failure_name);
    return false;
  }
}

}  // namespace

// On Bluesky, getProfile is queried with the user id as actor, and the viewer object's following,
// blocking and muted keys are mapped; showing_reblogs keeps its default of true there. On
// Mastodon, mastodon_relationship supplies the record. A missing backend, a missing viewer object
// or any exception leaves the defaults of Relationship{}.
Relationship relationship_of(Account& account, const UniversalUser& user) {
  try {
    if (is_bluesky(account)) {
      auto* sky = bluesky_backend(account);
      if (!sky) return {};
      json profile = sky->client().query("app.bsky.actor.getProfile", {{"actor", user.id}});
      auto viewer = profile.find("viewer");
      if (viewer == profile.end() || !viewer->is_object()) return {};
      Relationship out;
      out.following = present(*viewer, "following");
      out.blocking = present(*viewer, "blocking");
      // Bluesky's key is muted, where Mastodon's is muting.
      out.muting = present(*viewer, "muted");
      return out;
    }
    // An account that is not Bluesky and has no Mastodon backend also falls through to the
    // defaults.
    if (auto* masto = mastodon_backend(account))
      if (auto found = mastodon_relationship(*masto, user.id)) return *found;
  } catch (const std::exception&) {
    // The defaults stand.
  }
  return {};
}

// Users are collected in this order: the notification's account (on the notifications timeline
// only), then the users that get_user_objects_in_status finds in the item's post. A repeated id
// keeps its first position, and the signed-in user is removed at the end.
std::vector<UserPtr> users_of_current_item(Account& account) {
  PlatformAccount* backend = account.backend();
  auto tl = account.current_timeline();
  auto item = current_item(account);
  if (!backend || !tl || !item) return {};
  std::vector<UserPtr> users;
  // add ignores null users and any id already collected.
  auto add = [&](const UserPtr& user) {
    if (!user) return;
    for (const auto& known : users)
      if (known->id == user->id) return;
    users.push_back(user);
  };
  if (tl->type == TimelineType::notifications)
    if (auto notification = std::get_if<NotificationPtr>(&*item); notification && *notification)
      add((*notification)->account);
  if (StatusPtr post = post_of_item(*item))
    for (const auto& user : get_user_objects_in_status(*backend, *post)) add(user);
  // The signed-in user is removed only after collection, so they are dropped whichever source
  // added them.
  if (const UserPtr me = account.signed_in_user())
    std::erase_if(users, [&](const UserPtr& user) { return user->id == me->id; });
  return users;
}

// The current relationship picks the direction: when already following, kUnfollow and unfollow are
// used, otherwise kFollow and follow. If the question is declined, false is returned and the
// server is never called.
bool toggle_follow_user(Account& account, const UserPtr& user) {
  if (!user || !account.backend()) return false;
  try {
    const bool following = relationship_of(account, *user).following;
    const UserDirection& way = following ? kUnfollow : kFollow;
    if (!ask(account, way, *user)) return false;
    if (!act_on_user(account, *user, way, following ? &PlatformAccount::unfollow : &PlatformAccount::follow))
      return false;
    // The next menu reads the user record's own state on Bluesky.
    if (is_bluesky(account)) user->extras.set("following", !following);
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, "toggle follow");
    return false;
  }
}

bool toggle_block_user(Account& account, const UserPtr& user) {
  if (!user || !account.backend()) return false;
  try {
    // Follows the same flow as the follow toggle; through kBlock and kUnblock the question is
    // asked unless its preference turns it off.
    const bool blocking = relationship_of(account, *user).blocking;
    const UserDirection& way = blocking ? kUnblock : kBlock;
    if (!ask(account, way, *user)) return false;
    return act_on_user(account, *user, way, blocking ? &PlatformAccount::unblock : &PlatformAccount::block);
  } catch (const std::exception& e) {
    report_failure(account, e, "toggle block");
    return false;
  }
}

bool toggle_mute_user(Account& account, const UserPtr& user, const TimedMuteOpener& open_timed_mute) {
  if (!user || !account.backend()) return false;
  try {
    const bool muting = relationship_of(account, *user).muting;
    const UserDirection& way = muting ? kUnmute : kMute;
    if (!ask(account, way, *user)) return false;
    // Only muting on a non-Bluesky account goes to the dialog; unmuting, and muting on Bluesky,
    // call the backend directly.
    if (!muting && !is_bluesky(account)) {
      // The dialog asks for how long, mutes and speaks its outcome.
      if (open_timed_mute) open_timed_mute(user);
      return true;
    }
    return act_on_user(account, *user, way, muting ? &PlatformAccount::unmute : &PlatformAccount::mute);
  } catch (const std::exception& e) {
    report_failure(account, e, "toggle mute");
    return false;
  }
}

void follow_command(Account& account) {
  // With no users, pick_user speaks "No user found". With several, the chooser takes over. Only a
  // single user is toggled here.
  if (UserPtr user = pick_user(account, users_of_current_item(account), ChooseKind::follow_toggle))
    toggle_follow_user(account, user);
}

void block_command(Account& account) {
  if (UserPtr user = pick_user(account, users_of_current_item(account), ChooseKind::block_toggle))
    toggle_block_user(account, user);
}

void mute_command(Account& account, const TimedMuteOpener& open_timed_mute) {
  if (UserPtr user = pick_user(account, users_of_current_item(account), ChooseKind::mute_toggle))
    toggle_mute_user(account, user, open_timed_mute);
}

// On the notifications timeline the notification's account is used; elsewhere it is the author of
// the post that post_to_act_on picks for the item. Then showing_reblogs is read, and the follow is
// posted again with reblogs set to the opposite.
bool hide_boosts_toggle(Account& account) {
  auto tl = account.current_timeline();
  auto item = current_item(account);
  if (!tl || !item || !account.backend()) return false;
  // The user whose relationship the menu's label was read from.
  UserPtr user;
  if (tl->type == TimelineType::notifications) {
    if (auto notification = std::get_if<NotificationPtr>(&*item); notification && *notification)
      user = (*notification)->account;
  } else if (StatusPtr post = post_to_act_on(post_of_item(*item))) {
    user = post->account;
  }
  if (!user) {
    speak("No user found");
    return false;
  }
  try {
    // For Bluesky, and for any account without a Mastodon backend, masto stays null.
    // UnsupportedOperation is then thrown and reported below as "toggle boosts visibility".
    MastodonAccount* masto = is_bluesky(account) ? nullptr : mastodon_backend(account);
    if (!masto) throw UnsupportedOperation("hiding boosts");
    auto relationship = mastodon_relationship(*masto, user->id);
    // When the relationships answer has no record, false is returned without speech.
    if (!relationship) return false;
    const bool showing = relationship->showing_reblogs;
    // For example, when showing_reblogs is true this sends reblogs=false, speaks "Hiding boosts
    // from " + acct and plays the mute sound. The user id is encoded as one path segment.
    masto->api->send_form("POST", "/api/v1/accounts/" + encode_path_segment(user->id) + "/follow",
                          {{"reblogs", showing ? "false" : "true"}});
    speak((showing ? "Hiding boosts from " : "Showing boosts from ") + user->acct);
    play_account_sound(account, showing ? "mute" : "unmute");
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, "toggle boosts visibility");
    return false;
  }
}

// Acts only on a notifications-timeline item whose notification has type "follow_request" and an
// account. Any other item returns false without speech. The answer is spoken with the user named.
bool answer_follow_request(Account& account, bool accept) {
  auto tl = account.current_timeline();
  auto item = current_item(account);
  if (!tl || tl->type != TimelineType::notifications || !item || !account.backend()) return false;
  auto notification = std::get_if<NotificationPtr>(&*item);
  if (!notification || !*notification || (*notification)->type != "follow_request" ||
      !(*notification)->account)
    return false;
  return answer_follow_request_from(account, *(*notification)->account, accept, true);
}

// A false backend answer always names the user in the failure sentence; name_user changes only the
// success sentence. Accepting plays the follow sound and rejecting plays the unfollow sound.
bool answer_follow_request_from(Account& account, const UniversalUser& user, bool accept, bool name_user) {
  PlatformAccount* backend = account.backend();
  if (!backend) return false;
  try {
    const bool ok =
        accept ? backend->accept_follow_request(user.id) : backend->reject_follow_request(user.id);
    if (!ok) {
      speak((accept ? "Failed to accept follow request from " : "Failed to reject follow request from ") +
            user.acct);
      return false;
    }
    play_account_sound(account, accept ? "follow" : "unfollow");
    if (name_user)
      speak((accept ? "Accepted follow request from " : "Rejected follow request from ") + user.acct);
    else
      speak(accept ? "Follow request accepted" : "Follow request rejected");
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, accept ? "accept follow request" : "reject follow request");
    return false;
  }
}

// The four id-based actions differ only in the backend member and the strings they pass to
// plain_user_action; their sentences carry no handle.
bool mute_user(Account& account, const std::string& user_id) {
  return plain_user_action(account, user_id, &PlatformAccount::mute, "mute", "Muted", "Failed to mute user",
                           "Mute user");
}
bool unmute_user(Account& account, const std::string& user_id) {
  return plain_user_action(account, user_id, &PlatformAccount::unmute, "unmute", "Unmuted",
                           "Failed to unmute user", "Unmute user");
}
bool block_user(Account& account, const std::string& user_id) {
  return plain_user_action(account, user_id, &PlatformAccount::block, "block", "Blocked",
                           "Failed to block user", "Block user");
}
bool unblock_user(Account& account, const std::string& user_id) {
  return plain_user_action(account, user_id, &PlatformAccount::unblock, "unblock", "Unblocked",
                           "Failed to unblock user", "Unblock user");
}

// The failure name keeps the handle exactly as typed, before any @ is removed, e.g. "Follow
// @alice".
bool follow_user(Account& account, const std::string& username) {
  return by_name(account, username, &PlatformAccount::follow, "follow", "Failed to follow ",
                 "Follow " + username);
}
bool unfollow_user(Account& account, const std::string& username) {
  return by_name(account, username, &PlatformAccount::unfollow, "unfollow", "Failed to unfollow ",
                 "Unfollow " + username);
}

}  // namespace quelto
