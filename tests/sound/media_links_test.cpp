/*
 * Tests recognizing playable media links. get_media_urls filters a list of addresses by site rows,
 * file extensions and stream ports. parse_web_address splits and normalizes an address and rejects
 * malformed ones. needs_extraction decides from the parsed host alone whether a link goes to
 * extraction.
 */
#include "sound/media_links.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelto::sound {
namespace {

struct LinkCase {
  const char* url;
  bool playable;
};

TEST(MediaLinks, EachRowOfTheTable) {
  // Extensions match without regard to case and ignore the query, but must end the path; an http
  // address with an explicit port counts as a stream even with no path; a status link needs
  // /video/; only http and https are accepted.
  const LinkCase cases[] = {
      {"https://sndup.net/abc1/d", true},
      {"https://sndup.net/abc1/a", true},
      {"https://sndup.net/abc1/x", false},
      {"http://sndup.net/abc1/d", false},  // that site's row is https only
      {"https://example.com/a/b/song.mp3", true},
      {"https://example.com/Song.MP3?token=1&x=2", true},
      {"http://example.com/clip.webm", true},
      {"https://example.com/song.mp3x", false},
      {"https://example.com/notes.txt", false},
      {"http://radio.example.com:8000/stream", true},
      {"http://radio.example.com:8000", true},
      {"http://radio.example.com/stream", false},
      {"https://twitter.com/someone/status/123/video/1", true},
      {"https://twitter.com/someone/status/123", false},
      {"https://twitch.tv/somechannel", true},
      {"https://vm.tiktok.com/ZM123/", true},
      {"https://soundcloud.com/artist/track", true},
      {"https://t.co/abc", true},
      {"https://www.youtube.com/watch?v=abc", true},
      {"https://youtube.com/watch?v=abc", true},
      {"https://youtu.be/abc", true},
      {"https://m.youtube.com/watch?v=abc", false},
      {"https://example.com/", false},
      {"ftp://example.com/song.mp3", false},
      {"file:///home/me/song.mp3", false},
      {"javascript:alert(1)//x.mp3", false},
  };
  for (const auto& c : cases) {
    auto found = get_media_urls({c.url});
    EXPECT_EQ(!found.empty(), c.playable) << c.url;
  }
}

TEST(MediaLinks, OrderLetterCaseAndEachAddressOnce) {
  const std::vector<std::string> urls = {"https://example.com/page", "https://Example.com/A.OGG",
                                         "https://youtu.be/Xy", "https://Example.com/A.OGG",
                                         "http://host:9000/live"};
  // The result keeps input order and each address's letter case, drops non-media addresses, and
  // lists a repeated address once.
  EXPECT_EQ(get_media_urls(urls), (std::vector<std::string>{"https://Example.com/A.OGG",
                                                            "https://youtu.be/Xy", "http://host:9000/live"}));
}

TEST(MediaLinks, ParsedAddresses) {
  // Scheme and host come back lower-cased, with the user info, the port and the host's trailing
  // dot removed.
  auto a = parse_web_address("HTTPS://User:pw@WWW.YouTube.com.:443/watch?v=1");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->scheme, "https");
  EXPECT_EQ(a->host, "www.youtube.com");
  // A missing host, a non-numeric port, a space or newline, no scheme, or a file address all give
  // no result.
  EXPECT_FALSE(parse_web_address("https:///path"));
  EXPECT_FALSE(parse_web_address("https://host:port/"));
  EXPECT_FALSE(parse_web_address("https://exa mple.com/"));
  EXPECT_FALSE(parse_web_address("https://example.com/\n--exec"));
  EXPECT_FALSE(parse_web_address("-o/tmp/x"));
  EXPECT_FALSE(parse_web_address("file:///etc/passwd"));
}

TEST(MediaLinks, ExtractionIsAskedForByTheParsedHostOnly) {
  const LinkCase cases[] = {
      {"https://www.youtube.com/watch?v=1", true},
      {"https://youtu.be/1", true},
      {"https://music.youtube.com/watch?v=1", true},
      {"https://x.com/a/status/1", true},
      {"https://twitter.com/a/status/1/video/1", true},
      {"https://www.tiktok.com/@a/video/1", true},
      {"https://twitch.tv/a", true},
      // A longer host that merely holds a site's name, or a name in the
      // path or query, is not one of the sites.
      {"https://notyoutube.com/watch", false},
      {"https://netflix.com/title/1", false},
      {"https://example.com/?u=https://youtube.com/watch", false},
      {"https://youtube.com.evil.example/watch", false},
      {"https://user@youtube.com.evil.example/", false},
      {"ftp://youtube.com/watch", false},
  };
  for (const auto& c : cases) EXPECT_EQ(needs_extraction(c.url), c.playable) << c.url;
}

}  // namespace
}  // namespace quelto::sound
