/*
 * Backs the explore window of both platforms without any widgets: it names each platform's
 * categories, loads one category from the account's backend into results, turns each result into a
 * row's text and a set of enabled buttons, and runs the follow, open-timeline and open-in-browser
 * actions on a selected result. Every function is keyed by a category key from explore_categories,
 * so a key the code does not know gives an empty row, no buttons and no action. A loaded result
 * fills only one of user, post or JSON record, chosen by the category it was loaded for.
 */
#include "tools/explore.h"

#include <exception>

#include "accounts/account_session.h"
#include "accounts/timeline_openers.h"
#include "app/application.h"
#include "app/open_url.h"
#include "models/html_text.h"
#include "platforms/bluesky/account.h"
#include "platforms/mastodon/mastodon_account.h"

namespace quelto {

namespace {

// Gives the string at `key`, or an empty string when the record is not an object, lacks the key or
// holds a non-string there; it is templated over the JSON type.
template <class Json>
std::string text_member(const Json& record, const char* key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->template get<std::string>() : std::string();
}

bool is_user_category(const std::string& key) {
  return key == "users" || key == "suggested_users";
}

bool is_feed_category(const std::string& key) {
  return key == "suggested_feeds" || key == "popular_feeds";
}

// The first `count` characters (code points) of a UTF-8 text.
std::string first_characters(const std::string& text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Continuation bytes (10xxxxxx) are skipped, so only lead bytes are counted and a cut never
    // splits a character. For "héllo" and a count of 2, the lead byte of the first "l" is met with
    // seen at 2, giving "hé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (seen == count) return text.substr(0, i);
    ++seen;
  }
  // A text of no more than `count` characters comes back whole.
  return text;
}

// Wraps each backend record as a JSON record result; the template accepts whatever record
// container the backend methods return.
template <class Records>
std::vector<ExploreResult> from_records(const Records& records) {
  std::vector<ExploreResult> out;
  for (const auto& record : records) out.push_back({nullptr, nullptr, nlohmann::json(record)});
  return out;
}

// Null users from the backend are dropped, so every user row can dereference its user.
std::vector<ExploreResult> from_users(const std::vector<UserPtr>& users) {
  std::vector<ExploreResult> out;
  for (const auto& user : users)
    if (user) out.push_back({user, nullptr, nullptr});
  return out;
}

// The session's own application when it has one, else the global one.
Application& app_of(AccountSession& account) {
  return account.app ? *account.app : get_app();
}

}  // namespace

const std::vector<ExploreCategory>& explore_categories(bool bluesky) {
  static const std::vector<ExploreCategory> kMastodon = {{"users", "Discover Users"},
                                                         {"trending_posts", "Trending Posts"},
                                                         {"trending_tags", "Trending Tags"},
                                                         {"trending_links", "Trending Links"}};
  static const std::vector<ExploreCategory> kBluesky = {{"suggested_users", "Suggested Users"},
                                                        {"suggested_feeds", "Suggested Feeds"},
                                                        {"popular_feeds", "Popular Feeds"}};
  return bluesky ? kBluesky : kMastodon;
}

std::string explore_title(bool bluesky) {
  return bluesky ? "Discover" : "Explore";
}

// An account with no stored platform_type counts as Mastodon.
bool explore_is_bluesky(AccountSession& account) {
  return account.prefs.get<std::string>("platform_type", "mastodon") == "bluesky";
}

ExploreLoad load_explore_category(AccountSession& account, const std::string& key) {
  ExploreLoad load;
  try {
    PlatformAccount* backend = account.platform.get();
    if (!backend) {
      load.error = "Platform not available";
      return load;
    }
    // Both casts are tried, and each branch needs the matching backend as well as the key, so a
    // Bluesky key on a Mastodon account, or an unknown key, falls through to the "not available"
    // error. The numbers 40, 20 and 50 are the counts asked of the backend.
    auto* mastodon = dynamic_cast<MastodonAccount*>(backend);
    auto* bsky = dynamic_cast<bluesky::BlueskyAccount*>(backend);
    if (mastodon && key == "users")
      load.items = from_users(mastodon->get_directory(40));
    else if (mastodon && key == "trending_posts")
      for (const auto& post : mastodon->get_trending_statuses(20))
        load.items.push_back({nullptr, post, nullptr});
    else if (mastodon && key == "trending_tags")
      load.items = from_records(mastodon->get_trending_tags(20));
    else if (mastodon && key == "trending_links")
      load.items = from_records(mastodon->get_trending_links(20));
    else if (bsky && key == "suggested_users")
      load.items = from_users(bsky->get_suggested_users(50));
    else if (bsky && key == "suggested_feeds")
      load.items = from_records(bsky->get_suggested_feeds(50));
    else if (bsky && key == "popular_feeds")
      load.items = from_records(bsky->get_popular_feeds(50));
    else
      load.error = "This category is not available on this account";
  } catch (const std::exception& e) {
    // Posts pushed before a throw are discarded, so a load holds either items or an error.
    load.items.clear();
    load.error = e.what();
  }
  return load;
}

std::string explore_row(const std::string& key, const ExploreResult& result) {
  if (is_user_category(key)) {
    if (!result.user) return {};
    const auto& user = *result.user;
    // A user without a display name is shown by acct, as in "alice (@alice) - 12 followers".
    const std::string shown = user.display_name.empty() ? user.acct : user.display_name;
    return shown + " (@" + user.acct + ") - " + std::to_string(user.followers_count) + " followers";
  }
  if (key == "trending_posts") {
    if (!result.post) return {};
    const auto& post = *result.post;
    std::string author;
    if (post.account)
      author = post.account->display_name.empty() ? post.account->acct : post.account->display_name;
    // The post's text is stripped of HTML and cut to 80 characters; the ellipsis is appended
    // whatever the length. A post without an account gives a row starting with ": ".
    return author + ": " + first_characters(strip_html(post.content), 80) + "... (" +
           std::to_string(post.boosts_count) + " boosts)";
  }
  if (key == "trending_tags") return "#" + text_member(result.record, "name");
  if (key == "trending_links") {
    const auto& record = result.record;
    // "Untitled" appears only when the record has no title member at all; a title that is not a
    // string gives an empty title.
    std::string row =
        record.is_object() && record.contains("title") ? text_member(record, "title") : "Untitled";
    const std::string provider = text_member(record, "provider_name");
    if (!provider.empty()) row += " (" + provider + ")";
    return row;
  }
  if (is_feed_category(key)) {
    const auto& record = result.record;
    std::string row = record.is_object() && record.contains("name") ? text_member(record, "name") : "Unnamed";
    const std::string creator = text_member(record, "creator");
    if (!creator.empty()) row += " by @" + creator;
    // The likes part is added only when the member exists; a count that is not an integer is shown
    // as 0.
    if (record.is_object() && record.contains("likes")) {
      const auto& likes = record["likes"];
      row += " (" +
             (likes.is_number_integer() ? std::to_string(likes.get<std::int64_t>()) : std::string("0")) +
             " likes)";
    }
    return row;
  }
  return {};
}

std::string explore_error_row(const std::string& message) {
  return "Error: " + message;
}

// The flags are in the order view, follow, open timeline, open browser; with no row selected every
// flag is false.
ExploreButtons explore_buttons(const std::string& key, bool row_selected) {
  if (!row_selected) return {};
  if (is_user_category(key)) return {true, true, true, false};
  if (key == "trending_posts") return {true, false, false, false};
  if (key == "trending_tags") return {false, false, true, false};
  if (key == "trending_links") return {false, false, false, true};
  if (is_feed_category(key)) return {false, false, true, false};
  return {};
}

void explore_follow(AccountSession& account, const ExploreResult& result) {
  // A user without an id is ignored without a word.
  if (!result.user || result.user->id.empty()) return;
  try {
    account.follow(result.user->id);
    // The follow sound needs both the session's own application and a play_sound hook; errors go
    // through app_of, which falls back to the global application.
    if (account.app && account.app->hooks().play_sound) account.app->hooks().play_sound(&account, "follow");
  } catch (const std::exception& e) {
    app_of(account).handle_error(e, "Follow user");
  }
}

bool explore_open_timeline(AccountSession& account, const std::string& key, const ExploreResult& result) {
  if (is_user_category(key)) {
    if (!result.user || result.user->acct.empty()) return false;
    user_timeline_user(account, result.user->acct);
    return true;
  }
  if (key == "trending_tags") {
    const std::string name = text_member(result.record, "name");
    if (name.empty()) return false;
    search(account, "#" + name);
    return true;
  }
  if (is_feed_category(key)) {
    // A feed opens by its uri, or by its id when there is no uri; a record with neither opens
    // nothing.
    std::string uri = text_member(result.record, "uri");
    if (uri.empty()) uri = text_member(result.record, "id");
    if (uri.empty()) return false;
    // A missing name titles the timeline "Feed", while a name that is not a string gives an empty
    // title.
    const bool named = result.record.is_object() && result.record.contains("name");
    add_custom_timeline(account, TimelineType::feed, uri,
                        named ? text_member(result.record, "name") : "Feed");
    return true;
  }
  return false;
}

bool explore_open_browser(AccountSession& account, const ExploreResult& result) {
  // Only records with a url member can open; the answer of open_url is returned as it is.
  const std::string url = text_member(result.record, "url");
  if (url.empty()) return false;
  return app_of(account).open_url(url);
}

}  // namespace quelto
