// The explore window's decisions: each category read from the fake
// Mastodon server's recorded answers, the row texts, the button table, the
// actions, and the worker hand-off that drops a stale or orphaned answer.
#include "tools/explore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "support/account_test_base.h"
#include "tools/timeline_tool_work.h"

namespace quelto {
namespace {

using test::FakeResponse;
using ::testing::Contains;
using ::testing::ElementsAre;

// Uses AccountTestBase's fake server, open(), sounds() and speech_.
class Explore : public test::AccountTestBase {};

// Mastodon gets four categories in a fixed order. The directory fixture holds one user, and the
// trends fixtures hold none.
TEST_F(Explore, MastodonCategoriesReadTheDirectoryAndTheTrends) {
  server_.on("GET", "/api/v1/directory",
             FakeResponse::from_fixture("test_directory", "GET", "/api/v1/directory"));
  for (const char* kind : {"tags", "links", "statuses"}) {
    const std::string path = std::string("/api/v1/trends/") + kind;
    server_.on("GET", path, FakeResponse::from_fixture(std::string("test_trending_") + kind, "GET", path));
  }
  auto account = open();
  EXPECT_FALSE(explore_is_bluesky(*account));
  EXPECT_EQ(explore_title(false), "Explore");
  std::vector<std::string> labels;
  for (const auto& c : explore_categories(false)) labels.push_back(c.label);
  EXPECT_THAT(labels, ElementsAre("Discover Users", "Trending Posts", "Trending Tags", "Trending Links"));

  auto users = load_explore_category(*account, "users");
  ASSERT_FALSE(users.error);
  ASSERT_EQ(users.items.size(), 1u);
  EXPECT_EQ(explore_row("users", users.items[0]), "mastodonpy_test_2 (@mastodonpy_test_2) - 0 followers");
  const auto asked = server_.requests_to("GET", "/api/v1/directory");
  ASSERT_EQ(asked.size(), 1u);
  // Directory requests ask for 40 accounts, while trend requests ask for 20, as checked below on
  // the tags path.
  EXPECT_EQ(asked[0].param("limit"), "40");
  // The recorded server had no trends: each category comes back empty,
  // which the window shows as "No items found".
  for (const char* key : {"trending_posts", "trending_tags", "trending_links"}) {
    auto load = load_explore_category(*account, key);
    EXPECT_FALSE(load.error) << key;
    EXPECT_TRUE(load.items.empty()) << key;
  }
  EXPECT_EQ(server_.requests_to("GET", "/api/v1/trends/tags")[0].param("limit"), "20");
}

TEST(ExploreRows, EachCategoryWritesItsRowAsTheTableSays) {
  // display_name is empty, so the rows below fall back to acct for the user's name.
  auto user = std::make_shared<UniversalUser>(
      UniversalUser{.id = "1", .acct = "carol@far.example", .username = "carol", .display_name = ""});
  user->followers_count = 12;
  auto post = std::make_shared<UniversalStatus>(UniversalStatus{
      .id = "9", .account = user, .content = "<p>Short &amp; sweet</p>", .text = "Short & sweet"});
  post->boosts_count = 3;
  // The 100 characters are cut to 80 in the row and followed by "...". The short post gets "..."
  // too.
  const std::string long_text(100, 'x');
  auto long_post = std::make_shared<UniversalStatus>(
      UniversalStatus{.id = "10", .account = user, .content = "<p>" + long_text + "</p>", .text = long_text});
  struct Case {
    std::string key;
    ExploreResult result;
    std::string row;
  };
  // Each ExploreResult is a user, a status and raw JSON. A link without a title reads Untitled, a
  // feed with an empty creator shows only its name, and a feed with no name reads Unnamed.
  const std::vector<Case> cases = {
      {"users", {user, nullptr, nullptr}, "carol@far.example (@carol@far.example) - 12 followers"},
      {"trending_posts", {nullptr, post, nullptr}, "carol@far.example: Short & sweet... (3 boosts)"},
      {"trending_posts",
       {nullptr, long_post, nullptr},
       "carol@far.example: " + std::string(80, 'x') + "... (0 boosts)"},
      {"trending_tags", {nullptr, nullptr, {{"name", "cats"}}}, "#cats"},
      {"trending_links", {nullptr, nullptr, {{"url", "https://a.example"}}}, "Untitled"},
      {"trending_links", {nullptr, nullptr, {{"title", "News"}, {"provider_name", "Paper"}}}, "News (Paper)"},
      {"suggested_feeds",
       {nullptr, nullptr, {{"name", "Cats"}, {"creator", "c.test"}, {"likes", 0}}},
       "Cats by @c.test (0 likes)"},
      {"popular_feeds", {nullptr, nullptr, {{"id", "at://x"}, {"name", "Cats"}, {"creator", ""}}}, "Cats"},
      {"popular_feeds", {nullptr, nullptr, {{"id", "at://x"}}}, "Unnamed"},
  };
  for (const auto& c : cases) EXPECT_EQ(explore_row(c.key, c.result), c.row) << c.key;
  EXPECT_EQ(explore_error_row("Platform not available"), "Error: Platform not available");
}

TEST(ExploreButtons, EachCategoryEnablesItsActionsOnlyWithARowSelected) {
  struct Case {
    const char* key;
    ExploreButtons enabled;
  };
  // Each ExploreButtons value is four flags compared as a whole. With no row selected, every
  // category gets all four off.
  for (const auto& c :
       {Case{"users", {true, true, true, false}}, Case{"suggested_users", {true, true, true, false}},
        Case{"trending_posts", {true, false, false, false}},
        Case{"trending_tags", {false, false, true, false}},
        Case{"trending_links", {false, false, false, true}},
        Case{"suggested_feeds", {false, false, true, false}},
        Case{"popular_feeds", {false, false, true, false}}}) {
    EXPECT_EQ(explore_buttons(c.key, true), c.enabled) << c.key;
    EXPECT_EQ(explore_buttons(c.key, false), ExploreButtons{}) << c.key;
  }
}

TEST_F(Explore, OpenTimelineOpensATagsSearchAndAFeedAndFollowPlaysTheSound) {
  const std::string follow_path = "/api/v1/accounts/117020457624302809/follow";
  server_.on("POST", follow_path,
             FakeResponse::from_fixture("test_account_follow_unfollow", "POST", follow_path));
  auto account = open();
  // A tag opens a search timeline appended at the end of the list. An empty tag name and a link
  // both open nothing and return false.
  EXPECT_TRUE(explore_open_timeline(*account, "trending_tags", {nullptr, nullptr, {{"name", "cats"}}}));
  EXPECT_EQ(account->timelines_snapshot().back()->name, "#cats Search");
  EXPECT_FALSE(explore_open_timeline(*account, "trending_tags", {nullptr, nullptr, {{"name", ""}}}));
  EXPECT_FALSE(explore_open_timeline(*account, "trending_links", {nullptr, nullptr, {{"url", "https://a"}}}));

  auto user = std::make_shared<UniversalUser>(UniversalUser{
      .id = "117020457624302809", .acct = "mastodonpy_test_2", .username = "mastodonpy_test_2"});
  // The follow goes to the user's id path exactly once and plays the follow sound.
  explore_follow(*account, {user, nullptr, nullptr});
  const auto follows = server_.requests_to("POST", follow_path);
  EXPECT_EQ(follows.size(), 1u);
  EXPECT_THAT(sounds(), Contains("follow"));
}

TEST_F(Explore, OnlyWebAddressesGoToTheBrowser) {
  auto account = open();
  // Only web addresses open. A javascript or file scheme, or a result with no url, is refused, and
  // the refusal is spoken.
  EXPECT_FALSE(explore_open_browser(*account, {nullptr, nullptr, {{"url", "javascript:alert(1)"}}}));
  EXPECT_FALSE(explore_open_browser(*account, {nullptr, nullptr, {{"url", "file:///etc/passwd"}}}));
  EXPECT_FALSE(explore_open_browser(*account, {nullptr, nullptr, {{"title", "no address"}}}));
  EXPECT_THAT(speech_->texts(), Contains("Cannot open this address"));
}

// The hand-off every tool window uses for its workers.
TEST(ToolRequestsHandOff, OnlyTheNewestAnswerReachesAnOpenWindow) {
  test::ScopedRecordingUi ui;
  std::vector<std::string> shown;
  ToolRequests requests;
  std::promise<void> release_old;
  auto old_may_answer = release_old.get_future().share();
  // The old worker blocks on the shared future so its answer arrives after the new one. That makes
  // the new answer the only call waiting at the first pump.
  requests.run<std::string>(
      [old_may_answer] {
        old_may_answer.wait();
        return std::string("old search");
      },
      [&](std::string s) { shown.push_back(s); });
  requests.run<std::string>([] { return std::string("new search"); },
                            [&](std::string s) { shown.push_back(s); });
  ASSERT_TRUE(ui->wait_for_posted(1));
  ui->pump();
  release_old.set_value();  // the slow old answer arrives last
  // The old answer is still posted and pumped, but its callback does not run because a newer
  // request replaced it.
  ASSERT_TRUE(ui->wait_for_posted(1));
  ui->pump();
  EXPECT_THAT(shown, ElementsAre("new search"));

  // A window that has closed hears nothing.
  requests.run<std::string>([] { return std::string("late"); }, [&](std::string s) { shown.push_back(s); });
  // The worker started just before close still posts its answer, but the closed requests object
  // drops it.
  requests.close();
  ASSERT_TRUE(ui->wait_for_posted(1));
  ui->pump();
  EXPECT_THAT(shown, ElementsAre("new search"));
  // Waits for the worker threads to finish before requests and the UI port go out of scope.
  ASSERT_TRUE(test::wait_until([&] { return requests.running() == 0; }));
}

}  // namespace
}  // namespace quelto
