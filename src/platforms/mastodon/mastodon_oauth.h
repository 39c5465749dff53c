#pragma once

#include <string>
#include <vector>

#include "net/http_client.h"

namespace quelto {

// The redirect address of a sign-in without a web server of our own: the
// server shows the authorisation code for the user to paste.
inline constexpr const char* kOobRedirectUri = "urn:ietf:wg:oauth:2.0:oob";

// The server address as requests are built from it: trailing slashes off
// (a stored address keeps the one the user typed).
std::string mastodon_request_base(const std::string& instance_url);

// The program's registration on one server.
struct MastodonAppRegistration {
  std::string client_id;
  std::string client_secret;  // a secret: never logged or shown
};

// POST /api/v1/apps: registers the program on the server. Failures are
// those of HttpClient; an answer without both ids is InvalidResponse.
MastodonAppRegistration register_mastodon_app(HttpClient& http, const std::string& instance_url,
                                              const std::string& client_name,
                                              const std::vector<std::string>& scopes,
                                              const std::string& redirect_uri);

// The server's authorisation page for the user's browser.
std::string mastodon_authorization_url(const std::string& instance_url, const std::string& client_id,
                                       const std::vector<std::string>& scopes,
                                       const std::string& redirect_uri);

// POST /oauth/token with the authorisation code; the access token.
// Failures are those of HttpClient (a refused code is HttpError 400 with
// "invalid_grant"); an answer without a token is InvalidResponse.
std::string exchange_mastodon_code(HttpClient& http, const std::string& instance_url,
                                   const MastodonAppRegistration& app, const std::string& code,
                                   const std::vector<std::string>& scopes, const std::string& redirect_uri);

}  // namespace quelto
