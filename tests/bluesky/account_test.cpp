// The Bluesky backend against the local AT Protocol network: each test makes
// its own users, writes through the backend and reads back through the PDS
// exactly as the program does.

#include "platforms/bluesky/account.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "accounts/backend_error_report.h"
#include "app/application.h"
#include "platforms/registry.h"
#include "support/atproto_network.h"
#include "support/fake_accounts.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto::bluesky {
namespace {

using nlohmann::json;
using test::TestUser;
using test::wait_until;
using test::XrpcProxy;

// Bundles the test user, the client signed in for that user, and a backend built on that same
// client. A test can then write directly through `client` and read back through `account`, or the
// reverse. The client is shared with the account, and the account is owned here.
struct Signed {
  TestUser user;
  std::shared_ptr<XrpcClient> client;
  std::unique_ptr<BlueskyAccount> account;
};

// All backends made by this fixture report into `errors_`. `pds_` comes from `test::AtprotoTest`
// and is the server every test user is created on.
class BlueskyBackend : public test::AtprotoTest {
 protected:
  // Signs `user` in and wraps the session in a `BlueskyAccount` that has no application and an
  // empty path. The profile handed over holds only the DID and handle. An empty `service` signs in
  // against `pds_`. Passing an `XrpcProxy` URL instead routes every request through the proxy, so
  // a test can count or rewrite them. `prefs` is passed through when a test needs account options
  // set.
  Signed make(const TestUser& user, const std::string& service = {}, std::optional<Config> prefs = {}) {
    auto client = test::sign_in(service.empty() ? pds_ : service, user);
    json profile = {{"did", user.did}, {"handle", user.handle}};
    auto account = std::make_unique<BlueskyAccount>(nullptr, 0, client, profile, std::filesystem::path(),
                                                    std::move(prefs), errors_.reporter());
    return Signed{user, client, std::move(account)};
  }
  // Creates a new user on `pds_` with `prefix` for its name and signs it in as `make` does.
  // `service` only changes where the session is opened.
  Signed fresh(const std::string& prefix, const std::string& service = {}) {
    return make(test::create_test_user(pds_, prefix), service);
  }

  // Linear scan by id that returns null when the id is absent. This lets it serve directly as a
  // `wait_until` condition.
  static StatusPtr find(const std::vector<StatusPtr>& list, const std::string& id) {
    for (const auto& s : list)
      if (s->id == id) return s;
    return nullptr;
  }
  // Matches on `UserPtr::id`, which these tests compare against DIDs, not handles.
  static bool has_user(const std::vector<UserPtr>& list, const std::string& did) {
    return std::any_of(list.begin(), list.end(), [&](const UserPtr& u) { return u->id == did; });
  }
  // A new account's profile reads once the App View has indexed it.
  static void wait_for_profile(XrpcClient& client, const std::string& did) {
    // Each `XrpcError` from `getProfile` counts as "not yet" and `wait_until` polls again. Any
    // other exception type escapes the loop.
    ASSERT_TRUE(wait_until([&] {
      try {
        client.query("app.bsky.actor.getProfile", {{"actor", did}});
        return true;
      } catch (const XrpcError&) {
        return false;
      }
    }));
  }
  // Reads the stored record from the repository itself, rather than the App View's rendered post.
  // The URI is split into authority, collection and rkey, and only the record's `value` member is
  // returned. This is how the tests check exactly what the backend wrote.
  static json record_of(XrpcClient& client, const std::string& uri) {
    auto at = AtUri::parse(uri);
    return client.get_record(at->authority, at->collection, at->rkey)["value"];
  }

  // Tests assert that it stays empty, or that it holds exact report lines such as `"Error in
  // unfollow: ..."`.
  test::ErrorLog errors_;
};

TEST_F(BlueskyBackend, HomeTimelineShowsAFollowedUsersPostAndRepostEntries) {
  auto alice = fresh("alice");
  auto bob = fresh("bob");
  ASSERT_TRUE(alice.account->follow(bob.user.did));
  StrongRef post = bob.client->send_post("Bob's news");

  StatusPtr seen;
  ASSERT_TRUE(
      wait_until([&] { return (seen = find(alice.account->get_home_timeline(), post.uri)) != nullptr; }));
  EXPECT_EQ(seen->text, "Bob's news");
  EXPECT_EQ(seen->account->id, bob.user.did);
  // Reading the timeline fills the user cache with the authors it met, as a side effect.
  EXPECT_TRUE(alice.account->user_cache->lookup_by_id(bob.user.did));

  ASSERT_TRUE(alice.account->boost(post.uri));
  StatusPtr repost;
  ASSERT_TRUE(wait_until(
      [&] { return (repost = find(alice.account->get_home_timeline(), post.uri + ":repost")) != nullptr; }));
  // The entry's author is the reposter, and `reblog` carries the original post.
  EXPECT_EQ(repost->account->id, alice.user.did);
  ASSERT_TRUE(repost->reblog);
  EXPECT_EQ(repost->reblog->id, post.uri);
  EXPECT_TRUE(errors_.lines().empty());

  // Undoing the repost removes the user's repost record.
  ASSERT_TRUE(alice.account->unboost(post.uri));
  // Undoing the repost is confirmed when the post's viewer state shows no repost. That covers both
  // a missing `viewer` object and a `viewer` without a `repost` key.
  ASSERT_TRUE(wait_until([&] {
    json p = alice.client->query("app.bsky.feed.getPosts", {{"uris", post.uri}});
    return !p["posts"][0].contains("viewer") || !p["posts"][0]["viewer"].contains("repost");
  }));
}

TEST_F(BlueskyBackend, RepliesReadWithTheAnsweredHandleAndThreadsReadBack) {
  auto alice = fresh("alice");
  // The prefix check further down expects this user's handle to read `bob.test`.
  auto bob = make(test::named_test_user(pds_, "bob"));
  StrongRef question = bob.client->send_post("Anyone there?");
  ASSERT_TRUE(wait_until([&] { return alice.account->get_status(question.uri) != nullptr; }));

  StatusPtr reply = alice.account->post("hi", question.uri);
  ASSERT_TRUE(reply);
  json reply_record = record_of(*alice.client, reply->id);
  // For a reply to a top-level post, parent and root are both the question. The parent's CID must
  // match the one returned when the question was written.
  EXPECT_EQ(reply_record["reply"]["parent"]["uri"], question.uri);
  EXPECT_EQ(reply_record["reply"]["root"]["uri"], question.uri);
  EXPECT_EQ(reply_record["reply"]["parent"]["cid"], question.cid);

  StatusPtr in_home;
  ASSERT_TRUE(
      wait_until([&] { return (in_home = find(alice.account->get_home_timeline(), reply->id)) != nullptr; }));
  // The record stores `"hi"`, but the timeline entry shows it prefixed with the answered author's
  // handle.
  EXPECT_EQ(in_home->text, "@bob.test hi");
  EXPECT_EQ(in_home->in_reply_to_id.value_or(""), question.uri);

  // A reply deeper down keeps the thread's top as its root.
  StatusPtr deeper = alice.account->post("and more", reply->id);
  json deeper_record = record_of(*alice.client, deeper->id);
  // Root stays at the top of the thread while parent moves down one level.
  EXPECT_EQ(deeper_record["reply"]["root"]["uri"], question.uri);
  EXPECT_EQ(deeper_record["reply"]["parent"]["uri"], reply->id);

  StatusContext context;
  ASSERT_TRUE(wait_until([&] {
    context = alice.account->get_status_context(reply->id);
    // Both sizes are required, because the App View may show the thread before the deeper reply is
    // indexed.
    return context.ancestors.size() == 1 && context.descendants.size() == 1;
  }));
  EXPECT_EQ(context.ancestors[0]->id, question.uri);
  EXPECT_EQ(context.descendants[0]->id, deeper->id);

  // Replying to a repost entry answers the reposted post.
  StatusPtr via_repost = alice.account->post("through the repost", question.uri + ":repost");
  // The `":repost"` suffix is stripped, so the parent points at the bare post URI.
  EXPECT_EQ(record_of(*alice.client, via_repost->id)["reply"]["parent"]["uri"], question.uri);
  // The streamed `lines()[0]` is only evaluated when the expectation fails, so it is evaluated
  // only when the list has at least one line.
  EXPECT_TRUE(errors_.lines().empty()) << errors_.lines()[0];
}

// Bob gets 26 likes, 1 repost and 1 reply, 28 notifications in all. That gives 27 like/repost
// subjects to look up. With posts fetched 25 at a time that is 2 `getPosts` calls, 25 + 2.
TEST_F(BlueskyBackend, LikeAndRepostNotificationsFetchTheirPostsInRunsOf25) {
  auto bob = fresh("bob");
  auto alice = fresh("alice");
  std::vector<StrongRef> posts;
  for (int i = 0; i < 26; ++i) posts.push_back(bob.client->send_post("post " + std::to_string(i)));
  for (const auto& p : posts) alice.client->like(p);
  alice.client->repost(posts[0]);
  StatusPtr reply = alice.account->post("a reply", posts[1].uri);
  ASSERT_TRUE(wait_until([&] {
    json n = bob.client->query("app.bsky.notification.listNotifications", {{"limit", "100"}});
    return n["notifications"].size() >= 28;
  }));

  XrpcProxy proxy(pds_);
  // A second backend for the same user whose requests pass through the proxy, so the `getPosts`
  // calls can be counted.
  auto watched = make(bob.user, proxy.url());
  auto notifications = watched.account->get_notifications(100);
  EXPECT_EQ(proxy.count("app.bsky.feed.getPosts"), 2u);  // 27 subjects: runs of 25 and 2
  EXPECT_LE(proxy.requests("app.bsky.feed.getPosts")[0].params.size(), 25u);
  int likes = 0, reposts = 0;
  for (const auto& n : notifications) {
    // By default a reply notification is left out of `get_notifications`.
    EXPECT_NE(n->type, "mention") << "replies stay out without mentions_in_notifications";
    if (n->type == "favourite" || n->type == "reblog") {
      (n->type == "favourite" ? likes : reposts)++;
      ASSERT_TRUE(n->status) << n->id;
      // Each like or repost notification carries the post it names, matched through the
      // `reasonSubject` kept in the notification's network object.
      EXPECT_EQ(n->status->id, n->platform_data.member("reasonSubject")->get<std::string>());
      EXPECT_EQ(n->account->id, alice.user.did);
    }
  }
  EXPECT_EQ(likes, 26);
  EXPECT_EQ(reposts, 1);

  // With mentions shown in notifications, the reply appears with its post.
  test::TempHome home;
  // Built inside the temporary home created just above; this backend signs in on `pds_` directly.
  Config prefs("Quelto/account0", false, false);
  prefs.set("mentions_in_notifications", true);
  auto with_mentions = make(bob.user, {}, prefs);
  auto all = with_mentions.account->get_notifications(100);
  auto it =
      std::find_if(all.begin(), all.end(), [](const NotificationPtr& n) { return n->type == "mention"; });
  ASSERT_NE(it, all.end());
  ASSERT_TRUE((*it)->status);
  EXPECT_EQ((*it)->status->id, reply->id);

  // The mentions read gives the reply, marked with its notification.
  proxy.clear();
  // Mentions are read through the proxied backend. Its single reply costs exactly one `getPosts`
  // call, counted from the `clear()` above.
  auto mentions = watched.account->get_mentions(100);
  ASSERT_EQ(mentions.size(), 1u);
  EXPECT_EQ(mentions[0]->id, reply->id);
  EXPECT_EQ(mentions[0]->notification_id.value_or(""), reply->id);
  // One call for the single reply, compared with two for the 27 subjects above.
  EXPECT_EQ(proxy.count("app.bsky.feed.getPosts"), 1u);
}

TEST_F(BlueskyBackend, PinningKeepsTheProfileAndUnpinningRemovesOnlyThePin) {
  auto alice = fresh("alice");
  // The explicit length is needed because the bytes contain embedded NULs. The `const char*`
  // constructor alone would stop at the first one.
  const std::string png(
      "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\xda\x63\xfc"
      "\xcf\xc0P\x0f"
      "\0\x04\x85\1\x80\x84\xa9\x8c!\0\0\0\0IEND\xae\x42`\x82",
      70);
  // The same bytes are uploaded twice, and the two blob references serve as avatar and banner.
  json avatar = alice.client->upload_blob(png, "image/png");
  json banner = alice.client->upload_blob(png, "image/png");
  json profile = {{"$type", "app.bsky.actor.profile"},
                  {"displayName", "Alice A"},
                  {"description", "About me"},
                  {"avatar", avatar},
                  {"banner", banner},
                  {"pronouns", "she/her"}};
  alice.client->put_record(alice.user.did, "app.bsky.actor.profile", "self", profile);
  StrongRef post = alice.client->send_post("pin me");
  ASSERT_TRUE(wait_until([&] { return alice.account->get_status(post.uri) != nullptr; }));

  ASSERT_TRUE(alice.account->pin_status(post.uri));
  // Pinning rewrites the profile record. Every field set above must come back unchanged beside the
  // new `pinnedPost` strong reference.
  json pinned = alice.client->get_record(alice.user.did, "app.bsky.actor.profile", "self")["value"];
  for (const char* key : {"displayName", "description", "avatar", "banner", "pronouns"})
    EXPECT_EQ(pinned[key], profile[key]) << key;
  EXPECT_EQ(pinned["pinnedPost"], (json{{"uri", post.uri}, {"cid", post.cid}}));

  StatusPtr first;
  // The pinned post leads the author's own feed once the App View has it.
  ASSERT_TRUE(wait_until([&] {
    auto feed = alice.account->get_user_statuses(alice.user.did);
    return !feed.empty() && feed[0]->id == post.uri;
  }));

  ASSERT_TRUE(alice.account->unpin_status(post.uri));
  json unpinned = alice.client->get_record(alice.user.did, "app.bsky.actor.profile", "self")["value"];
  // Unpinning drops only `pinnedPost`; the rest of the record survives as written.
  EXPECT_FALSE(unpinned.contains("pinnedPost"));
  for (const char* key : {"displayName", "description", "avatar", "banner", "pronouns"})
    EXPECT_EQ(unpinned[key], profile[key]) << key;
  EXPECT_TRUE(errors_.lines().empty());
}

TEST_F(BlueskyBackend, PinAndUnpinWithoutAProfileRecord) {
  auto carol = fresh("carol");
  // The new account has no profile record yet, so reading it fails.
  EXPECT_THROW(carol.client->get_record(carol.user.did, "app.bsky.actor.profile", "self"), XrpcError);
  // Nothing pinned, nothing written.
  EXPECT_TRUE(carol.account->unpin_status("at://x/app.bsky.feed.post/y"));
  EXPECT_THROW(carol.client->get_record(carol.user.did, "app.bsky.actor.profile", "self"), XrpcError);

  StrongRef post = carol.client->send_post("first");
  ASSERT_TRUE(wait_until([&] { return carol.account->get_status(post.uri) != nullptr; }));
  ASSERT_TRUE(carol.account->pin_status(post.uri));
  json record = carol.client->get_record(carol.user.did, "app.bsky.actor.profile", "self")["value"];
  // Pinning with no earlier record creates one holding only the type and the pin.
  EXPECT_EQ(record, (json{{"$type", "app.bsky.actor.profile"},
                          {"pinnedPost", {{"uri", post.uri}, {"cid", post.cid}}}}));

  // A profile read that fails is reported and nothing is written.
  XrpcProxy proxy(pds_);
  auto watched = make(carol.user, proxy.url());
  // Answers `getRecord` with a server error and passes every other request through unchanged
  // (`nullopt`).
  proxy.set_hook([](const XrpcProxy::Seen& seen) -> std::optional<XrpcProxy::Answer> {
    if (seen.nsid == "com.atproto.repo.getRecord")
      return XrpcProxy::Answer{500, R"({"error":"InternalServerError"})"};
    return std::nullopt;
  });
  EXPECT_FALSE(watched.account->unpin_status(post.uri));
  EXPECT_TRUE(errors_.contains("Error in unpin post: InternalServerError"));
  EXPECT_FALSE(watched.account->pin_status(post.uri));
  EXPECT_TRUE(errors_.contains("Error in pin post: InternalServerError"));
  // Both operations stop after the failed read; neither reaches a write.
  EXPECT_EQ(proxy.count("com.atproto.repo.putRecord"), 0u);
}

TEST_F(BlueskyBackend, FollowUnfollowAndTheListsReadBack) {
  auto alice = fresh("alice");
  auto bob = fresh("bob");
  bob.client->put_record(bob.user.did, "app.bsky.actor.profile", "self",
                         json{{"displayName", "Bob B"}, {"description", "Tester"}});

  // `unfollow` runs only once Bob's profile reads, so the one expected failure is the "Not
  // following" refusal.
  wait_for_profile(*alice.client, bob.user.did);
  EXPECT_FALSE(alice.account->unfollow(bob.user.did));
  EXPECT_EQ(errors_.lines(), std::vector<std::string>{"Error in unfollow: Not following this user"});
  errors_.clear();

  // Bob is followed by handle, but the follower list below is checked by DID.
  ASSERT_TRUE(alice.account->follow(bob.user.handle));  // a handle is resolved to the DID
  ASSERT_TRUE(
      wait_until([&] { return has_user(alice.account->get_followers(bob.user.did), alice.user.did); }));
  EXPECT_TRUE(has_user(alice.account->get_following(alice.user.did), bob.user.did));

  UserPtr profile;
  ASSERT_TRUE(wait_until([&] {
    profile = alice.account->get_user(bob.user.handle);
    return profile && profile->display_name == "Bob B";
  }));
  EXPECT_EQ(profile->id, bob.user.did);
  EXPECT_EQ(profile->note, "Tester");
  // Alice's follow is the only one Bob has, hence 1.
  EXPECT_EQ(profile->followers_count, 1);
  EXPECT_EQ(alice.account->lookup_user_by_name(bob.user.handle)->id, bob.user.did);
  // The profile read also fills the user cache by handle.
  EXPECT_EQ(alice.account->user_cache->lookup_by_name(bob.user.handle)->id, bob.user.did);

  ASSERT_TRUE(
      wait_until([&] { return has_user(alice.account->search_users(bob.user.handle), bob.user.did); }));

  ASSERT_TRUE(alice.account->unfollow(bob.user.did));
  ASSERT_TRUE(
      wait_until([&] { return !has_user(alice.account->get_following(alice.user.did), bob.user.did); }));
  EXPECT_TRUE(errors_.lines().empty());
}

TEST_F(BlueskyBackend, AuthorFeedAndPostSearchReadBack) {
  auto alice = fresh("alice");
  auto bob = fresh("bob");
  // Builds a search word from a slice of Bob's handle (up to 8 characters from index 4). Only the
  // older post contains it, so a search hit must be that post. `substr` throws if the handle is
  // shorter than 4 characters.
  const std::string word = "quelto" + bob.user.handle.substr(4, 8);
  StrongRef older = bob.client->send_post("older " + word);
  StrongRef newer = bob.client->send_post("newer");

  std::vector<StatusPtr> feed;
  ASSERT_TRUE(wait_until([&] {
    feed = alice.account->get_user_statuses(bob.user.did);
    return feed.size() == 2;
  }));
  // The author feed lists newest first.
  EXPECT_EQ(feed[0]->id, newer.uri);
  EXPECT_EQ(feed[1]->id, older.uri);
  // By handle too, with a filter passed through.
  auto by_handle =
      alice.account->get_user_statuses(bob.user.handle, 40, json{{"filter", "posts_no_replies"}});
  EXPECT_EQ(by_handle.size(), 2u);

  std::vector<StatusPtr> found;
  ASSERT_TRUE(wait_until([&] {
    found = alice.account->search_statuses(word);
    return !found.empty();
  }));
  EXPECT_EQ(found[0]->id, older.uri);
  EXPECT_EQ(found[0]->account->acct, bob.user.handle);
}

TEST_F(BlueskyBackend, MutesAndBlocksReadBack) {
  auto alice = fresh("alice");
  auto bob = fresh("bob");
  // Calls `nsid` with no parameters and collects the `did` of each entry under `member`.
  auto listed = [&](const char* nsid, const char* member) {
    json answer = alice.client->query(nsid);
    std::vector<std::string> dids;
    for (const auto& p : answer[member]) dids.push_back(p["did"]);
    return dids;
  };
  wait_for_profile(*alice.client, bob.user.did);
  ASSERT_TRUE(alice.account->mute(bob.user.did));
  // The mute list is checked right after `mute` returns, while the block list below is polled
  // until it matches.
  EXPECT_EQ(listed("app.bsky.graph.getMutes", "mutes"), std::vector<std::string>{bob.user.did});
  ASSERT_TRUE(alice.account->unmute(bob.user.did));
  EXPECT_TRUE(listed("app.bsky.graph.getMutes", "mutes").empty());

  // Blocking accepts a handle, but the list compares DIDs.
  ASSERT_TRUE(alice.account->block(bob.user.handle));
  ASSERT_TRUE(wait_until([&] {
    return listed("app.bsky.graph.getBlocks", "blocks") == std::vector<std::string>{bob.user.did};
  }));
  ASSERT_TRUE(alice.account->unblock(bob.user.did));
  ASSERT_TRUE(wait_until([&] { return listed("app.bsky.graph.getBlocks", "blocks").empty(); }));
  EXPECT_TRUE(errors_.lines().empty());
  // A second unblock is refused with a named error, added after the empty check above.
  EXPECT_FALSE(alice.account->unblock(bob.user.did));
  EXPECT_EQ(errors_.lines(), std::vector<std::string>{"Error in unblock: Not blocking this user"});
}

TEST_F(BlueskyBackend, LikesDeletesAndTheirRefusals) {
  auto alice = fresh("alice");
  auto bob = fresh("bob");
  StrongRef post = bob.client->send_post("like me");
  ASSERT_TRUE(wait_until([&] { return alice.account->get_status(post.uri) != nullptr; }));

  ASSERT_TRUE(alice.account->favourite(post.uri));
  ASSERT_TRUE(wait_until([&] { return find(alice.account->get_favourites(), post.uri) != nullptr; }));
  ASSERT_TRUE(alice.account->unfavourite(post.uri));
  ASSERT_TRUE(wait_until([&] { return alice.account->get_favourites().empty(); }));

  // Someone else's post is not ours to delete.
  EXPECT_FALSE(alice.account->delete_status(post.uri));
  EXPECT_EQ(errors_.lines(),
            std::vector<std::string>{"Error in delete: The record belongs to another account"});
  errors_.clear();

  ASSERT_TRUE(bob.account->delete_status(post.uri));
  ASSERT_TRUE(wait_until([&] { return alice.account->get_status(post.uri) == nullptr; }));
  // Liking a post deleted meanwhile: false, and nothing to hear.
  EXPECT_FALSE(alice.account->favourite(post.uri));
  EXPECT_FALSE(alice.account->boost(post.uri));
  EXPECT_TRUE(errors_.lines().empty());
}

TEST_F(BlueskyBackend, QuotesUseTheKnownCidAndQuoteARepostsPost) {
  auto alice = fresh("alice");
  auto bob = fresh("bob");
  StrongRef post = bob.client->send_post("quotable");
  StatusPtr status;
  ASSERT_TRUE(wait_until([&] { return (status = alice.account->get_status(post.uri)) != nullptr; }));

  XrpcProxy proxy(pds_);
  auto watched = make(alice.user, proxy.url());
  proxy.clear();
  // Because `status` was read from the network, the quote needs no further read. The first request
  // sent must be the `createRecord` itself.
  StatusPtr quote = watched.account->quote(*status, "look at this", std::nullopt, json{{"language", "en"}});
  auto requests = proxy.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].nsid, "com.atproto.repo.createRecord");  // no look-up first
  json written = json::parse(requests[0].body)["record"];
  EXPECT_EQ(written["embed"]["record"], (json{{"uri", post.uri}, {"cid", post.cid}}));
  // The `language` option is written as the record's `langs` array.
  EXPECT_EQ(written["langs"], json::array({"en"}));
  EXPECT_FALSE(written.contains("reply"));

  proxy.clear();
  // A repost entry whose `reblog` is the post. Quoting it looks the post up first with `getPosts`,
  // then embeds the reposted post's reference.
  UniversalStatus repost_entry{.id = post.uri + ":repost", .reblog = status};
  watched.account->quote(repost_entry, "again");
  requests = proxy.requests();
  ASSERT_GE(requests.size(), 2u);
  EXPECT_EQ(requests[0].nsid, "app.bsky.feed.getPosts");
  json again = json::parse(requests[1].body)["record"];
  EXPECT_EQ(again["embed"]["record"], (json{{"uri", post.uri}, {"cid", post.cid}}));
  EXPECT_TRUE(errors_.lines().empty());
}

TEST_F(BlueskyBackend, ReportsSendAStrongReferenceOrTheAccountsDid) {
  auto alice = fresh("alice");
  auto bob = fresh("bob");
  StrongRef post = bob.client->send_post("reportable");
  ASSERT_TRUE(wait_until([&] { return alice.account->get_status(post.uri) != nullptr; }));
  XrpcProxy proxy(pds_);
  auto watched = make(alice.user, proxy.url());

  // The local network has no moderation service, so the report is refused;
  // what matters here is what was sent, and that the refusal is heard.
  EXPECT_FALSE(watched.account->report(bob.user.handle, post.uri, "spam", "unwanted"));
  auto sent = proxy.requests("com.atproto.moderation.createReport");
  ASSERT_EQ(sent.size(), 1u);
  json body = json::parse(sent[0].body);
  // `"spam"` maps to the spam reason type; the free text is sent as `reason`.
  EXPECT_EQ(body["reasonType"], "com.atproto.moderation.defs#reasonSpam");
  EXPECT_EQ(body["reason"], "unwanted");
  // With a post given, the subject is a strong reference carrying the post's CID.
  EXPECT_EQ(body["subject"],
            (json{{"$type", "com.atproto.repo.strongRef"}, {"uri", post.uri}, {"cid", post.cid}}));
  ASSERT_EQ(errors_.lines().size(), 1u);
  EXPECT_TRUE(errors_.lines()[0].starts_with("Error in report: ")) << errors_.lines()[0];

  proxy.clear();
  watched.account->report(bob.user.handle, std::nullopt, "something-else");
  // `.at(0)` turns a missing request into a thrown exception rather than an out-of-range read.
  body = json::parse(proxy.requests("com.atproto.moderation.createReport").at(0).body);
  // An unrecognised reason such as `"something-else"` falls back to the "other" reason type.
  EXPECT_EQ(body["reasonType"], "com.atproto.moderation.defs#reasonOther");
  // With no post, the subject is the account's DID. With no free text, `reason` is left out.
  EXPECT_EQ(body["subject"], (json{{"$type", "com.atproto.admin.defs#repoRef"}, {"did", bob.user.did}}));
  EXPECT_FALSE(body.contains("reason"));
}

TEST_F(BlueskyBackend, StoredCursorsPageAndRefresh) {
  auto alice = fresh("alice");
  auto bob = fresh("bob");
  alice.account->follow(bob.user.did);
  std::vector<StrongRef> posts;
  for (int i = 0; i < 3; ++i) posts.push_back(bob.client->send_post("page " + std::to_string(i)));
  ASSERT_TRUE(wait_until([&] { return alice.account->get_home_timeline(100).size() == 3; }));

  XrpcProxy proxy(pds_);
  auto watched = make(alice.user, proxy.url());
  // An older page before any cursor was stored: the first page.
  auto first = watched.account->get_home_timeline(1, json{{"max_id", "anything"}});
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0]->id, posts[2].uri);
  // The second request pages on from the stored cursor, giving the next older post.
  auto second = watched.account->get_home_timeline(1, json{{"max_id", first[0]->id}});
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]->id, posts[1].uri);
  // A refresh reads the newest page and leaves the cursor of the older
  // pages where it was: the next older page goes on below the second.
  auto refreshed = watched.account->get_home_timeline(1, json{{"since_id", second[0]->id}});
  EXPECT_EQ(refreshed[0]->id, posts[2].uri);
  EXPECT_EQ(watched.account->get_home_timeline(1, json{{"max_id", "x"}})[0]->id, posts[0].uri);

  proxy.clear();
  watched.account->get_home_timeline(500);
  auto sent = proxy.requests("app.bsky.feed.getTimeline");
  ASSERT_EQ(sent.size(), 1u);
  // A limit of 500 is sent as 100. The query holds nothing else, so no cursor or `since_id` goes
  // out on a plain read.
  EXPECT_EQ(sent[0].query, "limit=100");  // capped, and no since_id or cursor

  // Separate keys: a user's posts by DID and by handle.
  watched.account->get_user_statuses(bob.user.did, 1);
  watched.account->get_user_statuses(bob.user.handle, 2);
  // Cursors are stored under `"user_"` plus the identifier exactly as given. A DID and a handle
  // for the same user keep separate cursors.
  EXPECT_TRUE(watched.account->stored_cursor("user_" + bob.user.did));
  EXPECT_TRUE(watched.account->stored_cursor("user_" + bob.user.handle));
  EXPECT_NE(watched.account->stored_cursor("user_" + bob.user.did),
            watched.account->stored_cursor("user_" + bob.user.handle));
}

TEST_F(BlueskyBackend, FailuresAreReportedUnderTheirNames) {
  auto alice = fresh("alice");
  XrpcProxy proxy(pds_);
  auto watched = make(alice.user, proxy.url());
  // Timeline reads get a 200 answer whose body is not JSON. Notification reads get a 400 answer
  // with an error message.
  proxy.set_hook([](const XrpcProxy::Seen& seen) -> std::optional<XrpcProxy::Answer> {
    if (seen.nsid == "app.bsky.feed.getTimeline") return XrpcProxy::Answer{200, "<html>maintenance</html>"};
    if (seen.nsid == "app.bsky.notification.listNotifications")
      return XrpcProxy::Answer{400, R"({"error":"InvalidRequest","message":"Bad cursor"})"};
    return std::nullopt;
  });
  EXPECT_TRUE(watched.account->get_home_timeline().empty());
  // Mentions go through `listNotifications` too, so they fail with the same message.
  EXPECT_TRUE(watched.account->get_mentions().empty());
  EXPECT_TRUE(watched.account->get_notifications().empty());
  EXPECT_EQ(errors_.lines(),
            (std::vector<std::string>{
                "Error in home timeline: API response parsing error (try refreshing): Validation "
                "error: the answer to app.bsky.feed.getTimeline is not JSON",
                "Error in mentions: Bad cursor",
                "Error in notifications: Bad cursor",
            }));
  errors_.clear();
  // An unknown handle gives no user and one report under "get user".
  EXPECT_FALSE(watched.account->get_user("nobody-at-all.test"));
  ASSERT_EQ(errors_.lines().size(), 1u);
  EXPECT_TRUE(errors_.lines()[0].starts_with("Error in get user: "));

  // A dead connection reaches the caller, except in the home timeline.
  auto dead_client = std::make_shared<XrpcClient>("http://127.0.0.1:1");
  dead_client->set_session(
      XrpcSession{.did = alice.user.did, .handle = alice.user.handle, .access_jwt = "x"});
  BlueskyAccount dead(nullptr, 0, dead_client, json{{"did", alice.user.did}, {"handle", alice.user.handle}},
                      {}, std::nullopt, errors_.reporter());
  errors_.clear();
  // A transport failure is thrown from `get_mentions`. The home timeline catches it, returns an
  // empty list and reports it once.
  EXPECT_THROW(dead.get_mentions(), XrpcTransportError);
  EXPECT_TRUE(dead.get_home_timeline().empty());
  EXPECT_EQ(errors_.lines().size(), 1u);
}

TEST_F(BlueskyBackend, APostThatCannotBeReadBackGivesAMinimalStatus) {
  auto alice = fresh("alice");
  XrpcProxy proxy(pds_);
  auto watched = make(alice.user, proxy.url());
  proxy.set_hook([](const XrpcProxy::Seen& seen) -> std::optional<XrpcProxy::Answer> {
    // Every `getPosts` answers with no posts, so a just-written post can never be read back.
    if (seen.nsid == "app.bsky.feed.getPosts") return XrpcProxy::Answer{200, R"({"posts":[]})"};
    return std::nullopt;
  });
  StatusPtr status = watched.account->post("hello @bob.test and @ann.example.", std::nullopt, std::nullopt,
                                           std::nullopt, json{{"language", "en"}});
  // The post is still written and returned as a status built from what was sent.
  ASSERT_TRUE(status);
  EXPECT_TRUE(status->id.starts_with("at://" + alice.user.did + "/app.bsky.feed.post/"));
  EXPECT_EQ(status->url.value_or(""), status->id);
  EXPECT_EQ(status->text, "hello @bob.test and @ann.example.");
  EXPECT_EQ(status->visibility.value_or(""), "public");
  EXPECT_EQ(status->account->acct, alice.user.handle);
  EXPECT_TRUE(status->created_at.has_zone());
  // Mentions are picked out of the text. `@bob.test` gives acct `bob.test` and username `bob`,
  // while the trailing dot after `@ann.example.` stays in the acct.
  ASSERT_EQ(status->mentions.size(), 2u);
  EXPECT_EQ(status->mentions[0].acct, "bob.test");
  EXPECT_EQ(status->mentions[0].username, "bob");
  EXPECT_EQ(status->mentions[1].acct, "ann.example.");
  EXPECT_EQ(record_of(*alice.client, status->id)["langs"], json::array({"en"}));

  // A reply whose thread cannot be read goes out as a new post.
  StatusPtr lone =
      watched.account->post("orphan", std::string("at://did:plc:nobody/app.bsky.feed.post/none"));
  ASSERT_TRUE(lone);
  // Because the thread behind the given URI cannot be read, no reply reference is written and
  // nothing is reported.
  EXPECT_FALSE(record_of(*alice.client, lone->id).contains("reply"));
  EXPECT_TRUE(errors_.lines().empty());
}

TEST_F(BlueskyBackend, SavedFeedsFallBackToThePopularList) {
  auto alice = fresh("alice");
  XrpcProxy proxy(pds_);
  auto watched = make(alice.user, proxy.url());
  auto saved = watched.account->get_saved_feeds();
  // The counts are read before `search_feeds` runs, so they reflect only `get_saved_feeds`: one
  // preferences read, then one popular-list read.
  EXPECT_EQ(proxy.count("app.bsky.actor.getPreferences"), 1u);
  EXPECT_EQ(proxy.count("app.bsky.unspecced.getPopularFeedGenerators"), 1u);
  EXPECT_EQ(saved, watched.account->search_feeds(""));
}

// Without a reporter of its own the backend reports through the
// application: listed and spoken.
TEST_F(BlueskyBackend, ReportsReachTheApplication) {
  auto alice = test::create_test_user(pds_, "app");
  // Both users use the same prefix; `create_test_user` is relied on to make them distinct.
  auto bob = test::create_test_user(pds_, "app");
  test::TempHome home;
  test::ScopedRecordingUi ui;
  test::ScopedRecordingSpeech speech;
  ApplicationHooks hooks;
  hooks.accounts = std::make_shared<test::FakeAccountFactory>();
  hooks.play_sound = [](Account*, const std::string&) {};
  // The application is built with its account factory replaced by `FakeAccountFactory` and sounds
  // silenced. Recording UI and speech are scoped around it so reports can be read back.
  Application app(hooks);
  app.load();
  auto client = test::sign_in(pds_, alice);
  // The account object hands the backend the application's error report.
  BlueskyAccount backend(&app, 0, client, json{{"did", alice.did}, {"handle", alice.handle}}, {},
                         std::nullopt, application_error_report(&app));
  wait_for_profile(*client, bob.did);
  EXPECT_FALSE(backend.unfollow(bob.did));
  EXPECT_EQ(app.errors(), std::vector<std::string>{"Error in unfollow: Not following this user"});
  // The same line appears in the application's list and in what was spoken.
  EXPECT_EQ(speech->texts(), std::vector<std::string>{"Error in unfollow: Not following this user"});
}

TEST_F(BlueskyBackend, RegisteredUnderBluesky) {
  auto alice = test::create_test_user(pds_, "reg");
  auto kind = find_platform("bluesky");
  ASSERT_TRUE(kind);
  EXPECT_EQ(kind->capabilities.platform_name, "bluesky");
  PlatformArgs args;
  // The registry builds a backend from network arguments: a signed-in client, the profile and a
  // reporter.
  args.network = BlueskyNetworkArgs{test::sign_in(pds_, alice),
                                    json{{"did", alice.did}, {"handle", alice.handle}}, errors_.reporter()};
  auto backend = kind->create(args);
  // Posts are limited to 300 characters.
  EXPECT_EQ(backend->max_chars(), 300);
  EXPECT_EQ(backend->me()->id, alice.did);
  EXPECT_TRUE(backend->supports_feature("quote"));
  EXPECT_TRUE(backend->supports_feature("quote_posts"));
  for (const char* feature :
       {"visibility", "cw", "polls", "lists", "dm", "media_attachments", "scheduling", "editing", "threads"})
    EXPECT_FALSE(backend->supports_feature(feature)) << feature;
  // Unsupported operations answer with an empty list or false rather than throwing.
  EXPECT_TRUE(backend->get_conversations().empty());
  EXPECT_TRUE(backend->get_list_timeline("x").empty());
  EXPECT_TRUE(backend->get_lists().empty());
  EXPECT_FALSE(backend->add_to_list("x", alice.did));
  EXPECT_TRUE(backend->has_operation("pin_status"));
}

}  // namespace
}  // namespace quelto::bluesky
