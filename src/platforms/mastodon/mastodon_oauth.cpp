/*
 * Carries out the out-of-band OAuth sign-in with a Mastodon server over HttpClient.
 * register_mastodon_app yields a client id and secret. mastodon_authorization_url uses that client
 * id to build the page the user opens. exchange_mastodon_code sends the registration, the pasted
 * code and the scopes and redirect address back for an access token. Every address is built on
 * mastodon_request_base, and an answer lacking the expected member raises InvalidResponse.
 */
#include "platforms/mastodon/mastodon_oauth.h"

#include "net/json.h"
#include "net/url.h"

namespace quelto {

namespace {

// Scopes joined by single blanks, as the forms expect: {"read", "write"} gives "read write", and
// no scopes give an empty text.
std::string joined(const std::vector<std::string>& scopes) {
  std::string out;
  for (const auto& scope : scopes) {
    if (!out.empty()) out += ' ';
    out += scope;
  }
  return out;
}

// An absent member, a non-text member, or an answer that is not an object (nlohmann's find then
// returns end) all give an empty text, which the callers treat as missing.
std::string text_member(const nlohmann::json& answer, const char* name) {
  auto it = answer.find(name);
  if (it == answer.end() || !it->is_string()) return {};
  return it->get<std::string>();
}

}  // namespace

std::string mastodon_request_base(const std::string& instance_url) {
  std::string base = instance_url;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base;
}

MastodonAppRegistration register_mastodon_app(HttpClient& http, const std::string& instance_url,
                                              const std::string& client_name,
                                              const std::vector<std::string>& scopes,
                                              const std::string& redirect_uri) {
  auto answer = parse_json(http.post_form(
      mastodon_request_base(instance_url) + "/api/v1/apps",
      {{"client_name", client_name}, {"scopes", joined(scopes)}, {"redirect_uris", redirect_uri}}));
  MastodonAppRegistration app{text_member(answer, "client_id"), text_member(answer, "client_secret")};
  // Both values are needed for the token exchange, so an answer missing either one is rejected
  // here instead of failing later.
  if (app.client_id.empty() || app.client_secret.empty())
    throw InvalidResponse("The server's registration answer has no client id or secret");
  return app;
}

std::string mastodon_authorization_url(const std::string& instance_url, const std::string& client_id,
                                       const std::vector<std::string>& scopes,
                                       const std::string& redirect_uri) {
  // form_encode escapes the values, including the blanks between scopes.
  return mastodon_request_base(instance_url) + "/oauth/authorize?" +
         form_encode(QueryParams{{"client_id", client_id},
                                 {"response_type", "code"},
                                 {"redirect_uri", redirect_uri},
                                 {"scope", joined(scopes)}});
}

std::string exchange_mastodon_code(HttpClient& http, const std::string& instance_url,
                                   const MastodonAppRegistration& app, const std::string& code,
                                   const std::vector<std::string>& scopes, const std::string& redirect_uri) {
  auto answer = parse_json(http.post_form(mastodon_request_base(instance_url) + "/oauth/token",
                                          {{"grant_type", "authorization_code"},
                                           {"code", code},
                                           {"client_id", app.client_id},
                                           {"client_secret", app.client_secret},
                                           {"redirect_uri", redirect_uri},
                                           {"scope", joined(scopes)}}));
  std::string token = text_member(answer, "access_token");
  // An answer that parsed but lacks "access_token" (for example an error object) is turned into
  // InvalidResponse.
  if (token.empty()) throw InvalidResponse("The server's token answer has no access token");
  return token;
}

}  // namespace quelto
