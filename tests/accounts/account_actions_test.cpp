// What a signed-in Mastodon account does on the server for the windows,
// against the fake server: the forwarders, the handle resolution of the
// user actions, the user lists and the relationship lists built on them.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "models/status.h"
#include "net/errors.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/account_test_base.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using test::fixture_body;
using test::RecordedRequest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// The signed-in user's own followers and following paths are built from this id, which the
// relationship and haven't-posted tests serve.
constexpr const char* kMe = "117020617404561855";  // the signed-in user (AccountTestBase)

// Each test starts with an account opened against the fake server, its first loads done and its
// records of speech and requests empty.
class AccountActions : public test::AccountTestBase {
 protected:
  void SetUp() override {
    AccountTestBase::SetUp();
    // No user stream: only the requests of the test reach the server once
    // the first loads are over (the refresh thread waits on the sleeper).
    app_.prefs->set("streaming", false);
    // Every first load's worker has ended, its "ready" sound included.
    account_ = open_settled();
    // Cleared after opening so the speech and request counts below hold only what the test's own
    // calls caused, not the first loads.
    speech_->clear();
    server_.clear_requests();
  }

  // A user of the recorded search answer with another id and handle.
  static json user(const std::string& id, const std::string& acct = {}) {
    // The first recorded search user serves as a template so the rest of the record keeps the
    // server's shape; only id and handle change.
    json u = fixture_body("test_account_search", "GET", "/api/v1/accounts/search")[0];
    u["id"] = id;
    // Username and acct both get the handle; with none given it is "user" plus the id, so
    // user("100") has the handle "user100".
    u["acct"] = u["username"] = acct.empty() ? "user" + id : acct;
    return u;
  }

  // Answers a user search with the recorded users whose handle is the query.
  void serve_user_search() {
    // Matches the query against acct exactly, so "admin2" finds one recorded user and "nobody"
    // finds none, which tells a resolved handle from an unknown one.
    server_.on("GET", "/api/v1/accounts/search", [](const RecordedRequest& r) {
      json found = json::array();
      for (const auto& u : fixture_body("test_account_search", "GET", "/api/v1/accounts/search"))
        if (u["acct"] == r.param("q").value_or("")) found.push_back(u);
      return FakeResponse::json(found);
    });
  }

  // Reduces users to their ids so whole lists can be compared in order with ElementsAre.
  static std::vector<std::string> ids(const std::vector<UserPtr>& users) {
    std::vector<std::string> out;
    for (const auto& u : users) out.push_back(u->id);
    return out;
  }

  std::shared_ptr<AccountSession> account_;
};

// --- posts --------------------------------------------------------------------

TEST_F(AccountActions, PostSendsItsArgumentsAndAFailureIsSpokenAndGivesNothing) {
  // The recorded answer is served whatever the body, so the id checked below comes from the
  // fixture, not from the text sent.
  server_.on("POST", "/api/v1/statuses",
             FakeResponse::from_fixture("test_status_post_with_quote", "POST", "/api/v1/statuses"));
  // The positional arguments are the reply-to id, visibility and spoiler text; the map adds
  // further body fields such as language.
  auto made = account_->post("Toot!", std::string("5"), std::string("private"), std::string("careful"),
                             {{"language", "en"}});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->id, "117020582917124092");
  // Compared as parsed JSON: key order does not matter, but any missing or extra field fails.
  EXPECT_EQ(server_.last_request().json_body(), json::parse(R"({"status": "Toot!", "in_reply_to_id": "5",
      "visibility": "private", "spoiler_text": "careful", "language": "en"})"));
  EXPECT_THAT(speech_->texts(), IsEmpty());

  // A 422 with a message: post gives nothing, and the server's text is spoken once without
  // interrupting.
  server_.on("POST", "/api/v1/statuses", FakeResponse::error(422, "Validation failed: Text can't be blank"));
  EXPECT_FALSE(account_->post(""));
  ASSERT_EQ(speech_->said().size(), 1u);
  EXPECT_THAT(speech_->said()[0].text, HasSubstr("Validation failed: Text can't be blank"));
  EXPECT_FALSE(speech_->said()[0].interrupt);
  // The Mastodon backend reports nothing itself: the spoken text is all.
  EXPECT_THAT(app_.errors(), IsEmpty());
}

TEST_F(AccountActions, QuoteAndEditPassTheirArgumentsOn) {
  // The first recorded answer is the quoted post; the second, index 1, is served as the new post,
  // whose quote must point back to it.
  auto quoted = mastodon_status_to_universal(
      fixture_body("test_status_post_with_quote", "POST", "/api/v1/statuses", 0));
  server_.on("POST", "/api/v1/statuses",
             FakeResponse::from_fixture("test_status_post_with_quote", "POST", "/api/v1/statuses", 1));
  auto made = account_->quote(*quoted, "yoooooooo", std::string("unlisted"), std::string("en"));
  ASSERT_TRUE(made && made->quote);
  EXPECT_EQ(made->quote->id, quoted->id);
  EXPECT_EQ(server_.last_request().json_body(), json::parse(R"({"status": "yoooooooo",
      "visibility": "unlisted", "language": "en", "quoted_status_id": "117020582917124092"})"));
  // A single request: quoting needs no extra look-up of the quoted post.
  EXPECT_EQ(server_.requests().size(), 1u);

  const std::string id = "117020586180926938";
  server_.on("PUT", "/api/v1/statuses/" + id,
             FakeResponse::from_fixture("test_status_edit", "PUT", "/api/v1/statuses/" + id));
  auto edited = account_->edit(id, "Kate", std::string("direct"), std::string("editors"),
                               std::vector<std::string>{"m1"}, std::string("de"));
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->id, id);
  // An edit changes neither visibility nor language.
  EXPECT_EQ(server_.last_request().json_body(),
            json::parse(R"({"status": "Kate", "spoiler_text": "editors", "media_ids": ["m1"]})"));

  // Unlike post, edit lets the server failure escape as HttpError instead of giving nothing.
  server_.on("PUT", "/api/v1/statuses/" + id, FakeResponse::error(500, "down"));
  EXPECT_THROW(account_->edit(id, "Kate"), HttpError);
}

TEST_F(AccountActions, ActionsOnPostsAndRequestsReachTheirServerCalls) {
  // Each case names the member to call, the path it must POST to and, when it has a recorded
  // answer, the fixture and the path it was recorded under; failure_raises marks calls whose
  // server error throws instead of returning false.
  struct Case {
    const char* name;
    bool (AccountSession::*call)(const std::string&);
    std::string id;
    std::string path;
    const char* fixture;
    std::string recorded_path;
    bool failure_raises;
  };
  const std::string post = "117020586019094258";
  const std::string muted = "117020586085629868";
  const std::string asker = "117020565693913441";
  const std::vector<Case> cases = {
      {"boost", &AccountSession::boost, post, "/api/v1/statuses/" + post + "/reblog",
       "test_status_reblog_unreblog", "/api/v1/statuses/" + post + "/reblog", false},
      {"unboost", &AccountSession::unboost, post, "/api/v1/statuses/" + post + "/unreblog",
       "test_status_reblog_unreblog", "/api/v1/statuses/" + post + "/unreblog", false},
      {"favourite", &AccountSession::favourite, "8", "/api/v1/statuses/8/favourite", nullptr, "", false},
      {"unfavourite", &AccountSession::unfavourite, "8", "/api/v1/statuses/8/unfavourite", nullptr, "",
       false},
      {"mute conversation", &AccountSession::mute_conversation, muted, "/api/v1/statuses/" + muted + "/mute",
       "test_status_mute_unmute", "/api/v1/statuses/" + muted + "/mute", true},
      {"unmute conversation", &AccountSession::unmute_conversation, muted,
       "/api/v1/statuses/" + muted + "/unmute", "test_status_mute_unmute",
       "/api/v1/statuses/" + muted + "/unmute", true},
      {"accept", &AccountSession::accept_follow_request, asker,
       "/api/v1/follow_requests/" + asker + "/authorize", "test_follow_request_authorize",
       "/api/v1/follow_requests/" + asker + "/authorize", false},
      {"reject", &AccountSession::reject_follow_request, asker,
       "/api/v1/follow_requests/" + asker + "/reject", "test_follow_request_reject",
       "/api/v1/follow_requests/" + asker + "/reject", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_requests();
    // Cases without a fixture get a plain recorded status as their answer.
    server_.on("POST", c.path,
               c.fixture ? FakeResponse::from_fixture(c.fixture, "POST", c.recorded_path)
                         : FakeResponse::json(
                               fixture_body("test_status", "GET", "/api/v1/statuses/117020583223442465")));
    EXPECT_TRUE((account_.get()->*c.call)(c.id));
    auto sent = server_.requests();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].method, "POST");
    EXPECT_EQ(sent[0].path, c.path);

    // The same route now fails with 500, so each call's way of reporting failure is checked.
    server_.on("POST", c.path, FakeResponse::error(500, "down"));
    if (c.failure_raises)
      EXPECT_THROW((account_.get()->*c.call)(c.id), HttpError);
    else
      EXPECT_FALSE((account_.get()->*c.call)(c.id));
  }
  // None of these calls speaks, whether it succeeded or failed.
  EXPECT_THAT(speech_->texts(), IsEmpty());
}

// --- users --------------------------------------------------------------------

TEST_F(AccountActions, UserActionsTakeAnIdOrResolveAHandle) {
  serve_user_search();
  // A leading "@" is dropped before the look-up.
  server_.on("POST", "/api/v1/accounts/117020457767579295/follow",
             FakeResponse::from_fixture("test_account_follow_unfollow", "POST",
                                        "/api/v1/accounts/117020457624302809/follow"));
  // The search turns "admin2" into its recorded id, and the follow goes to that id's route; the
  // answer served there was recorded under another id.
  EXPECT_EQ(account_->follow("@admin2"), std::optional<bool>(true));
  auto searched = server_.requests_to("GET", "/api/v1/accounts/search");
  ASSERT_EQ(searched.size(), 1u);
  EXPECT_EQ(searched[0].param("q"), "admin2");
  EXPECT_EQ(server_.last_request().path, "/api/v1/accounts/117020457767579295/follow");

  // The actions give an optional: true on success, false when the server refuses, nothing when a
  // handle finds no user.
  struct Case {
    const char* action;
    std::optional<bool> (AccountSession::*call)(const std::string&);
    const char* fixture;
    const char* recorded_id;
  };
  const std::vector<Case> cases = {
      {"follow", &AccountSession::follow, "test_account_follow_unfollow", "117020457624302809"},
      {"unfollow", &AccountSession::unfollow, "test_account_follow_unfollow", "117020457624302809"},
      {"block", &AccountSession::block, "test_account_block_unblock", "117020457624302809"},
      {"unblock", &AccountSession::unblock, "test_account_block_unblock", "117020457624302809"},
      {"mute", &AccountSession::mute, "test_account_mute_unmute", "117020565693913441"},
      {"unmute", &AccountSession::unmute, "test_account_mute_unmute", "117020565693913441"},
  };
  // The admin user's id; every action is routed here whether given as an id or as a handle.
  const std::string admin = "117020457624302809";
  for (const auto& c : cases) {
    const std::string path = "/api/v1/accounts/" + admin + "/" + c.action;
    server_.on("POST", path,
               FakeResponse::from_fixture(c.fixture, "POST",
                                          "/api/v1/accounts/" + std::string(c.recorded_id) + "/" + c.action));
    // An id of digits is taken as it is; a handle, with or without "@", is
    // the id of the user who has it.
    for (const std::string& given : {admin, std::string("@admin"), std::string("admin")}) {
      SCOPED_TRACE(std::string(c.action) + " " + given);
      server_.clear_requests();
      // All three spellings must reach the same path, once each.
      EXPECT_EQ((account_.get()->*c.call)(given), std::optional<bool>(true));
      auto acted = server_.requests_to("POST", path);
      ASSERT_EQ(acted.size(), 1u);
      // An id made of digits needs no search at all.
      if (given == admin) {
        EXPECT_THAT(server_.requests_to("GET", "/api/v1/accounts/search"), IsEmpty());
      }
      // The account object's mute has no end and mutes notifications too.
      if (std::string(c.action) == "mute") {
        // The mute's options travel as form fields, not JSON.
        EXPECT_EQ(acted[0].form(), (QueryParams{{"notifications", "true"}}));
      }
    }
    // Names the action in failures of the checks after the inner loop.
    SCOPED_TRACE(c.action);
    // Nobody has that handle: said once, nothing sent, no answer.
    server_.clear_requests();
    speech_->clear();
    // No recorded acct equals "nobody", so the search finds no one and no action request follows.
    EXPECT_EQ((account_.get()->*c.call)("@nobody"), std::nullopt);
    EXPECT_THAT(speech_->texts(), ElementsAre("User not found"));
    EXPECT_THAT(server_.requests_to("POST", path), IsEmpty());
    // The server refuses: a plain no.
    server_.on("POST", path, FakeResponse::error(403, "This action is not allowed"));
    // A 403 is a plain false, told apart from nothing, which means no such user.
    EXPECT_EQ((account_.get()->*c.call)(admin), std::optional<bool>(false));
  }
  // Neither an unknown handle nor a refusal is reported as an application error.
  EXPECT_THAT(app_.errors(), IsEmpty());
}

TEST_F(AccountActions, FollowersAndFollowingReadUpToTheUserLimitInPagesOf80) {
  // With a limit of 2 and one user per page, exactly two pages are read: followers gives ids 100
  // and 101 and stops, although a next link is still offered.
  app_.prefs->set("user_limit", 2);
  bool second_page_fails = false;
  auto pages = [&](const std::string& path, int first_id) {
    server_.on("GET", path, [&, path, first_id](const RecordedRequest& r) {
      // The page number is the max_id of the next link; the first request has none, so it is page
      // 0.
      const int page = std::stoi(r.param("max_id").value_or("0"));
      // Only page 1 can fail, and only once the flag below is set; the handler sees the flag by
      // reference.
      if (page == 1 && second_page_fails) return FakeResponse::error(503, "busy");
      // Each page holds one user whose id is first_id plus the page: page 0 of following is 200,
      // page 1 is 201.
      auto answer = FakeResponse::json(json::array({user(std::to_string(first_id + page))}));
      // Every page has a next one: only the limit ends the reading.
      answer.headers.add("Link", "<" + server_.base_url() + path + "?max_id=" + std::to_string(page + 1) +
                                     ">; rel=\"next\"");
      return answer;
    });
  };
  pages("/api/v1/accounts/42/followers", 100);
  pages("/api/v1/accounts/42/following", 200);

  EXPECT_THAT(ids(account_->followers("42")), ElementsAre("100", "101"));
  EXPECT_THAT(ids(account_->following("42")), ElementsAre("200", "201"));
  for (const char* path : {"/api/v1/accounts/42/followers", "/api/v1/accounts/42/following"}) {
    auto sent = server_.requests_to("GET", path);
    ASSERT_EQ(sent.size(), 2u) << path;
    // The first request still asks for 80 users although the limit is 2.
    EXPECT_EQ(sent[0].param("limit"), "80");
  }
  // Read users are known to the account from then on.
  EXPECT_TRUE(account_->user_cache()->lookup_by_id("201"));

  // A later page that fails loses the whole list, not only its own users.
  second_page_fails = true;
  EXPECT_THAT(account_->followers("42"), IsEmpty());
  EXPECT_THAT(account_->following("42"), IsEmpty());
}

TEST_F(AccountActions, RelationshipListsCompareFollowersAndFollowingOnce) {
  const std::string followers = std::string("/api/v1/accounts/") + kMe + "/followers";
  const std::string following = std::string("/api/v1/accounts/") + kMe + "/following";
  // Followers 1, 2, 3 and following 3, 4, 1: mutual keeps following's order (3, 1), not following
  // is followers minus following (2), not following me is following minus followers (4).
  server_.on("GET", followers, FakeResponse::json(json::array({user("1"), user("2"), user("3")})));
  server_.on("GET", following, FakeResponse::json(json::array({user("3"), user("4"), user("1")})));

  struct Case {
    const char* name;
    std::vector<UserPtr> (AccountSession::*list)();
    std::vector<std::string> expected;
  };
  for (const Case& c : std::vector<Case>{{"mutual", &AccountSession::mutual_following, {"3", "1"}},
                                         {"not following", &AccountSession::not_following, {"2"}},
                                         {"not following me", &AccountSession::not_following_me, {"4"}}}) {
    SCOPED_TRACE(c.name);
    server_.clear_requests();
    EXPECT_EQ(ids((account_.get()->*c.list)()), c.expected);
    // With requests cleared before each case, every list reads both lists exactly once.
    EXPECT_EQ(server_.requests_to("GET", followers).size(), 1u);
    EXPECT_EQ(server_.requests_to("GET", following).size(), 1u);
  }
}

TEST_F(AccountActions, HaventPostedListsFollowedUsersSilentForTwoCalendarYears) {
  // The current local calendar year, so the dates below stay right in whatever year the test runs.
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const int year = local.tm_year + 1900;
  auto last_posted = [&](const std::string& id, json when) {
    json u = user(id);
    u["last_status_at"] = std::move(when);
    return u;
  };
  // Builds a date text from a year and the month-day rest, e.g. in(2020, "-06-15") gives
  // "2020-06-15".
  auto in = [](int y, const char* rest) { return std::to_string(y) + rest; };
  json followed = json::array({
      last_posted("1", in(year - 2, "-12-31")),  // two calendar years before: listed
      last_posted("2", in(year - 1, "-01-01")),  // last year: not
      last_posted("3", nullptr),                 // never posted: not
      last_posted("4", in(year - 7, "-06-15")),  // long ago: listed
      last_posted("5", in(year, "-02-02")),      // this year: not
  });
  // A user without the field at all counts like one who never posted: not listed.
  json no_date = user("6");
  no_date.erase("last_status_at");
  followed.push_back(no_date);
  server_.on("GET", std::string("/api/v1/accounts/") + kMe + "/following", FakeResponse::json(followed));

  // Listed only when the last post falls in year-2 or earlier: user 1, on the last day of year-2,
  // is in, while user 2, on the first day of year-1, is out.
  EXPECT_THAT(ids(account_->havent_posted()), ElementsAre("1", "4"));
  // Counted back from the year given.
  EXPECT_THAT(ids(account_->havent_posted(year + 1)), ElementsAre("1", "2", "4"));
}

TEST_F(AccountActions, UserReadsMentionsAndFeatures) {
  const std::string id = "117020457910412882";
  server_.on("GET", "/api/v1/accounts/" + id,
             FakeResponse::from_fixture("test_account", "GET", "/api/v1/accounts/" + id));
  auto found = account_->get_user(id);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->acct, "mastodonpy_test");
  // A 404 gives get_user nothing rather than an exception.
  server_.on("GET", "/api/v1/accounts/" + id, FakeResponse::error(404, "Record not found"));
  EXPECT_FALSE(account_->get_user(id));

  server_.on("GET", "/api/v1/accounts/search",
             FakeResponse::from_fixture("test_account_search", "GET", "/api/v1/accounts/search"));
  server_.clear_requests();
  // Both recorded users come back in the answer's order, and the search asks for 40.
  EXPECT_THAT(ids(account_->search_users("admin")), ElementsAre("117020457624302809", "117020457767579295"));
  auto searched = server_.last_request();
  EXPECT_EQ(searched.param("q"), "admin");
  EXPECT_EQ(searched.param("limit"), "40");
  server_.on("GET", "/api/v1/accounts/search", FakeResponse::error(500, "down"));
  // Unlike get_user, search_users lets a server error escape.
  EXPECT_THROW(account_->search_users("admin"), HttpError);

  server_.on("GET", "/api/v1/notifications",
             FakeResponse::from_fixture("test_notifications_mentions_only", "GET", "/api/v1/notifications"));
  server_.clear_requests();
  // Mentions are read from notifications limited to the mention type, and each converted post
  // carries a text under the original-status mark.
  auto mentions = account_->get_mentions();
  ASSERT_EQ(mentions.size(), 1u);
  EXPECT_TRUE(mentions[0]->extras.get_text(mark::kOriginalStatusId));
  EXPECT_EQ(server_.last_request().params("types[]"), std::vector<std::string>{"mention"});
  EXPECT_EQ(server_.last_request().param("limit"), "40");

  // Feature support is a check by name: quote and editing are known, an unknown name is false.
  EXPECT_TRUE(account_->supports_feature("quote"));
  EXPECT_TRUE(account_->supports_feature("editing"));
  EXPECT_FALSE(account_->supports_feature("teleport"));
}

}  // namespace
}  // namespace quelto
