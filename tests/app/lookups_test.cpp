/*
 * Tests user and post lookups against a FakePlatform that counts calls per method name, serves
 * users and posts from its maps and search_results, and fails on demand through fail. The fixture
 * account has Mastodon capabilities, an empty user cache and a signed-in user with id 1; say_
 * appends to spoken_, so spoken output can be compared. Each test seeds the cache or the fake's
 * maps, calls a lookup, and checks both the result and how many server calls it took.
 */
#include "app/lookups.h"

#include <gtest/gtest.h>

#include "support/fake_platform.h"
#include "support/fixture_records.h"
#include "support/render_settings.h"

namespace quelto {
namespace {

constexpr PlatformCapabilities kMastodon{"mastodon", true, true, true, true, true, true, true, true, true};

// Builds a user whose username is the acct before any @, with the display name User plus the id,
// and 5 posts unless given.
UserPtr user(const std::string& id, const std::string& acct, std::int64_t posts = 5) {
  return std::make_shared<UniversalUser>(UniversalUser{.id = id,
                                                       .acct = acct,
                                                       .username = acct.substr(0, acct.find('@')),
                                                       .display_name = "User " + id,
                                                       .followers_count = 1,
                                                       .statuses_count = posts,
                                                       .created_at = parse_timestamp("2020-01-01T00:00:00Z"),
                                                       .platform = "mastodon"});
}

class Lookups : public ::testing::Test {
 protected:
  // The second argument names lookup_user_by_name, which the bluesky account in
  // WithoutANameLookUpTheSearchIsAsked does not get; there search_users is used instead.
  Lookups() : account_(kMastodon, {"lookup_user_by_name"}) {
    account_.user_cache = std::make_shared<UserCache>();
    account_.set_me(user("1", "me"));
  }
  test::FakePlatform account_;
  RenderSettings settings_ = test::fixed_render_settings();
  std::vector<std::string> spoken_;
  SayFunction say_ = [this](const std::string& text) { spoken_.push_back(text); };
};

TEST_F(Lookups, UserByNameUsesTheCacheThenTheServerOnce) {
  account_.user_cache->add_user(user("2", "ann@x.social"));
  EXPECT_EQ(lookup_user_name(account_, "@@Ann")->id, "2");
  account_.user_by_name["bob"] = user("3", "bob@y.social");
  // @Bob reaches the server's entry stored under bob.
  EXPECT_EQ(lookup_user_name(account_, "@Bob")->id, "3");
  EXPECT_EQ(lookup_user_name(account_, "bob")->id, "3");
  // The first bob lookup went to the server; the second is answered without it, so the count stays
  // 1.
  EXPECT_EQ(account_.calls["lookup_user_by_name"], 1);
  // A name found nowhere gives nullptr, and so does a failing server.
  EXPECT_EQ(lookup_user_name(account_, "nobody"), nullptr);
  account_.fail = true;
  EXPECT_EQ(lookup_user_name(account_, "other"), nullptr);
  // Letter case counts for no script.
  account_.user_cache->add_user(user("4", "éloïse@x.social"));
  EXPECT_EQ(lookup_user_name(account_, "@ÉLOÏSE")->id, "4");
}

TEST_F(Lookups, WithoutANameLookUpTheSearchIsAsked) {
  test::FakePlatform bluesky({.platform_name = "bluesky", .supports_quote_posts = true});
  bluesky.user_cache = std::make_shared<UserCache>();
  bluesky.search_results = {user("d1", "first.test"), user("d2", "second.test")};
  EXPECT_EQ(lookup_user_name(bluesky, "first.test")->id, "d1");
  EXPECT_EQ(bluesky.calls["search_users"], 1);
  EXPECT_EQ(bluesky.calls.count("lookup_user_by_name"), 0u);
  bluesky.search_results.clear();
  EXPECT_EQ(lookup_user_name(bluesky, "none.test"), nullptr);
}

TEST_F(Lookups, ReplyHandles) {
  auto post = test::status_from_mastodon(
      test::fixture_body("test_notifications", "GET", "/api/v1/notifications").at(0)["status"]);
  // admin mentioned mastodonpy_test; replying as mastodonpy_test addresses admin alone.
  account_.set_me(user("x", "mastodonpy_test"));
  // The user who is replying is left out of the handles.
  EXPECT_EQ(get_users_in_status(account_, *post), "@admin");
  account_.set_me(user("y", "admin"));
  EXPECT_EQ(get_users_in_status(account_, *post), "@mastodonpy_test");
  // The account's own post that mentions nobody else.
  post->mentions.clear();
  EXPECT_EQ(get_users_in_status(account_, *post), "");

  UniversalStatus boost{
      .id = "b", .account = user("5", "eve"), .mentions = {{.id = "6", .acct = "@carl", .username = "carl"}}};
  boost.reblog =
      std::make_shared<UniversalStatus>(UniversalStatus{.id = "r", .account = user("7", "dan@z.test")});
  boost.quote = std::make_shared<UniversalStatus>(UniversalStatus{.id = "q", .account = user("5", "eve")});
  // Handles come author first, then mentions, then the boosted post's author; the quoted author
  // eve is already listed, and @carl keeps a single @.
  EXPECT_EQ(get_users_in_status(account_, boost), "@eve @carl @dan@z.test");
}

TEST_F(Lookups, UserObjectsOfAPost) {
  auto ann = user("2", "ann"), bob = user("3", "bob"), me = account_.me();
  account_.user_cache->add_user(ann);
  account_.user_cache->add_user(bob);
  account_.user_cache->add_user(me);
  UniversalStatus post{.id = "p",
                       .account = ann,
                       .mentions = {{.id = "3", .acct = "bob", .username = "bob"},
                                    {.id = "1", .acct = "me", .username = "me"},
                                    {.id = "9", .acct = "ghost", .username = "ghost"},
                                    {.id = "2", .acct = "ann", .username = "ann"}}};
  post.quote = std::make_shared<UniversalStatus>(UniversalStatus{.id = "q", .account = bob});
  auto ids = [](const std::vector<UserPtr>& users) {
    std::vector<std::string> out;
    for (const auto& u : users) out.push_back(u->id);
    return out;
  };
  // Author first, then mentions in order; ghost is not known and ann's mention repeats the author,
  // so neither adds an entry, and bob, who also wrote the quote, appears once.
  EXPECT_EQ(ids(get_user_objects_in_status(account_, post)), (std::vector<std::string>{"2", "3", "1"}));
  // A third argument of true leaves out the signed-in user.
  EXPECT_EQ(ids(get_user_objects_in_status(account_, post, true)), (std::vector<std::string>{"2", "3"}));
  int lookups_before = account_.calls["lookup_user_by_name"];
  // Leaving out the author slot does not drop the author mentioned in the text.
  EXPECT_EQ(ids(get_user_objects_in_status(account_, post, true, true)),
            (std::vector<std::string>{"3", "2"}));
  // "ghost" is asked of the server each time; "me" is not looked up with exclude_self.
  EXPECT_EQ(account_.calls["lookup_user_by_name"], lookups_before + 1);
}

TEST_F(Lookups, SpeakUserFetchesBasicProfilesAndSkipsUnknownHandles) {
  auto basic = user("4", "cat", 0);
  basic->followers_count = 0;
  account_.user_cache->add_user(basic);
  auto full = user("4", "cat", 42);
  full->display_name = "Cat";
  account_.user_by_id["4"] = full;
  settings_.user_template = "$display_name$: $statuses_count$ posts.";
  // The cached cat has zero followers and posts, and one get_user call brings the full profile.
  // The count says 2 users though @nobody is not found and not read, and the template's final
  // period does not appear.
  speak_user(account_, {"@cat", "@nobody"}, settings_, say_);
  ASSERT_EQ(spoken_.size(), 1u);
  EXPECT_EQ(spoken_[0], "2 users:  Cat: 42 posts");
  EXPECT_EQ(account_.calls["get_user"], 1);
  // A failing fetch reads the cached user as it is.
  account_.fail = true;
  spoken_.clear();
  speak_user(account_, {"cat"}, settings_, say_);
  // With the fetch failing, the cached profile is read: User 4 with 0 posts.
  EXPECT_EQ(spoken_.at(0), "1 users:  User 4: 0 posts");
}

TEST_F(Lookups, PostsByIdAndReplies) {
  auto parent = test::status_from_mastodon(
      test::fixture_body("test_status_card", "GET", "/api/v1/statuses/117020609135389699"));
  std::vector<StatusPtr> timeline{parent};
  TimelineStatusFinder in_timelines = [&](std::string_view id) -> StatusPtr {
    int at = find_status(timeline, id);
    return at < 0 ? nullptr : timeline[std::size_t(at)];
  };
  // Found in the timeline, so get_status is never called.
  EXPECT_EQ(lookup_status(account_, in_timelines, parent->id), parent);
  EXPECT_EQ(account_.calls.count("get_status"), 0u);
  auto remote = std::make_shared<UniversalStatus>(UniversalStatus{.id = "77", .content = "<p>far away</p>"});
  account_.status_by_id["77"] = remote;
  EXPECT_EQ(lookup_status(account_, in_timelines, "77"), remote);
  // A null finder and an id the server lacks give nullptr.
  EXPECT_EQ(lookup_status(account_, nullptr, "nope"), nullptr);

  UniversalStatus reply{.id = "r", .in_reply_to_id = parent->id};
  UniversalStatus orphan{.id = "o", .in_reply_to_id = "404"};
  UniversalStatus plain{.id = "x"};
  // The reply speaks its parent as rendered with the settings; the orphan, both times, says the
  // original was not found; a post with no in_reply_to_id says Not a reply.
  speak_reply(account_, in_timelines, reply, settings_, say_);
  speak_reply(account_, in_timelines, orphan, settings_, say_);
  speak_reply(account_, in_timelines, plain, settings_, say_);
  account_.fail = true;
  speak_reply(account_, in_timelines, orphan, settings_, say_);
  EXPECT_EQ(spoken_,
            (std::vector<std::string>{
                "John Lennon (@mastodonpy_test): http://example.org/ (Link) Example Domain 01:59:50 PM",
                "Could not find the original post.", "Not a reply.", "Could not find the original post."}));

  timeline.push_back(std::make_shared<UniversalStatus>(reply));
  // find_status gives the index or -1; find_reply gives the index of a post that replies to the
  // given id, and -1 when none does.
  EXPECT_EQ(find_status(timeline, "r"), 1);
  EXPECT_EQ(find_status(timeline, "zzz"), -1);
  EXPECT_EQ(find_reply(timeline, parent->id), 1);
  EXPECT_EQ(find_reply(timeline, "r"), -1);
}

}  // namespace
}  // namespace quelto
