#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "models/status.h"

namespace quelto {

class AccountSession;

// One row of the custom timelines window: a timeline kind the account's
// network offers (Mastodon), or Likes and a feed (Bluesky).
struct CatalogEntry {
  std::string type;  // a timeline type's stored name; "feed" for a feed
  std::string id;    // the timeline's data: a feed's AT URI, else the type word
  std::string name;
  std::string description;
  std::string creator;  // a feed creator's handle, possibly empty

  bool operator==(const CatalogEntry&) const = default;
};

// Whether the account is a Bluesky one (its `platform_type`).
bool catalog_is_bluesky(AccountSession& account);
// Mastodon: the backend's extra timeline kinds, then pinned and scheduled
// posts.
std::vector<CatalogEntry> mastodon_catalog(AccountSession& account);
// Bluesky: the Likes entry followed by the saved feeds (what the backend
// falls back to when there are none). On a worker.
std::vector<CatalogEntry> saved_feed_catalog(AccountSession& account);
// Bluesky: the feeds a search finds (at most 25). On a worker.
std::vector<CatalogEntry> feed_search_catalog(AccountSession& account, const std::string& query);
// A feed record of the backend ("uri" or "id", "name", "creator", ...).
CatalogEntry feed_entry(const nlohmann::json& record);

// A row's text: "name - description" on Mastodon; "name" and, with a
// creator, " by @" and the creator on Bluesky.
std::string catalog_row(const CatalogEntry& entry, bool bluesky);
// What is spoken once a list is filled.
std::string catalog_count_text(std::size_t count);

// What the two prompts start with: the server and the full handle of the
// author (or booster) of `post` when that user is of another server.
struct SuggestedRemote {
  std::string server;
  std::string handle;
};
SuggestedRemote suggest_remote(AccountSession& account, const StatusPtr& post);

// Asks one line of text: caption, message, initial text; nothing when
// cancelled. The window gives its own prompt, a child of itself.
using CatalogPrompt =
    std::function<std::optional<std::string>(const std::string&, const std::string&, const std::string&)>;

// The prompts' texts.
inline constexpr const char* kInstancePromptTitle = "Instance Timeline";
inline constexpr const char* kInstancePromptText =
    "Enter the address of the other server (for example mastodon.social or fosstodon.org):";
inline constexpr const char* kRemoteUserPromptTitle = "Remote User Timeline";
inline constexpr const char* kRemoteUserPromptText =
    "Enter the full user name, as user@server or @user@server (for example user@mastodon.social or "
    "@user@fosstodon.org):";

// Add: `row` is the selected row (nothing when none). True when a timeline
// was opened, and the window then closes. Every refusal is a message box.
bool add_catalog_entry(AccountSession& account, const std::vector<CatalogEntry>& entries,
                       std::optional<std::size_t> row, const StatusPtr& current_post,
                       const CatalogPrompt& prompt);

}  // namespace quelto
