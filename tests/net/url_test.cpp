/*
 * Tests the URL helpers and the server-sent-events line parser. The URL helpers covered are
 * path-segment escaping, form encoding, query building and parsing, percent decoding, Link header
 * parsing and origin extraction. Each test feeds fixed inputs and compares the result with exact
 * expected strings. The SSE test gathers events through the callback passed to the parser's
 * constructor, so the order and content of what it dispatches can be checked.
 */
#include "net/url.h"

#include <gtest/gtest.h>

#include "net/sse.h"

namespace quelto {
namespace {

TEST(UrlTest, PathSegmentsCannotAddSegmentsQueriesOrFragments) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"117020457910412882", "117020457910412882"},
      {"a/b", "a%2Fb"},
      {"x?max_id=1#top", "x%3Fmax_id%3D1%23top"},
      {"..", ".."},
      {"caf\xC3\xA9 tag", "caf%C3%A9%20tag"},
      {"user@example.org", "user%40example.org"},
      {"~a-b_c.d", "~a-b_c.d"},
  };
  // Slash, query, fragment, "@", space and UTF-8 bytes get escaped, while "~-_." and ".." stay as
  // they are.
  for (const auto& c : cases) EXPECT_EQ(encode_path_segment(c.in), c.out) << c.in;
}

TEST(UrlTest, FormEncodingMatchesWhatServersRecorded) {
  // A space becomes "+" and "!" becomes "%21"; brackets in keys are escaped too.
  EXPECT_EQ(form_encode(QueryParams{{"status", "Toot number 0!"}}), "status=Toot+number+0%21");
  EXPECT_EQ(form_encode(QueryParams{{"types[]", "mention"}, {"types[]", "favourite"}}),
            "types%5B%5D=mention&types%5B%5D=favourite");
}

TEST(UrlTest, QueryRoundTripsInOrderWithRepeatedKeys) {
  QueryParams params{
      {"exclude_types[]", "mention"}, {"limit", "40"}, {"exclude_types[]", "follow"}, {"q", "a b&c"}};
  std::string url = append_query("http://h/api/v1/notifications", params);
  // Only the part from "?" onward goes to parse_query, and it must give back the pairs in their
  // order, with the repeated key kept and "a b&c" decoded.
  EXPECT_EQ(parse_query(url.substr(url.find('?'))), params);
  // A next-page link that already has a query gets the rest after "&".
  EXPECT_EQ(append_query("http://h/x?max_id=5", {{"limit", "2"}}), "http://h/x?max_id=5&limit=2");
  EXPECT_EQ(append_query("http://h/x", {}), "http://h/x");
}

TEST(UrlTest, PercentDecodeLeavesBrokenEscapesAlone) {
  EXPECT_EQ(percent_decode("a%2Fb+c"), "a/b c");
  EXPECT_EQ(percent_decode("a+b", false), "a+b");
  // A lone or short "%" escape, or one with non-hex digits, is copied as is; passing false keeps
  // "+" literal.
  EXPECT_EQ(percent_decode("100%"), "100%");
  EXPECT_EQ(percent_decode("%zz%4"), "%zz%4");
}

TEST(UrlTest, LinkHeaderGivesEachRelation) {
  auto links = parse_link_header(
      "<http://localhost:3000/api/v1/accounts/1/statuses?limit=5&max_id=117020580489281910>; rel=\"next\", "
      "<http://localhost:3000/api/v1/accounts/1/statuses?limit=5&min_id=117020580518794573>; rel=\"prev\"");
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links["next"],
            "http://localhost:3000/api/v1/accounts/1/statuses?limit=5&max_id=117020580489281910");
  EXPECT_EQ(links["prev"],
            "http://localhost:3000/api/v1/accounts/1/statuses?limit=5&min_id=117020580518794573");
  EXPECT_TRUE(parse_link_header("").empty());
  EXPECT_TRUE(parse_link_header("garbage; rel=next").empty());
  // Commas inside the angle brackets or a quoted title don't split links, "REL" matches in any
  // case, and each space-separated relation gets the same URL.
  auto both = parse_link_header("<http://a/?x=1,2>; title=\"a, b\"; REL=\"next last\"");
  EXPECT_EQ(both["next"], "http://a/?x=1,2");
  EXPECT_EQ(both["last"], "http://a/?x=1,2");
}

TEST(UrlTest, OriginOfUrl) {
  EXPECT_EQ(url_origin("https://mastodon.social/api/v1/x?y"), "https://mastodon.social");
  EXPECT_EQ(url_origin("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
  EXPECT_EQ(url_origin("no scheme"), "");
}

TEST(SseParserTest, EventsEndAtBlankLinesAndCommentsArePassedOver) {
  std::vector<SseEvent> events;
  SseParser parser([&](const SseEvent& e) { events.push_back(e); });
  // ":thump" is a comment, a second blank line in a row dispatches nothing, data lines join with
  // "\n", and an event without a type is "message".
  for (const char* line : {":thump", "event: update", "data: {\"id\":", "data: 1}", "", "data:plain", "", "",
                           "event: delete", "id: 7", "data: 99"}) {
    parser.feed_line(line);
  }
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "update");
  EXPECT_EQ(events[0].data, "{\"id\":\n1}");
  EXPECT_EQ(events[1].event, "message");
  EXPECT_EQ(events[1].data, "plain");
  // The last event has no closing blank line (a cut connection): not handed on.
  parser.reset();
  parser.feed_line("");
  EXPECT_EQ(events.size(), 2u);
}

}  // namespace
}  // namespace quelto
