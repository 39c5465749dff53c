// Reads and writes by name go through one table per record: every declared
// field that can be read by name and set by name takes back, by that name,
// the value it gives, and lands in the field itself rather than among the
// flags and marks.
#include "models/field_table.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "models/notification.h"
#include "models/status.h"
#include "models/user.h"

namespace quelto {
namespace {

using nlohmann::json;

// The samples pass only text that parse_timestamp accepts, because the result is dereferenced
// directly.
Timestamp time_of(const char* text) {
  return *parse_timestamp(text);
}

// Every declared field away from its default.
UniversalUser full_user() {
  return UniversalUser{.id = "7",
                       .acct = "ann@example.social",
                       .username = "ann",
                       .display_name = "Ann",
                       .note = "<p>hello</p>",
                       .avatar = "https://example.social/a.png",
                       .header = "https://example.social/h.png",
                       .followers_count = 10,
                       .following_count = 20,
                       .statuses_count = 30,
                       .created_at = time_of("2020-01-02T03:04:05.000Z"),
                       .url = "https://example.social/@ann",
                       .bot = true,
                       .locked = true,
                       .platform_data = json{{"id", "7"}},
                       .platform = "mastodon"};
}

// As in full_user, every field differs from a default-constructed record;
// expect_written_and_read_back_by_name asserts this before it writes.
UniversalMedia full_media() {
  return {.id = "m1",
          .type = "image",
          .url = "m.png",
          .preview_url = "p.png",
          .description = "a cat",
          .platform_data = json{{"blurhash", "x"}}};
}

UniversalMention full_mention() {
  return {.id = "8",
          .acct = "bob",
          .username = "bob",
          .url = "https://example.social/@bob",
          .platform_data = json{{"id", "8"}}};
}

UniversalStatus full_status() {
  // The author is shared between this post and `other`, and reblog and quote both point to the
  // same `other` record.
  auto author = std::make_shared<UniversalUser>(full_user());
  auto other = std::make_shared<UniversalStatus>(
      UniversalStatus{.id = "2", .account = author, .content = "other", .text = "other"});
  return UniversalStatus{.id = "1",
                         .account = author,
                         .content = "<p>hi</p>",
                         .text = "hi",
                         .created_at = time_of("2024-05-06T07:08:09.123Z"),
                         .favourites_count = 1,
                         .boosts_count = 2,
                         .replies_count = 3,
                         .in_reply_to_id = "0",
                         .in_reply_to_account_id = "9",
                         .reblog = other,
                         .quote = other,
                         .media_attachments = {full_media()},
                         .mentions = {full_mention()},
                         .url = "https://example.social/@ann/1",
                         .visibility = "unlisted",
                         .spoiler_text = "cw",
                         .card = json{{"title", "t"}, {"url", "https://example.test"}},
                         .poll = json{{"expired", true}, {"options", json::array()}},
                         .pinned = true,
                         .quote_approval = json{{"automatic", {"public"}}},
                         .platform_data = json{{"language", "en"}},
                         .platform = "mastodon",
                         .notification_id = "n1"};
}

// The nested account and status are built by the other samples, so every field here is also away
// from its default.
UniversalNotification full_notification() {
  return UniversalNotification{.id = "n1",
                               .type = "favourite",
                               .account = std::make_shared<UniversalUser>(full_user()),
                               .created_at = time_of("2024-05-06T07:08:09Z"),
                               .status = std::make_shared<UniversalStatus>(full_status()),
                               .platform_data = json{{"group_key", "g"}},
                               .platform = "mastodon"};
}

template <class Record>
bool set_by_name(Record& record, const FieldEntry<Record>& entry, json value) {
  if constexpr (requires { record.set_field(entry.name, std::move(value)); }) {
    return record.set_field(entry.name, std::move(value));
  } else {
    // Media and mentions are never set by name elsewhere; their table
    // entries are the same kind of entry all the same.
    return entry.write && entry.write(record, std::move(value));
  }
}

template <class Record>
bool has_extras(const Record& record) {
  if constexpr (requires { record.extras; })
    return !record.extras.empty();
  else
    return false;
}

template <class Record>
void expect_written_and_read_back_by_name(const Record& full) {
  int written = 0;
  for (const auto& entry : Record::fields().entries()) {
    const std::string name(entry.name);
    SCOPED_TRACE(name);
    Field value = full.read_field(name);
    ASSERT_TRUE(value) << "a declared field is never absent";

    // A fresh default record for each entry keeps earlier writes from affecting the comparison.
    Record blank{};
    if (!entry.write) {
      // Nested records, lists of them and the network object.
      EXPECT_FALSE(set_by_name(blank, entry, value->to_json()));
      EXPECT_FALSE(has_extras(blank)) << "a declared field never becomes a mark";
      continue;
    }
    // Comparing through to_json lets one check cover strings, numbers, timestamps and JSON fields
    // alike.
    ASSERT_NE(blank.read_field(name)->to_json(), value->to_json()) << "the sample leaves it at its default";
    EXPECT_TRUE(set_by_name(blank, entry, value->to_json()));
    ASSERT_TRUE(blank.read_field(name));
    EXPECT_EQ(blank.read_field(name)->to_json(), value->to_json());
    EXPECT_FALSE(has_extras(blank)) << "the field itself was set, not a mark of that name";
    ++written;
  }
  // Requiring at least one write keeps the test from passing on a table whose entries all lack a
  // write function.
  EXPECT_GT(written, 0);
}

TEST(FieldTables, EveryWritableFieldReadsBackWhatWasWrittenByItsName) {
  expect_written_and_read_back_by_name(full_status());
  expect_written_and_read_back_by_name(full_user());
  expect_written_and_read_back_by_name(full_notification());
  expect_written_and_read_back_by_name(full_media());
  expect_written_and_read_back_by_name(full_mention());
}

template <class Record>
std::vector<std::string_view> not_set_by_name() {
  std::vector<std::string_view> out;
  for (const auto& entry : Record::fields().entries())
    if (!entry.write) out.push_back(entry.name);
  return out;
}

// Exactly the nested records, their lists and the network object; every
// other declared field can be set by name.
TEST(FieldTables, OnlyNestedRecordsAndTheNetworkObjectAreNotSetByName) {
  using testing::UnorderedElementsAre;
  // The exact set is checked without regard to order, so the test fails if a writable field loses
  // its write function or if one of these fields gains one.
  EXPECT_THAT(
      not_set_by_name<UniversalStatus>(),
      UnorderedElementsAre("account", "reblog", "quote", "media_attachments", "mentions", "_platform_data"));
  EXPECT_THAT(not_set_by_name<UniversalUser>(), UnorderedElementsAre("_platform_data"));
  EXPECT_THAT(not_set_by_name<UniversalNotification>(),
              UnorderedElementsAre("account", "status", "_platform_data"));
  EXPECT_THAT(not_set_by_name<UniversalMedia>(), UnorderedElementsAre("_platform_data"));
  EXPECT_THAT(not_set_by_name<UniversalMention>(), UnorderedElementsAre("_platform_data"));
}

struct WrongKind {
  const char* name;
  json value;
};

// A value of the wrong kind is refused and the field keeps its value; it
// does not turn into a mark of the field's name either.
TEST(FieldTables, AValueOfTheWrongKindIsRefused) {
  // Each case pairs a field with a JSON value of another kind: a number for the string id, null
  // for text, a string or a fraction for an integer count, 1 for a bool, and for created_at a
  // string that is not a timestamp or a bare number.
  const WrongKind post_cases[] = {
      {"id", 5},
      {"text", nullptr},
      {"favourites_count", "3"},
      {"favourites_count", 1.5},
      {"pinned", 1},
      {"in_reply_to_id", 7},
      {"created_at", "yesterday"},
      {"created_at", 1700000000},
      {"_notification_id", false},
  };
  for (const auto& c : post_cases) {
    SCOPED_TRACE(c.name);
    UniversalStatus post = full_status();
    // The value before the write is taken by name, so the comparison sees the field the same way
    // set_field does.
    const json before = post.read_field(c.name)->to_json();
    EXPECT_FALSE(post.set_field(c.name, c.value));
    EXPECT_EQ(post.read_field(c.name)->to_json(), before);
    // Empty extras show that the refused value was not kept as a mark under the field's name.
    EXPECT_TRUE(post.extras.empty());
  }
  UniversalUser user = full_user();
  // The user's created_at is compared directly after a refused string, so the field keeps its
  // timestamp rather than merely reading back alike.
  EXPECT_FALSE(user.set_field("created_at", "not a time"));
  EXPECT_EQ(user.created_at, full_user().created_at);
  // A user's join date may be unknown; a post's and a notification's may not.
  EXPECT_TRUE(user.set_field("created_at", nullptr));
  EXPECT_FALSE(user.created_at);
  UniversalNotification notification = full_notification();
  // A notification refuses null for created_at, and refuses an array for type while keeping
  // "favourite".
  EXPECT_FALSE(notification.set_field("created_at", nullptr));
  EXPECT_FALSE(notification.set_field("type", json::array()));
  EXPECT_EQ(notification.type, "favourite");
}

}  // namespace
}  // namespace quelto
