#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/account.h"

namespace quelto::test {

// An account that only knows its number and how it was opened.
class FakeAccount : public Account {
 public:
  FakeAccount(int number, bool may_ask) : number_(number), may_ask_(may_ask) {}
  int number() const override { return number_; }
  bool may_ask() const { return may_ask_; }

 private:
  int number_;
  bool may_ask_;
};

// Makes fake accounts: each number signs in unless told otherwise.
class FakeAccountFactory : public AccountFactory {
 public:
  enum class Behaviour { signs_in, cancelled, fails, slow };

  struct Opening {
    int number = 0;
    bool may_ask = true;
    std::thread::id thread;
    bool finished = false;  // false for the start of an opening
  };

  // How account `number` behaves when opened.
  void set(int number, Behaviour behaviour);
  // A slow account waits until `ready` answers true (checked as other
  // accounts finish, and at least every millisecond), for ten seconds at
  // most, and then signs in.
  void set_slow(int number, std::function<bool()> ready);
  // The same, then ends as `then` says (Cancelled or Fails) instead of
  // signing in.
  void set_slow(int number, std::function<bool()> ready, Behaviour then);

  // Starts and ends of openings, in the order they happened.
  std::vector<Opening> events() const;
  // Numbers in the order their openings began / ended successfully.
  std::vector<int> started() const;
  std::vector<int> finished() const;

  std::shared_ptr<Account> open(Application& app, const AccountOpening& opening) override;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<int, Behaviour> behaviours_;
  std::map<int, std::function<bool()>> slow_until_;
  std::map<int, Behaviour> after_slow_;
  std::vector<Opening> events_;
};

}  // namespace quelto::test
