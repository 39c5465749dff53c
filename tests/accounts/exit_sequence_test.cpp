// The accounts' part of the program's exit, without a window: positions
// and preferences stored, read markers pushed only when asked for, caches
// written and trimmed, and the accounts closed, over a real signed-in
// account on the fake server.
#include "accounts/exit_sequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <mutex>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "cache/timeline_cache.h"
#include "models/notification.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

using test::FakeResponse;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds real home-timeline content from the recorded "test_home_tl" response, converting each
// post with mastodon_status_to_universal and keeping the recorded order, so index i here is index
// i in the timeline after fill.
std::vector<TimelineItem> recorded_home_posts() {
  std::vector<TimelineItem> items;
  for (const auto& post : test::fixture_body("test_home_tl", "GET", "/api/v1/timelines/home"))
    items.push_back(mastodon_status_to_universal(post));
  return items;
}

// Accounts opened here are also put into app_, because ExitSequence is built from app_ alone and
// finds the accounts there.
class ExitSequenceTest : public test::AccountTestBase {
 protected:
  // Opens the account, waits for its first loads and makes it the
  // application's one account.
  std::shared_ptr<AccountSession> open_account() {
    std::shared_ptr<AccountSession> account = open();
    // Every timeline is waited on until idle so its first load has finished before a test puts its
    // own items in, rather than racing them.
    for (const auto& tl : account->timelines_snapshot()) tl->wait_idle();
    // The same mutex as in TearDown guards both the list and current_account, so the two change
    // together.
    std::lock_guard lock(app_.accounts_mutex);
    app_.accounts.push_back(account);
    app_.current_account = account;
    return account;
  }

  // Runs once per account that is an AccountSession (the cast gives null for any other kind, which
  // is skipped), then empties the application so the next open starts alone. It is also called by
  // hand between cases; the second call made by the test framework then finds an empty list and
  // does nothing.
  void TearDown() override {
    std::lock_guard lock(app_.accounts_mutex);
    for (const auto& account : app_.accounts)
      if (auto session = std::dynamic_pointer_cast<AccountSession>(account)) session->cleanup();
    app_.accounts.clear();
    app_.current_account.reset();
  }

  // The selected index is the position the exit stores: with the five notifications n0..n4 and
  // index 4, "n4" is stored.
  static void fill(Timeline& tl, std::vector<TimelineItem> items, int index) {
    tl.replace_items(std::move(items));
    tl.select(index, false);
  }

  // Ids run "n0" to "n<count-1>", all of type "favourite", so count 5 gives n0, n1, n2, n3, n4.
  static std::vector<TimelineItem> notifications(int count) {
    std::vector<TimelineItem> out;
    for (int i = 0; i < count; ++i) {
      auto n = std::make_shared<UniversalNotification>();
      n->id = "n" + std::to_string(i);
      n->type = "favourite";
      out.emplace_back(n);
    }
    return out;
  }
};

TEST_F(ExitSequenceTest, StoresTheCursorOfNotificationsAndMentionsAndSavesTheAccount) {
  auto account = open_account();
  fill(*account->get_timeline_by_type(TimelineType::notifications), notifications(5), 4);
  account->prefs.set("last_mentions_id", "kept");
  // Earlier speech is cleared so that only the exit's own words are checked.
  speech_->clear();

  ExitSequence sequence(app_);
  sequence.save_accounts();

  EXPECT_THAT(speech_->texts(), ElementsAre("Exiting."));
  Config stored(kStore, false, false);
  EXPECT_EQ(stored.get<std::string>("last_notifications_id", ""), "n4");
  // An empty mentions timeline leaves what was stored.
  EXPECT_EQ(stored.get<std::string>("last_mentions_id", ""), "kept");
  // Position sync is off: no read marker is pushed.
  EXPECT_THAT(server_.requests_to("POST", "/api/v1/markers"), IsEmpty());
  EXPECT_THAT(app_.errors(), IsEmpty());
}

TEST_F(ExitSequenceTest, PushesTheHomeReadMarkerOnlyWhenSyncIsOnAndTheUserMoved) {
  server_.on("POST", "/api/v1/markers",
             FakeResponse::from_fixture("test_markers", "POST", "/api/v1/markers"));
  struct Case {
    std::string what;
    bool sync;
    bool moved;
    bool pushed;
  };
  // Only the case with sync on and a move expected pushes a marker. Sync alone, or a move alone,
  // pushes nothing.
  const std::vector<Case> cases = {
      {"sync off, moved", false, true, false},
      {"sync on, not moved", true, false, false},
      {"sync on, moved", true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Requests are cleared so that each case counts only its own pushes.
    server_.clear_requests();
    auto account = open_account();
    app_.prefs->set("sync_timeline_position", c.sync);
    auto home = account->get_timeline_by_type(TimelineType::home);
    const auto posts = recorded_home_posts();
    fill(*home, posts, 2);
    // Without this call the selection set by fill does not count as a move by the user.
    if (c.moved) home->mark_position_moved();

    ExitSequence sequence(app_);
    sequence.save_accounts();
    // The closing runs too, so the count of pushes covers both steps whichever one makes the push.
    sequence.close_accounts();

    const auto pushed = server_.requests_to("POST", "/api/v1/markers");
    if (c.pushed) {
      ASSERT_EQ(pushed.size(), 1u);
      // The body must name the selected post, posts[2], since fill selected index 2.
      EXPECT_NE(pushed[0].body.find(item_key(posts[2])), std::string::npos) << pushed[0].body;
    } else {
      EXPECT_THAT(pushed, IsEmpty());
    }
    // Closes this case's account before the next case opens a fresh one into the same application.
    TearDown();
  }
}

TEST_F(ExitSequenceTest, WritesEveryTimelineToTheCacheAndDropsTimelinesTheAccountNoLongerHas) {
  auto account = open_account();
  auto cache = account->timeline_cache();
  ASSERT_TRUE(cache && cache->is_available());
  const auto posts = recorded_home_posts();
  // A search closed in an earlier run is still in the cache.
  cache->save_timeline("search", "cats", "cats", {item_status(posts[0])});
  // Checks that the entry was really written, so the empty result further down shows that saving
  // removed it.
  ASSERT_EQ(cache->load_timeline("search", "cats", "cats", CacheItemKind::status).statuses.size(), 1u);
  auto home = account->get_timeline_by_type(TimelineType::home);
  fill(*home, posts, 3);

  ExitSequence sequence(app_);
  sequence.save_accounts();

  const auto cached = cache->load_timeline("home", home->name, nullptr, CacheItemKind::status);
  ASSERT_EQ(cached.statuses.size(), posts.size());
  // The cache keeps the timeline's order: entry i has the id of post i.
  for (std::size_t i = 0; i < posts.size(); ++i) EXPECT_EQ(cached.statuses[i]->id, item_key(posts[i]));
  ASSERT_TRUE(cached.metadata);
  EXPECT_THAT(cache->load_timeline("search", "cats", "cats", CacheItemKind::status).statuses, IsEmpty());

  // Closing the accounts closes the cache with them.
  sequence.close_accounts();
  EXPECT_FALSE(cache->is_available());
}

TEST_F(ExitSequenceTest, AFetchInFlightOnAServerThatNeverAnswersDoesNotHoldTheExit) {
  auto account = open_account();
  server_.on_silent("GET", "/api/v1/timelines/home");
  auto home = account->get_timeline_by_type(TimelineType::home);
  const auto before = server_.requests_to("GET", "/api/v1/timelines/home").size();
  home->load_async();
  // Waits until the request has reached the server, so the fetch is surely in flight when the exit
  // starts.
  ASSERT_TRUE(
      test::wait_until([&] { return server_.requests_to("GET", "/api/v1/timelines/home").size() > before; }));

  const auto started = std::chrono::steady_clock::now();
  ExitSequence sequence(app_);
  sequence.save_accounts();
  sequence.close_accounts();
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << "[ measured ] the accounts' exit with a fetch held by the server: " << took.count() << " ms"
            << std::endl;
  // Two seconds bounds the whole exit, even though the held fetch never gets an answer.
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_THAT(app_.errors(), IsEmpty());
  // The held route is let go only after the time was measured.
  server_.release_silent();
}

}  // namespace
}  // namespace quelto
