// Thread timelines, thread moves and the load-all loop of a Bluesky account
// on the local AT Protocol network.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "accounts/account_timelines.h"
#include "accounts/thread_navigation.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "base/config.h"
#include "platforms/bluesky/account.h"
#include "support/atproto_network.h"
#include "support/fake_sleeper.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// SetUp gives the app default global prefs and routes sign-in sleeps through the fake sleeper. If
// the network base fixture skipped the test, it returns before touching either.
class BlueskyThreads : public test::AtprotoTest {
 protected:
  void SetUp() override {
    test::AtprotoTest::SetUp();
    if (IsSkipped()) return;
    app_.prefs = std::make_unique<Config>("Quelto", true);
    apply_global_defaults(*app_.prefs);
    settings_.timing.sleep = sleeper_.function();
  }

  // Stores the user's credentials for slot 0 inside a block so that Config is finished before
  // open_account runs; with may_ask false, no dialog is queued.
  std::unique_ptr<AccountSession> open_as(const test::TestUser& user) {
    {
      Config prefs("Quelto/account0", true);
      prefs.set("platform_type", "bluesky");
      prefs.set("bluesky_handle", user.handle);
      prefs.set("bluesky_password", user.password);
      prefs.set("bluesky_service", pds_);
    }
    return open_account(&app_, 0, false, settings_);
  }

  // Spoken texts beginning with the given prefix, in the order they were spoken.
  std::vector<std::string> said_with(const std::string& beginning) {
    std::vector<std::string> found;
    for (const auto& text : speech_->texts())
      if (text.starts_with(beginning)) found.push_back(text);
    return found;
  }

  test::TempHome home_;
  test::ScopedRecordingUi ui_;
  test::ScopedRecordingSpeech speech_;
  test::FakeSleeper sleeper_;
  Application app_;
  SignInSettings settings_;
};

// Texts of the timeline's items that item_status resolves to a post; other items are skipped.
std::vector<std::string> texts_of(const Timeline& tl) {
  std::vector<std::string> texts;
  for (const auto& item : tl.items_snapshot())
    if (auto post = item_status(item)) texts.push_back(post->text);
  return texts;
}

// Reply field of a post record: the thread's root and the direct parent, each as a strong
// reference.
json reply_to(const bluesky::StrongRef& root, const bluesky::StrongRef& parent) {
  return json{{"root", root.to_json()}, {"parent", parent.to_json()}};
}

// The thread runs root by the second user, then replies alternating between the two users, each
// answering the one before. It is opened from the second reply, which sits at index 2.
TEST_F(BlueskyThreads, AThreadOfTwoUsersOpensFromAReplyInTheMiddleAndTheMovesFollowIt) {
  auto alice = test::create_test_user(pds_, "thra");
  auto bob = test::create_test_user(pds_, "thrb");
  auto alice_client = test::sign_in(pds_, alice);
  auto bob_client = test::sign_in(pds_, bob);
  auto root = bob_client->send_post("Where shall we meet?");
  auto first = alice_client->send_post("At the station", reply_to(root, root));
  auto second = bob_client->send_post("Which exit?", reply_to(root, first));
  auto third = alice_client->send_post("The north one", reply_to(root, second));
  // The App View has the whole thread.
  ASSERT_TRUE(test::wait_until([&] {
    try {
      json thread = alice_client->query("app.bsky.feed.getPostThread", {{"uri", second.uri}});
      return thread["thread"].contains("parent") && thread["thread"]["parent"].contains("parent") &&
             thread["thread"].contains("replies") && !thread["thread"]["replies"].empty();
    } catch (const std::exception&) {
      return false;
    }
  }));

  auto account = open_as(alice);
  StatusPtr middle = account->platform->get_status(second.uri);
  ASSERT_TRUE(middle);
  account->open_conversation(middle);
  // open_conversation adds the thread timeline last.
  auto tl = account->timelines_snapshot().back();
  ASSERT_EQ(tl->type, TimelineType::conversation);
  ASSERT_TRUE(test::wait_until([&] { return !tl->is_initial(); }));
  tl->wait_idle();
  EXPECT_THAT(texts_of(*tl),
              ElementsAre("Where shall we meet?", "At the station", "Which exit?", "The north one"));
  EXPECT_EQ(tl->index_snapshot(), 2);

  // Up to the post answered, down to the answer, back to the author's
  // earlier post; nothing further up from the top of the thread.
  EXPECT_EQ(run_thread_move(*tl, ThreadMove::next_in_thread, false), std::optional<int>(1));
  EXPECT_EQ(run_thread_move(*tl, ThreadMove::previous_in_thread, false), std::optional<int>(2));
  EXPECT_EQ(run_thread_move(*tl, ThreadMove::previous_from_user, false), std::optional<int>(0));
  EXPECT_EQ(run_thread_move(*tl, ThreadMove::next_in_thread, false), std::nullopt);
  EXPECT_EQ(tl->index_snapshot(), 0);
  EXPECT_EQ(run_thread_move(*tl, ThreadMove::next_from_user, false), std::optional<int>(2));
}

// Twenty-five posts are written with rising createdAt times, and newest_first is built by
// inserting at the front. Loading to the end must therefore give post 24 down to post 0, each
// exactly once.
TEST_F(BlueskyThreads, ACursorPagedTimelineLoadsToTheEndEveryPostOnceInOrder) {
  auto alice = test::create_test_user(pds_, "page");
  auto client = test::sign_in(pds_, alice);
  std::vector<std::string> newest_first;
  for (int i = 0; i < 25; ++i) {
    char created[40];
    std::snprintf(created, sizeof created, "2026-08-01T10:%02d:00.000Z", i);
    const std::string text = "post " + std::to_string(i);
    client->create_record(alice.did, "app.bsky.feed.post",
                          json{{"$type", "app.bsky.feed.post"}, {"text", text}, {"createdAt", created}});
    newest_first.insert(newest_first.begin(), text);
  }
  // Waits until the author feed holds all 25, so paging sees the full set.
  ASSERT_TRUE(test::wait_until([&] {
    json feed = client->query("app.bsky.feed.getAuthorFeed", {{"actor", alice.did}, {"limit", "100"}});
    return feed["feed"].size() == 25;
  }));
  // Read by another user, so that no timeline of the account pages alice's
  // posts beside this one.
  auto account = open_as(test::create_test_user(pds_, "reader"));
  std::shared_ptr<TimelineAccount> host = account->timeline_host();
  auto tl = Timeline::make(host, alice.handle + "'s Timeline", TimelineType::user, alice.handle, nullptr,
                           nullptr, true);
  // Pages of 10: the first load gives 10 posts and one older page makes 20.
  tl->update_kwargs["limit"] = 10;
  tl->prev_kwargs["limit"] = 10;
  tl->load();
  ASSERT_EQ(tl->size(), 10u);
  auto* backend = dynamic_cast<bluesky::BlueskyAccount*>(account->platform.get());
  ASSERT_TRUE(backend);
  auto user = tl->user_snapshot();
  ASSERT_TRUE(user);
  // Key under which the backend keeps this user timeline's paging cursor.
  const std::string key = "user_" + user->id;

  tl->load(true);
  ASSERT_EQ(tl->size(), 20u);
  const auto after_older_page = backend->stored_cursor(key);
  ASSERT_TRUE(after_older_page);
  // A refresh reads the newest page: the cursor for older posts stays.
  tl->load();
  // A refresh reads the newest page and leaves the older-page cursor as it was.
  EXPECT_EQ(backend->stored_cursor(key), after_older_page);

  // Load here cannot page by id here, and says so instead of asking.
  tl->select(3, false);
  // This timeline pages by cursor, so loading at a position returns 0 posts and speaks a refusal
  // instead of asking.
  auto refused = tl->load_here(true);
  EXPECT_EQ(refused.count, 0);
  EXPECT_THAT(said_with("Loading posts here"),
              ElementsAre("Loading posts here is not possible in this timeline."));

  // 20 of the 25 posts are already loaded, so the loop loads the last 5; the spoken total counts
  // only that run.
  tl->load_all_previous();
  EXPECT_THAT(texts_of(*tl), ElementsAreArray(newest_first));
  EXPECT_THAT(said_with("Timeline fully loaded"),
              ElementsAre("Timeline fully loaded. 5 posts loaded in total."));
  EXPECT_THAT(app_.errors(), ::testing::IsEmpty());
  // Lets the timeline's background work finish before the fixture is torn down.
  tl->wait_idle();
}

}  // namespace
}  // namespace quelto
