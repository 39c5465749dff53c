/*
 * Turns Mastodon API answers into the program's universal posts, users and notifications, and
 * serves them through MastodonAccount's timeline, search, marker and lookup methods. Each reader
 * calls the shared MastodonClient, converts the answer with convert_statuses or the single-item
 * converters, and passes the result through cached() so its users land in the account's UserCache.
 * Favourites and bookmarks keep their last page under pages_mutex_ so that an "older" request can
 * follow that page's link instead of sending ids. Most single-item reads turn a RequestError into
 * an empty result, while list and search reads let failures propagate. The platform registers
 * itself once, at static initialisation or on demand.
 */
#include "platforms/mastodon/mastodon_account.h"

#include <algorithm>
#include <array>
#include <set>

#include "base/logging.h"
#include "net/json.h"
#include "platforms/mastodon/mastodon_detail.h"
#include "platforms/mastodon/mastodon_models.h"
#include "platforms/registry.h"

namespace quelto {
namespace {

using nlohmann::json;

using mastodon_detail::has_member;
using mastodon_detail::with_limit;

// Takes a non-const answer because the member is moved out, leaving it moved-from. A non-object
// answer or a missing key gives an empty list; a member that is not an array makes
// convert_statuses throw InvalidResponse.
std::vector<StatusPtr> posts_of(json& answer, std::string_view key) {
  if (!answer.is_object()) return {};
  auto it = answer.find(key);
  return it == answer.end() ? std::vector<StatusPtr>{} : convert_statuses(std::move(*it));
}

// Reads me.source.privacy and falls back to "public" when source or privacy is missing, not a
// string, or empty. For example {"source":{"privacy":"unlisted"}} gives "unlisted", and
// {"source":{"privacy":""}} gives "public".
std::string default_visibility_of(const json& me) {
  const json* source = json_member(me, "source");
  if (!source) return "public";
  const json* privacy = json_member(*source, "privacy");
  if (!privacy || !privacy->is_string() || privacy->get_ref<const std::string&>().empty()) return "public";
  return privacy->get<std::string>();
}

}  // namespace

// Converts a copy so the caller's JSON stays intact, then uses the moving overload.
std::vector<StatusPtr> convert_statuses(const json& list) {
  return convert_statuses(json(list));
}

// Throws only when the whole answer is not an array. Null items, items whose conversion throws
// (logged at debug) and items that convert to null are dropped, so the result can be shorter than
// the list; the order is kept.
std::vector<StatusPtr> convert_statuses(json&& list) {
  std::vector<StatusPtr> posts;
  if (!list.is_array()) throw InvalidResponse("The server's answer is not a list of posts");
  posts.reserve(list.size());
  for (auto& item : list) {
    if (item.is_null()) continue;
    // The id is read before the item is moved into the converter; it is used only in the log line.
    std::string id = json_id_text(item.value("id", json()));
    try {
      if (StatusPtr post = mastodon_status_to_universal(std::move(item))) posts.push_back(std::move(post));
    } catch (const std::exception& e) {
      QLOG_DEBUG(get_logger("api"), "Skipped a post that could not be read ({}): {}", id, e.what());
    }
  }
  return posts;
}

const PlatformCapabilities& MastodonAccount::kind_capabilities() {
  // Built once on first use and shared by every account and by the platform registration.
  static const PlatformCapabilities kCaps{
      .platform_name = "mastodon",
      .supports_visibility = true,
      .supports_content_warning = true,
      .supports_quote_posts = true,
      .supports_polls = true,
      .supports_lists = true,
      .supports_direct_messages = true,
      .supports_media_attachments = true,
      .supports_scheduling = true,
      .supports_editing = true,
  };
  return kCaps;
}

// A null `remotes` gets a fresh empty RemoteApis. The default visibility is read from the raw `me`
// JSON, because the converted user does not carry `source`.
MastodonAccount::MastodonAccount(Application* owner, int account_index,
                                 std::shared_ptr<MastodonClient> client, const json& me,
                                 std::filesystem::path account_folder, int max_chars,
                                 std::optional<Config> prefs, std::shared_ptr<ClosableCache> cache,
                                 std::shared_ptr<RemoteApis> remotes)
    : PlatformAccount(owner, account_index),
      api(std::move(client)),
      remote_apis(remotes ? std::move(remotes) : std::make_shared<RemoteApis>()),
      confpath(std::move(account_folder)),
      timeline_cache(std::move(cache)),
      default_visibility(default_visibility_of(me)),
      prefs_(std::move(prefs)) {
  // me_ can be null, so the user cache below is keyed with an empty id in that case.
  me_ = mastodon_user_to_universal(me);
  max_chars_ = max_chars;
  user_cache = std::make_shared<UserCache>(confpath, "mastodon", me_ ? me_->id : std::string());
}

// Names listed in kOwn answer true, and anything else is decided by the base class. The array size
// must match the entry count: more initialisers than 31 will not compile.
bool MastodonAccount::has_operation(std::string_view name) const {
  // The optional operations of the interface and this network's own.
  static constexpr std::array<std::string_view, 31> kOwn = {
      "quote",
      "pin_status",
      "unpin_status",
      "lookup_user_by_name",
      "get_timeline_marker",
      "set_timeline_marker",
      "get_bookmarks",
      "get_pinned_statuses",
      "get_scheduled_statuses",
      "get_local_timeline",
      "get_public_timeline",
      "edit",
      "bookmark",
      "unbookmark",
      "mute_conversation",
      "unmute_conversation",
      "accept_follow_request",
      "reject_follow_request",
      "follow_hashtag",
      "unfollow_hashtag",
      "get_directory",
      "get_trending_statuses",
      "get_trending_tags",
      "get_trending_links",
      "get_followed_hashtags",
      "get_instance_info",
      "get_available_timelines",
      "get_or_create_remote_api",
      "get_instance_timeline",
      "get_remote_user_timeline",
      "resolve_remote_status",
  };
  if (std::find(kOwn.begin(), kOwn.end(), name) != kOwn.end()) return true;
  return PlatformAccount::has_operation(name);
}

// Records the users of every post in the user cache and returns the posts unchanged. It
// dereferences each post, which relies on convert_statuses never yielding null.
std::vector<StatusPtr> MastodonAccount::cached(std::vector<StatusPtr> posts) {
  for (const auto& post : posts) user_cache->add_users_from_status(*post);
  return posts;
}

std::vector<StatusPtr> MastodonAccount::get_home_timeline(int limit, const Options& paging) {
  return cached(convert_statuses(api->timeline_home(with_limit(limit, paging)).items));
}

// Mentions are notifications filtered to type "mention". Each post takes the notification id as
// its own id so that max_id and since_id page through notifications. For example, notification
// "900" about status "42" gives a post with id "900" and kOriginalStatusId "42".
std::vector<StatusPtr> MastodonAccount::get_mentions(int limit, const Options& paging) {
  QueryParams params{{"types[]", "mention"}};
  for (auto& item : with_limit(limit, paging)) params.push_back(std::move(item));
  MastodonPage page = api->notifications(params);
  std::vector<StatusPtr> posts;
  for (const auto& notification : page.items) {
    const json* status = json_member(notification, "status");
    // Notifications with no status object carry no post to show and are skipped.
    if (!status || !status->is_object()) continue;
    StatusPtr post;
    try {
      post = mastodon_status_to_universal(*status);
    } catch (const std::exception& e) {
      QLOG_DEBUG(get_logger("api"), "Skipped a mention that could not be read: {}", e.what());
      continue;
    }
    if (!post) continue;
    std::string notification_id = json_id_text(notification.value("id", json()));
    post->notification_id = notification_id;
    post->extras.set(mark::kOriginalStatusId, post->id);
    post->id = notification_id;
    user_cache->add_users_from_status(*post);
    posts.push_back(std::move(post));
  }
  return posts;
}

std::vector<NotificationPtr> MastodonAccount::get_notifications(int limit, const Options& paging) {
  QueryParams params = with_limit(limit, paging);
  // Without prefs, or with mentions_in_notifications false, mentions are left out through
  // exclude_types[].
  bool with_mentions = prefs_ && prefs_->get<bool>("mentions_in_notifications", false);
  if (!with_mentions) params.emplace_back("exclude_types[]", "mention");
  MastodonPage page = api->notifications(params);
  std::vector<NotificationPtr> notifications;
  for (const auto& item : page.items) {
    if (item.is_null()) continue;
    NotificationPtr notification;
    try {
      notification = mastodon_notification_to_universal(item);
    } catch (const std::exception& e) {
      QLOG_DEBUG(get_logger("api"), "Skipped a notification that could not be read: {}", e.what());
      continue;
    }
    if (!notification) continue;
    user_cache->add_users_from_notification(*notification);
    notifications.push_back(std::move(notification));
  }
  return notifications;
}

// Conversations are returned as raw JSON; only null items are dropped.
std::vector<json> MastodonAccount::get_conversations(int limit, const Options& paging) {
  MastodonPage page = api->conversations(with_limit(limit, paging));
  std::vector<json> conversations;
  for (auto& item : page.items) {
    if (!item.is_null()) conversations.push_back(std::move(item));
  }
  return conversations;
}

// Serves the link-paged lists. The stored page is copied under the lock, and the network call runs
// outside it. When paging has max_id and a page is stored, next_page follows that page's link: the
// max_id value itself is ignored, and no next page gives an empty result. Otherwise a fresh first
// read is made with the limit.
std::vector<StatusPtr> MastodonAccount::paged_by_link(
    std::optional<MastodonPage>& stored, MastodonPage (MastodonClient::*read)(const QueryParams&), int limit,
    const Options& paging) {
  std::optional<MastodonPage> previous;
  {
    std::lock_guard lock(pages_mutex_);
    previous = stored;
  }
  std::optional<MastodonPage> page;
  if (has_member(paging, "max_id") && previous) {
    page = api->next_page(*previous);
    if (!page) return {};
  } else {
    // Calls the chosen MastodonClient reader through the member pointer, e.g.
    // &MastodonClient::favourites.
    page = ((*api).*read)(with_limit(limit, paging));
  }
  {
    std::lock_guard lock(pages_mutex_);
    // An empty page clears the stored one, so the next "older" request reads afresh instead of
    // following an exhausted link. When two calls overlap, the last one to store wins.
    if (page->items.empty()) {
      stored.reset();
    } else {
      stored = *page;
    }
  }
  // The items are moved out only after the page was copied into `stored`.
  return cached(convert_statuses(std::move(page->items)));
}

std::vector<StatusPtr> MastodonAccount::get_favourites(int limit, const Options& paging) {
  return paged_by_link(last_favourites_response_, &MastodonClient::favourites, limit, paging);
}

std::vector<StatusPtr> MastodonAccount::get_bookmarks(int limit, const Options& paging) {
  return paged_by_link(last_bookmarks_response_, &MastodonClient::bookmarks, limit, paging);
}

// Reads the signed-in user's pinned posts and tags each one with kPinned. A null me_ sends an
// empty account id. A RequestError gives an empty list; other exceptions propagate.
std::vector<StatusPtr> MastodonAccount::get_pinned_statuses(const Options&) {
  try {
    auto posts = convert_statuses(api->account_statuses(me_ ? me_->id : "", {{"pinned", "true"}}).items);
    for (const auto& post : posts) post->extras.set(mark::kPinned, true);
    return cached(std::move(posts));
  } catch (const RequestError&) {
    return {};
  }
}

// A scheduled-status record has scheduled_at and params but no account, which is how it is told
// apart from an ordinary status.
bool is_scheduled_record(const json& answer) {
  return answer.is_object() && answer.contains("scheduled_at") && answer.contains("params") &&
         !answer.contains("account");
}

// Converts the record's params as if they were a status and tags the post with kScheduled, the
// record's id and the time. The time is stored parsed when possible, else as the raw JSON.
// params.text fills content and text only where the converter left them empty. A missing or
// non-object params gives null.
StatusPtr scheduled_status_to_universal(const json& record) {
  const json* params = json_member(record, "params");
  if (!params || !params->is_object()) return nullptr;
  StatusPtr post = mastodon_status_to_universal(*params);
  if (!post) return nullptr;
  post->extras.set(mark::kScheduled, true);
  post->extras.set(mark::kScheduledId, json_id_text(record.value("id", json())));
  const json& when = record.contains("scheduled_at") ? record["scheduled_at"] : json();
  if (auto time = mastodon::parse_datetime(when)) {
    post->extras.set(mark::kScheduledAt, *time);
  } else {
    post->extras.set(mark::kScheduledAt, when);
  }
  std::string text = json_string(*params, "text");
  if (!text.empty() && post->content.empty()) post->content = text;
  if (!text.empty() && post->text.empty()) post->text = text;
  return post;
}

// A failed request gives an empty list, and unreadable records are logged and skipped. These posts
// are not passed through cached().
std::vector<StatusPtr> MastodonAccount::get_scheduled_statuses(const Options&) {
  MastodonPage page;
  try {
    page = api->scheduled_statuses();
  } catch (const RequestError&) {
    return {};
  }
  std::vector<StatusPtr> posts;
  for (const auto& record : page.items) {
    StatusPtr post;
    try {
      post = scheduled_status_to_universal(record);
    } catch (const std::exception& e) {
      QLOG_DEBUG(get_logger("api"), "Skipped a scheduled post that could not be read: {}", e.what());
      continue;
    }
    if (!post) continue;
    posts.push_back(std::move(post));
  }
  return posts;
}

std::vector<StatusPtr> MastodonAccount::get_user_statuses(const std::string& user_id, int limit,
                                                          const Options& paging) {
  std::optional<std::string> filter;
  bool include_pins = true;
  // Pulls the filter and include_pins out of the paging options; the remaining options are passed
  // on as paging.
  Options rest = mastodon_detail::take_user_post_options(paging, filter, include_pins);
  return get_user_statuses(user_id, limit, filter, include_pins, rest);
}

// Pinned posts (up to 20) are read only for the first page, that is with no max_id and no
// since_id. If reading them fails the page is shown without them. The result is pinned first, then
// the page minus any pinned ids. For example, pins {5} and page {7,5,3} give {5,7,3}. `limit`
// bounds only the page, so pins can push the count past it.
std::vector<StatusPtr> read_user_posts(MastodonClient& api, const std::string& user_id, int limit,
                                       const std::optional<std::string>& filter, bool include_pins,
                                       const Options& paging) {
  std::vector<StatusPtr> pinned;
  bool read_pins = include_pins && !has_member(paging, "max_id") && !has_member(paging, "since_id");
  if (read_pins) {
    try {
      pinned = convert_statuses(api.account_statuses(user_id, {{"pinned", "true"}, {"limit", "20"}}).items);
      for (const auto& post : pinned) post->extras.set(mark::kPinned, true);
    } catch (const std::exception&) {
      // The page is still worth showing without its pinned posts.
      pinned.clear();
    }
  }
  QueryParams params{{"limit", std::to_string(limit)}};
  // Each known filter name adds its server flag; an unknown or empty filter adds none.
  if (filter == "posts_no_replies") params.emplace_back("exclude_replies", "true");
  if (filter == "posts_with_media") params.emplace_back("only_media", "true");
  if (filter == "posts_no_boosts") params.emplace_back("exclude_reblogs", "true");
  for (auto& item : to_query(paging)) params.push_back(std::move(item));
  std::vector<StatusPtr> page = convert_statuses(api.account_statuses(user_id, params).items);
  if (!pinned.empty()) {
    std::set<std::string> pinned_ids;
    for (const auto& post : pinned) pinned_ids.insert(post->id);
    std::erase_if(page, [&](const StatusPtr& post) { return pinned_ids.count(post->id) > 0; });
  }
  pinned.insert(pinned.end(), std::make_move_iterator(page.begin()), std::make_move_iterator(page.end()));
  return pinned;
}

std::vector<StatusPtr> MastodonAccount::get_user_statuses(const std::string& user_id, int limit,
                                                          const std::optional<std::string>& filter,
                                                          bool include_pins, const Options& paging) {
  return cached(read_user_posts(*api, user_id, limit, filter, include_pins, paging));
}

std::vector<StatusPtr> MastodonAccount::get_list_timeline(const std::string& list_id, int limit,
                                                          const Options& paging) {
  return cached(convert_statuses(api->timeline_list(list_id, with_limit(limit, paging)).items));
}

// The local timeline is the public timeline with local=true.
std::vector<StatusPtr> MastodonAccount::get_local_timeline(int limit, const Options& paging) {
  QueryParams params{{"local", "true"}};
  for (auto& item : with_limit(limit, paging)) params.push_back(std::move(item));
  return cached(convert_statuses(api->timeline_public(params).items));
}

std::vector<StatusPtr> MastodonAccount::get_public_timeline(int limit, const Options& paging) {
  return cached(convert_statuses(api->timeline_public(with_limit(limit, paging)).items));
}

// Only max_id is taken from paging, given as a string or as a number read through json_id_text; an
// empty id is not sent, and every other paging key is dropped.
std::vector<StatusPtr> MastodonAccount::search_statuses(const std::string& query, int limit,
                                                        const Options& paging) {
  QueryParams params{{"q", query}, {"type", "statuses"}, {"limit", std::to_string(limit)}};
  if (const json* max_id = json_member(paging, "max_id")) {
    std::string id = max_id->is_string() ? max_id->get<std::string>() : json_id_text(*max_id);
    if (!id.empty()) params.emplace_back("max_id", id);
  }
  json answer = api->search(params);
  return cached(posts_of(answer, "statuses"));
}

// A RequestError gives null. The post is not added to the user cache.
StatusPtr MastodonAccount::get_status(const std::string& status_id) {
  try {
    return mastodon_status_to_universal(api->status(status_id));
  } catch (const RequestError&) {
    return nullptr;
  }
}

// Either list being missing gives an empty list in its place; a RequestError gives an empty
// context.
StatusContext MastodonAccount::get_status_context(const std::string& status_id) {
  try {
    json context = api->status_context(status_id);
    return StatusContext{posts_of(context, "ancestors"), posts_of(context, "descendants")};
  } catch (const RequestError&) {
    return {};
  }
}

// The fetched user is recorded in the user cache; a RequestError gives null.
UserPtr MastodonAccount::get_user(const std::string& user_id) {
  try {
    UserPtr user = mastodon_user_to_universal(api->account(user_id));
    user_cache->add_user(user);
    return user;
  } catch (const RequestError&) {
    return nullptr;
  }
}

// Unlike get_user, request errors propagate here. A non-array answer throws, and users that
// convert to null are dropped.
std::vector<UserPtr> MastodonAccount::search_users(const std::string& query, int limit) {
  json answer = api->account_search({{"q", query}, {"limit", std::to_string(limit)}});
  if (!answer.is_array()) throw InvalidResponse("The server's answer is not a list of users");
  std::vector<UserPtr> users;
  for (const auto& item : answer) {
    if (UserPtr user = mastodon_user_to_universal(item)) {
      user_cache->add_user(user);
      users.push_back(std::move(user));
    }
  }
  return users;
}

// Returns the search's top hit without checking that its name equals `name`.
UserPtr MastodonAccount::lookup_user_by_name(const std::string& name) {
  auto users = search_users(name, 1);
  return users.empty() ? nullptr : users.front();
}

// Expects {timeline: {last_read_id: ...}}. A missing level, an empty id or a RequestError all give
// nullopt.
std::optional<std::string> MastodonAccount::get_timeline_marker(const std::string& timeline) {
  try {
    json markers = api->markers({timeline});
    const json* marker = json_member(markers, timeline);
    if (!marker) return std::nullopt;
    const json* last = json_member(*marker, "last_read_id");
    if (!last) return std::nullopt;
    std::string id = json_id_text(*last);
    if (id.empty()) return std::nullopt;
    return id;
  } catch (const RequestError&) {
    return std::nullopt;
  }
}

// True on success and false on a RequestError; other exceptions propagate.
bool MastodonAccount::set_timeline_marker(const std::string& timeline, const std::string& last_read_id) {
  try {
    api->set_marker(timeline, last_read_id);
    return true;
  } catch (const RequestError&) {
    return false;
  }
}

void register_mastodon_platform() {
  static std::once_flag once;
  // call_once lets both the static initialiser below and explicit callers register the platform
  // only once.
  std::call_once(once, [] {
    register_platform("mastodon", PlatformKind{
                                      .capabilities = MastodonAccount::kind_capabilities(),
                                      .create = [](PlatformArgs& args) -> std::unique_ptr<PlatformAccount> {
                                        // The reference any_cast throws std::bad_any_cast if the
                                        // network arguments are of another type.
                                        auto& network = std::any_cast<MastodonNetworkArgs&>(args.network);
                                        return std::make_unique<MastodonAccount>(
                                            args.app, args.index, network.api, network.me, args.confpath,
                                            network.max_chars, args.prefs, network.timeline_cache,
                                            network.remote_apis);
                                      },
                                  });
  });
}

namespace {
// Registered as soon as the backend is linked in, as the platform package
// does on first load; register_mastodon_platform() does it on demand too.
[[maybe_unused]] const bool kRegistered = (register_mastodon_platform(), true);
}  // namespace

}  // namespace quelto
