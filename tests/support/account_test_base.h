#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "base/config.h"
#include "support/atproto_network.h"
#include "support/fake_mastodon.h"
#include "support/fake_sleeper.h"
#include "support/mastodon_fixtures.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto::test {

// A signed-in Mastodon account against the fake server: the sign-in's
// routes answer as the real server did, every timeline read answers an
// empty page unless a test says otherwise, and the account's threads wait
// on a FakeSleeper.
class AccountTestBase : public ::testing::Test {
 protected:
  static constexpr const char* kStore = "Quelto/account0";

  void SetUp() override {
    for (const char* path : {"/api/v1/timelines/home", "/api/v1/notifications", "/api/v1/conversations",
                             "/api/v1/accounts/*", "/api/v1/timelines/list/*", "/api/v1/timelines/public",
                             "/api/v1/timelines/tag/*", "/api/v1/search", "/api/v2/search"})
      server_.on("GET", path,
                 FakeResponse::json(path == std::string("/api/v2/search")
                                        ? nlohmann::json{{"statuses", nlohmann::json::array()}}
                                        : nlohmann::json::array()));
    server_.serve_sign_in();
    server_.on("GET", "/api/v1/accounts/verify_credentials", FakeResponse::json(me_json()));
    app_.prefs = std::make_unique<Config>("Quelto", true);
    apply_global_defaults(*app_.prefs);
    app_.prefs->set("errors", true);
    ApplicationHooks hooks;
    hooks.play_sound = [this](Account*, const std::string& sound) {
      std::lock_guard lock(sounds_mutex_);
      sounds_.push_back(sound);
    };
    app_.set_hooks(hooks);
    settings_.open_browser = [](const std::string&) { return true; };
    settings_.timing.sleep = sleeper_.function();
  }

  // The signed-in user: the recorded one, with the id the recorded
  // streams know it by.
  virtual nlohmann::json me_json() const {
    auto me = fixture_body("test_account", "GET", "/api/v1/accounts/verify_credentials");
    me["id"] = "117020617404561855";
    return me;
  }

  void store(const std::vector<std::pair<std::string, ojson>>& values) {
    Config prefs(kStore, true);
    for (const auto& [key, value] : values) prefs.set(key, value);
  }

  std::unique_ptr<AccountSession> open() {
    Config prefs(kStore, true);
    if (!prefs.find("access_token")) {
      prefs.set("platform_type", "mastodon");
      prefs.set("instance_url", server_.base_url());
      prefs.set("client_id", "id");
      prefs.set("client_secret", "secret");
      prefs.set("access_token", "the-token");
    }
    return open_account(&app_, 0, false, settings_);
  }

  // Opens the account and waits until the first loads of its timelines are
  // answered (each runs on a worker of its timeline), so that whatever a
  // test asks of the server comes after them.
  std::shared_ptr<AccountSession> open_settled() {
    std::shared_ptr<AccountSession> account = open();
    for (const auto& timeline : account->timelines_snapshot())
      if (timeline) timeline->wait_idle();
    return account;
  }

  std::vector<std::string> sounds() {
    std::lock_guard lock(sounds_mutex_);
    return sounds_;
  }
  void clear_sounds() {
    std::lock_guard lock(sounds_mutex_);
    sounds_.clear();
  }

  TempHome home_;
  ScopedRecordingUi ui_;
  ScopedRecordingSpeech speech_;
  FakeMastodonServer server_;
  FakeSleeper sleeper_;
  Application app_;
  SignInSettings settings_;

 private:
  std::mutex sounds_mutex_;
  std::vector<std::string> sounds_;
};

// The account signed in with streaming off, every first load answered and
// Home current; what its start said, asked and played is forgotten.
class SignedInAccountTest : public AccountTestBase {
 protected:
  void SetUp() override {
    AccountTestBase::SetUp();
    app_.prefs->set("streaming", false);
    account_ = open_settled();
    home_tl_ = account_->get_timeline_by_type(TimelineType::home);
    ASSERT_TRUE(home_tl_);
    account_->set_current(home_tl_, 0);
    speech_->clear();
    server_.clear_requests();
    clear_sounds();
  }

  std::shared_ptr<AccountSession> account_;
  std::shared_ptr<Timeline> home_tl_;
};

}  // namespace quelto::test
