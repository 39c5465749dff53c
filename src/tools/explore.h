#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "models/status.h"
#include "models/user.h"

namespace quelto {

class AccountSession;

// One category of the explore window: its key and the label shown.
struct ExploreCategory {
  std::string key;
  std::string label;
};
// Mastodon: the directory and the trends; Bluesky: suggestions and popular
// feeds.
const std::vector<ExploreCategory>& explore_categories(bool bluesky);
// "Explore" on Mastodon, "Discover" on Bluesky.
std::string explore_title(bool bluesky);
bool explore_is_bluesky(AccountSession& account);

// One result: a user, a post, or a tag, link or feed record.
struct ExploreResult {
  UserPtr user;
  StatusPtr post;
  nlohmann::json record;
};
// What a load brought: the results, or the failure's message.
struct ExploreLoad {
  std::vector<ExploreResult> items;
  std::optional<std::string> error;
};
// Reads one category from the account's backend (on a worker). The
// backend answers a server failure with an empty list; anything else it
// raises becomes the load's error.
ExploreLoad load_explore_category(AccountSession& account, const std::string& key);

// A result's row text in that category.
std::string explore_row(const std::string& key, const ExploreResult& result);
// The status rows.
inline constexpr const char* kExploreLoading = "Loading...";
inline constexpr const char* kExploreEmpty = "No items found";
std::string explore_error_row(const std::string& message);

// Which action buttons a category enables while a row is selected (View
// opens the viewers, which the window offers once they exist).
struct ExploreButtons {
  bool view = false;
  bool follow = false;
  bool open_timeline = false;
  bool open_browser = false;
  bool operator==(const ExploreButtons&) const = default;
};
ExploreButtons explore_buttons(const std::string& key, bool row_selected);

// Follow (users): the account follows the user and the `follow` sound
// plays; a failure goes to the error report as "Follow user".
void explore_follow(AccountSession& account, const ExploreResult& result);
// Open Timeline: a user's timeline, a tag's search or a feed. True when the
// window is to close (whatever the opener answered); false when the result
// has nothing to open.
bool explore_open_timeline(AccountSession& account, const std::string& key, const ExploreResult& result);
// Open in Browser (links): the link's address, only when it is http or
// https. False when nothing was opened.
bool explore_open_browser(AccountSession& account, const ExploreResult& result);

}  // namespace quelto
