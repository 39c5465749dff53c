/*
 * Reads the lists shown in user list windows, either through the signed-in AccountSession or, for
 * blocks and mutes, directly from the Mastodon or Bluesky API. Two wrappers set how a list
 * behaves. always_shown returns its titled list even when it is empty or an exception occurs.
 * unless_empty speaks a sentence for an empty result and reports exceptions, returning nothing in
 * both cases. The user search has its own path with an alert box, and user_list_row formats one
 * row of a list.
 */
#include "actions/user_lists.h"

#include <exception>
#include <functional>
#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "actions/action_support.h"
#include "app/account.h"
#include "app/ui_port.h"
#include "base/speech.h"
#include "models/html_text.h"
#include "platforms/base.h"
#include "platforms/bluesky/account.h"
#include "platforms/bluesky/models.h"
#include "platforms/mastodon/mastodon_account.h"
#include "platforms/mastodon/mastodon_models.h"

namespace quelto {

namespace {

using nlohmann::json;

// The account must be an AccountSession that has a platform; otherwise a logic_error is thrown,
// and the wrappers catch it like any other failure.
AccountSession& session_of(Account& account) {
  auto* session = dynamic_cast<AccountSession*>(&account);
  if (!session || !session->platform) throw std::logic_error("The account is not signed in");
  return *session;
}

// Gives an empty id when nobody is signed in.
std::string own_id(Account& account) {
  const UserPtr me = account.signed_in_user();
  return me ? me->id : std::string();
}

// A list that is shown even when empty, and has no failure of its own.
std::optional<UserListing> always_shown(Account& account, const char* title,
                                        const std::function<std::vector<UserPtr>(AccountSession&)>& read) {
  try {
    return UserListing{title, read(session_of(account))};
  } catch (const std::exception&) {
    // The backends give an empty list for a server failure; nothing else
    // is expected here, and the window opens empty as for no users.
    return UserListing{title, {}};
  }
}

// A list that is not shown empty: its sentence is spoken instead.
std::optional<UserListing> unless_empty(Account& account, const char* title, const char* empty,
                                        const char* failure_name,
                                        const std::function<std::vector<UserPtr>()>& read) {
  try {
    // read runs inside the try, so session_of's logic_error and backend exceptions are both
    // reported under failure_name.
    auto users = read();
    if (users.empty()) {
      speak(empty);
      return std::nullopt;
    }
    return UserListing{title, std::move(users)};
  } catch (const std::exception& e) {
    report_failure(account, e, failure_name);
    return std::nullopt;
  }
}

// Blocked or muted users, one page from the network itself.
std::vector<UserPtr> graph_list(Account& account, const char* mastodon_path, const char* nsid,
                                const char* member) {
  // On Bluesky, the nsid is queried once without parameters and profiles are read from the array
  // under member. On Mastodon, one GET is sent with limit 80. A missing or non-array list gives an
  // empty vector, which unless_empty then announces with its empty sentence.
  std::vector<UserPtr> users;
  if (is_bluesky(account)) {
    auto* sky = bluesky_backend(account);
    if (!sky) throw UnsupportedOperation(nsid);
    const json answer = sky->client().query(nsid);
    auto list = answer.find(member);
    if (list == answer.end() || !list->is_array()) return users;
    for (const auto& profile : *list)
      if (UserPtr user = bluesky::bluesky_profile_to_universal(&profile)) users.push_back(std::move(user));
    return users;
  }
  MastodonAccount* masto = mastodon_backend(account);
  if (!masto) throw UnsupportedOperation(mastodon_path);
  const json answer = masto->api->get_json(mastodon_path, {{"limit", "80"}});
  if (!answer.is_array()) return users;
  for (const auto& entry : answer)
    if (UserPtr user = mastodon_user_to_universal(entry)) users.push_back(std::move(user));
  return users;
}

}  // namespace

std::optional<UserListing> followers_listing(Account& account, const std::string& user_id) {
  // An empty user_id means the signed-in user; with nobody signed in, the id stays empty when it
  // is passed to the session.
  const std::string id = user_id.empty() ? own_id(account) : user_id;
  // id is captured by reference; always_shown calls the lambda before it returns, while id is
  // still in scope.
  return always_shown(account, "Followers", [&](AccountSession& s) { return s.followers(id); });
}

std::optional<UserListing> following_listing(Account& account, const std::string& user_id) {
  const std::string id = user_id.empty() ? own_id(account) : user_id;
  return always_shown(account, "Following", [&](AccountSession& s) { return s.following(id); });
}

std::optional<UserListing> mutual_following_listing(Account& account) {
  return unless_empty(account, "Mutual followers", "No mutual followers found", "Get mutual followers",
                      [&] { return session_of(account).mutual_following(); });
}

std::optional<UserListing> not_following_me_listing(Account& account) {
  return unless_empty(account, "Users not following me", "All users you follow also follow you",
                      "Get users not following me", [&] { return session_of(account).not_following_me(); });
}

std::optional<UserListing> not_following_listing(Account& account) {
  return unless_empty(account, "Users I don't follow", "You follow all your followers",
                      "Get users I don't follow", [&] { return session_of(account).not_following(); });
}

std::optional<UserListing> havent_posted_listing(Account& account) {
  return always_shown(account, "Users who haven't posted recently",
                      [](AccountSession& s) { return s.havent_posted(); });
}

std::optional<UserListing> blocked_users_listing(Account& account) {
  return unless_empty(account, "Blocked users", "No blocked users", "Get blocked users", [&] {
    return graph_list(account, "/api/v1/blocks", "app.bsky.graph.getBlocks", "blocks");
  });
}

std::optional<UserListing> muted_users_listing(Account& account) {
  return unless_empty(account, "Muted users", "No muted users", "Get muted users", [&] {
    return graph_list(account, "/api/v1/mutes", "app.bsky.graph.getMutes", "mutes");
  });
}

std::optional<UserListing> user_search_listing(Account& account, const std::string& query) {
  try {
    auto users = session_of(account).search_users(query, 40);
    // Unlike the other lists, an empty search result shows an alert box instead of speaking.
    if (users.empty()) {
      ui().alert("No users found", "User search");
      return std::nullopt;
    }
    return UserListing{"User search for " + query, std::move(users)};
  } catch (const std::exception& e) {
    report_failure(account, e, "User search");
    return std::nullopt;
  }
}

// For example, display name "Ann", acct "ann", a locked account and no bio give "Ann (@ann),
// Protected".
std::string user_list_row(const UniversalUser& user) {
  std::string row = (user.display_name.empty() ? user.acct : user.display_name) + " (@" + user.acct + ")";
  if (user.locked) row += ", Protected";
  const std::string bio = strip_html(user.note);
  if (!bio.empty()) {
    // 100 characters, never cutting one in two.
    std::size_t end = 0;
    // Counts UTF-8 code points: each step passes one lead byte, then any continuation bytes
    // (10xxxxxx), so the cut always falls between characters. A 150-byte ASCII bio stops at byte
    // 100; a bio of 50 two-byte characters is kept whole after 50 steps.
    for (int count = 0; end < bio.size() && count < 100; ++count) {
      ++end;
      while (end < bio.size() && (static_cast<unsigned char>(bio[end]) & 0xC0) == 0x80) ++end;
    }
    row += ", " + bio.substr(0, end);
  }
  return row;
}

}  // namespace quelto
