// The Bluesky converters, on answers recorded from a real AT Protocol
// network (tests/atproto/capture.sh) and on small hand-made objects for the
// cases a network seldom gives.

#include "platforms/bluesky/models.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "support/temp_home.h"

namespace quelto::bluesky {
namespace {

using nlohmann::json;

// Reads a recorded network answer from the test data directory. `json::parse` throws if the file
// is not JSON.
json captured(const std::string& name) {
  return json::parse(
      test::read_file(std::filesystem::path(QUELTO_TEST_DATA_DIR) / "bluesky" / "captured" / name));
}

// Expects the text to parse and drops any zone. The result is what `parse_bluesky_datetime` gives
// for a UTC time.
Timestamp utc(const std::string& text) {
  auto t = parse_timestamp(text);
  EXPECT_TRUE(t) << text;
  return Timestamp{t->utc(), std::nullopt};
}

// Matches on the record's text and on whether the entry has a `reason`. A post and a repost of it
// share their text, so only the `reason` tells them apart. If nothing matches, the test is failed
// and null is returned.
StatusPtr entry_with_text(const json& feed, const std::string& text, bool with_reason = false) {
  for (const json& entry : feed["feed"]) {
    if (entry["post"]["record"]["text"] == text && entry.contains("reason") == with_reason)
      return bluesky_post_to_universal(&entry);
  }
  ADD_FAILURE() << "no entry " << text;
  return nullptr;
}

TEST(BlueskyConverters, HomeTimelineEntriesFromTheNetwork) {
  json home = captured("timeline.json");

  auto plain = entry_with_text(home, "Hello from Bob");
  ASSERT_TRUE(plain);
  EXPECT_TRUE(plain->id.starts_with("at://did:plc:"));
  EXPECT_FALSE(plain->id.ends_with(":repost"));
  EXPECT_EQ(plain->account->acct, "bob.test");
  EXPECT_EQ(plain->account->username, "bob");
  EXPECT_EQ(plain->account->display_name, "Bob Tester");
  EXPECT_EQ(plain->platform, "bluesky");
  EXPECT_EQ(plain->content, "Hello from Bob");
  EXPECT_FALSE(plain->visibility);
  // The web link is built from the author's handle and the rkey of the post's AT URI.
  EXPECT_EQ(*plain->url, "https://bsky.app/profile/bob.test/post/" + extract_rkey_from_uri(plain->id));
  EXPECT_GE(plain->favourites_count, 1);
  EXPECT_GE(plain->boosts_count, 1);
  // The post's CID is reached through its network object.
  auto cid = plain->read_field("cid");
  ASSERT_TRUE(cid && cid->text());
  EXPECT_TRUE(cid->text()->starts_with("bafy"));

  auto repost = entry_with_text(home, "Hello from Bob", true);
  ASSERT_TRUE(repost);
  EXPECT_EQ(repost->id, plain->id + ":repost");
  EXPECT_EQ(repost->account->acct, "alice.test");
  ASSERT_TRUE(repost->reblog);
  EXPECT_EQ(repost->reblog->id, plain->id);
  EXPECT_EQ(repost->reblog->text, "Hello from Bob");
  EXPECT_EQ(repost->text, "");
  // Entry 3 of the recorded timeline is taken as the repost entry.
  const json& reason = home["feed"][3]["reason"];
  // A repost entry is dated by the repost's `indexedAt`, not by the reposted post.
  EXPECT_EQ(repost->created_at, utc(reason["indexedAt"].get<std::string>()));
  EXPECT_TRUE(repost->platform_data.member("reason"));

  auto reply = entry_with_text(home, "hi");
  ASSERT_TRUE(reply);
  // In a timeline entry the reply gets its parent's handle as a prefix.
  EXPECT_EQ(reply->text, "@alice.test hi");
  ASSERT_TRUE(reply->in_reply_to_id);
  EXPECT_TRUE(reply->in_reply_to_id->starts_with("at://"));

  auto quoting = entry_with_text(home, "Quoting Bob");
  ASSERT_TRUE(quoting && quoting->quote);
  EXPECT_EQ(quoting->quote->text, "Hello from Bob");
  EXPECT_EQ(quoting->quote->id, plain->id);
  EXPECT_EQ(quoting->quote->account->acct, "bob.test");
  EXPECT_EQ(*quoting->quote->url, *plain->url);
  EXPECT_TRUE(quoting->quote->media_attachments.empty());
  EXPECT_FALSE(quoting->quote->in_reply_to_id);

  auto with_media = entry_with_text(home, "A picture and a link");
  ASSERT_TRUE(with_media);
  ASSERT_EQ(with_media->media_attachments.size(), 1u);
  const auto& image = with_media->media_attachments[0];
  EXPECT_EQ(image.type, "image");
  EXPECT_EQ(image.description.value_or(""), "One white pixel");
  EXPECT_FALSE(image.id.empty());
  EXPECT_FALSE(image.url.empty());
  // The quoted post of a quote with media sits one level deeper.
  ASSERT_TRUE(with_media->quote);
  EXPECT_EQ(with_media->quote->account->acct, "alice.test");

  auto card = entry_with_text(home, "Link card");
  ASSERT_TRUE(card);
  EXPECT_EQ(card->card["url"], "https://example.com/card");
  EXPECT_EQ(card->card["title"], "Example card");
  EXPECT_EQ(card->card["description"], "A card for tests");
  EXPECT_TRUE(card->media_attachments.empty());

  auto faceted = entry_with_text(home, "Hi @bob.test, read https://example.com/quelto é");
  ASSERT_TRUE(faceted);
  ASSERT_EQ(faceted->mentions.size(), 1u);
  // A mention facet names its account by DID, so `id` and `acct` both hold the DID.
  EXPECT_EQ(faceted->mentions[0].id, plain->account->id);  // a DID, not the handle
  EXPECT_EQ(faceted->mentions[0].acct, plain->account->id);
  // Link facets are kept in the extras under `kFacetLinks`. A post without facets has no such key
  // at all.
  EXPECT_EQ(faceted->extras.get_text_list(mark::kFacetLinks),
            std::optional<std::vector<std::string>>({"https://example.com/quelto"}));
  EXPECT_FALSE(plain->extras.contains(mark::kFacetLinks));
}

TEST(BlueskyConverters, PinnedEntryOfAnAuthorFeedIsAPlainPost) {
  json feed = captured("author_feed_pins.json");
  // The first entry carries a pin reason. It converts to the post itself: same URI, no reblog, and
  // `pinned` not set.
  ASSERT_TRUE(feed["feed"][0]["reason"]["$type"].get<std::string>().find("reasonPin") != std::string::npos);
  auto pinned = bluesky_post_to_universal(&feed["feed"][0]);
  ASSERT_TRUE(pinned);
  EXPECT_EQ(pinned->id, feed["feed"][0]["post"]["uri"]);
  EXPECT_FALSE(pinned->reblog);
  EXPECT_FALSE(pinned->pinned);
}

TEST(BlueskyConverters, NotificationsFromTheNetwork) {
  json bob = captured("notifications_bob.json");
  std::map<std::string, NotificationPtr> by_reason;
  // Keyed by reason, so a later notification with the same reason replaces an earlier one, and
  // only the last of each is checked.
  for (const json& n : bob["notifications"]) by_reason[n["reason"]] = bluesky_notification_to_universal(&n);

  struct Case {
    std::string reason, type;
    bool has_status;
  };
  for (const Case& c :
       {Case{"like", "favourite", false}, Case{"repost", "reblog", false}, Case{"follow", "follow", false},
        Case{"mention", "mention", true}, Case{"quote", "mention", true}}) {
    SCOPED_TRACE(c.reason);
    auto n = by_reason[c.reason];
    ASSERT_TRUE(n);
    EXPECT_EQ(n->type, c.type);
    EXPECT_EQ(n->account->acct, "alice.test");
    EXPECT_EQ(n->platform, "bluesky");
    EXPECT_TRUE(n->id.starts_with("at://"));
    EXPECT_EQ(bool(n->status), c.has_status);
    if (n->status) {
      EXPECT_EQ(n->status->id, n->id);
      EXPECT_EQ(n->status->account->acct, "alice.test");
      // A status built from a notification carries no counts, so likes read 0.
      EXPECT_EQ(n->status->favourites_count, 0);
    }
  }
  EXPECT_EQ(by_reason["quote"]->status->text, "Quoting Bob");

  json alice = captured("notifications_alice.json");
  for (const json& n : alice["notifications"]) {
    if (n["reason"] != "reply") continue;
    auto reply = bluesky_notification_to_universal(&n);
    EXPECT_EQ(reply->type, "mention");
    ASSERT_TRUE(reply->status);
    EXPECT_EQ(reply->status->id, n["uri"]);
    // A reply notification carries no reply context, so no handle prefix is added, but
    // `in_reply_to_id` is still set.
    EXPECT_EQ(reply->status->text, "hi");  // no reply context, no prefix
    EXPECT_TRUE(reply->status->in_reply_to_id);
    EXPECT_EQ(reply->created_at, utc(n["indexedAt"].get<std::string>()));
  }
}

TEST(BlueskyConverters, ProfileFromTheNetwork) {
  json profile = captured("profile_bob.json");
  auto user = bluesky_profile_to_universal(&profile);
  ASSERT_TRUE(user);
  EXPECT_EQ(user->id, profile["did"]);
  EXPECT_EQ(user->acct, "bob.test");
  EXPECT_EQ(user->username, "bob");
  EXPECT_EQ(user->display_name, "Bob Tester");
  EXPECT_EQ(user->note, "Testing Quelto");
  EXPECT_EQ(user->followers_count, 1);
  EXPECT_EQ(user->following_count, 1);
  EXPECT_EQ(user->statuses_count, 4);
  EXPECT_EQ(user->url.value_or(""), "https://bsky.app/profile/bob.test");
  EXPECT_FALSE(user->header);
  EXPECT_EQ(user->platform, "bluesky");
  // The viewer state is read through the network object.
  auto viewer = user->read_field("viewer");
  ASSERT_TRUE(viewer && viewer->json());
  EXPECT_TRUE(viewer->json()->contains("following"));
}

TEST(BlueskyConverters, ProfileFallbacks) {
  json bare = {{"did", "did:plc:x"}, {"handle", "localhost"}, {"displayName", ""}, {"createdAt", ""}};
  auto user = bluesky_profile_to_universal(&bare);
  // A handle with no dot is used whole as the username. An empty display name falls back to the
  // handle.
  EXPECT_EQ(user->username, "localhost");  // no dot: the whole handle
  EXPECT_EQ(user->display_name, "localhost");
  EXPECT_FALSE(user->created_at);
  EXPECT_EQ(user->followers_count, 0);
  // Both a null pointer and a JSON null give no user.
  EXPECT_EQ(bluesky_profile_to_universal(nullptr), nullptr);
  json null_value;
  EXPECT_EQ(bluesky_profile_to_universal(&null_value), nullptr);
}

// A minimal post view with fixed URI, CID and dates. Only the text and the author's handle vary.
json post_view(const std::string& text, const std::string& handle = "ann.example") {
  return json{{"uri", "at://did:plc:ann/app.bsky.feed.post/r1"},
              {"cid", "bafyann"},
              {"author", {{"did", "did:plc:ann"}, {"handle", handle}}},
              {"record", {{"text", text}, {"createdAt", "2024-05-01T12:00:00Z"}}},
              {"indexedAt", "2024-05-01T12:00:01Z"}};
}

TEST(BlueskyConverters, RepostReasonsWithoutReposterDetails) {
  // A repost reason without `by`: the reposter becomes `"unknown"`, and the display name records
  // the reason type in brackets.
  json no_by = {{"post", post_view("x")}, {"reason", {{"$type", "app.bsky.feed.defs#reasonRepost"}}}};
  auto entry = bluesky_post_to_universal(&no_by);
  EXPECT_EQ(entry->account->id, "unknown");
  EXPECT_EQ(entry->account->acct, "unknown");
  EXPECT_EQ(entry->account->display_name, "[NO_BY:app.bsky.feed.defs#reasonRepost]");

  json dotless = {{"post", post_view("x")},
                  {"reason",
                   {{"$type", "app.bsky.feed.defs#reasonRepost"},
                    {"by", {{"did", ""}, {"handle", "localhost"}}},
                    {"indexedAt", "2024-05-02T08:00:00Z"}}}};
  entry = bluesky_post_to_universal(&dotless);
  EXPECT_EQ(entry->account->username, "no_user");
  EXPECT_EQ(entry->account->id, "no_did");
  EXPECT_EQ(entry->account->display_name, "localhost");
  EXPECT_EQ(entry->created_at, utc("2024-05-02T08:00:00"));
  EXPECT_EQ(bluesky_profile_to_universal(&dotless["reason"]["by"])->username, "localhost");
}

TEST(BlueskyConverters, ReplyPrefix) {
  struct Case {
    std::string text, author, expected;
  };
  // Four cases: plain text gets `"@bob.example "` prefixed. Text already opening with that handle
  // in other letter case is left alone. A reply to oneself, compared without case, gets no prefix.
  // Empty text stays empty.
  for (const Case& c : {Case{"hi", "ann.example", "@bob.example hi"},
                        Case{"@Bob.example hi", "ann.example", "@Bob.example hi"},
                        Case{"note to self", "BOB.example", "note to self"}, Case{"", "ann.example", ""}}) {
    SCOPED_TRACE(c.text);
    json entry = {
        {"post", post_view(c.text, c.author)},
        {"reply",
         {{"parent",
           {{"uri", "at://did:plc:bob/app.bsky.feed.post/p"}, {"author", {{"handle", "bob.example"}}}}}}}};
    auto status = bluesky_post_to_universal(&entry);
    EXPECT_EQ(status->text, c.expected);
    EXPECT_EQ(status->in_reply_to_id.value_or(""), "at://did:plc:bob/app.bsky.feed.post/p");
  }
  // Fetched on its own the reply keeps its target but gets no prefix.
  json alone = post_view("hi");
  // A post with its reply reference only inside its record, as when fetched alone.
  alone["record"]["reply"] = {{"parent", {{"uri", "at://did:plc:bob/app.bsky.feed.post/p"}}}};
  auto status = bluesky_post_to_universal(&alone);
  EXPECT_EQ(status->text, "hi");
  EXPECT_EQ(status->in_reply_to_id.value_or(""), "at://did:plc:bob/app.bsky.feed.post/p");
}

TEST(BlueskyConverters, Times) {
  // Nanoseconds are cut to microseconds: `.123456789` compares equal to `.123456`.
  EXPECT_EQ(parse_bluesky_datetime("2024-05-01T12:00:00.123456789Z"), utc("2024-05-01T12:00:00.123456"));
  // An offset is applied, not cut: 12:00 at +02:00 is 10:00 UTC.
  EXPECT_EQ(parse_bluesky_datetime("2024-05-01T12:00:00+02:00"), utc("2024-05-01T10:00:00"));
  // Here `12:00` at `-05:30` becomes `17:30` UTC.
  EXPECT_EQ(parse_bluesky_datetime("2024-05-01T12:00:00-05:30"), utc("2024-05-01T17:30:00"));
  // A `Z` time yields a timestamp with no zone kept.
  EXPECT_FALSE(parse_bluesky_datetime("2024-05-01T12:00:00Z").has_zone());
  // Text that does not parse gives the current time. It is checked to fall within one second
  // either side of the call.
  for (const char* bad : {"", "yesterday"}) {
    auto before = std::chrono::system_clock::now() - std::chrono::seconds(1);
    Timestamp t = parse_bluesky_datetime(std::string_view(bad));
    EXPECT_FALSE(t.has_zone());
    EXPECT_GE(t.clock, before) << "current UTC time for '" << bad << "'";
    EXPECT_LE(t.clock, std::chrono::system_clock::now() + std::chrono::seconds(1));
  }
}

TEST(BlueskyConverters, MediaAndCards) {
  json images = {
      {"$type", "app.bsky.embed.images#view"},
      {"images", {{{"fullsize", "https://cdn.example/full.jpg"}, {"thumb", "https://cdn.example/t.jpg"}}}}};
  auto media = extract_media_from_embed(&images);
  ASSERT_EQ(media.size(), 1u);
  // An image's id is the decimal `std::hash` of its full-size URL, and the thumbnail becomes the
  // preview.
  EXPECT_EQ(media[0].id, std::to_string(std::hash<std::string>{}("https://cdn.example/full.jpg")));
  EXPECT_EQ(media[0].preview_url.value_or(""), "https://cdn.example/t.jpg");

  json video = {{"$type", "app.bsky.embed.video#view"}, {"cid", "v1"}, {"url", "https://cdn.example/v.mp4"}};
  media = extract_media_from_embed(&video);
  ASSERT_EQ(media.size(), 1u);
  EXPECT_EQ(media[0].type, "video");
  EXPECT_EQ(media[0].url, "https://cdn.example/v.mp4");

  json with_link = {
      {"$type", "app.bsky.embed.recordWithMedia#view"},
      {"record", {{"record", json::object()}}},
      {"media",
       {{"$type", "app.bsky.embed.external#view"},
        {"external", {{"uri", "https://x.example"}, {"title", "X"}, {"thumb", "https://x.example/t"}}}}}};
  // In a `recordWithMedia` embed the card is read from the media part. A missing description
  // becomes `""`, and the thumbnail becomes the card image.
  auto card = extract_card_from_embed(&with_link);
  ASSERT_TRUE(card);
  EXPECT_EQ(card->url, "https://x.example");
  EXPECT_EQ(card->description, "");
  EXPECT_EQ(card->image.value_or(""), "https://x.example/t");
  // An external link is a card, not a media attachment.
  EXPECT_TRUE(extract_media_from_embed(&with_link).empty());
  EXPECT_FALSE(extract_card_from_embed(nullptr));
}

TEST(BlueskyConverters, FacetLinksAreDistinctAndInOrder) {
  auto link = [](const char* uri) {
    return json{{"features", {{{"$type", "app.bsky.richtext.facet#link"}, {"uri", uri}}}}};
  };
  json facets = {link("https://a.example"),
                 link("https://b.example"),
                 link("https://a.example"),
                 {{"features", {{{"$type", "app.bsky.richtext.facet#tag"}, {"tag", "x"}}}}}};
  // The repeated `a.example` link is kept once, in first-seen order. The tag facet adds nothing.
  EXPECT_EQ(extract_links_from_facets(&facets),
            (std::vector<std::string>{"https://a.example", "https://b.example"}));
  EXPECT_TRUE(extract_mentions_from_facets(&facets).empty());
}

TEST(BlueskyConverters, SmallHelpers) {
  EXPECT_EQ(extract_rkey_from_uri("at://did:plc:x/app.bsky.feed.post/3abc"), "3abc");
  // An empty URI gives an empty rkey.
  EXPECT_EQ(extract_rkey_from_uri(""), "");
  EXPECT_EQ(to_camel_case("indexed_at"), "indexedAt");
  // Each underscore is dropped and the next letter upper-cased, with the rest of that part
  // lower-cased: `SUBJECT` becomes `Subject`. A key without underscores is left as is.
  EXPECT_EQ(to_camel_case("reason_SUBJECT"), "reasonSubject");
  EXPECT_EQ(to_camel_case("$type"), "$type");
  json m = {{"like_count", nullptr}, {"likeCount", 3}};
  // The snake_case key is looked up first and returned even when null. `get_count` then reads a
  // null as 0 rather than falling back to `likeCount`.
  EXPECT_TRUE(get_attr(&m, "like_count")->is_null());  // the snake_case key wins even when null
  EXPECT_EQ(get_count(&m, "like_count"), 0);
  for (const auto& [reason, type] :
       std::vector<std::pair<json, std::string>>{{"like", "favourite"},
                                                 {"repost", "reblog"},
                                                 {"follow", "follow"},
                                                 {"reply", "mention"},
                                                 {"quote", "mention"},
                                                 {"mention", "mention"},
                                                 {"starterpack-joined", "starterpack-joined"},
                                                 {nullptr, "unknown"}}) {
    EXPECT_EQ(notification_type_for_reason(&reason), type);
  }
  EXPECT_EQ(bluesky_post_to_universal(nullptr), nullptr);
  EXPECT_EQ(bluesky_notification_to_universal(nullptr), nullptr);
}

}  // namespace
}  // namespace quelto::bluesky
