#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "app/config.h"
#include "platforms/base.h"
#include "platforms/mastodon/mastodon_client.h"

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
class MastodonAccount : public PlatformAccount {
 public:
  static const PlatformCapabilities& kind_capabilities();

  MastodonAccount(Application* app, int index, std::shared_ptr<MastodonClient> api, const nlohmann::json& me,
                  std::filesystem::path confpath, int max_chars = 500,
                  std::optional<Config> prefs = std::nullopt,
                  std::shared_ptr<ClosableCache> timeline_cache = nullptr);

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

  // --- actions: not offered by this backend yet (UnsupportedOperation) ---
  StatusPtr post(const std::string& text, const std::optional<std::string>& reply_to_id = {},
                 const std::optional<std::string>& visibility = {},
                 const std::optional<std::string>& spoiler_text = {}, const Options& options = {}) override;
  bool boost(const std::string& status_id) override;
  bool unboost(const std::string& status_id) override;
  bool favourite(const std::string& status_id) override;
  bool unfavourite(const std::string& status_id) override;
  bool delete_status(const std::string& status_id) override;
  bool follow(const std::string& user_id) override;
  bool unfollow(const std::string& user_id) override;
  bool block(const std::string& user_id) override;
  bool unblock(const std::string& user_id) override;
  bool mute(const std::string& user_id) override;
  bool unmute(const std::string& user_id) override;
  std::vector<UserPtr> get_followers(const std::string& user_id, int limit = 80, int max_pages = 1) override;
  std::vector<UserPtr> get_following(const std::string& user_id, int limit = 80, int max_pages = 1) override;

  // Closes the timeline cache.
  void close() override;

  std::shared_ptr<MastodonClient> api;
  std::filesystem::path confpath;
  std::shared_ptr<ClosableCache> timeline_cache;
  // The visibility of a post whose caller names none.
  std::string default_visibility;

 private:
  std::vector<StatusPtr> paged_by_link(std::optional<MastodonPage>& stored,
                                       MastodonPage (MastodonClient::*read)(const QueryParams&), int limit,
                                       const Options& paging);
  std::vector<StatusPtr> cached(std::vector<StatusPtr> posts);

  std::optional<Config> _prefs;
  std::mutex pages_mutex_;
  std::optional<MastodonPage> _last_bookmarks_response;
  std::optional<MastodonPage> _last_favourites_response;
};

// Posts of a server list, in order; null elements and malformed posts are
// skipped (a malformed one is logged at DEBUG on "api").
std::vector<StatusPtr> convert_statuses(const nlohmann::json& list);
// The same, moving each post into its record instead of copying it.
std::vector<StatusPtr> convert_statuses(nlohmann::json&& list);

// Registers MastodonAccount under "mastodon" (once; safe to call again).
// The factory expects MastodonNetworkArgs in PlatformArgs::network.
void register_mastodon_platform();

}  // namespace quelto
