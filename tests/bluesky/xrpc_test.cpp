// The XRPC client against the local AT Protocol network: sign-in, failure
// kinds, records, and the session refresh after ExpiredToken.

#include "platforms/bluesky/xrpc.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "support/atproto_network.h"

namespace quelto::bluesky {
namespace {

using nlohmann::json;
using test::AtprotoTest;
using test::XrpcProxy;

class Xrpc : public AtprotoTest {};

TEST_F(Xrpc, SignsInWithHandleAndPassword) {
  auto alice = test::named_test_user(pds_, "alice");
  XrpcClient client(pds_);
  auto session = client.create_session("alice.test", alice.password);
  EXPECT_EQ(session.handle, "alice.test");
  EXPECT_TRUE(session.did.starts_with("did:plc:"));
  EXPECT_EQ(client.did(), session.did);
  json me = client.query("com.atproto.server.getSession");
  EXPECT_EQ(me["did"], session.did);

  XrpcClient wrong(pds_);
  try {
    wrong.create_session("alice.test", "not-the-password");
    FAIL() << "a wrong password signed in";
  } catch (const XrpcError& e) {
    EXPECT_EQ(e.error(), "AuthenticationRequired");
    EXPECT_EQ(e.status(), 401);
    EXPECT_TRUE(is_protocol_or_timeout(e));
  }
  EXPECT_FALSE(wrong.has_session());
}

TEST_F(Xrpc, RecordsWriteReadAndDelete) {
  auto user = test::create_test_user(pds_, "rec");
  auto client = test::sign_in(pds_, user);
  StrongRef post = client->send_post("héllo wörld", nullptr, nullptr, {"de"});
  auto uri = AtUri::parse(post.uri);
  ASSERT_TRUE(uri);
  EXPECT_EQ(uri->authority, user.did);
  EXPECT_EQ(uri->collection, "app.bsky.feed.post");
  json record = client->get_record(user.did, "app.bsky.feed.post", uri->rkey);
  EXPECT_EQ(record["value"]["text"], "héllo wörld");
  EXPECT_EQ(record["value"]["langs"], json::array({"de"}));
  EXPECT_EQ(record["cid"], post.cid);

  // A delete outside the user's own posts is refused before any call.
  EXPECT_THROW(client->delete_own_record(post.uri, "app.bsky.feed.like"), XrpcRefused);
  EXPECT_THROW(client->delete_own_record("at://did:plc:someoneelse/app.bsky.feed.post/" + uri->rkey,
                                         "app.bsky.feed.post"),
               XrpcRefused);
  EXPECT_THROW(client->delete_own_record("https://example.com/x", "app.bsky.feed.post"), XrpcRefused);
  EXPECT_NO_THROW(client->get_record(user.did, "app.bsky.feed.post", uri->rkey));

  client->delete_own_record(post.uri, "app.bsky.feed.post");
  try {
    client->get_record(user.did, "app.bsky.feed.post", uri->rkey);
    FAIL() << "the record is still there";
  } catch (const XrpcError& e) {
    EXPECT_EQ(e.status(), 400);
    EXPECT_FALSE(e.error().empty());
  }
}

TEST_F(Xrpc, UploadsABlobForAnImagePost) {
  auto user = test::create_test_user(pds_, "blob");
  auto client = test::sign_in(pds_, user);
  // 1x1 PNG
  const unsigned char png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                               0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                               0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                               0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xfc, 0xcf, 0xc0, 0x50,
                               0x0f, 0x00, 0x04, 0x85, 0x01, 0x80, 0x84, 0xa9, 0x8c, 0x21, 0x00, 0x00,
                               0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  json blob = client->upload_blob(std::string(reinterpret_cast<const char*>(png), sizeof png), "image/png");
  EXPECT_EQ(blob["mimeType"], "image/png");
  json embed = {{"$type", "app.bsky.embed.images"}, {"images", {{{"image", blob}, {"alt", "a dot"}}}}};
  StrongRef post = client->send_post("image", nullptr, embed);
  json posts;
  ASSERT_TRUE(test::wait_until([&] {
    posts = client->query("app.bsky.feed.getPosts", {{"uris", post.uri}});
    return !posts["posts"].empty();
  }));
  EXPECT_EQ(posts["posts"][0]["embed"]["images"][0]["alt"], "a dot");
}

TEST_F(Xrpc, FailureKindsAreToldApart) {
  auto user = test::create_test_user(pds_, "kinds");
  XrpcProxy proxy(pds_);
  auto client = test::sign_in(proxy.url(), user);

  // The protocol's error body.
  try {
    client->query("app.bsky.actor.getProfile", {{"actor", "nobody-here.test"}});
    FAIL();
  } catch (const XrpcError& e) {
    EXPECT_EQ(e.status(), 400);
    EXPECT_EQ(e.nsid(), "app.bsky.actor.getProfile");
    EXPECT_FALSE(e.message().empty());
    EXPECT_EQ(std::string(e.what()), e.message());
  }

  // A success status with a body that is no JSON object.
  proxy.set_hook([](const XrpcProxy::Seen&) { return XrpcProxy::Answer{200, "<html>busy</html>"}; });
  try {
    client->query("app.bsky.actor.getProfile", {{"actor", user.did}});
    FAIL();
  } catch (const XrpcInvalidResponse& e) {
    EXPECT_NE(std::string(e.what()).find("Validation error"), std::string::npos);
    EXPECT_FALSE(is_protocol_or_timeout(e));
  }

  // An answer held back past the time limit.
  test::Gate gate;
  proxy.set_hook([&](const XrpcProxy::Seen&) {
    gate.wait();
    return XrpcProxy::Answer{200, "{}"};
  });
  client->set_timeout(std::chrono::milliseconds(300));
  try {
    client->query("app.bsky.actor.getProfile", {{"actor", user.did}});
    FAIL();
  } catch (const XrpcTimeout& e) {
    EXPECT_TRUE(is_protocol_or_timeout(e));
  }
  gate.open();

  // A rate limit keeps "429" in its text, whatever the body says. It comes
  // last of the proxy's cases: after a refusal the client paces its next
  // requests to that server.
  proxy.set_hook([](const XrpcProxy::Seen&) {
    return XrpcProxy::Answer{429, R"({"error":"RateLimitExceeded","message":"Rate Limit Exceeded"})"};
  });
  try {
    client->query("app.bsky.actor.getProfile", {{"actor", user.did}});
    FAIL();
  } catch (const XrpcError& e) {
    EXPECT_EQ(e.error(), "RateLimitExceeded");
    EXPECT_NE(std::string(e.what()).find("429"), std::string::npos);
  }

  // Nobody listening.
  XrpcClient nowhere("http://127.0.0.1:1");
  try {
    nowhere.query("com.atproto.server.describeServer");
    FAIL();
  } catch (const XrpcTransportError& e) {
    EXPECT_FALSE(is_protocol_or_timeout(e));
  }
}

// A proxy in front of the PDS answers every call with ExpiredToken until
// the session has been refreshed, as the server does once the access token
// is two hours old. (A refresh within the same second may give the same
// token text, so the proxy goes by the refresh, not by the token.)
std::function<std::optional<XrpcProxy::Answer>(const XrpcProxy::Seen&)> expire_until_refresh(
    std::shared_ptr<std::atomic<bool>> refreshed, std::function<void()> before_refusal = {}) {
  return [refreshed, before_refusal](const XrpcProxy::Seen& seen) -> std::optional<XrpcProxy::Answer> {
    if (seen.nsid == "com.atproto.server.refreshSession") {
      *refreshed = true;
      return std::nullopt;
    }
    if (*refreshed) return std::nullopt;
    if (before_refusal) before_refusal();
    return XrpcProxy::Answer{400, R"({"error":"ExpiredToken","message":"Token has expired"})"};
  };
}

// These ask the PDS itself for the session: a profile read goes through the
// app view, which may not have indexed a brand-new account yet.
TEST_F(Xrpc, ExpiredTokenRefreshesOnceAndRetries) {
  auto user = test::create_test_user(pds_, "expiry");
  XrpcProxy proxy(pds_);
  auto client = test::sign_in(proxy.url(), user);
  auto refreshed = std::make_shared<std::atomic<bool>>(false);
  proxy.set_hook(expire_until_refresh(refreshed));
  int callbacks = 0;
  client->on_session_refreshed([&](const XrpcSession& s) {
    ++callbacks;
    EXPECT_FALSE(s.access_jwt.empty());
    EXPECT_EQ(s.did, user.did);
  });
  proxy.clear();

  json session = client->query("com.atproto.server.getSession");
  EXPECT_EQ(session["did"], user.did);
  EXPECT_EQ(client->refresh_count(), 1u);
  EXPECT_EQ(callbacks, 1);
  EXPECT_EQ(proxy.count("com.atproto.server.refreshSession"), 1u);
  EXPECT_EQ(proxy.count("com.atproto.server.getSession"), 2u);  // the refused call and its one retry
  // The refresh went out with the refresh token, not the access token.
  auto refresh = proxy.requests("com.atproto.server.refreshSession");
  ASSERT_EQ(refresh.size(), 1u);
  EXPECT_NE(refresh[0].authorization, proxy.requests("com.atproto.server.getSession")[0].authorization);

  // A token that stays refused is not retried in a loop.
  proxy.set_hook([](const XrpcProxy::Seen& seen) -> std::optional<XrpcProxy::Answer> {
    if (seen.nsid == "com.atproto.server.getSession")
      return XrpcProxy::Answer{400, R"({"error":"ExpiredToken","message":"Token has expired"})"};
    return std::nullopt;
  });
  proxy.clear();
  EXPECT_THROW(client->query("com.atproto.server.getSession"), XrpcError);
  EXPECT_EQ(proxy.count("com.atproto.server.getSession"), 2u);
  EXPECT_EQ(proxy.count("com.atproto.server.refreshSession"), 1u);
}

// Several threads meet the expired token together: one refresh serves them
// all (the server rotates refresh tokens, so a second refresh with the old
// one would fail).
TEST_F(Xrpc, OneRefreshInFlightForManyCallers) {
  auto user = test::create_test_user(pds_, "many");
  XrpcProxy proxy(pds_);
  auto client = test::sign_in(proxy.url(), user);
  constexpr int kThreads = 6;
  test::Gate all_refused;
  std::atomic<int> refused{0};
  auto refreshed = std::make_shared<std::atomic<bool>>(false);
  proxy.set_hook(expire_until_refresh(refreshed, [&] {
    // Hold each refusal until every thread has been refused once.
    if (++refused == kThreads) all_refused.open();
    all_refused.wait();
  }));
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      try {
        json p = client->query("com.atproto.server.getSession");
        if (p["did"] == user.did) ++ok;
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, kThreads);
  EXPECT_EQ(client->refresh_count(), 1u);
  EXPECT_EQ(proxy.count("com.atproto.server.refreshSession"), 1u);
}

TEST(AtUri, Parts) {
  auto uri = AtUri::parse("at://did:plc:abc/app.bsky.feed.post/3k2j");
  ASSERT_TRUE(uri);
  EXPECT_EQ(uri->authority, "did:plc:abc");
  EXPECT_EQ(uri->collection, "app.bsky.feed.post");
  EXPECT_EQ(uri->rkey, "3k2j");
  EXPECT_EQ(uri->str(), "at://did:plc:abc/app.bsky.feed.post/3k2j");
  for (const char* bad : {"", "at://did:plc:abc", "at://did:plc:abc/app.bsky.feed.post", "https://x/y/z",
                          "at://did:plc:abc/app.bsky.feed.post/a/b", "at:///app.bsky.feed.post/x"})
    EXPECT_FALSE(AtUri::parse(bad)) << bad;
}

TEST(XrpcTime, IsoUtcWithMilliseconds) {
  std::string now = now_iso_utc();
  ASSERT_EQ(now.size(), 24u) << now;
  EXPECT_EQ(now[10], 'T');
  EXPECT_EQ(now[19], '.');
  EXPECT_EQ(now.back(), 'Z');
}

}  // namespace
}  // namespace quelto::bluesky
