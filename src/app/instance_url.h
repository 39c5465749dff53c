#pragma once

#include <string>

namespace quelto {

// Whether a stored Mastodon server address is usable for signing in: not
// blank, and after a leading "https://" or "http://" something that holds
// a "." or begins with "localhost". Start-up and the sign-in use this one
// rule, so an account whose address the sign-in would ask again for is never
// opened where it cannot ask.
bool is_valid_instance_url(const std::string& url);

}  // namespace quelto
