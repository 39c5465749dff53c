/*
 * Builds the item context menu's entry list and gathers the facts that list depends on.
 * `context_menu_facts` reads the current timeline's item, finds the user in question through
 * `context_menu_user`, fills the relationship (read from the server on Mastodon when a Mastodon
 * backend exists, taken from the user record's viewer state on Bluesky) and runs the edit test.
 * `context_menu_entries` then branches on the timeline type, and for notifications on the
 * notification type, feeding a `Menu` that places separators between groups. Nothing here runs a
 * command; entries only carry handler names.
 */
#include "actions/context_menu.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <variant>

#include "accounts/post_state.h"
#include "actions/action_support.h"
#include "actions/hashtag_actions.h"
#include "app/account.h"
#include "models/notification.h"

namespace quelto {

namespace {

using nlohmann::json;

// A missing field or a value that is not a boolean counts as false.
bool flag(const UniversalStatus& post, std::string_view name) {
  Field value = post.read_field(name);
  return value && value->boolean().value_or(false);
}

// The media type is compared in lower case, so "Image" and "IMAGE" count as images too.
bool has_image(const UniversalStatus& post) {
  return std::any_of(post.media_attachments.begin(), post.media_attachments.end(),
                     [](const UniversalMedia& m) {
                       std::string type = m.type;
                       std::transform(type.begin(), type.end(), type.begin(),
                                      [](unsigned char c) { return std::tolower(c); });
                       return type == "image";
                     });
}

// Any JSON object counts as a poll, even an empty one; null or any other type does not.
bool has_poll(const UniversalStatus& post) {
  return post.poll.is_object();
}

// Each key counts only when present and a true boolean, so a poll missing both keys is offered for
// voting.
std::string poll_label(const UniversalStatus& post) {
  auto set = [&](const char* key) {
    auto it = post.poll.find(key);
    return it != post.poll.end() && it->is_boolean() && it->get<bool>();
  };
  return set("expired") || set("voted") ? "View poll results" : "Vote in poll";
}

// The menu under construction: a separator only between two groups.
class Menu {
 public:
  // A separator (empty label and command) is pushed only when a group was asked for and an entry
  // already precedes it. A `group()` before the first entry therefore adds nothing, and a trailing
  // `group()` never leaves a separator at the end.
  void add(std::string label, std::string command) {
    if (separate_ && !entries_.empty()) entries_.push_back({});
    separate_ = false;
    entries_.push_back({std::move(label), std::move(command)});
  }
  // The next entry starts a group of its own.
  void group() { separate_ = true; }
  // Moves the entries out, so it is called once, when the menu is complete.
  std::vector<ContextMenuEntry> take() { return std::move(entries_); }

 private:
  std::vector<ContextMenuEntry> entries_;
  bool separate_ = false;
};

// Always starts a group of its own; the boost toggle appears only on Mastodon while following, and
// the report entry only when `report` is true.
void user_group(Menu& menu, const ContextMenuFacts& facts, bool report) {
  const Relationship& r = facts.relationship;
  menu.group();
  menu.add(r.following ? "Unfollow" : "Follow", "OnFollowToggle");
  if (facts.mastodon && r.following)
    menu.add(r.showing_reblogs ? "Hide boosts" : "Show boosts", "OnHideBoostsToggle");
  menu.add(r.muting ? "Unmute user" : "Mute user", "OnMuteToggle");
  menu.add(r.blocking ? "Unblock user" : "Block user", "OnBlockToggle");
  if (report) menu.add("Report user", "OnReportUser");
}

// The entries of a post: `check` is the post whose flags, image, poll and
// hashtags count; `state` gives the liked, boosted and bookmarked flags.
void post_entries(Menu& menu, const ContextMenuFacts& facts, const UniversalStatus* check,
                  const PostState& state, bool quote, bool own_timeline) {
  // The image and poll entries each form a group of their own ahead of the post commands.
  if (check && has_image(*check)) {
    menu.add("View image", "OnViewImage");
    menu.group();
  }
  if (check && has_poll(*check)) {
    menu.add(poll_label(*check), "OnVotePoll");
    menu.group();
  }
  menu.add("View post", "OnView");
  menu.add("Reply", "OnReply");
  if (facts.can_edit) menu.add("Edit", "OnEdit");
  menu.add(state.reblogged ? "Unboost" : "Boost", "OnBoostToggle");
  if (quote) menu.add("Quote", "OnQuote");
  menu.add(state.favourited ? "Unfavourite" : "Favourite", "OnLikeToggle");
  if (facts.mastodon) menu.add(state.bookmarked ? "Remove bookmark" : "Bookmark", "OnBookmarkToggle");
  menu.group();
  menu.add("Copy to clipboard", "onCopy");
  menu.add("Open URL in post", "OnUrl");
  menu.add("Open post URL", "OnTweetUrl");
  menu.group();
  menu.add("User timeline", "OnUserTimeline");
  menu.add("User profile", "OnUserProfile");
  menu.add("Load conversation", "OnConversation");
  user_group(menu, facts, true);
  // Hashtag entries need Mastodon and at least one hashtag on the checked post, found either in
  // its tag records or as "#word" in its text.
  if (facts.mastodon && check && !get_hashtags_from_status(*check).empty()) {
    menu.group();
    menu.add("Follow hashtag", "OnFollowHashtag");
    menu.add("Unfollow hashtag", "OnUnfollowHashtag");
  }
  // Mastodon only; the label comes from the checked post's "muted" flag, false when the field is
  // missing.
  if (facts.mastodon && check) {
    menu.group();
    menu.add(flag(*check, "muted") ? "Unmute conversation" : "Mute conversation", "OnMuteConversationToggle");
  }
  if (own_timeline) {
    menu.group();
    menu.add("Delete", "OnDelete");
    menu.add("Report post", "OnReportPost");
  }
}

// Ids may arrive as strings or numbers: the number 42 gives "42", any other type gives the empty
// string, which the caller skips.
std::string text_id(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number()) return value.dump();
  return {};
}

// Bluesky keeps the relationship on the user record's viewer state (the
// follow toggle keeps `following` current on the record itself).
Relationship viewer_relationship(const UniversalUser& user) {
  // A member counts as set when it is a true boolean, a non-empty string, or any other non-null
  // value; missing or null counts as unset. The record's own "following" extra then overrides the
  // viewer's following state.
  Relationship out;
  if (Field viewer = user.read_field("viewer"); viewer && viewer->json() && viewer->json()->is_object()) {
    const json& v = *viewer->json();
    auto member = [&](const char* key) {
      auto it = v.find(key);
      if (it == v.end() || it->is_null()) return false;
      if (it->is_boolean()) return it->get<bool>();
      if (it->is_string()) return !it->get<std::string>().empty();
      return true;
    };
    out.following = member("following");
    out.muting = member("muted");
    out.blocking = member("blocking");
  }
  if (auto set = user.extras.get_bool("following")) out.following = *set;
  return out;
}

}  // namespace

// Conversations, scheduled posts and notifications each get a fixed layout; every other timeline
// type gets the full post entries.
std::vector<ContextMenuEntry> context_menu_entries(const ContextMenuFacts& facts) {
  Menu menu;
  if (facts.type == TimelineType::conversations) {
    menu.add("Open conversation", "OnConversation");
    menu.add("Reply to message", "OnReply");
    menu.add("Send new message", "OnMessage");
    menu.group();
    menu.add("Copy to clipboard", "onCopy");
    menu.group();
    menu.add("User profile", "OnUserProfile");
    menu.add("User timeline", "OnUserTimeline");
    user_group(menu, facts, false);
    return menu.take();
  }
  if (facts.type == TimelineType::scheduled) {
    menu.add("Delete scheduled post", "OnDelete");
    menu.group();
    menu.add("Copy to clipboard", "onCopy");
    return menu.take();
  }
  if (facts.type == TimelineType::notifications) {
    // An item holding another variant alternative yields a null notification and an empty type, so
    // it falls through to the post entries without a post.
    const auto* holder = std::get_if<NotificationPtr>(&facts.item);
    const NotificationPtr notification = holder ? *holder : nullptr;
    const std::string type = notification ? notification->type : std::string();
    const StatusPtr post = notification ? notification->status : nullptr;
    if (type == "follow_request") {
      menu.add("Accept follow request", "OnAcceptFollowRequest");
      menu.add("Reject follow request", "OnRejectFollowRequest");
      menu.group();
      menu.add("User profile", "OnUserProfile");
      menu.add("User timeline", "OnUserTimeline");
      menu.group();
      menu.add(facts.relationship.blocking ? "Unblock user" : "Block user", "OnBlockToggle");
      return menu.take();
    }
    if (type == "follow") {
      menu.add("User profile", "OnUserProfile");
      menu.add("User timeline", "OnUserTimeline");
      user_group(menu, facts, false);
      return menu.take();
    }
    if (type == "poll") {
      menu.add("View poll results", "OnViewPollResults");
      if (post) {
        menu.group();
        menu.add("View post", "OnView");
        menu.add("User profile", "OnUserProfile");
        menu.add("User timeline", "OnUserTimeline");
      }
      return menu.take();
    }
    // The notification's post itself counts (a boost is not unwrapped for
    // the image and poll).
    post_entries(menu, facts, post.get(), post_state_of(post), false, false);
    return menu.take();
  }
  const StatusPtr item = item_status(facts.item);
  // For a boost the boosted post counts for image, poll, hashtags and conversation mute, while the
  // liked, boosted and bookmarked labels come from the item itself.
  const StatusPtr check = item && item->reblog ? item->reblog : item;
  post_entries(menu, facts, check.get(), post_state_of(item), true, true);
  return menu.take();
}

// For a conversation the user is built from the raw participant record with only its id and acct
// filled, so later reads of other user fields see defaults.
UserPtr context_menu_user(Account& account, TimelineType type, const TimelineItem& item) {
  if (type == TimelineType::conversations) {
    const auto* holder = std::get_if<ConversationPtr>(&item);
    if (!holder || !*holder) return nullptr;
    const UserPtr me = account.signed_in_user();
    auto people = (*holder)->data.find("accounts");
    if (people == (*holder)->data.end() || !people->is_array()) return nullptr;
    for (const auto& person : *people) {
      if (!person.is_object()) continue;
      const std::string id = text_id(person.value("id", json()));
      // Participants without an id are skipped; with no signed-in user only that test applies, so
      // the first participant with an id is taken.
      if (id.empty() || (me && me->id == id)) continue;
      auto user = std::make_shared<UniversalUser>();
      user->id = id;
      user->acct = person.value("acct", "");
      return user;
    }
    return nullptr;
  }
  if (type == TimelineType::notifications) {
    const auto* holder = std::get_if<NotificationPtr>(&item);
    return holder && *holder ? (*holder)->account : nullptr;
  }
  const StatusPtr post = item_status(item);
  if (!post) return nullptr;
  return post->reblog ? post->reblog->account : post->account;
}

// The facts come back only when both a current timeline and a current item exist.
std::optional<ContextMenuFacts> context_menu_facts(Account& account) {
  auto tl = account.current_timeline();
  if (!tl) return std::nullopt;
  auto item = tl->current_item();
  if (!item) return std::nullopt;
  ContextMenuFacts facts;
  facts.type = tl->type;
  facts.item = *item;
  facts.mastodon = !is_bluesky(account);
  // Scheduled posts stop here: their menu uses neither the relationship nor the edit test.
  if (facts.type == TimelineType::scheduled) return facts;
  if (UserPtr user = context_menu_user(account, facts.type, facts.item)) {
    if (facts.mastodon) {
      // Without a Mastodon backend the relationship keeps its defaults, so the toggles read
      // "Follow", "Mute user" and "Block user".
      if (mastodon_backend(account)) facts.relationship = relationship_of(account, *user);
    } else {
      facts.relationship = viewer_relationship(*user);
    }
  }
  // Conversations skip the edit test and keep `can_edit` false, which their menu never reads.
  if (facts.type != TimelineType::conversations) {
    StatusPtr post =
        facts.type == TimelineType::notifications ? post_of_item(facts.item) : item_status(facts.item);
    const UserPtr me = account.signed_in_user();
    // A boost is never editable; the account must support "editing", a user must be signed in and
    // the post's author id must equal that user's id.
    facts.can_edit = post && !post->reblog && account.supports_feature("editing") && me && post->account &&
                     post->account->id == me->id;
  }
  return facts;
}

}  // namespace quelto
