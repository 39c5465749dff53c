/*
 * Checks the template layer: parse_date's clock and date rules under the fixed clock and a chosen
 * UTC offset, demojify on its own, and template_to_string filling $name$ placeholders from a post,
 * an account or a StatusWrapper. TemplateTest loads one recorded post with a link card, and most
 * rows read its fields through dotted paths. Settings are rebuilt for each test, so switching
 * demojify or media descriptions stays local.
 */
#include "app/templates.h"

#include <gtest/gtest.h>

#include "app/rendering.h"
#include "support/fixture_records.h"
#include "support/render_settings.h"

namespace quelto {
namespace {

using namespace std::chrono;

Timestamp at(const char* text) {
  // Dereferences without checking, so every literal passed here must parse.
  return *parse_timestamp(text);
}

TEST(ParseDate, TodayOmitsTheDateAndTheClockFollowsThePreference) {
  auto s = test::fixed_render_settings();
  // Rows without a date fall on the fixed clock's local day. An offset that moves a UTC time onto
  // another local day adds or drops the date; for example 07-31 23:30Z plus 60 minutes is 00:30 on
  // that day, so no date is shown.
  struct Case {
    const char* time;
    bool h24;
    int offset_minutes;
    const char* out;
  } cases[] = {
      {"2026-08-01T13:53:10.824Z", false, 0, "01:53:10 PM"},
      {"2026-08-01T13:53:10.824Z", true, 0, "13:53:10"},
      {"2026-08-01T00:05:00Z", false, 0, "12:05:00 AM"},
      {"2026-08-01T12:00:00Z", false, 0, "12:00:00 PM"},
      {"2023-05-28T11:57:00.378Z", false, 0, "05/28/2023, 11:57:00 AM"},
      // East of UTC the last half hour of August moves into September.
      {"2026-08-31T23:30:00Z", false, 120, "09/01/2026, 01:30:00 AM"},
      {"2026-07-31T23:30:00Z", true, 60, "00:30:00"},
      // West of UTC a morning moves back a day.
      {"2026-08-02T03:00:00Z", true, -300, "22:00:00"},
      // A written zone is dropped: the clock reading is taken as UTC.
      {"2026-08-01T10:00:00+05:00", true, 0, "10:00:00"},
      {"2026-08-01T10:00:00", true, 0, "10:00:00"},
  };
  for (const auto& c : cases) {
    s.use24_hour_time = c.h24;
    s.clock->utc_offset = minutes{c.offset_minutes};
    EXPECT_EQ(parse_date(at(c.time), s), c.out) << c.time;
  }
  // Both a missing time and a field holding a plain string rather than a time give an empty
  // string.
  EXPECT_EQ(parse_date(std::optional<Timestamp>{}, s), "");
  EXPECT_EQ(parse_date_of(FieldValue(std::string_view("2026-08-01T10:00:00Z")), s), "");
}

TEST(Demojify, RemovesShortCodesAndEmojiOnly) {
  // A short code is a run between two colons with no space, so "10:30:45" loses ":30:" and ":not a
  // code:" stays. Letters outside ASCII stay; only emoji are removed.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {":blobcat: hi \xF0\x9F\x8E\x89", " hi "},
      {"10:30:45", "1045"},
      {"\xC3\x84rger \xE2\x9C\xA8 caf\xC3\xA9", "\xC3\x84rger  caf\xC3\xA9"},
      // A family joined with zero-width joiners, a flag, a star with a variation selector.
      {"a\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
       "b",
       "ab"},
      {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!", "!"},
      {"\xE2\xAD\x90\xEF\xB8\x8F", ""},
      {"\xE6\x97\xA5\xE6\x9C\xAC :not a code:", "\xE6\x97\xA5\xE6\x9C\xAC :not a code:"},
  };
  for (const auto& c : cases) EXPECT_EQ(demojify(c.in), c.out) << c.in;
}

class TemplateTest : public ::testing::Test {
 protected:
  RenderSettings s_ = test::fixed_render_settings();
  StatusPtr post_ = test::status_from_mastodon(
      test::fixture_body("test_status_card", "GET", "/api/v1/statuses/117020609135389699"));
};

TEST_F(TemplateTest, PlaceholdersAreFilledWordByWord) {
  // Only the first placeholder in a word is replaced, and an unknown top-level name is left as
  // written. An unknown member of a known object becomes empty. Booleans print as True or False
  // and a null id prints as empty. The post's created_at goes through parse_date, while the
  // account's prints in ISO form.
  struct Case {
    const char* templ;
    const char* out;
  } cases[] = {
      {"($account.acct$)", "(mastodonpy_test)"},
      {"$id$-$url$", "117020609135389699-$url$"},  // only a word's first placeholder
      {"$no_such_field$ x", "$no_such_field$ x"},
      {"[$account.no_such_field$]", "[]"},
      {"$reblog.account.acct$!", "!"},  // the walk stops at null
      {"$language$ $application.name$ $application.website$.", "en Mastodon.py test suite ."},
      {"$favourites_count$ $pinned$ $in_reply_to_id$.", "0 False ."},
      {"$created_at$", "01:59:50 PM"},
      {"$account.created_at$", "2026-08-01 00:00:00+00:00"},
      {"$account.note$", "I walk funny"},
      {"lone $dollar", "lone $dollar"},
  };
  for (const auto& c : cases) EXPECT_EQ(template_to_string(*post_, c.templ, s_), c.out) << c.templ;
  // An empty template is the post template.
  EXPECT_EQ(template_to_string(*post_, "", s_),
            "John Lennon (@mastodonpy_test): http://example.org/ 01:59:50 PM");
}

TEST_F(TemplateTest, DollarSignsInThePostTextAreNeverPlaceholders) {
  // The view's body holds placeholder-like text, and the expected output shows it is inserted as
  // written and never filled.
  StatusWrapper view(*post_, "costs $5, see $account.acct$ and $text$");
  EXPECT_EQ(template_to_string(FieldValue(&view), "$text$ ($account.acct$)", s_),
            "costs $5, see $account.acct$ and $text$ (mastodonpy_test)");
}

TEST_F(TemplateTest, BodyFallsBackToContentWithMediaClause) {
  auto media = test::status_from_mastodon(
      test::fixture_body("test_admin_moderation", "GET", "/api/v1/statuses/117020570194921638"));
  // A post with no text of its own gets the media clause after its content. Turning
  // include_media_descriptions off drops the clause.
  EXPECT_EQ(template_to_string(*media, "$text$", s_), "oh no! (Image) with no description");
  s_.include_media_descriptions = false;
  EXPECT_EQ(template_to_string(*media, "$text$", s_), "oh no!");
  // A record's own text wins and gets no clause.
  media->text = "plain";
  s_.include_media_descriptions = true;
  EXPECT_EQ(template_to_string(*media, "$text$", s_), "plain");
  // demojify_post runs demojify on the body, so ":30:" and the emoji are removed and a trailing
  // space is left.
  s_.demojify_post = true;
  media->text = "at 10:30:45 \xF0\x9F\x8E\x89";
  EXPECT_EQ(template_to_string(*media, "$text$", s_), "at 1045 ");
}

TEST_F(TemplateTest, NamesTakeAliasesAndLoseEmoji) {
  // A display name made only of emoji becomes empty under demojify, and the username is used
  // instead.
  post_->account->display_name = "\xF0\x9F\x8E\x89\xE2\x9C\xA8";
  EXPECT_EQ(template_to_string(*post_, "$account.display_name$", s_), "\xF0\x9F\x8E\x89\xE2\x9C\xA8");
  s_.demojify = true;
  EXPECT_EQ(template_to_string(*post_, "$account.display_name$", s_), "mastodonpy_test");
  EXPECT_EQ(template_to_string(*post_->account, "$display_name$", s_), "mastodonpy_test");
  // Aliases replace only the display name; acct is printed unchanged.
  Aliases aliases{{post_->account->id, "Johnny"}};
  EXPECT_EQ(template_to_string(*post_, "$account.display_name$ $account.acct$", s_, &aliases),
            "Johnny mastodonpy_test");
  EXPECT_EQ(template_to_string(*post_->account, "$display_name$", s_, &aliases), "Johnny");
  // Without an account given, no alias applies.
  EXPECT_EQ(template_to_string(*post_->account, "$display_name$", s_), "mastodonpy_test");
}

TEST_F(TemplateTest, UserTemplate) {
  auto user = post_->account;
  // The default user template prints the counts and the note, stripped, after "Bio:".
  EXPECT_EQ(template_to_string(*user, s_.user_template, s_),
            "John Lennon (@mastodonpy_test): 0 followers, 0 following, 11 posts. Bio: I walk funny");
  // Note HTML is stripped and entities decoded, the reset header prints empty, and bot and locked
  // print as True or False.
  user->note = "<p>Bass &amp; vocals</p>";
  user->header.reset();
  EXPECT_EQ(template_to_string(*user, "$note$ |$header$| $bot$ $locked$", s_), "Bass & vocals || False True");
  user->bot = true;
  EXPECT_EQ(template_to_string(*user, "$bot$", s_), "True");
}

TEST_F(TemplateTest, BlueskyPostsLackMastodonMembers) {
  UniversalStatus bsky{
      .id = "at://did:plc:a/app.bsky.feed.post/1",
      .account = std::make_shared<UniversalUser>(UniversalUser{
          .id = "did:plc:a", .acct = "a.test", .username = "a", .display_name = "A", .platform = "bluesky"}),
      .content = "hi",
      .text = "hi",
      .created_at = at("2026-08-01T09:00:00"),
      .platform_data = nlohmann::json{{"likeCount", 2}},
      .platform = "bluesky"};
  // A top-level field that the Bluesky post lacks stays as written, while a member under a missing
  // object is empty. like_count is read from platform_data's likeCount, and the time without a
  // zone is read as UTC.
  EXPECT_EQ(template_to_string(bsky, "$language$ [$application.name$] $like_count$ $created_at$", s_),
            "$language$ [] 2 09:00:00 AM");
  // A member of a time value, and a path through the missing reblog, both print empty.
  EXPECT_EQ(template_to_string(bsky, "$created_at.x$ $reblog.created_at$|", s_), " |");
  StatusWrapper view(bsky, "body");
  // Read through _status, the time is printed raw, without parse_date's formatting.
  EXPECT_EQ(template_to_string(FieldValue(&view), "$_status.created_at$", s_), "2026-08-01 09:00:00");
}

}  // namespace
}  // namespace quelto
