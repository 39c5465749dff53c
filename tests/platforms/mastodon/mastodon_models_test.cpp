/*
 * Checks the converters that turn Mastodon server JSON into the program's universal post, user,
 * notification and media records, along with the HTML stripper and date parser they use. Most
 * tests load a recorded server response through fixture_body, convert it, and compare each record
 * field against the raw JSON it came from. Other tests edit a copy of a fixture so that members
 * are absent, null, numeric or empty, then check the defaults, the InvalidResponse failures and
 * which plain-text source is taken. No test shares state with another; each builds its JSON
 * afresh.
 */
#include "platforms/mastodon/mastodon_models.h"

#include <gtest/gtest.h>

#include <chrono>

#include "net/errors.h"
#include "net/json.h"
#include "platforms/mastodon/mastodon_account.h"
#include "support/mastodon_fixtures.h"

namespace quelto {
namespace {

using nlohmann::json;
using test::fixture_body;

// Loads the recorded home timeline response. Later tests index into it by position, so they rely
// on the fixture's order, for example element 2 being a post with exactly one mention.
json home_page() {
  return fixture_body("test_home_tl", "GET", "/api/v1/timelines/home");
}

// Compares each converted field of one real post with its JSON. boosts_count is read from
// reblogs_count, text is the HTML content run through strip_html, and platform_data keeps the
// whole raw object, so it compares equal to it.
TEST(MastodonModelsTest, RealPostConvertsEveryField) {
  json raw = home_page()[2];  // a post with a mention
  StatusPtr post = mastodon_status_to_universal(raw);
  ASSERT_TRUE(post);
  EXPECT_EQ(post->id, raw["id"].get<std::string>());
  EXPECT_EQ(post->content, raw["content"].get<std::string>());
  EXPECT_EQ(post->text, mastodon::strip_html(raw["content"].get<std::string>()));
  EXPECT_EQ(post->favourites_count, raw["favourites_count"].get<int>());
  EXPECT_EQ(post->boosts_count, raw["reblogs_count"].get<int>());
  EXPECT_EQ(post->replies_count, raw["replies_count"].get<int>());
  EXPECT_EQ(post->visibility, raw["visibility"].get<std::string>());
  EXPECT_EQ(post->url, raw["url"].get<std::string>());
  ASSERT_EQ(post->mentions.size(), 1u);
  EXPECT_EQ(post->mentions[0].acct, raw["mentions"][0]["acct"].get<std::string>());
  EXPECT_EQ(post->mentions[0].id, raw["mentions"][0]["id"].get<std::string>());
  ASSERT_TRUE(post->account);
  EXPECT_EQ(post->account->id, raw["account"]["id"].get<std::string>());
  EXPECT_EQ(post->account->acct, raw["account"]["acct"].get<std::string>());
  EXPECT_EQ(post->account->platform, "mastodon");
  EXPECT_EQ(post->platform, "mastodon");
  EXPECT_EQ(post->platform_data.json(), raw);
  EXPECT_FALSE(post->pinned);
  EXPECT_FALSE(post->in_reply_to_id);
  // Server time "...Z" in UTC with its zone.
  EXPECT_TRUE(post->created_at.has_zone());
  // The converted time must equal what parse_datetime gives for the same string, which ties the
  // converter to that parser's rules.
  EXPECT_EQ(post->created_at, *mastodon::parse_datetime(raw["created_at"]));
  // Members the record lacks come from the server's object.
  EXPECT_EQ(post->read_field("language")->text(), raw["language"].get<std::string>());
  // Marks in extras such as _instance_url or _pinned are set only by the account reads exercised
  // in the remote tests, never by a bare conversion.
  EXPECT_TRUE(post->extras.empty()) << "converters set no marks";
}

// A boost whose inner post is given the media list of another fixture. The nested reblog record
// must carry its own id, author and attachments, while the outer id and account stay the
// booster's.
TEST(MastodonModelsTest, BoostCarriesTheFullBoostedPost) {
  json boost =
      fixture_body("test_status_reblog_unreblog", "POST", "/api/v1/statuses/117020586019094258/reblog");
  ASSERT_TRUE(boost["reblog"].is_object());
  boost["reblog"]["media_attachments"] =
      fixture_body("test_media_post_True", "POST", "/api/v1/statuses")["media_attachments"];
  StatusPtr post = mastodon_status_to_universal(boost);
  ASSERT_TRUE(post->reblog);
  EXPECT_EQ(post->id, boost["id"].get<std::string>());
  EXPECT_EQ(post->reblog->id, "117020586019094258");
  EXPECT_EQ(post->account->id, boost["account"]["id"].get<std::string>());
  ASSERT_TRUE(post->reblog->account);
  ASSERT_EQ(post->reblog->media_attachments.size(), boost["reblog"]["media_attachments"].size());
  const auto& media = post->reblog->media_attachments[0];
  const json& raw_media = boost["reblog"]["media_attachments"][0];
  EXPECT_EQ(media.id, raw_media["id"].get<std::string>());
  EXPECT_EQ(media.type, raw_media["type"].get<std::string>());
  EXPECT_EQ(media.url, raw_media["url"].get<std::string>());
  // A null description must convert to an empty optional, not to an empty string.
  EXPECT_EQ(media.description, raw_media["description"].is_null()
                                   ? std::nullopt
                                   : std::optional<std::string>(raw_media["description"].get<std::string>()));
}

TEST(MastodonModelsTest, QuotesCardsAndPollsComeThrough) {
  json quoting = fixture_body("test_status_post_with_quote", "POST", "/api/v1/statuses", 1);
  StatusPtr post = mastodon_status_to_universal(quoting);
  // Card and poll below are compared as raw JSON, so the converter passes them through unchanged.
  ASSERT_TRUE(post->quote);
  EXPECT_EQ(post->quote->id, "117020582917124092");
  ASSERT_TRUE(post->quote->account);

  // A quote that holds only its state: a post with no id, text or author.
  json shallow = quoting;
  // A quote with a state but a null quoted_status still yields a quote record, with empty id and
  // text and no account, rather than no quote at all.
  shallow["quote"] = json{{"state", "pending"}, {"quoted_status", nullptr}};
  StatusPtr pending = mastodon_status_to_universal(shallow);
  ASSERT_TRUE(pending->quote);
  EXPECT_EQ(pending->quote->id, "");
  EXPECT_EQ(pending->quote->text, "");
  EXPECT_FALSE(pending->quote->account);

  json carded = fixture_body("test_status_card", "GET", "/api/v1/statuses/117020609135389699");
  EXPECT_EQ(mastodon_status_to_universal(carded)->card, carded["card"]);
  json polled = fixture_body("test_polls", "POST", "/api/v1/statuses");
  ASSERT_TRUE(polled["poll"].is_object());
  EXPECT_EQ(mastodon_status_to_universal(polled)->poll, polled["poll"]);
}

// Feeds members that are numbers, empty, null or missing. Numeric ids become their decimal text.
// An empty in_reply_to_account_id and a null pinned or spoiler_text become unset. A missing
// created_at falls back to a time no earlier than the call, and an empty display_name falls back
// to acct.
TEST(MastodonModelsTest, MembersAbsentNullOrOdd) {
  json post = home_page()[0];
  // 18 digits are more than a double holds exactly, so the expected text below only matches if the
  // id is read as an integer.
  post["id"] = 117020593473214477ULL;  // an 18-digit number
  post["in_reply_to_id"] = 117020592137523525ULL;
  post["in_reply_to_account_id"] = "";
  post["pinned"] = nullptr;
  post["spoiler_text"] = nullptr;
  post.erase("created_at");
  post.erase("url");
  post["account"]["display_name"] = "";
  post["account"].erase("created_at");
  auto before = std::chrono::system_clock::now();
  StatusPtr s = mastodon_status_to_universal(post);
  EXPECT_EQ(s->id, "117020593473214477");
  EXPECT_EQ(s->in_reply_to_id, "117020592137523525");
  EXPECT_FALSE(s->in_reply_to_account_id);
  EXPECT_FALSE(s->pinned);
  EXPECT_FALSE(s->spoiler_text);
  EXPECT_FALSE(s->url);
  // before is truncated to microseconds, so a fallback stamped in that same microsecond still
  // passes the comparison.
  EXPECT_GE(s->created_at.utc(), std::chrono::time_point_cast<std::chrono::microseconds>(before));
  EXPECT_EQ(s->account->display_name, post["account"]["acct"].get<std::string>());
  EXPECT_FALSE(s->account->created_at);

  // A user with only a numeric id gets empty, zero or unset defaults instead of failing.
  json bare_user = {{"id", 5}};
  UserPtr u = mastodon_user_to_universal(bare_user);
  EXPECT_EQ(u->id, "5");
  EXPECT_EQ(u->display_name, "");
  EXPECT_EQ(u->followers_count, 0);
  EXPECT_FALSE(u->avatar);
  EXPECT_FALSE(u->bot);

  // A null JSON value gives a null pointer from each pointer-returning converter instead of a
  // throw.
  EXPECT_FALSE(mastodon_status_to_universal(json()));
  EXPECT_FALSE(mastodon_user_to_universal(json()));
  EXPECT_FALSE(mastodon_notification_to_universal(json()));

  // Media comes back by value, so an empty object yields type unknown and an empty url.
  UniversalMedia m = mastodon_media_to_universal(json::object());
  EXPECT_EQ(m.type, "unknown");
  EXPECT_EQ(m.url, "");
}

// Null content with no other text source, or null media_attachments, throws InvalidResponse.
// convert_statuses skips such items: the 13 fixture posts plus an appended null make 14, and
// dropping the two broken posts and the null leaves 11, in their original order.
TEST(MastodonModelsTest, BrokenPostsFailAndAPageSkipsThem) {
  json page = home_page();
  json no_text = page[1];
  no_text["content"] = nullptr;
  EXPECT_THROW(mastodon_status_to_universal(no_text), InvalidResponse);
  json null_media = page[3];
  null_media["media_attachments"] = nullptr;
  EXPECT_THROW(mastodon_status_to_universal(null_media), InvalidResponse);
  // Another text source saves a null content.
  no_text["text"] = "plain";
  EXPECT_EQ(mastodon_status_to_universal(no_text)->text, "plain");

  page[1]["content"] = nullptr;
  page[3]["media_attachments"] = nullptr;
  page.push_back(nullptr);
  auto posts = convert_statuses(page);
  ASSERT_EQ(posts.size(), 11u);
  EXPECT_EQ(posts[0]->id, page[0]["id"].get<std::string>());
  EXPECT_EQ(posts[1]->id, page[2]["id"].get<std::string>());
  EXPECT_EQ(posts[2]->id, page[4]["id"].get<std::string>());
}

// Each case adds one member to the same post and checks which text wins, while content stays the
// raw HTML. A non-blank _misskey_content is taken verbatim with its spaces. source.content is used
// when its mediaType is text/plain or absent, but not text/markdown. A non-blank text is used, and
// anything blank falls back to stripped HTML.
TEST(MastodonModelsTest, PlainTextSourceIsChosenInOrder) {
  json post = home_page()[0];
  post["content"] = "<p>from &amp; html</p>";
  struct Case {
    json extra;
    std::string text;
  } cases[] = {
      {json::object(), "from & html"},
      {{{"_misskey_content", "  misskey  "}}, "  misskey  "},
      {{{"_misskey_content", "   "}}, "from & html"},
      {{{"source", {{"content", "src *text*"}, {"mediaType", "text/markdown"}}}}, "from & html"},
      {{{"source", {{"content", "src text"}, {"mediaType", "text/plain"}}}}, "src text"},
      {{{"source", {{"content", "src text"}}}}, "src text"},
      {{{"text", "own text"}}, "own text"},
      {{{"text", " "}}, "from & html"},
  };
  for (const auto& c : cases) {
    json variant = post;
    // Extra members go into a fresh copy, so one case never leaks into the next.
    for (const auto& [k, v] : c.extra.items()) variant[k] = v;
    StatusPtr s = mastodon_status_to_universal(variant);
    EXPECT_EQ(s->text, c.text) << c.extra.dump();
    EXPECT_EQ(s->content, "<p>from &amp; html</p>");
  }
}

// Tags and br in any case become one space. Named, decimal and hex entities are decoded. Tabs,
// newlines, no-break and ideographic spaces collapse to single spaces, and both ends are trimmed.
TEST(MastodonModelsTest, StripHtmlMakesOneLine) {
  struct Case {
    std::string html, text;
  } cases[] = {
      {"<p>First para.</p><p>Second<br>line with <a href=\"https://x.example/\">a link</a></p>",
       "First para. Second line with a link"},
      {"<P>Upper</P><DIV>case</DIV>x<BR />y<br/>z", "Upper case x y z"},
      {"Fish &amp; chips &lt;b&gt;bold&lt;/b&gt; &#39;q&#x27; &eacute;t&eacute; &nbsp;end",
       "Fish & chips <b>bold</b> 'q' \xC3\xA9t\xC3\xA9 end"},
      {"  a\t\n b\xC2\xA0\xC2\xA0"
       "c\xE3\x80\x80"
       "d  ",
       "a b c d"},
      {"1 < 2 and <> gone", "1 gone"},
      {"a <> b, 1 < 2", "a <> b, 1 < 2"},
      {"&#0; &#128; &unknownname; &amp", "\xEF\xBF\xBD \xE2\x82\xAC &unknownname; &"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(mastodon::strip_html(c.html), c.text) << c.html;
}

TEST(MastodonModelsTest, DatesInEachForm) {
  using namespace std::chrono;
  auto utc = [](int h, int m, int s, int us) {
    return sys_days(year(2026) / 8 / 1) + hours(h) + minutes(m) + seconds(s) + microseconds(us);
  };
  auto z = mastodon::parse_datetime(json("2026-08-01T13:55:00.123Z"));
  ASSERT_TRUE(z);
  EXPECT_TRUE(z->has_zone());
  EXPECT_EQ(z->utc(), utc(13, 55, 0, 123000));
  auto offset = mastodon::parse_datetime(json("2026-08-01T15:55:00+02:00"));
  ASSERT_TRUE(offset);
  EXPECT_EQ(offset->utc(), utc(13, 55, 0, 0));
  auto naive = mastodon::parse_datetime(json("2026-08-01T13:55:00.5"));
  ASSERT_TRUE(naive);
  EXPECT_FALSE(naive->has_zone());
  EXPECT_FALSE(mastodon::parse_datetime(json()));
  EXPECT_FALSE(mastodon::parse_datetime(json(1785592500)));
  EXPECT_FALSE(mastodon::parse_datetime(json("yesterday")));
}

TEST(MastodonModelsTest, NotificationsKeepTheirTypeAccountAndPost) {
  json page = fixture_body("test_notifications", "GET", "/api/v1/notifications");
  ASSERT_EQ(page.size(), 1u);
  NotificationPtr n = mastodon_notification_to_universal(page[0]);
  // The id is compared through json_id_text rather than get<std::string>, so it matches whichever
  // JSON type the fixture uses.
  EXPECT_EQ(n->id, json_id_text(page[0]["id"]));
  EXPECT_EQ(n->type, page[0]["type"].get<std::string>());
  ASSERT_TRUE(n->account);
  ASSERT_TRUE(n->status);
  EXPECT_EQ(n->status->id, page[0]["status"]["id"].get<std::string>());
  EXPECT_EQ(n->platform, "mastodon");

  json odd = page[0];
  odd.erase("type");
  odd.erase("status");
  NotificationPtr bare = mastodon_notification_to_universal(odd);
  // A missing type defaults to unknown, and a missing status leaves the record without a post.
  EXPECT_EQ(bare->type, "unknown");
  EXPECT_FALSE(bare->status);
}

}  // namespace
}  // namespace quelto
