#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace quelto {

class Application;
class Config;
class PlatformAccount;
class UserCache;
class Timeline;
struct UniversalUser;
struct UniversalStatus;

// Raised when the set-up of an account is cancelled or its sign-in fails.
// Adding an account stops on it; with no account open yet the program ends.
class AccountSetupCancelled : public std::runtime_error {
 public:
  AccountSetupCancelled() : std::runtime_error("Account setup cancelled") {}
};

// What the application holds of an open account. The account object of
// the accounts layer is one of these.
class Account {
 public:
  virtual ~Account() = default;
  // The number of the account's folder ("account" followed by it).
  virtual int number() const = 0;
  // The account's timelines in list order, hidden ones included (a copy).
  virtual std::vector<std::shared_ptr<Timeline>> account_timelines() const { return {}; }

  // --- what the windows show of it and change --------------------------------
  // The timelines whose hide flag is off, in list order: the rows of the
  // main window's timeline list.
  virtual std::vector<std::shared_ptr<Timeline>> visible_timelines() const { return {}; }
  // The timeline the main window shows (null before there is one) and its
  // row among the visible timelines. Each is read and set under the
  // account's lock of its timelines.
  virtual std::shared_ptr<Timeline> current_timeline() const { return nullptr; }
  virtual int current_row() const { return 0; }
  virtual void set_current_row(int row) { (void)row; }
  // Both at once.
  virtual void set_current(std::shared_ptr<Timeline> tl, int row) {
    (void)tl;
    (void)row;
  }
  // The signed-in user; null before the sign-in.
  virtual std::shared_ptr<UniversalUser> signed_in_user() const { return nullptr; }
  // The account's preferences; null for an account that has none.
  virtual Config* preferences() { return nullptr; }
  // The account's backend, for the look-ups that work on one; null before
  // the sign-in.
  virtual PlatformAccount* backend() const { return nullptr; }
  // Whether the backend offers a feature ("editing", ...).
  virtual bool supports_feature(std::string_view feature) const {
    (void)feature;
    return false;
  }
  // The backend's user cache (null before the sign-in).
  virtual std::shared_ptr<UserCache> user_cache() const { return nullptr; }
  // Deletes one of the user's posts on the server: true when it took it.
  // The backend's failures reach the caller.
  virtual bool delete_post(const std::string& status_id) {
    (void)status_id;
    return false;
  }
  // Opens the thread of a post (the boosted post's for a boost) as a
  // timeline of its own, under the main window's cursor.
  virtual void open_conversation(const std::shared_ptr<UniversalStatus>& post) { (void)post; }
  // The text spoken for the account when it becomes the current one: the
  // signed-in user's handle ("Unknown" without one), and on Mastodon " on "
  // and its server.
  virtual std::string display_name() const { return "Unknown"; }
};

// How an account is to be opened.
struct AccountOpening {
  int number = 0;
  // False on a worker thread: the account must not show a dialog or prompt.
  // When its set-up would need to ask anything it raises
  // AccountSetupCancelled instead.
  bool may_ask = true;
};

// Makes account objects. Making one is the whole start of the account (its
// preferences, sign-in, timelines); it raises AccountSetupCancelled when the
// set-up is cancelled and passes every other failure on.
class AccountFactory {
 public:
  virtual ~AccountFactory() = default;
  virtual std::shared_ptr<Account> open(Application& app, const AccountOpening& opening) = 0;
};

}  // namespace quelto
