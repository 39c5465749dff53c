/*
 * Turns the Bluesky sign-in fields into credentials: handle and service are trimmed, the password
 * is kept exactly, and a blank service becomes the default. The checked variant rejects an empty
 * handle or password.
 */
#include "accounts/bluesky_credentials.h"

namespace quelto {

namespace {
// All-whitespace input gives ""; otherwise the span from the first to the last non-space character
// is kept, so "  ab \n" gives "ab".
std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}
}  // namespace

BlueskyCredentials bluesky_credentials_from_fields(std::string_view handle, std::string_view password,
                                                   std::string_view service) {
  BlueskyCredentials out;
  out.handle = trimmed(handle);
  // The password is not trimmed, so spaces typed in it are kept.
  out.password = std::string(password);
  out.service_url = trimmed(service);
  if (out.service_url.empty()) out.service_url = std::string(kDefaultBlueskyService);
  return out;
}

std::optional<BlueskyCredentials> usable_bluesky_credentials(std::string_view handle,
                                                             std::string_view password,
                                                             std::string_view service) {
  auto credentials = bluesky_credentials_from_fields(handle, password, service);
  if (credentials.handle.empty() || credentials.password.empty()) return std::nullopt;
  return credentials;
}

}  // namespace quelto
