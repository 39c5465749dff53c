#include "platforms/mastodon/remote_apis.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "base/version.h"

namespace quelto {
namespace {

// Only `text` is lowered, so `prefix` must already be lower case.
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// Lowers the half-open range [from, to) in place.
void lower_in_place(std::string& text, size_t from, size_t to) {
  std::transform(text.begin() + static_cast<std::ptrdiff_t>(from),
                 text.begin() + static_cast<std::ptrdiff_t>(to),
                 text.begin() + static_cast<std::ptrdiff_t>(from),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
}

}  // namespace

std::string normalize_instance_url(std::string_view address) {
  address = trim_blanks(address);
  std::string url;
  if (starts_with_nocase(address, "http://") || starts_with_nocase(address, "https://")) {
    url = std::string(address);
  } else {
    url = "https://" + std::string(address);
  }
  while (!url.empty() && url.back() == '/') url.pop_back();
  // Scheme and host name the same server in any letter case; the path
  // (should there be one) is left as typed.
  size_t host = url.find("://") + 3;
  size_t host_end = std::min(url.find_first_of("/?#", host), url.size());
  lower_in_place(url, 0, host_end);
  return url;
}

// Unlike normalize_instance_url this changes no letter case. A port stays with the host.
std::string instance_domain(std::string_view address) {
  address = trim_blanks(address);
  if (size_t scheme = address.find("://"); scheme != std::string_view::npos) {
    std::string_view rest = address.substr(scheme + 3);
    rest = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    // A user name in front of the host is no part of the domain.
    if (size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
    return std::string(rest);
  }
  while (!address.empty() && address.front() == '/') address.remove_prefix(1);
  while (!address.empty() && address.back() == '/') address.remove_suffix(1);
  return std::string(address);
}

RemoteApis::RemoteApis(std::shared_ptr<HttpClient> http) : http_(std::move(http)) {
  // With no client given, an own HttpClient is made with the program's user agent.
  if (!http_) http_ = std::make_shared<HttpClient>(user_agent());
}

std::shared_ptr<MastodonClient> RemoteApis::get_or_create(std::string_view instance_url) {
  // A blank address is refused before normalising, which would otherwise turn it into the bare
  // "https:".
  if (trim_blanks(instance_url).empty()) throw std::invalid_argument("No server address was given");
  std::string base = normalize_instance_url(instance_url);
  std::lock_guard lock(mutex_);
  // operator[] inserts an empty entry for a new base; it is filled under the same lock, so
  // concurrent callers with one address get one shared client.
  auto& client = clients_[base];
  if (!client) client = std::make_shared<MastodonClient>(http_, base);
  return client;
}

size_t RemoteApis::size() const {
  std::lock_guard lock(mutex_);
  return clients_.size();
}

}  // namespace quelto
