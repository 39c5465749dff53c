#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <vector>

#include "net/rate_limit.h"

namespace quelto::test {

// The clock a server's pause is kept in, for tests: it stands still until
// moved, and a wait moves it to the wait's end at once, recording how long
// the wait was.
class FakePacingClock : public RequestPacing::Clock {
 public:
  using TimePoint = RequestPacing::TimePoint;
  TimePoint now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  bool wait_until(TimePoint until, const std::vector<std::stop_token>& stops) override {
    std::lock_guard lock(mutex_);
    for (const auto& stop : stops)
      if (stop.stop_requested()) return false;
    waits_.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(until - now_));
    if (until > now_) now_ = until;
    return true;
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
  }
  std::vector<std::chrono::milliseconds> waits() const {
    std::lock_guard lock(mutex_);
    return waits_;
  }

 private:
  mutable std::mutex mutex_;
  TimePoint now_ = TimePoint(std::chrono::seconds(1800000000));  // 2027-01-15
  std::vector<std::chrono::milliseconds> waits_;
};

// Puts a fake clock in place of the system's for the scope, with no pause
// left over from elsewhere.
class ScopedPacingClock {
 public:
  ScopedPacingClock() : clock_(std::make_shared<FakePacingClock>()) {
    RequestPacing::instance().forget_all();
    RequestPacing::instance().set_clock(clock_);
  }
  ~ScopedPacingClock() {
    RequestPacing::instance().set_clock(nullptr);
    RequestPacing::instance().forget_all();
  }
  ScopedPacingClock(const ScopedPacingClock&) = delete;
  ScopedPacingClock& operator=(const ScopedPacingClock&) = delete;
  FakePacingClock* operator->() const { return clock_.get(); }

 private:
  std::shared_ptr<FakePacingClock> clock_;
};

}  // namespace quelto::test
