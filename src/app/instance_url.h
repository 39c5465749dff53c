#pragma once

#include <optional>
#include <string>

namespace quelto {

// Whether a stored Mastodon server address is usable for signing in: not
// blank, and after a leading "https://" or "http://" (any case) something
// that holds a "." or begins with "localhost", or the IPv6 loopback
// "[::1]"; a port may follow the host. A plain "http://" address counts only
// for a loopback host, since the token would otherwise travel in the clear.
// Start-up and the sign-in use this one rule, so an account whose address
// the sign-in would ask again for is never opened where it cannot ask.
bool is_valid_instance_url(const std::string& url);

// Whether the address's host is this machine: "localhost", 127.0.0.0/8 or
// "[::1]" (scheme, port and path ignored).
bool is_loopback_url(const std::string& url);

// What the sign-in makes of an address the user typed.
struct TypedInstanceUrl {
  // The address to store: trimmed, with "https://" put in front unless it
  // already begins with "http://" or "https://" (any case). Empty when the
  // answer was blank or refused.
  std::string url;
  // Why the address was refused, for the user to hear (a plain "http://"
  // address of another machine); empty when it was taken or blank.
  std::string refusal;
};
TypedInstanceUrl read_typed_instance_url(const std::string& answer);

}  // namespace quelto
