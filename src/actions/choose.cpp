/*
 * Runs the chooser dialogs over users, addresses and hashtags. Builders create a ChooseRequest
 * (title, prompt, entry texts, kind and, for some kinds, user records in the same order as the
 * entries), and open_chooser passes it to the one registered ChooserHost. The window then calls
 * run_choice with the typed or selected text and row, and run_choice carries out the kind's action
 * through the account's backend, speaking refusals and playing the account's sounds. Kinds also
 * have stored names, kept in kKindNames.
 */
#include "actions/choose.h"

#include <algorithm>
#include <array>
#include <exception>
#include <mutex>
#include <utility>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "accounts/timeline_openers.h"
#include "actions/action_support.h"
#include "actions/hashtag_actions.h"
#include "app/account.h"
#include "app/application.h"
#include "app/lookups.h"
#include "app/open_url.h"
#include "app/rendering.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/logging.h"
#include "base/speech.h"
#include "platforms/base.h"

namespace quelto {

namespace {

struct KindName {
  ChooseKind kind;
  std::string_view name;
};

// kind_name and kind_from_name both scan this table with exact matches. A kind without a row has
// an empty name, and an unknown name maps to ChooseKind::none. Spellings such as "listr" and
// "followHashtag" must stay as they are.
constexpr std::array<KindName, 20> kKindNames = {{
    {ChooseKind::block, "block"},
    {ChooseKind::block_toggle, "block_toggle"},
    {ChooseKind::follow, "follow"},
    {ChooseKind::follow_toggle, "follow_toggle"},
    {ChooseKind::follow_hashtag, "followHashtag"},
    {ChooseKind::list, "list"},
    {ChooseKind::list_remove, "listr"},
    {ChooseKind::mute, "mute"},
    {ChooseKind::mute_toggle, "mute_toggle"},
    {ChooseKind::profile, "profile"},
    {ChooseKind::report_user, "report_user"},
    {ChooseKind::unblock, "unblock"},
    {ChooseKind::unfollow, "unfollow"},
    {ChooseKind::unfollow_hashtag, "unfollowHashtag"},
    {ChooseKind::unmute, "unmute"},
    {ChooseKind::url, "url"},
    {ChooseKind::user_timeline, "userTimeline"},
    {ChooseKind::profile_direct, "profile_direct"},
    {ChooseKind::user_timeline_direct, "userTimeline_direct"},
    {ChooseKind::alias, "alias"},
}};

// Guards the single host slot, which every call of set_chooser_host and open_chooser shares.
std::mutex host_mutex;
ChooserHost& host_slot() {
  static ChooserHost host;
  return host;
}

// Text made only of blanks gives an empty string.
std::string trim(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kBlanks);
  return std::string(text.substr(first, last - first + 1));
}

// Every leading '#' goes, so "##tag" becomes "tag".
std::string without_leading_hashes(std::string_view text) {
  while (text.starts_with('#')) text.remove_prefix(1);
  return std::string(text);
}

// The user of a name, or null (every failure included).
UserPtr look_up(Account& account, const std::string& name) {
  PlatformAccount* backend = account.backend();
  // An empty name returns null without asking the backend.
  if (!backend || name.empty()) return nullptr;
  return lookup_user_name(*backend, name);
}

// The four kinds that take the record of the selected row first.
UserPtr record_or_look_up(Account& account, const ChooseRequest& request, const std::string& chosen,
                          std::optional<std::size_t> row) {
  // The record is used only when the row is in range and its record is not null. Text that matches
  // no entry has no row, so it is looked up by name.
  if (row && *row < request.user_records.size() && request.user_records[*row])
    return request.user_records[*row];
  return look_up(account, chosen);
}

bool open_address(Account& account, const ChooseWindows& windows, const std::string& url) {
  // The window's own opener is checked here first. Without one, the application's open_url does
  // the work.
  if (windows.open_url) {
    // The same rule as the application's own: nothing but a web address.
    if (!is_openable_url(url)) {
      speak("Cannot open this address");
      return false;
    }
    return windows.open_url(url);
  }
  return app_of(account).open_url(url);
}

// A plain action on a user's id: the sound on success, the failure's
// sentence on a refusal; nothing else is said.
void act_quietly(Account& account, const UserPtr& user, bool (PlatformAccount::*call)(const std::string&),
                 const char* sound, const char* failed, const char* failure_name) {
  // A missing backend or a null user does nothing at all.
  PlatformAccount* backend = account.backend();
  if (!backend || !user) return;
  try {
    if (!(backend->*call)(user->id)) {
      speak(failed + user->acct);
      return;
    }
    if (sound) play_account_sound(account, sound);
  } catch (const std::exception& e) {
    report_failure(account, e, failure_name);
  }
}

void mute_now_or_later(Account& account, const UserPtr& user, const ChooseWindows& windows,
                       const char* failure_name) {
  // On Mastodon the mute goes through the timed mute dialog, and does nothing when the window
  // supplies none. On Bluesky the user is muted at once.
  if (!is_bluesky(account)) {
    // The dialog asks for how long, mutes and speaks its outcome.
    if (windows.open_timed_mute) windows.open_timed_mute(user);
    return;
  }
  act_quietly(account, user, &PlatformAccount::mute, "mute", "Failed to mute ", failure_name);
}

void toggle_follow(Account& account, const UserPtr& user) {
  PlatformAccount* backend = account.backend();
  if (!backend) return;
  try {
    // The current relationship decides the direction, and each direction has its own confirmation
    // preference, off when unset.
    const bool following = relationship_of(account, *user).following;
    const bool asked = following ? confirmed(account, "confirm_unfollow", false, "Confirm Unfollow",
                                             "Are you sure you want to unfollow " + user->acct + "?")
                                 : confirmed(account, "confirm_follow", false, "Confirm Follow",
                                             "Are you sure you want to follow " + user->acct + "?");
    if (!asked) return;
    // The backend call happens only after the confirmation, so a No leaves the relationship
    // untouched.
    const bool ok = following ? backend->unfollow(user->id) : backend->follow(user->id);
    if (!ok) {
      speak((following ? "Failed to unfollow " : "Failed to follow ") + user->acct);
      return;
    }
    // The next context menu reads the record's own state on Bluesky.
    if (is_bluesky(account)) user->extras.set("following", !following);
    play_account_sound(account, following ? "unfollow" : "follow");
  } catch (const std::exception& e) {
    report_failure(account, e, "Toggle follow");
  }
}

void toggle_mute(Account& account, const UserPtr& user, const ChooseWindows& windows) {
  try {
    // Unmuting happens at once. Muting may instead open the timed dialog through
    // mute_now_or_later.
    if (relationship_of(account, *user).muting) {
      act_quietly(account, user, &PlatformAccount::unmute, "unmute", "Failed to unmute ", "Toggle mute");
      return;
    }
    mute_now_or_later(account, user, windows, "Toggle mute");
  } catch (const std::exception& e) {
    report_failure(account, e, "Toggle mute");
  }
}

void toggle_block(Account& account, const UserPtr& user) {
  // Neither direction asks for confirmation. relationship_of is called outside any try, so its
  // exceptions reach the caller.
  const bool blocking = relationship_of(account, *user).blocking;
  if (blocking)
    act_quietly(account, user, &PlatformAccount::unblock, "unblock", "Failed to unblock ", "Toggle block");
  else
    act_quietly(account, user, &PlatformAccount::block, "block", "Failed to block ", "Toggle block");
}

ChooseRequest request_of(std::string title, std::string prompt, std::vector<std::string> entries,
                         ChooseKind kind, std::vector<UserPtr> records = {}) {
  return ChooseRequest{std::move(title), std::move(prompt), std::move(entries), kind, std::move(records)};
}

// The openers over a post's users: every user of the post, no records.
void open_over_users(Account& account, const StatusPtr& status, std::string title, std::string prompt,
                     ChooseKind kind) {
  // Nothing opens without a backend or a post. The request carries handles only, so every choice
  // is looked up again by name.
  PlatformAccount* backend = account.backend();
  if (!backend || !status) return;
  open_chooser(account, request_of(std::move(title), std::move(prompt),
                                   handles_of(get_user_objects_in_status(*backend, *status)), kind));
}

}  // namespace

std::string_view kind_name(ChooseKind kind) {
  for (const auto& entry : kKindNames)
    if (entry.kind == kind) return entry.name;
  return {};
}

ChooseKind kind_from_name(std::string_view name) {
  for (const auto& entry : kKindNames)
    if (entry.name == name) return entry.kind;
  return ChooseKind::none;
}

// Replaces any host registered before.
void set_chooser_host(ChooserHost host) {
  std::lock_guard lock(host_mutex);
  host_slot() = std::move(host);
}

void open_chooser(Account& account, ChooseRequest request) {
  // The host is copied under the lock and called after it is released, so a host may open another
  // chooser or register a new host without blocking on host_mutex.
  ChooserHost host;
  {
    std::lock_guard lock(host_mutex);
    host = host_slot();
  }
  if (!host) {
    QLOG_DEBUG(get_logger("actions"), "No window shows the chooser {}", request.title);
    return;
  }
  host(account, std::move(request));
}

// Strips every leading and trailing '@': "@alice@" gives "alice", and "@@bob@server" gives
// "bob@server".
std::string chosen_text(std::string_view field) {
  while (field.starts_with('@')) field.remove_prefix(1);
  while (field.ends_with('@')) field.remove_suffix(1);
  return std::string(field);
}

// Matches the raw field before any '@' is stripped, returning the first entry equal to it, or
// nothing.
std::optional<std::size_t> selected_row(const ChooseRequest& request, std::string_view field) {
  for (std::size_t row = 0; row < request.entries.size(); ++row)
    if (request.entries[row] == field) return row;
  return std::nullopt;
}

void run_choice(Account& account, const ChooseRequest& request, std::string_view field,
                std::optional<std::size_t> row, const ChooseWindows& windows) {
  const std::string chosen = chosen_text(field);
  // Kinds that need no user lookup, or that may use a record, are handled in this first switch.
  // Anything else falls through to a lookup by name.
  switch (request.kind) {
    case ChooseKind::none:
      return;
    case ChooseKind::url:
      open_address(account, windows, chosen);
      return;
    case ChooseKind::follow_hashtag:
      follow_hashtag(account, without_leading_hashes(chosen));
      return;
    case ChooseKind::unfollow_hashtag:
      unfollow_hashtag(account, without_leading_hashes(chosen));
      return;
    case ChooseKind::follow:
      follow_user(account, chosen);
      return;
    case ChooseKind::unfollow:
      unfollow_user(account, chosen);
      return;
    case ChooseKind::user_timeline:
      ask_and_open_user_timeline(account, chosen);
      return;
    case ChooseKind::user_timeline_direct: {
      // Prefers the record's handle over the typed text. Empty text with no record does nothing.
      if (row && *row < request.user_records.size() && request.user_records[*row]) {
        ask_and_open_user_timeline(account, request.user_records[*row]->acct);
        return;
      }
      if (!chosen.empty()) ask_and_open_user_timeline(account, chosen);
      return;
    }
    case ChooseKind::profile_direct:
    case ChooseKind::alias:
    case ChooseKind::report_user: {
      // These three use the selected row's record when there is one, and only otherwise look the
      // name up.
      UserPtr user = record_or_look_up(account, request, chosen, row);
      if (!user) {
        speak("Could not find user");
        return;
      }
      if (request.kind == ChooseKind::profile_direct) {
        if (windows.show_user) windows.show_user(user, user->acct + "'s profile");
      } else if (request.kind == ChooseKind::alias) {
        ask_alias(account, *user, chosen);
      } else if (windows.report_user) {
        try {
          windows.report_user(user);
        } catch (const std::exception& e) {
          report_failure(account, e, "Report user");
        }
      }
      return;
    }
    default:
      break;
  }

  // The kinds left find the user by name.
  UserPtr user = look_up(account, chosen);
  if (!user) {
    if (request.kind == ChooseKind::profile) speak("Could not find user " + chosen);
    return;
  }
  switch (request.kind) {
    case ChooseKind::profile:
      if (windows.show_user) windows.show_user(user, chosen + "'s profile");
      return;
    case ChooseKind::list:
    case ChooseKind::list_remove:
      // True asks the lists window to add the user; false asks it to remove them.
      if (windows.show_lists) windows.show_lists(user, request.kind == ChooseKind::list);
      return;
    case ChooseKind::block:
      act_quietly(account, user, &PlatformAccount::block, "block", "Failed to block ", "Block");
      return;
    case ChooseKind::unblock:
      act_quietly(account, user, &PlatformAccount::unblock, "unblock", "Failed to unblock ", "Unblock");
      return;
    case ChooseKind::mute:
      mute_now_or_later(account, user, windows, "Mute");
      return;
    case ChooseKind::unmute:
      // Unlike the toggle path, a successful unmute here plays no sound.
      act_quietly(account, user, &PlatformAccount::unmute, nullptr, "Failed to unmute ", "Unmute");
      return;
    case ChooseKind::follow_toggle:
      toggle_follow(account, user);
      return;
    case ChooseKind::mute_toggle:
      toggle_mute(account, user, windows);
      return;
    case ChooseKind::block_toggle:
      toggle_block(account, user);
      return;
    default:
      return;
  }
}

std::vector<std::string> handles_of(const std::vector<UserPtr>& users) {
  // Null users are skipped, so the handles may be fewer than the users.
  std::vector<std::string> out;
  for (const auto& user : users)
    if (user) out.push_back(user->acct);
  return out;
}

namespace {
// Users and records side by side, the null ones dropped.
ChooseRequest with_records(std::string title, std::string prompt, ChooseKind kind,
                           const std::vector<UserPtr>& users) {
  std::vector<UserPtr> records;
  // Dropping the nulls before taking the handles keeps entry i and record i about the same user,
  // which record_or_look_up relies on.
  for (const auto& user : users)
    if (user) records.push_back(user);
  return request_of(std::move(title), std::move(prompt), handles_of(records), kind, records);
}
}  // namespace

ChooseRequest user_timeline_request(const std::vector<UserPtr>& users) {
  return with_records("User Timeline", "Enter or choose a username", ChooseKind::user_timeline_direct, users);
}
ChooseRequest user_profile_request(const std::vector<UserPtr>& users) {
  return with_records("User Profile", "Enter or choose a username", ChooseKind::profile_direct, users);
}
ChooseRequest add_alias_request(const std::vector<UserPtr>& users) {
  return with_records("Add Alias", "Enter or choose a username to alias", ChooseKind::alias, users);
}
ChooseRequest report_user_request(const std::vector<UserPtr>& users) {
  return with_records("Report User", "Select user to report", ChooseKind::report_user, users);
}

ChooseRequest toggle_request(ChooseKind toggle, const std::vector<UserPtr>& users) {
  // Any kind other than the follow and block toggles gets the mute title. No records are sent, so
  // run_choice finds the user by name.
  std::string title = toggle == ChooseKind::follow_toggle  ? "Follow/Unfollow User"
                      : toggle == ChooseKind::block_toggle ? "Block/Unblock User"
                                                           : "Mute/Unmute User";
  return request_of(std::move(title), "Select user", handles_of(users), toggle);
}

namespace {
struct UserChooser {
  ChooseKind kind;
  const char* title;
  const char* prompt;
};

// The kinds whose chooser lists a post's users. open_user_chooser returns false for any other kind
// without opening anything.
constexpr UserChooser kUserChoosers[] = {
    {ChooseKind::list, "Add user to list", "Add who?"},
    {ChooseKind::list_remove, "Remove user from list", "Remove who?"},
    {ChooseKind::user_timeline, "User Timeline", "Choose user timeline"},
    {ChooseKind::profile, "User Profile", "Choose user profile"},
    {ChooseKind::follow, "Follow User", "Follow who?"},
    {ChooseKind::unfollow, "Unfollow User", "Unfollow who?"},
    {ChooseKind::block, "Block User", "Block who?"},
    {ChooseKind::unblock, "Unblock User", "Unblock who?"},
    {ChooseKind::mute, "Mute User", "Mute who?"},
    {ChooseKind::unmute, "Unmute User", "Unmute who?"},
};
}  // namespace

bool open_user_chooser(Account& account, const StatusPtr& status, ChooseKind kind) {
  for (const auto& chooser : kUserChoosers)
    if (chooser.kind == kind) {
      open_over_users(account, status, chooser.title, chooser.prompt, kind);
      return true;
    }
  return false;
}

void url_chooser(Account& account, const StatusPtr& status, const ChooseWindows& windows) {
  if (!status) return;
  // For a boost, the boosted post's addresses are listed.
  const UniversalStatus& post = status->reblog ? *status->reblog : *status;
  const std::vector<std::string> urls = find_urls_in_status(post);
  if (urls.empty()) {
    speak("No URLs in this post");
    return;
  }
  bool auto_open = false;
  if (auto& app = app_of(account); app.prefs)
    if (auto value = app.prefs->find("autoOpenSingleURL"); value && value->is_boolean())
      auto_open = value->get<bool>();
  // A lone address opens directly only when "autoOpenSingleURL" is boolean true. Otherwise even
  // one address is offered in the chooser.
  if (urls.size() == 1 && auto_open) {
    open_address(account, windows, urls.front());
    return;
  }
  open_chooser(account, request_of("Open URL", "Select a URL?", urls, ChooseKind::url));
}

void hashtag_chooser(Account& account, const StatusPtr& status, std::string_view action) {
  if (!status) return;
  const auto names = get_hashtags_from_status(*status);
  if (names.empty()) {
    speak("No hashtags found in this post");
    return;
  }
  std::vector<std::string> entries;
  // Entries are shown with '#', which run_choice strips again before following or unfollowing.
  for (const auto& name : names) entries.push_back("#" + name);
  // Any action other than "follow" opens the unfollow chooser.
  if (action == "follow")
    open_chooser(account, request_of("Follow Hashtag", "Select hashtag to follow", std::move(entries),
                                     ChooseKind::follow_hashtag));
  else
    open_chooser(account, request_of("Unfollow Hashtag", "Select hashtag to unfollow", std::move(entries),
                                     ChooseKind::unfollow_hashtag));
}

std::vector<TimelineFilterChoice> timeline_filter_choices(bool bluesky) {
  // The first choice has no filter, which loads posts and replies. The fourth differs by network:
  // threads only on Bluesky, no boosts on Mastodon.
  if (bluesky)
    return {{"Posts and Replies (default)", std::nullopt},
            {"Posts Only", "posts_no_replies"},
            {"Media Only", "posts_with_media"},
            {"Threads Only", "posts_and_author_threads"}};
  return {{"Posts and Replies (default)", std::nullopt},
          {"Posts Only (no replies)", "posts_no_replies"},
          {"Media Only", "posts_with_media"},
          {"No Boosts", "posts_no_boosts"}};
}

bool ask_and_open_user_timeline(Account& account, const std::string& username) {
  auto* session = dynamic_cast<AccountSession*>(&account);
  // Only an AccountSession can open timelines, so any other account gets false.
  if (!session || username.empty()) return false;
  const auto choices = timeline_filter_choices(is_bluesky(account));
  std::vector<std::string> labels;
  for (const auto& choice : choices) labels.push_back(choice.label);
  auto answer =
      ui().choose("Timeline Filter", "Select what to load for " + username + "'s timeline:", labels);
  // A cancelled dialog or an index outside the choices gives false.
  if (!answer || *answer < 0 || static_cast<std::size_t>(*answer) >= choices.size()) return false;
  // A user that cannot be found (nothing returned) also gives false.
  return user_timeline_user(*session, username, choices[static_cast<std::size_t>(*answer)].filter)
      .value_or(false);
}

// Aliases are stored in the account's "aliases" object and keyed by user id. The prompt is
// prefilled with the present alias, otherwise the display name, otherwise the handle.
bool ask_alias(Account& account, const UniversalUser& user, const std::string& chosen) {
  Config* prefs = account.preferences();
  if (!prefs) return false;
  const std::string key = user.id;
  const std::string handle = user.acct.empty() ? chosen : user.acct;
  const std::string display = user.display_name.empty() ? handle : user.display_name;
  std::optional<std::string> present;
  if (auto stored = prefs->find("aliases"); stored && stored->is_object())
    if (auto it = stored->find(key); it != stored->end() && it->is_string()) present = it->get<std::string>();
  auto answer = ui().prompt("Add Alias", "Enter alias for @" + handle + ":", present.value_or(display));
  // Cancelling changes nothing and returns false.
  if (!answer) return false;
  const std::string alias = trim(*answer);
  if (!alias.empty()) {
    prefs->view_or_create("aliases").set(key, alias);
    speak("Alias set for " + handle);
  } else {
    // An empty answer removes an existing alias. When there is nothing to remove it returns false
    // and leaves the display caches alone.
    auto stored = prefs->find("aliases");
    if (!stored || !stored->is_object() || !stored->contains(key)) return false;
    prefs->view_or_create("aliases").erase(key);
    speak("Alias removed for " + handle);
  }
  // The next rendering shows the new name.
  for (const auto& tl : account.account_timelines()) {
    if (!tl) continue;
    tl->invalidate_display_cache();
    for (const auto& item : tl->items_snapshot()) clear_display_cache(item);
  }
  return true;
}

}  // namespace quelto
