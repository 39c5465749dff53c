/*
 * Tests MastodonAccount's write actions and its less common reads against the fake server: what
 * post, quote and edit put in the JSON body, the chain of fallbacks quote walks through, whether
 * each simple action was accepted, paged follower reads, list, discovery and instance reads, and
 * closing. The fixture's signed-in user has unlisted as its default visibility, so bodies that
 * name no visibility show unlisted. only_request returns the single request of the last step and
 * clears the record. local_post gives a status of this server, converted as a timeline holds it,
 * which the quote tests then alter.
 */
#include <gtest/gtest.h>

#include "base/version.h"
#include "net/errors.h"
#include "net/json.h"
#include "platforms/mastodon/mastodon_account.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/fake_mastodon.h"
#include "support/mastodon_fixtures.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using nlohmann::json;
using test::FakeMastodonServer;
using test::FakeResponse;
using test::fixture_body;
using test::RecordedRequest;

// First recorded answer of the post request, whose quote is null.
json plain_post_answer() {
  return fixture_body("test_status_post_with_quote", "POST", "/api/v1/statuses", 0);
}
// Second recorded answer of the same request, which carries a quote.
json quote_post_answer() {
  return fixture_body("test_status_post_with_quote", "POST", "/api/v1/statuses", 1);
}
json some_accounts() {
  return fixture_body("test_account_search", "GET", "/api/v1/accounts/search");
}

class MastodonActionsTest : public ::testing::Test {
 protected:
  MastodonActionsTest() {
    me_ = fixture_body("test_verify_credentials", "GET", "/api/v1/accounts/verify_credentials");
    // Set before the account is made, so posts that name no visibility are sent as unlisted.
    me_["source"]["privacy"] = "unlisted";
    auto api = std::make_shared<MastodonClient>(http_, server_.base_url(), "secret-token");
    // No character limit, preferences or cache are given, so the constructor's defaults apply.
    account_ = std::make_unique<MastodonAccount>(nullptr, 0, api, me_, home_.config_folder() / "account0");
  }

  RecordedRequest only_request() {
    auto sent = server_.requests();
    EXPECT_EQ(sent.size(), 1u);
    server_.clear_requests();
    return sent.empty() ? RecordedRequest{} : sent.back();
  }

  // A post of this server, as a timeline would hold it.
  StatusPtr local_post() {
    return mastodon_status_to_universal(
        fixture_body("test_status", "GET", "/api/v1/statuses/117020583223442465"));
  }

  test::TempHome home_;
  FakeMastodonServer server_;
  std::shared_ptr<HttpClient> http_ = std::make_shared<HttpClient>(user_agent());
  json me_;
  std::unique_ptr<MastodonAccount> account_;
};

TEST_F(MastodonActionsTest, PostSendsWhatWasGivenAndTheDefaultVisibility) {
  server_.on("POST", "/api/v1/statuses", FakeResponse::json(plain_post_answer()));
  // Arguments: text, reply-to id, no visibility (so the default is used) and an empty warning,
  // which is left out of the body; the extras are copied, except scheduled_at, whose null drops
  // it.
  auto made = account_->post("Toot!", std::string("42"), std::nullopt, std::string(""),
                             {{"language", "de"},
                              {"media_ids", {"m1", "m2"}},
                              {"poll", {{"options", {"yes", "no"}}, {"expires_in", 3600}}},
                              {"scheduled_at", nullptr}});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->id, plain_post_answer()["id"].get<std::string>());
  auto sent = only_request();
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.headers.get("Authorization"), "Bearer secret-token");
  EXPECT_EQ(sent.json_body(), json::parse(R"({"status": "Toot!", "visibility": "unlisted",
      "in_reply_to_id": "42", "language": "de", "media_ids": ["m1", "m2"],
      "poll": {"options": ["yes", "no"], "expires_in": 3600}})"));

  // An empty language extra is dropped, and an explicit visibility replaces the default.
  account_->post("Quiet", std::nullopt, std::string("direct"), std::string("cw"), {{"language", ""}});
  EXPECT_EQ(only_request().json_body(),
            json::parse(R"({"status": "Quiet", "visibility": "direct", "spoiler_text": "cw"})"));

  // A rejected post throws HttpError carrying the server's status.
  server_.on("POST", "/api/v1/statuses", FakeResponse::error(422, "Validation failed: Text can't be blank"));
  try {
    account_->post("");
    FAIL() << "no failure";
  } catch (const HttpError& e) {
    EXPECT_EQ(e.status(), 422);
  }
}

TEST_F(MastodonActionsTest, ScheduledPostGivesTheScheduledRecord) {
  server_.on("POST", "/api/v1/statuses",
             FakeResponse::from_fixture("test_scheduled_status", "POST", "/api/v1/statuses"));
  // With scheduled_at set, the server answers with a scheduled record, and the account returns the
  // schedule's id as id and no text.
  auto made = account_->post("please ensure adequate headroom", {}, {}, {},
                             {{"scheduled_at", "4000-01-01T14:33:14+00:00"}});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->id, "1");
  EXPECT_EQ(made->text, "");
  EXPECT_EQ(only_request().json_body()["scheduled_at"], "4000-01-01T14:33:14+00:00");
}

TEST_F(MastodonActionsTest, QuoteStopsAtTheFirstFormThatAttachesTheQuote) {
  server_.on("POST", "/api/v1/statuses", FakeResponse::json(quote_post_answer()));
  auto quoted = local_post();
  // The real status id lives in the extra while id holds a notification id, so the quote must send
  // the extra's value.
  quoted->extras.set(mark::kOriginalStatusId, "117020582917124092");
  quoted->id = "77";  // a mention's notification id
  // quoted_status_id is the first form tried; the answer carries a quote, so no other form is
  // sent.
  auto made = account_->quote(*quoted, "yoooooooo", std::string("public"), {{"language", "en"}});
  ASSERT_TRUE(made);
  ASSERT_TRUE(made->quote);
  EXPECT_EQ(made->quote->id, "117020582917124092");
  EXPECT_EQ(only_request().json_body(), json::parse(R"({"status": "yoooooooo", "visibility": "public",
      "language": "en", "quoted_status_id": "117020582917124092"})"));
}

TEST_F(MastodonActionsTest, QuoteCountsEveryMemberThatNamesTheQuotedPost) {
  const std::string quoted_id = "117020582917124092";
  // How servers name the quoted post in the new post: Mastodon's quote with
  // the post or only its id, the id members of Fedibird and the Pleroma
  // family, and answers that name nothing.
  json shallow = quote_post_answer();
  shallow["quote"] = {{"state", "pending"}, {"quoted_status_id", quoted_id}};
  json by_quote_id = plain_post_answer();
  by_quote_id.erase("quote");
  by_quote_id["quote_id"] = quoted_id;
  json by_quoted_status_id = plain_post_answer();
  by_quoted_status_id["quoted_status_id"] = quoted_id;
  json empty_id = plain_post_answer();
  empty_id["quote_id"] = "";
  struct Case {
    const char* name;
    json answer;
    bool quoted;
  };
  const std::vector<Case> cases = {
      {"quote with the post", quote_post_answer(), true},
      {"quote with its id", shallow, true},
      {"quote_id", by_quote_id, true},
      {"quoted_status_id", by_quoted_status_id, true},
      {"quote null", plain_post_answer(), false},
      {"empty quote_id", empty_id, false},
  };
  // For each answer shape the account must judge whether the quote attached; when it did not, the
  // post is deleted and the next form tried.
  auto quoted = local_post();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.clear_requests();
    json answer = c.answer;
    // A fixed id lets the DELETE route below match whichever case is running.
    answer["id"] = "2000";
    server_.on("POST", "/api/v1/statuses", FakeResponse::json(answer));
    server_.on("DELETE", "/api/v1/statuses/2000", FakeResponse::json(answer));
    // Every attempt gets the same answer, so a shape judged unattached makes the account walk
    // through every form.
    auto made = account_->quote(*quoted, "Look");
    ASSERT_TRUE(made);
    EXPECT_EQ(made->id, "2000");
    if (c.quoted) {
      // Kept as published, and never sent again.
      EXPECT_EQ(only_request().json_body()["quoted_status_id"], quoted->id);
    } else {
      // Taken back before the next form; both id forms, then the plain post.
      EXPECT_EQ(server_.requests_to("DELETE", "/api/v1/statuses/2000").size(), 2u);
      EXPECT_EQ(server_.requests_to("POST", "/api/v1/statuses").size(), 3u);
    }
  }
}

TEST_F(MastodonActionsTest, QuoteRefusedInEveryFormEndsWithOnePlainPost) {
  // A post of another server (its author's handle names the server).
  auto quoted = local_post();
  quoted->account->acct = "someone@elsewhere.example";
  quoted->url = "https://elsewhere.example/@someone/5";
  // Any body naming a quote is refused with 422; any other gets a plain post whose content echoes
  // the text.
  server_.on("POST", "/api/v1/statuses", [&](const RecordedRequest& r) {
    json body = r.json_body();
    if (body.contains("quoted_status_id") || body.contains("quote_id") || body.contains("quote_url"))
      return FakeResponse::error(422, "Quoting is not allowed");
    json answer = plain_post_answer();
    answer["content"] = "<p>" + body["status"].get<std::string>() + "</p>";
    return FakeResponse::json(answer);
  });
  auto made = account_->quote(*quoted, "Look");
  ASSERT_TRUE(made);
  auto sent = server_.requests();
  // The post's author is on another server, so the address form quote_url is tried after the two
  // id forms; refused attempts published nothing, so no DELETE is sent before the plain post,
  // which adds the address after a blank line.
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[0].json_body()["quoted_status_id"], quoted->id);
  EXPECT_EQ(sent[1].json_body()["quote_id"], quoted->id);
  EXPECT_EQ(sent[2].json_body()["quote_url"], "https://elsewhere.example/@someone/5");
  EXPECT_EQ(sent[3].json_body(), json::parse(R"({"status": "Look\n\nhttps://elsewhere.example/@someone/5",
      "visibility": "unlisted"})"));
  for (const auto& r : sent) EXPECT_EQ(r.method, "POST");
}

TEST_F(MastodonActionsTest, QuotePublishedWithoutTheQuoteIsWithdrawnBeforeTheNextForm) {
  // An older server ignores the quote parameters and publishes the text.
  auto quoted = local_post();
  int published = 0;
  // Each POST publishes a new post with ids counting up from 1000, as though the quote fields were
  // ignored.
  server_.on("POST", "/api/v1/statuses", [&](const RecordedRequest&) {
    json answer = plain_post_answer();
    answer["id"] = std::to_string(1000 + published++);
    return FakeResponse::json(answer);
  });
  // The * route answers every status delete.
  server_.on("DELETE", "/api/v1/statuses/*", FakeResponse::json(plain_post_answer()));
  auto made = account_->quote(*quoted, "Look");
  ASSERT_TRUE(made);
  // 1000 and 1001 were the two id forms, both taken back; 1002 is the plain post that is kept.
  EXPECT_EQ(made->id, "1002");
  auto sent = server_.requests();
  // A local post is never quoted by address: two id forms, each taken back,
  // then the plain post.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[1].method, "DELETE");
  EXPECT_EQ(sent[1].path, "/api/v1/statuses/1000");
  EXPECT_EQ(sent[3].path, "/api/v1/statuses/1001");
  EXPECT_EQ(sent[4].json_body()["status"], "Look\n\n" + *quoted->url);
  // The kept plain post is never deleted.
  EXPECT_EQ(server_.requests_to("DELETE", "/api/v1/statuses/1002").size(), 0u);

  // When the stray post cannot be taken back, it is the result: the text is
  // never published twice.
  server_.clear_requests();
  // Deleting fails, so the first stray post, 1003, is returned, after only its POST and the failed
  // DELETE.
  server_.on("DELETE", "/api/v1/statuses/*", FakeResponse::error(500, "boom"));
  made = account_->quote(*quoted, "Look");
  EXPECT_EQ(made->id, "1003");
  EXPECT_EQ(server_.requests().size(), 2u);
}

TEST_F(MastodonActionsTest, QuoteOfAPostWithoutAddressLinksToItsAuthor) {
  auto quoted = local_post();
  // With no url, the plain fallback builds the link from this server's base URL, the author's acct
  // and the post id.
  quoted->url.reset();
  // Only the plain form, a body with exactly the status and visibility keys, is accepted.
  server_.on("POST", "/api/v1/statuses", [&](const RecordedRequest& r) {
    return r.json_body().contains("status") && r.json_body().size() == 2
               ? FakeResponse::json(plain_post_answer())
               : FakeResponse::error(422, "no");
  });
  ASSERT_TRUE(account_->quote(*quoted, "See"));
  EXPECT_EQ(server_.last_request().json_body()["status"],
            "See\n\n" + server_.base_url() + "/@" + quoted->account->acct + "/" + quoted->id);
  // The plain post's failure reaches the caller.
  server_.on("POST", "/api/v1/statuses", FakeResponse::error(500, "down"));
  // Failures of the quote forms are absorbed, but the final plain post's failure is thrown.
  EXPECT_THROW(account_->quote(*quoted, "See"), HttpError);
}

TEST_F(MastodonActionsTest, QuoteOfAnotherServersPostUsesOnlyTheIdFoundHere) {
  auto quoted = local_post();
  // Another server's id must not be sent in an id form, so with the url and instance extra set,
  // quote_url is the only form tried.
  quoted->id = "999";  // the other server's id
  quoted->account->acct = "someone@elsewhere.example";
  quoted->url = "https://elsewhere.example/@someone/999";
  quoted->extras.set(mark::kInstanceUrl, "elsewhere.example");
  // An empty search answer leaves the post with no id on this server.
  server_.on("GET", "/api/v2/search", FakeResponse::json({{"statuses", json::array()}}));
  server_.on("POST", "/api/v1/statuses", [&](const RecordedRequest& r) {
    return r.json_body().contains("quote_url") ? FakeResponse::json(quote_post_answer())
                                               : FakeResponse::error(422, "no");
  });
  ASSERT_TRUE(account_->quote(*quoted, "Look"));
  auto posts = server_.requests_to("POST", "/api/v1/statuses");
  ASSERT_EQ(posts.size(), 1u) << "no id form with another server's id";
  EXPECT_EQ(posts[0].json_body()["quote_url"], "https://elsewhere.example/@someone/999");

  // Once found here, that id is the one sent.
  server_.clear_requests();
  // A resolved id in the extras counts as this server's id and is sent in quoted_status_id.
  quoted->extras.set(mark::kResolvedId, "117020582917124092");
  server_.on("POST", "/api/v1/statuses", FakeResponse::json(quote_post_answer()));
  account_->quote(*quoted, "Look");
  EXPECT_EQ(only_request().json_body()["quoted_status_id"], "117020582917124092");
}

TEST_F(MastodonActionsTest, EditSendsTextWarningAndMediaOnly) {
  server_.on("PUT", "/api/v1/statuses/5", FakeResponse::json(plain_post_answer()));
  // Edit sends only text, warning and media: visibility and language are left out, and so is an
  // empty warning.
  ASSERT_TRUE(
      account_->edit("5", "Fixed", std::string("private"), std::string(""), std::nullopt, std::string("fr")));
  auto sent = only_request();
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.json_body(), json::parse(R"({"status": "Fixed"})"));
  account_->edit("5", "Fixed", {}, std::string("cw"), std::vector<std::string>{"m1"});
  EXPECT_EQ(only_request().json_body(), json::parse(R"({"status": "Fixed", "spoiler_text": "cw",
      "media_ids": ["m1"]})"));
  // An empty media list is left out rather than sent as an empty array.
  account_->edit("5", "Fixed", {}, {}, std::vector<std::string>{});
  EXPECT_FALSE(only_request().json_body().contains("media_ids"));
  server_.on("PUT", "/api/v1/statuses/5", FakeResponse::error(403, "This action is not allowed"));
  // Edit failures are thrown.
  EXPECT_THROW(account_->edit("5", "x"), HttpError);
}

// One row per simple action: how to call it, and the method and path it must use.
struct ActionCase {
  const char* name;
  std::function<bool(MastodonAccount&)> call;
  const char* method;
  const char* path;
};

TEST_F(MastodonActionsTest, EachActionSendsItsRequestAndSaysWhetherItWasAccepted) {
  // The hashtag actions strip every leading # from the name and keep its case, as the two tag rows
  // show.
  const std::vector<ActionCase> cases = {
      {"boost", [](auto& a) { return a.boost("7"); }, "POST", "/api/v1/statuses/7/reblog"},
      {"unboost", [](auto& a) { return a.unboost("7"); }, "POST", "/api/v1/statuses/7/unreblog"},
      {"favourite", [](auto& a) { return a.favourite("7"); }, "POST", "/api/v1/statuses/7/favourite"},
      {"unfavourite", [](auto& a) { return a.unfavourite("7"); }, "POST", "/api/v1/statuses/7/unfavourite"},
      {"bookmark", [](auto& a) { return a.bookmark("7"); }, "POST", "/api/v1/statuses/7/bookmark"},
      {"unbookmark", [](auto& a) { return a.unbookmark("7"); }, "POST", "/api/v1/statuses/7/unbookmark"},
      {"pin", [](auto& a) { return a.pin_status("7"); }, "POST", "/api/v1/statuses/7/pin"},
      {"unpin", [](auto& a) { return a.unpin_status("7"); }, "POST", "/api/v1/statuses/7/unpin"},
      {"delete", [](auto& a) { return a.delete_status("7"); }, "DELETE", "/api/v1/statuses/7"},
      {"follow", [](auto& a) { return a.follow("9"); }, "POST", "/api/v1/accounts/9/follow"},
      {"unfollow", [](auto& a) { return a.unfollow("9"); }, "POST", "/api/v1/accounts/9/unfollow"},
      {"block", [](auto& a) { return a.block("9"); }, "POST", "/api/v1/accounts/9/block"},
      {"unblock", [](auto& a) { return a.unblock("9"); }, "POST", "/api/v1/accounts/9/unblock"},
      {"mute", [](auto& a) { return a.mute("9"); }, "POST", "/api/v1/accounts/9/mute"},
      {"unmute", [](auto& a) { return a.unmute("9"); }, "POST", "/api/v1/accounts/9/unmute"},
      {"accept", [](auto& a) { return a.accept_follow_request("9"); }, "POST",
       "/api/v1/follow_requests/9/authorize"},
      {"reject", [](auto& a) { return a.reject_follow_request("9"); }, "POST",
       "/api/v1/follow_requests/9/reject"},
      {"follow tag", [](auto& a) { return a.follow_hashtag("##x"); }, "POST", "/api/v1/tags/x/follow"},
      {"unfollow tag", [](auto& a) { return a.unfollow_hashtag("#Cats"); }, "POST",
       "/api/v1/tags/Cats/unfollow"},
      {"add to list", [](auto& a) { return a.add_to_list("3", "9"); }, "POST", "/api/v1/lists/3/accounts"},
      {"remove from list", [](auto& a) { return a.remove_from_list("3", "9"); }, "DELETE",
       "/api/v1/lists/3/accounts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each action runs three times: an accepted answer gives true, a 500 gives false and a rate
    // limit gives false, and none of them throws.
    server_.on(c.method, c.path, FakeResponse::json(json::object()));
    EXPECT_TRUE(c.call(*account_));
    auto sent = only_request();
    EXPECT_EQ(sent.method, c.method);
    EXPECT_EQ(sent.path, c.path);
    EXPECT_EQ(sent.headers.get("Authorization"), "Bearer secret-token");
    server_.on(c.method, c.path, FakeResponse::error(500, "boom"));
    EXPECT_FALSE(c.call(*account_));
    only_request();
    server_.on(c.method, c.path, FakeResponse::rate_limited());
    EXPECT_FALSE(c.call(*account_));
    only_request();
  }
  // The list operations name the one account in the body.
  server_.on("DELETE", "/api/v1/lists/3/accounts", FakeResponse::json(json::object()));
  account_->remove_from_list("3", "9");
  // The account id goes in a form body as account_ids[], even with DELETE.
  EXPECT_EQ(only_request().form(), (QueryParams{{"account_ids[]", "9"}}));
  // An accepted action without a body is still accepted.
  FakeResponse empty;
  // An accepted answer with an empty body is not read as a failure.
  empty.body = "";
  server_.on("POST", "/api/v1/statuses/7/reblog", empty);
  EXPECT_TRUE(account_->boost("7"));
  only_request();
  // Nothing to follow: no request.
  EXPECT_FALSE(account_->follow_hashtag("###"));
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(MastodonActionsTest, MuteSendsItsDurationAndNotificationFlag) {
  server_.on("POST", "/api/v1/accounts/117020565693913441/mute",
             FakeResponse::from_fixture("test_account_mute_unmute", "POST",
                                        "/api/v1/accounts/117020565693913441/mute"));
  // notifications is always sent as true or false, while duration is sent only when non-zero; the
  // defaults give notifications=true and no duration.
  EXPECT_TRUE(account_->mute("117020565693913441", 3600));
  EXPECT_EQ(only_request().form(), (QueryParams{{"notifications", "true"}, {"duration", "3600"}}));
  EXPECT_TRUE(account_->mute("117020565693913441", 0, false));
  EXPECT_EQ(only_request().form(), (QueryParams{{"notifications", "false"}}));
  EXPECT_TRUE(account_->mute("117020565693913441"));
  EXPECT_EQ(only_request().form(), (QueryParams{{"notifications", "true"}}));
}

TEST_F(MastodonActionsTest, ConversationMutesPassFailuresOn) {
  server_.on("POST", "/api/v1/statuses/7/mute", FakeResponse::json(plain_post_answer()));
  server_.on("POST", "/api/v1/statuses/7/unmute", FakeResponse::error(404, "Record not found"));
  // Conversation mutes throw on failure instead of returning false like the account actions.
  EXPECT_TRUE(account_->mute_conversation("7"));
  EXPECT_EQ(only_request().path, "/api/v1/statuses/7/mute");
  EXPECT_THROW(account_->unmute_conversation("7"), HttpError);
}

TEST_F(MastodonActionsTest, FollowersAreReadPageByPageUpToTheLimit) {
  json accounts = some_accounts();
  ASSERT_FALSE(accounts.empty());
  // user(n) copies a real account record under a new id and acct.
  auto user = [&](int n) {
    json u = accounts[0];
    u["id"] = std::to_string(n);
    u["acct"] = "user" + std::to_string(n);
    return u;
  };
  const std::string path = "/api/v1/accounts/5/followers";
  bool later_fails = false;
  // No max_id gives users 1 and 2 and next p2; p2 gives user 3 and next p3, or a 503 when
  // later_fails is set; any other max_id gives an empty page.
  server_.on("GET", path, [&](const RecordedRequest& r) {
    auto max_id = r.param("max_id");
    FakeResponse page;
    std::string next;
    if (!max_id) {
      page = FakeResponse::json(json::array({user(1), user(2)}));
      next = "p2";
    } else if (*max_id == "p2") {
      if (later_fails) return FakeResponse::error(503, "busy");
      page = FakeResponse::json(json::array({user(3)}));
      next = "p3";
    } else {
      return FakeResponse::json(json::array());
    }
    page.headers.add("Link", "<" + server_.base_url() + path + "?max_id=" + next + ">; rel=\"next\"");
    return page;
  });
  // With 3 as the last argument the walk follows next links through the third page, which is
  // empty; the followed users go into the user cache.
  auto users = account_->get_followers("5", 80, 3);
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[2]->id, "3");
  auto sent = server_.requests();
  ASSERT_EQ(sent.size(), 3u) << "two pages and the empty third";
  EXPECT_EQ(sent[0].raw_query, "limit=80");
  EXPECT_TRUE(account_->user_cache->lookup_by_id("3"));
  server_.clear_requests();

  // Without that argument only the first page is read.
  EXPECT_EQ(account_->get_followers("5", 80).size(), 2u);
  EXPECT_EQ(server_.requests().size(), 1u);
  server_.clear_requests();

  // A later page that fails loses the list: a part would pass for the whole.
  later_fails = true;
  // The second page fails after the first succeeded, so two requests are sent and the result is
  // empty.
  EXPECT_TRUE(account_->get_followers("5", 80, 3).empty());
  EXPECT_EQ(server_.requests().size(), 2u);
  server_.clear_requests();

  // A failure on the first page gives empty too.
  server_.on("GET", path, FakeResponse::error(500, "boom"));
  EXPECT_TRUE(account_->get_followers("5", 80, 3).empty());
  server_.on("GET", "/api/v1/accounts/5/following", FakeResponse::json(json::array({user(4)})));
  // following reads its own path; a single page without a Link header ends the walk even though
  // two pages are allowed.
  auto following = account_->get_following("5", 40, 2);
  ASSERT_EQ(following.size(), 1u);
  EXPECT_EQ(server_.requests_to("GET", "/api/v1/accounts/5/following").at(0).raw_query, "limit=40");
}

TEST_F(MastodonActionsTest, ListsAndMembers) {
  server_.on("GET", "/api/v1/lists", FakeResponse::from_fixture("test_list_create", "GET", "/api/v1/lists"));
  auto lists = account_->get_lists();
  ASSERT_EQ(lists.size(), 1u);
  // Lists come back as JSON objects and members as user objects.
  EXPECT_EQ(lists[0]["title"], "ham burglars");
  server_.on("GET", "/api/v1/lists/3/accounts",
             FakeResponse::from_fixture("test_list_add_remove_account", "GET", "/api/v1/lists/3/accounts"));
  auto members = account_->get_list_members("3");
  ASSERT_EQ(members.size(), 1u);
  EXPECT_EQ(members[0]->id, "117020565693913441");
  EXPECT_FALSE(account_->user_cache->lookup_by_id("117020565693913441")) << "members are not cached";
  server_.on("GET", "/api/v1/lists", FakeResponse::error(500, "boom"));
  server_.on("GET", "/api/v1/lists/3/accounts", FakeResponse::error(500, "boom"));
  // Failing list reads return empty.
  EXPECT_TRUE(account_->get_lists().empty());
  EXPECT_TRUE(account_->get_list_members("3").empty());
}

TEST_F(MastodonActionsTest, DiscoveryCapsItsLimitsAndShapesItsMaps) {
  server_.on("GET", "/api/v1/directory",
             FakeResponse::from_fixture("test_directory", "GET", "/api/v1/directory"));
  // The limit of 200 is cut to 80, order and local are passed on, and directory users are kept out
  // of the user cache.
  auto users = account_->get_directory(200, "new", true);
  EXPECT_FALSE(users.empty());
  EXPECT_EQ(only_request().raw_query, "limit=80&order=new&local=true");
  EXPECT_TRUE(account_->user_cache->get_all_users().empty());

  server_.on("GET", "/api/v1/trends/statuses",
             FakeResponse::json(fixture_body("test_public_tl", "GET", "/api/v1/timelines/public")));
  // Trending statuses cut the limit to 40, tags to 20 and followed tags to 200, while the link
  // limit of 5 passes unchanged.
  EXPECT_EQ(account_->get_trending_statuses(100).size(), 8u);
  EXPECT_EQ(only_request().raw_query, "limit=40");

  server_.on("GET", "/api/v1/trends/tags",
             FakeResponse::from_fixture("test_entity_tag", "GET", "/api/v1/trends/tags"));
  auto tags = account_->get_trending_tags(50);
  ASSERT_FALSE(tags.empty());
  EXPECT_EQ(only_request().raw_query, "limit=20");
  EXPECT_EQ(tags[0]["name"], "caturday");
  EXPECT_EQ(tags[0]["url"], "https://mastodon.social/tags/caturday");
  EXPECT_TRUE(tags[0]["history"].is_array() && !tags[0]["history"].empty());

  server_.on("GET", "/api/v1/trends/links",
             FakeResponse::json(json::array({{{"title", "A"}, {"url", "https://a.example/"}}})));
  auto links = account_->get_trending_links(5);
  ASSERT_EQ(links.size(), 1u);
  // Missing link fields are filled with empty strings, and the dump comparison also fixes their
  // order.
  EXPECT_EQ(
      links[0].dump(),
      R"({"title":"A","url":"https://a.example/","description":"","author_name":"","provider_name":""})");
  EXPECT_EQ(only_request().raw_query, "limit=5");

  server_.on("GET", "/api/v1/followed_tags",
             FakeResponse::json(
                 json::array({{{"name", "heeho"}, {"url", "u"}}, {{"name", "b"}, {"following", false}}})));
  auto followed = account_->get_followed_hashtags(500);
  ASSERT_EQ(followed.size(), 2u);
  // following is added as true when the answer lacks it, and kept when given.
  EXPECT_EQ(followed[0].dump(), R"({"name":"heeho","url":"u","following":true})");
  EXPECT_EQ(followed[1]["following"], false);
  EXPECT_EQ(only_request().raw_query, "limit=200");

  // Every discovery read returns empty on failure.
  for (const char* path : {"/api/v1/directory", "/api/v1/trends/statuses", "/api/v1/trends/tags",
                           "/api/v1/trends/links", "/api/v1/followed_tags"})
    server_.on("GET", path, FakeResponse::error(500, "boom"));
  EXPECT_TRUE(account_->get_directory().empty());
  EXPECT_TRUE(account_->get_trending_statuses().empty());
  EXPECT_TRUE(account_->get_trending_tags().empty());
  EXPECT_TRUE(account_->get_trending_links().empty());
  EXPECT_TRUE(account_->get_followed_hashtags().empty());
}

TEST_F(MastodonActionsTest, InstanceInfoFromTheNewerDescription) {
  server_.on("GET", "/api/v2/instance",
             FakeResponse::from_fixture("test_instance", "GET", "/api/v2/instance/"));
  // The v2 description is mapped into one fixed layout; dump strings are compared, so the keys
  // must come out in exactly this order.
  ojson info = account_->get_instance_info();
  EXPECT_EQ(only_request().path, "/api/v2/instance");
  EXPECT_EQ(info.dump(), ojson::parse(R"({
    "domain": "localhost:3000", "title": "Mastodon", "description": "", "version": "4.6.4",
    "source_url": "https://github.com/mastodon/mastodon", "languages": ["en"], "rules": [],
    "contact_email": "", "contact_account": null, "stats": {"active_month": 0},
    "registrations": {"enabled": true, "approval_required": false},
    "configuration": {"max_characters": 500, "max_media_attachments": 4, "characters_reserved_per_url": 23,
      "supported_mime_types": )" + info["configuration"]["supported_mime_types"].dump() +
                                      R"(,
      "image_size_limit": 16777216, "video_size_limit": 103809024, "image_matrix_limit": 33177600,
      "video_matrix_limit": 8294400, "video_frame_rate_limit": 120,
      "poll_max_options": 4, "poll_max_characters_per_option": 50, "poll_min_expiration": 300,
      "poll_max_expiration": 2629746, "max_pinned_statuses": 5, "max_featured_tags": 10,
      "translation_enabled": false}})")
                             .dump());
  // The mime type list is copied from the answer rather than written out, so only its length is
  // checked.
  EXPECT_EQ(info["configuration"]["supported_mime_types"].size(), 28u);
}

TEST_F(MastodonActionsTest, InstanceInfoFallsBackToTheOlderDescription) {
  // With v2 missing, the v1 description is read and mapped into the same layout; fields v1 lacks
  // take empty or zero values, and its stats keep the v1 counts.
  server_.on("GET", "/api/v2/instance", FakeResponse::error(404, "Record not found"));
  server_.on("GET", "/api/v1/instance",
             FakeResponse::from_fixture("test_instance_v1", "GET", "/api/v1/instance/"));
  ojson info = account_->get_instance_info();
  ASSERT_EQ(server_.requests().size(), 2u);
  EXPECT_FALSE(info.contains("error"));
  ojson expected = ojson::parse(R"({
    "domain": "localhost:3000", "title": "Mastodon", "description": "", "version": "4.6.4",
    "source_url": "", "languages": ["en"], "rules": [], "contact_email": "", "contact_account": null,
    "stats": {"user_count": 4, "status_count": 7, "domain_count": 1},
    "registrations": {"enabled": true, "approval_required": false},
    "configuration": {"max_characters": 500, "max_media_attachments": 4, "characters_reserved_per_url": 23,
      "supported_mime_types": [], "image_size_limit": 16777216, "video_size_limit": 103809024,
      "image_matrix_limit": 33177600, "video_matrix_limit": 8294400, "video_frame_rate_limit": 120,
      "poll_max_options": 4, "poll_max_characters_per_option": 50, "poll_min_expiration": 300,
      "poll_max_expiration": 2629746, "max_pinned_statuses": 0, "max_featured_tags": 10}})");
  expected["configuration"]["supported_mime_types"] = info["configuration"]["supported_mime_types"];
  EXPECT_EQ(info.dump(), expected.dump());
  EXPECT_EQ(info["configuration"]["supported_mime_types"].size(), 28u);

  // Rules and contact of a newer answer; neither version answering gives
  // only the error.
  json v2 = fixture_body("test_instance", "GET", "/api/v2/instance/");
  // Rules may be objects or plain strings; a rule whose text is empty is dropped.
  v2["rules"] = json::array({{{"id", "1"}, {"text", "Be kind"}}, {{"id", "2"}, {"text", ""}}, "No spam"});
  v2["contact"] = {{"email", "admin@a.example"}, {"account", {{"id", "1"}}}};
  server_.on("GET", "/api/v2/instance", FakeResponse::json(v2));
  info = account_->get_instance_info();
  EXPECT_EQ(info["rules"], ojson::parse(R"(["Be kind", "No spam"])"));
  EXPECT_EQ(info["contact_email"], "admin@a.example");
  EXPECT_EQ(info["contact_account"]["id"], "1");

  server_.on("GET", "/api/v2/instance", FakeResponse::error(500, "boom"));
  server_.on("GET", "/api/v1/instance", FakeResponse::error(503, "Service Unavailable"));
  // When both versions fail, the result holds only an error built from the last failure's status
  // and message.
  info = account_->get_instance_info();
  EXPECT_EQ(info.size(), 1u);
  EXPECT_EQ(info["error"], "HTTP 503: Service Unavailable");
}

TEST_F(MastodonActionsTest, InstanceInfoOfAnotherServerSendsNoToken) {
  FakeMastodonServer other;
  other.on("GET", "/api/v2/instance",
           FakeResponse::from_fixture("test_instance", "GET", "/api/v2/instance/"));
  // Another server's base URL, with a trailing slash, is asked without the account's token, and
  // the client made for it is kept in remote_apis.
  ojson info = account_->get_instance_info(other.base_url() + "/");
  EXPECT_EQ(info["title"], "Mastodon");
  auto sent = other.last_request();
  EXPECT_FALSE(sent.headers.contains("Authorization"));
  EXPECT_EQ(sent.headers.get("User-Agent"), "Quelto/0.5.0");
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(account_->remote_apis->size(), 1u);
  // Let go of the kept connection before the other server stops.
  account_.reset();
}

// A cache that counts how often it is closed.
class CountingCache : public ClosableCache {
 public:
  void close() override { ++closed; }
  int closed = 0;
};

TEST_F(MastodonActionsTest, CloseClosesTheCacheOnce) {
  auto cache = std::make_shared<CountingCache>();
  auto api = std::make_shared<MastodonClient>(http_, server_.base_url(), "t");
  // The counting cache is handed to the account when it is built.
  MastodonAccount account(nullptr, 0, api, me_, home_.config_folder() / "account0", 500, std::nullopt, cache);
  // Closed twice: the cache is closed only once and the account lets go of it.
  account.close();
  account.close();
  EXPECT_EQ(cache->closed, 1);
  EXPECT_FALSE(account.timeline_cache);
}

TEST_F(MastodonActionsTest, OffersEveryOperation) {
  // Optional operations the Mastodon account must declare; a name it does not declare is refused.
  for (const char* name : {"post", "quote", "pin_status", "unpin_status", "boost", "mute", "get_followers",
                           "get_lists", "resolve_remote_status", "get_instance_info", "follow_hashtag"})
    EXPECT_TRUE(account_->has_operation(name)) << name;
  EXPECT_FALSE(account_->has_operation("react"));
}

}  // namespace
}  // namespace quelto
