// The state a post's menus and toggles read (liked, boosted, bookmarked),
// and the spreading of a changed state to every copy of a post, without a
// window.
#include "accounts/post_state.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app/application.h"
#include "base/config.h"
#include "models/notification.h"
#include "platforms/bluesky/models.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/fake_platform.h"
#include "support/mastodon_fixtures.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using nlohmann::json;

// Only the three toggles of a PostState, gathered so that one EXPECT_EQ compares them all; the
// defaulted == compares them member by member.
struct Flags {
  bool favourited = false;
  bool reblogged = false;
  bool bookmarked = false;
  bool operator==(const Flags&) const = default;
};

// Lets gtest print a Flags in a failure message, as the three named booleans, instead of as raw
// bytes.
std::ostream& operator<<(std::ostream& out, const Flags& f) {
  return out << "{favourited " << f.favourited << ", reblogged " << f.reblogged << ", bookmarked "
             << f.bookmarked << "}";
}

Flags flags_of(const PostState& state) {
  return {state.favourited, state.reblogged, state.bookmarked};
}

TEST(PostState, TheHomePostsReadAsTheServerReportedThem) {
  const json& page = test::fixture_body("test_home_tl", "GET", "/api/v1/timelines/home");
  int boosted = 0;
  // Each post's expected flags come straight from the recorded JSON, so the check holds for
  // whatever the page records; the boosted count below makes sure the page still holds posts with
  // a true reblogged flag.
  for (const auto& body : page) {
    auto post = mastodon_status_to_universal(body);
    const Flags server{body.at("favourited").get<bool>(), body.at("reblogged").get<bool>(),
                       body.at("bookmarked").get<bool>()};
    if (server.reblogged) ++boosted;
    const PostState state = post_state_of(post);
    EXPECT_EQ(flags_of(state), server) << "post " << post->id;
    // A post that is not a boost is its own subject, so the state points at the very post that was
    // read.
    EXPECT_EQ(state.status, post);
  }
  // The recorded page holds posts the user had boosted.
  EXPECT_EQ(boosted, 2);
}

TEST(PostState, TheServersBoostAnswerReadsAsBoostedOnTheBoostedPost) {
  const json& body =
      test::fixture_body("test_status_reblog_unreblog", "POST", "/api/v1/statuses/117020586019094258/reblog");
  // The server's answer to a boost is a new status that wraps the boosted post in reblog, so the
  // state must be read through that wrapper.
  auto boost = mastodon_status_to_universal(body);
  ASSERT_TRUE(boost->reblog);
  const PostState state = post_state_of(boost);
  // The state points at the inner, boosted post, which is the post the menus act on, and that post
  // reads as boosted while its like and bookmark stay off.
  EXPECT_EQ(state.status, boost->reblog);
  EXPECT_EQ(flags_of(state), (Flags{.reblogged = true}));
}

// A Mastodon post with the server's flags, and the local marks a later
// action left (none when the optional is empty).
struct Case {
  std::string what;
  json server;  // the flags in the post as read
  // Applied in order with set_field once the post is parsed, always on the inner post, even when
  // the case shows that post through a boost.
  std::vector<std::pair<std::string, bool>> marks;
  bool boost = false;  // the post is seen as a boost of it
  Flags expected;
};

TEST(PostState, LocalMarksOverrideTheServerOnlyAfterAnAction) {
  // A local mark replaces only the field it names. In the case where the user unboosted here, the
  // local reblogged false wins while the server's favourited true still counts. Values of the
  // wrong type, such as a string or a number, read as false and do not fail.
  const std::vector<Case> cases = {
      {"nothing said", json::object(), {}, false, {}},
      {"server says liked", {{"favourited", true}}, {}, false, {.favourited = true}},
      {"server says all three",
       {{"favourited", true}, {"reblogged", true}, {"bookmarked", true}},
       {},
       false,
       {true, true, true}},
      {"liked, then unliked here", {{"favourited", true}}, {{"favourited", false}}, false, {}},
      {"not liked, then liked here",
       {{"favourited", false}},
       {{"favourited", true}},
       false,
       {.favourited = true}},
      {"unboosted here leaves the server's like",
       {{"favourited", true}, {"reblogged", true}},
       {{"reblogged", false}},
       false,
       {.favourited = true}},
      {"a boost of a post the server says is bookmarked",
       {{"bookmarked", true}},
       {},
       true,
       {.bookmarked = true}},
      {"a boost of a post liked, then unliked here",
       {{"favourited", true}},
       {{"favourited", false}},
       true,
       {}},
      {"flags of the wrong kind count as unset", {{"favourited", "yes"}, {"reblogged", 1}}, {}, false, {}},
  };
  for (const auto& c : cases) {
    // A minimal status with only the fields the converter needs; update then merges in the case's
    // server flags, and it overwrites any key of the same name.
    json body = {{"id", "7"},
                 {"created_at", "2026-08-01T13:53:58.036Z"},
                 {"content", "<p>hi</p>"},
                 {"account", {{"id", "2"}, {"acct", "bob"}, {"username", "bob"}}}};
    body.update(c.server);
    auto post = mastodon_status_to_universal(body);
    for (const auto& [name, value] : c.marks) post->set_field(name, value);
    StatusPtr shown = post;
    // The outer boost has all three flags false, so any true in the result can only come from the
    // inner post; post_state_of reads the boosted post and not the wrapper.
    if (c.boost) {
      json outer = {{"id", "8"},
                    {"created_at", "2026-08-01T13:54:00.000Z"},
                    {"content", ""},
                    {"favourited", false},
                    {"reblogged", false},
                    {"bookmarked", false},
                    {"account", {{"id", "3"}, {"acct", "carol"}, {"username", "carol"}}}};
      shown = mastodon_status_to_universal(outer);
      shown->reblog = post;
    }
    const PostState state = post_state_of(shown);
    EXPECT_EQ(flags_of(state), c.expected) << c.what;
    // Whether it is shown plainly or inside a boost, the state's status is the inner post.
    EXPECT_EQ(state.status, post) << c.what;
  }
}

TEST(PostState, ABlueskyPostReadsTheViewersLikeRepostAndBookmark) {
  struct BlueskyCase {
    std::string what;
    json viewer;
    Flags expected;
  };
  const std::vector<BlueskyCase> cases = {
      {"no viewer state", json::object(), {}},
      {"liked", {{"like", "at://did:plc:me/app.bsky.feed.like/1"}}, {.favourited = true}},
      {"reposted and bookmarked",
       {{"repost", "at://did:plc:me/app.bsky.feed.repost/1"}, {"bookmarked", true}},
       {.reblogged = true, .bookmarked = true}},
      {"bookmark off", {{"bookmarked", false}, {"threadMuted", false}}, {}},
  };
  for (const auto& c : cases) {
    // In the viewer object, like and repost are record URIs and bookmarked is a boolean; the cases
    // show that the presence of a URI sets the flag, and that a key the reader does not use, such
    // as threadMuted, changes nothing.
    const json view = {{"uri", "at://did:plc:bob/app.bsky.feed.post/1"},
                       {"cid", "bafy"},
                       {"author", {{"did", "did:plc:bob"}, {"handle", "bob.test"}}},
                       {"record", {{"text", "hi"}, {"createdAt", "2026-08-01T13:53:58.036Z"}}},
                       {"indexedAt", "2026-08-01T13:53:58.036Z"},
                       {"viewer", c.viewer}};
    auto post = bluesky::bluesky_post_to_universal(&view);
    // Stops this case when conversion yields null, so no flags are read through an empty pointer.
    ASSERT_TRUE(post) << c.what;
    EXPECT_EQ(flags_of(post_state_of(post)), c.expected) << c.what;
  }
}

TEST(PostState, NoPostHasNoState) {
  // A null post gives an empty state rather than a failure: no status and all flags false.
  const PostState state = post_state_of(nullptr);
  EXPECT_EQ(state.status, nullptr);
  EXPECT_EQ(flags_of(state), Flags{});
}

// What a timeline needs of an account, no more: these timelines are only
// filled and read.
class Holder : public TimelineAccount {
 public:
  Application& app() override { return app_; }
  PlatformAccount& backend() override { return backend_; }
  Config& prefs() override { return prefs_; }
  // Renders an item as its key, so a test can tell whether an item's cached text was kept or
  // dropped without any real formatting.
  std::string render(const TimelineItem& item, TimelineType) override { return item_key(item); }
  void play_sound(const std::string&) override {}
  bool pack_has_sound(const std::string&) override { return false; }
  std::vector<std::shared_ptr<Timeline>> timelines() override { return {}; }
  bool is_current(const Timeline&) override { return false; }
  void refresh_items() override {}
  int account_count() override { return 1; }

 private:
  // Members are built in declaration order and destroyed in reverse, so home_ is in place before
  // app_ is built and still exists when app_ is destroyed.
  test::TempHome home_;
  Application app_;
  test::FakePlatform backend_;
  Config prefs_{"Quelto/account0", false, false};
};

// A bare post by bob whose content and text are "p" followed by the id, which is enough for a
// timeline to key it and render it.
StatusPtr post(const std::string& id) {
  auto author = std::make_shared<UniversalUser>(UniversalUser{.id = "2", .acct = "bob", .username = "bob"});
  return std::make_shared<UniversalStatus>(
      UniversalStatus{.id = id, .account = author, .content = "p" + id, .text = "p" + id});
}

class PostStateSync : public ::testing::Test {
 protected:
  std::shared_ptr<Timeline> make(const std::string& name, TimelineType type,
                                 std::vector<TimelineItem> items) {
    auto tl = Timeline::make(holder_, name, type, nullptr, nullptr, nullptr, true);
    tl->replace_items(std::move(items));
    tl->get();  // every item gets its rendered text
    // Kept so that sync_post_state can be handed every timeline the test made.
    made_.push_back(tl);
    return tl;
  }

  std::shared_ptr<Holder> holder_ = std::make_shared<Holder>();
  std::vector<std::shared_ptr<Timeline>> made_;
};

TEST_F(PostStateSync, ALikeReachesEveryCopyOfThePostAndOnlyThose) {
  auto liked = post("100");
  auto other = post("101");
  // The same post as another server's copy, marked with its original id.
  auto copy = post("remote-5");
  // This post has its own id, remote-5, yet it counts as a copy of 100 through the original-id
  // mark.
  copy->extras.set(mark::kOriginalStatusId, "100");
  auto boost = post("200");
  // The boost wraps a new UniversalStatus copied from liked, so the sync must find it by its id
  // inside the boost and cannot rely on pointer identity; the notification below wraps a copy in
  // the same way.
  boost->reblog = std::make_shared<UniversalStatus>(*liked);
  auto boost_of_other = post("201");
  boost_of_other->reblog = other;
  auto about = std::make_shared<UniversalNotification>();
  about->id = "n1";
  about->type = "favourite";
  about->status = std::make_shared<UniversalStatus>(*liked);
  auto about_other = std::make_shared<UniversalNotification>();
  about_other->id = "n2";
  about_other->type = "mention";
  about_other->status = other;

  auto home = make("Home", TimelineType::home, {liked, other, copy});
  auto sent = make("Sent", TimelineType::user, {boost, boost_of_other});
  auto notes = make("Notifications", TimelineType::notifications, {about, about_other});

  // A like and an unboost of post 100, as the account would apply them after the server answered.
  sync_post_state(made_, "100", {{"favourited", true}, {"reblogged", false}});

  // Every status with id 100, or marked as originally 100, takes both values, wherever it sits:
  // plainly in a timeline, inside a boost or inside a notification.
  for (const auto& changed : {liked, copy, boost->reblog, about->status}) {
    EXPECT_EQ(changed->extras.get_bool("favourited"), true) << changed->id;
    EXPECT_EQ(changed->extras.get_bool("reblogged"), false) << changed->id;
  }
  // The wrappers themselves are not touched: boost (id 200) keeps no favourited field, because
  // only the post inside it changed.
  for (const auto& untouched : {other, boost, boost_of_other}) {
    EXPECT_FALSE(untouched->extras.contains("favourited")) << untouched->id;
  }
  // A changed item is rendered again; the others keep their text.
  const std::vector<std::pair<TimelineItem, bool>> dropped = {
      {liked, true},           {other, false}, {copy, true},        {boost, true},
      {boost_of_other, false}, {about, true},  {about_other, false}};
  // display_cache_of has no value once an item's rendered text is dropped; the boost and the
  // notification are dropped because the post inside them changed.
  for (const auto& [item, expect_dropped] : dropped)
    EXPECT_EQ(display_cache_of(item).has_value(), !expect_dropped) << item_key(item);
  // And the menus read the new state.
  EXPECT_TRUE(post_state_of(boost).favourited);
  // post_state_of reads through a boost to its inner post, which is why boost reads as liked while
  // boost_of_other does not.
  EXPECT_FALSE(post_state_of(boost_of_other).favourited);
}

TEST(PostOfItem, EachKindOfItemGivesThePostItStandsFor) {
  auto plain = post("1");
  EXPECT_EQ(post_of_item(plain), plain);

  auto note = std::make_shared<UniversalNotification>();
  note->id = "n1";
  note->type = "follow";
  // A follow notification carries no status, so it stands for no post until one is attached.
  EXPECT_EQ(post_of_item(note), nullptr);
  note->status = plain;
  EXPECT_EQ(post_of_item(note), plain);

  auto conversation = std::make_shared<ConversationRecord>();
  conversation->id = "c1";
  // A conversation record holds the server's raw JSON, and its post is converted from last_status
  // when it is asked for.
  conversation->data = test::fixture_body("test_conversations", "GET", "/api/v1/conversations/").at(0);
  ASSERT_TRUE(conversation->data.contains("last_status"));
  StatusPtr last = post_of_item(conversation);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->id, conversation->data["last_status"]["id"].get<std::string>());
  // The last_status JSON is read as a Mastodon status, so the post it gives is marked as mastodon.
  EXPECT_EQ(last->platform, "mastodon");

  conversation->data.erase("last_status");
  EXPECT_EQ(post_of_item(conversation), nullptr);
  // Data that is not an object at all also gives null, not an exception.
  conversation->data = json::array();
  EXPECT_EQ(post_of_item(conversation), nullptr);
}

}  // namespace
}  // namespace quelto
