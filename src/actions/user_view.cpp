/*
 * Builds the user viewer's state, which is its info text plus the relation and opener buttons that
 * are enabled, and performs the viewer's follow, mute, block, boost and notification actions.
 * initial_user_view uses only the viewer state inside the user record. read_user_view may fetch a
 * fuller profile and, on Mastodon, the relationships record, and falls back to viewer state
 * otherwise. Before acting, a user marked with an instance URL is resolved by a search to an id on
 * the signed-in instance. Mute and block reuse the id-based actions from user_actions; boosts and
 * notifications post Mastodon's follow endpoint again with one option.
 */
#include "actions/user_view.h"

#include <exception>

#include "actions/action_support.h"
#include "actions/user_actions.h"
#include "actions/view_post.h"
#include "app/account.h"
#include "app/application.h"
#include "app/templates.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/speech.h"
#include "models/html_text.h"
#include "net/url.h"
#include "platforms/base.h"
#include "platforms/mastodon/mastodon_account.h"

namespace quelto {

namespace {

using json = nlohmann::json;

bool present(const Field& field) {
  return field && !field->is_null();
}

// Only a true boolean counts; strings and other values read as false.
bool json_flag(const json& record, const char* name) {
  auto it = record.find(name);
  return it != record.end() && it->is_boolean() && it->get<bool>();
}

// Returns the member's text when it has one, otherwise its to_text() rendering; a missing or null
// member gives an empty string.
std::string text_of_member(const FieldValue& value, std::string_view name) {
  Field member = value.read(name);
  if (!present(member)) return {};
  auto text = member->text();
  return text ? std::string(*text) : member->to_text();
}

// The relationship from the user's own viewer state, when it has one.
std::optional<UserRelation> viewer_relation(const UniversalUser& user) {
  // following, followedBy and blocking count whenever they are present and non-null, whatever
  // their value; muted must be a true boolean.
  Field viewer = user.read_field("viewer");
  if (!present(viewer)) return std::nullopt;
  UserRelation out;
  out.following = present(viewer->read("following"));
  out.followed_by = present(viewer->read("followedBy"));
  Field muted = viewer->read("muted");
  out.muting = present(muted) && muted->boolean().value_or(false);
  out.blocking = present(viewer->read("blocking"));
  return out;
}

std::optional<UserRelation> mastodon_relation(MastodonAccount& masto, const std::string& id) {
  json answer = masto.api->get_json("/api/v1/accounts/relationships", {{"id[]", id}});
  if (!answer.is_array() || answer.empty() || !answer[0].is_object()) return std::nullopt;
  const json& r = answer[0];
  UserRelation out;
  out.following = json_flag(r, "following");
  out.followed_by = json_flag(r, "followed_by");
  out.muting = json_flag(r, "muting");
  out.blocking = json_flag(r, "blocking");
  auto reblogs = r.find("showing_reblogs");
  // showing_reblogs reads as true when it is absent or not a boolean.
  out.showing_reblogs = reblogs == r.end() || !reblogs->is_boolean() || reblogs->get<bool>();
  out.notifying = json_flag(r, "notifying");
  return out;
}

RenderSettings settings_of(Account& account) {
  Application& app = app_of(account);
  // Without preferences, default RenderSettings are used.
  return app.prefs ? RenderSettings::from(*app.prefs) : RenderSettings{};
}

// Each pair enables exactly one of its two opposite buttons. The four Mastodon extras are enabled
// only while following; for example, following with showing_reblogs true enables hide_boosts and
// not show_boosts. When mastodon_extras is false, those four fields are left as they were.
void apply_relation(UserViewButtons& b, const UserRelation& r, bool mastodon_extras) {
  b.follow = !r.following;
  b.unfollow = r.following;
  b.mute = !r.muting;
  b.unmute = r.muting;
  b.block = !r.blocking;
  b.unblock = r.blocking;
  if (mastodon_extras) {
    b.hide_boosts = r.following && r.showing_reblogs;
    b.show_boosts = r.following && !r.showing_reblogs;
    b.disable_notifs = r.following && r.notifying;
    b.enable_notifs = r.following && !r.notifying;
  }
}

// Used when the relationship is unknown, so both directions of every pair are offered.
void enable_all_relation_buttons(UserViewButtons& b, bool mastodon) {
  b.follow = b.unfollow = b.mute = b.unmute = b.block = b.unblock = true;
  if (mastodon) b.show_boosts = b.hide_boosts = b.enable_notifs = b.disable_notifs = true;
}

void enable_openers(UserViewButtons& b) {
  b.message = b.timeline = b.image = b.followers = b.following = b.report = true;
}

// The state from what is known without a relationships answer.
UserViewState state_from(Account& account, const UserPtr& user, std::optional<UserRelation> relation,
                         bool from_viewer_state) {
  UserViewState state;
  state.user = user;
  if (!user) return state;
  const bool mastodon = !is_bluesky(account);
  if (relation) {
    // Boost and notification buttons are derived only from a relationships answer, so the extras
    // are off when the relation comes from viewer state.
    apply_relation(state.enabled, *relation, mastodon && !from_viewer_state);
    // The viewer state says nothing of boosts or notifications.
    if (mastodon && from_viewer_state)
      state.enabled.show_boosts = state.enabled.hide_boosts = state.enabled.enable_notifs =
          state.enabled.disable_notifs = true;
  } else {
    enable_all_relation_buttons(state.enabled, mastodon);
  }
  enable_openers(state.enabled);
  // The relationship sentence is included only when a relation is known.
  state.info =
      user_info_text(*user, relation ? relationship_line(*relation) : std::string(), settings_of(account));
  return state;
}

// When the text has dashes at positions 4 and 7, it is rebuilt from characters 5–6, 8–9 and 0–3
// joined by slashes, and anything after position 9 is dropped. Any other text is returned
// unchanged.
std::string last_posted(const FieldValue& value) {
  std::string text = value.to_text();
  if (text.size() >= 10 && text[4] == '-' && text[7] == '-')
    return text.substr(5, 2) + "/" + text.substr(8, 2) + "/" + text.substr(0, 4);
  return text;
}

}  // namespace

std::string user_view_title(const std::string& title) {
  return title.empty() ? std::string("User Viewer") : title;
}

// A profile with no creation time, or with all three counts at zero, is treated as partial, and
// read_user_view fetches it again.
bool is_basic_profile(const UniversalUser& user) {
  return !user.created_at ||
         (user.followers_count == 0 && user.following_count == 0 && user.statuses_count == 0);
}

// The mutual case is checked first so that it wins over the one-sided lines; with neither, the
// string is empty and user_info_text leaves the line out.
std::string relationship_line(const UserRelation& r) {
  if (r.following && r.followed_by) return "You follow each other";
  if (r.following) return "You follow them";
  if (r.followed_by) return "Follows you";
  return {};
}

// Lines are joined with CRLF. The Bio line is always present, even when empty. A profile field is
// added as "name: value", with HTML stripped from the value, only when both name and value are
// non-empty.
std::string user_info_text(const UniversalUser& user, const std::string& relationship,
                           const RenderSettings& settings) {
  std::vector<std::string> lines;
  lines.push_back("Name: " + (user.display_name.empty() ? user.acct : user.display_name));
  lines.push_back("Username: @" + user.acct);
  if (!relationship.empty()) lines.push_back(relationship);
  lines.push_back("Bio: " + (user.note.empty() ? std::string() : html_to_text_for_edit(user.note)));
  if (Field fields = user.read_field("fields");
      present(fields) && fields->json() && fields->json()->is_array()) {
    for (const auto& entry : *fields->json()) {
      if (!entry.is_object()) continue;
      FieldValue pair(&entry);
      const std::string name = text_of_member(pair, "name");
      const std::string value = text_of_member(pair, "value");
      if (!name.empty() && !value.empty()) lines.push_back(name + ": " + strip_html(value));
    }
  }
  // The line is left out when last_status_at is absent or null.
  if (Field last = user.read_field("last_status_at"); present(last))
    lines.push_back("Last posted: " + last_posted(*last));
  lines.push_back("Followers: " + std::to_string(user.followers_count));
  lines.push_back("Following: " + std::to_string(user.following_count));
  lines.push_back("Posts: " + std::to_string(user.statuses_count));
  lines.push_back("Created: " +
                  (user.created_at ? local_post_date(user.created_at, settings) : std::string("Unknown")));
  lines.push_back(std::string("Locked: ") + (user.locked ? "True" : "False"));
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\r\n" : "") + lines[i];
  return out;
}

UserViewState initial_user_view(Account& account, const UserPtr& user) {
  if (!user) return {};
  auto relation = viewer_relation(*user);
  return state_from(account, user, relation, true);
}

// First, a basic profile is replaced by the backend's get_user result when that call succeeds.
// Then, on Mastodon and for a user without the instance URL mark, the relationships record is
// read. In every other case, and after an exception, viewer state decides.
UserViewState read_user_view(Account& account, const UserPtr& given, const UserViewButtons& previous) {
  UserPtr user = given;
  if (!user) return {};
  PlatformAccount* backend = account.backend();
  if (backend && is_basic_profile(*user)) {
    try {
      if (UserPtr full = backend->get_user(user->id)) user = full;
    } catch (const std::exception&) {
      // The entry stays as it was.
    }
  }
  if (MastodonAccount* masto = mastodon_backend(account); masto && !is_bluesky(account)) {
    try {
      // A user marked with an instance URL gets no relationships call and takes the viewer-state
      // path below.
      std::optional<std::string> id =
          user->extras.get_text(mark::kInstanceUrl) ? std::nullopt : std::optional(user->id);
      if (id) {
        auto relation = mastodon_relation(*masto, *id);
        if (!relation) {
          // An answer without a relationship leaves the buttons as they were.
          UserViewState state;
          state.user = user;
          // The previous buttons are kept, but the openers are still switched on.
          state.enabled = previous;
          enable_openers(state.enabled);
          state.info = user_info_text(*user, {}, settings_of(account));
          return state;
        }
        return state_from(account, user, relation, false);
      }
    } catch (const std::exception&) {
      // The viewer state (none on Mastodon) decides below.
    }
  }
  return state_from(account, user, viewer_relation(*user), true);
}

// A user without the instance URL mark keeps their own id, and so does any user when the account
// has no Mastodon backend. Otherwise the handle is searched with limit 1 and the first result's id
// is taken, as a string or, for a non-string id, as its JSON text. When nothing is found, "User
// not found on your instance" is spoken and nothing is returned.
std::optional<std::string> local_user_id(Account& account, const UniversalUser& user) {
  if (!user.extras.get_text(mark::kInstanceUrl)) return user.id;
  MastodonAccount* masto = mastodon_backend(account);
  if (!masto) return user.id;
  speak("Looking up user...");
  try {
    json answer = masto->api->get_json("/api/v1/accounts/search", {{"q", user.acct}, {"limit", "1"}});
    if (answer.is_array() && !answer.empty() && answer[0].is_object() && answer[0].contains("id")) {
      const json& id = answer[0]["id"];
      return id.is_string() ? id.get<std::string>() : id.dump();
    }
    speak("User not found on your instance");
  } catch (const std::exception& e) {
    report_failure(account, e, "Look up user");
  }
  return std::nullopt;
}

// Success plays only the sound; the failure name carries the acct, e.g. "Follow alice".
bool viewer_follow(Account& account, const UniversalUser& user) {
  PlatformAccount* backend = account.backend();
  if (!backend) return false;
  auto id = local_user_id(account, user);
  if (!id) return false;
  try {
    if (!backend->follow(*id)) {
      speak("Failed to follow " + user.acct);
      return false;
    }
    play_account_sound(account, "follow");
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, "Follow " + user.acct);
    return false;
  }
}

bool viewer_unfollow(Account& account, const UniversalUser& user) {
  PlatformAccount* backend = account.backend();
  if (!backend) return false;
  auto id = local_user_id(account, user);
  if (!id) return false;
  try {
    if (!backend->unfollow(*id)) {
      speak("Failed to unfollow " + user.acct);
      return false;
    }
    play_account_sound(account, "unfollow");
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, "Unfollow " + user.acct);
    return false;
  }
}

// The id-based actions speak and report by themselves; only the id is resolved here.
bool viewer_mute(Account& account, const UniversalUser& user, bool mute) {
  auto id = local_user_id(account, user);
  if (!id) return false;
  return mute ? mute_user(account, *id) : unmute_user(account, *id);
}

bool viewer_block(Account& account, const UniversalUser& user, bool block) {
  auto id = local_user_id(account, user);
  if (!id) return false;
  return block ? block_user(account, *id) : unblock_user(account, *id);
}

namespace {

// Bluesky accounts, and accounts without a Mastodon backend, return false without speech.
// Otherwise the follow endpoint is posted with the single option, the sound is played, and spoken
// + acct is announced.
bool follow_option(Account& account, const UniversalUser& user, const char* option, bool value,
                   const char* sound, const std::string& spoken, const char* name) {
  MastodonAccount* masto = mastodon_backend(account);
  if (!masto || is_bluesky(account)) return false;
  auto id = local_user_id(account, user);
  if (!id) return false;
  try {
    masto->api->send_form("POST", "/api/v1/accounts/" + encode_path_segment(*id) + "/follow",
                          {{option, value ? "true" : "false"}});
    play_account_sound(account, sound);
    speak(spoken + user.acct);
    return true;
  } catch (const std::exception& e) {
    report_failure(account, e, name);
    return false;
  }
}

}  // namespace

bool viewer_show_boosts(Account& account, const UniversalUser& user, bool show) {
  // Showing boosts plays the unmute sound and hiding them plays the mute sound, as
  // hide_boosts_toggle does.
  return show ? follow_option(account, user, "reblogs", true, "unmute", "Showing boosts from ", "show boosts")
              : follow_option(account, user, "reblogs", false, "mute", "Hiding boosts from ", "hide boosts");
}

bool viewer_notify(Account& account, const UniversalUser& user, bool notify) {
  // Enabling sends notify=true with the unmute sound; disabling sends notify=false with the mute
  // sound.
  return notify ? follow_option(account, user, "notify", true, "unmute", "Notifications enabled for ",
                                "enable notifications")
                : follow_option(account, user, "notify", false, "mute", "Notifications disabled for ",
                                "disable notifications");
}

}  // namespace quelto
