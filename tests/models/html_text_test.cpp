#include "models/html_text.h"

#include <gtest/gtest.h>

#include "base/regex.h"
#include "support/fixture_records.h"

namespace quelto {
namespace {

struct Case {
  const char* in;
  const char* out;
};

TEST(StripHtml, RealMastodonHtml) {
  const Case cases[] = {
      // A link as Mastodon writes it: the invisible parts complete the address.
      {"<p><a href=\"http://example.org/\" target=\"_blank\" rel=\"nofollow noopener\" "
       "translate=\"no\"><span "
       "class=\"invisible\">http://</span><span class=\"\">example.org/</span><span "
       "class=\"invisible\"></span></a></p>",
       "http://example.org/"},
      // A mention.
      {"<p><span class=\"h-card\" translate=\"no\"><a href=\"http://localhost:3000/@admin\" class=\"u-url "
       "mention\">@<span>admin</span></a></span> hello</p>",
       "@admin hello"},
      // Paragraphs and line breaks become blanks.
      {"<p>one<br>two<br />three</p><p>four</p>", "one two three four"},
      {"<P>Shout</P><DIV>x</DIV><BR/>y", "Shout x y"},
      // Named and numeric references.
      {"<p>Fish &amp; chips &lt;3 &quot;yes&quot; &#39;no&#39; &#x1F600; &hellip;</p>",
       "Fish & chips <3 \"yes\" 'no' \xF0\x9F\x98\x80 \xE2\x80\xA6"},
      {"caf&eacute; &notin; &NotNestedGreaterGreater; &amp",
       "caf\xC3\xA9 \xE2\x88\x89 \xE2\xAA\xA2\xCC\xB8 &"},
      // Emoji and custom emoji codes pass through.
      {"<p>party \xF0\x9F\x8E\x89 :blobcat:</p>", "party \xF0\x9F\x8E\x89 :blobcat:"},
      // White space of every kind collapses; &nbsp; is white space too.
      {"  a\t\n b&nbsp;&nbsp;c  ", "a b c"},
      {"", ""},
      // A "<" that no ">" closes stays; "<>" is no tag.
      {"1 < 2", "1 < 2"},
      {"3 <> 4", "3 <> 4"},
      {"1 < 2 and 3 > 2", "1 2"},
  };
  for (const auto& c : cases) EXPECT_EQ(strip_html(c.in), c.out) << c.in;
}

TEST(StripHtml, TheQuotePostOfTheFixtures) {
  auto post = test::status_from_mastodon(
      test::fixture_body("test_status_post_with_quote", "POST", "/api/v1/statuses", 1));
  EXPECT_EQ(strip_html(post->content),
            "RE: http://localhost:3000/@mastodonpy_test/117020582917124092 yoooooooo");
}

TEST(DecodeEntities, FollowsHtml5) {
  const Case cases[] = {
      {"&amp;&AMP;&amp", "&&&"},    {"&ampx", "&x"},  // a legacy name needs no ";"
      {"&notit;", "\xC2\xACit;"},                     // longest legacy prefix "not"
      {"&unknown;", "&unknown;"},   {"&#65;&#x42;&#X43", "ABC"},
      {"&#0;", "\xEF\xBF\xBD"},     {"&#x80;", "\xE2\x82\xAC"},  // the C1 range reads as Windows-1252
      {"&#xD800;", "\xEF\xBF\xBD"}, {"&#99999999999999999999;", "\xEF\xBF\xBD"},
      {"&#;&#x;", "&#;&#x;"},       {"& ;", "& ;"},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_html_entities(c.in), c.out) << c.in;
}

TEST(HtmlToTextForEdit, KeepsLinesAndTurnsMentionsBackIntoHandles) {
  std::vector<UniversalMention> mentions{
      {.id = "1", .acct = "admin", .username = "admin", .url = "http://localhost:3000/@admin"},
      {.id = "2", .acct = "ghost", .username = "ghost", .url = std::nullopt},
  };
  std::string html =
      "<p><span class=\"h-card\"><a href=\"http://localhost:3000/@admin\" class=\"u-url mention\">"
      "@<span>admin</span></a></span> first line<br>second &amp; last</p>\n<p>next "
      "paragraph</p><p></p><p></p>"
      "<p>end</p>";
  EXPECT_EQ(html_to_text_for_edit(html, &mentions),
            "@admin first line\nsecond & last\n\nnext paragraph\n\nend");
  EXPECT_EQ(html_to_text_for_edit(""), "");
  // An address with pattern characters is taken literally.
  std::vector<UniversalMention> odd{
      {.id = "3", .acct = "x", .username = "x", .url = "https://a.test/@x?y=(1)"}};
  EXPECT_EQ(html_to_text_for_edit("<p><a href='https://a.test/@x?y=(1)'>@x</a> hi</p>", &odd), "@x hi");
}

TEST(Regex, IsUnicodeAware) {
  Regex word("\\w+");
  auto m = word.search("¡Ärger über Ökonomie!");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->str(), "Ärger");
  EXPECT_EQ(word.find_all("日本語 text").size(), 2u);
  Regex boundary("\\bber\\b");
  EXPECT_FALSE(boundary.matches_in("über"));
  Regex caseless("^re:", Regex::ignore_case);
  EXPECT_TRUE(caseless.matches_in("Re: hi"));
  EXPECT_EQ(Regex("a*").replace_all("baaac", "-"), "-b--c-");
  EXPECT_THROW(Regex("(unclosed"), std::invalid_argument);
}

}  // namespace
}  // namespace quelto
