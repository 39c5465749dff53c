#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quelto {

// The standard Bluesky service, used when the sign-in leaves it blank.
inline constexpr std::string_view DEFAULT_BLUESKY_SERVICE = "https://bsky.social";
// Where a user makes an app password, in the Bluesky web application.
inline constexpr std::string_view BLUESKY_APP_PASSWORDS_PAGE = "https://bsky.app/settings/app-passwords";

// What the Bluesky sign-in asks for. The account stores them as
// `bluesky_handle`, `bluesky_password` (in the credential store) and
// `bluesky_service`.
struct BlueskyCredentials {
  std::string handle;       // trimmed
  std::string password;     // exactly as typed
  std::string service_url;  // trimmed; the standard service when blank
  bool operator==(const BlueskyCredentials&) const = default;
};

// The credentials from the sign-in's three fields as typed.
BlueskyCredentials bluesky_credentials_from_fields(std::string_view handle, std::string_view password,
                                                   std::string_view service);

// The same, or nothing when the handle (after trimming) or the password is
// empty: such an answer counts as a cancelled sign-in.
std::optional<BlueskyCredentials> usable_bluesky_credentials(std::string_view handle,
                                                             std::string_view password,
                                                             std::string_view service);

}  // namespace quelto
