#pragma once

#include <memory>
#include <stdexcept>
#include <vector>

namespace quelto {

class Application;
class timeline;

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
  virtual std::vector<std::shared_ptr<timeline>> account_timelines() const { return {}; }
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
