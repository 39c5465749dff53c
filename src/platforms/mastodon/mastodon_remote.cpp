// Reading other Mastodon servers without signing in there, and finding
// their posts on the account's own server.

#include <algorithm>
#include <cctype>
#include <iostream>

#include "base/logging.h"
#include "net/errors.h"
#include "net/json.h"
#include "platforms/mastodon/mastodon_account.h"
#include "platforms/mastodon/mastodon_detail.h"
#include "platforms/mastodon/mastodon_models.h"

namespace quelto {
namespace {

using nlohmann::json;

// Sizes must match first, since std::equal reads only as far as `a` runs. "Alice" and "alice"
// compare equal.
bool equal_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// An empty text counts as blank, so candidate_addresses also drops empty addresses.
bool blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isspace(c); });
}

// What a post read from another server needs so that it reads right here:
// where it came from, and handles that say which server they live on.
struct RemoteFixer {
  // Kept exactly as given, because it is what get_or_create_remote_api is keyed on later when the
  // mark is read back.
  std::string instance_url;  // as the caller gave it
  std::string base;          // normalised, for addresses built here
  std::string domain;

  // A bare acct such as "alice" becomes "alice@<domain>". One that already names a server, or is
  // empty, is left as is.
  void fix_author(UniversalUser& user) const {
    if (!user.acct.empty() && user.acct.find('@') == std::string::npos) user.acct += "@" + domain;
    user.extras.set(mark::kInstanceUrl, instance_url);
  }

  void fix_mentions(UniversalStatus& post) const {
    for (auto& mention : post.mentions) {
      if (!mention.acct.empty() && mention.acct.find('@') == std::string::npos) mention.acct += "@" + domain;
    }
  }

  // Only the post and its boost are marked and fixed; a quoted post is left untouched.
  void fix(UniversalStatus& post) const {
    post.extras.set(mark::kInstanceUrl, instance_url);
    if (post.account) fix_author(*post.account);
    if (post.reblog) {
      post.reblog->extras.set(mark::kInstanceUrl, instance_url);
      if (post.reblog->account) fix_author(*post.reblog->account);
      // A reply to the boosted post mentions these, so they must name
      // their server too.
      fix_mentions(*post.reblog);
    }
    fix_mentions(post);
    // fix_author has already run, so the built address holds the qualified acct, e.g. base +
    // "/@alice@host/123".
    if (!post.url || post.url->empty()) {
      post.url = base + "/@" + (post.account ? post.account->acct : std::string()) + "/" + post.id;
    }
  }

  // Every entry is dereferenced, so the list must hold no nulls.
  std::vector<StatusPtr> fix_all(std::vector<StatusPtr> posts) const {
    for (const auto& post : posts) fix(*post);
    return posts;
  }
};

RemoteFixer fixer_for(const std::string& instance_url) {
  // Three forms of one address: as given (for marks), normalised (for built addresses), and the
  // host alone (for qualifying handles).
  return RemoteFixer{instance_url, normalize_instance_url(instance_url), instance_domain(instance_url)};
}

// The addresses under which the own server may find a post of another
// server, in the order tried, each once.
std::vector<std::string> candidate_addresses(const UniversalStatus& status, const std::string& instance_url) {
  std::vector<std::string> candidates;
  // Blank addresses are skipped and repeats dropped, so when "url" and "uri" are the same the own
  // server is searched only once.
  auto add = [&](std::string address) {
    if (blank(address)) return;
    if (std::find(candidates.begin(), candidates.end(), address) == candidates.end())
      candidates.push_back(std::move(address));
  };
  if (status.url) add(*status.url);
  if (const auto uri = status.platform_data.member("uri"); uri && uri->is_string())
    add(uri->get<std::string>());
  if (status.account && !status.account->acct.empty() &&
      status.account->acct.find('@') == std::string::npos) {
    add(normalize_instance_url(instance_url) + "/@" + status.account->acct + "/" + status.id);
  }
  return candidates;
}

// Comma-separated for the log line listing the addresses tried.
std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += ", ";
    out += text;
  }
  return out;
}

}  // namespace

// Six fixed rows, each with an id equal to its type.
std::vector<ojson> MastodonAccount::get_available_timelines() const {
  auto row = [](const char* type, const char* name, const char* description) {
    return ojson{{"type", type}, {"id", type}, {"name", name}, {"description", description}};
  };
  return {
      row("favourites", "Favourites", "Posts you have favourited"),
      row("bookmarks", "Bookmarks", "Posts you have bookmarked"),
      row("local", "Local Timeline", "Posts from users on this instance"),
      row("federated", "Federated Timeline", "Posts from all known instances"),
      row("instance", "Instance Timeline", "Local timeline from another instance"),
      row("remote_user", "Remote User Timeline", "User timeline from another instance"),
  };
}

std::shared_ptr<MastodonClient> MastodonAccount::get_or_create_remote_api(const std::string& instance_url) {
  // One client per normalised server address, created on first use and then reused.
  return remote_apis->get_or_create(instance_url);
}

std::vector<StatusPtr> MastodonAccount::get_instance_timeline(const std::string& instance_url, int limit,
                                                              const Options& paging) {
  try {
    auto client = get_or_create_remote_api(instance_url);
    // "local=true" goes first, then "limit" and the caller's paging members.
    QueryParams params{{"local", "true"}};
    for (auto& item : mastodon_detail::with_limit(limit, paging)) params.push_back(std::move(item));
    return fixer_for(instance_url).fix_all(convert_statuses(client->timeline_public(params).items));
  } catch (const std::exception& e) {
    QLOG_DEBUG(get_logger("api"), "The local timeline of {} could not be read: {}", instance_url, e.what());
    return {};
  }
}

std::vector<StatusPtr> MastodonAccount::get_remote_user_timeline(const std::string& instance_url,
                                                                 const std::string& username, int limit,
                                                                 const Options& paging) {
  std::optional<std::string> filter;
  // Pinned posts are included unless the paging object says otherwise. Taking filter and
  // include_pins out keeps them from being sent as query parameters.
  bool include_pins = true;
  Options rest = mastodon_detail::take_user_post_options(paging, filter, include_pins);
  return get_remote_user_timeline(instance_url, username, limit, filter, include_pins, rest);
}

std::vector<StatusPtr> MastodonAccount::get_remote_user_timeline(const std::string& instance_url,
                                                                 const std::string& username, int limit,
                                                                 const std::optional<std::string>& filter,
                                                                 bool include_pins, const Options& paging) {
  try {
    auto client = get_or_create_remote_api(instance_url);
    std::string remote_id;
    // Lookup failing, or answering without an id, falls through to the search.
    try {
      remote_id = json_id_text(client->account_lookup(username).value("id", json()));
    } catch (const std::exception&) {
      // The search below may still find the user.
    }
    if (remote_id.empty()) {
      try {
        json found = client->account_search({{"q", username}, {"limit", "5"}});
        // An exact name match wins, ignoring case, on acct or username, otherwise the first hit.
        // Searching "bob" with hits "bobby" and "Bob" picks "Bob".
        if (found.is_array() && !found.empty()) {
          const json* chosen = &found.front();
          for (const auto& account : found) {
            if (equal_nocase(json_string(account, "acct"), username) ||
                equal_nocase(json_string(account, "username"), username)) {
              chosen = &account;
              break;
            }
          }
          remote_id = json_id_text(chosen->value("id", json()));
        }
      } catch (const std::exception&) {
        // Nobody found.
      }
    }
    // Neither lookup nor search gave an id, so there are no posts to read.
    if (remote_id.empty()) return {};
    return fixer_for(instance_url)
        .fix_all(read_user_posts(*client, remote_id, limit, filter, include_pins, paging));
  } catch (const std::exception& e) {
    QLOG_DEBUG(get_logger("api"), "The posts of {} on {} could not be read: {}", username, instance_url,
               e.what());
    return {};
  }
}

std::optional<std::string> MastodonAccount::find_home_id(const UniversalStatus& status) {
  // An id stored by resolve_remote_status is returned without searching again.
  if (auto known = status.extras.get_text(mark::kResolvedId); known && !known->empty()) return *known;
  auto instance_url = status.extras.get_text(mark::kInstanceUrl);
  // A post without an instance mark came from the own server, so its id is already the home id.
  if (!instance_url) return status.id;
  std::vector<std::string> candidates = candidate_addresses(status, *instance_url);
  // Candidates are tried in order and the first that resolves to a post with an id wins. A failed
  // search is printed and the next candidate is tried.
  for (const auto& candidate : candidates) {
    try {
      json answer = api->search({{"q", candidate}, {"resolve", "true"}, {"type", "statuses"}});
      const json* statuses = json_member(answer, "statuses");
      if (statuses && statuses->is_array() && !statuses->empty()) {
        std::string id = json_id_text(statuses->front().value("id", json()));
        if (!id.empty()) return id;
      }
    } catch (const RequestError& e) {
      std::cout << "Search failed for " << candidate << ": " << e.what() << std::endl;
    } catch (const std::exception& e) {
      std::cout << "Search error for " << candidate << ": " << e.what() << std::endl;
    }
  }
  std::cout << "Could not resolve status. Tried URLs: " << joined(candidates) << std::endl;
  return std::nullopt;
}

// A home post returns its own id at once.
std::optional<std::string> MastodonAccount::resolve_remote_status(UniversalStatus& status) {
  if (!status.extras.get_text(mark::kInstanceUrl)) return status.id;
  std::optional<std::string> id = find_home_id(status);
  // Storing the result lets later calls return early through find_home_id. A failure stores
  // nothing, so the next call searches again.
  if (id) status.extras.set(mark::kResolvedId, *id);
  return id;
}

// --- posts and threads of other servers ------------------------------------------

StatusPtr MastodonAccount::get_remote_status(const std::string& instance_url, const std::string& status_id) {
  try {
    auto client = get_or_create_remote_api(instance_url);
    StatusPtr post = mastodon_status_to_universal(client->status(status_id));
    if (post) fixer_for(instance_url).fix(*post);
    return post;
  } catch (const RequestCancelled&) {
    // A cancelled request is passed on so the cancel reaches the caller; every other error becomes
    // a null post.
    throw;
  } catch (const std::exception& e) {
    QLOG_DEBUG(get_logger("api"), "A post of {} could not be read: {}", instance_url, e.what());
    return nullptr;
  }
}

StatusContext MastodonAccount::get_remote_status_context(const std::string& instance_url,
                                                         const std::string& status_id) {
  try {
    auto client = get_or_create_remote_api(instance_url);
    json context = client->status_context(status_id);
    // A missing or non-array key gives an empty list. The array is moved out of `context` into
    // convert_statuses.
    auto list = [&](const char* key) {
      auto it = context.find(key);
      if (it == context.end() || !it->is_array()) return std::vector<StatusPtr>{};
      return fixer_for(instance_url).fix_all(convert_statuses(std::move(*it)));
    };
    // Ancestors first, then descendants.
    return StatusContext{list("ancestors"), list("descendants")};
  } catch (const RequestCancelled&) {
    throw;
  } catch (const std::exception& e) {
    QLOG_DEBUG(get_logger("api"), "A thread of {} could not be read: {}", instance_url, e.what());
    // Any other failure gives an empty thread, same as a post without replies.
    return {};
  }
}

}  // namespace quelto
