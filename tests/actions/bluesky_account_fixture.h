#pragma once

// A Bluesky account of alice's on the local AT Protocol network, signed in
// with every timeline's first load done and Home current, beside bob (who
// posts) and a second client of alice's that reads back what the account
// did.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "base/config.h"
#include "platforms/bluesky/xrpc.h"
#include "support/atproto_network.h"
#include "support/fake_sleeper.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto::test {

class BlueskyAccountFixture : public AtprotoTest {
 protected:
  void SetUp() override {
    AtprotoTest::SetUp();
    if (IsSkipped()) return;
    app_.prefs = std::make_unique<Config>("Quelto", true);
    apply_global_defaults(*app_.prefs);
    app_.prefs->set("errors", true);
    ApplicationHooks hooks;
    hooks.play_sound = [this](Account*, const std::string& sound) {
      std::lock_guard lock(sounds_mutex_);
      sounds_.push_back(sound);
    };
    app_.set_hooks(hooks);
    settings_.timing.sleep = sleeper_.function();
    alice_ = create_test_user(pds_, "alice");
    bob_ = create_test_user(pds_, "bob");
    bob_client_ = sign_in(pds_, bob_);
    {
      Config prefs("Quelto/account0", true);
      prefs.set("platform_type", "bluesky");
      prefs.set("bluesky_handle", alice_.handle);
      prefs.set("bluesky_password", alice_.password);
      prefs.set("bluesky_service", service_url());
    }
    account_ = open_account(&app_, 0, false, settings_);
    ASSERT_TRUE(wait_until([&] {
      for (const auto& tl : account_->timelines_snapshot())
        if (tl->is_initial()) return false;
      return true;
    }));
    // Every first load's worker has ended too, its "ready" sound included.
    for (const auto& tl : account_->timelines_snapshot()) tl->wait_idle();
    watcher_ = sign_in(pds_, alice_);
    home_tl_ = account_->get_timeline_by_type(TimelineType::home);
    account_->set_current(home_tl_, 0);
    speech_->clear();
    // The account's start has played its own.
    std::lock_guard lock(sounds_mutex_);
    sounds_.clear();
  }

  // The address the account signs in to: the PDS itself unless a test puts
  // something between them.
  virtual std::string service_url() { return pds_; }

  std::vector<std::string> sounds() {
    std::lock_guard lock(sounds_mutex_);
    return sounds_;
  }

  // Bob's post as alice's account reads it, shown in home.
  StatusPtr show_bobs_post(const std::string& text) {
    auto made = bob_client_->send_post(text);
    StatusPtr post;
    EXPECT_TRUE(wait_until([&] { return (post = account_->platform->get_status(made.uri)) != nullptr; }));
    home_tl_->replace_items({post}, 0);
    account_->set_current(home_tl_, 0);
    return post;
  }
  nlohmann::json viewer_of(const std::string& uri) {
    const nlohmann::json answer = watcher_->query("app.bsky.feed.getPosts", {{"uris", uri}});
    return answer["posts"].empty() ? nlohmann::json::object()
                                   : answer["posts"][0].value("viewer", nlohmann::json::object());
  }
  nlohmann::json relation_to(const std::string& did) {
    return watcher_->query("app.bsky.actor.getProfile", {{"actor", did}})
        .value("viewer", nlohmann::json::object());
  }
  UserPtr bob_user() {
    UserPtr user;
    EXPECT_TRUE(wait_until([&] { return (user = account_->get_user(bob_.did)) != nullptr; }));
    return user;
  }

  TempHome home_;
  ScopedRecordingUi ui_;
  ScopedRecordingSpeech speech_;
  FakeSleeper sleeper_;
  Application app_;
  SignInSettings settings_;
  TestUser alice_, bob_;
  std::shared_ptr<bluesky::XrpcClient> bob_client_, watcher_;
  std::unique_ptr<AccountSession> account_;
  std::shared_ptr<Timeline> home_tl_;
  std::mutex sounds_mutex_;
  std::vector<std::string> sounds_;
};

}  // namespace quelto::test
