/*
 * Client for the AT Protocol's XRPC calls over HTTP: queries are GETs and procedures are POSTs of
 * JSON, both sent to service_url/xrpc/NSID. send_once makes one request and maps transport
 * failures, error statuses and non-object bodies to the Xrpc exception types. call picks the
 * bearer token from the shared session; when an access token is reported expired, it refreshes the
 * session and retries once. The session, a generation counter, a refresh count and the refresh
 * callback are guarded by session_mutex_, and refresh_mutex_ makes callers who saw the same
 * generation share one refresh. The record helpers build on query and procedure and need a
 * signed-in DID.
 */
#include "platforms/bluesky/xrpc.h"

#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "base/logging.h"
#include "base/version.h"
#include "net/errors.h"
#include "net/http_client.h"
#include "net/json.h"

namespace quelto::bluesky {

namespace {

std::string error_text(int status, const std::string& error, const std::string& message) {
  // The server's message is preferred, then its error name, then a status line. A 429 whose text
  // lacks "429" gains " (HTTP 429)": for example, "Rate Limit Exceeded" becomes "Rate Limit
  // Exceeded (HTTP 429)".
  std::string text = !message.empty() ? message
                     : !error.empty() ? error
                                      : "HTTP status " + std::to_string(status);
  if (status == 429 && text.find("429") == std::string::npos) text += " (HTTP 429)";
  return text;
}

bool is_expired_token(const XrpcError& e) {
  // Only this protocol error name leads to a refresh; every other XrpcError is rethrown to the
  // caller.
  return e.error() == "ExpiredToken";
}

}  // namespace

XrpcError::XrpcError(std::string nsid, int status, std::string error, std::string message)
    : XrpcFailure(error_text(status, error, message)),
      nsid_(std::move(nsid)),
      status_(status),
      error_(std::move(error)),
      message_(std::move(message)) {}

bool is_protocol_or_timeout(const std::exception& e) {
  // Matches XrpcError, XrpcTimeout and types derived from them.
  return dynamic_cast<const XrpcError*>(&e) != nullptr || dynamic_cast<const XrpcTimeout*>(&e) != nullptr;
}

std::optional<AtUri> AtUri::parse(std::string_view uri) {
  constexpr std::string_view kScheme = "at://";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  // A query or fragment is not part of a record's name.
  if (auto cut = uri.find_first_of("?#"); cut != std::string_view::npos) uri = uri.substr(0, cut);
  auto first = uri.find('/');
  if (first == std::string_view::npos) return std::nullopt;
  auto second = uri.find('/', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  AtUri out{std::string(uri.substr(0, first)), std::string(uri.substr(first + 1, second - first - 1)),
            std::string(uri.substr(second + 1))};
  if (out.authority.empty() || out.collection.empty() || out.rkey.empty() ||
      out.rkey.find('/') != std::string::npos)
    return std::nullopt;
  return out;
}

std::string AtUri::str() const {
  return "at://" + authority + "/" + collection + "/" + rkey;
}

std::string now_iso_utc() {
  using namespace std::chrono;
  auto now = floor<milliseconds>(system_clock::now());
  auto day = floor<days>(now);
  year_month_day ymd{day};
  hh_mm_ss<milliseconds> t{now - day};
  // Millisecond precision with a literal Z, in the form YYYY-MM-DDTHH:MM:SS.mmmZ.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                     static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), t.hours().count(),
                     t.minutes().count(), t.seconds().count(), t.subseconds().count());
}

XrpcClient::XrpcClient(std::string service_url, std::shared_ptr<HttpClient> http)
    : service_url_(std::move(service_url)), http_(std::move(http)) {
  while (!service_url_.empty() && service_url_.back() == '/') service_url_.pop_back();
  // Without an injected client, a default one is made with the program's user agent.
  if (!http_) http_ = std::make_shared<HttpClient>(user_agent());
}

XrpcClient::~XrpcClient() = default;

// Makes exactly one attempt; retrying and token choice belong to call. An empty bearer sends no
// Authorization header.
json XrpcClient::send_once(const char* method, std::string_view nsid, const QueryParams& params,
                           const std::string* body, const std::string& content_type,
                           const std::string& bearer) {
  HttpRequest request;
  request.method = method;
  request.url = service_url_ + "/xrpc/" + std::string(nsid);
  request.query = params;
  request.timeout = timeout_;
  request.headers.add("Accept", "application/json");
  if (!bearer.empty()) request.headers.add("Authorization", "Bearer " + bearer);
  if (body) {
    request.body = *body;
    request.content_type = content_type;
  }
  HttpResponse response;
  try {
    response = http_->send_unchecked(request);
  } catch (const NetworkError& e) {
    // A timeout becomes XrpcTimeout; other network and request failures become XrpcTransportError.
    if (e.timed_out()) throw XrpcTimeout(e.what());
    throw XrpcTransportError(e.what());
  } catch (const RequestError& e) {
    throw XrpcTransportError(e.what());
  }

  // Statuses below 200, including 1xx, and those of 400 and above are errors; 2xx and 3xx answers
  // are read as success.
  if (response.status >= 400 || response.status < 200) {
    std::string error, message;
    try {
      json doc = json::parse(response.body);
      if (doc.is_object()) {
        error = json_string(doc, "error");
        message = json_string(doc, "message");
      }
    } catch (const json::exception&) {
      // A body that is not the protocol's error object: the status speaks.
    }
    throw XrpcError(std::string(nsid), response.status, std::move(error), std::move(message));
  }
  // An empty success body, as some procedures return, becomes an empty object, so callers can read
  // members without a special case.
  if (response.body.empty()) return json::object();
  json doc;
  try {
    doc = json::parse(response.body);
  } catch (const json::exception&) {
    throw XrpcInvalidResponse(fmt::format("Validation error: the answer to {} is not JSON", nsid));
  }
  // A JSON array or scalar is rejected as well as unparseable text.
  if (!doc.is_object())
    throw XrpcInvalidResponse(fmt::format("Validation error: the answer to {} is not a JSON object", nsid));
  return doc;
}

json XrpcClient::call(const char* method, std::string_view nsid, const QueryParams& params,
                      const std::string* body, const std::string& content_type, Token token) {
  // The token and the generation are read together under the lock, so refresh_after_expiry can
  // tell whether the session changed since.
  Auth auth;
  {
    std::lock_guard lock(session_mutex_);
    if (token != Token::none && session_) {
      auth.token = token == Token::access ? session_->access_jwt : session_->refresh_jwt;
    }
    auth.generation = generation_;
  }
  try {
    return send_once(method, nsid, params, body, content_type, auth.token);
  } catch (const XrpcError& e) {
    // Only access-token calls that actually sent a token and got ExpiredToken fall through to the
    // refresh; unauthenticated calls and sign-in are never retried.
    if (token != Token::access || auth.token.empty() || !is_expired_token(e)) throw;
    QLOG_INFO(get_logger("api"), "Bluesky access token expired during {}; refreshing the session", nsid);
  }
  refresh_after_expiry(auth.generation);
  std::string fresh;
  {
    std::lock_guard lock(session_mutex_);
    if (session_) fresh = session_->access_jwt;
  }
  // A second failure, even another ExpiredToken, propagates. If no session remains, the retry is
  // sent without a token.
  return send_once(method, nsid, params, body, content_type, fresh);
}

void XrpcClient::refresh_after_expiry(std::uint64_t seen_generation) {
  // refresh_mutex_ is held across the network call, while session_mutex_ is held only briefly, so
  // readers of the session are not blocked during a refresh.
  std::lock_guard refresh_lock(refresh_mutex_);
  {
    std::lock_guard lock(session_mutex_);
    // Another caller refreshed while we waited: its tokens serve us too.
    if (generation_ != seen_generation) return;
  }
  refresh_session();
}

void XrpcClient::refresh_session() {
  std::string refresh;
  {
    std::lock_guard lock(session_mutex_);
    if (!session_) throw XrpcRefused("Not signed in");
    refresh = session_->refresh_jwt;
  }
  // The refresh token is the bearer here, and send_once is called directly, so a rejected refresh
  // throws instead of triggering another refresh.
  json answer = send_once("POST", "com.atproto.server.refreshSession", {}, nullptr, {}, refresh);
  XrpcSession fresh;
  std::function<void(const XrpcSession&)> callback;
  {
    std::lock_guard lock(session_mutex_);
    fresh = *session_;
    fresh.access_jwt = json_string(answer, "accessJwt");
    // Members missing from the answer keep their old values; only the access token must be
    // present.
    fresh.refresh_jwt = json_string(answer, "refreshJwt", fresh.refresh_jwt);
    fresh.did = json_string(answer, "did", fresh.did);
    fresh.handle = json_string(answer, "handle", fresh.handle);
    // This throw leaves the stored session and the generation unchanged.
    if (fresh.access_jwt.empty())
      throw XrpcInvalidResponse("Validation error: the session refresh gave no access token");
    session_ = fresh;
    ++generation_;
    ++refreshes_;
    callback = refreshed_;
  }
  // The callback is copied under the lock and run after it is released, so the session lock is not
  // held while it runs.
  if (callback) callback(fresh);
}

json XrpcClient::query(std::string_view nsid, const QueryParams& params) {
  return call("GET", nsid, params, nullptr, {}, Token::access);
}

json XrpcClient::procedure(std::string_view nsid, const json& input) {
  // A null input sends a POST with no body and no content type.
  if (input.is_null()) return call("POST", nsid, {}, nullptr, {}, Token::access);
  std::string body = input.dump();
  return call("POST", nsid, {}, &body, "application/json", Token::access);
}

json XrpcClient::upload_blob(std::string data, const std::string& mime_type) {
  // The raw bytes are the body with the caller's MIME type, and the answer's "blob" object is
  // returned for use in a record.
  json answer = call("POST", "com.atproto.repo.uploadBlob", {}, &data, mime_type, Token::access);
  if (!answer.contains("blob")) throw XrpcInvalidResponse("Validation error: the upload gave no blob");
  return answer["blob"];
}

XrpcSession XrpcClient::create_session(const std::string& identifier, const std::string& password) {
  std::string body = json{{"identifier", identifier}, {"password", password}}.dump();
  // Token::none means no bearer is sent and an error is never retried as an expiry.
  json answer = call("POST", "com.atproto.server.createSession", {}, &body, "application/json", Token::none);
  XrpcSession session{json_string(answer, "did"), json_string(answer, "handle"), json_string(answer, "email"),
                      json_string(answer, "accessJwt"), json_string(answer, "refreshJwt")};
  if (session.did.empty() || session.access_jwt.empty())
    throw XrpcInvalidResponse("Validation error: the sign-in answer has no session");
  std::lock_guard lock(session_mutex_);
  session_ = session;
  // The stored session replaces any earlier one; bumping the generation makes in-flight expired
  // calls reuse these tokens instead of refreshing again.
  ++generation_;
  return session;
}

void XrpcClient::set_session(XrpcSession session) {
  std::lock_guard lock(session_mutex_);
  session_ = std::move(session);
  // Bumping the generation here has the same effect: a caller that saw the old session skips its
  // refresh and retries with the new token.
  ++generation_;
}

bool XrpcClient::has_session() const {
  std::lock_guard lock(session_mutex_);
  return session_.has_value();
}

std::string XrpcClient::did() const {
  std::lock_guard lock(session_mutex_);
  return session_ ? session_->did : std::string();
}

std::string XrpcClient::handle() const {
  std::lock_guard lock(session_mutex_);
  return session_ ? session_->handle : std::string();
}

void XrpcClient::on_session_refreshed(std::function<void(const XrpcSession&)> callback) {
  std::lock_guard lock(session_mutex_);
  refreshed_ = std::move(callback);
}

std::uint64_t XrpcClient::refresh_count() const {
  std::lock_guard lock(session_mutex_);
  return refreshes_;
}

std::string XrpcClient::require_did() const {
  std::string d = did();
  if (d.empty()) throw XrpcRefused("Not signed in");
  return d;
}

StrongRef XrpcClient::require_ref(const json& answer, std::string_view nsid) {
  // Only the URI is required; an answer without a cid gives an empty cid.
  StrongRef ref{json_string(answer, "uri"), json_string(answer, "cid")};
  if (ref.uri.empty())
    throw XrpcInvalidResponse(fmt::format("Validation error: {} gave no record URI", nsid));
  return ref;
}

StrongRef XrpcClient::create_record(const std::string& repo, const std::string& collection, json record,
                                    const std::optional<std::string>& rkey) {
  // A "$type" already in the record is kept; otherwise it defaults to the collection name. Without
  // rkey the key is left to the server.
  if (!record.contains("$type")) record["$type"] = collection;
  json input{{"repo", repo}, {"collection", collection}, {"record", std::move(record)}};
  if (rkey) input["rkey"] = *rkey;
  return require_ref(procedure("com.atproto.repo.createRecord", input), "com.atproto.repo.createRecord");
}

StrongRef XrpcClient::put_record(const std::string& repo, const std::string& collection,
                                 const std::string& rkey, json record) {
  if (!record.contains("$type")) record["$type"] = collection;
  json input{{"repo", repo}, {"collection", collection}, {"rkey", rkey}, {"record", std::move(record)}};
  return require_ref(procedure("com.atproto.repo.putRecord", input), "com.atproto.repo.putRecord");
}

json XrpcClient::get_record(const std::string& repo, const std::string& collection, const std::string& rkey) {
  return query("com.atproto.repo.getRecord", {{"repo", repo}, {"collection", collection}, {"rkey", rkey}});
}

void XrpcClient::delete_record(const std::string& repo, const std::string& collection,
                               const std::string& rkey) {
  procedure("com.atproto.repo.deleteRecord",
            json{{"repo", repo}, {"collection", collection}, {"rkey", rkey}});
}

void XrpcClient::delete_own_record(std::string_view uri, std::string_view expected_collection) {
  // Refuses unless the URI parses, its authority equals the signed-in DID (a handle-form URI is
  // refused) and its collection is the expected one.
  std::string me = require_did();
  auto parsed = AtUri::parse(uri);
  if (!parsed) throw XrpcRefused("Not a record address: " + std::string(uri));
  if (parsed->authority != me) throw XrpcRefused("The record belongs to another account");
  if (parsed->collection != expected_collection)
    throw XrpcRefused(fmt::format("The record is a {}, not a {}", parsed->collection, expected_collection));
  delete_record(me, parsed->collection, parsed->rkey);
}

StrongRef XrpcClient::send_post(const std::string& text, const json& reply, const json& embed,
                                const std::vector<std::string>& langs, const json& facets) {
  // Optional members are added only when given: non-null reply and embed, a non-empty language
  // list, and facets only as a non-empty array.
  json record{{"$type", "app.bsky.feed.post"}, {"text", text}, {"createdAt", now_iso_utc()}};
  if (!reply.is_null()) record["reply"] = reply;
  if (!embed.is_null()) record["embed"] = embed;
  if (!langs.empty()) record["langs"] = langs;
  if (facets.is_array() && !facets.empty()) record["facets"] = facets;
  return create_record(require_did(), "app.bsky.feed.post", std::move(record));
}

StrongRef XrpcClient::like(const StrongRef& subject) {
  return create_record(require_did(), "app.bsky.feed.like",
                       json{{"subject", subject.to_json()}, {"createdAt", now_iso_utc()}});
}

StrongRef XrpcClient::repost(const StrongRef& subject) {
  return create_record(require_did(), "app.bsky.feed.repost",
                       json{{"subject", subject.to_json()}, {"createdAt", now_iso_utc()}});
}

StrongRef XrpcClient::follow(const std::string& did) {
  // A follow's subject is the bare DID, not a strong reference.
  return create_record(require_did(), "app.bsky.graph.follow",
                       json{{"subject", did}, {"createdAt", now_iso_utc()}});
}

void XrpcClient::remove_viewer_record(const std::string& post_uri, const char* viewer_field,
                                      const char* collection) {
  // The viewer state of the fetched post holds the URI of the caller's own like or repost record.
  // A post that was not liked or reposted, or a lookup that returns no post, ends quietly.
  json answer = query("app.bsky.feed.getPosts", {{"uris", post_uri}});
  const json* posts = json_member(answer, "posts");
  if (!posts || !posts->is_array() || posts->empty()) return;
  const json* viewer = json_member((*posts)[0], "viewer");
  std::string record_uri = viewer ? json_string(*viewer, viewer_field) : std::string();
  if (record_uri.empty()) return;
  // Deleting through delete_own_record checks that the found record is the caller's and of the
  // expected collection.
  delete_own_record(record_uri, collection);
}

void XrpcClient::unlike_post(const std::string& post_uri) {
  remove_viewer_record(post_uri, "like", "app.bsky.feed.like");
}

void XrpcClient::unrepost_post(const std::string& post_uri) {
  remove_viewer_record(post_uri, "repost", "app.bsky.feed.repost");
}

}  // namespace quelto::bluesky
