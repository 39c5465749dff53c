/*
 * Carries the followed-hashtags window's logic: fetching the followed names, building the rows,
 * opening a tag's search timeline, and unfollowing a row while keeping the window's name list and
 * selection in step. Each entry point speaks or reports its own outcome, so the window only acts
 * on the values returned.
 */
#include "tools/hashtags.h"

#include <exception>

#include "accounts/account_session.h"
#include "accounts/timeline_openers.h"
#include "actions/hashtag_actions.h"
#include "app/application.h"
#include "base/speech.h"
#include "platforms/mastodon/mastodon_account.h"
#include "platforms/mastodon/mastodon_client.h"

namespace quelto {

std::optional<std::vector<std::string>> followed_hashtags_for_window(AccountSession& account) {
  // Both the platform type and a Mastodon backend with a client are required, and a miss of either
  // gives the same message.
  if (account.platform_type() != "mastodon") {
    speak("Hashtag following is only available on Mastodon");
    return std::nullopt;
  }
  auto* mastodon = dynamic_cast<MastodonAccount*>(account.platform.get());
  if (!mastodon || !mastodon->api) {
    speak("Hashtag following is only available on Mastodon");
    return std::nullopt;
  }
  std::vector<std::string> names;
  try {
    // Read here rather than through the backend's list, which answers a
    // failure with an empty list: a failure must not pass for "none".
    MastodonPage page = mastodon->api->followed_tags({{"limit", "100"}});
    for (const auto& tag : page.items) {
      if (!tag.is_object()) continue;
      auto name = tag.find("name");
      if (name != tag.end() && name->is_string() && !name->get<std::string>().empty())
        names.push_back(name->get<std::string>());
    }
  } catch (const std::exception& e) {
    Application& app = account.app ? *account.app : get_app();
    app.handle_error(e, "Get followed hashtags");
    return std::nullopt;
  }
  if (names.empty()) {
    speak("You are not following any hashtags");
    return std::nullopt;
  }
  return names;
}

std::vector<std::string> hashtag_rows(const std::vector<std::string>& names) {
  std::vector<std::string> rows;
  rows.reserve(names.size());
  for (const auto& name : names) rows.push_back("#" + name);
  return rows;
}

void open_hashtag_timeline(AccountSession& account, const std::string& name) {
  search(account, "#" + name);
}

std::optional<std::size_t> row_after_removal(std::size_t removed, std::size_t count) {
  // Removing row 2 of 3 leaves 2 rows, and 2 is not below 2, so row 1 is selected; removing row 0
  // keeps row 0. A list of one row or none leaves nothing.
  if (count <= 1) return std::nullopt;
  const std::size_t left = count - 1;
  return removed < left ? removed : left - 1;
}

std::optional<std::size_t> unfollow_hashtag_row(AccountSession& account, std::vector<std::string>& names,
                                                std::size_t row) {
  // An out-of-range row unfollows nothing and selects row 0, or nothing when the list is empty.
  if (row >= names.size()) return names.empty() ? std::nullopt : std::optional<std::size_t>(0);
  const std::size_t count = names.size();
  // Copied: the name leaves the list below.
  const std::string name = names[row];
  unfollow_hashtag(account, name);
  names.erase(names.begin() + static_cast<std::ptrdiff_t>(row));
  // The count from before the erase is passed, as row_after_removal expects.
  auto next = row_after_removal(row, count);
  if (!next) speak("No more followed hashtags");
  return next;
}

}  // namespace quelto
