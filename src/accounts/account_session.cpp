#include "accounts/account_session.h"

#include <algorithm>
#include <condition_variable>
#include <nlohmann/json.hpp>

#include "accounts/account_timelines.h"
#include "accounts/backend_error_report.h"
#include "accounts/bluesky_credentials.h"
#include "accounts/streaming.h"
#include "accounts/timeline.h"
#include "accounts/timeline_openers.h"
#include "app/application.h"
#include "app/instance_url.h"
#include "app/ui_port.h"
#include "base/logging.h"
#include "base/speech.h"
#include "base/version.h"
#include "cache/timeline_cache.h"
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

std::string text_of(const Config& store, const std::string& key) {
  auto value = store.find(key);
  if (!value || !value->is_string()) return {};
  return value->get<std::string>();
}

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
          {"bluesky_service", std::string(DEFAULT_BLUESKY_SERVICE)}};
}

// --- building the account ----------------------------------------------------

AccountSession::AccountSession(Application* app_, int index_, bool may_ask, SignInSettings settings)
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
  bool chosen = stored && !stored->is_null() && !(stored->is_string() && stored->get<std::string>().empty());
  if (!chosen) {
    std::optional<std::string> answer;
    if (may_ask_) answer = select_platform_from_thread();
    if (!answer) _exit_app();
    prefs.set("platform_type", *answer);
  }

  if (platform_type() == "bluesky") {
    _init_bluesky(index);
  } else {
    prefs.set("platform_type", "mastodon");
    _init_mastodon(index);
  }
}

AccountSession::~AccountSession() {
  shutdown();
}

std::vector<std::shared_ptr<timeline>> AccountSession::account_timelines() const {
  std::lock_guard lock(timelines_mutex);
  return timelines;
}

std::string AccountSession::platform_type() const {
  return text_of(prefs, "platform_type") == "bluesky" ? "bluesky" : "mastodon";
}

std::shared_ptr<UserCache> AccountSession::user_cache() const {
  return _platform ? _platform->user_cache : nullptr;
}

void AccountSession::cleanup() {
  shutdown();
  if (_platform) _platform->close();
  if (_timeline_cache) _timeline_cache->close();
}

void AccountSession::_exit_app() {
  throw AccountSetupCancelled();
}

std::optional<std::string> AccountSession::_ask(const std::string& caption, const std::string& message) {
  if (!may_ask_) {
    QLOG_INFO(log(), "Account {} needs \"{}\" and cannot ask here", index, caption);
    _exit_app();
  }
  return prompt_from_thread(caption, message, {});
}

// --- Mastodon --------------------------------------------------------------------

void AccountSession::_init_mastodon(int) {
  prefs.assign_defaults(account_mastodon_defaults());
  const bool first_sign_in = text_of(prefs, "access_token").empty();

  std::string url = text_of(prefs, "instance_url");
  if (!is_valid_instance_url(url)) {
    // A registration and token belong to the server they were made on.
    prefs.set("client_id", "");
    prefs.set("client_secret", "");
    prefs.set("access_token", "");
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
  if (registration.client_id.empty() || registration.client_secret.empty()) {
    try {
      registration = register_mastodon_app(*http, url, APP_NAME, MASTODON_SCOPES, OOB_REDIRECT_URI);
    } catch (const RequestError& e) {
      speak(std::string("Error registering app: ") + e.what(), false);
      _exit_app();
    }
    prefs.set("client_id", registration.client_id);
    prefs.set("client_secret", registration.client_secret);
  }

  std::string token = text_of(prefs, "access_token");
  if (token.empty()) {
    if (!may_ask_) _exit_app();
    std::string page =
        mastodon_authorization_url(url, registration.client_id, MASTODON_SCOPES, OOB_REDIRECT_URI);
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
    prefs.set("access_token", token);
  }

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

  if (first_sign_in) _prompt_follow_quelto();

  _read_max_chars();

  default_visibility = "public";
  if (const auto* source = json_member(me_record, "source"))
    if (const auto* privacy = json_member(*source, "privacy"); privacy && privacy->is_string())
      default_visibility = privacy->get<std::string>();

  register_mastodon_platform();
  auto kind = find_platform("mastodon");
  if (!kind) throw std::logic_error("The Mastodon backend is not registered");
  PlatformArgs args{app, index, confpath, prefs,
                    MastodonNetworkArgs{api, me_record, max_chars, /*timeline_cache=*/nullptr, remote_apis}};
  _platform = kind->create(args);

  _migrate_user_cache();
  _start_timelines();
}

void AccountSession::_read_max_chars() {
  try {
    auto info = api->get_json("/api/v1/instance");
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

void AccountSession::_prompt_follow_quelto() {
  const std::string& user = settings_.announcements_user;
  const std::string handle = user + "@" + settings_.announcements_server;
  int answer = question_from_thread("Follow " + user,
                                    "Would you like to follow " + handle + " to get updates about the app?");
  if (answer != kAnswerYes) return;
  try {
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

void AccountSession::_migrate_user_cache() {
  if (prefs.get<bool>("user_cache_migrated", false)) return;
  auto cache = user_cache();
  if (app && cache && !app->users.empty()) {
    for (const auto& legacy : app->users) {
      try {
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

void AccountSession::_init_bluesky(int) {
  prefs.assign_defaults(account_bluesky_defaults());

  std::string handle = text_of(prefs, "bluesky_handle");
  std::string password = text_of(prefs, "bluesky_password");
  std::string service = text_of(prefs, "bluesky_service");
  if (handle.empty() || password.empty()) {
    for (;;) {
      std::optional<BlueskyCredentials> answer;
      if (may_ask_) answer = bluesky_credentials_from_thread();
      if (!answer || trimmed(answer->handle).empty() || answer->password.empty()) _exit_app();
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
  if (service.empty()) service = std::string(DEFAULT_BLUESKY_SERVICE);
  // A hand-edited service address gets the same check as a typed one: the
  // app password never crosses the network in the clear.
  auto checked = read_typed_instance_url(service);
  if (!checked.refusal.empty()) {
    speak(checked.refusal, false);
    _exit_app();
  }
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

  max_chars = 300;
  default_visibility = "public";

  bluesky::register_bluesky_platform();
  auto kind = find_platform("bluesky");
  if (!kind) throw std::logic_error("The Bluesky backend is not registered");
  PlatformArgs args{app, index, confpath, prefs,
                    bluesky::BlueskyNetworkArgs{atproto, me_record, application_error_report(app)}};
  _platform = kind->create(args);

  _start_timelines();
}

// --- after the sign-in -------------------------------------------------------------

namespace {

std::string member_text(const ojson& entry, const char* member) {
  if (!entry.is_object()) return {};
  auto it = entry.find(member);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string replace_all_of(std::string text, const std::string& what) {
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what))
    text.erase(at, what.size());
  return text;
}

// What the set-up does with one saved entry.
enum class Restore { built, skipped, dropped };

}  // namespace

std::vector<std::shared_ptr<timeline>> AccountSession::timelines_snapshot() {
  std::lock_guard lock(timelines_mutex);
  return timelines;
}

std::vector<std::shared_ptr<timeline>> AccountSession::list_timelines(bool hidden) {
  std::vector<std::shared_ptr<timeline>> out;
  for (auto& tl : timelines_snapshot())
    if (tl && tl->hide == hidden) out.push_back(tl);
  return out;
}

std::shared_ptr<timeline> AccountSession::get_timeline_by_type(const std::string& type) {
  for (auto& tl : timelines_snapshot())
    if (tl && tl->type == type) return tl;
  return nullptr;
}

bool AccountSession::is_current_account() const {
  if (!app) return false;
  std::lock_guard lock(app->accounts_mutex);
  return app->currentAccount.get() == static_cast<const Account*>(this);
}

void AccountSession::add_timeline(const std::shared_ptr<timeline>& tl) {
  if (!tl) return;
  std::lock_guard lock(timelines_mutex);
  timelines.push_back(tl);
}

void AccountSession::remove_timeline(const std::shared_ptr<timeline>& tl, bool forget_record) {
  if (!tl) return;
  {
    std::lock_guard lock(timelines_mutex);
    auto at = std::find(timelines.begin(), timelines.end(), tl);
    if (at != timelines.end()) timelines.erase(at);
    if (currentTimeline == tl) currentTimeline = nullptr;
    retired_.push_back(tl);
  }
  tl->stop_stream();
  tl->stop();
  const std::string list = saved_list_of(*tl);
  if (forget_record && !list.empty()) {
    bool changed = false;
    prefs.edit(list, [&](ojson& entries) {
      if (!entries.is_array()) return;
      for (auto it = entries.begin(); it != entries.end(); ++it)
        if (is_record_of(*tl, *it)) {
          entries.erase(it);
          changed = true;
          return;
        }
    });
    if (changed) prefs.save();
  }
}

std::shared_ptr<timeline> AccountSession::_build_timeline(const std::string& name, const std::string& type,
                                                          ojson data, UserPtr user, bool silent) {
  auto tl = timeline::create(host_, name, type, std::move(data), std::move(user), nullptr, silent);
  add_timeline(tl);
  return tl;
}

void AccountSession::_start_timelines() {
  host_ = std::make_shared<AccountTimelineHost>(*this, _platform);
  if (app && app->prefs && app->prefs->get<bool>("timeline_cache_enabled", true)) {
    _timeline_cache = std::make_shared<TimelineCache>(confpath, me ? me->id : std::string());
    host_->set_timeline_cache(_timeline_cache);
  }
  try {
    _create_builtin_timelines();
    _restore_saved_timelines();
    // A stream already started by a timeline served from the cache keeps
    // running; otherwise nothing of a stream exists yet.
    if (platform_type() == "bluesky" || !stream_running_) {
      std::lock_guard lock(_stream_lock);
      if (!stream_running_) {
        stream_listener.reset();
        _stream_started = false;
      }
    }
    _finish_timeline_init();
  } catch (...) {
    // The constructor does not finish, so no destructor will stop what
    // was started.
    shutdown();
    throw;
  }
}

void AccountSession::_create_builtin_timelines() {
  const bool sky = platform_type() == "bluesky";
  std::vector<std::string> defaults = {"home", "notifications", "mentions", "conversations", "sent"};
  if (sky) defaults = {"home", "notifications", "mentions", "sent"};

  std::vector<std::string> order;
  bool stored_used = false;
  if (auto stored = prefs.find("timeline_order"); stored && stored->is_array() && !stored->empty()) {
    stored_used = true;
    for (const auto& key : *stored)
      if (key.is_string()) order.push_back(key.get<std::string>());
  }
  if (!stored_used) order = defaults;
  std::vector<std::string> appended;
  for (const auto& key : defaults)
    if (std::find(order.begin(), order.end(), key) == order.end()) {
      order.push_back(key);
      appended.push_back(key);
    }
  if (stored_used && !appended.empty())
    prefs.edit("timeline_order", [&](ojson& list) {
      for (const auto& key : appended) list.push_back(key);
    });

  for (const auto& key : order) {
    if (key == "home")
      add_timeline(add(host_, "Home", "home"));
    else if (key == "notifications")
      add_timeline(add(host_, "Notifications", "notifications"));
    else if (key == "mentions")
      add_timeline(add(host_, "Mentions", "mentions"));
    else if (key == "conversations" && !sky)
      add_timeline(add(host_, "Conversations", "conversations"));
    else if (key == "sent")
      add_timeline(add(host_, "Sent", "user", me ? ojson(me->acct) : ojson(nullptr), me));
  }
}

void AccountSession::_restore_saved_timelines() {
  const bool sky = platform_type() == "bluesky";
  auto restore = [&](const std::string& key, const std::function<Restore(const ojson&)>& make) {
    auto stored = prefs.find(key);
    if (!stored || !stored->is_array()) return;
    const ojson copy = *stored;
    std::vector<ojson> dropped;
    for (const auto& entry : copy) {
      Restore outcome = Restore::dropped;
      try {
        outcome = make(entry);
      } catch (const std::exception& e) {
        QLOG_INFO(log(), "A saved timeline of account {} could not be opened: {}", index, e.what());
      }
      if (outcome == Restore::dropped) dropped.push_back(entry);
    }
    if (dropped.empty()) return;
    prefs.edit(key, [&](ojson& list) {
      if (!list.is_array()) return;
      for (const auto& gone : dropped) {
        auto at = std::find(list.begin(), list.end(), gone);
        if (at != list.end()) list.erase(at);
      }
    });
  };

  restore("user_timelines", [&](const ojson& entry) {
    if (entry.is_string()) {
      const std::string name = entry.get<std::string>();
      if (name.empty()) return Restore::dropped;
      _build_timeline(name + "'s Timeline", "user", entry, nullptr, true);
      return Restore::built;
    }
    const std::string username = member_text(entry, "username");
    if (username.empty()) return Restore::dropped;
    auto label = user_filter_label(member_text(entry, "filter"), false);
    _build_timeline(username + (label ? "'s " + *label : std::string("'s Timeline")), "user", entry, nullptr,
                    true);
    return Restore::built;
  });
  if (!sky)
    restore("list_timelines", [&](const ojson& entry) {
      if (!entry.is_object() || !entry.contains("id")) return Restore::dropped;
      const ojson& id = entry["id"];
      if (!id.is_string() && !id.is_number_integer()) return Restore::dropped;
      std::string title = entry.contains("name") && entry["name"].is_string()
                              ? entry["name"].get<std::string>()
                              : std::string("List");
      _build_timeline(title + " List", "list", id.is_string() ? id : ojson(id.dump()), nullptr, true);
      return Restore::built;
    });
  restore("search_timelines", [&](const ojson& entry) {
    if (!entry.is_string()) return Restore::dropped;
    _build_timeline(entry.get<std::string>() + " Search", "search", entry, nullptr, true);
    return Restore::built;
  });
  restore("custom_timelines", [&](const ojson& entry) {
    if (!entry.is_object()) return Restore::dropped;
    const std::string type = member_text(entry, "type");
    static const std::vector<std::string> mastodon_types = {"local", "federated", "favourites", "bookmarks"};
    static const std::vector<std::string> bluesky_types = {"feed", "favourites", "bookmarks"};
    const auto& allowed = sky ? bluesky_types : mastodon_types;
    if (std::find(allowed.begin(), allowed.end(), type) == allowed.end()) return Restore::skipped;
    std::string name = member_text(entry, "name");
    if (name.empty()) {
      if (sky && type == "feed") {
        name = "Feed";
      } else {
        name = type;
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      }
    }
    ojson id = entry.contains("id") ? entry["id"] : ojson(nullptr);
    _build_timeline(name, type, id, nullptr, true);
    return Restore::built;
  });
  if (sky) return;
  restore("instance_timelines", [&](const ojson& entry) {
    if (!entry.is_object()) return Restore::dropped;
    const std::string url = member_text(entry, "url");
    if (url.empty()) return Restore::skipped;
    std::string name = member_text(entry, "name");
    if (name.empty()) name = url + " Local";
    _build_timeline(name, "instance", url, nullptr, true);
    return Restore::built;
  });
  restore("remote_user_timelines", [&](const ojson& entry) {
    if (!entry.is_object()) return Restore::dropped;
    const std::string url = member_text(entry, "url");
    const std::string username = member_text(entry, "username");
    if (url.empty() || username.empty()) return Restore::skipped;
    const std::string filter = member_text(entry, "filter");
    std::string name = member_text(entry, "name");
    if (name.empty()) {
      name = "@" + username + "@" + replace_all_of(url, "https://");
      if (auto label = user_filter_label(filter, true)) name += "'s " + *label;
    }
    ojson data = {{"url", url}, {"username", username}};
    if (!filter.empty()) data["filter"] = filter;
    _build_timeline(name, "remote_user", std::move(data), nullptr, true);
    return Restore::built;
  });
}

void AccountSession::_finish_timeline_init() {
  std::weak_ptr<AccountTimelineHost> weak = host_;
  // The application makes the first account current once it is built, so
  // whether this one is current is asked when the call runs.
  ui().call_after([weak] {
    auto host = weak.lock();
    auto* account = host ? host->owner() : nullptr;
    if (!account || !account->is_current_account()) return;
    std::string shown = account->me ? account->me->acct : std::string();
    ui().set_window_title(shown + " - " + APP_NAME + " " + APP_VERSION);
    ui().refresh_timelines(true);
  });
  {
    std::lock_guard lock(_initial_loads_lock);
    int pending = 0;
    for (auto& tl : timelines_snapshot())
      if (tl && !tl->hide && tl->initial) ++pending;
    _pending_initial_loads = pending;
  }
  refresh_thread_ = std::jthread([this](std::stop_token stop) { timelineThread(stop); });
}

void AccountSession::_on_timeline_initial_load_complete(timeline&) {
  bool start = false;
  {
    std::lock_guard lock(_initial_loads_lock);
    --_pending_initial_loads;
    start = _pending_initial_loads <= 0;
  }
  if (start && app && app->prefs && app->prefs->get<bool>("streaming", false)) start_stream();
}

void AccountSession::start_stream() {
  if (platform_type() == "bluesky" || shut_down_) return;
  std::lock_guard lock(_stream_lock);
  if (_stream_started || stream_running_) return;
  _stream_started = true;
  stream_running_ = true;
  stream_thread_ = std::jthread([this](std::stop_token stop) {
    try {
      _run_stream(stop);
    } catch (const std::exception& e) {
      QLOG_ERROR(log(), "The user stream of account {} ended: {}", index, e.what());
    }
    stream_running_ = false;
  });
}

void AccountSession::timelineThread(std::stop_token stop) {
  for (;;) {
    const int minutes = app && app->prefs ? std::max(0, app->prefs->get<int>("update_time", 2)) : 2;
    const auto period = std::chrono::milliseconds(std::chrono::minutes(minutes));
    const bool waited =
        settings_.timing.sleep ? settings_.timing.sleep("refresh", period, stop) : wait_or_stop(period, stop);
    if (!waited || stop.stop_requested()) return;
    try {
      refresh_cycle(stop);
    } catch (const std::exception& e) {
      QLOG_ERROR(log(), "Refresh of account {} failed: {}", index, e.what());
    }
  }
}

void AccountSession::refresh_cycle(std::stop_token stop) {
  auto* player = app && app->hooks().play_sound ? &app->hooks().play_sound : nullptr;
  for (auto& tl : timelines_snapshot()) {
    if (stop.stop_requested()) return;
    if (!tl) continue;
    if (tl->type == "list" && api) {
      try {
        std::string id = tl->data.is_string() ? tl->data.get<std::string>() : tl->data.dump();
        auto page = api->list_accounts(id);
        std::vector<std::string> ids;
        for (const auto& member : page.items)
          if (const auto* found = json_member(member, "id")) ids.push_back(json_id_text(*found));
        std::lock_guard lock(tl->_status_lock);
        tl->members = std::move(ids);
      } catch (const std::exception&) {
        // The members stay as they were; posts still come with fetches.
      }
    }
    if (tl->type == "conversation") continue;
    try {
      tl->load();
    } catch (const RequestError& e) {
      if (player) (*player)(this, "error");
      speak(e.what(), false);
    } catch (const std::exception& e) {
      QLOG_WARNING(log(), "Refresh of {} failed: {}", tl->name, e.what());
    }
  }
  if (stop.stop_requested()) return;
  try {
    if (app && app->prefs && app->prefs->get<bool>("streaming", false)) start_stream();
  } catch (const std::exception& e) {
    QLOG_WARNING(log(), "The user stream could not be started: {}", e.what());
  }
  if (app && app->prefs && app->prefs->get<bool>("sync_timeline_position", false))
    for (auto& tl : timelines_snapshot()) try {
        if (tl) tl->sync_position_to_server();
      } catch (const std::exception&) {
      }
  auto cache = user_cache();
  if (!cache) return;
  auto unknown = cache->take_unknown_users();
  if (!unknown.empty() && api) {
    try {
      QueryParams query;
      for (const auto& id : unknown) query.emplace_back("id[]", id);
      auto found = api->get_json("/api/v1/accounts", query);
      if (found.is_array())
        for (const auto& entry : found)
          if (auto user = mastodon_user_to_universal(entry)) cache->add_user(user);
    } catch (const std::exception&) {
      // Those users are not asked for again.
    }
  }
  cache->save();
}

void AccountSession::shutdown() {
  if (shut_down_.exchange(true)) return;
  // First of all, so that no thread below is waited for while it waits on
  // a server that does not answer.
  if (http) http->stop();
  refresh_thread_.request_stop();
  stream_thread_.request_stop();
  std::vector<std::shared_ptr<timeline>> all;
  {
    std::lock_guard lock(timelines_mutex);
    all = timelines;
    all.insert(all.end(), retired_.begin(), retired_.end());
  }
  for (auto& tl : all) {
    tl->stop_stream();
    tl->stop();
  }
  if (refresh_thread_.joinable()) refresh_thread_.join();
  if (stream_thread_.joinable()) stream_thread_.join();
  for (auto& tl : all) {
    tl->join_stream();
    tl->wait_idle();
  }
  {
    std::lock_guard lock(timelines_mutex);
    timelines.clear();
    retired_.clear();
    currentTimeline.reset();
  }
  stream_listener.reset();
  if (host_) host_->detach();
}

void AccountSession::_run_stream(std::stop_token stop) {
  stream_listener = std::make_shared<MastodonStreamListener>(*this);
  run_user_stream(*this, *stream_listener, stop);
}

// --- the factory -------------------------------------------------------------------

namespace {

class AccountObjectFactory : public AccountFactory {
 public:
  explicit AccountObjectFactory(SignInSettings settings) : settings_(std::move(settings)) {}
  std::shared_ptr<Account> open(Application& app, const AccountOpening& opening) override {
    return std::make_shared<AccountSession>(&app, opening.number, opening.may_ask, settings_);
  }

 private:
  SignInSettings settings_;
};

}  // namespace

std::shared_ptr<AccountFactory> make_account_factory(SignInSettings settings) {
  return std::make_shared<AccountObjectFactory>(std::move(settings));
}

}  // namespace quelto
