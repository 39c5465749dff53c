#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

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

namespace quelto {
namespace {

using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class BlueskyTimelines : public test::AtprotoTest {
 protected:
  void SetUp() override {
    test::AtprotoTest::SetUp();
    if (IsSkipped()) return;
    app_.prefs = std::make_unique<Config>("Quelto", true);
    apply_global_defaults(*app_.prefs);
    app_.prefs->set("streaming", true);
    settings_.timing.sleep = sleeper_.function();
  }

  test::TempHome home_;
  test::ScopedRecordingUi ui_;
  test::ScopedRecordingSpeech speech_;
  test::FakeSleeper sleeper_;
  Application app_;
  SignInSettings settings_;
};

std::vector<std::string> texts_of(const std::shared_ptr<Timeline>& tl) {
  std::vector<std::string> texts;
  for (const auto& item : tl->items_snapshot())
    if (auto post = item_status(item)) texts.push_back(post->text);
  return texts;
}

TEST_F(BlueskyTimelines, BuiltInTimelinesLoadAndTheRefreshThreadKeepsThemCurrent) {
  auto user = test::create_test_user(pds_, "tl");
  auto client = test::sign_in(pds_, user);
  auto post = [&](const std::string& text) {
    client->create_record(
        user.did, "app.bsky.feed.post",
        json{{"$type", "app.bsky.feed.post"}, {"text", text}, {"createdAt", "2026-08-01T10:00:00.000Z"}});
  };
  post("first words");
  {
    Config prefs("Quelto/account0", true);
    prefs.set("platform_type", "bluesky");
    prefs.set("bluesky_handle", user.handle);
    prefs.set("bluesky_password", user.password);
    prefs.set("bluesky_service", pds_);
    // A Mastodon-only key in the order is passed over.
    prefs.set("timeline_order", json::array({"conversations", "sent"}));
  }
  auto account = open_account(&app_, 0, false, settings_);
  std::vector<std::string> names;
  for (const auto& tl : account->timelines_snapshot()) names.push_back(tl->name);
  EXPECT_THAT(names, ElementsAre("Sent", "Home", "Notifications", "Mentions"));

  auto sent = account->timelines_snapshot().front();
  ASSERT_TRUE(test::wait_until([&] {
    for (const auto& tl : account->timelines_snapshot())
      if (tl->is_initial()) return false;
    return true;
  }));
  EXPECT_THAT(texts_of(sent), ElementsAre("first words"));
  EXPECT_THAT(app_.errors(), IsEmpty());
  // Bluesky has no streams: the streaming preference starts none.
  EXPECT_FALSE(account->stream_running());

  // The next refresh cycle brings the new post.
  post("second words");
  // Once the App View has it, the next refresh cycle must bring it.
  ASSERT_TRUE(test::wait_until([&] {
    try {
      auto feed = client->query("app.bsky.feed.getAuthorFeed", {{"actor", user.did}});
      return feed.contains("feed") && feed["feed"].size() >= 2;
    } catch (const std::exception&) {
      return false;
    }
  }));
  // The App View indexes a new post a moment after the repository has it, so a
  // cycle may still come back without it; a later cycle must bring it.
  ASSERT_TRUE(sleeper_.wait_for_waits("refresh", 1));
  for (int cycle = 2; cycle <= 10 && texts_of(sent).size() < 2; ++cycle) {
    sleeper_.tick();
    ASSERT_TRUE(sleeper_.wait_for_waits("refresh", cycle, std::chrono::seconds(30)));
  }
  EXPECT_THAT(texts_of(sent), ElementsAre("second words", "first words"));
  EXPECT_FALSE(account->stream_running());
  EXPECT_THAT(app_.errors(), IsEmpty());
}

// Bluesky keeps no bookmarks: a stored bookmarks timeline says so once and
// stays empty, where each refresh used to report an error.
TEST_F(BlueskyTimelines, ABookmarksTimelineSaysOnceThatTheNetworkHasNone) {
  auto user = test::create_test_user(pds_, "bm");
  {
    Config prefs("Quelto/account0", true);
    prefs.set("platform_type", "bluesky");
    prefs.set("bluesky_handle", user.handle);
    prefs.set("bluesky_password", user.password);
    prefs.set("bluesky_service", pds_);
    prefs.set("custom_timelines", json::array({{{"type", "bookmarks"}, {"id", "bookmarks"}}}));
  }
  auto account = open_account(&app_, 0, false, settings_);
  std::shared_ptr<Timeline> bookmarks;
  for (const auto& tl : account->timelines_snapshot())
    if (tl->type == TimelineType::bookmarks) bookmarks = tl;
  ASSERT_NE(bookmarks, nullptr);
  ASSERT_TRUE(test::wait_until([&] { return !bookmarks->is_initial(); }));
  ASSERT_TRUE(sleeper_.wait_for_waits("refresh", 1));
  sleeper_.tick();
  ASSERT_TRUE(sleeper_.wait_for_waits("refresh", 2, std::chrono::seconds(30)));
  EXPECT_THAT(app_.errors(), IsEmpty());
  EXPECT_TRUE(bookmarks->items_snapshot().empty());
  const auto spoken = speech_->texts();
  EXPECT_EQ(std::count(spoken.begin(), spoken.end(), "Bookmarks are not supported on Bluesky"), 1);
}

}  // namespace
}  // namespace quelto
