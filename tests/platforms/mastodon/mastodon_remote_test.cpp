/*
 * Tests how a Mastodon account reads servers other than its own without signing in. It covers
 * normalising server addresses, sharing one client per server, reading another server's public
 * timeline and one user's posts there, and resolving such a post to an id on the home server. The
 * fixture runs two fake servers: home_server_ for the account and other_ for the remote side. It
 * builds a MastodonAccount whose remote clients live in the shared remote_apis_ map. Tests
 * register routes on the fakes, call the account, then inspect recorded requests for exact queries
 * and headers, and inspect returned posts for rewritten handles, addresses and extras marks.
 */
#include <gtest/gtest.h>

#include <thread>

#include "base/version.h"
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

// Public timeline fixture of 8 posts. Tests index it by position and rely on its order.
json public_page() {
  return fixture_body("test_public_tl", "GET", "/api/v1/timelines/public");
}

// The account's own server and another one, read without signing in.
class MastodonRemoteTest : public ::testing::Test {
 protected:
  // The account talks to home_server_ with a token and takes the recorded verify_credentials
  // response as its own user. remote_apis_ is passed in so tests can count the clients it creates.
  MastodonRemoteTest() {
    json me = fixture_body("test_verify_credentials", "GET", "/api/v1/accounts/verify_credentials");
    auto api = std::make_shared<MastodonClient>(http_, home_server_.base_url(), "secret-token");
    account_ = std::make_unique<MastodonAccount>(nullptr, 0, api, me, home_.config_folder() / "account0", 500,
                                                 std::nullopt, nullptr, remote_apis_);
  }
  // The account is destroyed in the destructor body, before any member, including the fake servers
  // and clients it uses.
  ~MastodonRemoteTest() override { account_.reset(); }

  std::string other_port() const { return std::to_string(other_.port()); }

  test::TempHome home_;
  FakeMastodonServer home_server_;
  FakeMastodonServer other_;
  std::shared_ptr<HttpClient> http_ = std::make_shared<HttpClient>(user_agent());
  // Shared with the account, so its size shows how many remote clients were made.
  std::shared_ptr<RemoteApis> remote_apis_ = std::make_shared<RemoteApis>();
  std::unique_ptr<MastodonAccount> account_;
};

// normalize_instance_url lowercases scheme and host, defaults to https, trims spaces and trailing
// slashes, and keeps a port. instance_domain keeps the host's case and port but drops the scheme.
// Hosts that merely begin with http or https are not taken for a scheme.
TEST(RemoteApisTest, AddressesAreNormalised) {
  struct Case {
    const char* given;
    const char* base;
    const char* domain;
  };
  const Case cases[] = {
      {"a.b", "https://a.b", "a.b"},
      {"https://a.b/", "https://a.b", "a.b"},
      {"a.b//", "https://a.b", "a.b"},
      {"http://a.b:3000", "http://a.b:3000", "a.b:3000"},
      {"HTTPS://Mastodon.Example/", "https://mastodon.example", "Mastodon.Example"},
      {"http.example", "https://http.example", "http.example"},
      {"https.example/", "https://https.example", "https.example"},
      {" a.b ", "https://a.b", "a.b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(normalize_instance_url(c.given), c.base);
    EXPECT_EQ(instance_domain(c.given), c.domain);
  }
}

// Address forms that normalise alike map to one client, which carries no access token, and a blank
// address throws invalid_argument. Eight threads asking for one new server all get the same
// client, and the map grows from 2 entries to just 3.
TEST_F(MastodonRemoteTest, OneClientPerServerWithoutToken) {
  auto first = account_->get_or_create_remote_api("a.b");
  EXPECT_EQ(first, account_->get_or_create_remote_api("https://a.b/"));
  EXPECT_EQ(first->base_url(), "https://a.b");
  EXPECT_FALSE(first->has_access_token());
  EXPECT_NE(first, account_->get_or_create_remote_api("c.d"));
  EXPECT_EQ(remote_apis_->size(), 2u);
  EXPECT_THROW(account_->get_or_create_remote_api("  "), std::invalid_argument);

  // Many threads asking at once share one client.
  std::vector<std::shared_ptr<MastodonClient>> got(8);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = account_->get_or_create_remote_api("e.f"); });
  for (auto& t : threads) t.join();
  for (const auto& client : got) EXPECT_EQ(client, got[0]);
  EXPECT_EQ(remote_apis_->size(), 3u);
}

TEST_F(MastodonRemoteTest, InstanceTimelineReadsAsPostsOfThatServer) {
  json page = public_page();
  // A boost by a local user of a local post, and a post without address.
  json boost = page[1];
  boost["id"] = "5000";
  boost["url"] = nullptr;
  boost["reblog"] = page[2];
  page.push_back(boost);
  page[4]["mentions"][0]["acct"] = "mastodonpy_test";
  page[0]["url"] = nullptr;
  other_.on("GET", "/api/v1/timelines/public", FakeResponse::json(page));
  const std::string address = "http://127.0.0.1:" + other_port() + "/";
  const std::string domain = "127.0.0.1:" + other_port();

  auto posts = account_->get_instance_timeline(address, 20, {{"max_id", "9"}});
  ASSERT_EQ(posts.size(), 9u);
  auto sent = other_.last_request();
  // local=true comes before the caller's limit and max_id. No Authorization header is sent, and
  // the home server sees nothing.
  EXPECT_EQ(sent.raw_query, "local=true&limit=20&max_id=9");
  EXPECT_FALSE(sent.headers.contains("Authorization"));
  EXPECT_TRUE(home_server_.requests().empty());

  // _instance_url keeps the address as given, trailing slash included. Handles and mentions gain
  // @host:port. A missing url is built from the normalised base, the full handle and the id, so it
  // has one slash.
  EXPECT_EQ(posts[0]->extras.get_text("_instance_url"), address);
  EXPECT_EQ(posts[0]->account->acct, "mastodonpy_test_2@" + domain);
  EXPECT_EQ(posts[0]->account->extras.get_text("_instance_url"), address);
  EXPECT_EQ(posts[0]->url, "http://127.0.0.1:" + other_port() + "/@mastodonpy_test_2@" + domain + "/" +
                               page[0]["id"].get<std::string>());
  EXPECT_EQ(posts[1]->url, page[1]["url"].get<std::string>()) << "an address the post has is kept";
  EXPECT_EQ(posts[4]->mentions.at(0).acct, "mastodonpy_test@" + domain);

  // The appended boost is last. The boost, its inner post and both accounts all get the remote
  // domain and the mark.
  const auto& boosted = posts[8];
  ASSERT_TRUE(boosted->reblog);
  EXPECT_EQ(boosted->account->acct, "admin@" + domain);
  EXPECT_EQ(boosted->reblog->account->acct, "admin@" + domain);
  EXPECT_EQ(boosted->reblog->account->extras.get_text("_instance_url"), address);
  EXPECT_EQ(boosted->reblog->extras.get_text("_instance_url"), address);
  // Nothing of another server goes into this account's user cache.
  EXPECT_TRUE(account_->user_cache->get_all_users().empty());

  // A server that keeps its timeline to signed-in users gives nothing.
  other_.on("GET", "/api/v1/timelines/public",
            FakeResponse::error(422, "This method requires an authenticated user"));
  // A 422 from the server yields an empty list rather than an exception. So does port 1, where
  // this test starts no server.
  EXPECT_TRUE(account_->get_instance_timeline(address).empty());
  EXPECT_TRUE(account_->get_instance_timeline("http://127.0.0.1:1").empty());
}

// Lookup finds the user by acct. The pinned request returns only page[2], the plain one the whole
// page. The result has 8 posts, not 9: the pinned post comes first, marked _pinned, and its copy
// in the main page is dropped. The filter posts_no_boosts is sent as exclude_reblogs=true, and
// pins are asked for with limit 20.
TEST_F(MastodonRemoteTest, RemoteUserFoundByLookupWithPinnedPostsFirst) {
  json page = public_page();
  json who = page[1]["account"];
  const std::string id = who["id"].get<std::string>();
  other_.on("GET", "/api/v1/accounts/lookup", FakeResponse::json(who));
  other_.on("GET", "/api/v1/accounts/" + id + "/statuses", [&](const RecordedRequest& r) {
    return FakeResponse::json(r.param("pinned") ? json::array({page[2]}) : page);
  });
  const std::string address = "http://127.0.0.1:" + other_port();
  auto posts = account_->get_remote_user_timeline(address, "admin", 40, {{"filter", "posts_no_boosts"}});
  ASSERT_EQ(posts.size(), 8u);
  EXPECT_EQ(posts[0]->id, page[2]["id"].get<std::string>());
  EXPECT_EQ(posts[0]->extras.get_bool("_pinned"), true);
  EXPECT_EQ(posts[0]->extras.get_text("_instance_url"), address);
  auto sent = other_.requests();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].raw_query, "acct=admin");
  EXPECT_EQ(sent[1].raw_query, "pinned=true&limit=20");
  EXPECT_EQ(sent[2].raw_query, "limit=40&exclude_reblogs=true");
  other_.clear_requests();

  // Every read looks the user up again; an older page carries no pins.
  account_->get_remote_user_timeline(address, "admin", 40, {{"max_id", "1"}});
  sent = other_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/api/v1/accounts/lookup");
  // max_id passes through unchanged, and no pinned request is made.
  EXPECT_EQ(sent[1].raw_query, "limit=40&max_id=1");
}

// Lookup answers 404, so the account falls back to search with limit 5. The result whose acct
// matches ignoring case is chosen, else the first one. When search is empty, no posts are asked
// for, leaving only the lookup and search requests.
TEST_F(MastodonRemoteTest, RemoteUserFoundBySearch) {
  json accounts = json::array();
  for (const char* name : {"Other", "Admin", "admin2"}) {
    json a = public_page()[1]["account"];
    a["id"] = std::string("id-") + name;
    a["acct"] = name;
    a["username"] = name;
    accounts.push_back(a);
  }
  // The route added last wins, so the catch-all for posts comes first.
  other_.on("GET", "/api/v1/accounts/*", FakeResponse::json(json::array({public_page()[0]})));
  other_.on("GET", "/api/v1/accounts/lookup", FakeResponse::error(404, "Record not found"));
  other_.on("GET", "/api/v1/accounts/search", FakeResponse::json(accounts));
  const std::string address = "http://127.0.0.1:" + other_port();
  EXPECT_EQ(account_->get_remote_user_timeline(address, "admin", 40, std::nullopt, false, {}).size(), 1u);
  EXPECT_EQ(other_.requests_to("GET", "/api/v1/accounts/search").at(0).raw_query, "q=admin&limit=5");
  // Exactly one statuses request reaches the chosen user in this call form.
  EXPECT_EQ(other_.requests_to("GET", "/api/v1/accounts/id-Admin/statuses").size(), 1u)
      << "matched in any case";

  other_.clear_requests();
  account_->get_remote_user_timeline(address, "nobody", 40, std::nullopt, false, {});
  EXPECT_EQ(other_.requests_to("GET", "/api/v1/accounts/id-Other/statuses").size(), 1u) << "else the first";

  other_.on("GET", "/api/v1/accounts/search", FakeResponse::json(json::array()));
  other_.clear_requests();
  EXPECT_TRUE(account_->get_remote_user_timeline(address, "nobody").empty());
  EXPECT_EQ(other_.requests().size(), 2u) << "no posts asked for nobody";
}

// The remote post is resolved with /api/v2/search on the home server, signed with the account's
// token. The first try uses the post's url and fails here with 500. The second uses its uri with
// resolve=true and type=statuses. The numeric id found becomes text and is stored in extras as
// _resolved_id.
TEST_F(MastodonRemoteTest, ResolvingTriesTheAddressThenTheUriAndRemembers) {
  other_.on("GET", "/api/v1/timelines/public", FakeResponse::json(public_page()));
  auto posts = account_->get_instance_timeline("http://127.0.0.1:" + other_port());
  ASSERT_FALSE(posts.empty());
  UniversalStatus& post = *posts[0];
  const std::string uri = post.platform_data.member("uri")->get<std::string>();

  json found = {{"statuses", json::array({{{"id", 117020999000000001ULL}}})}};
  home_server_.on("GET", "/api/v2/search", [&](const RecordedRequest& r) {
    return r.param("q") == uri ? FakeResponse::json(found) : FakeResponse::error(500, "boom");
  });
  EXPECT_EQ(account_->resolve_remote_status(post), "117020999000000001");
  EXPECT_EQ(post.extras.get_text("_resolved_id"), "117020999000000001");
  auto sent = home_server_.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].param("q"), *post.url);
  EXPECT_EQ(sent[1].param("q"), uri);
  EXPECT_EQ(sent[1].param("resolve"), "true");
  EXPECT_EQ(sent[1].param("type"), "statuses");
  EXPECT_EQ(sent[1].headers.get("Authorization"), "Bearer secret-token");
  EXPECT_TRUE(other_.requests_to("GET", "/api/v2/search").empty());

  // Asked again, the remembered id answers without a search.
  home_server_.clear_requests();
  EXPECT_EQ(account_->resolve_remote_status(post), "117020999000000001");
  EXPECT_TRUE(home_server_.requests().empty());
}

TEST_F(MastodonRemoteTest, ResolvingThatFindsNothingSaysSo) {
  other_.on("GET", "/api/v1/timelines/public", FakeResponse::json(public_page()));
  auto posts = account_->get_instance_timeline("http://127.0.0.1:" + other_port());
  UniversalStatus& post = *posts[0];
  home_server_.on("GET", "/api/v2/search", FakeResponse::json({{"statuses", json::array()}}));
  // Both searches return nothing, so the result is nullopt and no _resolved_id is stored.
  EXPECT_EQ(account_->resolve_remote_status(post), std::nullopt);
  EXPECT_FALSE(post.extras.contains("_resolved_id"));
  EXPECT_EQ(home_server_.requests().size(), 2u);

  // A handle without server adds the address built from it.
  home_server_.clear_requests();
  post.account->acct = "admin";
  post.url.reset();
  EXPECT_EQ(account_->resolve_remote_status(post), std::nullopt);
  auto sent = home_server_.requests();
  ASSERT_EQ(sent.size(), 2u);
  // With no url and a bare handle, the second query is the base address, /@, the handle and the
  // post id.
  EXPECT_EQ(sent[1].param("q"), "http://127.0.0.1:" + other_port() + "/@admin/" + post.id);

  // A post of this server needs no search.
  home_server_.clear_requests();
  // Converted directly, this post has no _instance_url, so its own id is returned.
  auto local = mastodon_status_to_universal(public_page()[0]);
  EXPECT_EQ(account_->resolve_remote_status(*local), local->id);
  EXPECT_TRUE(home_server_.requests().empty());
}

// The rows come in a fixed order of six. The exact dump pins the key order type, id, name,
// description as well as the texts, so the rows must keep insertion order.
TEST_F(MastodonRemoteTest, AvailableTimelinesInOrder) {
  auto rows = account_->get_available_timelines();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(
      rows[0].dump(),
      R"({"type":"favourites","id":"favourites","name":"Favourites","description":"Posts you have favourited"})");
  std::vector<std::string> types;
  for (const auto& row : rows) types.push_back(row["type"]);
  EXPECT_EQ(types, (std::vector<std::string>{"favourites", "bookmarks", "local", "federated", "instance",
                                             "remote_user"}));
  EXPECT_EQ(rows[5]["name"], "Remote User Timeline");
  EXPECT_EQ(rows[5]["description"], "User timeline from another instance");
  EXPECT_EQ(rows[4]["description"], "Local timeline from another instance");
}

}  // namespace
}  // namespace quelto
