#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/config.h"
#include "platforms/base.h"
#include "platforms/mastodon/mastodon_client.h"
#include "platforms/mastodon/remote_apis.h"

namespace quelto {

// What the backend needs of the account's timeline cache: to own it and to
// close it when the account is cleaned up.
class ClosableCache {
 public:
  virtual ~ClosableCache() = default;
  virtual void close() = 0;
};

// What the account object hands the "mastodon" factory in
// PlatformArgs::network.
struct MastodonNetworkArgs {
  std::shared_ptr<MastodonClient> api;  // signed in
  nlohmann::json me;                    // the server's verified account
  int max_chars = 500;                  // the server's post limit
  // Made by the account object when `timeline_cache_enabled` is on.
  std::shared_ptr<ClosableCache> timeline_cache;
  // The account object's map of other servers' clients; null gives the
  // backend a map of its own.
  std::shared_ptr<RemoteApis> remote_apis;
};

// The Mastodon backend of one signed-in account. Every operation is one or
// a few blocking requests on the caller's thread; it holds no window and
// starts no thread.
//
// Reads of timelines, notifications, searches and user searches pass the
// client's failures (HttpError, RateLimited, NetworkError,
// InvalidResponse) to the caller; pinned and scheduled posts, single reads
// and markers turn a server failure into an empty result. A malformed post
// in a page is skipped (logged at DEBUG on "api") and the rest converted.
//
// Posting, editing, the quote's plain post and conversation mutes pass
// their failures on; every other action and discovery read turns a server
// failure into false, an empty list or an `error` map. Reads of other
// servers go through unauthenticated clients kept in `remote_apis`.
class MastodonAccount : public PlatformAccount {
 public:
  static const PlatformCapabilities& kind_capabilities();

  MastodonAccount(Application* app, int index, std::shared_ptr<MastodonClient> api, const nlohmann::json& me,
                  std::filesystem::path confpath, int max_chars = 500,
                  std::optional<Config> prefs = std::nullopt,
                  std::shared_ptr<ClosableCache> timeline_cache = nullptr,
                  std::shared_ptr<RemoteApis> remote_apis = nullptr);

  const PlatformCapabilities& capabilities() const override { return kind_capabilities(); }
  bool has_operation(std::string_view name) const override;

  // --- timelines ---
  std::vector<StatusPtr> get_home_timeline(int limit = 40, const Options& paging = {}) override;
  // Posts from mention notifications: each post's id is the notification's
  // id, `_original_status_id` the post's own.
  std::vector<StatusPtr> get_mentions(int limit = 40, const Options& paging = {}) override;
  std::vector<NotificationPtr> get_notifications(int limit = 40, const Options& paging = {}) override;
  std::vector<nlohmann::json> get_conversations(int limit = 40, const Options& paging = {}) override;
  // Older pages follow the server's next link of the stored page.
  std::vector<StatusPtr> get_favourites(int limit = 40, const Options& paging = {}) override;
  std::vector<StatusPtr> get_bookmarks(int limit = 40, const Options& paging = {});
  std::vector<StatusPtr> get_pinned_statuses(const Options& paging = {});
  std::vector<StatusPtr> get_scheduled_statuses(const Options& paging = {});
  // `paging` may also carry "filter" and "include_pins" (taken out, not sent).
  std::vector<StatusPtr> get_user_statuses(const std::string& user_id, int limit = 40,
                                           const Options& paging = {}) override;
  // filter: "posts_no_replies", "posts_with_media", "posts_no_boosts" or
  // anything else (all posts).
  std::vector<StatusPtr> get_user_statuses(const std::string& user_id, int limit,
                                           const std::optional<std::string>& filter, bool include_pins,
                                           const Options& paging);
  std::vector<StatusPtr> get_list_timeline(const std::string& list_id, int limit = 40,
                                           const Options& paging = {}) override;
  std::vector<StatusPtr> get_local_timeline(int limit = 40, const Options& paging = {});
  std::vector<StatusPtr> get_public_timeline(int limit = 40, const Options& paging = {});
  // Only `max_id` pages a search.
  std::vector<StatusPtr> search_statuses(const std::string& query, int limit = 40,
                                         const Options& paging = {}) override;

  // --- single reads ---
  StatusPtr get_status(const std::string& status_id) override;
  StatusContext get_status_context(const std::string& status_id) override;
  UserPtr get_user(const std::string& user_id) override;
  std::vector<UserPtr> search_users(const std::string& query, int limit = 10) override;
  UserPtr lookup_user_by_name(const std::string& name) override;
  std::optional<std::string> get_timeline_marker(const std::string& timeline = "home") override;
  bool set_timeline_marker(const std::string& timeline, const std::string& last_read_id) override;

  // --- posting ---
  // `visibility` null: the account's default. `options` may hold
  // `language`, `media_ids`, `poll`, `scheduled_at`, `sensitive` ...; null
  // members are not sent. With `scheduled_at` the result is the scheduled
  // record (its id, no text). Failures reach the caller.
  StatusPtr post(const std::string& text, const std::optional<std::string>& reply_to_id = {},
                 const std::optional<std::string>& visibility = {},
                 const std::optional<std::string>& spoiler_text = {}, const Options& options = {}) override;
  // Tries the server's quote forms (the quoted post's id twice, then its
  // address for a post of another server) and ends with a plain post of
  // the text, a blank line and the quoted post's address. A form counts
  // only when the answer names the quoted post (a `quote`, `quote_id` or
  // `quoted_status_id` that holds something); a post the server published
  // without one is withdrawn before the next form. Only the plain post's
  // failure reaches the caller. A post read from another server is named
  // by id only once its id on this server is found.
  StatusPtr quote(const UniversalStatus& status, const std::string& text,
                  const std::optional<std::string>& visibility = {}, const Options& options = {}) override;
  // Text, content warning (when not empty), media (when given) and the
  // further `options` (`poll`, `sensitive`) as given; an edit changes
  // neither visibility nor language. A server reads a missing `media_ids`
  // or `poll` as "remove them", so a caller that keeps them sends them.
  // Failures reach the caller.
  StatusPtr edit(const std::string& status_id, const std::string& text,
                 const std::optional<std::string>& visibility = {},
                 const std::optional<std::string>& spoiler_text = {},
                 const std::optional<std::vector<std::string>>& media_ids = {},
                 const std::optional<std::string>& language = {}, const Options& options = {}) override;

  // --- actions: true when the server accepted, false on a server failure ---
  // Ids are this server's: a mention's `_original_status_id`, a post of
  // another server resolved first (resolve_remote_status).
  bool boost(const std::string& status_id) override;
  bool unboost(const std::string& status_id) override;
  bool favourite(const std::string& status_id) override;
  bool unfavourite(const std::string& status_id) override;
  bool bookmark(const std::string& status_id);
  bool unbookmark(const std::string& status_id);
  bool pin_status(const std::string& status_id) override;
  bool unpin_status(const std::string& status_id) override;
  bool delete_status(const std::string& status_id) override;
  // No more notifications from the thread, and back. Failures reach the
  // caller.
  bool mute_conversation(const std::string& status_id) override;
  bool unmute_conversation(const std::string& status_id) override;
  bool follow(const std::string& user_id) override;
  bool unfollow(const std::string& user_id) override;
  bool block(const std::string& user_id) override;
  bool unblock(const std::string& user_id) override;
  // Without end, notifications muted too.
  bool mute(const std::string& user_id) override;
  // `duration` in seconds, 0 (or less) for no end.
  bool mute(const std::string& user_id, int duration, bool notifications = true);
  bool unmute(const std::string& user_id) override;
  bool accept_follow_request(const std::string& user_id) override;
  bool reject_follow_request(const std::string& user_id) override;
  // The name with or without leading "#".
  bool follow_hashtag(const std::string& hashtag);
  bool unfollow_hashtag(const std::string& hashtag);

  // --- users and lists ---
  // Up to `max_pages` non-empty pages by the server's next links, users
  // cached. A server failure on any page gives none, rather than a part
  // that would pass for the whole list.
  std::vector<UserPtr> get_followers(const std::string& user_id, int limit = 80, int max_pages = 1) override;
  std::vector<UserPtr> get_following(const std::string& user_id, int limit = 80, int max_pages = 1) override;
  // Server failures give an empty list or false.
  std::vector<nlohmann::json> get_lists() override;
  std::vector<UserPtr> get_list_members(const std::string& list_id) override;
  bool add_to_list(const std::string& list_id, const std::string& user_id) override;
  bool remove_from_list(const std::string& list_id, const std::string& user_id) override;

  // --- discovery: an empty list on a server failure ---
  // order "active" or "new"; at most 80.
  std::vector<UserPtr> get_directory(int limit = 40, const std::string& order = "active", bool local = false);
  // At most 40.
  std::vector<StatusPtr> get_trending_statuses(int limit = 20);
  // At most 20; each {name, url, history}.
  std::vector<ojson> get_trending_tags(int limit = 20);
  // At most 20; each {title, url, description, author_name, provider_name}.
  std::vector<ojson> get_trending_links(int limit = 20);
  // At most 200; each {name, url, following}.
  std::vector<ojson> get_followed_hashtags(int limit = 100);
  // The description of this server, or of another one when an address is
  // given, as one flat map; {"error": text} on any failure.
  ojson get_instance_info(const std::optional<std::string>& instance_url = std::nullopt);

  // --- other servers (no token is ever sent to them) ---
  // The extra timeline kinds offered for custom timelines, in order; each
  // {type, id, name, description}.
  std::vector<ojson> get_available_timelines() const;
  // The unauthenticated client for that server (kept in `remote_apis`).
  std::shared_ptr<MastodonClient> get_or_create_remote_api(const std::string& instance_url);
  // A server's local timeline; empty on any failure.
  std::vector<StatusPtr> get_instance_timeline(const std::string& instance_url, int limit = 40,
                                               const Options& paging = {});
  // One user's posts on that user's own server, pinned first on a first
  // page; empty when the user is not found and on any failure. `paging` may
  // carry "filter" and "include_pins" as for get_user_statuses.
  std::vector<StatusPtr> get_remote_user_timeline(const std::string& instance_url,
                                                  const std::string& username, int limit = 40,
                                                  const Options& paging = {});
  std::vector<StatusPtr> get_remote_user_timeline(const std::string& instance_url,
                                                  const std::string& username, int limit,
                                                  const std::optional<std::string>& filter, bool include_pins,
                                                  const Options& paging);
  // The id under which this server knows a post read from another server
  // (also stored in its `_resolved_id`); the post's own id for a post of
  // this server; nothing when this server cannot find it, so that no
  // caller acts here on another server's id.
  std::optional<std::string> resolve_remote_status(UniversalStatus& status);

  // Closes the timeline cache and lets it go (a second call does nothing).
  void close() override;

  std::shared_ptr<MastodonClient> api;
  // The clients of other servers: the account object's map when it gave
  // one, else the backend's own.
  std::shared_ptr<RemoteApis> remote_apis;
  std::filesystem::path confpath;
  std::shared_ptr<ClosableCache> timeline_cache;
  // The visibility of a post whose caller names none.
  std::string default_visibility;

 private:
  std::vector<StatusPtr> paged_by_link(std::optional<MastodonPage>& stored,
                                       MastodonPage (MastodonClient::*read)(const QueryParams&), int limit,
                                       const Options& paging);
  std::vector<StatusPtr> cached(std::vector<StatusPtr> posts);
  std::vector<UserPtr> read_users_by_pages(MastodonPage (MastodonClient::*read)(const std::string&,
                                                                                const QueryParams&),
                                           const std::string& user_id, int limit, int max_pages);
  // A post's id on this server without asking it again, or after a search.
  std::optional<std::string> find_home_id(const UniversalStatus& status);

  std::optional<Config> prefs_;
  std::mutex pages_mutex_;
  std::optional<MastodonPage> last_bookmarks_response_;
  std::optional<MastodonPage> last_favourites_response_;
};

// A user's posts from a server, pinned first on a first page (see
// get_user_statuses); the users are not cached here.
std::vector<StatusPtr> read_user_posts(MastodonClient& api, const std::string& user_id, int limit,
                                       const std::optional<std::string>& filter, bool include_pins,
                                       const Options& paging);

// Whether an answer of POST /api/v1/statuses is the scheduled record (a
// `scheduled_at` and the `params` to publish) rather than a post.
bool is_scheduled_record(const nlohmann::json& answer);
// A scheduled record as a post of its `params`, marked `_scheduled`, with
// `_scheduled_id` (the record's id) and `_scheduled_at`; its text is the
// text to publish. Null when the record holds no params.
StatusPtr scheduled_status_to_universal(const nlohmann::json& record);

// Posts of a server list, in order; null elements and malformed posts are
// skipped (a malformed one is logged at DEBUG on "api").
std::vector<StatusPtr> convert_statuses(const nlohmann::json& list);
// The same, moving each post into its record instead of copying it.
std::vector<StatusPtr> convert_statuses(nlohmann::json&& list);

// Registers MastodonAccount under "mastodon" (once; safe to call again).
// The factory expects MastodonNetworkArgs in PlatformArgs::network.
void register_mastodon_platform();

}  // namespace quelto
