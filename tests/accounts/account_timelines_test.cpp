/*
 * Tests how an account session builds, orders, restores and stores its timelines, and how its
 * openers, refresh thread and post deletion behave against a fake server. Each test seeds stored
 * prefs with store(), opens an account with open(), then checks names from timelines_snapshot()
 * and the prefs written back. Tests that count requests first wait until no timeline is initial or
 * loading. The refresh thread waits on a fake sleeper that records each wait under "refresh" and
 * advances with tick().
 */
#include "accounts/account_timelines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "accounts/timeline_openers.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "base/config.h"
#include "support/account_test_base.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using test::FakeResponse;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Keeps the order of timelines_snapshot(), which the ordering assertions depend on.
std::vector<std::string> names_of(AccountSession& account) {
  std::vector<std::string> names;
  for (const auto& tl : account.timelines_snapshot()) names.push_back(tl->name);
  return names;
}

class AccountTimelines : public test::AccountTestBase {};

TEST_F(AccountTimelines, BuiltInTimelinesFollowTheStoredOrderAndGetTheMissingKeys) {
  // Stored order names only two keys. They come first, and the missing keys follow in default
  // order and are appended to the stored array: [sent, home] becomes [sent, home, notifications,
  // mentions, conversations].
  store({{"timeline_order", ojson::array({"sent", "home"})}});
  auto account = open();
  EXPECT_THAT(names_of(*account), ElementsAre("Sent", "Home", "Notifications", "Mentions", "Conversations"));
  EXPECT_EQ(account->prefs.at("timeline_order"),
            ojson::array({"sent", "home", "notifications", "mentions", "conversations"}));
  // After reordering, Sent is at index 0. Its data is the signed-in username, and it cannot be
  // removed.
  auto sent = account->timelines_snapshot()[0];
  EXPECT_EQ(sent->type, TimelineType::user);
  EXPECT_EQ(sent->data, "mastodonpy_test");
  EXPECT_FALSE(sent->removable);
}

TEST_F(AccountTimelines, DefaultOrderLeavesTheStoredOrderEmpty) {
  auto account = open();
  EXPECT_THAT(names_of(*account), ElementsAre("Home", "Notifications", "Mentions", "Conversations", "Sent"));
  // With no stored order the default order is used, and timeline_order stays an empty array
  // instead of being filled in.
  EXPECT_EQ(account->prefs.at("timeline_order"), ojson::array());
}

TEST_F(AccountTimelines, SavedRecordsComeBackWithTheirNamesAndBadOnesGo) {
  const std::string other = server_.base_url();
  store(
      {{"user_timelines", ojson::array({"alice", {{"username", "bob"}, {"filter", "posts_with_video"}}, 7})},
       {"list_timelines", ojson::array({"plain text", {{"id", "5"}, {"name", "Friends"}}, {{"id", "6"}}})},
       {"search_timelines", ojson::array({"#cats"})},
       {"custom_timelines", ojson::array({{{"type", "feed"}, {"id", "at://x/feed"}, {"name", "F"}},
                                          {{"type", "local"}, {"id", "local"}}})},
       {"instance_timelines", ojson::array({{{"url", other}}, {{"name", "no address"}}})},
       {"remote_user_timelines",
        ojson::array(
            {{{"url", "https://far.example"}, {"username", "carol"}, {"filter", "posts_with_video"}}})}});
  // The remote user's server is not contacted in this test: only its name
  // and data are looked at before the first load ends.
  auto account = open();
  // Five built-ins come first, then stored user, list, search, custom, instance and remote-user
  // records, in that category order. The list record with only an id is shown as "List List". The
  // feed record and the instance record without a url open nothing.
  EXPECT_THAT(names_of(*account),
              ElementsAre("Home", "Notifications", "Mentions", "Conversations", "Sent", "alice's Timeline",
                          "bob's Videos", "Friends List", "List List", "#cats Search", "Local",
                          other + " Local", "@carol@far.example"));
  // Index map for the checks below: 6 is bob, 7 is Friends, 10 is the custom Local and 12 is
  // carol.
  auto list = account->timelines_snapshot();
  EXPECT_EQ(list[6]->data, (ojson{{"username", "bob"}, {"filter", "posts_with_video"}}));
  EXPECT_EQ(list[7]->data, "5");
  EXPECT_EQ(list[10]->type, TimelineType::local);
  EXPECT_EQ(list[12]->data,
            (ojson{{"url", "https://far.example"}, {"username", "carol"}, {"filter", "posts_with_video"}}));
  // Text list entries and a user entry of the wrong kind are gone; the
  // feed (another network's) and the instance entry without an address
  // stay as they were.
  EXPECT_EQ(account->prefs.at("list_timelines"),
            ojson::array({{{"id", "5"}, {"name", "Friends"}}, {{"id", "6"}}}));
  // Three user records were stored and the numeric 7 is dropped. Both custom records and both
  // instance records stay, even though only one of each opened.
  EXPECT_EQ(account->prefs.at("user_timelines").size(), 2u);
  EXPECT_EQ(account->prefs.at("custom_timelines").size(), 2u);
  EXPECT_EQ(account->prefs.at("instance_timelines").size(), 2u);
  // Restored timelines make no sound.
  auto played = sounds();
  // Restoring plays no "open" sound, whereas opening by hand plays one per timeline.
  EXPECT_EQ(std::count(played.begin(), played.end(), "open"), 0);
}

TEST_F(AccountTimelines, ACustomRecordOfAnUnknownTypeIsKeptButNotOpened) {
  store({{"custom_timelines", ojson::array({{{"type", "chats"}, {"id", "c"}, {"name", "Chats"}},
                                            {{"type", "Federated"}, {"id", "federated"}},
                                            {{"type", "federated"}, {"id", "federated"}}})}});
  auto account = open();
  // Type matching is case-sensitive: "chats" and "Federated" open nothing. The unnamed lowercase
  // "federated" record opens and takes the name "Federated".
  EXPECT_THAT(names_of(*account),
              ElementsAre("Home", "Notifications", "Mentions", "Conversations", "Sent", "Federated"));
  EXPECT_EQ(account->timelines_snapshot().back()->type, TimelineType::federated);
  // All three records stay stored, the unopened ones included.
  EXPECT_EQ(account->prefs.at("custom_timelines").size(), 3u);
}

TEST_F(AccountTimelines, OpenedTimelinesComeBackInANewAccountObject) {
  // Account search answers with the signed-in user, so user_timeline_user can resolve the
  // username.
  server_.on("GET", "/api/v1/accounts/search", FakeResponse::json(nlohmann::json::array({me_json()})));
  {
    auto account = open();
    search(*account, "#tag");
    list_timeline(*account, "Friends", "42");
    EXPECT_EQ(user_timeline_user(*account, "mastodonpy_test"), true);
    auto played = sounds();
    EXPECT_EQ(std::count(played.begin(), played.end(), "open"), 3);
    // The last one is under the cursor.
    EXPECT_EQ(account->shown_row, 7);
    EXPECT_EQ(account->shown_timeline->name, "mastodonpy_test's Timeline");
    // Opening the same search again opens it again but records it once.
    search(*account, "#tag");
    EXPECT_EQ(account->prefs.at("search_timelines"), ojson::array({"#tag"}));
  }
  auto again = open();
  // The new account restores by category (user, list, search), not in the order the timelines were
  // opened.
  EXPECT_THAT(names_of(*again), ElementsAre("Home", "Notifications", "Mentions", "Conversations", "Sent",
                                            "mastodonpy_test's Timeline", "Friends List", "#tag Search"));
}

TEST_F(AccountTimelines, ANinthListAndAListAlreadyOpenAreRefused) {
  auto account = open();
  // Eight lists reach the limit.
  for (int i = 1; i <= 8; ++i) list_timeline(*account, "L" + std::to_string(i), std::to_string(i));
  // Reusing list id 3 under another title counts as already open. The check is on the id.
  list_timeline(*account, "Another title", "3");
  list_timeline(*account, "Ninth", "9");
  auto alerts = ui_->alerts();
  ASSERT_EQ(alerts.size(), 2u);
  EXPECT_EQ(alerts[0].message, "You already have a timeline for this list open!");
  EXPECT_EQ(alerts[1].message, "You cannot have this many list timelines open!");
  EXPECT_EQ(alerts[1].caption, "Error");
  EXPECT_EQ(account->prefs.at("list_timelines").size(), 8u);
  // Five built-ins plus eight lists. Neither refused list was added.
  EXPECT_EQ(names_of(*account).size(), 5u + 8u);
  // After closing one, another can be opened.
  account->remove_timeline(account->timelines_snapshot().back(), true);
  list_timeline(*account, "Ninth", "9");
  EXPECT_EQ(account->prefs.at("list_timelines").size(), 8u);
  EXPECT_EQ(account->timelines_snapshot().back()->name, "Ninth List");
}

TEST_F(AccountTimelines, CustomInstanceAndRemoteUserOpenersRefuseDuplicates) {
  auto account = open();
  EXPECT_TRUE(add_custom_timeline(*account, TimelineType::favourites, "favourites", "Favourites"));
  // A second favourites timeline is refused even with a different id and name.
  EXPECT_FALSE(add_custom_timeline(*account, TimelineType::favourites, "other", "Favourites 2"));
  EXPECT_TRUE(add_custom_timeline(*account, TimelineType::pinned, "pinned", "Pinned"));
  EXPECT_FALSE(add_custom_timeline(*account, TimelineType::pinned, "pinned", "Pinned"));
  // Only the favourites record is stored, although a pinned timeline was opened.
  EXPECT_EQ(account->prefs.at("custom_timelines"),
            ojson::array({{{"type", "favourites"}, {"id", "favourites"}, {"name", "Favourites"}}}));

  const std::string host = server_.base_url().substr(std::string("http://").size());
  EXPECT_TRUE(add_instance_timeline(*account, server_.base_url() + "/"));
  // The same address without the trailing slash is a duplicate, so addresses are compared with the
  // slash removed.
  EXPECT_FALSE(add_instance_timeline(*account, server_.base_url()));
  EXPECT_EQ(account->timelines_snapshot().back()->name, host + " Local");

  // Queued prompt answers, one per prompt: choice 0 for the first call, 2 for the second and
  // third, and a cancel for the fourth.
  ui_->answer_choices({0, 2, 2, std::nullopt});
  EXPECT_TRUE(add_remote_user_timeline(*account, "@Carol@far.example"));
  EXPECT_TRUE(add_remote_user_timeline(*account, "carol@far.example"));   // Media Only: another one
  EXPECT_FALSE(add_remote_user_timeline(*account, "CAROL@far.example"));  // Media Only again
  EXPECT_FALSE(add_remote_user_timeline(*account, "carol@far.example"));  // cancelled
  EXPECT_FALSE(add_remote_user_timeline(*account, "carol"));              // no server
  EXPECT_EQ(account->timelines_snapshot().back()->name, "@carol@far.example's Media");
  auto alerts = ui_->alerts();
  ASSERT_EQ(alerts.size(), 5u);
  EXPECT_EQ(alerts[2].message, "This instance timeline is already open.");
  EXPECT_EQ(alerts[3].message, "This remote user timeline is already open.");
  EXPECT_EQ(ui_->prompts().back().message, "Select what to load for @carol@far.example's timeline:");
}

// A three-minute update_time must become a first refresh wait of 3 * 60 * 1000 = 180000 ms.
TEST_F(AccountTimelines, TheRefreshThreadRefreshesEveryTimelineEachPeriod) {
  server_.on("GET", "/api/v1/lists/42/accounts", FakeResponse::json(nlohmann::json::array({me_json()})));
  app_.prefs->set("update_time", 3);
  auto account = open();
  list_timeline(*account, "Friends", "42");
  ASSERT_TRUE(sleeper_.wait_for_waits("refresh", 1));
  EXPECT_EQ(sleeper_.waits("refresh")[0], 3 * 60 * 1000);
  auto list = account->timelines_snapshot().back();
  // Counts are taken only after the first loads end, so only the round started by tick() adds
  // requests.
  ASSERT_TRUE(test::wait_until([&] {
    for (auto& tl : account->timelines_snapshot())
      if (tl->is_initial() || tl->is_loading()) return false;
    return true;
  }));
  const auto homes = server_.requests_to("GET", "/api/v1/timelines/home").size();
  const auto member_reads = server_.requests_to("GET", "/api/v1/lists/42/accounts").size();
  sleeper_.tick();
  ASSERT_TRUE(sleeper_.wait_for_waits("refresh", 2));
  EXPECT_GT(server_.requests_to("GET", "/api/v1/timelines/home").size(), homes);
  // Each refresh round rereads the list's members once and stores their ids.
  EXPECT_EQ(server_.requests_to("GET", "/api/v1/lists/42/accounts").size(), member_reads + 1);
  EXPECT_THAT(list->members_snapshot(), ElementsAre(me_json()["id"].get<std::string>()));
}

TEST_F(AccountTimelines, TheQuotesTimelineAsksForTheQuotedPostByAnEncodedPath) {
  server_.on("GET", "/api/v1/statuses/*", FakeResponse::json(nlohmann::json::array()));
  auto account = open();
  // The id holds a space, a slash and a question mark to check path encoding.
  auto quotes = Timeline::make(account->timeline_host(), "Quotes", TimelineType::quotes, "12 3/4?x", nullptr,
                               nullptr, true);
  quotes->load();
  EXPECT_THAT(app_.errors(), IsEmpty());
  auto asked = server_.requests_to("GET", "/api/v1/statuses/12 3/4?x/quotes");
  ASSERT_EQ(asked.size(), 1u);
  // The server sees the decoded path, but the raw request target has each special character
  // percent-encoded.
  EXPECT_EQ(asked[0].raw_target, "/api/v1/statuses/12%203%2F4%3Fx/quotes");
  // Stops the timeline and waits for its worker before the fixture is torn down.
  quotes->stop();
  quotes->wait_idle();
}

// Builds a post by the signed-in user whose content and text are "p" plus the id.
StatusPtr own_post(const std::string& id) {
  auto author = std::make_shared<UniversalUser>(UniversalUser{.id = "1", .acct = "me", .username = "me"});
  return std::make_shared<UniversalStatus>(
      UniversalStatus{.id = id, .account = author, .content = "p" + id, .text = "p" + id});
}

// Uses item_key, which for a scheduled post yields its scheduled id ("77" below), not the empty
// post id.
std::vector<std::string> post_ids(const std::vector<TimelineItem>& items) {
  std::vector<std::string> ids;
  for (const auto& item : items) ids.push_back(item_key(item));
  return ids;
}

// Deleting asks the server for the post itself wherever it is shown, and
// takes every copy out of every timeline, the items a filter hides too.
TEST_F(AccountTimelines, DeletingAPostUsesItsOwnIdAndRemovesEveryCopy) {
  server_.on("DELETE", "/api/v1/statuses/*", FakeResponse::json(nlohmann::json::object()));
  server_.on("DELETE", "/api/v1/scheduled_statuses/*", FakeResponse::json(nlohmann::json::object()));
  auto account = open();
  ASSERT_TRUE(test::wait_until([&] {
    for (auto& tl : account->timelines_snapshot())
      if (tl->is_initial() || tl->is_loading()) return false;
    return true;
  }));
  auto home = account->get_timeline_by_type(TimelineType::home);
  auto mentions = account->get_timeline_by_type(TimelineType::mentions);
  ASSERT_TRUE(home && mentions);

  // Home hides boosts: the post sits only in its filtered-out list.
  TimelineFilterSettings no_boosts;
  no_boosts.boosts = false;
  { home->apply_filter(no_boosts); }
  auto boost = own_post("500");
  boost->reblog = own_post("400");
  home->load(false, false, {own_post("600"), boost, own_post("300")});
  // The mention of post 500 is known by its notification's id.
  auto mention = own_post("n9");
  // The mention's own id is n9. Deletion must use the original status id 500 it carries.
  mention->extras.set(mark::kOriginalStatusId, "500");
  mentions->load(false, false, {TimelineItem(own_post("n8")), TimelineItem(mention)});
  // Selects the mention so the test can check that the index moves back to 0 once it is removed.
  mentions->select(1, false);

  ASSERT_TRUE(delete_post(*account, *mentions, mention));
  auto deletes = server_.requests_to("DELETE", "/api/v1/statuses/500");
  EXPECT_EQ(deletes.size(), 1u) << "the post's own id, not the notification's";
  EXPECT_THAT(post_ids(mentions->items_snapshot()), ElementsAre("n8"));
  EXPECT_EQ(mentions->index_snapshot(), 0);
  // Home held 600, the hidden 500 and 300. Both views lose 500.
  EXPECT_THAT(post_ids(home->items_snapshot()), ElementsAre("600", "300"));
  {
    EXPECT_THAT(post_ids(*home->unfiltered_snapshot()), ElementsAre("600", "300"))
        << "clearing the filter must not bring it back";
  }
  EXPECT_THAT(sounds(), ::testing::Contains("delete"));

  // A scheduled post has no id of its own yet: its scheduled id is asked for.
  auto scheduled = Timeline::make(account->timeline_host(), "Scheduled", TimelineType::scheduled, nullptr,
                                  nullptr, nullptr, true);
  // A scheduled post has an empty id, so only its scheduled id can address it.
  auto later = own_post("");
  later->extras.set(mark::kScheduledId, "77");
  scheduled->load(false, false, {TimelineItem(later)});
  ASSERT_THAT(post_ids(scheduled->items_snapshot()), ElementsAre("77"));
  // Adds the timeline so the account can find and clear the item after deleting.
  account->add_timeline(scheduled);
  ASSERT_TRUE(delete_post(*account, *scheduled, later));
  EXPECT_EQ(server_.requests_to("DELETE", "/api/v1/scheduled_statuses/77").size(), 1u);
  // No request went to the statuses path with the empty id.
  EXPECT_TRUE(server_.requests_to("DELETE", "/api/v1/statuses/").empty());
  EXPECT_TRUE(scheduled->items_snapshot().empty());

  // A refusal changes nothing.
  server_.on("DELETE", "/api/v1/statuses/*", FakeResponse::error(403, "nope"));
  // The refusal returns false and leaves the home items untouched.
  EXPECT_FALSE(delete_post(*account, *home, own_post("600")));
  EXPECT_THAT(post_ids(home->items_snapshot()), ElementsAre("600", "300"));
}

TEST(RefreshPeriod, UpdateTimeBelowOneMinuteIsOneMinute) {
  test::TempHome home;
  Config prefs("Quelto", false);
  const std::pair<ojson, long long> cases[] = {
      {nullptr, 2}, {5, 5}, {1, 1}, {0, 1}, {-3, 1}, {"soon", 2},
  };
  for (const auto& [value, minutes] : cases) {
    // A null case erases the key, so the default for a missing setting is tested.
    if (!value.is_null())
      prefs.set("update_time", value);
    else if (prefs.contains("update_time"))
      prefs.erase("update_time");
    EXPECT_EQ(refresh_period(&prefs), std::chrono::minutes(minutes)) << value.dump();
  }
  // With no prefs object at all, the default of 2 minutes applies.
  EXPECT_EQ(refresh_period(nullptr), std::chrono::minutes(2));
}

TEST_F(AccountTimelines, AZeroUpdateTimeWaitsAMinuteBetweenRounds) {
  app_.prefs->set("update_time", 0);
  auto account = open();
  ASSERT_TRUE(sleeper_.wait_for_waits("refresh", 1));
  // Zero is raised to one minute, 60000 ms.
  EXPECT_EQ(sleeper_.waits("refresh")[0], 60 * 1000);
}

TEST_F(AccountTimelines, RemovingAnAccountStopsItsThreadsWithinTwoSeconds) {
  app_.prefs->set("streaming", true);
  auto stream = server_.on_stream("GET", "/api/v1/streaming/user");
  auto account = open();
  // Both the stream and the refresh thread are running before cleanup, so the timing measures
  // stopping live threads.
  ASSERT_TRUE(stream->wait_for_connections(1));
  ASSERT_TRUE(sleeper_.wait_for_waits("refresh", 1));
  EXPECT_TRUE(account->stream_running());
  auto started = std::chrono::steady_clock::now();
  account->cleanup();
  account.reset();
  // cleanup() and destruction together must join the stream and refresh threads in under two
  // seconds.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
  // Whatever was posted for it does nothing now.
  ui_->pump();
}

}  // namespace
}  // namespace quelto
