#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace quelto {

// Counts pieces of work running on threads of their own, so that the end
// of the program (or a test) can wait for them to finish.
class RunningWork {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    --running_;
    changed_.notify_all();
  }
  // True once nothing runs; false when `timeout` passed first.
  bool wait(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int running_ = 0;
};

}  // namespace quelto
