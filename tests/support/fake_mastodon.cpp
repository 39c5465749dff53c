/*
 * Runs an HTTP server on a loopback port that records every request and answers it from routes the
 * test registers, in place of a Mastodon instance. Each request passes through one dispatch
 * lambda. The lambda copies the request into a RecordedRequest and appends it to requests_ under
 * mutex_. The newest matching Route then decides the answer: a queue of canned FakeResponses, a
 * handler, a live FakeStream, or a silent hold. FakeStream objects are shared between the test
 * thread, which pushes text or scripts connections, and server worker threads, which write to
 * clients under the stream's own mutex. The destructor marks the server and every stream as
 * stopping, so held requests and open streams return before the listening thread is joined.
 */
#include "support/fake_mastodon.h"

#include <httplib.h>

#include <stdexcept>

#include "net/url.h"
#include "support/mastodon_fixtures.h"

namespace quelto::test {
namespace {

// The address the fixtures were recorded against; Link headers name it.
constexpr const char* kRecordedServer = "http://localhost:3000";

// Moves past the inserted text after each replacement, so a replacement that contains the searched
// text is not scanned again; replacing "a" with "aa" in "a" gives "aa" and stops.
std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = text.find(from, pos)) != std::string::npos) {
    text.replace(pos, from.size(), to);
    pos += to.size();
  }
  return text;
}

}  // namespace

// Compares against the decoded name exactly, so an array key must include its brackets; an absent
// key gives an empty vector.
std::vector<std::string> RecordedRequest::params(const std::string& key) const {
  std::vector<std::string> values;
  for (const auto& [name, value] : query) {
    if (name == key) values.push_back(value);
  }
  return values;
}

// Stops at the first match, so later values of a repeated key are ignored; nullopt tells an absent
// key apart from one sent with an empty value.
std::optional<std::string> RecordedRequest::param(const std::string& key) const {
  for (const auto& [name, value] : query) {
    if (name == key) return value;
  }
  return std::nullopt;
}

// Uses the same parser as the URL query, so it fits url-encoded form bodies; the parts of a
// multipart body are in files instead.
QueryParams RecordedRequest::form() const {
  return parse_query(body);
}

// Throws nlohmann::json's parse error when the body is not valid JSON, an empty body included.
nlohmann::json RecordedRequest::json_body() const {
  return nlohmann::json::parse(body);
}

// The body is written compactly by dump(), and the content type stays the default JSON one.
FakeResponse FakeResponse::json(const nlohmann::json& body, int status) {
  FakeResponse response;
  response.status = status;
  response.body = body.dump();
  return response;
}

FakeResponse FakeResponse::error(int status, const std::string& message) {
  return json(nlohmann::json{{"error", message}}, status);
}

// Builds on error(), so the body is JSON; the remaining count is always zero and only the reset
// value varies.
FakeResponse FakeResponse::rate_limited(const std::string& reset) {
  FakeResponse response = error(429, "Too many requests");
  response.headers.add("X-RateLimit-Limit", "300");
  response.headers.add("X-RateLimit-Remaining", "0");
  response.headers.add("X-RateLimit-Reset", reset);
  return response;
}

// Takes the nth recorded interaction for that method and path in the named fixture and converts it
// as from_interaction does.
FakeResponse FakeResponse::from_fixture(const std::string& fixture, const std::string& method,
                                        const std::string& path, int nth) {
  return from_interaction(fixture_interaction(fixture, method, path, nth));
}

// Only body is required, and at() throws when it is missing. A string body is sent as it stands,
// for example event-stream text, while any other JSON value is serialized again. The status
// defaults to 200. Content type, rate-limit headers and Link are copied only when present with the
// expected JSON type. Link keeps the recorded address here, and dispatch rewrites it on sending.
FakeResponse FakeResponse::from_interaction(const nlohmann::json& interaction) {
  FakeResponse response;
  response.status = interaction.value("status", 200);
  const auto& body = interaction.at("body");
  response.body = body.is_string() ? body.get<std::string>() : body.dump();
  if (interaction.contains("content_type") && interaction["content_type"].is_string()) {
    response.content_type = interaction["content_type"].get<std::string>();
  }
  if (interaction.contains("ratelimit") && interaction["ratelimit"].is_object()) {
    // Each string member of the ratelimit object becomes a header of that name; members with other
    // value types are skipped.
    for (const auto& [name, value] : interaction["ratelimit"].items()) {
      if (value.is_string()) response.headers.add(name, value.get<std::string>());
    }
  }
  if (interaction.contains("link") && interaction["link"].is_string()) {
    response.headers.add("Link", interaction["link"].get<std::string>());
  }
  return response;
}

// Replaces the whole script, but the connection count is not reset: after two earlier connections,
// the next one uses entry 2, or the last entry if the script is shorter.
void FakeStream::script(std::vector<Connection> connections) {
  std::lock_guard lock(mutex_);
  script_ = std::move(connections);
  changed_.notify_all();
}

// Every unscripted connection keeps its own write position, so an open connection writes only the
// new piece, while a later connection starts from the first piece and replays them all.
void FakeStream::push(const std::string& text) {
  std::lock_guard lock(mutex_);
  pieces_.push_back(text);
  changed_.notify_all();
}

// No method sets state_ back to open, so connections made after close() or drop() write every
// pushed piece and then end the same way.
void FakeStream::close() {
  std::lock_guard lock(mutex_);
  state_ = State::closed;
  changed_.notify_all();
}

void FakeStream::drop() {
  std::lock_guard lock(mutex_);
  state_ = State::dropped;
  changed_.notify_all();
}

int FakeStream::connections() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

// Woken when dispatch counts a connection; returns false if count is not reached within the
// timeout.
bool FakeStream::wait_for_connections(int count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return connections_ >= count; });
}

// The recorded body must be a JSON string, or get throws. Each event keeps its blank line:
// "a\n\nb\n\nc" yields "a\n\n", "b\n\n" and "c". An empty text yields no pieces.
std::vector<std::string> FakeStream::fixture_events(const std::string& fixture, const std::string& path,
                                                    int nth) {
  std::string text = fixture_body(fixture, "GET", path, nth).get<std::string>();
  std::vector<std::string> events;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\n\n", start);
    if (end == std::string::npos) {
      events.push_back(text.substr(start));
      break;
    }
    events.push_back(text.substr(start, end + 2 - start));
    start = end + 2;
  }
  return events;
}

// One registered answer. kind selects which fields are used: responses with the cursor next,
// handler, or stream, while a silent route uses none of them.
struct FakeMastodonServer::Route {
  enum class Kind { responses, handler, stream, silent };
  std::string method;
  std::string path;
  Kind kind = Kind::responses;
  std::vector<FakeResponse> responses;
  size_t next = 0;
  Handler handler;
  std::shared_ptr<FakeStream> stream;

  bool matches(const std::string& m, const std::string& p) const {
    if (m != method) return false;
    if (!path.empty() && path.back() == '*')
      return p.starts_with(std::string_view(path).substr(0, path.size() - 1));
    return p == path;
  }
};

FakeMastodonServer::FakeMastodonServer() : server_(std::make_unique<httplib::Server>()) {
  // Each held stream or silent request occupies one of these 16 workers until it returns, which
  // bounds how many can be open at once.
  server_->new_task_queue = [] { return new httplib::ThreadPool(16); };
  server_->set_keep_alive_max_count(1000);
  server_->set_keep_alive_timeout(2);
  server_->set_tcp_nodelay(true);

  // Runs on a worker thread for each request. Route fields are copied out under mutex_, so
  // handlers run and streams are served without the server lock held.
  auto dispatch = [this](const httplib::Request& req, httplib::Response& res) {
    RecordedRequest recorded;
    recorded.method = req.method;
    recorded.path = req.path;
    recorded.raw_target = req.target;
    // raw_query is everything after the first '?', and query is parsed from it; with no '?' both
    // stay empty.
    if (size_t q = req.target.find('?'); q != std::string::npos)
      recorded.raw_query = req.target.substr(q + 1);
    recorded.query = parse_query(recorded.raw_query);
    for (const auto& [name, value] : req.headers) {
      // httplib adds these itself; they were not sent.
      if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT")
        continue;
      recorded.headers.add(name, value);
    }
    recorded.body = req.body;
    for (const auto& [name, file] : req.files) {
      recorded.files.push_back({file.name, file.filename, file.content_type, file.content});
    }
    recorded.remote_port = req.remote_port;

    Route::Kind kind = Route::Kind::responses;
    // Answer used when no route matches or a responses route has an empty list.
    FakeResponse answer = FakeResponse::error(404, "Record not found");
    Handler handler;
    std::shared_ptr<FakeStream> stream;
    {
      std::lock_guard lock(mutex_);
      requests_.push_back(recorded);
      changed_.notify_all();
      if (Route* route = find_route(req.method, req.path)) {
        kind = route->kind;
        if (kind == Route::Kind::responses && !route->responses.empty()) {
          // The cursor stops at size, so with three responses requests get entries 0, 1, 2, 2, 2
          // and onward; it moves under the lock, so concurrent requests take distinct entries.
          answer = route->responses[std::min(route->next, route->responses.size() - 1)];
          if (route->next < route->responses.size()) ++route->next;
        }
        handler = route->handler;
        stream = route->stream;
      }
    }

    // Holds this worker until release_silent() or the destructor, then answers 204.
    // silent_released_ is never reset, so once released, later silent requests return at once.
    if (kind == Route::Kind::silent) {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return silent_released_ || stopping_; });
      res.status = 204;
      return;
    }
    if (kind == Route::Kind::stream) {
      std::optional<FakeStream::Connection> scripted;
      {
        std::lock_guard lock(stream->mutex_);
        // Counts the connection under the stream's lock and wakes wait_for_connections; a scripted
        // stream takes entry n, and the last entry repeats.
        const size_t n = static_cast<size_t>(stream->connections_++);
        if (!stream->script_.empty()) scripted = stream->script_[std::min(n, stream->script_.size() - 1)];
        stream->changed_.notify_all();
      }
      // A scripted non-200 status gets a JSON error body and no stream.
      if (scripted && scripted->status != 200) {
        res.status = scripted->status;
        res.set_content(nlohmann::json{{"error", "Scripted failure"}}.dump(),
                        "application/json; charset=utf-8");
        return;
      }
      if (scripted) {
        auto connection = std::make_shared<FakeStream::Connection>(std::move(*scripted));
        // httplib may call the provider more than once, so written is shared across calls and
        // remembers which pieces were already sent.
        auto written = std::make_shared<size_t>(0);
        res.status = 200;
        res.set_chunked_content_provider("text/event-stream",
                                         [stream, connection, written](size_t, httplib::DataSink& sink) {
                                           while (*written < connection->pieces.size()) {
                                             const std::string& piece = connection->pieces[(*written)++];
                                             if (!sink.write(piece.data(), piece.size())) return false;
                                           }
                                           // drop returns false, which cuts the connection without
                                           // a final chunk, and close finishes the chunked body.
                                           // hold keeps the connection open and checks every 50 ms
                                           // whether the client left, until the server stops.
                                           if (connection->end == FakeStream::End::drop) return false;
                                           if (connection->end == FakeStream::End::close) {
                                             sink.done();
                                             return true;
                                           }
                                           std::unique_lock lock(stream->mutex_);
                                           while (!stream->server_stopping_) {
                                             stream->changed_.wait_for(lock, std::chrono::milliseconds(50));
                                             if (!sink.is_writable()) return false;
                                           }
                                           return false;
                                         });
        return;
      }
      res.status = 200;
      auto written = std::make_shared<size_t>(0);
      res.set_chunked_content_provider(
          "text/event-stream", [stream, written](size_t, httplib::DataSink& sink) {
            // Each piece is copied and the lock released while writing, so push() on the test
            // thread is not blocked by a slow client.
            std::unique_lock lock(stream->mutex_);
            while (true) {
              while (*written < stream->pieces_.size()) {
                std::string piece = stream->pieces_[(*written)++];
                lock.unlock();
                bool ok = sink.write(piece.data(), piece.size());
                lock.lock();
                if (!ok) return false;
              }
              // Once every pushed piece is written, a stopping server or a dropped stream cuts the
              // connection, and a closed stream ends it cleanly.
              if (stream->server_stopping_ || stream->state_ == FakeStream::State::dropped) return false;
              if (stream->state_ == FakeStream::State::closed) {
                lock.unlock();
                sink.done();
                return true;
              }
              // Wake now and then to notice a client that went away.
              stream->changed_.wait_for(lock, std::chrono::milliseconds(50));
              if (!sink.is_writable()) return false;
            }
          });
      return;
    }
    // A handler route whose handler is empty keeps the 404 answer.
    if (kind == Route::Kind::handler && handler) answer = handler(recorded);

    res.status = answer.status;
    // Only a header named exactly Link or link has the recorded address replaced with base_url(),
    // so fixture pagination links point back at this server.
    for (const auto& [name, value] : answer.headers) {
      res.set_header(
          name, name == "Link" || name == "link" ? replace_all(value, kRecordedServer, base_url()) : value);
    }
    res.set_content(answer.body, answer.content_type);
  };
  // Every path of these six methods reaches dispatch, which does its own routing.
  server_->Get(".*", dispatch);
  server_->Post(".*", dispatch);
  server_->Put(".*", dispatch);
  server_->Patch(".*", dispatch);
  server_->Delete(".*", dispatch);
  server_->Options(".*", dispatch);

  // Binding before the thread starts makes port_ known when the constructor returns; a failed bind
  // throws before any thread exists.
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("The fake Mastodon server could not bind 127.0.0.1");
  // The socket already listens: a client may connect before the accept
  // loop runs and simply waits in the backlog.
  thread_ = std::thread([this] {
    server_->listen_after_bind();
    listen_ended_ = true;
  });
}

// Sets the flags under mutex_ and then under each stream's mutex. Held silent requests and stream
// providers see the stop and return, which frees their workers before stop() waits for them.
FakeMastodonServer::~FakeMastodonServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
    for (auto& stream : streams_) {
      std::lock_guard stream_lock(stream->mutex_);
      stream->server_stopping_ = true;
      stream->changed_.notify_all();
    }
  }
  // stop() does nothing until the accept loop runs, so let it start first.
  while (!server_->is_running() && !listen_ended_) std::this_thread::yield();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string FakeMastodonServer::base_url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

// Needs mutex_ held. The returned pointer stays valid because routes are held by unique_ptr and
// never removed.
FakeMastodonServer::Route* FakeMastodonServer::find_route(const std::string& method,
                                                          const std::string& path) {
  // The route added last wins, so a test can replace an answer.
  for (auto it = routes_.rbegin(); it != routes_.rend(); ++it) {
    if ((*it)->matches(method, path)) return it->get();
  }
  return nullptr;
}

// Needs mutex_ held. A new route with the same method and path shadows the old one.
FakeMastodonServer::Route& FakeMastodonServer::add_route(const std::string& method, const std::string& path) {
  auto route = std::make_unique<Route>();
  route->method = method;
  route->path = path;
  routes_.push_back(std::move(route));
  return *routes_.back();
}

// A single response repeats for every request.
void FakeMastodonServer::on(const std::string& method, const std::string& path, FakeResponse response) {
  on(method, path, std::vector<FakeResponse>{std::move(response)});
}

// An empty list yields a route that answers 404, as an unrouted request does.
void FakeMastodonServer::on(const std::string& method, const std::string& path,
                            std::vector<FakeResponse> responses) {
  std::lock_guard lock(mutex_);
  add_route(method, path).responses = std::move(responses);
}

void FakeMastodonServer::on(const std::string& method, const std::string& path, Handler handler) {
  std::lock_guard lock(mutex_);
  Route& route = add_route(method, path);
  route.kind = Route::Kind::handler;
  route.handler = std::move(handler);
}

// The stream is also kept in streams_, so the destructor can tell it the server is stopping.
std::shared_ptr<FakeStream> FakeMastodonServer::on_stream(const std::string& method,
                                                          const std::string& path) {
  std::lock_guard lock(mutex_);
  auto stream = std::make_shared<FakeStream>();
  Route& route = add_route(method, path);
  route.kind = Route::Kind::stream;
  route.stream = stream;
  streams_.push_back(stream);
  return stream;
}

void FakeMastodonServer::on_silent(const std::string& method, const std::string& path) {
  std::lock_guard lock(mutex_);
  add_route(method, path).kind = Route::Kind::silent;
}

// Frees every held silent request and makes later ones answer at once.
void FakeMastodonServer::release_silent() {
  std::lock_guard lock(mutex_);
  silent_released_ = true;
  changed_.notify_all();
}

// Groups interactions by exact method and path in first-seen order, keeping the recorded order
// within each group; a missing method or path becomes an empty string. For GET /a, GET /b, GET /a,
// the route GET /a answers with the first record and then the third.
void FakeMastodonServer::load_fixture(const std::string& fixture) {
  std::vector<std::pair<std::pair<std::string, std::string>, std::vector<FakeResponse>>> grouped;
  for (const auto& interaction : mastodon_fixture(fixture)) {
    auto key = std::make_pair(interaction.value("method", ""), interaction.value("path", ""));
    auto it = std::find_if(grouped.begin(), grouped.end(), [&](const auto& g) { return g.first == key; });
    if (it == grouped.end()) {
      grouped.push_back({key, {}});
      it = std::prev(grouped.end());
    }
    it->second.push_back(FakeResponse::from_interaction(interaction));
  }
  for (auto& [key, responses] : grouped) on(key.first, key.second, std::move(responses));
}

// These are ordinary routes, so a later on() for the same path overrides one of them.
void FakeMastodonServer::serve_sign_in() {
  on("POST", "/api/v1/apps", FakeResponse::from_fixture("test_app_account_create", "POST", "/api/v1/apps"));
  on("POST", "/oauth/token", FakeResponse::from_fixture("test_app_account_create", "POST", "/oauth/token"));
  on("GET", "/api/v1/accounts/verify_credentials",
     FakeResponse::from_fixture("test_account", "GET", "/api/v1/accounts/verify_credentials"));
  on("GET", "/api/v1/instance", FakeResponse::from_fixture("test_instance_v1", "GET", "/api/v1/instance/"));
}

// Returns a copy, so the caller can inspect it while the server keeps recording.
std::vector<RecordedRequest> FakeMastodonServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Compares the decoded path exactly, with no wildcard matching.
std::vector<RecordedRequest> FakeMastodonServer::requests_to(const std::string& method,
                                                             const std::string& path) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedRequest> matching;
  for (const auto& request : requests_) {
    if (request.method == method && request.path == path) matching.push_back(request);
  }
  return matching;
}

RecordedRequest FakeMastodonServer::last_request() const {
  std::lock_guard lock(mutex_);
  if (requests_.empty()) throw std::out_of_range("The fake server got no request");
  return requests_.back();
}

// Counts every request since the last clear_requests(), not only requests that arrive during the
// wait.
bool FakeMastodonServer::wait_for_requests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// Route cursors and stream connection counts are left as they are.
void FakeMastodonServer::clear_requests() {
  std::lock_guard lock(mutex_);
  requests_.clear();
}

}  // namespace quelto::test
