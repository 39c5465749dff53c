#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "app/app_hooks.h"
#include "app/timeline_settings.h"
#include "app/update.h"

namespace quelto {

class Account;
class Config;
struct Failure;

// The caption of the box that tells of a settings file that could not be
// read.
inline constexpr const char* kDamagedFileCaption = "Damaged settings file";

// The one application object: the open accounts, the current account, the
// global preferences, the error list and the kept timeline flags. Reached
// from every layer through get_app().
class Application {
 public:
  // How far an account's set-up got, judged from its stored settings.
  struct PartialSetup {
    bool unfinished = false;
    std::optional<std::string> platform;  // "mastodon" or "bluesky"
    std::optional<std::string> detail;    // the handle or address, or "setup not started"
  };

  explicit Application(ApplicationHooks hooks = {});
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The process's one object, made on the first call.
  static Application& get_instance();

  // The parts of start-up that live above this layer; set before load.
  void set_hooks(ApplicationHooks hooks);
  const ApplicationHooks& hooks() const { return hooks_; }

  // --- fields -------------------------------------------------------------
  // The open accounts in account-number order. Changed under accounts_mutex.
  std::vector<std::shared_ptr<Account>> accounts;
  mutable std::mutex accounts_mutex;
  // The global preferences; absent until load.
  std::unique_ptr<Config> prefs;
  // The legacy user list: emptied by load and never filled (the account
  // object's one-time migration reads it).
  std::vector<nlohmann::ordered_json> users;
  // The configuration folder.
  std::string confpath;
  // The account shown in the main window.
  std::shared_ptr<Account> current_account;
  bool initialized = false;

  // --- start-up -------------------------------------------------------------
  // Opens the preferences and every account; a second call does nothing.
  void load();
  // Opens account `index` (default: the next free number) on the calling
  // thread and adds it to `accounts`. A cancelled set-up adds nothing, and
  // with no account open yet asks the event loop to end.
  void add_session(std::optional<int> index = std::nullopt);
  bool is_account_configured(int number) const;
  PartialSetup is_account_partially_configured(int number) const;
  void handle_unfinished_accounts();
  // Brings the preference `accounts` down to the account folders that
  // exist (a damaged or hand-edited file may name any number).
  void settle_account_count();
  void add_session_threaded(int number);
  // The start leaves the window to come up while the later configured
  // accounts are still signing in on workers: whether any still is, and a
  // wait until none is (the GUI thread, or a test that needs every account).
  bool accounts_still_opening() const;
  void wait_for_opening_accounts();

  // The accounts now open (a copy, safe on any thread).
  std::vector<std::shared_ptr<Account>> accounts_snapshot() const;
  // Makes `account` the current account when there is none yet.
  void claim_current_account(const std::shared_ptr<Account>& account);
  // The folder of account `number`, and the name of its preference store.
  std::string account_folder(int number) const;
  static std::string account_store_name(int number);

  // --- timeline flags -------------------------------------------------------
  // The record for that account id and timeline name; a new one (all flags
  // off) is appended when there is none. The reference stays valid. Set its
  // flags on the GUI thread, then save.
  TimelineSettings& get_timeline_settings(const std::string& account_id, const std::string& name);
  // Changes the record (made when missing) and saves, under the lock.
  void update_timeline_settings(const std::string& account_id, const std::string& name,
                                const std::function<void(TimelineSettings&)>& change);
  // The first record of that account id and name (the one
  // get_timeline_settings changes), when there is one: what a new timeline
  // applies to its flags. Safe on any thread.
  std::optional<TimelineSettings> find_timeline_settings(const std::string& account_id,
                                                         const std::string& name) const;
  std::vector<TimelineSettings> timeline_settings_snapshot() const;
  void save_timeline_settings();
  void load_timeline_settings();
  std::string timeline_settings_file() const;

  // --- talking to the user ----------------------------------------------------
  // Reports a failed operation: logged, listed, and spoken with the error
  // sound when the `errors` preference is on. Callable from any thread.
  void handle_error(const std::exception& error, const std::string& name = "Unknown");
  void handle_error(const Failure& failure, const std::string& name = "Unknown");
  // Every error line reported so far, in order.
  std::vector<std::string> errors() const;

  // The update check (app/update.h), on a background thread: with `silent`
  // only an available update is shown. A stop ends it without a word.
  void cfu(bool silent = true, std::stop_token stop = {});
  // The menu's check (not silent) on the application's update thread;
  // returns at once.
  void request_update_check();
  // Ends the update thread's check and joins the thread (exit); later
  // checks do not run.
  void stop_update_thread();

  // GUI thread only: kAnswerYes (1) or kAnswerNo (2).
  int question(const std::string& title, const std::string& text);
  // Worker threads: posted to the GUI thread, waiting for the answer.
  int question_from_thread(const std::string& title, const std::string& text);
  void alert(const std::string& message, const std::string& caption = {});
  void alert_from_thread(const std::string& message, const std::string& caption = {});
  // Opens a web address in the browser; anything but http and https is
  // refused with "Cannot open this address". Answers whether it was handed
  // over.
  bool open_url(const std::string& url);

 private:
  void insert_account_locked(std::shared_ptr<Account> account);
  // The accounts of a start: account 0 on this thread, the configured
  // others on workers, then the rest on this thread in number order.
  void open_accounts_at_start();
  // Opens one account on this thread; a cancelled first account of a
  // start ends the event loop.
  void open_on_this_thread(int number, bool first_of_start);
  void remove_unfinished_account(int number);
  void start_update_check();
  std::shared_ptr<AccountFactory> factory() const;
  int account_count() const;

  ApplicationHooks hooks_;
  mutable std::mutex errors_mutex_;
  std::vector<std::string> errors_;
  // Until then a rate limit is listed without being spoken again.
  std::optional<std::chrono::system_clock::time_point> rate_limit_quiet_until_;
  mutable std::recursive_mutex timeline_settings_mutex_;
  // A deque, so a record handed out stays where it is as others are added.
  std::deque<TimelineSettings> timeline_settings_;
  UpdateThread update_thread_;
  // Set while account 0 opens beside the workers (under accounts_mutex).
  bool current_reserved_ = false;
  // The workers of the start still signing in later accounts (GUI thread),
  // and how many of them have not yet ended (under accounts_mutex).
  std::vector<std::thread> opening_workers_;
  int workers_opening_ = 0;
};

// The application object.
Application& get_app();

namespace detail {
// Tests: get_app() answers `app` until called again with nullptr.
void set_app_for_tests(Application* app);
}  // namespace detail

}  // namespace quelto
