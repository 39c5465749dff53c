/*
 * Tests MastodonAccount's reads against a local fake Mastodon server: construction from the
 * signed-in user's JSON, the query each timeline, notification, search and marker read sends,
 * paging by Link headers, pinned posts, and which failures throw and which become empty or null
 * results. The fixture builds one account per test with a client bound to the fake server and a
 * fixed token. only_request takes the single request a step sent and clears the record, so each
 * step checks only its own call. Recorded fixtures supply both the answers and the ids the
 * assertions expect.
 */
#include "platforms/mastodon/mastodon_account.h"

#include <gtest/gtest.h>

#include "base/version.h"
#include "net/errors.h"
#include "net/json.h"
#include "platforms/mastodon/mastodon_models.h"
#include "platforms/registry.h"
#include "support/fake_mastodon.h"
#include "support/mastodon_fixtures.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using nlohmann::json;
using test::FakeMastodonServer;
using test::FakeResponse;
using test::fixture_body;

// Body of the recorded home timeline, used as a supply of real posts by tests that build their own
// pages.
json home_page() {
  return fixture_body("test_home_tl", "GET", "/api/v1/timelines/home");
}

class MastodonAccountTest : public ::testing::Test {
 protected:
  // me_ and prefs_ must be set before make_account, which reads both.
  MastodonAccountTest() {
    me_ = fixture_body("test_verify_credentials", "GET", "/api/v1/accounts/verify_credentials");
    // prefs_ is optional so the Config can be built in place here; tests later set values on it
    // and expect the live account to see them.
    prefs_.emplace("Quelto/account0", true);
    account_ = make_account(server_.base_url());
  }

  // Takes the base URL as an argument so a test can point an account at a port nothing listens on;
  // the token and the 500 limit match what the assertions expect.
  std::unique_ptr<MastodonAccount> make_account(const std::string& base) {
    auto api = std::make_shared<MastodonClient>(http_, base, "secret-token");
    return std::make_unique<MastodonAccount>(nullptr, 0, api, me_, home_.config_folder() / "account0", 500,
                                             prefs_);
  }

  // The one request the call made.
  test::RecordedRequest only_request() {
    // Fails the test unless exactly one request was sent, clears the record, and returns an empty
    // request when none came, so later assertions fail instead of crashing.
    auto sent = server_.requests();
    EXPECT_EQ(sent.size(), 1u);
    server_.clear_requests();
    return sent.empty() ? test::RecordedRequest{} : sent.back();
  }

  test::TempHome home_;
  FakeMastodonServer server_;
  // Every request is expected to carry this User-Agent.
  std::shared_ptr<HttpClient> http_ = std::make_shared<HttpClient>(user_agent());
  json me_;
  std::optional<Config> prefs_;
  std::unique_ptr<MastodonAccount> account_;
};

TEST_F(MastodonAccountTest, ConstructionTakesTheSignedInUserAndDefaults) {
  ASSERT_TRUE(account_->me());
  EXPECT_EQ(account_->me()->id, "117020457910412882");
  EXPECT_EQ(account_->default_visibility, "public");
  EXPECT_EQ(account_->max_chars(), 500);
  EXPECT_TRUE(account_->supports_feature("scheduling"));
  EXPECT_TRUE(account_->supports_feature("cw"));
  EXPECT_FALSE(account_->supports_feature("reactions"));
  // get_timeline_marker is optional in the base class, so the Mastodon account must declare it.
  EXPECT_TRUE(account_->has_operation("get_timeline_marker"));
  EXPECT_TRUE(account_->user_cache);

  // A fresh account is built after each change because the default visibility is taken from the
  // user's JSON when the account is made; with no source it falls back to public.
  me_["source"]["privacy"] = "unlisted";
  EXPECT_EQ(make_account(server_.base_url())->default_visibility, "unlisted");
  me_.erase("source");
  EXPECT_EQ(make_account(server_.base_url())->default_visibility, "public");
}

TEST_F(MastodonAccountTest, RegisteredUnderMastodon) {
  auto kind = find_platform("mastodon");
  ASSERT_TRUE(kind);
  EXPECT_EQ(kind->capabilities.platform_name, "mastodon");
  PlatformArgs args;
  // The factory path: the Mastodon-specific pieces travel in args.network, and the 11000 given
  // there must win over the 500 default.
  args.confpath = home_.root();
  args.network =
      MastodonNetworkArgs{std::make_shared<MastodonClient>(http_, server_.base_url()), me_, 11000, {}, {}};
  auto made = kind->create(args);
  EXPECT_EQ(made->max_chars(), 11000);
  EXPECT_EQ(made->me()->id, "117020457910412882");
}

TEST_F(MastodonAccountTest, HomeTimelineSendsLimitPagingAndToken) {
  server_.load_fixture("test_home_tl");
  auto posts = account_->get_home_timeline(40, {{"max_id", "117020593473214477"}});
  ASSERT_EQ(posts.size(), 13u);
  EXPECT_EQ(posts[0]->id, "117020593473214477");
  auto sent = only_request();
  EXPECT_EQ(sent.method, "GET");
  EXPECT_EQ(sent.path, "/api/v1/timelines/home");
  // The query keeps limit first and then the caller's paging parameters, unchanged.
  EXPECT_EQ(sent.raw_query, "limit=40&max_id=117020593473214477");
  EXPECT_EQ(sent.headers.get("Authorization"), "Bearer secret-token");
  EXPECT_EQ(sent.headers.get("User-Agent"), "Quelto/0.5.0");
  // Authors went into the user cache.
  EXPECT_TRUE(account_->user_cache->lookup_by_id(posts[0]->account->id));
}

TEST_F(MastodonAccountTest, NotificationsLeaveMentionsOutUnlessAsked) {
  server_.on("GET", "/api/v1/notifications",
             FakeResponse::from_fixture("test_notifications", "GET", "/api/v1/notifications"));
  // By default one exclude_types[] entry for mention is appended after the caller's parameters;
  // the brackets show percent-encoded in the raw query.
  auto notifications = account_->get_notifications(40, {{"since_id", "19"}});
  ASSERT_EQ(notifications.size(), 1u);
  EXPECT_EQ(only_request().raw_query, "limit=40&since_id=19&exclude_types%5B%5D=mention");
  EXPECT_TRUE(account_->user_cache->lookup_by_id(notifications[0]->account->id));

  // Turning the preference on drops the exclusion on the next call, with no rebuild of the
  // account.
  prefs_->set("mentions_in_notifications", true);
  account_->get_notifications(40);
  auto sent = only_request();
  EXPECT_EQ(sent.raw_query, "limit=40");
  EXPECT_TRUE(sent.params("exclude_types[]").empty());
}

TEST_F(MastodonAccountTest, MentionsCarryTheNotificationId) {
  // The fixture holds only mentions; a follow notification with no status is put in front, and
  // get_mentions must leave it out.
  json page = fixture_body("test_notifications_mentions_only", "GET", "/api/v1/notifications");
  json follow = page[0];
  follow["id"] = "22";
  follow["type"] = "follow";
  follow.erase("status");
  page.insert(page.begin(), follow);
  server_.on("GET", "/api/v1/notifications", FakeResponse::json(page));
  // The returned post takes the notification's id 21 as both id and notification_id and keeps the
  // real status id in an extra, since the request goes to the notifications path and paging values
  // like max_id 30 are notification ids.
  auto posts = account_->get_mentions(20, {{"max_id", "30"}});
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]->id, "21");
  EXPECT_EQ(posts[0]->notification_id, "21");
  EXPECT_EQ(posts[0]->extras.get_text("_original_status_id"), "117020577157693549");
  auto sent = only_request();
  // Only mentions are asked of the server, through types[].
  EXPECT_EQ(sent.params("types[]"), std::vector<std::string>{"mention"});
  EXPECT_EQ(sent.param("limit"), "20");
  EXPECT_EQ(sent.param("max_id"), "30");
}

TEST_F(MastodonAccountTest, FavouritesPageByTheServersLinks) {
  json posts = home_page();
  // page(from, to, next) serves posts[from, to) and, when next is set, a Link header whose
  // rel="next" URL carries that opaque max_id.
  auto page = [&](int from, int to, std::optional<std::string> next) {
    FakeResponse r = FakeResponse::json(json(std::vector<json>(posts.begin() + from, posts.begin() + to)));
    if (next)
      r.headers.add("Link",
                    "<" + server_.base_url() + "/api/v1/favourites?max_id=" + *next + ">; rel=\"next\"");
    return r;
  };
  // Favourites page by an opaque id of the favourite, not by post ids.
  server_.on("GET", "/api/v1/favourites", [&](const test::RecordedRequest& r) {
    auto max_id = r.param("max_id");
    if (!max_id) return page(0, 5, "fav-p2");
    if (*max_id == "fav-p2") return page(5, 10, "fav-p3");
    if (*max_id == "fav-p3") return page(10, 13, std::nullopt);
    return FakeResponse::json(json::array());
  });
  // Walk: no max_id gives posts 0 to 4 and the link fav-p2; passing the last post's id as max_id
  // makes the account send fav-p2 instead, then fav-p3 for posts 10 to 12.
  auto first = account_->get_favourites(5);
  ASSERT_EQ(first.size(), 5u);
  EXPECT_EQ(only_request().raw_query, "limit=5");
  auto second = account_->get_favourites(5, {{"max_id", first.back()->id}});
  ASSERT_EQ(second.size(), 5u);
  EXPECT_EQ(second[0]->id, posts[5]["id"].get<std::string>());
  EXPECT_EQ(only_request().raw_query, "max_id=fav-p2") << "the next link, not the post id";
  auto third = account_->get_favourites(5, {{"max_id", second.back()->id}});
  ASSERT_EQ(third.size(), 3u);
  EXPECT_EQ(third[0]->id, posts[10]["id"].get<std::string>());
  only_request();
  // No further page.
  EXPECT_TRUE(account_->get_favourites(5, {{"max_id", third.back()->id}}).empty());
  EXPECT_TRUE(server_.requests().empty());

  // A refresh starts again; the next older page is page 2 again.
  account_->get_favourites(5);
  only_request();
  // Whatever max_id the caller gives, the stored next link from the refresh is followed, so page 2
  // comes back.
  auto again = account_->get_favourites(5, {{"max_id", "whatever"}});
  EXPECT_EQ(again[0]->id, posts[5]["id"].get<std::string>());
  only_request();
}

TEST_F(MastodonAccountTest, BookmarksWithNothingStoredSendTheMaxId) {
  // With no Link header stored from an earlier page, the caller's max_id is sent as given.
  server_.on("GET", "/api/v1/bookmarks", FakeResponse::json(json::array()));
  EXPECT_TRUE(account_->get_bookmarks(40).empty());
  only_request();
  account_->get_bookmarks(40, {{"max_id", "77"}});
  EXPECT_EQ(only_request().raw_query, "limit=40&max_id=77");
}

TEST_F(MastodonAccountTest, UserPostsListPinnedFirstOnce) {
  json page = home_page();
  // The pinned answer holds page[2], which also sits in the main page, to check that it appears
  // once, at the top.
  json pinned = json::array({page[2]});
  const std::string user = "117020565966271181";
  const std::string path = "/api/v1/accounts/" + user + "/statuses";
  server_.on("GET", path, [&](const test::RecordedRequest& r) {
    return FakeResponse::json(r.param("pinned") ? pinned : page);
  });
  // A first load sends the pinned request first with limit 20, then the main page with this filter
  // mapped to exclude_replies=true; page[2] leaves its place, so page[0] moves to index 1 while
  // page[3] stays at index 3 and the total stays 13.
  auto posts = account_->get_user_statuses(user, 40, {{"filter", "posts_no_replies"}});
  ASSERT_EQ(posts.size(), 13u);
  EXPECT_EQ(posts[0]->id, page[2]["id"].get<std::string>());
  EXPECT_EQ(posts[0]->extras.get_bool("_pinned"), true);
  EXPECT_EQ(posts[1]->id, page[0]["id"].get<std::string>());
  EXPECT_EQ(posts[3]->id, page[3]["id"].get<std::string>());
  EXPECT_FALSE(posts[1]->extras.get_bool("_pinned"));
  auto sent = server_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].raw_query, "pinned=true&limit=20");
  EXPECT_EQ(sent[1].raw_query, "limit=40&exclude_replies=true");
  server_.clear_requests();

  // A refresh carries no pinned posts; filters that the server has no
  // option for send none.
  account_->get_user_statuses(user, 40, {{"since_id", "1"}, {"filter", "posts_with_video"}});
  // posts_with_video maps to no server option, and since_id marks a refresh, so only limit and
  // since_id are sent.
  EXPECT_EQ(only_request().raw_query, "limit=40&since_id=1");

  // A failing pinned request still gives the page.
  server_.on("GET", path, [&](const test::RecordedRequest& r) {
    return r.param("pinned") ? FakeResponse::error(500, "boom") : FakeResponse::json(page);
  });
  // Here the filter is passed as its own argument; the pinned request fails with 500, but the
  // 13-post page is still returned, and posts_with_media becomes only_media=true.
  EXPECT_EQ(account_->get_user_statuses(user, 40, std::string("posts_with_media"), true, {}).size(), 13u);
  EXPECT_EQ(server_.requests().back().raw_query, "limit=40&only_media=true");
}

TEST_F(MastodonAccountTest, ScheduledPostsAreMarked) {
  server_.on("GET", "/api/v1/scheduled_statuses",
             FakeResponse::from_fixture("test_scheduled_status", "GET", "/api/v1/scheduled_statuses"));
  // A scheduled status has no post id or author yet, so id is empty and account is null, while the
  // schedule's own id and time go into extras.
  auto posts = account_->get_scheduled_statuses();
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0]->id, "");
  EXPECT_FALSE(posts[0]->account);
  EXPECT_EQ(posts[0]->text, "please ensure adequate headroom");
  EXPECT_EQ(posts[0]->content, "please ensure adequate headroom");
  EXPECT_EQ(posts[0]->extras.get_bool("_scheduled"), true);
  EXPECT_EQ(posts[0]->extras.get_text("_scheduled_id"), "1");
  EXPECT_EQ(posts[0]->extras.get_time("_scheduled_at"),
            mastodon::parse_datetime(json("4000-01-01T14:23:14.000Z")));
  EXPECT_EQ(only_request().path, "/api/v1/scheduled_statuses");

  // A failing scheduled read returns empty instead of throwing.
  server_.on("GET", "/api/v1/scheduled_statuses", FakeResponse::error(500, "boom"));
  EXPECT_TRUE(account_->get_scheduled_statuses().empty());
}

TEST_F(MastodonAccountTest, SingleReadsAndContext) {
  server_.load_fixture("test_status_context");
  auto context = account_->get_status_context("117020585487094447");
  EXPECT_TRUE(context.ancestors.empty());
  EXPECT_TRUE(context.descendants.empty());
  EXPECT_EQ(only_request().path, "/api/v1/statuses/117020585487094447/context");

  // A thread with only an ancestors key checks that a missing descendants key reads as empty.
  json thread = {{"ancestors", json::array({home_page()[1]})}};
  server_.on("GET", "/api/v1/statuses/5/context", FakeResponse::json(thread));
  context = account_->get_status_context("5");
  ASSERT_EQ(context.ancestors.size(), 1u);
  EXPECT_TRUE(context.descendants.empty());
  only_request();

  server_.load_fixture("test_status");
  EXPECT_EQ(account_->get_status("117020583223442465")->id, "117020583223442465");
  // An id the fake has no answer for gives null rather than throwing.
  EXPECT_FALSE(account_->get_status("404"));
  // An id never adds a path segment.
  EXPECT_FALSE(account_->get_status("1/../../accounts/2"));
  // The slashes in the id are percent-encoded, so the request stays on the single-status path.
  EXPECT_EQ(server_.last_request().raw_target, "/api/v1/statuses/1%2F..%2F..%2Faccounts%2F2");
}

TEST_F(MastodonAccountTest, MarkersReadAndSet) {
  server_.load_fixture("test_markers");
  // The marker read asks only for the home timeline and returns its last_read_id.
  EXPECT_EQ(account_->get_timeline_marker(), "117020574841135347");
  auto sent = only_request();
  EXPECT_EQ(sent.raw_query, "timeline%5B%5D=home");
  EXPECT_TRUE(account_->set_timeline_marker("home", "117020574841135347"));
  sent = only_request();
  EXPECT_EQ(sent.method, "POST");
  // The write sends a JSON body keyed by timeline name, with a JSON content type.
  EXPECT_EQ(sent.json_body(), json::parse(R"({"home":{"last_read_id":"117020574841135347"}})"));
  EXPECT_EQ(sent.headers.get("Content-Type"), "application/json");

  // An answer without a home entry gives no marker, and a failed write gives false rather than
  // throwing.
  server_.on("GET", "/api/v1/markers", FakeResponse::json(json::object()));
  EXPECT_FALSE(account_->get_timeline_marker());
  server_.on("POST", "/api/v1/markers", FakeResponse::error(500, "boom"));
  EXPECT_FALSE(account_->set_timeline_marker("home", "1"));
}

TEST_F(MastodonAccountTest, SearchesSendOnlyWhatPagesThem) {
  server_.on("GET", "/api/v2/search", FakeResponse::json({{"statuses", json::array({home_page()[0]})}}));
  // since_id and an empty max_id are dropped, since only a non-empty max_id pages a search, so
  // this query holds q, type and limit only, with # encoded as %23.
  EXPECT_EQ(account_->search_statuses("#cats", 40, {{"since_id", "9"}, {"max_id", ""}}).size(), 1u);
  EXPECT_EQ(only_request().raw_query, "q=%23cats&type=statuses&limit=40");
  account_->search_statuses("cats", 40, {{"max_id", "8"}});
  EXPECT_EQ(only_request().raw_query, "q=cats&type=statuses&limit=40&max_id=8");
  // An answer without a statuses key gives an empty list.
  server_.on("GET", "/api/v2/search", FakeResponse::json({{"accounts", json::array()}}));
  EXPECT_TRUE(account_->search_statuses("cats").empty());
  only_request();

  server_.on("GET", "/api/v1/accounts/search", FakeResponse::json(json::array()));
  // The user lookup searches with limit 1; an empty result is null, but a server error is thrown.
  EXPECT_FALSE(account_->lookup_user_by_name("nobody"));
  EXPECT_EQ(only_request().raw_query, "q=nobody&limit=1");
  server_.on("GET", "/api/v1/accounts/search", FakeResponse::error(503, "down"));
  EXPECT_THROW(account_->lookup_user_by_name("nobody"), HttpError);
}

TEST_F(MastodonAccountTest, FailuresRaiseOrBecomeEmptyAsEachReadSays) {
  // Timeline-style reads throw: a 500 becomes HttpError, and a rate-limit answer becomes
  // RateLimited, carrying the reset both as text and parsed.
  server_.on("GET", "/api/v1/timelines/home", FakeResponse::error(500, "We're sorry"));
  server_.on("GET", "/api/v1/notifications", FakeResponse::rate_limited("2026-08-01T15:00:00.000Z"));
  EXPECT_THROW(account_->get_home_timeline(), HttpError);
  try {
    account_->get_notifications();
    FAIL() << "no failure";
  } catch (const RateLimited& e) {
    EXPECT_EQ(e.reset(), "2026-08-01T15:00:00.000Z");
    EXPECT_TRUE(e.reset_time());
  }
  // Single-post and pinned reads turn the same kind of failure into null or empty.
  server_.on("GET", "/api/v1/statuses/1", FakeResponse::error(500, "boom"));
  EXPECT_FALSE(account_->get_status("1"));
  EXPECT_TRUE(account_->get_pinned_statuses().empty());

  // A fake server is started and destroyed to get a port that nothing listens on, so connecting to
  // it fails.
  int closed_port;
  {
    FakeMastodonServer gone;
    closed_port = gone.port();
  }
  auto offline = make_account("http://127.0.0.1:" + std::to_string(closed_port));
  // Connection failures throw NetworkError from the main timeline and mention reads, while the
  // other reads return their empty values.
  EXPECT_THROW(offline->get_home_timeline(), NetworkError);
  EXPECT_THROW(offline->get_mentions(), NetworkError);
  EXPECT_FALSE(offline->get_user("1"));
  EXPECT_TRUE(offline->get_scheduled_statuses().empty());
  auto context = offline->get_status_context("1");
  EXPECT_TRUE(context.ancestors.empty() && context.descendants.empty());
  EXPECT_FALSE(offline->get_timeline_marker());
  EXPECT_FALSE(offline->set_timeline_marker("home", "1"));
}

TEST_F(MastodonAccountTest, OtherTimelinesAskTheirOwnPaths) {
  server_.on("GET", "/api/v1/timelines/public",
             FakeResponse::from_fixture("test_public_tl", "GET", "/api/v1/timelines/public"));
  server_.on("GET", "/api/v1/timelines/list/6",
             FakeResponse::from_fixture("test_list_timeline", "GET", "/api/v1/timelines/list/6"));
  server_.on("GET", "/api/v1/conversations",
             FakeResponse::json(fixture_body("test_conversations", "GET", "/api/v1/conversations/")));
  // The local timeline is read from the public path, with local=true placed before limit.
  EXPECT_EQ(account_->get_local_timeline(20).size(), 8u);
  EXPECT_EQ(only_request().raw_query, "local=true&limit=20");
  EXPECT_EQ(account_->get_public_timeline(20).size(), 8u);
  EXPECT_EQ(only_request().raw_query, "limit=20");
  EXPECT_EQ(account_->get_list_timeline("6", 40).size(), 7u);
  EXPECT_EQ(only_request().path, "/api/v1/timelines/list/6");
  EXPECT_EQ(account_->get_conversations(40).size(), 2u);
  only_request();
}

// The client drops a trailing slash from its base URL, and refuses a next link that points at
// another host without sending any request.
TEST(MastodonClientTest, NextLinksToAnotherServerAreRefused) {
  FakeMastodonServer server;
  auto http = std::make_shared<HttpClient>(user_agent());
  MastodonClient client(http, server.base_url() + "/", "token");
  EXPECT_EQ(client.base_url(), server.base_url());
  MastodonPage page;
  page.next_url = "http://127.0.0.2:1/api/v1/favourites?max_id=1";
  EXPECT_THROW(client.next_page(page), InvalidResponse);
  EXPECT_TRUE(server.requests().empty());
  // to_query turns JSON values into text: booleans and large integers as strings, null dropped,
  // and arrays repeated under the name with [] appended.
  EXPECT_EQ(to_query({{"a", true}, {"b", 117020457910412882ULL}, {"c", nullptr}, {"types", {"x", "y"}}}),
            (QueryParams{{"a", "true"}, {"b", "117020457910412882"}, {"types[]", "x"}, {"types[]", "y"}}));
}

}  // namespace
}  // namespace quelto
