/*
 * Decides which links are playable and which go through yt-dlp. parse_web_address takes an http or
 * https address apart, and host_is_within compares hosts by whole labels. get_media_urls tries
 * each parsed address against a fixed list of patterns, and needs_extraction checks its host
 * against the extraction domains. media_earcon combines a post's attachments with these link
 * checks to pick its sound cue; the patterns are compiled once, on first use.
 */
#include "sound/media_links.h"

#include <algorithm>
#include <array>
#include <set>

#include "app/rendering.h"
#include "base/regex.h"
#include "sound/sound.h"

namespace quelto::sound {

namespace {

// ASCII-only folding, so the patterns and the parser see the same lower-case text whatever the
// locale.
std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return out;
}

// The sites the media rows name (their hosts are ours to choose).
constexpr const char* kAudioShareA = "sndup\\.net";
constexpr const char* kMicroBlogFormer = "twitter\\.com";
constexpr const char* kLiveStreaming = "twitch\\.tv";
constexpr const char* kShortVideoShort = "vm\\.tiktok\\.com";
constexpr const char* kAudioShareB = "soundcloud\\.com";
constexpr const char* kMicroBlogShortener = "t\\.co";
constexpr const char* kVideoShareMain = "youtube\\.com";
constexpr const char* kVideoShareShort = "youtu\\.be";

// The domains whose pages yt-dlp resolves: the video-sharing site's main
// and short-link hosts, the micro-blogging site's former and current hosts,
// the short-video site and the live-streaming site.
constexpr std::array<std::string_view, 6> kExtractionDomains = {"youtube.com", "youtu.be",   "twitter.com",
                                                                "x.com",       "tiktok.com", "twitch.tv"};

// A function-local static, built once on the first call and shared after that; each row is matched
// against the lower-cased address, and any match makes the link playable.
const std::vector<Regex>& media_rows() {
  static const std::vector<Regex> kRows = [] {
    const std::string scheme = "https?://";
    std::vector<Regex> rows;
    // Only https, an id of lowercase letters and digits, and a final /a or /d segment are accepted
    // for the first audio-sharing site.
    rows.emplace_back(std::string("^https://") + kAudioShareA + "/[a-z0-9]+/(a|d)$");
    // The extension must end the path or come just before a query: ".../x.mp3?t=1" matches,
    // ".../x.mp3/page" does not.
    rows.emplace_back("^https?://[^\\s]+?\\.(mp3|m4a|ogg|opus|flac|wav|aac|mp4|webm|mov|avi)(\\?[^\\s]*)?$");
    // Any host followed by a colon and digits counts as a stream, whatever path follows, if any.
    rows.emplace_back("^https?://[^\\s:]+:\\d+(\\/[^\\s]*)?$");
    rows.emplace_back("^" + scheme + kMicroBlogFormer + "/.+/status/.+/video/.+");
    rows.emplace_back("^" + scheme + kLiveStreaming + "/.+");
    rows.emplace_back("^" + scheme + kShortVideoShort + "/.+");
    rows.emplace_back("^" + scheme + kAudioShareB + "/.+");
    rows.emplace_back("^" + scheme + kMicroBlogShortener + "/.+");
    // The video-sharing site's own row, tried after the others.
    rows.emplace_back("^" + scheme + "(www\\.)?(" + kVideoShareMain + "|" + kVideoShareShort + ")/.+");
    return rows;
  }();
  return kRows;
}

}  // namespace

// Rejects spaces and control bytes before anything else, then works on a lower-cased copy, so the
// scheme test and the stored host ignore letter case.
std::optional<WebAddress> parse_web_address(std::string_view url) {
  for (unsigned char c : url) {
    if (c <= 0x20 || c == 0x7f) return std::nullopt;
  }
  const std::string text = lower(url);
  WebAddress out;
  std::string_view rest;
  if (text.starts_with("https://")) {
    out.scheme = "https";
    rest = std::string_view(text).substr(8);
  } else if (text.starts_with("http://")) {
    out.scheme = "http";
    rest = std::string_view(text).substr(7);
  } else {
    return std::nullopt;
  }
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  // A bracketed IPv6 host keeps its brackets, and whatever follows ']' is ignored; otherwise
  // anything after a colon must be digits only.
  if (host.starts_with('[')) {
    auto close = host.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = host.substr(0, close + 1);
  } else if (auto colon = host.find(':'); colon != std::string_view::npos) {
    std::string_view port = host.substr(colon + 1);
    if (!std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return std::nullopt;
    host = host.substr(0, colon);
  }
  while (host.ends_with('.')) host.remove_suffix(1);
  if (host.empty()) return std::nullopt;
  out.host = std::string(host);
  return out;
}

// The byte before the matched suffix must be a dot: "a.b.com" is within "b.com", but "xb.com" is
// not.
bool host_is_within(std::string_view host, std::string_view domain) {
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

// Addresses that do not parse never reach the patterns; duplicates are judged by their exact text,
// while the patterns see the lower-cased form.
std::vector<std::string> get_media_urls(const std::vector<std::string>& urls) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& url : urls) {
    if (!parse_web_address(url) || seen.contains(url)) continue;
    const std::string folded = lower(url);
    for (const auto& row : media_rows()) {
      if (row.matches_in(folded)) {
        seen.insert(url);
        out.push_back(url);
        break;
      }
    }
  }
  return out;
}

bool needs_extraction(std::string_view url) {
  auto address = parse_web_address(url);
  if (!address) return false;
  return std::any_of(kExtractionDomains.begin(), kExtractionDomains.end(),
                     [&](std::string_view domain) { return host_is_within(address->host, domain); });
}

// For a boost, the boosted post decides; a kind found among the attachments wins, and only without
// one do playable links in the text give "media".
std::optional<std::string> media_earcon(const UniversalStatus& given) {
  const UniversalStatus& post = target_status(given);
  if (auto kind = get_media_type_for_earcon(post)) return kind;
  if (!get_media_urls(find_urls_in_status(post)).empty()) return std::string("media");
  return std::nullopt;
}

}  // namespace quelto::sound
