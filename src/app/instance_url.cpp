/*
 * Parses server addresses far enough to judge them: it strips an http or https scheme, pulls out
 * the host and tells loopback hosts apart. is_valid_instance_url checks a stored address, and
 * read_typed_instance_url normalizes a typed one. Both refuse plain http unless the host is this
 * machine.
 */
#include "app/instance_url.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace quelto {

namespace {

constexpr std::string_view kSpace = " \t\r\n\f\v";

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// The address without its scheme, and whether the scheme was plain http.
std::string_view without_scheme(std::string_view url, bool* plain_http = nullptr) {
  if (plain_http) *plain_http = false;
  if (starts_with_nocase(url, "https://")) return url.substr(8);
  if (starts_with_nocase(url, "http://")) {
    if (plain_http) *plain_http = true;
    return url.substr(7);
  }
  return url;
}

// The host of an address without scheme: up to the path, without the port;
// an IPv6 literal keeps its brackets.
std::string host_of(std::string_view rest) {
  auto end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, end);
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority = authority.substr(at + 1);
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    return std::string(authority.substr(0, close == std::string_view::npos ? authority.size() : close + 1));
  }
  std::string host(authority.substr(0, authority.find(':')));
  std::transform(host.begin(), host.end(), host.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return host;
}

bool is_ipv4_loopback(const std::string& host) {
  // Four decimal parts of 0-255, the first 127.
  int parts = 0;
  std::size_t at = 0;
  while (at <= host.size()) {
    auto dot = host.find('.', at);
    std::string part = host.substr(at, dot == std::string::npos ? std::string::npos : dot - at);
    if (part.empty() || part.size() > 3 || !std::all_of(part.begin(), part.end(), ::isdigit)) return false;
    int value = std::stoi(part);
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    if (dot == std::string::npos) break;
    at = dot + 1;
  }
  return parts == 4;
}

bool host_is_loopback(const std::string& host) {
  return host == "localhost" || host == "[::1]" || is_ipv4_loopback(host);
}

}  // namespace

bool is_loopback_url(const std::string& url) {
  return host_is_loopback(host_of(without_scheme(url)));
}

bool is_valid_instance_url(const std::string& url) {
  if (url.find_first_not_of(kSpace) == std::string::npos) return false;
  bool plain_http = false;
  std::string_view rest = without_scheme(url, &plain_http);
  if (rest.empty()) return false;
  if (plain_http && !host_is_loopback(host_of(rest))) return false;
  return rest.find('.') != std::string_view::npos || starts_with_nocase(rest, "localhost") ||
         host_of(rest) == "[::1]";
}

TypedInstanceUrl read_typed_instance_url(const std::string& answer) {
  TypedInstanceUrl out;
  const auto first = answer.find_first_not_of(kSpace);
  if (first == std::string::npos) return out;
  const auto last = answer.find_last_not_of(kSpace);
  std::string url = answer.substr(first, last - first + 1);
  bool plain_http = false;
  std::string_view rest = without_scheme(url, &plain_http);
  if (rest.size() == url.size()) url = "https://" + url;
  if (plain_http && !host_is_loopback(host_of(rest))) {
    out.refusal =
        "An http:// address would send your sign-in unencrypted. Use the server's https:// address.";
    return out;
  }
  out.url = std::move(url);
  return out;
}

}  // namespace quelto
