#include "accounts/sign_in.h"

#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <thread>

#include "accounts/bluesky_credentials.h"
#include "app/account.h"
#include "app/application.h"
#include "app/instance_url.h"
#include "app/ui_port.h"
#include "base/logging.h"
#include "base/speech.h"
#include "base/version.h"
#include "net/errors.h"
#include "net/http_client.h"
#include "net/json.h"
#include "net/url.h"
#include "platforms/bluesky/models.h"
#include "platforms/bluesky/xrpc.h"
#include "platforms/mastodon/mastodon_client.h"
#include "platforms/mastodon/mastodon_models.h"
#include "platforms/mastodon/mastodon_oauth.h"

namespace quelto {

namespace {

Logger log() {
  return get_logger("accounts");
}

std::string text_of(const Config& store, const std::string& key) {
  auto value = store.find(key);
  if (!value || !value->is_string()) return {};
  return value->get<std::string>();
}

std::string trimmed(const std::string& text) {
  constexpr const char* kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

[[noreturn]] void cancel() {
  throw AccountSetupCancelled();
}

// Whether a refused OAuth call names the program's registration as unknown
// to the server (it was removed there): only then is it worth registering
// again.
bool is_unknown_client(const RequestError& error) {
  auto* refused = dynamic_cast<const HttpError*>(&error);
  if (!refused || refused->status() != 401) return false;
  try {
    auto body = nlohmann::json::parse(refused->body());
    return body.is_object() && body.value("error", "") == "invalid_client";
  } catch (const std::exception&) {
    return false;
  }
}

// The server said this handle and app password will not do: the stored
// password is of no further use.
bool is_refused_login(const bluesky::XrpcError& error) {
  return error.status() == 401 || error.error() == "AuthenticationRequired" ||
         error.error() == "AuthFactorTokenRequired";
}

// The signed-in user's profile view. A brand-new account may not be known
// to the App View yet: then the session's own DID and handle stand in for
// it, so the account still opens.
nlohmann::json read_own_profile(bluesky::XrpcClient& client, const bluesky::XrpcSession& session) {
  try {
    auto profile = client.query("app.bsky.actor.getProfile", {{"actor", session.did}});
    if (profile.is_object() && profile.contains("did")) return profile;
  } catch (const bluesky::XrpcError& e) {
    if (is_refused_login(e)) throw;
    QLOG_INFO(log(), "Own profile not readable yet ({}); using the session's handle", e.what());
  }
  return nlohmann::json{{"did", session.did}, {"handle", session.handle}};
}

bool is_refused_token(const RequestError& error) {
  auto* refused = dynamic_cast<const HttpError*>(&error);
  return refused && refused->status() == 401;
}

// Asks through the UI port, or cancels when this sign-in may not ask.
std::optional<std::string> ask(const SignInContext& context, const std::string& caption,
                               const std::string& message, const std::string& initial = {}) {
  if (!context.may_ask) {
    QLOG_INFO(log(), "Account {} needs \"{}\" and cannot ask here", context.index, caption);
    cancel();
  }
  return prompt_from_thread(caption, message, initial);
}

// The offer to follow the announcements account, after a first Mastodon
// sign-in. It never fails the sign-in.
void offer_follow(const SignInContext& context, MastodonClient& client) {
  const std::string& user = context.settings.announcements_user;
  const std::string handle = user + "@" + context.settings.announcements_server;
  int answer = question_from_thread("Follow " + user,
                                    "Would you like to follow " + handle + " to get updates about the app?");
  if (answer != kAnswerYes) return;
  try {
    auto found = client.account_search({{"q", handle}, {"limit", "1"}, {"resolve", "true"}});
    const nlohmann::json* first = found.is_array() && !found.empty() ? &found.front() : nullptr;
    const auto* id_member = first ? json_member(*first, "id") : nullptr;
    std::string id = id_member ? json_id_text(*id_member) : std::string();
    if (id.empty()) {
      speak("Could not find " + user + " account", false);
      return;
    }
    client.request("POST", "/api/v1/accounts/" + encode_path_segment(id) + "/follow");
    speak("Now following " + user, false);
  } catch (const std::exception& e) {
    speak(std::string("Could not follow: ") + e.what(), false);
  }
}

// The server's post-length limit, kept in `cached_max_chars` for the
// starts whose query fails.
// The server information, asked for beside the credential check: its answer
// is read only after the check succeeded, and is dropped unread when it
// fails, so the check's answer is never waited for twice.
class ServerInformation {
 public:
  explicit ServerInformation(std::shared_ptr<MastodonClient> client) {
    std::packaged_task<nlohmann::json()> task(
        [client = std::move(client)] { return client->get_json("/api/v1/instance"); });
    answer_ = task.get_future();
    // Detached: a sign-in that fails does not wait for this answer.
    std::thread(std::move(task)).detach();
  }
  nlohmann::json get() { return answer_.get(); }

 private:
  std::future<nlohmann::json> answer_;
};

int read_max_chars(const SignInContext& context, ServerInformation& server) {
  Config prefs = context.prefs;
  try {
    auto info = server.get();
    int limit = 500;
    const auto* configuration = json_member(info, "configuration");
    const auto* statuses = configuration ? json_member(*configuration, "statuses") : nullptr;
    if (configuration && statuses) {
      const auto* most = json_member(*statuses, "max_characters");
      if (!most || !most->is_number_integer() || most->get<long long>() <= 0 ||
          most->get<long long>() > 1'000'000'000)
        throw InvalidResponse("The server information has no post-length limit");
      limit = most->get<int>();
    }
    prefs.set("cached_max_chars", limit);
    return limit;
  } catch (const std::exception& e) {
    QLOG_DEBUG(log(), "Server information of account {} not read: {}", context.index, e.what());
    auto cached = prefs.find("cached_max_chars");
    return (cached && cached->is_number_integer() && cached->get<long long>() > 0 &&
            cached->get<long long>() <= 1'000'000'000)
               ? cached->get<int>()
               : 500;
  }
}

}  // namespace

std::vector<std::pair<std::string, ojson>> account_common_defaults() {
  return {
      {"platform_type", ""},
      {"user_timelines", ojson::array()},
      {"list_timelines", ojson::array()},
      {"search_timelines", ojson::array()},
      {"custom_timelines", ojson::array()},
      {"instance_timelines", ojson::array()},
      {"remote_user_timelines", ojson::array()},
      {"timeline_order", ojson::array()},
      {"footer", ""},
      {"soundpack", "default"},
      {"soundpan", 0},
      {"soundpack_volume", 1.0},
      {"mentions_in_notifications", false},
      {"last_notifications_id", nullptr},
      {"last_mentions_id", nullptr},
      {"aliases", ojson::object()},
  };
}

std::vector<std::pair<std::string, ojson>> account_mastodon_defaults() {
  // The two secrets among them are never given a stored default: an empty
  // secret is the same as none in the credential store.
  return {{"instance_url", ""}, {"access_token", ""}, {"client_id", ""}, {"client_secret", ""}};
}

std::vector<std::pair<std::string, ojson>> account_bluesky_defaults() {
  return {{"bluesky_handle", ""},
          {"bluesky_password", ""},
          {"bluesky_service", std::string(kDefaultBlueskyService)}};
}

// --- choosing the network ------------------------------------------------------------

SignedIn sign_in(const SignInContext& context) {
  Config prefs = context.prefs;
  auto stored = prefs.find("platform_type");
  bool chosen = stored && !stored->is_null() && !(stored->is_string() && stored->get<std::string>().empty());
  if (!chosen) {
    std::optional<std::string> answer;
    if (context.may_ask) answer = select_platform_from_thread();
    if (!answer) cancel();
    prefs.set("platform_type", *answer);
  }

  if (text_of(prefs, "platform_type") == network_name(Network::bluesky)) return sign_in_bluesky(context);
  prefs.set("platform_type", std::string(network_name(Network::mastodon)));
  return sign_in_mastodon(context);
}

// --- Mastodon --------------------------------------------------------------------

SignedIn sign_in_mastodon(const SignInContext& context) {
  Config prefs = context.prefs;
  HttpClient& http = *context.http;
  const SignInSettings& settings = context.settings;
  prefs.assign_defaults(account_mastodon_defaults());
  const bool first_sign_in = text_of(prefs, "access_token").empty();

  std::string url = text_of(prefs, "instance_url");
  if (!is_valid_instance_url(url)) {
    // A registration and token belong to the server they were made on.
    prefs.set("client_id", "");
    prefs.set("client_secret", "");
    prefs.set("access_token", "");
    // A refused address is offered again as typed, to be corrected.
    std::string typed_before;
    for (;;) {
      auto answer =
          ask(context, "Mastodon Instance",
              "Enter your Mastodon instance URL (e.g., " + settings.example_servers + "):", typed_before);
      if (!answer) cancel();
      auto typed = read_typed_instance_url(*answer);
      if (!typed.refusal.empty()) {
        speak(typed.refusal, false);
        typed_before = *answer;
        continue;
      }
      if (typed.url.empty()) cancel();
      url = typed.url;
      prefs.set("instance_url", url);
      break;
    }
  }

  MastodonAppRegistration registration{text_of(prefs, "client_id"), text_of(prefs, "client_secret")};
  if (registration.client_id.empty() || registration.client_secret.empty()) {
    try {
      registration = register_mastodon_app(http, url, kAppName, kMastodonScopes, kOobRedirectUri);
    } catch (const RequestError& e) {
      speak(std::string("Error registering app: ") + e.what(), false);
      cancel();
    }
    prefs.set("client_id", registration.client_id);
    prefs.set("client_secret", registration.client_secret);
  }

  std::string token = text_of(prefs, "access_token");
  if (token.empty()) {
    if (!context.may_ask) cancel();
    std::string page =
        mastodon_authorization_url(url, registration.client_id, kMastodonScopes, kOobRedirectUri);
    bool opened = false;
    if (settings.open_browser)
      opened = settings.open_browser(page);
    else if (context.app)
      opened = context.app->open_url(page);
    // Without a browser (none installed, a console session) the address is
    // the only way on: shown to be read or copied, and on the clipboard,
    // so the user can sign in from another device.
    if (!opened)
      show_address_from_thread("Sign-in Address",
                               "The browser could not be opened. Open this address in a browser on any "
                               "device, sign in, and enter the code it shows. The address is also on the "
                               "clipboard.",
                               page);
    auto code = ask(context, "Authorization Code", "Enter the authorization code from your browser:");
    if (!code) cancel();
    try {
      // A pasted code often brings a line end along; an empty code is
      // still sent, and the server's refusal is what the user hears.
      token =
          exchange_mastodon_code(http, url, registration, trimmed(*code), kMastodonScopes, kOobRedirectUri);
    } catch (const RequestError& e) {
      if (is_unknown_client(e)) {
        // The server no longer knows this registration: the next attempt
        // registers again instead of failing the same way for ever.
        prefs.set("client_id", "");
        prefs.set("client_secret", "");
      }
      speak(std::string("Error during authentication: ") + e.what(), false);
      cancel();
    }
    prefs.set("access_token", token);
  }

  auto client = std::make_shared<MastodonClient>(context.http, mastodon_request_base(url), token);
  ServerInformation server_information(client);
  nlohmann::json me_record;
  try {
    me_record = client->verify_credentials();
  } catch (const RequestError& e) {
    // Only a token the server refuses is forgotten (the next start asks
    // for a new code); a time-out, a rate limit or a server fault leaves
    // everything for the next start to try again.
    if (is_refused_token(e)) prefs.set("access_token", "");
    speak(std::string("Error connecting to server: ") + e.what(), false);
    cancel();
  }
  UserPtr me = mastodon_user_to_universal(me_record);
  QLOG_INFO(log(), "Account {} signed in to {} as {}", context.index, url, me ? me->acct : std::string());

  if (first_sign_in) offer_follow(context, *client);

  const int max_chars = read_max_chars(context, server_information);

  std::string default_visibility = "public";
  if (const auto* source = json_member(me_record, "source"))
    if (const auto* privacy = json_member(*source, "privacy"); privacy && privacy->is_string())
      default_visibility = privacy->get<std::string>();

  return SignedIn{NetworkClient(std::move(client)), std::move(me), std::move(me_record), max_chars,
                  std::move(default_visibility)};
}

// --- Bluesky -----------------------------------------------------------------------

SignedIn sign_in_bluesky(const SignInContext& context) {
  Config prefs = context.prefs;
  prefs.assign_defaults(account_bluesky_defaults());

  std::string handle = text_of(prefs, "bluesky_handle");
  std::string password = text_of(prefs, "bluesky_password");
  std::string service = text_of(prefs, "bluesky_service");
  if (handle.empty() || password.empty()) {
    for (;;) {
      std::optional<BlueskyCredentials> answer;
      if (context.may_ask) answer = bluesky_credentials_from_thread();
      if (!answer || trimmed(answer->handle).empty() || answer->password.empty()) cancel();
      auto typed = read_typed_instance_url(answer->service_url.empty() ? std::string(kDefaultBlueskyService)
                                                                       : answer->service_url);
      if (!typed.refusal.empty()) {
        speak(typed.refusal, false);
        continue;
      }
      handle = trimmed(answer->handle);
      password = answer->password;
      service = typed.url.empty() ? std::string(kDefaultBlueskyService) : typed.url;
      prefs.set("bluesky_handle", handle);
      prefs.set("bluesky_password", password);
      prefs.set("bluesky_service", service);
      break;
    }
  }
  if (service.empty()) service = std::string(kDefaultBlueskyService);
  // A hand-edited service address gets the same check as a typed one: the
  // app password never crosses the network in the clear.
  auto checked = read_typed_instance_url(service);
  if (!checked.refusal.empty()) {
    speak(checked.refusal, false);
    cancel();
  }
  service = mastodon_request_base(checked.url);

  auto client = std::make_shared<bluesky::XrpcClient>(service, context.http);
  nlohmann::json me_record;
  try {
    auto session = client->create_session(handle, password);
    me_record = read_own_profile(*client, session);
  } catch (const bluesky::XrpcError& e) {
    // Only a definite refusal forgets the app password (the handle stays
    // for the next try); a rate limit or a server fault keeps both.
    if (is_refused_login(e)) prefs.set("bluesky_password", "");
    speak(std::string("Error logging into Bluesky: ") + e.what(), false);
    cancel();
  } catch (const std::exception& e) {
    speak(std::string("Error connecting to Bluesky: ") + e.what(), false);
    cancel();
  }
  UserPtr me = bluesky::bluesky_profile_to_universal(&me_record);
  QLOG_INFO(log(), "Account {} signed in to {} as {}", context.index, service, me ? me->acct : std::string());

  return SignedIn{NetworkClient(std::move(client)), std::move(me), std::move(me_record), 300, "public"};
}

}  // namespace quelto
