#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quelto::sound {

// An absolute http or https address taken apart: the scheme and the host
// in lower case (without user information or port). Nothing for any other
// scheme, a missing host, or an address holding white space or control
// characters. Only addresses that parse reach the media player or yt-dlp.
struct WebAddress {
  std::string scheme;  // "http" or "https"
  std::string host;
};
std::optional<WebAddress> parse_web_address(std::string_view url);

// Whether `host` is `domain` or one of its sub-domains ("www.youtube.com"
// for "youtube.com"; never "notyoutube.com").
bool host_is_within(std::string_view host, std::string_view domain);

// The playable links among `urls`, in their order, each in its own letter
// case: direct media files, streams on an explicit port, and the pages of
// the audio and video sites the player knows. Each address counts once.
std::vector<std::string> get_media_urls(const std::vector<std::string>& urls);

// Whether the address is one that yt-dlp is asked to turn into a direct
// stream: its parsed host lies within one of the video sites' domains.
bool needs_extraction(std::string_view url);

}  // namespace quelto::sound
