// The viewers' decisions on a signed-in Bluesky account against the local
// AT Protocol network: a post's details and buttons after likes and
// reposts, the likers list, the like keys and a user's relationship read
// from the profile's viewer state.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "accounts/post_state.h"
#include "accounts/timeline.h"
#include "actions/post_actions.h"
#include "actions/user_actions.h"
#include "actions/user_view.h"
#include "actions/view_post.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "base/config.h"
#include "platforms/bluesky/xrpc.h"
#include "support/atproto_network.h"
#include "support/fake_sleeper.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::TestUser;
using test::wait_until;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class BlueskyViewers : public test::AtprotoTest {
 protected:
  void SetUp() override {
    test::AtprotoTest::SetUp();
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
    alice_ = test::create_test_user(pds_, "alice");
    bob_ = test::create_test_user(pds_, "bob");
    bob_client_ = test::sign_in(pds_, bob_);
    {
      Config prefs("Quelto/account0", true);
      prefs.set("platform_type", "bluesky");
      prefs.set("bluesky_handle", alice_.handle);
      prefs.set("bluesky_password", alice_.password);
      prefs.set("bluesky_service", pds_);
    }
    account_ = open_account(&app_, 0, false, settings_);
    ASSERT_TRUE(wait_until([&] {
      for (const auto& tl : account_->timelines_snapshot())
        if (tl->is_initial()) return false;
      return true;
    }));
    watcher_ = test::sign_in(pds_, alice_);
    home_tl_ = account_->get_timeline_by_type(TimelineType::home);
    account_->set_current(home_tl_, 0);
    speech_->clear();
    // The account's start has played its own.
    std::lock_guard lock(sounds_mutex_);
    sounds_.clear();
  }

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
  json viewer_of(const std::string& uri) {
    const json answer = watcher_->query("app.bsky.feed.getPosts", {{"uris", uri}});
    return answer["posts"].empty() ? json::object() : answer["posts"][0].value("viewer", json::object());
  }
  json relation_to(const std::string& did) {
    return watcher_->query("app.bsky.actor.getProfile", {{"actor", did}}).value("viewer", json::object());
  }
  UserPtr bob_user() {
    UserPtr user;
    EXPECT_TRUE(wait_until([&] { return (user = account_->get_user(bob_.did)) != nullptr; }));
    return user;
  }

  test::TempHome home_;
  test::ScopedRecordingUi ui_;
  test::ScopedRecordingSpeech speech_;
  test::FakeSleeper sleeper_;
  Application app_;
  SignInSettings settings_;
  TestUser alice_, bob_;
  std::shared_ptr<bluesky::XrpcClient> bob_client_, watcher_;
  std::unique_ptr<AccountSession> account_;
  std::shared_ptr<Timeline> home_tl_;
  std::mutex sounds_mutex_;
  std::vector<std::string> sounds_;
};

TEST_F(BlueskyViewers, ALikedAndRepostedPostEnablesOnlyWhatTheNetworkHas) {
  auto post = show_bobs_post("view me");
  ASSERT_TRUE(viewer_like(*account_, post));
  EXPECT_TRUE(wait_until([&] { return viewer_of(post->id).contains("like"); }));
  speech_->clear();
  EXPECT_FALSE(viewer_like(*account_, post));
  EXPECT_THAT(speech_->texts(), ElementsAre("Already liked"));
  ASSERT_TRUE(boost_toggle(*account_, post));
  StatusPtr fresh;
  ASSERT_TRUE(wait_until([&] {
    fresh = refetch_post(*account_, *post);
    return fresh && fresh->favourites_count == 1 && fresh->boosts_count == 1;
  }));
  PostView view = make_post_view(*account_, post, fresh);
  EXPECT_TRUE(view.enabled.view_favoriters);
  EXPECT_FALSE(view.enabled.view_boosters);
  EXPECT_FALSE(view.enabled.view_history);
  EXPECT_FALSE(view.enabled.view_quotes);
  EXPECT_THAT(view.details, HasSubstr("Visibility: public\r\nPosted: "));
  EXPECT_THAT(view.details, HasSubstr("\r\nFrom: Unknown\r\nFavourited 1 times\r\nBoosted 1 times\r\nQuoted 0 times."));
  EXPECT_EQ(view.text, "view me");
  auto likers = post_favouriters(*account_, *fresh);
  ASSERT_TRUE(likers);
  ASSERT_EQ(likers->size(), 1u);
  EXPECT_EQ((*likers)[0]->id, alice_.did);
  // A repost entry is asked for under the post's own address.
  UniversalStatus repost{.id = post->id + ":repost"};
  EXPECT_EQ(refetch_id(repost), post->id);
}

TEST_F(BlueskyViewers, AUsersRelationshipComesFromTheViewerState) {
  UserPtr bob = bob_user();
  ASSERT_TRUE(bob);
  UserViewState before = read_user_view(*account_, bob, {});
  EXPECT_TRUE(before.enabled.follow);
  EXPECT_FALSE(before.enabled.unfollow);
  EXPECT_FALSE(before.enabled.hide_boosts);
  ASSERT_TRUE(viewer_follow(*account_, *bob));
  UserViewState after;
  ASSERT_TRUE(wait_until([&] {
    after = read_user_view(*account_, account_->get_user(bob_.did), {});
    return after.enabled.unfollow;
  }));
  EXPECT_FALSE(after.enabled.follow);
  EXPECT_THAT(after.info, HasSubstr("\r\nYou follow them\r\n"));
  EXPECT_FALSE(after.enabled.show_boosts || after.enabled.hide_boosts || after.enabled.enable_notifs ||
               after.enabled.disable_notifs);
  EXPECT_EQ(sounds(), std::vector<std::string>{"follow"});
}

}  // namespace
}  // namespace quelto
