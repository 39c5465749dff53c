#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "accounts/streaming.h"
#include "app/account.h"
#include "base/config.h"
#include "models/status.h"
#include "models/user.h"
#include "platforms/base.h"

namespace quelto {

class Application;
class HttpClient;
class MastodonClient;
class PlatformAccount;
class RemoteApis;
class UserCache;
class timeline;                // the account's timelines (accounts/timeline.h)
class MastodonStreamListener;  // the user stream's listener (accounts/streaming.h)
class AccountTimelineHost;     // what the timelines reach of their account
class TimelineCache;
namespace bluesky {
class XrpcClient;
}

// The scopes the program asks a Mastodon server for.
inline const std::vector<std::string> MASTODON_SCOPES = {"read", "write", "follow", "push"};

// How the account's endless threads wait: every wait of the refresh
// thread and of the streams' reconnects goes through `sleep`, which
// returns false when the stop came first (tests record the waits and
// return at once). `silence` is how long a stream may say nothing at all,
// heartbeats included, before it counts as a time-out.
struct AccountTiming {
  // `purpose`: "refresh", "stream" (user stream) or "timeline stream".
  StreamSleep sleep;
  std::chrono::milliseconds silence{std::chrono::seconds(300)};
};

// What the sign-in offers that is ours to choose, with the values the
// program uses. Tests change them (the browser above all).
struct SignInSettings {
  // The two example servers of the server prompt.
  std::string example_servers = "mastodon.social, fosstodon.org";
  // The announcements account the first Mastodon sign-in offers to follow.
  std::string announcements_user = "quelto";
  std::string announcements_server = "mastodon.social";
  // Opens the authorisation page; empty: the application's openURL.
  std::function<bool(const std::string& url)> open_browser;
  // The waits of the refresh thread and the streams.
  AccountTiming timing;
};

// Every key an account's store gets a default for when the account is
// built, in this order (the Mastodon and Bluesky keys follow when that
// network's sign-in starts).
std::vector<std::pair<std::string, ojson>> account_common_defaults();
std::vector<std::pair<std::string, ojson>> account_mastodon_defaults();
std::vector<std::pair<std::string, ojson>> account_bluesky_defaults();

// One signed-in account, Mastodon or Bluesky (the one class serves both).
//
// Building it is the whole start of the account: its preference store and
// defaults, the choice of network, the sign-in (asking through the UI port
// only for what is not stored), the backend, and then its timelines and
// threads. A cancelled step or a failed sign-in ends the constructor with
// AccountSetupCancelled; every other failure passes out unchanged.
//
// Secrets (`access_token`, `client_secret`, `bluesky_password`) are read
// and written only through `prefs`, which keeps them in the credential
// store.
class AccountSession : public Account {
 public:
  // `may_ask` false (a start-up worker): a step that would show a dialog
  // cancels the set-up instead.
  AccountSession(Application* app, int index, bool may_ask = true, SignInSettings settings = {});
  ~AccountSession() override;
  AccountSession(const AccountSession&) = delete;
  AccountSession& operator=(const AccountSession&) = delete;

  int number() const override { return index; }
  std::vector<std::shared_ptr<timeline>> account_timelines() const override;

  // What the windows show of the account (account_session_view.cpp).
  std::vector<std::shared_ptr<timeline>> visible_timelines() const override;
  std::shared_ptr<timeline> current_timeline() const override;
  int current_row() const override;
  void set_current_row(int row) override;
  void set_current(std::shared_ptr<timeline> tl, int row) override;
  UserPtr signed_in_user() const override { return me; }
  Config* preferences() override { return &prefs; }
  PlatformAccount* backend() const override { return _platform.get(); }
  bool delete_post(const std::string& status_id) override;
  std::string display_name() const override;

  // --- set by the sign-in ------------------------------------------------
  Application* app = nullptr;
  int index = 0;
  // The account's preferences ("Quelto/account<N>", autosaving).
  Config prefs;
  // The account folder: the backend keeps its caches there.
  std::filesystem::path confpath;
  // The HTTP client every request of this account goes through.
  std::shared_ptr<HttpClient> http;
  // The network's signed-in client: `api` on Mastodon, `atproto` on
  // Bluesky (the other one stays null).
  std::shared_ptr<MastodonClient> api;
  std::shared_ptr<bluesky::XrpcClient> atproto;
  // The signed-in user as a record of its own network's kind ...
  UserPtr me;
  // ... and exactly as the server gave it: the verified account on
  // Mastodon (with `source.privacy`), the profile view on Bluesky.
  nlohmann::json me_record;
  // The longest post, and the visibility of new posts.
  int max_chars = 500;
  std::string default_visibility = "public";
  // The backend; null until the sign-in succeeds.
  std::shared_ptr<PlatformAccount> _platform;
  // Unauthenticated clients of other Mastodon servers by address, made by
  // the other-server reads (the map guards itself); the Mastodon backend
  // shares it.
  std::shared_ptr<RemoteApis> remote_apis;
  // Set once the first loads of the account's timelines are done.
  std::atomic<bool> ready{false};

  // --- timelines, refresh thread and user stream --------------------------
  // Every timeline in list order, hidden ones included. Changed on the GUI
  // thread (and while the account is built); read elsewhere only under
  // `timelines_mutex` or through timelines_snapshot().
  std::vector<std::shared_ptr<timeline>> timelines;
  mutable std::recursive_mutex timelines_mutex;
  // The timeline the main window shows, and its row among the visible
  // timelines; set by the main window (and the openers' focus step).
  std::shared_ptr<timeline> currentTimeline;
  int currentIndex = 0;
  // Visible timelines whose first load has not ended.
  int _pending_initial_loads = 0;
  std::mutex _initial_loads_lock;
  // Guards the start of the user stream.
  std::mutex _stream_lock;
  bool _stream_started = false;
  // Made by the user stream's thread when it starts.
  std::shared_ptr<MastodonStreamListener> stream_listener;

  // A copy of `timelines`, safe on any thread.
  std::vector<std::shared_ptr<timeline>> timelines_snapshot();
  // The account's timelines whose hide flag equals `hidden`, in order.
  std::vector<std::shared_ptr<timeline>> list_timelines(bool hidden = false);
  // The first timeline of that type, or null.
  std::shared_ptr<timeline> get_timeline_by_type(const std::string& type);
  // Appends a timeline made after the account was built (an opener).
  void add_timeline(const std::shared_ptr<timeline>& tl);
  // Takes a timeline out of the account (closing it): its stream and
  // workers are stopped; `forget_record` also drops its saved record.
  void remove_timeline(const std::shared_ptr<timeline>& tl, bool forget_record);
  // Whether this account is the application's current one.
  bool is_current_account() const;
  // The account's timeline cache (null when `timeline_cache_enabled` was
  // off at sign-in).
  std::shared_ptr<TimelineCache> timeline_cache() const { return _timeline_cache; }
  // What the timelines see of this account.
  std::shared_ptr<AccountTimelineHost> timeline_host() const { return host_; }

  // The first-load countdown: every timeline reports the end of its first
  // load here once per construction or reset.
  void _on_timeline_initial_load_complete(timeline& tl);
  // Starts the Mastodon user stream once (nothing on Bluesky).
  void start_stream();
  // Whether the user stream's thread runs now.
  bool stream_running() const { return stream_running_; }
  // The refresh thread's body: one cycle every `update_time` minutes.
  void timelineThread(std::stop_token stop);
  // One cycle of the refresh thread (without the wait before it).
  void refresh_cycle(std::stop_token stop = {});
  const AccountTiming& timing() const { return settings_.timing; }

  // Stops the refresh thread, the user stream, every timeline's stream and
  // worker, and waits for all of them; the timelines are let go. Safe to
  // call twice. Removal and exit call it (through cleanup).
  void shutdown();

  // The platform name stored in `platform_type`: "mastodon" or "bluesky".
  std::string platform_type() const;
  // The backend's user cache (null before the sign-in).
  std::shared_ptr<UserCache> user_cache() const override;
  // Stops every thread of the account (shutdown) and closes the backend
  // (and with it the timeline cache).
  void cleanup();

  // --- the steps of the set-up ----------------------------------------------
  // Raises AccountSetupCancelled: a step cancels the set-up.
  [[noreturn]] void _exit_app();
  void _init_mastodon(int index);
  void _init_bluesky(int index);
  void _prompt_follow_quelto();
  void _migrate_user_cache();

  // --- what the account does on the server ---
  // Each passes its arguments to the backend's operation of the same name
  // and gives its answer; the backend's failures reach the caller, except
  // where said. They run on the caller's thread and take no lock.
  // Bluesky has no edit, conversation mutes or follow requests: those raise
  // UnsupportedOperation there.

  // A new post, or a reply to `reply_to_id`. Any failure is spoken as its
  // text and gives null.
  StatusPtr post(const std::string& text, const std::optional<std::string>& reply_to_id = {},
                 const std::optional<std::string>& visibility = {},
                 const std::optional<std::string>& spoiler_text = {}, const Options& options = {});
  StatusPtr quote(const UniversalStatus& status, const std::string& text,
                  const std::optional<std::string>& visibility = {},
                  const std::optional<std::string>& language = {});
  StatusPtr edit(const std::string& status_id, const std::string& text,
                 const std::optional<std::string>& visibility = {},
                 const std::optional<std::string>& spoiler_text = {},
                 const std::optional<std::vector<std::string>>& media_ids = {},
                 const std::optional<std::string>& language = {}, const Options& options = {});
  // True when the server took it.
  bool boost(const std::string& status_id);
  bool unboost(const std::string& status_id);
  bool favourite(const std::string& status_id);
  bool unfavourite(const std::string& status_id);
  bool mute_conversation(const std::string& status_id);
  bool unmute_conversation(const std::string& status_id);

  // `user` is an id (all digits, or a Bluesky DID) or a handle, with or
  // without "@", looked up first. Nothing, after "User not found" is
  // spoken, when no user has that handle; else whether the server took it.
  std::optional<bool> follow(const std::string& user);
  std::optional<bool> unfollow(const std::string& user);
  std::optional<bool> block(const std::string& user);
  std::optional<bool> unblock(const std::string& user);
  std::optional<bool> mute(const std::string& user);
  std::optional<bool> unmute(const std::string& user);
  bool accept_follow_request(const std::string& user_id);
  bool reject_follow_request(const std::string& user_id);

  // Up to `user_limit` pages of 80 users; empty when the server fails.
  std::vector<UserPtr> followers(const std::string& user_id);
  std::vector<UserPtr> following(const std::string& user_id);
  // The signed-in user's relationships, each list read once: followed users
  // who follow back (in following order), followers not followed back (in
  // followers order), followed users who do not follow back (in following
  // order).
  std::vector<UserPtr> mutual_following();
  std::vector<UserPtr> not_following();
  std::vector<UserPtr> not_following_me();
  // Followed users whose last post lies in a calendar year at least two
  // before `current_year` (default: this year); users without a last post
  // date (all of Bluesky's) are left out.
  std::vector<UserPtr> havent_posted(std::optional<int> current_year = std::nullopt);

  // Null when the user cannot be read.
  UserPtr get_user(const std::string& user_id);
  std::vector<UserPtr> search_users(const std::string& query, int limit = 40);
  // The mentions timeline's read.
  std::vector<StatusPtr> get_mentions(int limit = 40, const Options& paging = {});
  bool supports_feature(std::string_view feature) const override;

 private:
  // Where the built account goes on once it is signed in: its timelines,
  // the refresh thread and the user stream are started from here.
  void _start_timelines();
  // Asks through the UI port, or cancels when this opening may not ask.
  std::optional<std::string> _ask(const std::string& caption, const std::string& message);
  void _read_max_chars();
  void _create_builtin_timelines();
  void _restore_saved_timelines();
  void _finish_timeline_init();
  // Builds one timeline at set-up; null when it cannot be built.
  std::shared_ptr<timeline> _build_timeline(const std::string& name, const std::string& type, ojson data,
                                            UserPtr user, bool silent);
  void _run_stream(std::stop_token stop);

  bool may_ask_ = true;
  SignInSettings settings_;
  std::shared_ptr<AccountTimelineHost> host_;
  std::shared_ptr<TimelineCache> _timeline_cache;
  // Timelines taken out while their workers may still run: waited for at
  // shutdown.
  std::vector<std::shared_ptr<timeline>> retired_;
  std::jthread refresh_thread_;
  std::jthread stream_thread_;
  std::atomic<bool> stream_running_{false};
  std::atomic<bool> shut_down_{false};
};

// Opens real accounts for the application (its `accounts` hook).
std::shared_ptr<AccountFactory> make_account_factory(SignInSettings settings = {});

}  // namespace quelto
