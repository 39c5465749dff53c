/*
 * Carries out the main window's post commands against the account's platform backend: like, boost,
 * bookmark, pin, delete and conversation mute. A command picks the post to act on (the boosted
 * post inside a boost) and, for most commands, the id the account's server knows it by. Where a
 * preference asks for it, the user confirms first. After a successful call the command updates
 * local state: fields on the post objects, sometimes every timeline copy, followed by a refresh of
 * the item list. A backend answer of false is spoken; exceptions go to report_failure under a
 * short name.
 */
#include "actions/post_actions.h"

#include <exception>
#include <stdexcept>

#include "accounts/post_state.h"
#include "accounts/timeline.h"
#include "actions/action_support.h"
#include "app/account.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/speech.h"
#include "models/user.h"
#include "net/url.h"
#include "platforms/base.h"
#include "platforms/mastodon/mastodon_account.h"

namespace quelto {

namespace {

// The flag set on the post acted on, on the boost around it, and on every
// copy of the post in the account's timelines; the item list is refilled.
void mark_everywhere(Account& account, const StatusPtr& current, UniversalStatus& target,
                     const std::string& id, const std::string& name, bool value) {
  // Timeline copies are matched by the interaction id. The boost wrapper is then set directly,
  // since its own id differs from the target's.
  sync_post_state(account.account_timelines(), id, {{name, value}});
  target.set_field(name, value);
  // This is skipped when current is the target itself, which happens when it is not a boost.
  if (current && current.get() != &target) current->set_field(name, value);
  ui().refresh_items();
}

// One direction of a two-way action: its question and outcome.
struct Direction {
  // The config key gating the confirmation. It is empty for set_post_liked, which never asks.
  const char* preference;
  const char* title;
  const char* question;
  const char* sound;
  const char* failed;
};

// What the answer to a boost or like toggle does: which call, what is said.
bool toggle_post_flag(Account& account, const StatusPtr& current, bool set_now, const Direction& add,
                      const Direction& remove, const char* flag, const char* counter,
                      const char* failure_name, bool (PlatformAccount::*add_call)(const std::string&),
                      bool (PlatformAccount::*remove_call)(const std::string&), bool ask = true) {
  // set_now is the present state. True picks `remove` and remove_call; false picks `add` and
  // add_call. After success the flag is stored as !set_now.
  if (!current || !account.backend()) return false;
  StatusPtr target = post_to_act_on(current);
  try {
    auto id = get_interaction_id(account, *target);
    // No id, as for a remote post that could not be resolved, ends here quietly, because
    // get_interaction_id has already spoken.
    if (!id) return false;
    const Direction& way = set_now ? remove : add;
    // The question comes after id resolution, so a remote lookup's "Resolving remote post..." can
    // be heard before it.
    if (ask && !confirmed(account, way.preference, false, way.title, way.question)) return false;
    PlatformAccount& backend = *account.backend();
    const bool ok = set_now ? (backend.*remove_call)(*id) : (backend.*add_call)(*id);
    if (!ok) {
      speak(way.failed);
      return false;
    }
    // Only additions raise the sent counter; removals leave it as it is.
    if (!set_now) count_sent(account, counter);
    play_account_sound(account, way.sound);
    mark_everywhere(account, current, *target, *id, flag, !set_now);
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, failure_name);
    return false;
  }
}

// A missing field or a non-boolean value reads as false.
bool flag_of(const UniversalStatus& post, std::string_view name) {
  Field field = post.read_field(name);
  return field && field->boolean().value_or(false);
}

}  // namespace

// A null pointer comes back null.
StatusPtr post_to_act_on(const StatusPtr& status) {
  return status && status->reblog ? status->reblog : status;
}

std::optional<std::string> get_interaction_id(Account& account, UniversalStatus& status) {
  // The order of preference is: an id already resolved, then a mention's original post id, then
  // for a post from another instance a lookup on the account's Mastodon server. Otherwise the
  // post's own id is used. A remote post on a non-Mastodon backend keeps its own id.
  if (auto resolved = status.extras.get_text(mark::kResolvedId)) return *resolved;
  if (auto original = status.extras.get_text(mark::kOriginalStatusId)) return *original;
  if (status.extras.get_text(mark::kInstanceUrl)) {
    MastodonAccount* masto = mastodon_backend(account);
    if (!masto) return status.id;
    speak("Resolving remote post...");
    try {
      auto found = masto->resolve_remote_status(status);
      // An answer equal to the remote id counts as no resolution.
      if (found && *found != status.id) return found;
      speak("Could not resolve post");
    } catch (const std::exception& e) {
      speak(std::string("Error resolving: ") + e.what());
    }
    // Another server's id names nothing here, or another post.
    return std::nullopt;
  }
  return status.id;
}

bool like_toggle(Account& account, const StatusPtr& current) {
  static const Direction kLike{"confirm_favorite", "Confirm Favorite",
                               "Are you sure you want to favorite this post?", "like", "Failed to like post"};
  static const Direction kUnlike{"confirm_unfavorite", "Confirm Unfavorite",
                                 "Are you sure you want to unfavorite this post?", "unlike",
                                 "Failed to unlike post"};
  // The present state is read through post_state_of on the post under the cursor and decides both
  // the question and the call.
  const bool liked = post_state_of(current).favourited;
  return toggle_post_flag(account, current, liked, kLike, kUnlike, "favourited", "favourites_sent",
                          "toggle favourite", &PlatformAccount::favourite, &PlatformAccount::unfavourite);
}

// Sets the like state without asking. like=true passes set_now=false, so favourite runs even for a
// post already liked.
bool set_post_liked(Account& account, const StatusPtr& current, bool like) {
  static const Direction kLike{"", "", "", "like", "Failed to like post"};
  static const Direction kUnlike{"", "", "", "unlike", "Failed to unlike post"};
  return toggle_post_flag(account, current, !like, kLike, kUnlike, "favourited", "favourites_sent",
                          like ? "like post" : "unlike post", &PlatformAccount::favourite,
                          &PlatformAccount::unfavourite, false);
}

bool boost_toggle(Account& account, const StatusPtr& current) {
  // Removing a boost plays the sound `delete` rather than a dedicated one.
  static const Direction kBoost{"confirm_boost", "Confirm Boost", "Are you sure you want to boost this post?",
                                "send_repost", "Failed to boost post"};
  static const Direction kUnboost{"confirm_unboost", "Confirm Unboost",
                                  "Are you sure you want to unboost this post?", "delete",
                                  "Failed to unboost post"};
  const bool boosted = post_state_of(current).reblogged;
  return toggle_post_flag(account, current, boosted, kBoost, kUnboost, "reblogged", "boosts_sent",
                          "toggle boost", &PlatformAccount::boost, &PlatformAccount::unboost);
}

bool bookmark_toggle(Account& account, const StatusPtr& current) {
  if (!current || !account.backend()) return false;
  if (is_bluesky(account)) {
    speak("Bookmarks are not supported on Bluesky");
    return false;
  }
  StatusPtr target = post_to_act_on(current);
  try {
    MastodonAccount* masto = mastodon_backend(account);
    if (!masto) throw UnsupportedOperation("bookmarks");
    auto id = get_interaction_id(account, *target);
    if (!id) return false;
    const bool bookmarked = post_state_of(current).bookmarked;
    const bool ok = bookmarked ? masto->unbookmark(*id) : masto->bookmark(*id);
    if (!ok) {
      speak(bookmarked ? "Failed to remove bookmark" : "Failed to bookmark post");
      return false;
    }
    // Only the target and the boost wrapper get the new field. When a bookmark is removed inside
    // the bookmarks timeline, the item is dropped by the wrapper's id.
    target->set_field("bookmarked", !bookmarked);
    if (current != target) current->set_field("bookmarked", !bookmarked);
    play_account_sound(account, bookmarked ? "unlike" : "like");
    speak(bookmarked ? "Bookmark removed" : "Bookmarked");
    auto tl = account.current_timeline();
    if (bookmarked && tl && tl->type == TimelineType::bookmarks) tl->remove_item(current->id);
    ui().refresh_items();
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, "toggle bookmark");
    return false;
  }
}

bool pin_toggle(Account& account, const StatusPtr& status) {
  PlatformAccount* backend = account.backend();
  if (!status || !backend) return false;
  // Both operations must exist, although only one direction is used per call.
  if (!backend->has_operation("pin_status") || !backend->has_operation("unpin_status")) {
    speak("This platform does not support pinning posts.");
    return false;
  }
  StatusPtr target = post_to_act_on(status);
  if (!target->account) {
    speak("Cannot pin this post.");
    return false;
  }
  const UserPtr me = account.signed_in_user();
  // Ownership is compared by account id, and a missing signed-in user also refuses.
  if (!me || target->account->id != me->id) {
    speak("You can only pin your own posts.");
    return false;
  }
  if (target->id.empty()) {
    speak("Cannot pin this post.");
    return false;
  }
  // Either the extras mark or the pinned member counts as pinned, and both are flipped on success.
  const bool pinned = target->extras.get_bool(mark::kPinned).value_or(false) || target->pinned;
  try {
    const bool ok = pinned ? backend->unpin_status(target->id) : backend->pin_status(target->id);
    if (!ok) {
      speak(pinned ? "Failed to unpin post" : "Failed to pin post");
      return false;
    }
    target->extras.set(mark::kPinned, !pinned);
    target->pinned = !pinned;
    speak(pinned ? "Unpinned." : "Pinned.");
    play_account_sound(account, pinned ? "unlike" : "like");
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, "pin/unpin post");
    return false;
  }
}

bool delete_status(Account& account, const StatusPtr& status) {
  if (!status || !account.backend()) return false;
  const auto scheduled_id = status->extras.get_text(mark::kScheduledId);
  // A scheduled post is recognised by the mark or by a non-empty scheduled id. It is deleted
  // through the scheduled-statuses endpoint by that id, falling back to the post's own id.
  const bool scheduled =
      status->extras.get_bool(mark::kScheduled).value_or(false) || (scheduled_id && !scheduled_id->empty());
  std::string id;
  if (scheduled) {
    id = scheduled_id && !scheduled_id->empty() ? *scheduled_id : status->id;
  } else {
    // A mention's own id is its notification's; the post is the original.
    auto original = status->extras.get_text(mark::kOriginalStatusId);
    id = original && !original->empty() ? *original : status->id;
  }
  if (id.empty()) return false;
  try {
    if (scheduled) {
      MastodonAccount* masto = mastodon_backend(account);
      if (!masto) throw UnsupportedOperation("scheduled posts");
      // The result of send_form is not inspected; only an exception counts as failure here.
      masto->api->send_form("DELETE", "/api/v1/scheduled_statuses/" + encode_path_segment(id));
    } else if (!account.backend()->delete_status(id)) {
      speak("Failed to delete post");
      return false;
    }
  } catch (const std::exception& e) {
    report_failure(account, e, "Delete post");
    return false;
  }
  // After the server accepted the deletion, the id is removed from every timeline of the account.
  for (const auto& tl : account.account_timelines())
    if (tl) tl->remove_post(id);
  ui().refresh_items();
  play_account_sound(account, "delete");
  return true;
}

bool delete_command(Account& account, const StatusPtr& status) {
  if (!status || !account.backend()) return false;
  // Confirmation happens only here; delete_status itself never asks.
  if (!confirmed(account, "confirm_delete", false, "Confirm Delete",
                 "Are you sure you want to delete this post?"))
    return false;
  return delete_status(account, status);
}

bool mute_conversation_toggle(Account& account, const StatusPtr& current) {
  PlatformAccount* backend = account.backend();
  if (!current || !backend) return false;
  StatusPtr target = post_to_act_on(current);
  auto original = target->extras.get_text(mark::kOriginalStatusId);
  // A mention uses its original post id, anything else the target's id; no remote resolution is
  // attempted.
  const std::string id = original && !original->empty() ? *original : target->id;
  const bool muted = flag_of(*target, "muted");
  try {
    const bool ok = muted ? backend->unmute_conversation(id) : backend->mute_conversation(id);
    if (!ok) {
      speak(muted ? "Failed to unmute conversation" : "Failed to mute conversation");
      return false;
    }
    // Only the target gets the muted field; a boost wrapper keeps its own.
    target->set_field("muted", !muted);
    speak(muted ? "Conversation unmuted" : "Conversation muted");
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, "mute conversation");
    return false;
  }
}

std::string post_address(Account& account, const StatusPtr& status) {
  if (!status) return {};
  // The post's own URL wins, then the boosted post's URL; otherwise an address is built.
  if (status->url && !status->url->empty()) return *status->url;
  if (status->reblog && status->reblog->url && !status->reblog->url->empty()) return *status->reblog->url;
  if (!status->account) return {};
  if (is_bluesky(account)) {
    // The handle comes from acct, else from a "handle" field. The key is the id's last path
    // segment with ":repost" (7 characters) removed, so an id "x/y/k1:repost" gives "k1".
    std::string handle = status->account->acct;
    if (handle.empty())
      if (Field field = status->account->read_field("handle"))
        handle = std::string(field->text().value_or(""));
    std::string key = status->id;
    if (auto slash = key.rfind('/'); slash != std::string::npos) {
      key = key.substr(slash + 1);
      if (auto repost = key.find(":repost"); repost != std::string::npos) key.erase(repost, 7);
    }
    return std::string(kBlueskyWebUrl) + "/profile/" + handle + "/post/" + key;
  }
  std::string base;
  if (Config* prefs = account.preferences())
    if (auto value = prefs->find("instance_url"); value && value->is_string())
      base = value->get<std::string>();
  if (base.empty()) return {};
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/@" + status->account->acct + "/" + status->id;
}

}  // namespace quelto
