#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "accounts/streaming.h"

namespace quelto::test {

// Stands in for the waits of an account's threads, so tests check them
// without sleeping. Every wait is recorded by purpose. A refresh wait
// blocks until tick() lets one cycle go; a stream wait passes at once
// while its budget lasts and then blocks. A stop ends any wait (false).
class FakeSleeper {
 public:
  StreamSleep function() {
    return [this](std::string_view purpose, std::chrono::milliseconds delay, std::stop_token stop) {
      return wait(std::string(purpose), delay, stop);
    };
  }

  void tick() {
    std::lock_guard lock(mutex_);
    ++ticks_;
    changed_.notify_all();
  }
  // How many waits of `purpose` pass at once (the rest block).
  void set_budget(const std::string& purpose, int count) {
    std::lock_guard lock(mutex_);
    budget_[purpose] = count;
    changed_.notify_all();
  }

  std::vector<long long> waits(const std::string& purpose) const {
    std::lock_guard lock(mutex_);
    auto it = waits_.find(purpose);
    return it == waits_.end() ? std::vector<long long>{} : it->second;
  }
  bool wait_for_waits(const std::string& purpose, size_t count,
                      std::chrono::milliseconds timeout = std::chrono::seconds(10)) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
      auto it = waits_.find(purpose);
      return it != waits_.end() && it->second.size() >= count;
    });
  }

 private:
  bool wait(const std::string& purpose, std::chrono::milliseconds delay, std::stop_token stop) {
    std::unique_lock lock(mutex_);
    waits_[purpose].push_back(delay.count());
    changed_.notify_all();
    if (purpose == "refresh") {
      bool go = changed_.wait(lock, stop, [&] { return ticks_ > 0; });
      if (go) --ticks_;
      return go && !stop.stop_requested();
    }
    auto budget = budget_.find(purpose);
    if (budget == budget_.end() || budget->second > 0) {
      if (budget != budget_.end()) --budget->second;
      return !stop.stop_requested();
    }
    changed_.wait(lock, stop, [&] { return budget_[purpose] > 0; });
    if (stop.stop_requested()) return false;
    --budget_[purpose];
    return true;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable_any changed_;
  std::map<std::string, std::vector<long long>> waits_;
  std::map<std::string, int> budget_;
  int ticks_ = 0;
};

}  // namespace quelto::test
