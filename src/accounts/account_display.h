#pragma once

#include <string>

namespace quelto {

// The text spoken for an account when it becomes the current one: the
// signed-in user's handle ("Unknown" when empty); for a Mastodon account
// (`platform_type` "mastodon") whose client has the address `base_url`,
// the handle, " on " and the server: the address's host, or, for an
// address without a scheme, the address without leading and trailing "/".
std::string account_display_name(const std::string& handle, const std::string& platform_type,
                                 const std::string& base_url);

}  // namespace quelto
