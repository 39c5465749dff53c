#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "net/errors.h"
#include "net/http_types.h"

namespace quelto {
class HttpClient;
}

namespace quelto::bluesky {

using json = nlohmann::json;

// Every failure of an XRPC call. Callers that turn "the server said no" or
// "it took too long" into an empty result catch XrpcError and XrpcTimeout;
// the other kinds are faults of the connection or of the answer.
class XrpcFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The server refused the call and (usually) said why in the protocol's
// error body {"error": "ExpiredToken", "message": "Token has expired"}.
// The text is the message, else the error name, else the HTTP status; a
// 429 always carries "429"; the error report tells a rate limit by the
// status.
class XrpcError : public XrpcFailure, public HttpStatusFailure {
 public:
  XrpcError(std::string nsid, int status, std::string error, std::string message);
  const std::string& nsid() const { return nsid_; }
  int status() const { return status_; }
  int http_status() const override { return status_; }
  // The protocol's error name ("InvalidRequest", "AuthenticationRequired",
  // "ExpiredToken", ...); empty when the body had none.
  const std::string& error() const { return error_; }
  const std::string& message() const { return message_; }

 private:
  std::string nsid_;
  int status_;
  std::string error_;
  std::string message_;
};

// The answer did not come in time.
class XrpcTimeout : public XrpcFailure {
 public:
  using XrpcFailure::XrpcFailure;
};

// No answer at all: refused connection, reset, TLS failure.
class XrpcTransportError : public XrpcFailure {
 public:
  using XrpcFailure::XrpcFailure;
};

// A success status with a body that is not a JSON object. The text starts
// with "Validation error" (the answer could not be read as the call's
// output).
class XrpcInvalidResponse : public XrpcFailure {
 public:
  using XrpcFailure::XrpcFailure;
};

// A call this client will not make because it would act outside the
// signed-in user's own records (a delete of another repository's record,
// or of a record of an unexpected kind), or because there is no session.
class XrpcRefused : public XrpcFailure {
 public:
  using XrpcFailure::XrpcFailure;
};

// True for the failures that a backend reports and turns into an empty
// result: a protocol error or a time-out.
bool is_protocol_or_timeout(const std::exception& e);

// at://AUTHORITY/COLLECTION/RKEY
struct AtUri {
  std::string authority;  // a DID (or a handle)
  std::string collection;
  std::string rkey;

  // Nothing unless the text has the scheme and all three parts.
  static std::optional<AtUri> parse(std::string_view uri);
  std::string str() const;
};

// The signed-in session. The two tokens are secrets: never log or show
// them.
struct XrpcSession {
  std::string did{};
  std::string handle{};
  std::string email{};
  std::string access_jwt{};
  std::string refresh_jwt{};
};

// A strong reference names one version of a record.
struct StrongRef {
  std::string uri;
  std::string cid;
  json to_json() const { return json{{"uri", uri}, {"cid", cid}}; }
};

// An AT Protocol client for one account: queries (GET) and procedures
// (POST) by NSID over the program's one HTTP client, the session with its
// bearer token, records and blobs.
//
// Thread-safe: timelines, the refresh thread and the GUI thread share one
// client. When a call is answered with ExpiredToken the session is
// refreshed (one refresh in flight at a time: callers that meet the same
// expired token wait for that one refresh) and the call is sent once more.
class XrpcClient {
 public:
  // `service_url`: the scheme, host and port of the PDS (or entryway),
  // without "/xrpc". `http` may be shared; a client of its own is made when
  // null.
  explicit XrpcClient(std::string service_url, std::shared_ptr<HttpClient> http = nullptr);
  ~XrpcClient();
  XrpcClient(const XrpcClient&) = delete;
  XrpcClient& operator=(const XrpcClient&) = delete;

  const std::string& service_url() const { return service_url_; }
  // Whole-call time limit of every request (30 s unless changed).
  void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

  // --- calls by NSID -------------------------------------------------------
  // A query with its parameters (repeat a key for an array parameter).
  json query(std::string_view nsid, const QueryParams& params = {});
  // A procedure with a JSON input (none when `input` is null).
  json procedure(std::string_view nsid, const json& input = nullptr);
  // com.atproto.repo.uploadBlob; the answer's "blob" member.
  json upload_blob(std::string data, const std::string& mime_type);

  // --- session -------------------------------------------------------------
  // com.atproto.server.createSession with a handle (or DID or e-mail) and
  // an app password; the session is kept for later calls.
  XrpcSession create_session(const std::string& identifier, const std::string& password);
  // com.atproto.server.refreshSession with the refresh token.
  void refresh_session();
  // Uses a stored session (no call is made).
  void set_session(XrpcSession session);
  bool has_session() const;
  // The signed-in DID and handle; empty without a session.
  std::string did() const;
  std::string handle() const;
  // Called after every refresh with the new session (to store it).
  void on_session_refreshed(std::function<void(const XrpcSession&)> callback);
  // How many refreshes have been made (for tests and diagnostics).
  std::uint64_t refresh_count() const;

  // --- records -------------------------------------------------------------
  // The answers' "uri" and "cid".
  StrongRef create_record(const std::string& repo, const std::string& collection, json record,
                          const std::optional<std::string>& rkey = {});
  StrongRef put_record(const std::string& repo, const std::string& collection, const std::string& rkey,
                       json record);
  // The whole answer: "uri", "cid" and "value".
  json get_record(const std::string& repo, const std::string& collection, const std::string& rkey);
  void delete_record(const std::string& repo, const std::string& collection, const std::string& rkey);
  // Deletes the record an AT URI names, after checking that it lies in the
  // signed-in user's own repository and in `expected_collection`; any other
  // URI raises XrpcRefused.
  void delete_own_record(std::string_view uri, std::string_view expected_collection);

  // --- typed writes to the user's own repository ------------------------------
  // app.bsky.feed.post with `createdAt`; `reply` is {root, parent}, `embed`
  // an embed object, `facets` rich-text facets (UTF-8 byte offsets).
  StrongRef send_post(const std::string& text, const json& reply = nullptr, const json& embed = nullptr,
                      const std::vector<std::string>& langs = {}, const json& facets = nullptr);
  StrongRef like(const StrongRef& subject);
  StrongRef repost(const StrongRef& subject);
  StrongRef follow(const std::string& did);
  // Removes the user's like (repost) of the post: the post view's viewer
  // state names the record. Nothing to remove is not a failure.
  void unlike_post(const std::string& post_uri);
  void unrepost_post(const std::string& post_uri);

 private:
  struct Auth {
    std::string token;
    std::uint64_t generation = 0;
  };
  enum class Token { none, access, refresh };

  json call(const char* method, std::string_view nsid, const QueryParams& params, const std::string* body,
            const std::string& content_type, Token token);
  json send_once(const char* method, std::string_view nsid, const QueryParams& params,
                 const std::string* body, const std::string& content_type, const std::string& bearer);
  void refresh_after_expiry(std::uint64_t seen_generation);
  void remove_viewer_record(const std::string& post_uri, const char* viewer_field, const char* collection);
  StrongRef require_ref(const json& answer, std::string_view nsid);
  std::string require_did() const;

  std::string service_url_;
  std::shared_ptr<HttpClient> http_;
  std::chrono::milliseconds timeout_{30000};

  mutable std::mutex session_mutex_;  // guards session_, generation_, refreshed_
  std::optional<XrpcSession> session_;
  std::uint64_t generation_ = 0;
  std::uint64_t refreshes_ = 0;
  std::function<void(const XrpcSession&)> refreshed_;
  std::mutex refresh_mutex_;  // one refresh in flight
};

// The current UTC time as the protocol writes it: "2026-03-01T09:00:00.123Z".
std::string now_iso_utc();

}  // namespace quelto::bluesky
