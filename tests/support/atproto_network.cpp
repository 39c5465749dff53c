/*
 * Supports tests against a local AT Protocol network. It reads the PDS address from the
 * environment, skips or fails tests when the address is absent, creates or reuses accounts through
 * XRPC, and polls until a condition holds. ErrorLog collects reported errors, and XrpcProxy runs
 * an httplib server on its own thread. The proxy records each request, offers it to an optional
 * hook, and otherwise forwards it to the target with a few headers kept. Both classes guard their
 * recorded lists with a mutex, because reports and requests arrive on threads other than the
 * test's.
 */
#include "support/atproto_network.h"

#include <httplib.h>

#include <cstdlib>
#include <random>

namespace quelto::test {

using nlohmann::json;

std::optional<std::string> atproto_pds_url() {
  const char* url = std::getenv("QUELTO_ATPROTO_PDS_URL");
  // An empty value counts as unset, the same as a missing variable.
  if (!url || !*url) return std::nullopt;
  return std::string(url);
}

void AtprotoTest::SetUp() {
  auto url = atproto_pds_url();
  if (!url) {
    const char* required = std::getenv("QUELTO_REQUIRE_ATPROTO");
    // FAIL() and GTEST_SKIP() both return from SetUp, so pds_ is set only when an address was
    // found.
    if (required && std::string(required) == "1") FAIL() << "the local AT Protocol network is not running";
    GTEST_SKIP() << "QUELTO_ATPROTO_PDS_URL not set: start the network (tests/atproto/README.md)";
  }
  pds_ = *url;
}

namespace {

std::string random_tag() {
  static const char* alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device rd;
  std::mt19937_64 gen(rd());
  // The range 0..35 covers all 36 characters, so each tag is eight lowercase letters or digits.
  std::uniform_int_distribution<int> pick(0, 35);
  std::string out;
  for (int i = 0; i < 8; ++i) out += alphabet[pick(gen)];
  return out;
}

TestUser create_with_handle(const std::string& pds, const std::string& handle, const std::string& password) {
  bluesky::XrpcClient client(pds);
  std::string local = handle.substr(0, handle.find('.'));
  json answer =
      client.procedure("com.atproto.server.createAccount",
                       json{{"handle", handle}, {"email", local + "@quelto.test"}, {"password", password}});
  // A missing did becomes empty, and a missing handle falls back to the one that was asked for.
  return TestUser{answer.value("did", ""), answer.value("handle", handle), password};
}

}  // namespace

TestUser create_test_user(const std::string& pds, const std::string& prefix) {
  return create_with_handle(pds, prefix + "-" + random_tag() + ".test", "pw-" + random_tag());
}

TestUser named_test_user(const std::string& pds, const std::string& name) {
  const std::string handle = name + ".test";
  // The password depends on the name alone, so a later run can sign in to an account that an
  // earlier run created.
  const std::string password = name + "-quelto-test";
  try {
    return create_with_handle(pds, handle, password);
  } catch (const bluesky::XrpcError&) {
    // Made earlier (another test, or the other build's run): sign in.
    bluesky::XrpcClient client(pds);
    auto session = client.create_session(handle, password);
    return TestUser{session.did, session.handle, password};
  }
}

std::shared_ptr<bluesky::XrpcClient> sign_in(const std::string& service, const TestUser& user) {
  auto client = std::make_shared<bluesky::XrpcClient>(service);
  client->create_session(user.handle, user.password);
  return client;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // The condition is checked before the deadline on each round. It therefore runs at least once
    // even with a zero timeout, and a check made after a sleep still counts if the deadline passed
    // during that sleep.
    if (condition()) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

bluesky::ErrorReporter ErrorLog::reporter() {
  // The reporter holds its own reference to the lines but locks this log's mutex, so the ErrorLog
  // must outlive every call to the reporter.
  auto lines = lines_;
  return [this, lines](const std::exception& e, std::string_view name) {
    std::lock_guard lock(mutex_);
    lines->push_back("Error in " + std::string(name) + ": " + e.what());
  };
}

std::vector<std::string> ErrorLog::lines() const {
  std::lock_guard lock(mutex_);
  return *lines_;
}

bool ErrorLog::contains(const std::string& line) const {
  std::lock_guard lock(mutex_);
  for (const auto& l : *lines_)
    if (l == line) return true;
  return false;
}

void ErrorLog::clear() {
  std::lock_guard lock(mutex_);
  lines_->clear();
}

XrpcProxy::XrpcProxy(std::string target)
    : target_(std::move(target)), server_(std::make_unique<httplib::Server>()) {
  auto handle = [this](const httplib::Request& req, httplib::Response& res) {
    Seen seen;
    seen.method = req.method;
    // A path such as '/xrpc/app.bsky.feed.getTimeline' is recorded as 'app.bsky.feed.getTimeline';
    // any other path is kept whole.
    seen.nsid = req.path.rfind("/xrpc/", 0) == 0 ? req.path.substr(6) : req.path;
    for (const auto& [k, v] : req.params) {
      seen.params.emplace_back(k, v);
      seen.query += (seen.query.empty() ? "" : "&") + k + "=" + v;
    }
    seen.body = req.body;
    seen.authorization = req.get_header_value("Authorization");
    // The hook is copied under the lock and called after the lock is released. A hook that blocks,
    // for example on a Gate, therefore does not stop other requests from being recorded or
    // set_hook from running.
    Hook hook;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(seen);
      hook = hook_;
    }
    if (hook) {
      // A hook that answers nothing lets the request go on to the real server.
      if (auto answer = hook(seen)) {
        res.status = answer->status;
        res.set_content(answer->body, "application/json");
        return;
      }
    }
    httplib::Client upstream(target_);
    upstream.set_read_timeout(30, 0);
    httplib::Headers headers;
    // Only these headers are forwarded; POST passes Content-Type separately.
    for (const char* name : {"Authorization", "Accept", "atproto-proxy"}) {
      if (req.has_header(name)) headers.emplace(name, req.get_header_value(name));
    }
    std::string path = req.path;
    // Params are re-encoded into a query string, since req.path holds the path without one.
    if (!req.params.empty()) path += "?" + httplib::detail::params_to_query_str(req.params);
    httplib::Result result =
        req.method == "POST" ? upstream.Post(path, headers, req.body, req.get_header_value("Content-Type"))
                             : upstream.Get(path, headers);
    // When there is no upstream reply at all, for example a refused connection or the 30 s read
    // timeout, the proxy answers 502.
    if (!result) {
      res.status = 502;
      return;
    }
    res.status = result->status;
    res.set_content(result->body, result->get_header_value("Content-Type"));
  };
  server_->Get(R"(/xrpc/.*)", handle);
  server_->Post(R"(/xrpc/.*)", handle);
  // Binding before the thread starts makes port_ valid when the constructor returns, so url() can
  // be used at once.
  port_ = server_->bind_to_any_port("127.0.0.1");
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

XrpcProxy::~XrpcProxy() {
  // stop() ends listen_after_bind so that the join below can finish.
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

std::string XrpcProxy::url() const {
  return "http://127.0.0.1:" + std::to_string(port_);
}

void XrpcProxy::set_hook(Hook hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::vector<XrpcProxy::Seen> XrpcProxy::requests() const {
  std::lock_guard lock(mutex_);
  return seen_;
}

std::vector<XrpcProxy::Seen> XrpcProxy::requests(const std::string& nsid) const {
  std::lock_guard lock(mutex_);
  std::vector<Seen> out;
  for (const auto& s : seen_)
    if (s.nsid == nsid) out.push_back(s);
  return out;
}

size_t XrpcProxy::count(const std::string& nsid) const {
  return requests(nsid).size();
}

void XrpcProxy::clear() {
  std::lock_guard lock(mutex_);
  seen_.clear();
}

void Gate::wait() {
  std::unique_lock lock(mutex_);
  // The predicate covers both an open() that came before wait() and spurious wakeups.
  cv_.wait(lock, [this] { return open_; });
}

void Gate::open() {
  {
    std::lock_guard lock(mutex_);
    // Setting open_ under the lock keeps a waiter from missing it between its check and its sleep;
    // nothing here closes the gate again.
    open_ = true;
  }
  cv_.notify_all();
}

}  // namespace quelto::test
