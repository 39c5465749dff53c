// Thread timelines, load here and the load-all loops of a signed-in
// Mastodon account against the fake server.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "net/rate_limit.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/account_test_base.h"
#include "support/fake_pacing_clock.h"

namespace quelto {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// The recorded thread: a post with one post above it and one reply.
constexpr const char* kAncestor = "110446983178245440";
constexpr const char* kMiddle = "110446983926957470";
constexpr const char* kReply = "110446984249325790";

const json& recorded_context() {
  return test::fixture_body("test_entity_context", "GET",
                            std::string("/api/v1/statuses/") + kMiddle + "/context");
}

// The post in the middle of the recorded thread, made from its recorded
// reply (same author and server), since the recording holds only the
// posts around it.
json middle_post() {
  json post = recorded_context()["descendants"][0];
  post["id"] = kMiddle;
  post["in_reply_to_id"] = kAncestor;
  post["content"] = "<p>the middle</p>";
  return post;
}

// A recorded home post with another id, text and parent.
json numbered(long long id, std::optional<long long> parent = std::nullopt) {
  static const json kTemplate = test::fixture_body("test_home_tl", "GET", "/api/v1/timelines/home")[0];
  json post = kTemplate;
  post["id"] = std::to_string(id);
  post["uri"] = "http://localhost:3000/statuses/" + std::to_string(id);
  post["url"] = "http://localhost:3000/@x/" + std::to_string(id);
  post["content"] = "<p>post " + std::to_string(id) + "</p>";
  post["reblog"] = nullptr;
  post["in_reply_to_id"] = parent ? json(std::to_string(*parent)) : json(nullptr);
  return post;
}

std::vector<std::string> ids_of(const Timeline& tl) {
  std::vector<std::string> ids;
  for (const auto& item : tl.items_snapshot()) ids.push_back(item_key(item));
  return ids;
}

std::vector<std::string> id_range(long long from, long long down_to) {
  std::vector<std::string> ids;
  for (long long id = from; id >= down_to; --id) ids.push_back(std::to_string(id));
  return ids;
}

// A home timeline of numbered posts as a Mastodon server pages it: newest
// first, `since_id` and `max_id` exclusive, a Link header to the next and
// previous pages. Answers may be replaced one by one (by request number).
class PagedHome {
 public:
  explicit PagedHome(test::FakeMastodonServer& server) : server_(server) {}

  void show(long long newest, long long oldest) {
    std::lock_guard lock(mutex_);
    newest_ = newest;
    oldest_ = oldest;
  }
  // Odd posts come as boosts (of a post of their own).
  void boost_odd_posts() { boosts_ = true; }
  void replace(int request_number, test::FakeResponse response) {
    std::lock_guard lock(mutex_);
    replaced_[request_number] = std::move(response);
  }
  void serve() {
    server_.on("GET", "/api/v1/timelines/home", [this](const test::RecordedRequest& request) {
      std::lock_guard lock(mutex_);
      const int number = ++requests_;
      if (auto it = replaced_.find(number); it != replaced_.end()) return it->second;
      long long top = newest_;
      long long bottom = oldest_;
      if (auto max_id = request.param("max_id")) top = std::min(top, std::stoll(*max_id) - 1);
      if (auto since = request.param("since_id")) bottom = std::max(bottom, std::stoll(*since) + 1);
      const int limit = std::stoi(request.param("limit").value_or("40"));
      json page = json::array();
      // Above since_id a server gives the newest posts.
      for (long long id = top; id >= bottom && static_cast<int>(page.size()) < limit; --id) {
        json post = numbered(id);
        if (boosts_ && id % 2 == 1) post["reblog"] = numbered(id + 100000);
        page.push_back(std::move(post));
      }
      auto response = test::FakeResponse::json(page);
      if (!page.empty()) {
        const std::string base = server_.base_url() + "/api/v1/timelines/home";
        response.headers.add(
            "Link", "<" + base + "?max_id=" + page.back()["id"].get<std::string>() + ">; rel=\"next\", <" +
                        base + "?min_id=" + page.front()["id"].get<std::string>() + ">; rel=\"prev\"");
      }
      response.headers.add("X-RateLimit-Limit", "300");
      response.headers.add("X-RateLimit-Remaining", "200");
      return response;
    });
  }
  int requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  test::FakeMastodonServer& server_;
  std::mutex mutex_;
  long long newest_ = 0;
  long long oldest_ = 1;
  int requests_ = 0;
  bool boosts_ = false;
  std::map<int, test::FakeResponse> replaced_;
};

class ThreadTimelines : public test::AccountTestBase {
 protected:
  std::shared_ptr<Timeline> home_of(AccountSession& account) {
    auto home = account.get_timeline_by_type(TimelineType::home);
    EXPECT_TRUE(test::wait_until([&] { return !home->is_initial() && !home->is_loading(); }));
    home->wait_idle();
    return home;
  }
  // Opens the thread of a post through the window's command and waits for
  // it to be built.
  std::shared_ptr<Timeline> open_thread(AccountSession& account, const StatusPtr& post) {
    account.open_conversation(post);
    auto tl = account.timelines_snapshot().back();
    EXPECT_EQ(tl->type, TimelineType::conversation);
    EXPECT_TRUE(test::wait_until([&] { return !tl->is_initial(); }));
    tl->wait_idle();
    return tl;
  }
  std::vector<std::string> said_with(const std::string& beginning) {
    std::vector<std::string> found;
    for (const auto& text : speech_->texts())
      if (text.starts_with(beginning)) found.push_back(text);
    return found;
  }
};

TEST_F(ThreadTimelines, AThreadShowsTheRecordedContextAroundThePostWithTheCursorOnIt) {
  server_.on("GET", std::string("/api/v1/statuses/") + kMiddle + "/context",
             test::FakeResponse::from_fixture("test_entity_context", "GET",
                                              std::string("/api/v1/statuses/") + kMiddle + "/context"));
  auto account = open();
  StatusPtr post = mastodon_status_to_universal(middle_post());

  // Straight, from a boost of it, and from a mention whose item carries
  // the notification's id: always the post's own thread, cursor on it.
  json boost = numbered(900);
  boost["reblog"] = middle_post();
  StatusPtr mention = mastodon_status_to_universal(middle_post());
  mention->extras.set(mark::kOriginalStatusId, std::string(kMiddle));
  mention->id = "5550001";
  for (const StatusPtr& from : {post, mastodon_status_to_universal(boost), mention}) {
    server_.clear_requests();
    auto tl = open_thread(*account, from);
    EXPECT_THAT(server_.requests_to("GET", std::string("/api/v1/statuses/") + kMiddle + "/context"),
                ::testing::SizeIs(1));
    auto ids = ids_of(*tl);
    ASSERT_EQ(ids.size(), 3u);
    EXPECT_EQ(ids[0], kAncestor);
    EXPECT_EQ(ids[2], kReply);
    EXPECT_EQ(tl->index_snapshot(), 1);
    EXPECT_EQ(tl->name, "Conversation with " + post->account->display_name);
    EXPECT_TRUE(tl->removable);
  }
  auto played = sounds();
  EXPECT_EQ(std::count(played.begin(), played.end(), "search"), 3);
  EXPECT_EQ(std::count(played.begin(), played.end(), "open"), 3);
}

TEST_F(ThreadTimelines, AnEmptyContextFallsBackToTheRepliesAboveThePost) {
  // The server answers the recorded empty context; the parents are read
  // one by one.
  server_.on("GET", "/api/v1/statuses/103/context",
             test::FakeResponse::from_fixture("test_status_context", "GET",
                                              "/api/v1/statuses/117020585487094447/context"));
  server_.on("GET", "/api/v1/statuses/102", test::FakeResponse::json(numbered(102, 101)));
  server_.on("GET", "/api/v1/statuses/101", test::FakeResponse::json(numbered(101)));
  auto account = open();
  auto tl = open_thread(*account, mastodon_status_to_universal(numbered(103, 102)));
  EXPECT_THAT(ids_of(*tl), ElementsAre("101", "102", "103"));
  EXPECT_EQ(tl->index_snapshot(), 2);

  // A parent that cannot be read (no such post here) ends the chain at the
  // highest one found.
  server_.on("GET", "/api/v1/statuses/106/context",
             test::FakeResponse::json({{"ancestors", json::array()}, {"descendants", json::array()}}));
  server_.on("GET", "/api/v1/statuses/105", test::FakeResponse::json(numbered(105, 104)));
  auto broken = open_thread(*account, mastodon_status_to_universal(numbered(106, 105)));
  EXPECT_THAT(ids_of(*broken), ElementsAre("105", "106"));
  EXPECT_EQ(broken->index_snapshot(), 1);
  EXPECT_EQ(server_.requests_to("GET", "/api/v1/statuses/104").size(), 1u);
}

TEST_F(ThreadTimelines, APostOfAnotherServerHasItsThreadReadThere) {
  auto account = open();
  const std::string other = server_.base_url();  // the fake server plays the other server too
  const std::string domain = other.substr(other.find("://") + 3);
  auto remote_post = [&](long long id, std::optional<long long> parent) {
    json post = numbered(id, parent);
    post["account"]["acct"] = "local_user";
    return post;
  };
  server_.on("GET", "/api/v1/statuses/202/context",
             test::FakeResponse::json({{"ancestors", json::array()}, {"descendants", json::array()}}));
  server_.on("GET", "/api/v1/statuses/201", test::FakeResponse::json(remote_post(201, std::nullopt)));
  StatusPtr post = mastodon_status_to_universal(remote_post(202, 201));
  post->extras.set(mark::kInstanceUrl, other);
  auto tl = open_thread(*account, post);
  EXPECT_THAT(ids_of(*tl), ElementsAre("201", "202"));
  EXPECT_EQ(tl->index_snapshot(), 1);
  auto parent = item_status(tl->items_snapshot()[0]);
  EXPECT_EQ(parent->account->acct, "local_user@" + domain);
  EXPECT_EQ(parent->extras.get_text(mark::kInstanceUrl), other);
  // The thread and the parent were asked for without the account's token:
  // through the other server's client, which carries none.
  auto asked = server_.requests_to("GET", "/api/v1/statuses/202/context");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_FALSE(asked[0].headers.find("Authorization").has_value());
  auto parent_read = server_.requests_to("GET", "/api/v1/statuses/201");
  ASSERT_EQ(parent_read.size(), 1u);
  EXPECT_FALSE(parent_read[0].headers.find("Authorization").has_value());
}

TEST_F(ThreadTimelines, RefreshKeepsTheCursorWithinTheThreadAndOlderPagesAreRefused) {
  json context = {{"ancestors", json::array({numbered(301), numbered(302, 301)})},
                  {"descendants", json::array()}};
  for (long long id = 304; id <= 308; ++id) context["descendants"].push_back(numbered(id, id - 1));
  server_.on("GET", "/api/v1/statuses/303/context", test::FakeResponse::json(context));
  auto account = open_settled();
  auto tl = open_thread(*account, mastodon_status_to_universal(numbered(303, 302)));
  ASSERT_EQ(tl->size(), 8u);
  tl->select(6, false);
  // Two replies were deleted on the server: the cursor stays at 6 or the
  // last item, whichever is smaller.
  context["descendants"].erase(context["descendants"].end() - 2, context["descendants"].end());
  server_.on("GET", "/api/v1/statuses/303/context", test::FakeResponse::json(context));
  EXPECT_EQ(tl->load(false, true), std::optional<bool>(true));
  EXPECT_EQ(tl->size(), 6u);
  EXPECT_EQ(tl->index_snapshot(), 5);
  EXPECT_THAT(said_with("Refreshed"), ::testing::SizeIs(1));

  server_.clear_requests();
  EXPECT_EQ(tl->load(true), std::optional<bool>(false));
  EXPECT_TRUE(server_.requests().empty());
  tl->load_here(true);
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_THAT(said_with("Loading posts here is not possible"), ::testing::SizeIs(1));
}

TEST_F(ThreadTimelines, LoadAllPreviousReadsTheWholeHistoryOnceAndInOrderThroughARateLimit) {
  test::ScopedPacingClock clock;
  PagedHome home(server_);
  home.show(340, 1);
  // Half way the server refuses once and names its pause; one answer
  // later it says the budget is spent until a reset.
  auto refused = test::FakeResponse::error(429, "Too many requests");
  refused.headers.add("Retry-After", "30");
  home.replace(5, refused);
  home.serve();
  app_.prefs->set("load_all_previous", true);
  auto account = open();
  auto home_tl = home_of(*account);
  ASSERT_EQ(home_tl->size(), 40u);

  home_tl->older_command();
  ASSERT_TRUE(test::wait_until([&] { return !said_with("Timeline fully loaded").empty(); }));
  home_tl->wait_idle();

  EXPECT_THAT(ids_of(*home_tl), ElementsAreArray(id_range(340, 1)));
  EXPECT_THAT(said_with("Timeline fully loaded"),
              ElementsAre("Timeline fully loaded. 300 posts loaded in total."));
  // The pause was waited out, not failed on, and said once.
  EXPECT_THAT(said_with("Rate limited, waiting"), ElementsAre("Rate limited, waiting 30 seconds"));
  EXPECT_THAT(clock->waits(), ::testing::Contains(std::chrono::milliseconds(30000)));
  EXPECT_THAT(said_with("Stopped loading"), ::testing::IsEmpty());
  // Each page was asked for below the oldest post the timeline held.
  std::vector<std::string> max_ids;
  for (const auto& request : server_.requests_to("GET", "/api/v1/timelines/home"))
    if (auto max_id = request.param("max_id")) max_ids.push_back(*max_id);
  EXPECT_EQ(max_ids.front(), "301");
  EXPECT_EQ(max_ids.back(), "1");
  EXPECT_FALSE(home_tl->loading_all_active());
}

TEST_F(ThreadTimelines, ASpentRequestBudgetIsWaitedForBeforeTheNextPage) {
  test::ScopedPacingClock clock;
  PagedHome home(server_);
  home.show(100, 1);
  home.serve();
  auto account = open();
  auto home_tl = home_of(*account);
  // The next answer says no request is left for 20 seconds.
  server_.clear_requests();
  const auto reset = clock->now() + std::chrono::seconds(20);
  const std::time_t reset_time = std::chrono::system_clock::to_time_t(reset);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S.000Z", std::gmtime(&reset_time));
  json page = json::array();
  for (long long id = 60; id >= 21; --id) page.push_back(numbered(id));
  auto spent = test::FakeResponse::json(page);
  spent.headers.add("X-RateLimit-Remaining", "0");
  spent.headers.add("X-RateLimit-Reset", text);
  home.replace(2, spent);
  home_tl->load_all_previous();
  EXPECT_THAT(ids_of(*home_tl), ElementsAreArray(id_range(100, 1)));
  EXPECT_THAT(clock->waits(), ::testing::Contains(std::chrono::milliseconds(20000)));
  EXPECT_THAT(said_with("Rate limited, waiting"), ElementsAre("Rate limited, waiting 20 seconds"));
}

TEST_F(ThreadTimelines, StoppingALoadAllHalfWayEndsItAfterThePassAndSaysTheTotal) {
  PagedHome home(server_);
  home.show(400, 1);
  home.serve();
  auto account = open();
  auto home_tl = home_of(*account);
  app_.prefs->set("load_all_previous", true);
  // Three passes go through; the wait after the third holds.
  sleeper_.set_budget("load all", 2);
  home_tl->older_command();
  ASSERT_TRUE(sleeper_.wait_for_waits("load all", 3));
  // The command again while the loop runs stops it instead.
  home_tl->load_here_command();
  home_tl->wait_idle();
  EXPECT_THAT(said_with("Loading stopped"), ElementsAre("Loading stopped. 120 posts loaded."));
  EXPECT_THAT(ids_of(*home_tl), ElementsAreArray(id_range(400, 241)));
  EXPECT_FALSE(home_tl->loading_all_active());
}

TEST_F(ThreadTimelines, LoadAllHereClosesAHoleOfThreePagesAndEndsOnTheOldestLoadedPost) {
  PagedHome home(server_);
  home.show(150, 111);
  home.serve();
  auto account = open();
  auto home_tl = home_of(*account);
  // More than a page arrived: the refresh brings the newest 40 and leaves
  // a hole of 110 posts below them.
  home.show(300, 1);
  home_tl->load();
  ASSERT_EQ(home_tl->size(), 80u);
  ASSERT_TRUE(home_tl->select(39));  // on 261, the oldest of the newest block
  server_.clear_requests();

  home_tl->load_all_here();

  std::vector<std::string> expected = id_range(300, 111);
  EXPECT_THAT(ids_of(*home_tl), ElementsAreArray(expected));
  std::vector<std::string> max_ids;
  for (const auto& request : server_.requests_to("GET", "/api/v1/timelines/home"))
    max_ids.push_back(request.param("max_id").value_or("(none)"));
  EXPECT_THAT(max_ids, ElementsAre("261", "221", "181"));
  EXPECT_THAT(said_with("Gap filled"), ElementsAre("Gap filled. 110 posts loaded in total."));
  EXPECT_THAT(said_with("Nothing more to load"), ::testing::SizeIs(1));
  EXPECT_EQ(item_key(*home_tl->current_item()), "151");
}

TEST_F(ThreadTimelines, ALoadHereFillsTheGapBelowTheCursorUpToTheKnownPosts) {
  PagedHome home(server_);
  home.show(240, 201);
  home.serve();
  auto account = open();
  auto home_tl = home_of(*account);
  home.show(300, 1);
  home_tl->load();  // 300..261 above 240..201: a hole of 20
  ASSERT_TRUE(home_tl->select(39));
  auto result = home_tl->load_here(true);
  EXPECT_EQ(result.count, 20);
  EXPECT_TRUE(result.found_existing);
  EXPECT_THAT(ids_of(*home_tl), ElementsAreArray(id_range(300, 201)));
  EXPECT_THAT(said_with("Gap filled"), ElementsAre("Gap filled, 20 posts loaded"));
  EXPECT_THAT(said_with("Nothing more to load"), ::testing::SizeIs(1));
  EXPECT_EQ(item_key(*home_tl->current_item()), "241");

  // Now nothing lies between the cursor and the known posts.
  ASSERT_TRUE(home_tl->select(0));
  result = home_tl->load_here(true);
  EXPECT_EQ(result.count, 0);
  EXPECT_TRUE(result.found_existing);
  EXPECT_THAT(said_with("Gap filled, no new posts"), ::testing::SizeIs(1));
}

TEST_F(ThreadTimelines, InReversedOrderLoadHereFillsAboveTheAnchorOldestOnTop) {
  app_.prefs->set("reversed", true);
  PagedHome home(server_);
  home.show(240, 201);
  home.serve();
  auto account = open();
  auto home_tl = home_of(*account);
  home.show(300, 1);
  home_tl->load();
  auto oldest_first = id_range(300, 201);
  std::reverse(oldest_first.begin(), oldest_first.end());
  ASSERT_TRUE(home_tl->select(40));  // on 261, above it 240
  ASSERT_EQ(item_key(*home_tl->current_item()), "261");
  home_tl->load_here(true);
  EXPECT_THAT(ids_of(*home_tl), ElementsAreArray(oldest_first));
  EXPECT_EQ(item_key(*home_tl->current_item()), "241");
}

TEST_F(ThreadTimelines, WithALocalFilterTheShownPostsOfALoadHereFormOneBlockBelowTheAnchor) {
  PagedHome home(server_);
  home.boost_odd_posts();
  home.show(240, 201);
  home.serve();
  auto account = open();
  auto home_tl = home_of(*account);
  home.show(300, 1);
  home_tl->update_kwargs["limit"] = 39;
  home_tl->load();  // 300..262 above 240..201
  TimelineFilterSettings no_boosts;
  no_boosts.boosts = false;
  home_tl->apply_filter(no_boosts);
  auto shown = ids_of(*home_tl);
  const auto at = std::find(shown.begin(), shown.end(), "262") - shown.begin();
  ASSERT_TRUE(home_tl->select(static_cast<int>(at)));
  home_tl->load_here(false);
  std::vector<std::string> evens;
  for (long long id = 300; id >= 201; id -= 2) evens.push_back(std::to_string(id));
  EXPECT_THAT(ids_of(*home_tl), ElementsAreArray(evens));
  // Every post, hidden ones too, is kept in display order.
  std::vector<std::string> all;
  const auto everything = home_tl->unfiltered_snapshot();
  ASSERT_TRUE(everything.has_value());
  for (const auto& item : *everything) all.push_back(item_key(item));
  EXPECT_THAT(all, ElementsAreArray(id_range(300, 201)));
}

TEST_F(ThreadTimelines, AFailedPassStopsTheLoopWithTheFailureNeverAsAFilledGap) {
  PagedHome home(server_);
  home.show(150, 111);
  home.serve();
  auto account = open();
  auto home_tl = home_of(*account);
  home.show(300, 1);
  home_tl->load();
  ASSERT_TRUE(home_tl->select(39));
  home.replace(home.requests() + 2, test::FakeResponse::error(500, "Something broke"));
  home_tl->load_all_here();
  auto stopped = said_with("Stopped loading: ");
  ASSERT_EQ(stopped.size(), 1u);
  EXPECT_THAT(stopped[0], ::testing::HasSubstr("Something broke"));
  EXPECT_THAT(said_with("Gap filled"), ::testing::IsEmpty());
  // The first pass's posts stay, and the cursor ends on the oldest of them.
  EXPECT_EQ(home_tl->size(), 120u);
  EXPECT_EQ(item_key(*home_tl->current_item()), "221");
}

}  // namespace
}  // namespace quelto
