/*
 * Checks how records answer read_field by name: a declared field first, then a value stored with
 * set_field, then, for posts, users and notifications, the raw network object in platform_data,
 * which Bluesky records read in camelCase and Mastodon ones under the name as given. A Field
 * result tells absent (false) from present but null, and its typed readers give nothing on a type
 * mismatch instead of throwing. Further tests cover equality and hashing of users and posts,
 * NetworkObject views that share one PackedTree, and timestamp parsing with its stored and ISO
 * text forms.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "models/notification.h"
#include "models/status.h"
#include "models/user.h"
#include "support/fixture_records.h"

namespace quelto {
namespace {

// Returns a separate status on each call, built from a recorded Mastodon answer; tests change one
// and compare it with a fresh one.
StatusPtr fixture_status() {
  return test::status_from_mastodon(
      test::fixture_body("test_entity_status", "GET", "/api/v1/statuses/110446183735368325"));
}

// The platform value decides both the camelCase fallback in read_field and user equality, so it
// must stay "bluesky" here.
UserPtr bluesky_user(std::string id = "did:plc:ann") {
  return std::make_shared<UniversalUser>(UniversalUser{
      .id = id, .acct = "ann.bsky.social", .username = "ann", .display_name = "Ann", .platform = "bluesky"});
}

TEST(Records, MastodonLanguageComesFromTheNetworkObject) {
  auto status = fixture_status();
  // The record declares no language field, so the name falls through to the network object.
  auto language = status->read_field("language");
  ASSERT_TRUE(language);
  EXPECT_EQ(language->text(), "de");
  // The application object is reached through the same fallback, member by member.
  auto app = status->read_field("application");
  ASSERT_TRUE(app);
  EXPECT_EQ(app->read("name")->text(), "Web");
  // A member present in the answer as null reads as a Field that is null, not as absent.
  EXPECT_TRUE(app->read("website")->is_null());
}

// For a Bluesky record a snake_case name is looked up in camelCase, so indexed_at finds indexedAt
// and like_count finds likeCount; language has neither form and reads absent.
TEST(Records, BlueskyPostHasNoLanguageButFindsCamelCaseMembers) {
  UniversalStatus post{
      .id = "at://did:plc:ann/app.bsky.feed.post/1",
      .account = bluesky_user(),
      .content = "hi",
      .text = "hi",
      .platform_data = nlohmann::json{{"indexedAt", "2024-01-02T03:04:05.000Z"}, {"likeCount", 3}},
      .platform = "bluesky"};
  EXPECT_FALSE(post.read_field("language"));
  ASSERT_TRUE(post.read_field("indexed_at"));
  EXPECT_EQ(post.read_field("indexed_at")->text(), "2024-01-02T03:04:05.000Z");
  EXPECT_EQ(post.read_field("like_count")->integer(), 3);
  // Mastodon objects are not read in camelCase.
  post.platform = "mastodon";
  EXPECT_FALSE(post.read_field("indexed_at"));
}

// Names with a leading underscore are marks: read_field never takes them from the network object,
// even when the answer carries them, and only set_field makes them readable.
TEST(Records, MarksNeverReadFromTheNetworkObject) {
  auto status = fixture_status();
  nlohmann::json raw = status->platform_data.json();
  raw["_pinned"] = true;
  raw["_scheduled"] = true;
  status->platform_data = raw;
  EXPECT_FALSE(status->read_field("_pinned"));
  EXPECT_FALSE(status->read_field("_scheduled"));
  status->set_field("_pinned", true);
  EXPECT_EQ(status->read_field("_pinned")->boolean(), true);
  // The one declared mark reads null, not absent.
  auto notification_id = status->read_field("_notification_id");
  ASSERT_TRUE(notification_id);
  EXPECT_TRUE(notification_id->is_null());
}

// A value stored with set_field is read before the network object, which itself keeps the server's
// false.
TEST(Records, AViewerFlagSetOnTheRecordWinsOverTheNetworkObject) {
  auto status = fixture_status();
  EXPECT_EQ(status->read_field("favourited")->boolean(), false);
  status->set_field("favourited", true);
  EXPECT_EQ(status->read_field("favourited")->boolean(), true);
  EXPECT_EQ(status->platform_data.member("favourited")->get<bool>(), false);
  // A declared field set by name is the field itself.
  EXPECT_TRUE(status->set_field("pinned", true));
  EXPECT_TRUE(status->pinned);
  EXPECT_FALSE(status->extras.contains("pinned"));
  // set_field returns whether it stored the value; the account field given a null value is
  // refused.
  EXPECT_FALSE(status->set_field("account", nullptr));
}

// in_reply_to_id and card are present in the answer as null and read as null Fields; an unknown
// name or the empty name reads as absent.
TEST(Records, NullIsDistinctFromAbsent) {
  auto status = fixture_status();
  auto reply = status->read_field("in_reply_to_id");
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->is_null());
  auto card = status->read_field("card");
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->is_null());
  EXPECT_FALSE(status->read_field("no_such_member"));
  EXPECT_FALSE(status->read_field(""));
}

TEST(Records, OddServerJsonReadsAsAbsentWithoutThrowing) {
  auto status = fixture_status();
  nlohmann::json raw = status->platform_data.json();
  raw["language"] = 42;
  raw["filtered"] = "not a list";
  status->platform_data = raw;
  // Declared apart from the assignment so ASSERT_NO_THROW can wrap the call alone.
  Field language;
  ASSERT_NO_THROW(language = status->read_field("language"));
  // The Field holds the number 42: the text reader finds no string and gives nothing, while the
  // integer reader returns it.
  EXPECT_FALSE(language->text());
  EXPECT_EQ(language->integer(), 42);
  // filtered is a string, so reading a member through it gives absent rather than an exception.
  EXPECT_FALSE(status->read_field("filtered")->read("title"));
  // A network object that is not an object at all.
  status->platform_data = nlohmann::json::array({1, 2});
  // An array has no members, so the fallback finds no language.
  EXPECT_FALSE(status->read_field("language"));
}

// Media and mentions read only their declared fields: alt and blurhash sit in platform_data yet
// read absent, while the declared description reads null.
TEST(Records, MediaAndMentionsHaveNoFallback) {
  UniversalMedia media{.id = "1",
                       .type = "image",
                       .url = "https://example.test/a.png",
                       .platform_data = nlohmann::json{{"alt", "a cat"}, {"blurhash", "x"}}};
  EXPECT_FALSE(media.read_field("alt"));
  EXPECT_FALSE(media.read_field("blurhash"));
  EXPECT_TRUE(media.read_field("description")->is_null());
  UniversalMention mention{.id = "2", .acct = "bob", .username = "bob", .platform_data = {{"x", 1}}};
  EXPECT_FALSE(mention.read_field("x"));
  EXPECT_EQ(mention.read_field("acct")->text(), "bob");
}

// A scheduled post has no id and no author yet: the id reads as empty text, the account as a null
// Field, and a member read through that null gives absent.
TEST(Records, ScheduledPostHasEmptyIdAndNullAccount) {
  UniversalStatus scheduled{.id = "", .account = nullptr, .content = "", .text = "later"};
  scheduled.extras.set(mark::kScheduled, true);
  scheduled.extras.set(mark::kScheduledAt, *parse_timestamp("2026-03-01T09:00:00.000Z"));
  EXPECT_EQ(scheduled.read_field("id")->text(), "");
  ASSERT_TRUE(scheduled.read_field("account"));
  EXPECT_TRUE(scheduled.read_field("account")->is_null());
  EXPECT_FALSE(scheduled.read_field("account")->read("acct"));
  // The stored time and a parse of the same instant without a fraction agree on clock, so a zero
  // fraction changes nothing.
  EXPECT_EQ(scheduled.extras.get_time(mark::kScheduledAt)->clock,
            parse_timestamp("2026-03-01T09:00:00Z")->clock);
}

// Users compare and hash by id and platform only: a changed display name still matches, another
// platform does not, so the set keeps two of the three.
TEST(Records, UsersAreEqualByIdAndNetwork) {
  auto a = bluesky_user();
  UniversalUser renamed = *a;
  renamed.display_name = "Someone else";
  UniversalUser other_network = *a;
  other_network.platform = "mastodon";
  EXPECT_EQ(*a, renamed);
  EXPECT_NE(*a, other_network);
  std::unordered_set<UniversalUser> set{*a, renamed, other_network};
  EXPECT_EQ(set.size(), 2u);
}

// Posts compare every declared field, nested posts included, so a changed count or an added reblog
// makes them differ; extras such as the display cache are left out.
TEST(Records, PostsCompareEveryDeclaredField) {
  auto a = fixture_status();
  auto b = fixture_status();
  EXPECT_EQ(*a, *b);
  b->favourites_count = 1;
  EXPECT_NE(*a, *b);
  b = fixture_status();
  b->reblog = fixture_status();
  EXPECT_NE(*a, *b);
  // Extras are not declared fields.
  b = fixture_status();
  b->extras.set(mark::kDisplayCache, "x");
  EXPECT_EQ(*a, *b);
}

TEST(Records, NestedRecordsAreWalkedByName) {
  auto status = fixture_status();
  auto account = status->read_field("account");
  // read_field on account gives a Field holding the user, through which read walks to the user's
  // own fields.
  ASSERT_TRUE(account && account->user());
  EXPECT_EQ(account->read("acct")->text(), "halcy");
  // The user's own network object answers what the record lacks.
  EXPECT_EQ(account->read("last_status_at")->text(), "2025-12-16");
  auto poll = status->read_field("poll");
  EXPECT_EQ(poll->read("expired")->boolean(), true);
  EXPECT_TRUE(status->read_field("reblog")->is_null());
}

// Notifications read their own fields first, then their network object, and take marks through
// set_field as posts do.
TEST(Notifications, ReadTheirOwnFieldsThenTheNetworkObject) {
  auto notification = test::notification_from_mastodon(
      test::fixture_body("test_notifications", "GET", "/api/v1/notifications").at(0));
  EXPECT_EQ(notification->read_field("type")->text(), "mention");
  EXPECT_EQ(notification->read_field("status")->read("id")->text(), notification->status->id);
  // group_key is Mastodon's own member; the record has no field of that name.
  auto group_key = notification->read_field("group_key");
  ASSERT_TRUE(group_key);
  EXPECT_EQ(group_key->text(), notification->platform_data.member("group_key")->get<std::string>());
  notification->set_field(mark::kDisplayCache, "line");
  EXPECT_EQ(notification->read_field(mark::kDisplayCache)->text(), "line");
}

// A PackedTree holds one answer; root, child and view give NetworkObjects that point into it, so a
// part and the whole share bytes and the part alone keeps the tree alive.
TEST(NetworkObjects, PartsOfOneAnswerShareItsTree) {
  const nlohmann::json answer{
      {"id", "1"}, {"account", {{"id", "7"}, {"acct", "ann"}}}, {"tags", {{{"name", "a"}}}}};
  PackedTree tree(answer);
  NetworkObject post = tree.root();
  NetworkObject author = post.child("account");
  EXPECT_EQ(author.member("acct")->get<std::string>(), "ann");
  EXPECT_EQ(author.json(), *post.member("account"));
  EXPECT_EQ(author, tree.view(answer.at("account")));
  // child on a missing member gives a null object, and child on a string member gives one with no
  // members.
  EXPECT_TRUE(post.child("missing").is_null());
  EXPECT_FALSE(author.child("acct").member("x"));
  NetworkObject tag = tree.view(answer.at("tags").at(0));
  EXPECT_EQ(tag.member("name")->get<std::string>(), "a");
  // Only nodes of the packed tree itself have a view; an equal copy has none.
  const nlohmann::json copy = answer.at("account");
  // view finds a node by its place in the tree, not by value, so an equal json held elsewhere has
  // none.
  EXPECT_TRUE(tree.view(copy).is_null());
  // The part's bytes are inside the whole's: no copy was made.
  EXPECT_LT(author.packed_size(), post.packed_size());
  // The view keeps the tree alive after the whole object is gone.
  post = NetworkObject();
  EXPECT_EQ(author.member("id")->get<std::string>(), "7");
  EXPECT_TRUE(post.is_null());
  EXPECT_TRUE(post.json().is_null());
  // Equality is by content: a view and an object built from equal json are equal, and one
  // differing value makes them differ.
  EXPECT_EQ(author, NetworkObject(nlohmann::json{{"id", "7"}, {"acct", "ann"}}));
  EXPECT_NE(author, NetworkObject(nlohmann::json{{"id", "8"}, {"acct", "ann"}}));
}

// Each kind of json value must survive packing, read back whole, member by member, through
// has_member and through child; the cases cover null and booleans, 32- and 64-bit integer edges,
// the unsigned maximum, doubles, empty and multibyte text, long text and keys, and nested lists
// and objects.
TEST(NetworkObjects, EveryKindOfValueReadsBackAsItWasGiven) {
  const std::string long_text(70000, 'x');
  const std::string long_key(300, 'k');
  const std::vector<nlohmann::json> cases = {
      nlohmann::json::object(),
      {{"a", nullptr}, {"b", true}, {"c", false}},
      {{"small", 7}, {"negative", -7}, {"int32_edge", 2147483647}, {"below", -2147483648LL}},
      {{"big", 9007199254740993LL}, {"most_negative", INT64_MIN}, {"unsigned", UINT64_MAX}},
      {{"pi", 3.25}, {"tiny", -1e-300}},
      {{"empty", ""}, {"short", "h\u00e9llo \u2603"}, {"edge", std::string(255, 'y')}, {"long", long_text}},
      {{long_key, "a key longer than a length byte holds"}, {"next", 1}},
      {{"list", {1, "two", nullptr, {{"three", 3}}, nlohmann::json::array()}},
       {"object", nlohmann::json::object()}},
      {{"nested", {{"deeper", {{"deepest", {1, 2, 3}}}}}}, {"z", "last"}},
  };
  for (const auto& value : cases) {
    SCOPED_TRACE(value.dump().substr(0, 80));
    NetworkObject object(value);
    EXPECT_EQ(object.json(), value);
    for (const auto& [key, member] : value.items()) {
      ASSERT_TRUE(object.member(key)) << key;
      EXPECT_EQ(*object.member(key), member) << key;
      EXPECT_TRUE(object.has_member(key));
      EXPECT_EQ(object.child(key).json(), member);
    }
    EXPECT_FALSE(object.member("no such member"));
  }
  // A list or a text is not an object: it has no members.
  EXPECT_FALSE(NetworkObject(nlohmann::json{1, 2}).member("0"));
  EXPECT_FALSE(NetworkObject(nlohmann::json("text")).is_object());
  // The same number given signed or unsigned is the same object.
  EXPECT_EQ(NetworkObject(nlohmann::json{{"n", 5000000000LL}}),
            NetworkObject(nlohmann::json{{"n", 5000000000ULL}}));
}

// One parse case: the input text and the stored text form it must give.
struct TimeCase {
  const char* input;
  const char* stored;  // nullptr: not a time
};

// parse_timestamp accepts Z, offsets with or without a colon, no zone and a bare date (taken as
// midnight), and keeps microseconds, so .123456789 stores as .123456 and a zero fraction is left
// out; an impossible day or hour, trailing text or empty input gives nothing.
TEST(Timestamps, ParseAndStoredTextForm) {
  const TimeCase cases[] = {
      {"2023-05-28T11:57:00.378Z", "2023-05-28 11:57:00.378000+00:00"},
      {"2023-05-28T11:57:00.000Z", "2023-05-28 11:57:00+00:00"},
      {"2024-02-29T23:30:00", "2024-02-29 23:30:00"},
      {"2024-01-02T03:04:05.123456789", "2024-01-02 03:04:05.123456"},
      {"2024-01-02T03:04:05+02:00", "2024-01-02 03:04:05+02:00"},
      {"2024-01-02T03:04:05-0530", "2024-01-02 03:04:05-05:30"},
      {"2016-03-21", "2016-03-21 00:00:00"},
      {"2024-02-30T00:00:00Z", nullptr},
      {"yesterday", nullptr},
      {"2024-01-02T25:00:00Z", nullptr},
      {"2024-01-02T03:04:05Zjunk", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = parse_timestamp(c.input);
    if (!c.stored) {
      EXPECT_FALSE(parsed) << c.input;
      continue;
    }
    ASSERT_TRUE(parsed) << c.input;
    EXPECT_EQ(stored_time_text(*parsed), c.stored) << c.input;
    // Writing the parsed time in ISO form and parsing it again must give back the same value,
    // offset included.
    EXPECT_EQ(parse_timestamp(iso_time_text(*parsed)), parsed) << c.input;
  }
  auto zoned = parse_timestamp("2024-01-02T03:04:05+02:00");
  // utc() applies the offset: 03:04:05 at +02:00 is 01:04:05 in UTC.
  EXPECT_EQ(zoned->utc(), parse_timestamp("2024-01-02T01:04:05Z")->clock);
}

}  // namespace
}  // namespace quelto
