#pragma once

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "net/http_client.h"
#include "net/http_types.h"

namespace quelto {

// One page of a Mastodon list answer with the server's paging links (the
// next and prev relations of its Link header).
struct MastodonPage {
  nlohmann::json items = nlohmann::json::array();
  std::optional<std::string> next_url;
  std::optional<std::string> prev_url;
};

// Paging and filter options (a JSON object) as query members: texts as
// they are, whole numbers in decimal (ids never pass through a double),
// booleans "true"/"false", lists as repeated "key[]" members, null left
// out.
QueryParams to_query(const nlohmann::json& options);

// Our thin client of the Mastodon REST API: one method per server call,
// named for what it does. Every path segment built from an id, a name or a
// tag is percent-encoded. Failures are those of HttpClient (HttpError,
// RateLimited, NetworkError) and InvalidResponse for an answer that is not
// the JSON asked for. The access token goes only to this server.
class MastodonClient {
 public:
  // `base_url` is the server's address ("https://mastodon.social").
  MastodonClient(std::shared_ptr<HttpClient> http, std::string base_url, std::string access_token = {});

  const std::string& base_url() const { return base_url_; }
  bool has_access_token() const { return !access_token_.empty(); }
  void set_access_token(std::string token) { access_token_ = std::move(token); }
  HttpClient& http() { return *http_; }

  // --- accounts ---
  nlohmann::json verify_credentials();
  nlohmann::json account(const std::string& account_id);
  MastodonPage account_statuses(const std::string& account_id, const QueryParams& params = {});
  // q, limit, resolve, following ...
  nlohmann::json account_search(const QueryParams& params);
  // The account of a handle ("user" or "user@domain") known to the server.
  nlohmann::json account_lookup(const std::string& acct);
  MastodonPage account_followers(const std::string& account_id, const QueryParams& params = {});
  MastodonPage account_following(const std::string& account_id, const QueryParams& params = {});
  // Each answers the relationship with the account.
  nlohmann::json account_follow(const std::string& account_id);
  nlohmann::json account_unfollow(const std::string& account_id);
  nlohmann::json account_block(const std::string& account_id);
  nlohmann::json account_unblock(const std::string& account_id);
  // notifications, duration (seconds; none mutes without end).
  nlohmann::json account_mute(const std::string& account_id, const QueryParams& form = {});
  nlohmann::json account_unmute(const std::string& account_id);
  nlohmann::json follow_request_authorize(const std::string& account_id);
  nlohmann::json follow_request_reject(const std::string& account_id);

  // --- timelines ---
  MastodonPage timeline_home(const QueryParams& params = {});
  // The federated timeline; `local=true` among the params for the local one.
  MastodonPage timeline_public(const QueryParams& params = {});
  MastodonPage timeline_list(const std::string& list_id, const QueryParams& params = {});
  MastodonPage timeline_hashtag(const std::string& tag, const QueryParams& params = {});
  MastodonPage conversations(const QueryParams& params = {});
  MastodonPage favourites(const QueryParams& params = {});
  MastodonPage bookmarks(const QueryParams& params = {});
  MastodonPage scheduled_statuses(const QueryParams& params = {});

  // --- notifications ---
  MastodonPage notifications(const QueryParams& params = {});

  // --- posts ---
  nlohmann::json status(const std::string& status_id);
  nlohmann::json status_context(const std::string& status_id);
  // POST /api/v1/statuses with the parameters as a JSON body (so a poll
  // and media ids keep their shape). The new post, or the scheduled record
  // when `scheduled_at` was given.
  nlohmann::json status_post(const nlohmann::json& params);
  // PUT /api/v1/statuses/<id>: the edited post.
  nlohmann::json status_update(const std::string& status_id, const nlohmann::json& params);
  nlohmann::json status_delete(const std::string& status_id);
  // Each answers the post in its new state.
  nlohmann::json status_reblog(const std::string& status_id);
  nlohmann::json status_unreblog(const std::string& status_id);
  nlohmann::json status_favourite(const std::string& status_id);
  nlohmann::json status_unfavourite(const std::string& status_id);
  nlohmann::json status_bookmark(const std::string& status_id);
  nlohmann::json status_unbookmark(const std::string& status_id);
  nlohmann::json status_pin(const std::string& status_id);
  nlohmann::json status_unpin(const std::string& status_id);
  // No more notifications from the post's thread, and back.
  nlohmann::json status_mute(const std::string& status_id);
  nlohmann::json status_unmute(const std::string& status_id);

  // --- media ---
  // POST /api/v2/media as multipart/form-data: the file as `file` (its own
  // name, and `content_type` when given) and, when not empty, the alt text
  // as `description`. The answer is the attachment; its `url` is null
  // while the server still processes the file (an answer of 202).
  nlohmann::json media_upload(const std::filesystem::path& file, const std::string& description,
                              const std::string& content_type = {});
  // GET /api/v1/media/<id>: the attachment in its present state.
  nlohmann::json media(const std::string& media_id);

  // --- hashtags ---
  // `name` without "#".
  nlohmann::json tag_follow(const std::string& name);
  nlohmann::json tag_unfollow(const std::string& name);
  MastodonPage followed_tags(const QueryParams& params = {});

  // --- lists ---
  nlohmann::json lists();
  MastodonPage list_accounts(const std::string& list_id, const QueryParams& params = {});
  nlohmann::json list_accounts_add(const std::string& list_id, const std::vector<std::string>& account_ids);
  nlohmann::json list_accounts_delete(const std::string& list_id,
                                      const std::vector<std::string>& account_ids);

  // --- discovery and the server ---
  // limit, order ("active" or "new"), local.
  nlohmann::json directory(const QueryParams& params = {});
  nlohmann::json trending_statuses(const QueryParams& params = {});
  nlohmann::json trending_tags(const QueryParams& params = {});
  nlohmann::json trending_links(const QueryParams& params = {});
  nlohmann::json instance_v2();
  nlohmann::json instance_v1();

  // --- search ---
  nlohmann::json search(const QueryParams& params);

  // --- read markers ---
  // The markers of these timelines ("home", "notifications"), by timeline.
  nlohmann::json markers(const std::vector<std::string>& timelines);
  nlohmann::json set_marker(const std::string& timeline, const std::string& last_read_id);

  // --- lists, filters and the profile: the server tools ---
  // POST /api/v1/lists and PUT /api/v1/lists/<id>, each with `title`,
  // `replies_policy` and `exclusive` as a form; the list as it now is.
  nlohmann::json list_create(const std::string& title, const std::string& replies_policy, bool exclusive);
  nlohmann::json list_update(const std::string& list_id, const std::string& title,
                             const std::string& replies_policy, bool exclusive);
  nlohmann::json list_delete(const std::string& list_id);
  // Version 2 of the filters: the body of a create or update is JSON, so
  // that `keywords_attributes` keeps its shape.
  nlohmann::json filters_v2();
  nlohmann::json filter_v2_create(const nlohmann::json& body);
  nlohmann::json filter_v2_update(const std::string& filter_id, const nlohmann::json& body);
  nlohmann::json filter_v2_delete(const std::string& filter_id);
  // PATCH /api/v1/accounts/update_credentials with the form given
  // (`fields_attributes[<n>][name]` ... for the profile fields); the
  // signed-in account as it now is.
  nlohmann::json update_credentials(const QueryParams& form);

  // --- paging ---
  // The page a stored page's next link names, or nothing when it has none.
  // A link to another server is refused (InvalidResponse), so the token
  // never leaves this one.
  std::optional<MastodonPage> next_page(const MastodonPage& page);
  std::optional<MastodonPage> previous_page(const MastodonPage& page);

  // --- for calls not named above ---
  // `path` begins with "/api/"; its segments must be encoded already.
  HttpResponse request(const std::string& method, const std::string& path, const QueryParams& query = {},
                       const std::optional<QueryParams>& form = std::nullopt);
  nlohmann::json get_json(const std::string& path, const QueryParams& query = {});
  MastodonPage get_page(const std::string& path, const QueryParams& query = {});
  // A request with a JSON body; the answer read as JSON.
  nlohmann::json send_json(const std::string& method, const std::string& path, const nlohmann::json& body);
  // A request with a form body (none when empty); the answer read as JSON.
  nlohmann::json send_form(const std::string& method, const std::string& path, const QueryParams& form = {});

 private:
  HttpRequest make_request(const std::string& method, const std::string& url) const;
  MastodonPage page_from(const HttpResponse& response) const;
  MastodonPage fetch_url(const std::string& url);

  std::shared_ptr<HttpClient> http_;
  std::string base_url_;
  std::string access_token_;
};

}  // namespace quelto
