#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/config.h"
#include "platforms/base.h"
#include "platforms/bluesky/models.h"
#include "platforms/bluesky/xrpc.h"

namespace quelto::bluesky {

// How a failed operation reaches the user: the account object passes the
// application's error report, `Application::handle_error` ("Error in " +
// name + ": " + message spoken and listed); tests pass a recorder. Without
// one the failure is only logged. `error` is the failure, or a plain
// refusal made from a message text.
using ErrorReporter = std::function<void(const std::exception& error, std::string_view name)>;

// What the account object hands the "bluesky" factory in PlatformArgs::network.
struct BlueskyNetworkArgs {
  std::shared_ptr<XrpcClient> client;  // signed in
  nlohmann::json profile;              // the signed-in user's profile view
  ErrorReporter report;                // empty: logged only
};

// The Bluesky backend of one signed-in account: every read and action of
// the platform interface over the account's AT Protocol client, with the
// answers converted into the platform-neutral records and their users fed
// into the account's user cache.
//
// A protocol error or a time-out is reported under a short operation name
// and gives the operation's empty value; other failures (a dead connection,
// an unreadable answer) reach the caller, except where an operation says
// otherwise.
class BlueskyAccount : public PlatformAccount {
 public:
  static const PlatformCapabilities kCapabilities;
  static constexpr int kMaxChars = 300;
  static constexpr int kMaxPage = 100;
  // The most URIs one app.bsky.feed.getPosts call takes.
  static constexpr size_t kPostsPerLookup = 25;

  BlueskyAccount(Application* app, int index, std::shared_ptr<XrpcClient> client,
                 const nlohmann::json& profile, std::filesystem::path confpath, std::optional<Config> prefs,
                 ErrorReporter report);
  ~BlueskyAccount() override;

  const PlatformCapabilities& capabilities() const override { return kCapabilities; }
  bool has_operation(std::string_view name) const override;

  XrpcClient& client() { return *client_; }
  std::shared_ptr<XrpcClient> client_ptr() const { return client_; }
  const std::filesystem::path& confpath() const { return confpath_; }

  // --- reads (paging options: "cursor", "max_id"; others are ignored) -------
  std::vector<StatusPtr> get_home_timeline(int limit = 40, const Options& paging = {}) override;
  std::vector<StatusPtr> get_mentions(int limit = 40, const Options& paging = {}) override;
  std::vector<NotificationPtr> get_notifications(int limit = 40, const Options& paging = {}) override;
  std::vector<nlohmann::json> get_conversations(int limit = 40, const Options& paging = {}) override;
  std::vector<StatusPtr> get_favourites(int limit = 40, const Options& paging = {}) override;
  // Further options: "filter" (sent as given), "include_pins" (default true).
  std::vector<StatusPtr> get_user_statuses(const std::string& user_id, int limit = 40,
                                           const Options& paging = {}) override;
  std::vector<StatusPtr> get_list_timeline(const std::string& list_id, int limit = 40,
                                           const Options& paging = {}) override;
  std::vector<StatusPtr> get_feed_timeline(const std::string& feed_uri, int limit = 40,
                                           const Options& paging = {});
  std::vector<StatusPtr> search_statuses(const std::string& query, int limit = 40,
                                         const Options& paging = {}) override;
  StatusPtr get_status(const std::string& status_id) override;
  StatusContext get_status_context(const std::string& status_id) override;
  std::vector<UserPtr> get_followers(const std::string& user_id, int limit = 80, int max_pages = 1) override;
  std::vector<UserPtr> get_following(const std::string& user_id, int limit = 80, int max_pages = 1) override;

  // --- posts -------------------------------------------------------------
  // Options used: "language", and "images": a list of {"image": an
  // uploaded blob, "alt": its alt text} sent as an app.bsky.embed.images
  // embed. Reports every failure under "post" and then passes it on.
  StatusPtr post(const std::string& text, const std::optional<std::string>& reply_to_id = {},
                 const std::optional<std::string>& visibility = {},
                 const std::optional<std::string>& spoiler_text = {}, const Options& options = {}) override;
  StatusPtr quote(const UniversalStatus& status, const std::string& text,
                  const std::optional<std::string>& visibility = {}, const Options& options = {}) override;
  // Quotes the post a bare AT URI names.
  StatusPtr quote_uri(const std::string& uri, const std::string& text, const Options& options = {});
  bool boost(const std::string& status_id) override;
  bool unboost(const std::string& status_id) override;
  bool favourite(const std::string& status_id) override;
  bool unfavourite(const std::string& status_id) override;
  bool delete_status(const std::string& status_id) override;
  bool pin_status(const std::string& status_id) override;
  bool unpin_status(const std::string& status_id) override;

  // --- users ---------------------------------------------------------------
  UserPtr get_user(const std::string& user_id) override;
  UserPtr lookup_user_by_name(const std::string& name) override;
  std::vector<UserPtr> search_users(const std::string& query, int limit = 10) override;
  bool follow(const std::string& user_id) override;
  bool unfollow(const std::string& user_id) override;
  bool block(const std::string& user_id) override;
  bool unblock(const std::string& user_id) override;
  bool mute(const std::string& user_id) override;
  bool unmute(const std::string& user_id) override;
  // category: "spam", "violation" or "other" (anything else counts as other).
  bool report(const std::string& user_id, const std::optional<std::string>& status_id = {},
              const std::string& category = "other", const std::string& comment = {});

  // --- feeds (records with "id"/"uri", "name", "description", "creator",
  // "likes" as each list gives them) -------------------------------------
  std::vector<nlohmann::json> get_saved_feeds();
  std::vector<nlohmann::json> search_feeds(const std::string& query, int limit = 25);
  std::vector<nlohmann::json> get_popular_feeds(int limit = 50, const std::optional<std::string>& query = {});
  std::vector<UserPtr> get_suggested_users(int limit = 50);
  std::vector<nlohmann::json> get_suggested_feeds(int limit = 50);

  void close() override;

  // The stored paging cursor of a key ("home", "user_" + id, ...), for
  // diagnostics and tests.
  std::optional<std::string> stored_cursor(const std::string& key) const;

 private:
  void report_error(const std::exception& e, std::string_view name) const;
  void report_text(const std::string& message, std::string_view name) const;

  std::optional<std::string> cursor_for(const std::string& key, const Options& paging) const;
  void remember_cursor(const std::string& key, const nlohmann::json& answer);
  // One stored-cursor page of a feed read ("feed" entries).
  std::vector<StatusPtr> feed_page(const char* nsid, QueryParams params, const std::string& key,
                                   const Options& paging, int limit, const char* list_member);

  std::vector<StatusPtr> convert_feed_posts(const nlohmann::json* entries);
  std::vector<StatusPtr> convert_posts(const nlohmann::json* posts);
  std::vector<UserPtr> convert_profiles(const nlohmann::json* profiles);
  std::vector<UserPtr> user_pages(const char* nsid, const char* member, const std::string& user_id, int limit,
                                  int max_pages);

  nlohmann::json get_posts(const std::vector<std::string>& uris);
  std::optional<nlohmann::json> first_post(const std::string& uri);
  nlohmann::json build_reply_ref(const std::string& reply_to_uri);
  StatusPtr minimal_status(const std::string& uri, const std::string& text) const;
  // A user id as a DID: DIDs as given, handles resolved.
  std::string to_did(const std::string& user_id);
  std::vector<nlohmann::json> popular_feed_records(int limit, const std::string& query,
                                                   bool with_uri_and_likes);

  std::shared_ptr<XrpcClient> client_;
  std::filesystem::path confpath_;
  std::optional<Config> prefs_;
  ErrorReporter report_;

  mutable std::mutex cursor_mutex_;
  std::map<std::string, std::string> cursors_;
};

// Records the "bluesky" backend kind in the platform registry. Loading the
// backend does this once by itself; calling it again is harmless.
void register_bluesky_platform();

}  // namespace quelto::bluesky
