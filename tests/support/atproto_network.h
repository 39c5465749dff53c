#pragma once

// Helpers for tests that talk to the local AT Protocol network that
// scripts/test starts (tests/atproto/): its address, fresh accounts, a
// sign-in, waiting for the App View, a recording error report, and a small
// proxy that sits in front of the PDS to count, inspect or replace answers.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platforms/bluesky/account.h"
#include "platforms/bluesky/xrpc.h"

namespace httplib {
class Server;
}

namespace quelto::test {

// The PDS address from QUELTO_ATPROTO_PDS_URL, or nothing.
std::optional<std::string> atproto_pds_url();

// Base of tests that need the network: skips without it, fails instead when
// QUELTO_REQUIRE_ATPROTO=1 (as under scripts/test).
class AtprotoTest : public ::testing::Test {
 protected:
  void SetUp() override;
  std::string pds_;
};

struct TestUser {
  std::string did;
  std::string handle;
  std::string password;
};

// A new account "PREFIX-xxxxxxxx.test" (fresh state for one test).
TestUser create_test_user(const std::string& pds, const std::string& prefix);
// The account "NAME.test", made on first use and shared by later tests and
// runs on the same network (password fixed by the helper).
TestUser named_test_user(const std::string& pds, const std::string& name);
std::shared_ptr<bluesky::XrpcClient> sign_in(const std::string& service, const TestUser& user);

// Polls `condition` until it holds or `timeout` passes (the App View
// indexes new records within about a second, but a loaded machine running
// the sanitizer builds can take many times that).
bool wait_until(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(45));

// Collects what the backend reports, as the user would hear it:
// "Error in NAME: MESSAGE".
class ErrorLog {
 public:
  bluesky::ErrorReporter reporter();
  std::vector<std::string> lines() const;
  bool contains(const std::string& line) const;
  void clear();

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<std::vector<std::string>> lines_ = std::make_shared<std::vector<std::string>>();
};

// An HTTP proxy on 127.0.0.1 in front of the PDS. Every request is recorded;
// a hook may answer in the server's place.
class XrpcProxy {
 public:
  struct Seen {
    std::string method;
    std::string nsid;
    std::string query;  // decoded pairs joined as "k=v&k=v"
    std::vector<std::pair<std::string, std::string>> params;
    std::string body;
    std::string authorization;
  };
  struct Answer {
    int status = 200;
    std::string body;
  };
  using Hook = std::function<std::optional<Answer>(const Seen&)>;

  explicit XrpcProxy(std::string target);
  ~XrpcProxy();
  XrpcProxy(const XrpcProxy&) = delete;
  XrpcProxy& operator=(const XrpcProxy&) = delete;

  std::string url() const;
  void set_hook(Hook hook);
  std::vector<Seen> requests() const;
  std::vector<Seen> requests(const std::string& nsid) const;
  size_t count(const std::string& nsid) const;
  void clear();

 private:
  std::string target_;
  std::unique_ptr<httplib::Server> server_;
  std::thread thread_;
  int port_ = 0;
  mutable std::mutex mutex_;
  Hook hook_;
  std::vector<Seen> seen_;
};

// A gate a hook can wait on (to hold an answer back) until the test opens it.
class Gate {
 public:
  void wait();
  void open();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool open_ = false;
};

}  // namespace quelto::test
