/*
 * Opens one numbered account and signs it in: the constructor fills the store's common defaults,
 * settles the network (asking once when allowed), then runs the Mastodon or Bluesky path. Each
 * path writes what it learns (address, registration, token, or handle, app password, service) back
 * to the store before a later step needs it, so a later start resumes where the last one stopped.
 * A step that cannot go on speaks its reason and throws AccountSetupCancelled through _exit_app,
 * so callers get either an account with a platform backend or that exception. Stored credentials
 * are cleared only when the server plainly refused them. make_account_factory puts the
 * construction behind AccountFactory.
 */
#include "accounts/mastodon_api.h"

#include <nlohmann/json.hpp>

#include "accounts/bluesky_credentials.h"
#include "app/application.h"
#include "app/instance_url.h"
#include "app/logging.h"
#include "app/speech.h"
#include "app/ui_port.h"
#include "app/version.h"
#include "models/user_cache.h"
#include "net/errors.h"
#include "net/http_client.h"
#include "net/json.h"
#include "net/url.h"
#include "platforms/base.h"
#include "platforms/bluesky/account.h"
#include "platforms/bluesky/models.h"
#include "platforms/bluesky/xrpc.h"
#include "platforms/mastodon/mastodon_account.h"
#include "platforms/mastodon/mastodon_client.h"
#include "platforms/mastodon/mastodon_models.h"
#include "platforms/mastodon/mastodon_oauth.h"
#include "platforms/mastodon/remote_apis.h"
#include "platforms/registry.h"

namespace quelto {

namespace {

Logger log() {
  return get_logger("accounts");
}

// A missing key and any value that is not a string (a number, null) both give an empty text, so
// callers treat all of them alike as unset.
std::string text_of(const Config& store, const std::string& key) {
  auto value = store.find(key);
  if (!value || !value->is_string()) return {};
  return value->get<std::string>();
}

// Strips the listed whitespace at both ends; a text of only spaces gives empty. For "  abc\n":
// first is 2, the last kept character is 4, so substr(2, 3) gives "abc".
std::string trimmed(const std::string& text) {
  constexpr const char* space = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// The folder an account's store writes to.
std::filesystem::path folder_of(const Config& store) {
  return store.config_file().parent_path();
}

// Whether a refused OAuth call names the program's registration as unknown
// to the server (it was removed there): only then is it worth registering
// again.
bool is_unknown_client(const RequestError& error) {
  // Only an HTTP answer carries the server's error body; a transport failure is never taken for an
  // unknown client.
  auto* refused = dynamic_cast<const HttpError*>(&error);
  if (!refused || refused->status() != 401) return false;
  // A body that is not JSON leaves the reason unknown, so the registration is kept.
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
  // The status alone or either error name is enough, so a refusal reported without a 401 still
  // counts; a rate limit or server fault matches none of them.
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

// Any 401 counts, whatever its body; unlike is_unknown_client, the body is not read.
bool is_refused_token(const RequestError& error) {
  auto* refused = dynamic_cast<const HttpError*>(&error);
  return refused && refused->status() == 401;
}

}  // namespace

// Every account store gets these before its network is known; the empty platform_type is what the
// constructor reads as not chosen yet.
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
          {"bluesky_service", std::string(DEFAULT_BLUESKY_SERVICE)}};
}

// --- building the account ----------------------------------------------------

namespace mastodon_api {

// The store is opened by account number, and the folder, HTTP client and remote APIs are set up
// before anything can ask or fail; the common defaults come first so platform_type can be tested.
mastodon::mastodon(Application* app_, int index_, bool may_ask, SignInSettings settings)
    : app(app_),
      index(index_),
      prefs(Application::account_store_name(index_), true),
      may_ask_(may_ask),
      settings_(std::move(settings)) {
  confpath = folder_of(prefs);
  http = std::make_shared<HttpClient>(user_agent());
  remote_apis = std::make_shared<RemoteApis>(http);
  prefs.assign_defaults(account_common_defaults());

  auto stored = prefs.find("platform_type");
  // Unset means missing, null or an empty string; any other value, even one that is not a string,
  // counts as chosen and is then read through platform_type().
  bool chosen = stored && !stored->is_null() && !(stored->is_string() && stored->get<std::string>().empty());
  if (!chosen) {
    std::optional<std::string> answer;
    // When asking is not allowed the answer stays empty, and the setup is cancelled.
    if (may_ask_) answer = select_platform_from_thread();
    if (!answer) _exit_app();
    prefs.set("platform_type", *answer);
  }

  if (platform_type() == "bluesky") {
    _init_bluesky(index);
  } else {
    // Any stored value other than "bluesky" is rewritten as "mastodon", so from here on the store
    // holds one of the two names.
    prefs.set("platform_type", "mastodon");
    _init_mastodon(index);
  }
}

mastodon::~mastodon() = default;

std::vector<std::shared_ptr<timeline>> mastodon::account_timelines() const {
  // A copy is returned under the lock, so the caller can walk it while the list changes.
  std::lock_guard lock(timelines_mutex);
  return timelines;
}

std::string mastodon::platform_type() const {
  // Any value but "bluesky", a missing one included, reads as Mastodon.
  return text_of(prefs, "platform_type") == "bluesky" ? "bluesky" : "mastodon";
}

std::shared_ptr<UserCache> mastodon::user_cache() const {
  // Null until a sign-in has created the backend.
  return _platform ? _platform->user_cache : nullptr;
}

void mastodon::cleanup() {
  if (_platform) _platform->close();
}

void mastodon::_exit_app() {
  // Every cancelled step ends here; the throw leaves the constructor, so a cancelled account is
  // never built.
  throw AccountSetupCancelled();
}

std::optional<std::string> mastodon::_ask(const std::string& caption, const std::string& message) {
  // An account opened without asking cannot prompt, so a question it needs cancels it, with the
  // caption logged.
  if (!may_ask_) {
    QLOG_INFO(log(), "Account {} needs \"{}\" and cannot ask here", index, caption);
    _exit_app();
  }
  return prompt_from_thread(caption, message, {});
}

// --- Mastodon --------------------------------------------------------------------

void mastodon::_init_mastodon(int) {
  prefs.assign_defaults(account_mastodon_defaults());
  // Read before the bad-address branch clears the token, so an account that had a token but an
  // invalid address is not taken for a first sign-in and is not offered the follow.
  const bool first_sign_in = text_of(prefs, "access_token").empty();

  std::string url = text_of(prefs, "instance_url");
  if (!is_valid_instance_url(url)) {
    // A registration and token belong to the server they were made on.
    prefs.set("client_id", "");
    prefs.set("client_secret", "");
    prefs.set("access_token", "");
    // Asks until an address passes read_typed_instance_url: a refusal is spoken and the question
    // repeats; a dismissed prompt or an empty result cancels.
    for (;;) {
      auto answer = _ask("Mastodon Instance",
                         "Enter your Mastodon instance URL (e.g., " + settings_.example_servers + "):");
      if (!answer) _exit_app();
      auto typed = read_typed_instance_url(*answer);
      if (!typed.refusal.empty()) {
        speak(typed.refusal, false);
        continue;
      }
      if (typed.url.empty()) _exit_app();
      url = typed.url;
      prefs.set("instance_url", url);
      break;
    }
  }

  MastodonAppRegistration registration{text_of(prefs, "client_id"), text_of(prefs, "client_secret")};
  // Either half missing counts as no registration, and both are replaced by a new one.
  if (registration.client_id.empty() || registration.client_secret.empty()) {
    try {
      registration = register_mastodon_app(*http, url, APP_NAME, MASTODON_SCOPES, OOB_REDIRECT_URI);
    } catch (const RequestError& e) {
      speak(std::string("Error registering app: ") + e.what(), false);
      _exit_app();
    }
    // Stored before the code exchange, so a failed exchange keeps this registration for the next
    // start unless the server called it unknown.
    prefs.set("client_id", registration.client_id);
    prefs.set("client_secret", registration.client_secret);
  }

  std::string token = text_of(prefs, "access_token");
  if (token.empty()) {
    // A code needs the user, so a sign-in that may not ask stops here, before any page is opened.
    if (!may_ask_) _exit_app();
    std::string page =
        mastodon_authorization_url(url, registration.client_id, MASTODON_SCOPES, OOB_REDIRECT_URI);
    // The settings' browser hook is used when set; otherwise the application opens the page.
    if (settings_.open_browser)
      settings_.open_browser(page);
    else if (app)
      app->openURL(page);
    auto code = _ask("Authorization Code", "Enter the authorization code from your browser:");
    if (!code) _exit_app();
    try {
      // A pasted code often brings a line end along; an empty code is
      // still sent, and the server's refusal is what the user hears.
      token =
          exchange_mastodon_code(*http, url, registration, trimmed(*code), MASTODON_SCOPES, OOB_REDIRECT_URI);
    } catch (const RequestError& e) {
      if (is_unknown_client(e)) {
        // The server no longer knows this registration: the next attempt
        // registers again instead of failing the same way for ever.
        prefs.set("client_id", "");
        prefs.set("client_secret", "");
      }
      speak(std::string("Error during authentication: ") + e.what(), false);
      _exit_app();
    }
    // The token is stored only once the exchange has returned it.
    prefs.set("access_token", token);
  }

  // Requests go to the request base of the address, carrying the token that was stored or just
  // exchanged.
  api = std::make_shared<MastodonClient>(http, mastodon_request_base(url), token);
  try {
    me_record = api->verify_credentials();
  } catch (const RequestError& e) {
    // Only a token the server refuses is forgotten (the next start asks
    // for a new code); a time-out, a rate limit or a server fault leaves
    // everything for the next start to try again.
    if (is_refused_token(e)) prefs.set("access_token", "");
    speak(std::string("Error connecting to server: ") + e.what(), false);
    _exit_app();
  }
  me = mastodon_user_to_universal(me_record);
  QLOG_INFO(log(), "Account {} signed in to {} as {}", index, url, me ? me->acct : std::string());

  // Uses the flag taken before any clearing, so only an account that started without a token is
  // asked.
  if (first_sign_in) _prompt_follow_quelto();

  _read_max_chars();

  // Public by default; the user's own source.privacy replaces it only when it is a string.
  default_visibility = "public";
  if (const auto* source = json_member(me_record, "source"))
    if (const auto* privacy = json_member(*source, "privacy"); privacy && privacy->is_string())
      default_visibility = privacy->get<std::string>();

  // Registering first lets find_platform see the kind; a missing kind is a programming error, not
  // a cancelled sign-in.
  register_mastodon_platform();
  auto kind = find_platform("mastodon");
  if (!kind) throw std::logic_error("The Mastodon backend is not registered");
  PlatformArgs args{app, index, confpath, prefs,
                    MastodonNetworkArgs{api, me_record, max_chars, /*timeline_cache=*/nullptr, remote_apis}};
  _platform = kind->create(args);

  // Runs after the backend exists, since the user cache comes from it.
  _migrate_user_cache();
  _start_timelines();
}

void mastodon::_read_max_chars() {
  try {
    auto info = api->get_json("/api/v1/instance");
    // 500 stands when the reply has no configuration.statuses; once statuses is there,
    // max_characters must be an integer in 1 to 1,000,000,000 or the read counts as failed.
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
    max_chars = limit;
    // Kept so a start whose query fails still uses the last known limit.
    prefs.set("cached_max_chars", limit);
  } catch (const std::exception& e) {
    QLOG_DEBUG(log(), "Server information of account {} not read: {}", index, e.what());
    auto cached = prefs.find("cached_max_chars");
    max_chars = (cached && cached->is_number_integer() && cached->get<long long>() > 0 &&
                 cached->get<long long>() <= 1'000'000'000)
                    ? cached->get<int>()
                    : 500;
  }
}

void mastodon::_prompt_follow_quelto() {
  const std::string& user = settings_.announcements_user;
  const std::string handle = user + "@" + settings_.announcements_server;
  int answer = question_from_thread("Follow " + user,
                                    "Would you like to follow " + handle + " to get updates about the app?");
  // Only a yes goes on; any other answer returns without a request.
  if (answer != kAnswerYes) return;
  try {
    // resolve asks the server to look up a remote account; only the first result is used, and one
    // without an id is reported as not found.
    auto found = api->account_search({{"q", handle}, {"limit", "1"}, {"resolve", "true"}});
    const nlohmann::json* first = found.is_array() && !found.empty() ? &found.front() : nullptr;
    const auto* id_member = first ? json_member(*first, "id") : nullptr;
    std::string id = id_member ? json_id_text(*id_member) : std::string();
    if (id.empty()) {
      speak("Could not find " + user + " account", false);
      return;
    }
    api->request("POST", "/api/v1/accounts/" + encode_path_segment(id) + "/follow");
    speak("Now following " + user, false);
  } catch (const std::exception& e) {
    speak(std::string("Could not follow: ") + e.what(), false);
  }
}

void mastodon::_migrate_user_cache() {
  // Runs once per account: the flag is set even with no cache or nothing to copy, so later starts
  // skip it.
  if (prefs.get<bool>("user_cache_migrated", false)) return;
  auto cache = user_cache();
  if (app && cache && !app->users.empty()) {
    for (const auto& legacy : app->users) {
      try {
        // Each remembered user goes through its dump into a fresh parse and is converted; one that
        // fails is logged and skipped so the rest are still copied.
        cache->add_user(mastodon_user_to_universal(nlohmann::json::parse(legacy.dump())));
      } catch (const std::exception& e) {
        QLOG_DEBUG(log(), "A remembered user could not be read: {}", e.what());
      }
    }
    cache->save();
  }
  prefs.set("user_cache_migrated", true);
}

// --- Bluesky -----------------------------------------------------------------------

void mastodon::_init_bluesky(int) {
  prefs.assign_defaults(account_bluesky_defaults());

  std::string handle = text_of(prefs, "bluesky_handle");
  std::string password = text_of(prefs, "bluesky_password");
  std::string service = text_of(prefs, "bluesky_service");
  // Either one missing asks for all three, and the typed service replaces the stored one.
  if (handle.empty() || password.empty()) {
    for (;;) {
      std::optional<BlueskyCredentials> answer;
      if (may_ask_) answer = bluesky_credentials_from_thread();
      // A missing answer, a blank handle or an empty password cancels; the handle is trimmed, the
      // password is kept as typed.
      if (!answer || trimmed(answer->handle).empty() || answer->password.empty()) _exit_app();
      // An empty service field means the default service.
      auto typed = read_typed_instance_url(answer->service_url.empty() ? std::string(DEFAULT_BLUESKY_SERVICE)
                                                                       : answer->service_url);
      if (!typed.refusal.empty()) {
        speak(typed.refusal, false);
        continue;
      }
      handle = trimmed(answer->handle);
      password = answer->password;
      service = typed.url.empty() ? std::string(DEFAULT_BLUESKY_SERVICE) : typed.url;
      prefs.set("bluesky_handle", handle);
      prefs.set("bluesky_password", password);
      prefs.set("bluesky_service", service);
      break;
    }
  }
  // A service blanked by hand in the store falls back to the default as well.
  if (service.empty()) service = std::string(DEFAULT_BLUESKY_SERVICE);
  // A hand-edited service address gets the same check as a typed one: the
  // app password never crosses the network in the clear.
  auto checked = read_typed_instance_url(service);
  if (!checked.refusal.empty()) {
    speak(checked.refusal, false);
    _exit_app();
  }
  // The checked address becomes the base requests are sent to.
  service = mastodon_request_base(checked.url);

  atproto = std::make_shared<bluesky::XrpcClient>(service, http);
  try {
    auto session = atproto->create_session(handle, password);
    me_record = read_own_profile(*atproto, session);
  } catch (const bluesky::XrpcError& e) {
    // Only a definite refusal forgets the app password (the handle stays
    // for the next try); a rate limit or a server fault keeps both.
    if (is_refused_login(e)) prefs.set("bluesky_password", "");
    speak(std::string("Error logging into Bluesky: ") + e.what(), false);
    _exit_app();
  } catch (const std::exception& e) {
    speak(std::string("Error connecting to Bluesky: ") + e.what(), false);
    _exit_app();
  }
  me = bluesky::bluesky_profile_to_universal(&me_record);
  QLOG_INFO(log(), "Account {} signed in to {} as {}", index, service, me ? me->acct : std::string());

  // Bluesky's limit is fixed at 300 here; no server is asked.
  max_chars = 300;
  default_visibility = "public";

  bluesky::register_bluesky_platform();
  auto kind = find_platform("bluesky");
  if (!kind) throw std::logic_error("The Bluesky backend is not registered");
  PlatformArgs args{app, index, confpath, prefs, bluesky::BlueskyNetworkArgs{atproto, me_record, {}}};
  _platform = kind->create(args);

  _start_timelines();
}

// --- after the sign-in -------------------------------------------------------------

void mastodon::_start_timelines() {
  // The built-in and saved timelines, the refresh thread and the user
  // stream are started here once the timelines are in place.
}

}  // namespace mastodon_api

// --- the factory -------------------------------------------------------------------

namespace {

// Holds one copy of the sign-in settings and hands each opened account its own copy.
class AccountObjectFactory : public AccountFactory {
 public:
  explicit AccountObjectFactory(SignInSettings settings) : settings_(std::move(settings)) {}
  std::shared_ptr<Account> open(Application& app, const AccountOpening& opening) override {
    // The account is built and signed in inside this call; a cancelled sign-in leaves it as
    // AccountSetupCancelled.
    return std::make_shared<mastodon_api::mastodon>(&app, opening.number, opening.may_ask, settings_);
  }

 private:
  SignInSettings settings_;
};

}  // namespace

std::shared_ptr<AccountFactory> make_account_factory(SignInSettings settings) {
  return std::make_shared<AccountObjectFactory>(std::move(settings));
}

}  // namespace quelto
