#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/ui_port.h"

namespace quelto {

// The standard Bluesky service, used when the sign-in leaves it blank.
inline constexpr std::string_view kDefaultBlueskyService = "https://bsky.social";
// Where a user makes an app password, in the Bluesky web application.
inline constexpr std::string_view kBlueskyAppPasswordsPage = "https://bsky.app/settings/app-passwords";

// BlueskyCredentials, what the sign-in asks for, is declared with the UI
// port that carries it.

// The credentials from the sign-in's three fields as typed.
BlueskyCredentials bluesky_credentials_from_fields(std::string_view handle, std::string_view password,
                                                   std::string_view service);

// The same, or nothing when the handle (after trimming) or the password is
// empty: such an answer counts as a cancelled sign-in.
std::optional<BlueskyCredentials> usable_bluesky_credentials(std::string_view handle,
                                                             std::string_view password,
                                                             std::string_view service);

}  // namespace quelto
