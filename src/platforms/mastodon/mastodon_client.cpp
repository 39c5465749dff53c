/*
 * Wraps a Mastodon server's REST API with one method per call. Each method builds a path,
 * percent-encoding any id, name or tag it contains, and hands it to request, get_json, get_page,
 * send_json or send_form. All of these start from make_request, which joins the path to base_url_
 * and adds the bearer token when one is set. Answers are read by parse_json, and list answers go
 * through page_from, which also keeps the Link header's next and prev URLs. next_page and
 * previous_page follow those URLs only through fetch_url, which refuses any origin other than
 * base_url_'s.
 */
#include "platforms/mastodon/mastodon_client.h"

#include <chrono>

#include "net/json.h"
#include "net/url.h"

namespace quelto {
namespace {

// How long one media upload may take as a whole.
constexpr std::chrono::milliseconds kMediaUploadTimeout = std::chrono::minutes(10);

// Booleans become "true" or "false" and strings pass through unchanged. Every other kind, numbers
// included, is turned into text by json_id_text.
std::string scalar_text(const nlohmann::json& value) {
  if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
  if (value.is_string()) return value.get<std::string>();
  return json_id_text(value);
}

// A base ending in "//" loses both slashes, so base_url_ + "/api/..." always has exactly one slash
// at the join. A string of only slashes becomes empty.
std::string strip_trailing_slashes(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

// Gives "/api/v1/accounts/<encoded id>/<action>". Only the id is encoded; the action is appended
// as it stands, so it must be a fixed path word such as "follow".
std::string account_path(const std::string& account_id, std::string_view action) {
  return "/api/v1/accounts/" + encode_path_segment(account_id) + "/" + std::string(action);
}

// Same shape as account_path, under "/api/v1/statuses/", with the same rule: the id is encoded and
// the action is not.
std::string status_path(const std::string& status_id, std::string_view action) {
  return "/api/v1/statuses/" + encode_path_segment(status_id) + "/" + std::string(action);
}

}  // namespace

// Anything but a JSON object yields an empty list. Members come out in the order options.items()
// gives, which is sorted by key for nlohmann's default object type. Nested objects are dropped
// without error.
QueryParams to_query(const nlohmann::json& options) {
  QueryParams params;
  if (!options.is_object()) return params;
  for (const auto& [key, value] : options.items()) {
    // A null member is left out entirely rather than sent as an empty value.
    if (value.is_null()) continue;
    if (value.is_array()) {
      // {"types": ["follow", "mention"]} gives types[]=follow and types[]=mention. A key already
      // written as "types[]" is not suffixed a second time, and null items inside the array are
      // skipped.
      std::string name = key.ends_with("[]") ? key : key + "[]";
      for (const auto& item : value) {
        if (!item.is_null()) params.emplace_back(name, scalar_text(item));
      }
    } else if (!value.is_object()) {
      params.emplace_back(key, scalar_text(value));
    }
  }
  return params;
}

// Trailing slashes are stripped once here, and every URL built later assumes base_url_ has none.
// With an empty token, requests carry no Authorization header until set_access_token gives one.
MastodonClient::MastodonClient(std::shared_ptr<HttpClient> http, std::string base_url,
                               std::string access_token)
    : http_(std::move(http)),
      base_url_(strip_trailing_slashes(std::move(base_url))),
      access_token_(std::move(access_token)) {}

// The token is read on every call, so a set_access_token call affects every request built after
// it. The header is added only when the token is non-empty.
HttpRequest MastodonClient::make_request(const std::string& method, const std::string& url) const {
  HttpRequest request;
  request.method = method;
  request.url = url;
  if (!access_token_.empty()) request.headers.add("Authorization", "Bearer " + access_token_);
  return request;
}

// Throws InvalidResponse when the top-level JSON is not an array, before any link is read. A
// missing Link header, or one without next or prev, leaves that URL empty, and next_page or
// previous_page then returns nothing.
MastodonPage MastodonClient::page_from(const HttpResponse& response) const {
  MastodonPage page;
  page.items = parse_json(response);
  if (!page.items.is_array()) throw InvalidResponse("The server's answer is not a list");
  auto links = parse_link_header(response.headers.get("Link"));
  if (auto it = links.find("next"); it != links.end()) page.next_url = it->second;
  if (auto it = links.find("prev"); it != links.end()) page.prev_url = it->second;
  return page;
}

// The query is always set, but the form body only when the optional is engaged. An engaged but
// empty form is still passed to form(); send_form avoids this by passing nullopt, while
// list_create, list_update and update_credentials always pass their form.
HttpResponse MastodonClient::request(const std::string& method, const std::string& path,
                                     const QueryParams& query, const std::optional<QueryParams>& form) {
  HttpRequest request = make_request(method, base_url_ + path);
  request.query = query;
  if (form) request.form(*form);
  return http_->send(request);
}

// Reads the answer as any JSON value; unlike get_page, it does not require a list.
nlohmann::json MastodonClient::get_json(const std::string& path, const QueryParams& query) {
  return parse_json(request("GET", path, query));
}

MastodonPage MastodonClient::get_page(const std::string& path, const QueryParams& query) {
  return page_from(request("GET", path, query));
}

// Takes no query, and body is serialised with dump(). Unlike send_form, an empty answer body is
// still handed to parse_json.
nlohmann::json MastodonClient::send_json(const std::string& method, const std::string& path,
                                         const nlohmann::json& body) {
  HttpRequest request = make_request(method, base_url_ + path);
  request.json(body.dump());
  return parse_json(http_->send(request));
}

// An empty form sends no body at all rather than an empty one.
nlohmann::json MastodonClient::send_form(const std::string& method, const std::string& path,
                                         const QueryParams& form) {
  std::optional<QueryParams> fields;
  if (!form.empty()) fields = form;
  HttpResponse response = request(method, path, {}, fields);
  // An accepted action may come back without a body; that is still a yes.
  if (response.body.find_first_not_of(" \t\r\n") == std::string::npos) return nlohmann::json();
  return parse_json(response);
}

// The origin check runs before any request is built, so make_request's Authorization header is
// never attached to a link to another origin. The link is used whole, including its own query, and
// no paging parameters are added to it.
MastodonPage MastodonClient::fetch_url(const std::string& url) {
  if (url_origin(url) != url_origin(base_url_)) {
    throw InvalidResponse("The server's next-page link points at another server");
  }
  return page_from(http_->send(make_request("GET", url)));
}

nlohmann::json MastodonClient::verify_credentials() {
  return get_json("/api/v1/accounts/verify_credentials");
}

nlohmann::json MastodonClient::account(const std::string& account_id) {
  return get_json("/api/v1/accounts/" + encode_path_segment(account_id));
}

MastodonPage MastodonClient::account_statuses(const std::string& account_id, const QueryParams& params) {
  return get_page("/api/v1/accounts/" + encode_path_segment(account_id) + "/statuses", params);
}

nlohmann::json MastodonClient::account_search(const QueryParams& params) {
  return get_json("/api/v1/accounts/search", params);
}

// The handle goes in the query, not the path, so it is not run through encode_path_segment here.
nlohmann::json MastodonClient::account_lookup(const std::string& acct) {
  return get_json("/api/v1/accounts/lookup", {{"acct", acct}});
}

MastodonPage MastodonClient::account_followers(const std::string& account_id, const QueryParams& params) {
  return get_page(account_path(account_id, "followers"), params);
}

MastodonPage MastodonClient::account_following(const std::string& account_id, const QueryParams& params) {
  return get_page(account_path(account_id, "following"), params);
}

nlohmann::json MastodonClient::account_follow(const std::string& account_id) {
  return send_form("POST", account_path(account_id, "follow"));
}

nlohmann::json MastodonClient::account_unfollow(const std::string& account_id) {
  return send_form("POST", account_path(account_id, "unfollow"));
}

nlohmann::json MastodonClient::account_block(const std::string& account_id) {
  return send_form("POST", account_path(account_id, "block"));
}

nlohmann::json MastodonClient::account_unblock(const std::string& account_id) {
  return send_form("POST", account_path(account_id, "unblock"));
}

// An empty form sends a bare POST with no body; the duration and notifications fields are added
// only when the caller puts them in the form.
nlohmann::json MastodonClient::account_mute(const std::string& account_id, const QueryParams& form) {
  return send_form("POST", account_path(account_id, "mute"), form);
}

nlohmann::json MastodonClient::account_unmute(const std::string& account_id) {
  return send_form("POST", account_path(account_id, "unmute"));
}

nlohmann::json MastodonClient::follow_request_authorize(const std::string& account_id) {
  return send_form("POST", "/api/v1/follow_requests/" + encode_path_segment(account_id) + "/authorize");
}

nlohmann::json MastodonClient::follow_request_reject(const std::string& account_id) {
  return send_form("POST", "/api/v1/follow_requests/" + encode_path_segment(account_id) + "/reject");
}

MastodonPage MastodonClient::timeline_home(const QueryParams& params) {
  return get_page("/api/v1/timelines/home", params);
}

MastodonPage MastodonClient::timeline_public(const QueryParams& params) {
  return get_page("/api/v1/timelines/public", params);
}

MastodonPage MastodonClient::timeline_list(const std::string& list_id, const QueryParams& params) {
  return get_page("/api/v1/timelines/list/" + encode_path_segment(list_id), params);
}

MastodonPage MastodonClient::timeline_hashtag(const std::string& tag, const QueryParams& params) {
  return get_page("/api/v1/timelines/tag/" + encode_path_segment(tag), params);
}

MastodonPage MastodonClient::conversations(const QueryParams& params) {
  return get_page("/api/v1/conversations", params);
}

MastodonPage MastodonClient::favourites(const QueryParams& params) {
  return get_page("/api/v1/favourites", params);
}

MastodonPage MastodonClient::bookmarks(const QueryParams& params) {
  return get_page("/api/v1/bookmarks", params);
}

MastodonPage MastodonClient::scheduled_statuses(const QueryParams& params) {
  return get_page("/api/v1/scheduled_statuses", params);
}

MastodonPage MastodonClient::notifications(const QueryParams& params) {
  return get_page("/api/v1/notifications", params);
}

nlohmann::json MastodonClient::status(const std::string& status_id) {
  return get_json("/api/v1/statuses/" + encode_path_segment(status_id));
}

nlohmann::json MastodonClient::status_context(const std::string& status_id) {
  return get_json("/api/v1/statuses/" + encode_path_segment(status_id) + "/context");
}

// Sent as JSON through send_json, so nested values such as a poll object or an array of media ids
// arrive with their structure intact.
nlohmann::json MastodonClient::status_post(const nlohmann::json& params) {
  return send_json("POST", "/api/v1/statuses", params);
}

nlohmann::json MastodonClient::status_update(const std::string& status_id, const nlohmann::json& params) {
  return send_json("PUT", "/api/v1/statuses/" + encode_path_segment(status_id), params);
}

// Builds its own multipart request instead of using request(), because it needs both a multipart
// body and its own timeout.
nlohmann::json MastodonClient::media_upload(const std::filesystem::path& file, const std::string& description,
                                            const std::string& content_type) {
  HttpRequest request = make_request("POST", base_url_ + "/api/v2/media");
  request.multipart.push_back(MultipartPart::from_file("file", file, content_type));
  // With an empty description, no description part is added rather than an empty one.
  if (!description.empty()) request.multipart.push_back(MultipartPart::field("description", description));
  // A large video on a slow line takes longer than an API call may.
  request.timeout = kMediaUploadTimeout;
  return parse_json(http_->send(request));
}

nlohmann::json MastodonClient::media(const std::string& media_id) {
  return get_json("/api/v1/media/" + encode_path_segment(media_id));
}

// Uses DELETE through send_form with no form, so an empty answer body still counts as success.
nlohmann::json MastodonClient::status_delete(const std::string& status_id) {
  return send_form("DELETE", "/api/v1/statuses/" + encode_path_segment(status_id));
}

nlohmann::json MastodonClient::status_reblog(const std::string& status_id) {
  return send_form("POST", status_path(status_id, "reblog"));
}

nlohmann::json MastodonClient::status_unreblog(const std::string& status_id) {
  return send_form("POST", status_path(status_id, "unreblog"));
}

nlohmann::json MastodonClient::status_favourite(const std::string& status_id) {
  return send_form("POST", status_path(status_id, "favourite"));
}

nlohmann::json MastodonClient::status_unfavourite(const std::string& status_id) {
  return send_form("POST", status_path(status_id, "unfavourite"));
}

nlohmann::json MastodonClient::status_bookmark(const std::string& status_id) {
  return send_form("POST", status_path(status_id, "bookmark"));
}

nlohmann::json MastodonClient::status_unbookmark(const std::string& status_id) {
  return send_form("POST", status_path(status_id, "unbookmark"));
}

nlohmann::json MastodonClient::status_pin(const std::string& status_id) {
  return send_form("POST", status_path(status_id, "pin"));
}

nlohmann::json MastodonClient::status_unpin(const std::string& status_id) {
  return send_form("POST", status_path(status_id, "unpin"));
}

nlohmann::json MastodonClient::status_mute(const std::string& status_id) {
  return send_form("POST", status_path(status_id, "mute"));
}

nlohmann::json MastodonClient::status_unmute(const std::string& status_id) {
  return send_form("POST", status_path(status_id, "unmute"));
}

nlohmann::json MastodonClient::tag_follow(const std::string& name) {
  return send_form("POST", "/api/v1/tags/" + encode_path_segment(name) + "/follow");
}

nlohmann::json MastodonClient::tag_unfollow(const std::string& name) {
  return send_form("POST", "/api/v1/tags/" + encode_path_segment(name) + "/unfollow");
}

MastodonPage MastodonClient::followed_tags(const QueryParams& params) {
  return get_page("/api/v1/followed_tags", params);
}

nlohmann::json MastodonClient::lists() {
  return get_json("/api/v1/lists");
}

MastodonPage MastodonClient::list_accounts(const std::string& list_id, const QueryParams& params) {
  return get_page("/api/v1/lists/" + encode_path_segment(list_id) + "/accounts", params);
}

// Each id becomes its own account_ids[] member, in the order given. An empty vector gives an empty
// form, and send_form then sends no body.
nlohmann::json MastodonClient::list_accounts_add(const std::string& list_id,
                                                 const std::vector<std::string>& account_ids) {
  QueryParams form;
  for (const auto& id : account_ids) form.emplace_back("account_ids[]", id);
  return send_form("POST", "/api/v1/lists/" + encode_path_segment(list_id) + "/accounts", form);
}

// Same form as list_accounts_add, but sent with DELETE. The ids travel in the body, not in the
// query.
nlohmann::json MastodonClient::list_accounts_delete(const std::string& list_id,
                                                    const std::vector<std::string>& account_ids) {
  QueryParams form;
  for (const auto& id : account_ids) form.emplace_back("account_ids[]", id);
  return send_form("DELETE", "/api/v1/lists/" + encode_path_segment(list_id) + "/accounts", form);
}

nlohmann::json MastodonClient::directory(const QueryParams& params) {
  return get_json("/api/v1/directory", params);
}

nlohmann::json MastodonClient::trending_statuses(const QueryParams& params) {
  return get_json("/api/v1/trends/statuses", params);
}

nlohmann::json MastodonClient::trending_tags(const QueryParams& params) {
  return get_json("/api/v1/trends/tags", params);
}

nlohmann::json MastodonClient::trending_links(const QueryParams& params) {
  return get_json("/api/v1/trends/links", params);
}

nlohmann::json MastodonClient::instance_v2() {
  return get_json("/api/v2/instance");
}

nlohmann::json MastodonClient::instance_v1() {
  return get_json("/api/v1/instance");
}

nlohmann::json MastodonClient::search(const QueryParams& params) {
  return get_json("/api/v2/search", params);
}

// Each timeline is a repeated timeline[] query member. With an empty vector no query is sent, and
// the server decides which markers to return.
nlohmann::json MastodonClient::markers(const std::vector<std::string>& timelines) {
  QueryParams params;
  for (const auto& timeline : timelines) params.emplace_back("timeline[]", timeline);
  return get_json("/api/v1/markers", params);
}

// The timeline name is the key of the JSON body: ("home", "123") sends
// {"home":{"last_read_id":"123"}}.
nlohmann::json MastodonClient::set_marker(const std::string& timeline, const std::string& last_read_id) {
  HttpRequest request = make_request("POST", base_url_ + "/api/v1/markers");
  request.json(nlohmann::json{{timeline, {{"last_read_id", last_read_id}}}}.dump());
  return parse_json(http_->send(request));
}

// --- lists, filters and the profile: the server tools ---

namespace {

// Always all three fields, even when title or replies_policy is empty. exclusive is sent as the
// text "true" or "false".
QueryParams list_form(const std::string& title, const std::string& replies_policy, bool exclusive) {
  return {{"title", title}, {"replies_policy", replies_policy}, {"exclusive", exclusive ? "true" : "false"}};
}

}  // namespace

// Calls request() directly with an engaged form, and the answer must be JSON; send_form's
// acceptance of an empty body does not apply here.
nlohmann::json MastodonClient::list_create(const std::string& title, const std::string& replies_policy,
                                           bool exclusive) {
  // Sent even when empty, so the server (not an empty form) refuses it.
  return parse_json(request("POST", "/api/v1/lists", {}, list_form(title, replies_policy, exclusive)));
}

// Sends the same three-field form as list_create, with PUT, so fields the caller leaves empty are
// still sent.
nlohmann::json MastodonClient::list_update(const std::string& list_id, const std::string& title,
                                           const std::string& replies_policy, bool exclusive) {
  return parse_json(request("PUT", "/api/v1/lists/" + encode_path_segment(list_id), {},
                            list_form(title, replies_policy, exclusive)));
}

// Delete answers may be empty; send_form returns null for them.
nlohmann::json MastodonClient::list_delete(const std::string& list_id) {
  return send_form("DELETE", "/api/v1/lists/" + encode_path_segment(list_id));
}

nlohmann::json MastodonClient::filters_v2() {
  return get_json("/api/v2/filters");
}

nlohmann::json MastodonClient::filter_v2_create(const nlohmann::json& body) {
  return send_json("POST", "/api/v2/filters", body);
}

nlohmann::json MastodonClient::filter_v2_update(const std::string& filter_id, const nlohmann::json& body) {
  return send_json("PUT", "/api/v2/filters/" + encode_path_segment(filter_id), body);
}

nlohmann::json MastodonClient::filter_v2_delete(const std::string& filter_id) {
  return send_form("DELETE", "/api/v2/filters/" + encode_path_segment(filter_id));
}

// Goes through request() directly, so even an empty form is attached as a body, unlike send_form.
// The answer must then be JSON.
nlohmann::json MastodonClient::update_credentials(const QueryParams& form) {
  return parse_json(request("PATCH", "/api/v1/accounts/update_credentials", {}, form));
}

// Returns nothing only when the page has no next link. Otherwise fetch_url either returns a page
// or throws, for example InvalidResponse for a link to another origin or for a non-list answer.
std::optional<MastodonPage> MastodonClient::next_page(const MastodonPage& page) {
  if (!page.next_url) return std::nullopt;
  return fetch_url(*page.next_url);
}

// Follows prev_url by the same route and rules as next_page.
std::optional<MastodonPage> MastodonClient::previous_page(const MastodonPage& page) {
  if (!page.prev_url) return std::nullopt;
  return fetch_url(*page.prev_url);
}

}  // namespace quelto
