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

#include "accounts/network_client.h"
#include "accounts/sign_in.h"
#include "accounts/streaming.h"
#include "accounts/timeline_type.h"
#include "app/account.h"
#include "base/config.h"
#include "models/status.h"
#include "models/user.h"
#include "platforms/base.h"

namespace quelto {

class Application;
class HttpClient;
class PlatformAccount;
class RemoteApis;
class UserCache;
class Timeline;                // the account's timelines (accounts/timeline.h)
class MastodonStreamListener;  // the user stream's listener (accounts/streaming.h)
class AccountTimelineHost;     // what the timelines reach of their account
class TimelineCache;

// One signed-in account, Mastodon or Bluesky (the one class serves both).
//
// It is made from a finished sign-in (sign_in.h): making it does no I/O
// and shows nothing. start() then makes the backend and starts the
// account's timelines and threads. open_account() below does the whole
// opening in that order.
//
// Secrets (`access_token`, `client_secret`, `bluesky_password`) are read
// and written only through `prefs`, which keeps them in the credential
// store.
class AccountSession : public Account {
 public:
  // `prefs`: the account's opened store; `http`: the client `signed_in`'s
  // client sends through.
  AccountSession(Application* app, int index, Config prefs, std::shared_ptr<HttpClient> http,
                 SignedIn signed_in, SignInSettings settings = {});
  ~AccountSession() override;
  AccountSession(const AccountSession&) = delete;
  AccountSession& operator=(const AccountSession&) = delete;

  // Makes the backend, then the timelines (their first loads start), the
  // refresh thread and, once the first loads are done, the user stream.
  // Once only. A failure stops whatever was started and passes out.
  void start();

  int number() const override { return index; }
  std::vector<std::shared_ptr<Timeline>> account_timelines() const override;

  // What the windows show of the account (account_session_view.cpp).
  std::vector<std::shared_ptr<Timeline>> visible_timelines() const override;
  std::shared_ptr<Timeline> current_timeline() const override;
  int current_row() const override;
  void set_current_row(int row) override;
  void set_current(std::shared_ptr<Timeline> tl, int row) override;
  UserPtr signed_in_user() const override { return me; }
  Config* preferences() override { return &prefs; }
  PlatformAccount* backend() const override { return platform.get(); }
  bool delete_post(const std::string& status_id) override;
  std::string display_name() const override;
  void open_conversation(const std::shared_ptr<UniversalStatus>& post) override;

  // --- from the sign-in ----------------------------------------------------
  Application* app = nullptr;
  int index = 0;
  // The account's preferences ("Quelto/account<N>", autosaving).
  Config prefs;
  // The account folder: the backend keeps its caches there.
  std::filesystem::path confpath;
  // The HTTP client every request of this account goes through.
  std::shared_ptr<HttpClient> http;
  // The network's signed-in client, and which network it is.
  NetworkClient client;
  // The signed-in user as a record of its own network's kind ...
  UserPtr me;
  // ... and exactly as the server gave it: the verified account on
  // Mastodon (with `source.privacy`), the profile view on Bluesky.
  nlohmann::json me_record;
  // The longest post, and the visibility of new posts.
  int max_chars = 500;
  std::string default_visibility = "public";
  // The backend; null until start().
  std::shared_ptr<PlatformAccount> platform;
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
  std::vector<std::shared_ptr<Timeline>> timelines;
  mutable std::recursive_mutex timelines_mutex;
  // The timeline the main window shows, and its row among the visible
  // timelines; set by the main window (and the openers' focus step).
  std::shared_ptr<Timeline> shown_timeline;
  int shown_row = 0;
  // Visible timelines whose first load has not ended.
  int pending_initial_loads = 0;
  std::mutex initial_loads_lock;
  // Guards the start of the user stream.
  std::mutex stream_lock;
  bool stream_started = false;
  // Made by the user stream's thread when it starts.
  std::shared_ptr<MastodonStreamListener> stream_listener;

  // A copy of `timelines`, safe on any thread.
  std::vector<std::shared_ptr<Timeline>> timelines_snapshot();
  // The account's timelines whose hide flag equals `hidden`, in order.
  std::vector<std::shared_ptr<Timeline>> list_timelines(bool hidden = false);
  // The first timeline of that type, or null.
  std::shared_ptr<Timeline> get_timeline_by_type(TimelineType type);
  // Appends a timeline made after the account was built (an opener).
  void add_timeline(const std::shared_ptr<Timeline>& tl);
  // Takes a timeline out of the account (closing it): its stream and
  // workers are stopped; `forget_record` also drops its saved record.
  void remove_timeline(const std::shared_ptr<Timeline>& tl, bool forget_record);
  // Whether this account is the application's current one.
  bool is_current_account() const;
  // The account's timeline cache (null when `timeline_cache_enabled` was
  // off at sign-in).
  std::shared_ptr<TimelineCache> timeline_cache() const { return timeline_cache_; }
  // What the timelines see of this account.
  std::shared_ptr<AccountTimelineHost> timeline_host() const { return host_; }

  // The first-load countdown: every timeline reports the end of its first
  // load here once per construction or reset.
  void on_timeline_initial_load_complete(Timeline& tl);
  // Starts the Mastodon user stream once (nothing on Bluesky).
  void start_stream();
  // Whether the user stream's thread runs now.
  bool stream_running() const { return stream_running_; }
  // The refresh thread's body: one cycle every `update_time` minutes.
  void timeline_thread(std::stop_token stop);
  // One cycle of the refresh thread (without the wait before it).
  void refresh_cycle(std::stop_token stop = {});
  const AccountTiming& timing() const { return settings_.timing; }

  // Stops the refresh thread, the user stream, every timeline's stream and
  // worker, and waits for all of them; the timelines are let go. Safe to
  // call twice. Removal and exit call it (through cleanup).
  void shutdown();

  // The account's network, and its name as `platform_type` stores it:
  // "mastodon" or "bluesky".
  Network network() const { return client.network(); }
  std::string platform_type() const;
  // The backend's user cache (null before start()).
  std::shared_ptr<UserCache> user_cache() const override;
  // Stops every thread of the account (shutdown) and closes the backend
  // (and with it the timeline cache).
  void cleanup();

  // The one-time copy of the application's legacy user list into the
  // Mastodon user cache (start() runs it).
  void migrate_user_cache();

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
  // Where start() goes on once the backend exists: its timelines, the
  // refresh thread and the user stream are started from here.
  void start_timelines();
  void create_builtin_timelines();
  void restore_saved_timelines();
  void finish_timeline_init();
  // Builds one timeline at set-up; null when it cannot be built.
  std::shared_ptr<Timeline> build_timeline(const std::string& name, TimelineType type, ojson data,
                                           UserPtr user, bool silent);
  void run_stream(std::stop_token stop);

  SignInSettings settings_;
  bool started_ = false;
  std::shared_ptr<AccountTimelineHost> host_;
  std::shared_ptr<TimelineCache> timeline_cache_;
  // Timelines taken out while their workers may still run: waited for at
  // shutdown.
  std::vector<std::shared_ptr<Timeline>> retired_;
  std::jthread refresh_thread_;
  std::jthread stream_thread_;
  std::atomic<bool> stream_running_{false};
  std::atomic<bool> shut_down_{false};
};

// Opens account `index` from start to end: its store with the common
// defaults, the sign-in (`may_ask` false, a start-up worker: a step that
// would ask cancels instead), the account and its start. Raises
// AccountSetupCancelled as the sign-in does.
std::unique_ptr<AccountSession> open_account(Application* app, int index, bool may_ask = true,
                                             SignInSettings settings = {});

// Opens real accounts for the application (its `accounts` hook).
std::shared_ptr<AccountFactory> make_account_factory(SignInSettings settings = {});

}  // namespace quelto
