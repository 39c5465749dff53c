// Starting several signed-in Mastodon accounts against fake servers, one of
// which holds its answers: the others are not held back, a held later
// account does not hold the start back either, and the held one's failure
// is reported as soon as its credential check fails.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "accounts/account_session.h"
#include "app/application.h"
#include "base/config.h"
#include "support/fake_mastodon.h"
#include "support/mastodon_fixtures.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using test::FakeMastodonServer;
using test::FakeResponse;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

constexpr int kAccounts = 5;

std::string fixture_text(const char* fixture, const char* method, const char* path, const char* member) {
  return test::fixture_body(fixture, method, path).at(member).get<std::string>();
}

// A gate the held server's answers wait at.
class Gate {
 public:
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  // False when the gate stayed shut for `limit`.
  bool wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return open_; });
  }
  bool is_open() {
    std::lock_guard lock(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

struct StartResult {
  // Every other account had begun loading its timelines before the held
  // account's credential check failed.
  bool others_went_ahead = false;
  // load() came back while the held server's information request was still
  // unanswered.
  bool returned_before_information = false;
  // load() came back while the held server's credential check was still
  // unanswered.
  bool returned_before_check = false;
  std::vector<int> opened;
  int current = -1;
  bool exit_requested = false;
};

class AccountsStartUp : public ::testing::Test {
 protected:
  void configure(int number, const std::string& address) {
    Config prefs(Application::account_store_name(number), true);
    prefs.set("platform_type", "mastodon");
    prefs.set("instance_url", address);
    prefs.set("client_id", fixture_text("test_app_account_create", "POST", "/api/v1/apps", "client_id"));
    prefs.set("client_secret",
              fixture_text("test_app_account_create", "POST", "/api/v1/apps", "client_secret"));
    prefs.set("access_token", token(number));
  }
  static std::string token(int number) { return "token-of-account-" + std::to_string(number); }

  // Starts five accounts, the one numbered `held` on a server whose
  // credential check and server information wait, then answer 504. Account
  // 0's check waits until every other account is loading; a later account's
  // until load() came back (or a minute).
  StartResult start_with_one_held(int held) {
    Gate check, information;
    std::vector<std::unique_ptr<FakeMastodonServer>> servers;
    for (int n = 0; n < kAccounts; ++n) {
      auto server = std::make_unique<FakeMastodonServer>();
      for (const char* path :
           {"/api/v1/timelines/home", "/api/v1/notifications", "/api/v1/conversations", "/api/v1/accounts/*"})
        server->on("GET", path, FakeResponse::json(nlohmann::json::array()));
      server->serve_sign_in();
      if (n == held) {
        server->on("GET", "/api/v1/accounts/verify_credentials", [&check](const test::RecordedRequest&) {
          check.wait(60s);
          return FakeResponse::error(504, "Gateway Timeout");
        });
        server->on("GET", "/api/v1/instance", [&information](const test::RecordedRequest&) {
          information.wait(90s);
          return FakeResponse::error(504, "Gateway Timeout");
        });
      }
      configure(n, server->base_url());
      servers.push_back(std::move(server));
    }
    test::write_file(home_.config_folder() / "config.json",
                     nlohmann::json{{"accounts", kAccounts}, {"check_for_updates", false}}.dump());

    StartResult result;
    std::thread releaser([&] {
      bool all = true;
      // Three requests: the sign-in's two and a timeline's first.
      for (int n = 0; n < kAccounts; ++n)
        if (n != held) all = servers[static_cast<size_t>(n)]->wait_for_requests(3, 30s) && all;
      result.others_went_ahead = all;
      if (held == 0) check.open();
    });

    ApplicationHooks hooks;
    hooks.accounts = make_account_factory(SignInSettings{});
    {
      Application app(hooks);
      detail::set_app_for_tests(&app);
      app.load();
      result.returned_before_check = !check.is_open();
      result.returned_before_information = !information.is_open();
      information.open();
      releaser.join();
      check.open();
      app.wait_for_opening_accounts();
      for (const auto& account : app.accounts_snapshot()) result.opened.push_back(account->number());
      if (app.current_account) result.current = app.current_account->number();
      result.exit_requested = ui_->exit_requested();
      detail::set_app_for_tests(nullptr);
    }
    return result;
  }

  void expect_failure_reported_and_nothing_lost(int held) {
    auto texts = speech_->texts();
    const auto spoken = std::count_if(texts.begin(), texts.end(), [](const std::string& text) {
      return text.find("Error connecting to server: HTTP 504: Gateway Timeout") != std::string::npos;
    });
    EXPECT_EQ(spoken, 1) << "the held account's failure, in the words of a single start";
    Config stored(Application::account_store_name(held), false, false);
    EXPECT_EQ(stored.get<std::string>("access_token", ""), token(held)) << "a server fault keeps the token";
    EXPECT_FALSE(stored.get<std::string>("instance_url", "").empty());
    EXPECT_FALSE(stored.find("cached_max_chars")) << "nothing of the unanswered server is kept";
    EXPECT_TRUE(ui_->shown().empty()) << "no dialog";
  }

  test::TempHome home_;
  test::ScopedRecordingUi ui_;
  test::ScopedRecordingSpeech speech_;
};

TEST_F(AccountsStartUp, HeldFirstAccountHoldsBackNoOtherAndItsFailureComesAtOnce) {
  StartResult result = start_with_one_held(0);
  EXPECT_TRUE(result.others_went_ahead);
  EXPECT_FALSE(result.returned_before_check) << "account 0's failure is the start's";
  EXPECT_TRUE(result.returned_before_information);
  EXPECT_EQ(result.opened, (std::vector<int>{1, 2, 3, 4}));
  // As when account 0 fails alone: the program ends once its loop runs.
  EXPECT_TRUE(result.exit_requested);
  expect_failure_reported_and_nothing_lost(0);
}

TEST_F(AccountsStartUp, HeldLaterAccountHoldsBackNeitherTheStartNorAnyOtherAndIsLeftOut) {
  StartResult result = start_with_one_held(2);
  EXPECT_TRUE(result.others_went_ahead);
  EXPECT_TRUE(result.returned_before_check) << "the start waited for the held account";
  EXPECT_TRUE(result.returned_before_information);
  EXPECT_EQ(result.opened, (std::vector<int>{0, 1, 3, 4}));
  EXPECT_EQ(result.current, 0);
  EXPECT_FALSE(result.exit_requested);
  expect_failure_reported_and_nothing_lost(2);
}

}  // namespace
}  // namespace quelto
