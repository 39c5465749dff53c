/*
 * Checks the spoken lines built by process_status, process_scheduled_status, process_notification
 * and process_conversation, and the address lists from find_urls_in_text and find_urls_in_status.
 * Recorded server answers are loaded with fixture_body and turned into records with
 * status_from_mastodon or notification_from_mastodon. Other cases build a UniversalStatus by hand
 * or alter a recorded one. Every fixture test uses fixed render settings, so times read the same
 * on every run. Where process_status gets true as its third argument, the expected lines hold only
 * the body, with no name or time.
 */
#include "app/rendering.h"

#include <gtest/gtest.h>

#include "support/fixture_records.h"
#include "support/render_settings.h"

namespace quelto {
namespace {

using test::fixture_body;
using test::notification_from_mastodon;
using test::status_from_mastodon;

// Returns the first post with a non-null poll in the nth recorded answer to path. A post without a
// poll key reads as null through value's default. If no post has a poll it throws, so a changed
// recording fails the test instead of rendering a null pointer.
StatusPtr first_with_poll(const char* fixture, const char* path, int nth) {
  for (const auto& s : fixture_body(fixture, "GET", path, nth))
    if (!s.value("poll", nlohmann::json()).is_null()) return status_from_mastodon(s);
  throw std::runtime_error("no poll");
}

class Rendering : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so changes to cw_mode, max_usernames_display or
  // demojify stay inside that test.
  RenderSettings s_ = test::fixed_render_settings();
};

TEST_F(Rendering, DefaultTemplatesOnRecordedPosts) {
  // Each row is a whole default-template line: display name and handle, then the body with any
  // card, boost, quote, poll or media clause, then the time. The filtered post is from another
  // day, so its time carries a date.
  struct Case {
    const char* what;
    StatusPtr post;
    const char* line;
  } cases[] = {
      {"post with a link card",
       status_from_mastodon(fixture_body("test_status_card", "GET", "/api/v1/statuses/117020609135389699")),
       "John Lennon (@mastodonpy_test): http://example.org/ (Link) Example Domain 01:59:50 PM"},
      {"boost",
       status_from_mastodon(
           fixture_body("test_status_reblog_unreblog", "POST", "/api/v1/statuses/117020586019094258/reblog")),
       "John Lennon boosted John Lennon: Toot! 01:53:58 PM"},
      {"quote",
       status_from_mastodon(fixture_body("test_status_post_with_quote", "POST", "/api/v1/statuses", 1)),
       "John Lennon (@mastodonpy_test): yoooooooo Quoting John Lennon (@mastodonpy_test): Toot! 01:53:10 PM"},
      {"poll voted", first_with_poll("test_home_tl", "/api/v1/timelines/home", 0),
       "admin (@admin): nice (Poll (voted): four twenty: 0%, sixty-nine: 100% (your vote)) 01:53:07 PM"},
      {"poll not voted", first_with_poll("test_public_tl", "/api/v1/timelines/public", 0),
       "admin (@admin): nice (Poll: four twenty, sixty-nine) 01:53:07 PM"},
      {"image without description",
       status_from_mastodon(
           fixture_body("test_admin_moderation", "GET", "/api/v1/statuses/117020570194921638")),
       "mastodonpy_test_2 (@mastodonpy_test_2): oh no! (Image) with no description 01:49:56 PM"},
      {"filtered",
       status_from_mastodon(
           fixture_body("test_entity_filterresult", "GET", "/api/v1/statuses/110447998920481458")),
       "halcy\xE2\x80\x8B :icosahedron: (@halcy@icosahedron.website): Filtered: animes 05/28/2023, 07:38:29 "
       "PM"},
  };
  for (const auto& c : cases) EXPECT_EQ(process_status(*c.post, s_), c.line) << c.what;
}

TEST_F(Rendering, ScheduledPosts) {
  nlohmann::json raw = fixture_body("test_scheduled_status", "POST", "/api/v1/statuses");
  // As the server gives it: recognised by its params and time.
  UniversalStatus server_form{.id = "", .account = nullptr, .platform_data = raw, .platform = "mastodon"};
  // The empty id and null account show that the scheduled line needs neither; only platform_data
  // is read.
  EXPECT_EQ(process_status(server_form, s_),
            "Scheduled for 01/01/4000, 02:33:14 PM: please ensure adequate headroom");
  // As the scheduled-posts read marks it.
  UniversalStatus marked{.id = "",
                         .account = nullptr,
                         .content = "<p>The finale</p>",
                         .text = "The finale",
                         .media_attachments = {{.id = "1", .type = "image", .url = "u1"},
                                               {.id = "2", .type = "video", .url = "u2"}},
                         .visibility = "unlisted",
                         .spoiler_text = "spoilers"};
  // kScheduled sends the post down the scheduled path and kScheduledAt supplies the time.
  // Visibility and spoiler then appear as "(unlisted)" and "CW: spoilers.", and two attachments
  // are counted in the plural.
  marked.extras.set(mark::kScheduled, true);
  marked.extras.set(mark::kScheduledAt, *parse_timestamp("2026-03-01T09:00:00Z"));
  EXPECT_EQ(process_status(marked, s_),
            "Scheduled for 03/01/2026, 09:00:00 AM (unlisted) CW: spoilers.: The finale (2 attachments)");
  // Without kScheduledAt the time reads as unknown, one attachment takes the singular, and the
  // reset visibility and spoiler drop their clauses.
  marked.extras.erase(mark::kScheduledAt);
  marked.media_attachments.resize(1);
  marked.visibility.reset();
  marked.spoiler_text.reset();
  EXPECT_EQ(process_scheduled_status(marked, s_), "Scheduled for unknown time: The finale (1 attachment)");
}

TEST_F(Rendering, ContentWarningsAndFilters) {
  auto post = status_from_mastodon(
      fixture_body("test_admin_moderation", "GET", "/api/v1/statuses/117020570194921638"));
  post->spoiler_text = "spoilers";
  post->media_attachments[0].description = "a cat";
  // In hide mode a warning or filter notice replaces the body. In show mode each comes before the
  // body and ends with a full stop. In ignore mode both are dropped. The media clause follows in
  // every mode.
  struct Case {
    const char* mode;
    bool filtered;
    const char* body;
  } cases[] = {
      {"hide", false, "CW: spoilers (Image) description: a cat"},
      {"show", false, "CW: spoilers. oh no! (Image) description: a cat"},
      {"ignore", false, "oh no! (Image) description: a cat"},
      {"hide", true, "Filtered: A, B (Image) description: a cat"},
      {"show", true, "Filtered: A, B. CW: spoilers. oh no! (Image) description: a cat"},
      {"ignore", true, "oh no! (Image) description: a cat"},
  };
  for (const auto& c : cases) {
    // Each round rewrites the filter list in a copy of the raw JSON and stores it back, so every
    // row starts from the recorded post plus only its own filter list.
    nlohmann::json raw = post->platform_data.json();
    // The empty title and the entry without a filter are skipped, which is why the titles join as
    // "A, B".
    raw["filtered"] = c.filtered ? nlohmann::json::parse(R"([{"filter":{"title":"A"}},{"filter":{"title":""}},
                                                             {"filter":{"title":"B"}},{"keyword_matches":[]}])")
                                 : nlohmann::json::array();
    post->platform_data = raw;
    s_.cw_mode = c.mode;
    EXPECT_EQ(process_status(*post, s_, true), c.body) << c.mode << c.filtered;
  }
  // A boost is read with the boosted post's warning, never its own.
  s_.cw_mode = "hide";
  // The last loop row left the filter list on the post and set ignore. In hide mode the boost
  // reads the boosted post's filter notice, and the boost's own spoiler never appears.
  UniversalStatus boost{.id = "b",
                        .account = post->account,
                        .content = "",
                        .created_at = post->created_at,
                        .reblog = post,
                        .spoiler_text = "the booster's own"};
  EXPECT_EQ(process_status(boost, s_, true), "Filtered: A, B (Image) description: a cat");
}

TEST_F(Rendering, PollsAndMediaKinds) {
  UniversalStatus post{.id = "1", .content = "<p>Vote</p>"};
  // 2 and 1 of 3 votes round to 67% and 33%. own_votes index 0 marks Yes as your vote, and an open
  // poll that was voted on is labelled "(voted)".
  post.poll = nlohmann::json::parse(R"({"expired":false,"voted":true,"votes_count":3,"own_votes":[0],
      "options":[{"title":"Yes","votes_count":2},{"title":"No","votes_count":1}]})");
  EXPECT_EQ(process_status(post, s_, true), "Vote (Poll (voted): Yes: 67% (your vote), No: 33%)");
  // Half to even: 1 of 8 is 12.5%.
  post.poll = nlohmann::json::parse(R"({"expired":true,"votes_count":8,
      "options":[{"title":"a","votes_count":1},{"title":"b","votes_count":7}]})");
  EXPECT_EQ(process_status(post, s_, true), "Vote (Poll ended: a: 12%, b: 88%)");
  // A total of zero still prints percentages, all 0%. An option whose votes_count is missing or
  // null counts as zero.
  post.poll = nlohmann::json::parse(
      R"({"expired":true,"votes_count":0,"options":[{"title":"a"},{"title":"b","votes_count":null}]})");
  EXPECT_EQ(process_status(post, s_, true), "Vote (Poll ended: a: 0%, b: 0%)");
  post.poll = nullptr;
  // gifv reads as GIFV, an empty type as Media and other types are capitalised. An empty
  // description is treated the same as no description.
  post.media_attachments = {{.id = "1", .type = "gifv", .url = "g"},
                            {.id = "2", .type = "", .url = "m", .description = ""},
                            {.id = "3", .type = "unknown", .url = "u", .description = "alt text"}};
  EXPECT_EQ(process_status(post, s_, true),
            "Vote (GIFV) with no description (Media) with no description (Unknown) description: alt text");
}

TEST_F(Rendering, CollapsesALeadingRunOfMentions) {
  // With a limit of 2, a leading run of three mentions keeps the first and counts the other two. A
  // run of two stays whole, and mentions after other words are not touched.
  s_.max_usernames_display = 2;
  struct Case {
    const char* content;
    const char* body;
  } cases[] = {
      {"@a @b @c hello", "@a and 2 more hello"},
      {"@a @b hello", "@a @b hello"},
      {"@ann@x.social @bob @\xC3\xA9lo", "@ann@x.social and 2 more"},
      {"hello @a @b @c", "hello @a @b @c"},
  };
  UniversalStatus post{.id = "1"};
  for (const auto& c : cases) {
    post.content = c.content;
    EXPECT_EQ(process_status(post, s_, true), c.body) << c.content;
  }
  // A limit of zero turns collapsing off.
  s_.max_usernames_display = 0;
  post.content = "@a @b @c hello";
  EXPECT_EQ(process_status(post, s_, true), "@a @b @c hello");
}

TEST_F(Rendering, QuoteReferencesAreCleanedUp) {
  // The cleanup matches against the quoted post's url.
  auto quoted = std::make_shared<UniversalStatus>(
      UniversalStatus{.id = "9", .content = "<p>Toot!</p>", .url = "https://x.social/@ann/9"});
  UniversalStatus post{.id = "1", .quote = quoted};
  // A "QT:" paragraph, or the quoted url at the end of the text, is removed. A trailing post-style
  // link to another host goes too, while a link without a numeric post id stays.
  struct Case {
    const char* content;
    const char* body;
  } cases[] = {
      {"<p>QT: https://x.social/@ann/9</p><p>look</p>", "look"},
      {"<p>look https://x.social/@ann/9</p>", "look"},
      {"<p>look https://other.social/@bob/123 </p>", "look"},
      {"<p>look https://other.social/about</p>", "look https://other.social/about"},
  };
  for (const auto& c : cases) {
    post.content = c.content;
    EXPECT_EQ(process_status(post, s_, true), c.body) << c.content;
  }
}

TEST_F(Rendering, NotificationsOfEveryKind) {
  auto mention =
      notification_from_mastodon(fixture_body("test_notifications", "GET", "/api/v1/notifications").at(0));
  EXPECT_EQ(process_notification(*mention, s_),
            "admin (@admin) mentioned you: @mastodonpy_test hello! 01:51:39 PM");
  auto posted = notification_from_mastodon(
      fixture_body("test_follow_with_notify_reblog", "GET", "/api/v1/notifications").at(0));
  EXPECT_EQ(process_notification(*posted, s_), "admin (@admin) posted: horses are not real 01:49:51 PM");
  // The sign-up has no post, so the body is empty and two spaces are left between the colon and
  // the time.
  auto sign_up = notification_from_mastodon(
      fixture_body("test_notification_requests_accept", "GET", "/api/v1/notifications").at(1));
  EXPECT_EQ(process_notification(*sign_up, s_), "John Lennon (@mastodonpy_test) signed up:  01:49:06 PM");

  // The other kinds the recorded server never sent: the same notification, retyped.
  struct Case {
    const char* type;
    const char* label;
  } cases[] = {{"follow", "followed you"},           {"favourite", "favourited your post"},
               {"reblog", "boosted your post"},      {"poll", "poll ended"},
               {"update", "edited a post"},          {"follow_request", "requested to follow you"},
               {"admin.report", "new report"},       {"quote", "quoted your post"},
               {"emoji_reaction", "emoji_reaction"}, {"", "unknown"}};
  // Each copy changes only the type, so the label is the only difference. An unlisted type prints
  // as itself, and an empty one prints as "unknown".
  for (const auto& c : cases) {
    UniversalNotification n = *sign_up;
    n.type = c.type;
    EXPECT_EQ(process_notification(n, s_),
              std::string("John Lennon (@mastodonpy_test) ") + c.label + ":  01:49:06 PM");
  }
}

TEST_F(Rendering, NotificationPollsAndQuotes) {
  auto n =
      notification_from_mastodon(fixture_body("test_notifications", "GET", "/api/v1/notifications").at(0));
  // An ended poll is labelled "Poll ended" even though own_votes is set. With no option counts it
  // lists bare titles.
  n->type = "poll";
  n->status->poll = nlohmann::json::parse(R"({"expired":true,"voted":true,"own_votes":[0],"votes_count":0,
      "options":[{"title":"a"},{"title":"b"}]})");
  EXPECT_EQ(process_notification(*n, s_, nullptr),
            "admin (@admin) poll ended: @mastodonpy_test hello! (Poll ended: a, b) 01:51:39 PM");
  // Once the options carry counts, the same ended poll shows percentages, 2 and 1 of 3 giving 67%
  // and 33%.
  n->status->poll["votes_count"] = 3;
  n->status->poll["options"] =
      nlohmann::json::parse(R"([{"title":"a","votes_count":2},{"title":"b","votes_count":1}])");
  EXPECT_EQ(process_notification(*n, s_),
            "admin (@admin) poll ended: @mastodonpy_test hello! (Poll ended: a: 67%, b: 33%) 01:51:39 PM");
  n->status->poll = nullptr;
  n->type = "quote";
  n->status->content = "<p>RE: https://x.social/@ann/9</p><p>so true</p>";
  n->status->quote = std::make_shared<UniversalStatus>(UniversalStatus{
      .id = "9", .account = n->account, .content = "<p>Toot!</p>", .url = "https://x.social/@ann/9"});
  // The alias is keyed on account id. The quoted post shares the account, so the alias names both
  // the notifier and the quoted author, and the "RE:" paragraph is dropped as a quote reference.
  Aliases aliases{{n->account->id, "The Admin"}};
  EXPECT_EQ(process_notification(*n, s_, &aliases),
            "The Admin (@admin) quoted your post: so true Quoting The Admin (@admin): Toot! 01:51:39 PM");
  // With no quoted account the clause is just "Quoting:". A missing or null alias pointer means no
  // aliases apply.
  n->status->quote->account = nullptr;
  EXPECT_EQ(process_notification(*n, s_),
            "admin (@admin) quoted your post: so true Quoting: Toot! 01:51:39 PM");
}

TEST_F(Rendering, Conversations) {
  // A conversation that has a last status reads like that post, with the display name only and no
  // handle.
  auto conversation = fixture_body("test_conversations", "GET", "/api/v1/conversations/").at(0);
  EXPECT_EQ(process_conversation(conversation, s_), "admin: @admin ilu bby ;3 01:55:56 PM");
  nlohmann::json many = conversation;
  // Without last_status the participants are listed. An alias wins and keeps its text even with
  // demojify on. An empty, missing or demojified-to-empty display name falls back to acct, and
  // names after the third are counted as others.
  many.erase("last_status");
  many["accounts"] = nlohmann::json::parse(
      R"([{"id":"1","acct":"a","display_name":"Ann"},{"id":"2","acct":"b","display_name":""},
      {"id":"3","acct":"c","display_name":"\u2728"},{"id":"4","acct":"d"},{"id":"5","acct":"e"}])");
  s_.demojify = true;
  Aliases aliases{{"1", "Annie \xE2\x9C\xA8"}};
  EXPECT_EQ(process_conversation(many, s_, &aliases),
            "Conversation with Annie \xE2\x9C\xA8, b, c and 2 others");
  // An object without accounts and a value that is not an object both give "Unknown" instead of
  // throwing.
  EXPECT_EQ(process_conversation(nlohmann::json::object(), s_), "Conversation with Unknown");
  EXPECT_EQ(process_conversation(nlohmann::json("odd"), s_), "Conversation with Unknown");
}

TEST_F(Rendering, BlueskyTextGoesThroughTheSameStripping) {
  // Bluesky content has its tags stripped, entities decoded and newlines turned to spaces. content
  // is read here, not text.
  UniversalStatus post{.id = "at://x",
                       .content = "a <b>bold</b> claim &amp; more\nline",
                       .text = "a <b>bold</b> claim",
                       .platform = "bluesky"};
  EXPECT_EQ(process_status(post, s_, true), "a bold claim & more line");
}

TEST(FindUrls, InTextEndAtAnyWhiteSpace) {
  struct Case {
    const char* text;
    std::vector<std::string> urls;
  } cases[] = {
      {"see https://a.test/x, and (www.b.test/y).", {"https://a.test/x", "www.b.test/y"}},
      {"line https://a.test/1\nnext\thttps://b.test/2\ttab", {"https://a.test/1", "https://b.test/2"}},
      {"\"https://q.test/\"; ftp://f.test/z", {"https://q.test/", "ftp://f.test/z"}},
      {"https://.bad and http://ok.test", {"http://ok.test"}},
      {"no links here", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(find_urls_in_text(c.text), c.urls) << c.text;
}

TEST(FindUrls, InAPostInOrderWithoutRepeats) {
  auto card =
      status_from_mastodon(fixture_body("test_status_card", "GET", "/api/v1/statuses/117020609135389699"));
  EXPECT_EQ(find_urls_in_status(*card), std::vector<std::string>{"http://example.org/"});

  // The expected order is the card, then content links, then text links, then the post's media,
  // then the quote's media. Repeats within the post are dropped: the second image, the media copy
  // of a.test/1 and the content copy of the card url. The quote's image is listed again.
  UniversalStatus post{.id = "1",
                       .content = "<p>https://a.test/1 https://b.test/2</p>",
                       .text = "https://c.test/3",
                       .media_attachments = {{.id = "m", .type = "image", .url = "https://m.test/i.png"},
                                             {.id = "n", .type = "image", .url = "https://m.test/i.png"},
                                             {.id = "o", .type = "image", .url = "https://a.test/1"}},
                       .card = {{"url", "https://b.test/2"}}};
  post.quote = std::make_shared<UniversalStatus>(
      UniversalStatus{.id = "q",
                      .media_attachments = {{.id = "p", .type = "image", .url = "https://m.test/i.png"},
                                            {.id = "r", .type = "video", .url = "https://v.test/v.mp4"}}});
  EXPECT_EQ(
      find_urls_in_status(post),
      (std::vector<std::string>{"https://b.test/2", "https://a.test/1", "https://c.test/3",
                                "https://m.test/i.png", "https://m.test/i.png", "https://v.test/v.mp4"}));
  // A boost gives the boosted post's addresses.
  UniversalStatus boost{
      .id = "b", .content = "<p>https://own.test/</p>", .reblog = std::make_shared<UniversalStatus>(post)};
  // The boost's own content link is ignored, and the boosted post's card url comes first.
  EXPECT_EQ(find_urls_in_status(boost).front(), "https://b.test/2");

  // Bluesky: the facets' full links, and not the shortened link of the text.
  UniversalStatus bsky{.id = "at://x",
                       .content = "read example.com/very-lo...",
                       .text = "read https://example.com/very-lo...",
                       .platform = "bluesky"};
  // With kFacetLinks set, only the full facet links are returned, and nothing is taken from the
  // truncated text.
  bsky.extras.set(mark::kFacetLinks, nlohmann::json::array({"https://example.com/very-long-path"}));
  EXPECT_EQ(find_urls_in_status(bsky), std::vector<std::string>{"https://example.com/very-long-path"});
}

}  // namespace
}  // namespace quelto
