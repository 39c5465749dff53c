/*
 * Builds one signed-in Mastodon or Bluesky account from a finished sign-in, and later starts and
 * stops its backend, timelines and threads. The constructor only stores the sign-in's results and
 * does no I/O. start() must follow, once: it registers and creates the network's backend, makes
 * the timeline host and optional timeline cache, builds the built-in timelines in their stored
 * order, reopens the saved ones from `prefs`, and starts the refresh thread. The user stream
 * starts later, once the first loads are counted down or on a refresh cycle, and only on Mastodon.
 * shutdown() undoes all of this and runs at most once. open_account() and the factory do
 * construction and start() in that order.
 */
#include "accounts/account_session.h"

#include <algorithm>
#include <condition_variable>
#include <nlohmann/json.hpp>

#include "accounts/account_timelines.h"
#include "accounts/backend_error_report.h"
#include "accounts/streaming.h"
#include "accounts/timeline.h"
#include "accounts/timeline_openers.h"
#include "app/application.h"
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
#include "platforms/mastodon/remote_apis.h"
#include "platforms/registry.h"

namespace quelto {

namespace {

// A fresh lookup of the "accounts" logger on each call.
Logger log() {
  return get_logger("accounts");
}

// The folder an account's store writes to.
std::filesystem::path folder_of(const Config& store) {
  return store.config_file().parent_path();
}

}  // namespace

// --- building the account ----------------------------------------------------

AccountSession::AccountSession(Application* owner, int account_index, Config account_prefs,
                               std::shared_ptr<HttpClient> http_client, SignedIn signed_in,
                               SignInSettings settings)
    : app(owner),
      index(account_index),
      prefs(std::move(account_prefs)),
      http(std::move(http_client)),
      client(std::move(signed_in.client)),
      me(std::move(signed_in.me)),
      me_record(std::move(signed_in.me_record)),
      max_chars(signed_in.max_chars),
      default_visibility(std::move(signed_in.default_visibility)),
      settings_(std::move(settings)) {
  // Throwing here ends construction before `confpath` and `remote_apis` are set, and no destructor
  // runs for a half-built account.
  if (!http) throw std::invalid_argument("An account needs its HTTP client");
  confpath = folder_of(prefs);
  remote_apis = std::make_shared<RemoteApis>(http);
}

AccountSession::~AccountSession() {
  // shutdown() returns at once when it has already run, so cleanup() followed by destruction stops
  // everything only once.
  shutdown();
}

void AccountSession::start() {
  if (started_) throw std::logic_error("The account has started already");
  started_ = true;
  // Each branch registers its backend kind, then finds it again by the network's name. The
  // Mastodon arguments carry no timeline cache, because that cache is only made later, in
  // start_timelines().
  if (client.is_mastodon()) {
    register_mastodon_platform();
    auto kind = find_platform(std::string(network_name(Network::mastodon)));
    if (!kind) throw std::logic_error("The Mastodon backend is not registered");
    PlatformArgs args{app, index, confpath, prefs,
                      MastodonNetworkArgs{client.mastodon(), me_record, max_chars, /*timeline_cache=*/nullptr,
                                          remote_apis}};
    platform = kind->create(args);
    // Runs after `platform` exists, because user_cache() reads the backend's cache and is null
    // before that.
    migrate_user_cache();
  } else {
    bluesky::register_bluesky_platform();
    auto kind = find_platform(std::string(network_name(Network::bluesky)));
    if (!kind) throw std::logic_error("The Bluesky backend is not registered");
    PlatformArgs args{
        app, index, confpath, prefs,
        bluesky::BlueskyNetworkArgs{client.bluesky(), me_record, application_error_report(app)}};
    platform = kind->create(args);
  }
  // The timelines need `platform`: the host they are built with is made from it.
  start_timelines();
}

std::vector<std::shared_ptr<Timeline>> AccountSession::account_timelines() const {
  std::lock_guard lock(timelines_mutex);
  return timelines;
}

std::string AccountSession::platform_type() const {
  return std::string(network_name(network()));
}

std::shared_ptr<UserCache> AccountSession::user_cache() const {
  return platform ? platform->user_cache : nullptr;
}

// shutdown() comes first, so no refresh, stream or timeline worker is still running when the
// backend and the cache are closed.
void AccountSession::cleanup() {
  shutdown();
  if (platform) platform->close();
  if (timeline_cache_) timeline_cache_->close();
}

void AccountSession::migrate_user_cache() {
  // The flag is set even when there is no application, no cache or no legacy user. Because of
  // that, the copy is tried once per account store and never again.
  if (prefs.get<bool>("user_cache_migrated", false)) return;
  auto cache = user_cache();
  if (app && cache && !app->users.empty()) {
    for (const auto& legacy : app->users) {
      try {
        // Each legacy entry is turned into text and parsed again as JSON. An entry that fails is
        // logged and skipped, and the rest are still copied.
        cache->add_user(mastodon_user_to_universal(nlohmann::json::parse(legacy.dump())));
      } catch (const std::exception& e) {
        QLOG_DEBUG(log(), "A remembered user could not be read: {}", e.what());
      }
    }
    cache->save();
  }
  prefs.set("user_cache_migrated", true);
}

// --- after the sign-in -------------------------------------------------------------

namespace {

std::string member_text(const ojson& entry, const char* member) {
  // Gives an empty string when the entry is not an object, or the member is missing or not a
  // string.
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

std::vector<std::shared_ptr<Timeline>> AccountSession::timelines_snapshot() {
  // The copy lets callers walk the timelines without holding `timelines_mutex` while each timeline
  // does its work.
  std::lock_guard lock(timelines_mutex);
  return timelines;
}

std::vector<std::shared_ptr<Timeline>> AccountSession::list_timelines(bool hidden) {
  std::vector<std::shared_ptr<Timeline>> out;
  for (auto& tl : timelines_snapshot())
    if (tl && tl->hide == hidden) out.push_back(tl);
  return out;
}

std::shared_ptr<Timeline> AccountSession::get_timeline_by_type(TimelineType type) {
  for (auto& tl : timelines_snapshot())
    if (tl && tl->type == type) return tl;
  return nullptr;
}

bool AccountSession::is_current_account() const {
  if (!app) return false;
  std::lock_guard lock(app->accounts_mutex);
  // Compares the application's current account with this one, under the application's own accounts
  // lock.
  return app->current_account.get() == static_cast<const Account*>(this);
}

void AccountSession::add_timeline(const std::shared_ptr<Timeline>& tl) {
  // Null is ignored, so `timelines` and `retired_` never hold null. shutdown() relies on this when
  // it calls through every entry without a check.
  if (!tl) return;
  std::lock_guard lock(timelines_mutex);
  timelines.push_back(tl);
}

void AccountSession::remove_timeline(const std::shared_ptr<Timeline>& tl, bool forget_record) {
  if (!tl) return;
  {
    std::lock_guard lock(timelines_mutex);
    auto at = std::find(timelines.begin(), timelines.end(), tl);
    if (at != timelines.end()) timelines.erase(at);
    if (shown_timeline == tl) shown_timeline = nullptr;
    // The timeline stays in `retired_`, so shutdown() still waits for its workers after it has
    // left the list.
    retired_.push_back(tl);
  }
  // The stream and the worker are stopped outside the lock, so these calls never hold
  // `timelines_mutex`.
  tl->stop_stream();
  tl->stop();
  // An empty name means the timeline has no saved record to forget.
  const std::string list = saved_list_of(*tl);
  if (forget_record && !list.empty()) {
    // A plain text entry (a search, a user saved by name) goes once: the
    // same text saved twice was opened twice. A record with fields goes with
    // every copy of it, so the timeline does not come back at the next start.
    const bool first_only = list == "search_timelines" || (list == "user_timelines" && !tl->data.is_object());
    bool changed = false;
    prefs.edit(list, [&](ojson& entries) {
      if (!entries.is_array()) return;
      for (auto it = entries.begin(); it != entries.end();) {
        if (!is_record_of(*tl, *it)) {
          ++it;
          continue;
        }
        it = entries.erase(it);
        changed = true;
        // Leaves the edit after the first matching entry. Otherwise the loop goes on and removes
        // every equal record.
        if (first_only) return;
      }
    });
    // The store is written only when an entry was actually removed.
    if (changed) prefs.save();
  }
}

std::shared_ptr<Timeline> AccountSession::build_timeline(const std::string& name, TimelineType type,
                                                         ojson data, UserPtr user, bool silent) {
  // add_timeline() ignores a null result from create, so a timeline that could not be made is not
  // listed.
  auto tl = Timeline::create(host_, name, type, std::move(data), std::move(user), nullptr, silent);
  add_timeline(tl);
  return tl;
}

void AccountSession::start_timelines() {
  // The host comes first: every timeline built below is created with it.
  host_ = std::make_shared<AccountTimelineHost>(*this, platform);
  if (app && app->prefs && app->prefs->get<bool>("timeline_cache_enabled", true)) {
    // The cache is made only when the application's "timeline_cache_enabled" preference is on (the
    // default). It is keyed by the account folder and the signed-in user's id, or by an empty id
    // when there is no user.
    timeline_cache_ = std::make_shared<TimelineCache>(confpath, me ? me->id : std::string());
    host_->set_timeline_cache(timeline_cache_);
  }
  try {
    // Built-in timelines come first, so the restored ones follow them in list order.
    create_builtin_timelines();
    restore_saved_timelines();
    // A stream already started by a timeline served from the cache keeps
    // running; otherwise nothing of a stream exists yet.
    if (client.is_bluesky() || !stream_running_) {
      std::lock_guard lock(stream_lock);
      // Checked again under the lock, since a stream could start between the two checks. Clearing
      // `stream_started` lets start_stream() start one later.
      if (!stream_running_) {
        stream_listener.reset();
        stream_started = false;
      }
    }
    finish_timeline_init();
  } catch (...) {
    // The constructor does not finish, so no destructor will stop what
    // was started.
    shutdown();
    throw;
  }
}

void AccountSession::create_builtin_timelines() {
  const bool sky = client.is_bluesky();
  // Bluesky has no conversations timeline, so its defaults leave that key out.
  std::vector<std::string> defaults = {"home", "notifications", "mentions", "conversations", "sent"};
  if (sky) defaults = {"home", "notifications", "mentions", "sent"};

  std::vector<std::string> order;
  bool stored_used = false;
  // A missing or empty stored order falls back to the defaults, and keys that are not strings are
  // ignored.
  if (auto stored = prefs.find("timeline_order"); stored && stored->is_array() && !stored->empty()) {
    stored_used = true;
    for (const auto& key : *stored)
      if (key.is_string()) order.push_back(key.get<std::string>());
  }
  if (!stored_used) order = defaults;
  std::vector<std::string> appended;
  // Defaults missing from a stored order are appended and written back to it. For example, a
  // Mastodon order of ["sent","home"] yields sent, home, notifications, mentions, conversations,
  // and the last three are saved.
  for (const auto& key : defaults)
    if (std::find(order.begin(), order.end(), key) == order.end()) {
      order.push_back(key);
      appended.push_back(key);
    }
  if (stored_used && !appended.empty())
    prefs.edit("timeline_order", [&](ojson& list) {
      for (const auto& key : appended) list.push_back(key);
    });

  // Unknown keys, and "conversations" on Bluesky, make nothing. A key stored twice makes its
  // timeline twice.
  for (const auto& key : order) {
    if (key == "home")
      add_timeline(add(host_, "Home", TimelineType::home));
    else if (key == "notifications")
      add_timeline(add(host_, "Notifications", TimelineType::notifications));
    else if (key == "mentions")
      add_timeline(add(host_, "Mentions", TimelineType::mentions));
    else if (key == "conversations" && !sky)
      add_timeline(add(host_, "Conversations", TimelineType::conversations));
    else if (key == "sent")
      add_timeline(add(host_, "Sent", TimelineType::user, me ? ojson(me->acct) : ojson(nullptr), me));
  }
}

void AccountSession::restore_saved_timelines() {
  const bool sky = client.is_bluesky();
  // The stored list is read from a copy, and removals happen afterwards in one edit. An exception
  // from `make` leaves the outcome as dropped and is logged.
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
        // Each dropped entry removes the first equal entry still in the list, so two identical bad
        // entries both go.
        auto at = std::find(list.begin(), list.end(), gone);
        if (at != list.end()) list.erase(at);
      }
    });
  };

  restore("user_timelines", [&](const ojson& entry) {
    // A plain string is a user saved by name: "alice" opens "alice's Timeline". An empty name is
    // dropped.
    if (entry.is_string()) {
      const std::string name = entry.get<std::string>();
      if (name.empty()) return Restore::dropped;
      build_timeline(name + "'s Timeline", TimelineType::user, entry, nullptr, true);
      return Restore::built;
    }
    const std::string username = member_text(entry, "username");
    if (username.empty()) return Restore::dropped;
    // A record with a filter label opens as "alice's <label>"; without one it opens as "alice's
    // Timeline".
    auto label = user_filter_label(member_text(entry, "filter"), false);
    build_timeline(username + (label ? "'s " + *label : std::string("'s Timeline")), TimelineType::user,
                   entry, nullptr, true);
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
      build_timeline(title + " List", TimelineType::list, id.is_string() ? id : ojson(id.dump()), nullptr,
                     true);
      return Restore::built;
    });
  restore("search_timelines", [&](const ojson& entry) {
    // "cats" opens as "cats Search"; anything that is not a string is dropped.
    if (!entry.is_string()) return Restore::dropped;
    build_timeline(entry.get<std::string>() + " Search", TimelineType::search, entry, nullptr, true);
    return Restore::built;
  });
  restore("custom_timelines", [&](const ojson& entry) {
    if (!entry.is_object()) return Restore::dropped;
    const std::string stored_type = member_text(entry, "type");
    const std::optional<TimelineType> parsed = parse_timeline_type(stored_type);
    static const std::vector<TimelineType> kMastodonTypes = {
        TimelineType::local, TimelineType::federated, TimelineType::favourites, TimelineType::bookmarks};
    static const std::vector<TimelineType> kBlueskyTypes = {TimelineType::feed, TimelineType::favourites,
                                                            TimelineType::bookmarks};
    const auto& allowed = sky ? kBlueskyTypes : kMastodonTypes;
    // A type this network cannot show is skipped, not dropped, so the entry stays saved.
    if (!parsed || std::find(allowed.begin(), allowed.end(), *parsed) == allowed.end())
      return Restore::skipped;
    const TimelineType type = *parsed;
    std::string name = member_text(entry, "name");
    // Without a name, a Bluesky feed is called "Feed" and any other timeline gets its stored type
    // with the first letter in upper case, so "local" becomes "Local".
    if (name.empty()) {
      if (sky && type == TimelineType::feed) {
        name = "Feed";
      } else {
        name = stored_type;
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
      }
    }
    ojson id = entry.contains("id") ? entry["id"] : ojson(nullptr);
    build_timeline(name, type, id, nullptr, true);
    return Restore::built;
  });
  // Bluesky stops here: the server and remote-user timelines exist only on Mastodon.
  if (sky) return;
  restore("instance_timelines", [&](const ojson& entry) {
    if (!entry.is_object()) return Restore::dropped;
    const std::string url = member_text(entry, "url");
    // A record without an address is skipped and stays saved.
    if (url.empty()) return Restore::skipped;
    std::string name = member_text(entry, "name");
    if (name.empty()) name = url + " Local";
    build_timeline(name, TimelineType::instance, url, nullptr, true);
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
    // Only the address, username and filter go into the timeline's data; the stored name does not.
    ojson data = {{"url", url}, {"username", username}};
    if (!filter.empty()) data["filter"] = filter;
    build_timeline(name, TimelineType::remote_user, std::move(data), nullptr, true);
    return Restore::built;
  });
}

void AccountSession::finish_timeline_init() {
  // The queued call holds the host only weakly, so it does nothing once the host, or its owner, is
  // gone.
  std::weak_ptr<AccountTimelineHost> weak = host_;
  // The application makes the first account current once it is built, so
  // whether this one is current is asked when the call runs.
  ui().call_after([weak] {
    auto host = weak.lock();
    auto* account = host ? host->owner() : nullptr;
    if (!account || !account->is_current_account()) return;
    std::string shown = account->me ? account->me->acct : std::string();
    ui().set_window_title(shown + " - " + kAppName + " " + kAppVersion);
    ui().refresh_timelines(true);
  });
  {
    std::lock_guard lock(initial_loads_lock);
    int pending = 0;
    for (auto& tl : timelines_snapshot())
      if (tl && !tl->hide && tl->initial) ++pending;
    pending_initial_loads = pending;
  }
  // The thread uses `this`; shutdown() joins it before the account goes away.
  refresh_thread_ = std::jthread([this](std::stop_token stop) { timeline_thread(stop); });
}

void AccountSession::on_timeline_initial_load_complete(Timeline&) {
  bool start = false;
  {
    std::lock_guard lock(initial_loads_lock);
    --pending_initial_loads;
    // At zero or below, each report tries to start the stream when the application's "streaming"
    // preference is on (off by default). Once a stream has been started, start_stream() does
    // nothing.
    start = pending_initial_loads <= 0;
  }
  if (start && app && app->prefs && app->prefs->get<bool>("streaming", false)) start_stream();
}

void AccountSession::start_stream() {
  // Does nothing on Bluesky or after shutdown. Both flags are tested and set under `stream_lock`,
  // so at most one stream thread starts.
  if (client.is_bluesky() || shut_down_) return;
  std::lock_guard lock(stream_lock);
  if (stream_started || stream_running_) return;
  stream_started = true;
  stream_running_ = true;
  stream_thread_ = std::jthread([this](std::stop_token stop) {
    try {
      run_stream(stop);
    } catch (const std::exception& e) {
      QLOG_ERROR(log(), "The user stream of account {} ended: {}", index, e.what());
    }
    // Only the running flag is cleared here. `stream_started` stays set, so later calls start no
    // new stream.
    stream_running_ = false;
  });
}

void AccountSession::timeline_thread(std::stop_token stop) {
  for (;;) {
    const auto period = refresh_period(app ? app->prefs.get() : nullptr);
    // The wait comes before each cycle, so the first refresh happens one period after start. The
    // timing hook replaces the plain wait when set, and a wait that returns false ends the thread.
    const bool waited =
        settings_.timing.sleep ? settings_.timing.sleep("refresh", period, stop) : wait_or_stop(period, stop);
    if (!waited || stop.stop_requested()) return;
    try {
      refresh_cycle(stop);
    } catch (const std::exception& e) {
      // A failed cycle is logged, and the loop waits for the next one.
      QLOG_ERROR(log(), "Refresh of account {} failed: {}", index, e.what());
    }
  }
}

void AccountSession::refresh_cycle(std::stop_token stop) {
  auto* player = app && app->hooks().play_sound ? &app->hooks().play_sound : nullptr;
  for (auto& tl : timelines_snapshot()) {
    if (stop.stop_requested()) return;
    if (!tl) continue;
    // On Mastodon, a list timeline's members are read again before its posts. A string id is used
    // as it stands; any other id is used as its JSON text.
    if (tl->type == TimelineType::list && client.is_mastodon()) {
      try {
        std::string id = tl->data.is_string() ? tl->data.get<std::string>() : tl->data.dump();
        auto page = client.mastodon()->list_accounts(id);
        std::vector<std::string> ids;
        for (const auto& member : page.items)
          if (const auto* found = json_member(member, "id")) ids.push_back(json_id_text(*found));
        tl->set_members(std::move(ids));
      } catch (const std::exception&) {
        // The members stay as they were; posts still come with fetches.
      }
    }
    // Conversation timelines are not reloaded by this cycle.
    if (tl->type == TimelineType::conversation) continue;
    try {
      tl->load();
    } catch (const RequestError& e) {
      // A request failure plays the "error" sound when the application has a sound hook, and its
      // text is spoken. Other failures are only logged.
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
  // Users the cache did not know are asked for in one Mastodon request, with one "id[]" parameter
  // each. On Bluesky the cache is only saved.
  auto unknown = cache->take_unknown_users();
  if (!unknown.empty() && client.is_mastodon()) {
    try {
      QueryParams query;
      for (const auto& id : unknown) query.emplace_back("id[]", id);
      auto found = client.mastodon()->get_json("/api/v1/accounts", query);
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
  // The exchange lets only the first call through; later calls return at once.
  if (shut_down_.exchange(true)) return;
  // First of all, so that no thread below is waited for while it waits on
  // a server that does not answer.
  if (http) http->stop();
  refresh_thread_.request_stop();
  stream_thread_.request_stop();
  // Live and retired timelines are copied under the lock, then stopped without it.
  std::vector<std::shared_ptr<Timeline>> all;
  {
    std::lock_guard lock(timelines_mutex);
    all = timelines;
    all.insert(all.end(), retired_.begin(), retired_.end());
  }
  for (auto& tl : all) {
    tl->stop_stream();
    tl->stop();
  }
  // The threads are joined only after every stop has been requested. Each timeline is then waited
  // for until its stream ends and it is idle, and only after that are the lists cleared.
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
    shown_timeline.reset();
  }
  stream_listener.reset();
  if (host_) host_->detach();
}

void AccountSession::run_stream(std::stop_token stop) {
  // The listener is made on the stream thread itself. run_user_stream() returns when `stop` is
  // requested or the stream fails.
  stream_listener = std::make_shared<MastodonStreamListener>(*this);
  run_user_stream(*this, *stream_listener, stop);
}

// --- opening an account ------------------------------------------------------------

std::unique_ptr<AccountSession> open_account(Application* app, int index, bool may_ask,
                                             SignInSettings settings) {
  // Account `index` has its own store, filled with the common defaults, and its own HTTP client. A
  // sign-in that throws leaves no account behind.
  Config prefs(Application::account_store_name(index), true);
  prefs.assign_defaults(account_common_defaults());
  auto http = std::make_shared<HttpClient>(user_agent());
  SignedIn signed_in = sign_in(SignInContext{app, index, prefs, http, settings, may_ask});
  auto account = std::make_unique<AccountSession>(app, index, std::move(prefs), std::move(http),
                                                  std::move(signed_in), std::move(settings));
  // If start() throws, the unique_ptr destroys the account, and its destructor runs shutdown().
  account->start();
  return account;
}

// --- the factory -------------------------------------------------------------------

namespace {

class AccountObjectFactory : public AccountFactory {
 public:
  explicit AccountObjectFactory(SignInSettings settings) : settings_(std::move(settings)) {}
  std::shared_ptr<Account> open(Application& app, const AccountOpening& opening) override {
    // Each opening gets a copy of the settings the factory was made with, and the unique_ptr
    // becomes the shared pointer the application keeps.
    return open_account(&app, opening.number, opening.may_ask, settings_);
  }

 private:
  SignInSettings settings_;
};

}  // namespace

std::shared_ptr<AccountFactory> make_account_factory(SignInSettings settings) {
  return std::make_shared<AccountObjectFactory>(std::move(settings));
}

}  // namespace quelto
