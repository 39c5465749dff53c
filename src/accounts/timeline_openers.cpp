/*
 * Opens the account's extra timelines (user, search, list, custom, instance, remote user and
 * conversation) and records most of them in the account's preference lists. Each opener first
 * refuses a duplicate, checking the saved list and, for custom timelines, also the open timelines.
 * It then builds the timeline through open, appends a record that is saved at once, and moves the
 * cursor to the last visible row through focus_last. The saved record has the same shape as the
 * timeline's data, so later duplicate checks can compare the two directly. Conversation timelines
 * are opened but never recorded.
 */
#include "accounts/timeline_openers.h"

#include <algorithm>
#include <cctype>

#include "accounts/account_session.h"
#include "accounts/account_timelines.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "app/instance_url.h"
#include "app/lookups.h"
#include "app/ui_port.h"
#include "base/config.h"

namespace quelto {

namespace {

// The result is empty for a non-object entry, a missing member or a member that is not a string.
std::string member_text(const ojson& entry, const char* member) {
  if (!entry.is_object()) return {};
  auto it = entry.find(member);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Ids may be stored as numbers; dump gives their digits, so a saved 5 matches the text "5".
std::string text_of(const ojson& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return {};
  return value.dump();
}

// Every occurrence is removed, not only a leading one.
std::string remove_all(std::string text, const std::string& what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what))
    text.erase(at, what.size());
  return text;
}

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

ojson saved_list(AccountSession& account, const std::string& key) {
  auto stored = account.prefs.find(key);
  // A missing or non-array value reads as an empty list.
  return stored && stored->is_array() ? *stored : ojson::array();
}

// Appends a record and writes the store at once, so a timeline opened
// just before a crash is not lost.
void record(AccountSession& account, const std::string& key, ojson entry) {
  account.prefs.edit(key, [&](ojson& list) {
    if (!list.is_array()) list = ojson::array();
    list.push_back(std::move(entry));
  });
  account.prefs.save();
}

void refuse(AccountSession& account, const std::string& message) {
  // When the session has no application of its own, the global one is used.
  Application& app = account.app ? *account.app : get_app();
  app.alert(message, "Error");
}

std::shared_ptr<Timeline> open(AccountSession& account, const std::string& name, TimelineType type,
                               ojson data, UserPtr user = nullptr, StatusPtr status = nullptr) {
  auto tl = Timeline::create(account.timeline_host(), name, type, std::move(data), std::move(user),
                             std::move(status), false);
  account.add_timeline(tl);
  return tl;
}

// The new timeline goes under the cursor: the last row of the visible
// timelines.
void focus_last(AccountSession& account) {
  auto visible = account.list_timelines(false);
  {
    std::lock_guard lock(account.timelines_mutex);
    account.shown_row = std::max(0, static_cast<int>(visible.size()) - 1);
    account.shown_timeline = visible.empty() ? nullptr : visible.back();
  }
  if (account.is_current_account()) ui().focus_timeline_row(account.shown_row);
}

bool starts_with_scheme(const std::string& text, std::string_view scheme) {
  return text.size() >= scheme.size() && lower(text.substr(0, scheme.size())) == scheme;
}

}  // namespace

std::string https_instance_address(const std::string& typed) {
  // Only a scheme counts as one: "http.social" is a host name.
  if (starts_with_scheme(typed, "https://")) return typed;
  if (starts_with_scheme(typed, "http://"))
    return is_loopback_url(typed) ? typed : "https://" + typed.substr(7);
  return "https://" + typed;
}

// Remote user timelines get only the first three labels; any other filter gets no label.
std::optional<std::string> user_filter_label(const std::string& filter, bool remote) {
  if (filter == "posts_no_replies") return "Posts Only";
  if (filter == "posts_with_media") return "Media";
  if (filter == "posts_no_boosts") return "No Boosts";
  if (remote) return std::nullopt;
  if (filter == "posts_and_author_threads") return "Threads";
  if (filter == "posts_with_video") return "Videos";
  return std::nullopt;
}

std::optional<bool> user_timeline_user(AccountSession& account, const std::string& username,
                                       const std::optional<std::string>& filter) {
  // Returns nullopt when there is no platform or the name finds no user; returns true otherwise.
  if (!account.platform) return std::nullopt;
  UserPtr user = lookup_user_name(*account.platform, username);
  if (!user) return std::nullopt;
  const bool filtered = filter && !filter->empty();
  auto label = filtered ? user_filter_label(*filter, false) : std::nullopt;
  // For user "u" with filter posts_with_media the name is "u's Media". An unlabelled filter still
  // gets "u's Timeline".
  const std::string name = username + (label ? "'s " + *label : std::string("'s Timeline"));
  // An unfiltered timeline is saved as a bare name and a filtered one as an object, and the
  // duplicate test below checks each shape.
  ojson data = filtered ? ojson{{"username", username}, {"filter", *filter}} : ojson(username);
  open(account, name, TimelineType::user, data, user);
  const ojson saved = saved_list(account, "user_timelines");
  const bool known = std::any_of(saved.begin(), saved.end(), [&](const ojson& entry) {
    if (filtered)
      return entry.is_object() && member_text(entry, "username") == username &&
             member_text(entry, "filter") == *filter;
    return entry.is_string() && entry.get<std::string>() == username;
  });
  if (!known) record(account, "user_timelines", data);
  focus_last(account);
  return true;
}

void search(AccountSession& account, const std::string& q) {
  open(account, q + " Search", TimelineType::search, q);
  const ojson saved = saved_list(account, "search_timelines");
  // Searches are compared as exact strings.
  if (std::find(saved.begin(), saved.end(), ojson(q)) == saved.end()) record(account, "search_timelines", q);
  focus_last(account);
}

void list_timeline(AccountSession& account, const std::string& n, const std::string& q) {
  const ojson saved = saved_list(account, "list_timelines");
  for (const auto& entry : saved)
    if (entry.is_object() && entry.contains("id") && text_of(entry["id"]) == q) {
      refuse(account, "You already have a timeline for this list open!");
      return;
    }
  const auto records =
      std::count_if(saved.begin(), saved.end(), [](const ojson& e) { return e.is_object(); });
  // Only object entries count toward the limit of 8.
  if (records >= 8) {
    refuse(account, "You cannot have this many list timelines open!");
    return;
  }
  open(account, n + " List", TimelineType::list, q);
  record(account, "list_timelines", ojson{{"id", q}, {"name", n}});
  focus_last(account);
}

void load_conversation(AccountSession& account, const StatusPtr& status) {
  if (!status) return;
  StatusPtr post = status->reblog ? status->reblog : status;
  // With no display name, the handle is used in the timeline's name.
  const std::string handle = post->account ? post->account->acct : std::string();
  std::string shown = post->account ? post->account->display_name : std::string();
  if (shown.empty()) shown = handle;
  open(account, "Conversation with " + shown, TimelineType::conversation, handle, nullptr, post);
  focus_last(account);
}

bool add_custom_timeline(AccountSession& account, TimelineType tl_type, const std::string& tl_id,
                         const std::string& tl_name) {
  // Pinned and scheduled timelines are never saved, so they are checked only against the timelines
  // that are open.
  const bool unsaved = tl_type == TimelineType::pinned || tl_type == TimelineType::scheduled;
  if (!unsaved)
    for (const auto& entry : saved_list(account, "custom_timelines"))
      if (member_text(entry, "type") == timeline_type_name(tl_type) && entry.contains("id") &&
          text_of(entry["id"]) == tl_id) {
        refuse(account, "This timeline is already open.");
        return false;
      }
  // At most one timeline of these types may be open, whatever its id.
  const bool single = tl_type == TimelineType::favourites || tl_type == TimelineType::bookmarks ||
                      tl_type == TimelineType::pinned || tl_type == TimelineType::scheduled;
  for (const auto& tl : account.timelines_snapshot())
    if (tl->type == tl_type && (single || text_of(tl->data) == tl_id)) {
      refuse(account, "This timeline is already open.");
      return false;
    }
  open(account, tl_name, tl_type, tl_id);
  if (!unsaved)
    record(account, "custom_timelines",
           ojson{{"type", std::string(timeline_type_name(tl_type))}, {"id", tl_id}, {"name", tl_name}});
  focus_last(account);
  return true;
}

bool add_instance_timeline(AccountSession& account, const std::string& instance_url) {
  std::string url = https_instance_address(instance_url);
  while (!url.empty() && url.back() == '/') url.pop_back();
  for (const auto& entry : saved_list(account, "instance_timelines"))
    if (member_text(entry, "url") == url) {
      refuse(account, "This instance timeline is already open.");
      return false;
    }
  // Both schemes are removed to leave the bare server for the name, such as "host Local".
  const std::string server = remove_all(remove_all(url, "https://"), "http://");
  open(account, server + " Local", TimelineType::instance, url);
  record(account, "instance_timelines", ojson{{"url", url}, {"name", server + " Local"}});
  focus_last(account);
  return true;
}

bool add_remote_user_timeline(AccountSession& account, const std::string& full_handle) {
  std::string handle = full_handle;
  // Leading '@' signs go, and the text splits at the first remaining '@': "@u@host" gives user "u"
  // and server "host".
  handle.erase(0, handle.find_first_not_of('@'));
  const size_t at = handle.find('@');
  if (at == std::string::npos) {
    refuse(account, "Please enter a full handle in the form user@server, for example user@mastodon.social.");
    return false;
  }
  const std::string username = handle.substr(0, at);
  const std::string server = handle.substr(at + 1);
  const std::string url = "https://" + server;

  static const std::vector<std::string> kChoices = {"Posts and Replies (default)", "Posts Only (no replies)",
                                                    "Media Only", "No Boosts"};
  static const std::vector<std::string> kFilters = {"", "posts_no_replies", "posts_with_media",
                                                    "posts_no_boosts"};
  auto chosen = ui().choose("Timeline Filter",
                            "Select what to load for @" + username + "@" + server + "'s timeline:", kChoices);
  // A cancelled choice or one out of range opens nothing.
  if (!chosen || *chosen < 0 || *chosen >= static_cast<int>(kFilters.size())) return false;
  const std::string filter = kFilters[static_cast<size_t>(*chosen)];

  const std::string key = lower(username) + "@" + server + (filter.empty() ? "" : ":" + filter);
  for (const auto& entry : saved_list(account, "remote_user_timelines")) {
    const std::string other_filter = member_text(entry, "filter");
    const std::string other = lower(member_text(entry, "username")) + "@" +
                              remove_all(member_text(entry, "url"), "https://") +
                              (other_filter.empty() ? "" : ":" + other_filter);
    if (other == key) {
      refuse(account, "This remote user timeline is already open.");
      return false;
    }
  }
  std::string name = "@" + username + "@" + server;
  if (auto label = user_filter_label(filter, true)) name += "'s " + *label;
  ojson data = {{"url", url}, {"username", username}};
  if (!filter.empty()) data["filter"] = filter;
  open(account, name, TimelineType::remote_user, data);
  ojson entry = {{"url", url}, {"username", username}, {"name", name}};
  if (!filter.empty()) entry["filter"] = filter;
  record(account, "remote_user_timelines", std::move(entry));
  focus_last(account);
  return true;
}

}  // namespace quelto
