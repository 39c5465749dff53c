/*
 * Tests the conversion of users, posts and notifications to cache rows and back: the date texts
 * and time zones, the number of columns, the defaults for missing or bad columns, the JSON columns
 * for media, mentions, cards and polls, and which marks survive. A post row refers to nested users
 * and posts by id only, so reading it back takes look-up functions. read_back supplies these from
 * plain lists. Round trips are checked by comparing describe() output against the cached_form() of
 * the input.
 */
#include "cache/serialization.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cache_test_support.h"

namespace quelto {
namespace {

using nlohmann::json;
using namespace serialization;

// Reads a post row back with look-ups that know the given posts and users.
StatusPtr read_back(const Row& row, std::vector<StatusPtr> posts = {}, std::vector<UserPtr> users = {}) {
  // Each look-up scans its list and returns nullptr for an unknown id, so with the default empty
  // lists no nested user or post is found.
  return row_to_status(
      row,
      [&](const std::string& id) -> UserPtr {
        for (auto& u : users)
          if (u->id == id) return u;
        return nullptr;
      },
      [&](const std::string& id) -> StatusPtr {
        for (auto& p : posts)
          if (p->id == id) return p;
        return nullptr;
      });
}

TEST(CacheSerializationTest, DateTextsAndBack) {
  struct Case {
    const char* written_by_network;
    const char* stored;
  };
  // Worked cases: ".824Z" is stored as ".824000+00:00", with the fraction padded to six digits and
  // Z written as +00:00. A zero fraction is dropped. A zone-less text stays zone-less. ".5-05:30"
  // becomes ".500000-05:30".
  const Case cases[] = {
      {"2026-08-01T13:53:10.824Z", "2026-08-01T13:53:10.824000+00:00"},  // Mastodon: zone, fraction
      {"2026-08-01T00:00:00.000Z", "2026-08-01T00:00:00+00:00"},         // no fraction when zero
      {"2024-01-02T03:04:05", "2024-01-02T03:04:05"},                    // Bluesky: zone-less UTC
      {"2024-01-02T03:04:05.5-05:30", "2024-01-02T03:04:05.500000-05:30"},
      {"1999-12-31T23:59:59.000001+14:00", "1999-12-31T23:59:59.000001+14:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written_by_network);
    auto time = parse_timestamp(c.written_by_network);
    ASSERT_TRUE(time);
    SqlValue text = datetime_to_str(time);
    ASSERT_TRUE(std::holds_alternative<std::string>(text));
    EXPECT_EQ(std::get<std::string>(text), c.stored);
    // Reading back must give an equal Timestamp, zone included, not just the same instant.
    EXPECT_EQ(str_to_datetime(&text), time) << "reads back to the same time and zone";
  }
  // A missing time is written as SQL NULL; NULL, text that is no date, an integer and a null
  // pointer all read back as no time.
  EXPECT_TRUE(std::holds_alternative<std::nullptr_t>(datetime_to_str(std::nullopt)));
  SqlValue null = nullptr, junk = std::string("yesterday-ish"), number = std::int64_t{5};
  EXPECT_FALSE(str_to_datetime(&null));
  EXPECT_FALSE(str_to_datetime(&junk));
  EXPECT_FALSE(str_to_datetime(&number));
  EXPECT_FALSE(str_to_datetime(nullptr));
}

// A zone must be less than a day from UTC with minutes below 60: such a
// text is no time, and a record that carries a wider offset is stored as
// its instant in UTC, so that every stored text reads back.
TEST(CacheSerializationTest, OnlyValidZonesAreReadAndWritten) {
  // The offsets are a full day or more, or have 60 or more minutes, with and without the colon;
  // they are refused both when parsed from the network and when read from a row.
  for (const char* text : {"2026-08-01T13:53:10+99:99", "2026-08-01T13:53:10-24:00",
                           "2026-08-01T13:53:10+0960", "2026-08-01T13:53:10+12:60"}) {
    EXPECT_FALSE(parse_timestamp(text)) << text;
    SqlValue stored = std::string(text);
    EXPECT_FALSE(str_to_datetime(&stored)) << text;
  }
  Timestamp odd = *parse_timestamp("2026-08-01T13:53:10Z");
  // 99 × 60 + 99 = 6039 minutes, which is 4 days 4 h 39 min. The wall-clock 13:53:10 on 1 August
  // minus that offset is 09:14:10 on 28 July in UTC, which is the expected text.
  odd.offset = std::chrono::minutes(99 * 60 + 99);
  SqlValue text = datetime_to_str(odd);
  ASSERT_TRUE(std::holds_alternative<std::string>(text));
  EXPECT_EQ(std::get<std::string>(text), "2026-07-28T09:14:10+00:00");
  auto back = str_to_datetime(&text);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->utc(), odd.utc());
}

TEST(CacheSerializationTest, RowsHaveTheTableColumns) {
  auto post = test::boost_of_quote();
  // A row has exactly one value for each column of its table, for users, posts and notifications
  // alike.
  EXPECT_EQ(user_to_row(*post->account).size(), kUserColumns.size());
  EXPECT_EQ(status_to_row(*post).size(), kStatusColumns.size());
  auto n = test::notification_from_mastodon(test::mention_notification_json());
  EXPECT_EQ(notification_to_row(*n).size(), kNotificationColumns.size());
  Row row = status_to_row(*post);
  // The boost's row holds the boosted post's id and a NULL quote_id, because the boost itself
  // quotes nothing. The boosted post's own row carries the quote's id.
  EXPECT_EQ(row.text("reblog_id"), post->reblog->id) << "nested posts by id only";
  EXPECT_EQ(row.text("account_id"), post->account->id);
  EXPECT_TRUE(row.is_null("quote_id"));
  EXPECT_EQ(status_to_row(*post->reblog).text("quote_id"), post->reblog->quote->id);
}

TEST(CacheSerializationTest, UserRoundTripsWithoutItsNetworkObject) {
  auto user = test::user_from_mastodon(test::quote_post_json()["account"]);
  // bot is set and a kept mark is added next to an unkept one, so the round trip shows one mark
  // that survives and one that does not.
  user->bot = true;
  user->extras.set(mark::kInstanceUrl, "https://other.example");
  user->extras.set("_display_cache", "not kept");
  Row row = user_to_row(*user);
  EXPECT_EQ(row.integer("bot"), 1);
  // Booleans are stored as integer 1; the recorded account is a locked one.
  EXPECT_EQ(row.integer("locked"), 1);
  auto back = row_to_user(row);
  EXPECT_EQ(test::describe(back.get()), test::describe(test::cached_form(user).get()));
  // "fields" exists only in the network object, so it is present on the input and gone after the
  // round trip.
  EXPECT_FALSE(back->read_field("fields")) << "network-only members are gone";
  EXPECT_TRUE(user->read_field("fields"));
}

TEST(CacheSerializationTest, UserRowWithMissingColumnsReadsDefaults) {
  Row row;
  // Only four columns are set; every other member must read as its default, and a numeric id still
  // reads back as the text "42".
  row.set("id", std::int64_t{42});  // an id stored as a number still reads as text
  row.set("acct", std::string("a"));
  row.set("username", std::string("a"));
  row.set("bot", std::int64_t{7});
  auto user = row_to_user(row);
  EXPECT_EQ(user->id, "42");
  EXPECT_EQ(user->note, "");
  EXPECT_EQ(user->followers_count, 0);
  EXPECT_EQ(user->platform, "");
  EXPECT_FALSE(user->created_at);
  EXPECT_TRUE(user->bot) << "any non-zero value is yes";
  EXPECT_FALSE(user->extras.contains(mark::kInstanceUrl));

  // A user built with no note is still written with an empty text, not NULL.
  UniversalUser bare{.id = "1", .acct = "b", .username = "b", .display_name = "b"};
  EXPECT_EQ(user_to_row(bare).text("note"), "") << "a missing note is written as empty text";
  EXPECT_EQ(user_to_row(bare).text("platform"), "");
}

TEST(CacheSerializationTest, MediaAndMentionObjects) {
  auto post = test::status_from_mastodon(test::media_post_json());
  ASSERT_FALSE(post->media_attachments.empty());
  const auto& media = post->media_attachments[0];
  json object = media_to_dict(media);
  // The map has five keys and no place for the network object, which therefore reads back as null.
  EXPECT_EQ(object.size(), 5u);
  auto back = dict_to_media(object);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, media.id);
  EXPECT_EQ(back->type, media.type);
  EXPECT_EQ(back->url, media.url);
  EXPECT_EQ(back->preview_url, media.preview_url);
  EXPECT_EQ(back->description, media.description);
  EXPECT_TRUE(back->platform_data.is_null());

  // A numeric id reads as "7", the type defaults to "image" and the url to empty text; an object
  // without an id gives no attachment.
  auto defaults = dict_to_media(json{{"id", 7}});
  ASSERT_TRUE(defaults);
  EXPECT_EQ(defaults->id, "7");
  EXPECT_EQ(defaults->type, "image");
  EXPECT_EQ(defaults->url, "");
  EXPECT_FALSE(defaults->preview_url);
  EXPECT_FALSE(dict_to_media(json{{"type", "video"}})) << "the id is required";

  auto mention = dict_to_mention(json{{"id", "9"}});
  ASSERT_TRUE(mention);
  EXPECT_EQ(mention->acct, "");
  EXPECT_EQ(mention->username, "");
  EXPECT_FALSE(mention->url);
  UniversalMention full{.id = "3", .acct = "x@y", .username = "x", .url = "https://y/@x"};
  // A mention with every field set comes through the map form unchanged.
  EXPECT_EQ(dict_to_mention(mention_to_dict(full)), full);
}

TEST(CacheSerializationTest, PostWithoutMediaWritesNullAndBadJsonLosesOnlyItsColumn) {
  auto post = test::mention_entry();
  ASSERT_TRUE(post->media_attachments.empty());
  ASSERT_FALSE(post->mentions.empty());
  Row row = status_to_row(*post);
  // A post with no attachments stores NULL, and reading it back gives an empty list.
  EXPECT_TRUE(row.is_null("media_attachments_json")) << "NULL, not an empty JSON list";
  EXPECT_TRUE(row.is_null("card_json"));
  EXPECT_TRUE(row.is_null("poll_json"));
  EXPECT_TRUE(read_back(row)->media_attachments.empty());

  // The attachments column holds broken JSON and the card column holds JSON text rather than a
  // map. Each of the two columns is lost on its own, and the rest of the row still loads.
  row.set("media_attachments_json", std::string("[{not json"));
  row.set("card_json", std::string("\"a text, not a map\""));
  auto back = read_back(row);
  EXPECT_TRUE(back->media_attachments.empty());
  EXPECT_TRUE(back->card.is_null());
  EXPECT_EQ(back->content, post->content) << "the rest of the post still loads";
  EXPECT_EQ(back->mentions.size(), post->mentions.size());

  // Of the three entries, null and the empty object give nothing, and the third comes back with
  // its acct.
  row.set("mentions_json", std::string(R"([null, {}, {"id": "5", "acct": "z"}])"));
  back = read_back(row);
  ASSERT_EQ(back->mentions.size(), 1u) << "empty entries are skipped";
  EXPECT_EQ(back->mentions[0].acct, "z");
}

TEST(CacheSerializationTest, MissingOrBadCreatedAtReadsAsNow) {
  Row row = status_to_row(*test::status_from_mastodon(test::quote_post_json()));
  // Both a NULL and an unreadable created_at must give a time within one second of the moment of
  // reading.
  for (SqlValue stored : {SqlValue(nullptr), SqlValue(std::string("not a date"))}) {
    row.set("created_at", stored);
    auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    auto back = read_back(row);
    auto after = std::chrono::system_clock::now() + std::chrono::seconds(1);
    EXPECT_GE(back->created_at.utc(), std::chrono::time_point_cast<std::chrono::microseconds>(before));
    EXPECT_LE(back->created_at.utc(), std::chrono::time_point_cast<std::chrono::microseconds>(after));
  }
}

TEST(CacheSerializationTest, MarksKeptAndOthersNeverWritten) {
  auto mention = test::mention_entry();
  // Each of these is set on the input and must be gone after the round trip: the three marks, the
  // viewer flag, the replied-to account and the quote approval.
  mention->extras.set(mark::kPinned, true);
  mention->extras.set(mark::kFacetLinks, json::array({"https://a.example"}));
  mention->extras.set(mark::kScheduled, true);
  mention->extras.set("favourited", true);
  mention->in_reply_to_account_id = "123";
  mention->quote_approval = json{{"automatic", json::array({"public"})}};
  auto back = read_back(status_to_row(*mention));
  // The notification id and the original-post mark are the only extras of a mentions entry that
  // the cache keeps.
  EXPECT_EQ(back->notification_id, mention->id);
  EXPECT_EQ(back->extras.get_text(mark::kOriginalStatusId),
            mention->extras.get_text(mark::kOriginalStatusId));
  EXPECT_FALSE(back->extras.contains(mark::kPinned));
  EXPECT_FALSE(back->extras.contains(mark::kFacetLinks));
  EXPECT_FALSE(back->extras.contains(mark::kScheduled));
  EXPECT_FALSE(back->in_reply_to_account_id);
  EXPECT_TRUE(back->quote_approval.is_null());
  EXPECT_FALSE(back->read_field("favourited")) << "viewer state came from the network object only";
  EXPECT_FALSE(back->read_field("language"));
  EXPECT_TRUE(mention->read_field("language"));

  auto plain = test::status_from_mastodon(test::quote_post_json());
  Row row = status_to_row(*plain);
  // A plain post leaves both mark columns NULL and gets neither value back.
  EXPECT_TRUE(row.is_null("_notification_id"));
  EXPECT_TRUE(row.is_null("_original_status_id"));
  auto plain_back = read_back(row);
  EXPECT_FALSE(plain_back->notification_id);
  EXPECT_FALSE(plain_back->extras.contains(mark::kOriginalStatusId));
  // An empty text in the mark column is treated like NULL.
  row.set("_original_status_id", std::string());
  EXPECT_FALSE(read_back(row)->extras.contains(mark::kOriginalStatusId)) << "an empty column sets no mark";
}

TEST(CacheSerializationTest, CardAndPollJson) {
  auto card_post = test::status_from_mastodon(test::card_post_json());
  ASSERT_TRUE(card_post->card.is_object());
  auto back = read_back(status_to_row(*card_post));
  // Card and poll go through their JSON columns unchanged; the poll's expiry stays text and is not
  // turned into a Timestamp.
  EXPECT_EQ(back->card, card_post->card);
  EXPECT_EQ(back->card["title"], "Example Domain");

  auto poll_post = test::status_from_mastodon(test::poll_post_json());
  ASSERT_TRUE(poll_post->poll.is_object());
  back = read_back(status_to_row(*poll_post));
  EXPECT_EQ(back->poll, poll_post->poll);
  EXPECT_EQ(back->poll["expires_at"], "2026-08-01T13:58:07.237Z") << "the time's text, unchanged";
  EXPECT_EQ(back->poll["options"][1]["title"], "sixty-nine");
}

TEST(CacheSerializationTest, UnwritableCardIsSilentAndUnwritablePollIsPrinted) {
  auto post = test::status_from_mastodon(test::poll_post_json());
  // Binary JSON values cannot be written as JSON text, so both columns fail to serialize.
  post->card = json{{"title", "t"}, {"image", json::binary({1, 2, 3})}};
  post->poll["raw"] = json::binary({4, 5});
  // gtest's internal stdout capture collects what status_to_row prints: a line for the poll and
  // nothing for the card.
  testing::internal::CaptureStdout();
  Row row = status_to_row(*post);
  std::string printed = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(row.is_null("card_json"));
  EXPECT_TRUE(row.is_null("poll_json"));
  EXPECT_THAT(printed, testing::StartsWith("[CACHE] Failed to serialize poll: "));
  EXPECT_EQ(printed.find("card"), std::string::npos);
  EXPECT_FALSE(row.is_null("content")) << "only those columns are lost";
}

TEST(CacheSerializationTest, JsonWritable) {
  // Null and ordinary nested values are writable; a binary value at any depth, inside an array or
  // a nested map, makes the whole value unwritable.
  EXPECT_TRUE(is_json_serializable(json()));
  EXPECT_TRUE(is_json_serializable(json{{"a", json::array({1, 2.5, "x", true, nullptr})}}));
  EXPECT_FALSE(is_json_serializable(json::binary({1})));
  EXPECT_FALSE(is_json_serializable(json::array({1, json::binary({1})})));
  EXPECT_FALSE(is_json_serializable(json{{"deep", {{"er", json::binary({1})}}}}));
}

TEST(CacheSerializationTest, NotificationRowAndBack) {
  auto n = test::notification_from_mastodon(test::mention_notification_json());
  Row row = notification_to_row(*n);
  // A notification row refers to its post and its author by id only.
  EXPECT_EQ(row.text("status_id"), n->status->id);
  EXPECT_EQ(row.text("account_id"), n->account->id);
  // The look-ups return the cached forms for the two known ids, so the result must equal the
  // cached form of the whole notification.
  auto back = row_to_notification(
      row,
      [&](const std::string& id) { return id == n->account->id ? test::cached_form(n->account) : nullptr; },
      [&](const std::string& id) { return id == n->status->id ? test::cached_form(n->status) : nullptr; });
  EXPECT_EQ(test::describe(back.get()), test::describe(test::cached_form(n).get()));

  // With no look-ups given, the author and post stay empty even though the row carries their ids.
  auto lonely = row_to_notification(row);
  EXPECT_FALSE(lonely->account) << "no look-up given: nothing filled";
  EXPECT_FALSE(lonely->status);
  Row bare;
  bare.set("id", std::string("1"));
  // A row holding only an id reads with an empty type.
  EXPECT_EQ(row_to_notification(bare)->type, "");
}

}  // namespace
}  // namespace quelto
