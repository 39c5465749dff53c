/*
 * Builds the rows the add-timeline window offers, and adds the chosen one. For Mastodon these are
 * the backend's available timelines plus pinned and scheduled posts. For Bluesky they are Likes
 * followed by the saved feeds, or the results of a feed search. add_catalog_entry turns a row into
 * a timeline and first prompts for a server or a handle when the type needs one, suggesting one
 * taken from the current post. Bad input is alerted through refuse, and feed read failures are
 * only logged.
 */
#include "tools/timeline_catalog.h"

#include <exception>

#include "accounts/account_session.h"
#include "accounts/timeline_openers.h"
#include "app/application.h"
#include "app/lookups.h"
#include "base/config.h"
#include "base/logging.h"
#include "platforms/bluesky/account.h"
#include "platforms/mastodon/mastodon_account.h"

namespace quelto {

namespace {

// A template, so json and ojson records are read the same way. A non-object record or a non-string
// member gives an empty string.
template <class Json>
std::string text_member(const Json& record, const char* key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->template get<std::string>() : std::string();
}

std::string trimmed(const std::string& text) {
  // Only ASCII whitespace is trimmed.
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

void refuse(AccountSession& account, const std::string& message) {
  // Falls back to the global application when the session has none.
  Application& app = account.app ? *account.app : get_app();
  app.alert(message, "Error");
}

CatalogEntry likes_entry() {
  return {"favourites", "favourites", "Likes", "Posts you have liked", ""};
}

}  // namespace

bool catalog_is_bluesky(AccountSession& account) {
  // A missing platform_type reads as "mastodon".
  return account.prefs.get<std::string>("platform_type", "mastodon") == "bluesky";
}

std::vector<CatalogEntry> mastodon_catalog(AccountSession& account) {
  std::vector<CatalogEntry> entries;
  std::vector<ojson> offered;
  // A platform that is not a MastodonAccount leaves only the two fixed entries.
  if (auto* mastodon = dynamic_cast<MastodonAccount*>(account.platform.get()))
    offered = mastodon->get_available_timelines();
  for (const auto& row : offered)
    entries.push_back({text_member(row, "type"), text_member(row, "id"), text_member(row, "name"),
                       text_member(row, "description"), ""});
  entries.push_back({"pinned", "pinned", "Pinned Posts", "Your pinned posts", ""});
  entries.push_back({"scheduled", "scheduled", "Scheduled Posts", "Posts scheduled for later", ""});
  return entries;
}

CatalogEntry feed_entry(const nlohmann::json& record) {
  CatalogEntry entry;
  entry.type = "feed";
  entry.id = text_member(record, "uri");
  // The feed's `uri` is preferred; `id` is used only when the uri is missing or empty.
  if (entry.id.empty()) entry.id = text_member(record, "id");
  entry.name = text_member(record, "name");
  entry.description = text_member(record, "description");
  entry.creator = text_member(record, "creator");
  return entry;
}

std::vector<CatalogEntry> saved_feed_catalog(AccountSession& account) {
  std::vector<CatalogEntry> entries{likes_entry()};
  try {
    // A non-Bluesky platform or a failed read still returns the Likes entry alone.
    if (auto* bsky = dynamic_cast<bluesky::BlueskyAccount*>(account.platform.get()))
      for (const auto& record : bsky->get_saved_feeds()) entries.push_back(feed_entry(record));
  } catch (const std::exception& e) {
    QLOG_ERROR(get_logger("api"), "The saved feeds were not read: {}", e.what());
  }
  return entries;
}

std::vector<CatalogEntry> feed_search_catalog(AccountSession& account, const std::string& query) {
  std::vector<CatalogEntry> entries;
  try {
    if (auto* bsky = dynamic_cast<bluesky::BlueskyAccount*>(account.platform.get()))
      for (const auto& record : bsky->search_feeds(query, 25)) entries.push_back(feed_entry(record));
  } catch (const std::exception& e) {
    QLOG_ERROR(get_logger("api"), "The feed search failed: {}", e.what());
  }
  return entries;
}

std::string catalog_row(const CatalogEntry& entry, bool bluesky) {
  // Mastodon rows read "name - description". Bluesky rows read "name by @creator", or just the
  // name when there is no creator.
  if (!bluesky) return entry.name + " - " + entry.description;
  return entry.creator.empty() ? entry.name : entry.name + " by @" + entry.creator;
}

std::string catalog_count_text(std::size_t count) {
  // The count is not made singular, so 1 gives "1 feeds found."
  return count == 0 ? "No feeds found." : std::to_string(count) + " feeds found.";
}

SuggestedRemote suggest_remote(AccountSession& account, const StatusPtr& post) {
  try {
    if (!post || !account.platform) return {};
    auto users = get_user_objects_in_status(*account.platform, *post);
    if (users.empty() || !users.front()) return {};
    const std::string& acct = users.front()->acct;
    const auto at = acct.rfind('@');
    if (at == std::string::npos) return {};
    return {acct.substr(at + 1), acct};
  } catch (const std::exception&) {
    return {};
  }
}

bool add_catalog_entry(AccountSession& account, const std::vector<CatalogEntry>& entries,
                       std::optional<std::size_t> row, const StatusPtr& current_post,
                       const CatalogPrompt& prompt) {
  // A missing row or a row past the end is refused.
  if (!row || *row >= entries.size()) {
    refuse(account, "Please select a timeline to add.");
    return false;
  }
  const CatalogEntry& entry = entries[*row];
  // An empty type is treated as a feed.
  const std::string type = entry.type.empty() ? "feed" : entry.type;
  if (type == "instance") {
    const auto suggested = suggest_remote(account, current_post);
    auto answer = prompt(kInstancePromptTitle, kInstancePromptText, suggested.server);
    // A null answer means the prompt was cancelled: no alert is shown.
    if (!answer) return false;
    const std::string url = trimmed(*answer);
    if (url.empty()) {
      refuse(account, "Please enter an instance URL.");
      return false;
    }
    return add_instance_timeline(account, url);
  }
  if (type == "remote_user") {
    const auto suggested = suggest_remote(account, current_post);
    auto answer = prompt(kRemoteUserPromptTitle, kRemoteUserPromptText, suggested.handle);
    if (!answer) return false;
    const std::string handle = trimmed(*answer);
    if (handle.empty()) {
      refuse(account, "Please enter a username.");
      return false;
    }
    return add_remote_user_timeline(account, handle);
  }
  // Any other type has to parse as a timeline type; an unknown one gets the same refusal as a
  // missing selection.
  auto parsed = parse_timeline_type(type);
  if (!parsed) {
    refuse(account, "Please select a timeline to add.");
    return false;
  }
  // The entry's id and name go to the new timeline as they are.
  return add_custom_timeline(account, *parsed, entry.id, entry.name);
}

}  // namespace quelto
