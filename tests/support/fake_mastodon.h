#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/http_types.h"

namespace httplib {
class Server;
}

namespace quelto::test {

struct UploadedFile {
  std::string name, filename, content_type, content;
};

// What the fake server was sent, exactly.
struct RecordedRequest {
  std::string method;
  std::string path;        // decoded
  std::string raw_target;  // path and query as they came on the request line
  std::string raw_query;   // without "?"
  QueryParams query;       // decoded, in the order sent
  HttpHeaders headers;
  std::string body;
  std::vector<UploadedFile> files;  // parts of a multipart body
  int remote_port = -1;             // the same port twice means a reused connection

  // Every value of a query member, in order ("types[]" for arrays).
  std::vector<std::string> params(const std::string& key) const;
  // The first value of a query member.
  std::optional<std::string> param(const std::string& key) const;
  // The body read as a form.
  QueryParams form() const;
  nlohmann::json json_body() const;
};

struct FakeResponse {
  int status = 200;
  std::string body;
  std::string content_type = "application/json; charset=utf-8";
  HttpHeaders headers;

  static FakeResponse json(const nlohmann::json& body, int status = 200);
  // {"error": message} with that status.
  static FakeResponse error(int status, const std::string& message);
  // 429 with X-RateLimit-Reset.
  static FakeResponse rate_limited(const std::string& reset = "2026-08-01T15:00:00.000000Z");
  // A recorded answer: its status, body, content type, rate-limit headers
  // and Link header (whose recorded server address is replaced by the fake
  // server's when it is sent).
  static FakeResponse from_fixture(const std::string& fixture, const std::string& method,
                                   const std::string& path, int nth = 0);
  static FakeResponse from_interaction(const nlohmann::json& interaction);
};

// A live text/event-stream answer. Everything pushed is written to each
// connection in order; then the connection stays open for more until the
// stream is closed (ends cleanly) or dropped (cut off without an end).
class FakeStream {
 public:
  // How one connection of a scripted stream goes.
  enum class End { close, drop, hold };
  struct Connection {
    int status = 200;                 // anything else: that status and an error body, no stream
    std::vector<std::string> pieces;  // written in order
    End end = End::close;             // then: ends cleanly, is cut off, or stays open and silent
  };
  // Answers connection by connection from `connections` (the last one
  // repeats) instead of from what is pushed.
  void script(std::vector<Connection> connections);

  void push(const std::string& text);
  // Ends every connection cleanly after what was pushed.
  void close();
  // Cuts every connection off after what was pushed, as a dying server does.
  void drop();
  // The number of connections made to this stream so far.
  int connections() const;
  // Waits until `count` connections were made.
  bool wait_for_connections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // The server-sent events of a recorded stream answer, one piece per
  // event (split after each blank line).
  static std::vector<std::string> fixture_events(const std::string& fixture, const std::string& path,
                                                 int nth = 0);

 private:
  friend class FakeMastodonServer;
  enum class State { open, closed, dropped };
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> pieces_;
  std::vector<Connection> script_;
  State state_ = State::open;
  int connections_ = 0;
  bool server_stopping_ = false;
};

// An in-process Mastodon server on 127.0.0.1 at a free port, for tests.
//
// Routes are "METHOD path" (a path ending in "*" matches every path with
// that beginning). A route answers with its responses in turn, the last
// one repeating; a request without a route gets 404 {"error": "Record not
// found"}. Every request is recorded.
class FakeMastodonServer {
 public:
  using Handler = std::function<FakeResponse(const RecordedRequest&)>;

  FakeMastodonServer();
  ~FakeMastodonServer();
  FakeMastodonServer(const FakeMastodonServer&) = delete;
  FakeMastodonServer& operator=(const FakeMastodonServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  int port() const { return port_; }

  void on(const std::string& method, const std::string& path, FakeResponse response);
  void on(const std::string& method, const std::string& path, std::vector<FakeResponse> responses);
  void on(const std::string& method, const std::string& path, Handler handler);
  // Answers with a live event stream (see FakeStream).
  std::shared_ptr<FakeStream> on_stream(const std::string& method, const std::string& path);
  // Takes the request and never answers, until release_silent() or the end.
  void on_silent(const std::string& method, const std::string& path);
  void release_silent();
  // Answers every request of a recorded scenario: each method and path with
  // its recorded answers in the recorded order.
  void load_fixture(const std::string& fixture);
  // The routes a sign-in calls, answered as a real server did:
  // POST /api/v1/apps, POST /oauth/token, GET
  // /api/v1/accounts/verify_credentials and GET /api/v1/instance. Tests
  // change single routes afterwards with on().
  void serve_sign_in();

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(const std::string& method, const std::string& path) const;
  // The last request; throws std::out_of_range when there was none.
  RecordedRequest last_request() const;
  bool wait_for_requests(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  void clear_requests();

 private:
  struct Route;
  Route* find_route(const std::string& method, const std::string& path);
  Route& add_route(const std::string& method, const std::string& path);

  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  std::atomic<bool> listen_ended_{false};
  int port_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::unique_ptr<Route>> routes_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::shared_ptr<FakeStream>> streams_;
  bool silent_released_ = false;
  bool stopping_ = false;
};

}  // namespace quelto::test
