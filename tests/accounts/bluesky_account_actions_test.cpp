// What a signed-in Bluesky account does on the server for the windows,
// against the local AT Protocol network: the account object signs in as
// one fresh user, the others write through their own clients, and every
// outcome is read back from the network.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "base/config.h"
#include "platforms/base.h"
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
using test::XrpcProxy;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;

struct Other {
  TestUser user;
  std::shared_ptr<bluesky::XrpcClient> client;
};

class BlueskyAccountActions : public test::AtprotoTest {
 protected:
  void SetUp() override {
    test::AtprotoTest::SetUp();
    if (IsSkipped()) return;
    app_.prefs = std::make_unique<Config>("Quelto", true);
    apply_global_defaults(*app_.prefs);
    app_.prefs->set("errors", true);
    settings_.timing.sleep = sleeper_.function();
    alice_ = test::create_test_user(pds_, "alice");
  }

  // The account object for alice, signed in to `service` (the PDS itself,
  // or a proxy in front of it).
  std::unique_ptr<AccountSession> open(const std::string& service = {}) {
    {
      Config prefs("Quelto/account0", true);
      prefs.set("platform_type", "bluesky");
      prefs.set("bluesky_handle", alice_.handle);
      prefs.set("bluesky_password", alice_.password);
      prefs.set("bluesky_service", service.empty() ? pds_ : service);
    }
    auto account = open_account(&app_, 0, false, settings_);
    // The first loads run on threads of their own: done before the test
    // counts requests or listens. The refresh thread waits on the sleeper.
    EXPECT_TRUE(wait_until([&] {
      for (const auto& tl : account->timelines_snapshot())
        if (tl->is_initial()) return false;
      return true;
    }));
    // Every first load's worker has ended too, its "ready" sound included.
    for (const auto& tl : account->timelines_snapshot()) tl->wait_idle();
    speech_->clear();
    return account;
  }

  Other other(const std::string& prefix) {
    auto user = test::create_test_user(pds_, prefix);
    return {user, test::sign_in(pds_, user)};
  }

  // Waits until the App View shows the profile (new users and their records
  // are indexed within about a second).
  static void wait_for_profile(bluesky::XrpcClient& client, const std::string& actor) {
    ASSERT_TRUE(wait_until([&] {
      try {
        client.query("app.bsky.actor.getProfile", {{"actor", actor}});
        return true;
      } catch (const bluesky::XrpcError&) {
        return false;
      }
    }));
  }

  static std::vector<std::string> ids(const std::vector<UserPtr>& users) {
    std::vector<std::string> out;
    for (const auto& u : users) out.push_back(u->id);
    return out;
  }
  static bool has(const std::vector<UserPtr>& users, const std::string& did) {
    return std::any_of(users.begin(), users.end(), [&](const UserPtr& u) { return u->id == did; });
  }

  // The DIDs a list of the graph (mutes, blocks) names for alice.
  static std::vector<std::string> listed(bluesky::XrpcClient& client, const char* nsid, const char* member) {
    std::vector<std::string> out;
    const json answer = client.query(nsid);
    for (const auto& entry : answer[member]) out.push_back(entry["did"].get<std::string>());
    return out;
  }

  test::TempHome home_;
  test::ScopedRecordingUi ui_;
  test::ScopedRecordingSpeech speech_;
  test::FakeSleeper sleeper_;
  Application app_;
  SignInSettings settings_;
  TestUser alice_;
};

TEST_F(BlueskyAccountActions, PostsRepliesAndQuotesAndAFailedPostIsSpoken) {
  auto bob = other("bob");
  auto bobs = bob.client->send_post("bob's words");
  auto account = open();
  auto watcher = test::sign_in(pds_, alice_);

  auto made = account->post("hello there");
  ASSERT_TRUE(made);
  EXPECT_EQ(made->text, "hello there");
  auto mine = bluesky::AtUri::parse(made->id);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->authority, alice_.did);

  ASSERT_TRUE(wait_until([&] { return account->platform->get_status(bobs.uri) != nullptr; }));
  auto reply =
      account->post("an answer", bobs.uri, std::string("public"), std::string(""), {{"language", "en"}});
  ASSERT_TRUE(reply);
  auto at = bluesky::AtUri::parse(reply->id);
  json record = watcher->get_record(at->authority, at->collection, at->rkey)["value"];
  EXPECT_EQ(record["reply"]["parent"]["uri"], bobs.uri);
  EXPECT_EQ(record["langs"], json::array({"en"}));

  auto quoted = account->platform->get_status(bobs.uri);
  // The quote is read back from the App View, which may not have it yet:
  // the repository is what shows it was written.
  account->quote(*quoted, "look at this", std::nullopt, std::string("de"));
  record = nullptr;
  const json written = watcher->query("com.atproto.repo.listRecords",
                                      {{"repo", alice_.did}, {"collection", "app.bsky.feed.post"}});
  for (const auto& entry : written["records"])
    if (entry["value"]["text"] == "look at this") record = entry["value"];
  ASSERT_TRUE(record.is_object());
  EXPECT_EQ(record["embed"]["record"]["uri"], bobs.uri);
  EXPECT_EQ(record["embed"]["record"]["cid"], bobs.cid);
  EXPECT_EQ(record["langs"], json::array({"de"}));
  EXPECT_THAT(app_.errors(), IsEmpty());
  EXPECT_THAT(speech_->texts(), IsEmpty());

  // The network refuses a post longer than it takes: the backend reports it
  // under "post", then the account says what failed and gives nothing.
  EXPECT_FALSE(account->post(std::string(400, 'x')));
  ASSERT_EQ(app_.errors().size(), 1u);
  EXPECT_THAT(app_.errors()[0], StartsWith("Error in post: "));
  auto said = speech_->said();
  ASSERT_EQ(said.size(), 2u);
  EXPECT_EQ(said[0].text, app_.errors()[0]);
  EXPECT_EQ("Error in post: " + said[1].text, said[0].text);
  EXPECT_FALSE(said[1].interrupt);
}

TEST_F(BlueskyAccountActions, LikesAndRepostsOfAPost) {
  auto bob = other("bob");
  auto bobs = bob.client->send_post("like me");
  auto account = open();
  ASSERT_TRUE(wait_until([&] { return account->platform->get_status(bobs.uri) != nullptr; }));

  auto viewer = [&](const char* field) {
    auto post = account->platform->get_status(bobs.uri);
    const auto seen = post ? post->platform_data.member("viewer") : std::nullopt;
    return seen && seen->contains(field);
  };
  struct Case {
    const char* name;
    bool (AccountSession::*act)(const std::string&);
    bool (AccountSession::*undo)(const std::string&);
    const char* viewer_field;
  };
  for (const Case& c : {Case{"like", &AccountSession::favourite, &AccountSession::unfavourite, "like"},
                        Case{"repost", &AccountSession::boost, &AccountSession::unboost, "repost"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE((account.get()->*c.act)(bobs.uri));
    EXPECT_TRUE(wait_until([&] { return viewer(c.viewer_field); }));
    EXPECT_TRUE((account.get()->*c.undo)(bobs.uri));
    EXPECT_TRUE(wait_until([&] { return !viewer(c.viewer_field); }));
  }
  EXPECT_THAT(app_.errors(), IsEmpty());

  // A post that is gone is a plain no, nothing said.
  bob.client->delete_own_record(bobs.uri, "app.bsky.feed.post");
  ASSERT_TRUE(wait_until([&] { return account->platform->get_status(bobs.uri) == nullptr; }));
  EXPECT_FALSE(account->favourite(bobs.uri));
  EXPECT_FALSE(account->boost(bobs.uri));
  EXPECT_THAT(speech_->texts(), IsEmpty());
}

TEST_F(BlueskyAccountActions, UserActionsTakeADidOrResolveAHandle) {
  auto bob = other("bob");
  XrpcProxy proxy(pds_);
  auto account = open(proxy.url());
  auto watcher = test::sign_in(pds_, alice_);
  wait_for_profile(*watcher, bob.user.did);

  // A handle, with "@", is looked up once and acted on by its DID.
  proxy.clear();
  EXPECT_EQ(account->follow("@" + bob.user.handle), std::optional<bool>(true));
  EXPECT_EQ(proxy.count("app.bsky.actor.getProfile"), 1u);
  EXPECT_EQ(proxy.count("com.atproto.identity.resolveHandle"), 0u);
  ASSERT_TRUE(wait_until([&] { return has(account->following(alice_.did), bob.user.did); }));
  EXPECT_TRUE(has(account->followers(bob.user.did), alice_.did));

  // A DID is taken as it is: the one profile read is the backend's own,
  // for the follow record to delete.
  proxy.clear();
  EXPECT_EQ(account->unfollow(bob.user.did), std::optional<bool>(true));
  EXPECT_EQ(proxy.count("app.bsky.actor.getProfile"), 1u);
  ASSERT_TRUE(wait_until([&] { return !has(account->following(alice_.did), bob.user.did); }));

  struct Case {
    const char* name;
    std::optional<bool> (AccountSession::*act)(const std::string&);
    std::optional<bool> (AccountSession::*undo)(const std::string&);
    const char* nsid;
    const char* member;
  };
  for (const Case& c :
       {Case{"mute", &AccountSession::mute, &AccountSession::unmute, "app.bsky.graph.getMutes", "mutes"},
        Case{"block", &AccountSession::block, &AccountSession::unblock, "app.bsky.graph.getBlocks",
             "blocks"}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((account.get()->*c.act)(bob.user.handle), std::optional<bool>(true));
    EXPECT_TRUE(wait_until([&] { return listed(*watcher, c.nsid, c.member) == std::vector{bob.user.did}; }));
    EXPECT_EQ((account.get()->*c.undo)(bob.user.did), std::optional<bool>(true));
    EXPECT_TRUE(wait_until([&] { return listed(*watcher, c.nsid, c.member).empty(); }));
  }
  EXPECT_EQ(proxy.count("com.atproto.identity.resolveHandle"), 0u);
  EXPECT_THAT(app_.errors(), IsEmpty());

  // Nobody has that handle: the failed profile read is reported, then
  // "User not found" is said and nothing is written.
  proxy.clear();
  EXPECT_EQ(account->follow("@nobody-at-all.test"), std::nullopt);
  EXPECT_EQ(speech_->texts().back(), "User not found");
  EXPECT_EQ(proxy.count("com.atproto.repo.createRecord"), 0u);
  ASSERT_EQ(app_.errors().size(), 1u);
  EXPECT_THAT(app_.errors()[0], StartsWith("Error in get user: "));

  // The server's refusal is the backend's: reported, and a plain no.
  EXPECT_EQ(account->unfollow(bob.user.did), std::optional<bool>(false));
  EXPECT_EQ(app_.errors().back(), "Error in unfollow: Not following this user");
}

TEST_F(BlueskyAccountActions, RelationshipListsOfTheSignedInUser) {
  auto bob = other("bob");      // followed, follows back
  auto carol = other("carol");  // followed only
  auto dave = other("dave");    // follows only
  auto watcher = test::sign_in(pds_, alice_);
  watcher->follow(bob.user.did);
  watcher->follow(carol.user.did);
  bob.client->follow(alice_.did);
  dave.client->follow(alice_.did);
  auto account = open();
  ASSERT_TRUE(wait_until([&] {
    return account->following(alice_.did).size() == 2 && account->followers(alice_.did).size() == 2;
  }));

  EXPECT_THAT(ids(account->mutual_following()), ElementsAre(bob.user.did));
  EXPECT_THAT(ids(account->not_following_me()), ElementsAre(carol.user.did));
  EXPECT_THAT(ids(account->not_following()), ElementsAre(dave.user.did));
  // Bluesky users carry no date of their last post.
  EXPECT_THAT(account->havent_posted(), IsEmpty());
  EXPECT_THAT(app_.errors(), IsEmpty());
}

TEST_F(BlueskyAccountActions, FollowersAreReadUpToTheUserLimitInPagesOf80) {
  XrpcProxy proxy(pds_);
  auto account = open(proxy.url());
  app_.prefs->set("user_limit", 3);
  std::atomic<int> answered = 0;
  std::atomic<bool> later_fails = false;
  // A user with endless followers: every page names one and a next cursor.
  proxy.set_hook([&](const XrpcProxy::Seen& seen) -> std::optional<XrpcProxy::Answer> {
    if (seen.nsid != "app.bsky.graph.getFollowers") return std::nullopt;
    const int page = answered++;
    if (later_fails && page > 0)
      return XrpcProxy::Answer{500, R"({"error":"InternalServerError","message":"busy"})"};
    json follower = {{"did", "did:plc:follower" + std::to_string(page)},
                     {"handle", "follower" + std::to_string(page) + ".test"}};
    return XrpcProxy::Answer{200, json{{"subject", {{"did", alice_.did}, {"handle", alice_.handle}}},
                                       {"followers", json::array({follower})},
                                       {"cursor", "page" + std::to_string(page + 1)}}
                                      .dump()};
  });

  EXPECT_THAT(ids(account->followers(alice_.did)),
              ElementsAre("did:plc:follower0", "did:plc:follower1", "did:plc:follower2"));
  auto asked = proxy.requests("app.bsky.graph.getFollowers");
  ASSERT_EQ(asked.size(), 3u);
  for (const auto& seen : asked)
    EXPECT_THAT(seen.params, Contains(std::pair<std::string, std::string>{"limit", "80"}));
  EXPECT_THAT(asked[1].params, Contains(std::pair<std::string, std::string>{"cursor", "page1"}));

  // A later page that fails: reported, and the list is empty.
  answered = 0;
  later_fails = true;
  EXPECT_THAT(account->followers(alice_.did), IsEmpty());
  ASSERT_EQ(app_.errors().size(), 1u);
  EXPECT_THAT(app_.errors()[0], StartsWith("Error in followers: "));
}

TEST_F(BlueskyAccountActions, UserReadsMentionsAndWhatTheNetworkLacks) {
  auto bob = other("bob");
  bob.client->put_record(bob.user.did, "app.bsky.actor.profile", "self",
                         json{{"$type", "app.bsky.actor.profile"}, {"displayName", "Bob B"}});
  auto account = open();
  auto alices = test::sign_in(pds_, alice_)->send_post("anyone there?");
  // The App View notes a reply for the parent's author only when it knows
  // the parent by then: the two repositories are indexed apart, so the
  // answer waits until Alice's post is there.
  ASSERT_TRUE(wait_until([&] { return account->platform->get_status(alices.uri) != nullptr; }));
  auto answer = bob.client->send_post("here", json{{"root", alices.to_json()}, {"parent", alices.to_json()}});

  UserPtr found;
  ASSERT_TRUE(wait_until([&] {
    found = account->get_user(bob.user.did);
    return found && found->display_name == "Bob B";
  }));
  EXPECT_EQ(found->acct, bob.user.handle);
  ASSERT_TRUE(wait_until([&] { return has(account->search_users(bob.user.handle), bob.user.did); }));

  std::vector<StatusPtr> mentions;
  ASSERT_TRUE(wait_until([&] {
    mentions = account->get_mentions();
    return !mentions.empty();
  }));
  EXPECT_EQ(mentions[0]->id, answer.uri);
  EXPECT_EQ(mentions[0]->text, "here");

  EXPECT_TRUE(account->supports_feature("quote"));
  EXPECT_FALSE(account->supports_feature("polls"));
  EXPECT_FALSE(account->supports_feature("editing"));
  // Mastodon's own operations are refused, without a request.
  EXPECT_THROW(account->edit(alices.uri, "changed"), UnsupportedOperation);
  EXPECT_THROW(account->mute_conversation(alices.uri), UnsupportedOperation);
  EXPECT_THROW(account->unmute_conversation(alices.uri), UnsupportedOperation);
  EXPECT_THROW(account->accept_follow_request(bob.user.did), UnsupportedOperation);
  EXPECT_THROW(account->reject_follow_request(bob.user.did), UnsupportedOperation);
  EXPECT_THAT(app_.errors(), IsEmpty());
}

}  // namespace
}  // namespace quelto
