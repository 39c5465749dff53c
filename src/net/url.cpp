/*
 * Percent-encodes and decodes URL text, builds and splits query strings, reads Link headers and
 * gives the origin of a URL. The one encoder, encode, is behind both encode_path_segment and
 * form_encode, which differ only in whether a blank becomes "+". percent_decode is the matching
 * reverse, and parse_query uses it. All of these work byte by byte, so a multi-byte UTF-8
 * character becomes one escape per byte.
 */
#include "net/url.h"

#include <cctype>

namespace quelto {
namespace {

bool is_unreserved(unsigned char c) {
  // The character is passed as an unsigned char, so bytes of 128 and above never reach isalnum as
  // negative values; in the default "C" locale those bytes are not alphanumeric, so they get
  // encoded.
  return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

std::string encode(std::string_view text, bool plus_for_space) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size() * 3 / 2);
  for (unsigned char c : text) {
    if (is_unreserved(c)) {
      out += static_cast<char>(c);
    } else if (c == ' ' && plus_for_space) {
      out += '+';
    } else {
      out += '%';
      // High half, then low half: "/" is 0x2F and gives "%2F", and a blank without plus_for_space
      // is 0x20 and gives "%20".
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string encode_path_segment(std::string_view text) {
  return encode(text, false);
}

std::string form_encode(std::string_view text) {
  return encode(text, true);
}

std::string form_encode(const QueryParams& params) {
  std::string out;
  for (const auto& [key, value] : params) {
    if (!out.empty()) out += '&';
    out += form_encode(key);
    out += '=';
    out += form_encode(value);
  }
  return out;
}

std::string percent_decode(std::string_view text, bool plus_is_space) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A "%" without two hex digits after it is kept as it is, and so is "+" when plus_is_space is
    // false. Example: "a%2Fb+c" decodes to "a/b c".
    if (c == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += (c == '+' && plus_is_space) ? ' ' : c;
  }
  return out;
}

QueryParams parse_query(std::string_view query) {
  QueryParams out;
  // The leading "?" may be there or not.
  if (!query.empty() && query.front() == '?') query.remove_prefix(1);
  while (!query.empty()) {
    size_t amp = query.find('&');
    std::string_view item = query.substr(0, amp);
    // Empty items, from "&&" or from a trailing "&", are passed over; an item with no "=" gets an
    // empty value.
    if (!item.empty()) {
      size_t eq = item.find('=');
      if (eq == std::string_view::npos) {
        out.emplace_back(percent_decode(item), std::string());
      } else {
        out.emplace_back(percent_decode(item.substr(0, eq)), percent_decode(item.substr(eq + 1)));
      }
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return out;
}

std::string append_query(const std::string& url, const QueryParams& params) {
  if (params.empty()) return url;
  std::string out = url;
  // The fragment is cut off and put back at the end, so the query comes before it: "a?x=1#top"
  // with y=2 gives "a?x=1&y=2#top".
  size_t hash = out.find('#');
  std::string fragment;
  if (hash != std::string::npos) {
    fragment = out.substr(hash);
    out.resize(hash);
  }
  char joiner = out.find('?') == std::string::npos ? '?' : '&';
  // A URL that already ends in "?" or "&" gets no second joiner.
  if (!out.empty() && (out.back() == '?' || out.back() == '&')) joiner = 0;
  if (joiner) out += joiner;
  out += form_encode(params);
  return out + fragment;
}

std::map<std::string, std::string> parse_link_header(std::string_view value) {
  std::map<std::string, std::string> links;
  size_t pos = 0;
  while (pos < value.size()) {
    size_t open = value.find('<', pos);
    if (open == std::string_view::npos) break;
    size_t close = value.find('>', open);
    if (close == std::string_view::npos) break;
    std::string url(value.substr(open + 1, close - open - 1));
    // The parameters run to the next link (a comma outside quotes).
    size_t end = close + 1;
    bool quoted = false;
    // Toggles on each quote, so a comma inside a quoted value does not end the link.
    while (end < value.size() && (quoted || value[end] != ',')) {
      if (value[end] == '"') quoted = !quoted;
      ++end;
    }
    std::string_view params = value.substr(close + 1, end - close - 1);
    while (!params.empty()) {
      size_t semi = params.find(';');
      std::string_view param = trim(params.substr(0, semi));
      size_t eq = param.find('=');
      if (eq != std::string_view::npos) {
        std::string name(trim(param.substr(0, eq)));
        for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        std::string_view rel = trim(param.substr(eq + 1));
        // The surrounding quotes are optional: rel=next and rel="next" read alike.
        if (rel.size() >= 2 && rel.front() == '"' && rel.back() == '"') rel = rel.substr(1, rel.size() - 2);
        if (name == "rel") {
          // One link may carry several relations: rel="next last".
          while (!rel.empty()) {
            size_t sp = rel.find(' ');
            std::string_view one = rel.substr(0, sp);
            // emplace keeps the first URL for each relation; a later link with the same rel does
            // not replace it.
            if (!one.empty()) links.emplace(std::string(one), url);
            if (sp == std::string_view::npos) break;
            rel.remove_prefix(sp + 1);
          }
        }
      }
      if (semi == std::string_view::npos) break;
      params.remove_prefix(semi + 1);
    }
    // Steps past the comma that ended this link, or past the end of the text.
    pos = end + 1;
  }
  return links;
}

std::string url_origin(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return {};
  size_t path = url.find_first_of("/?#", scheme + 3);
  return std::string(url.substr(0, path));
}

}  // namespace quelto
