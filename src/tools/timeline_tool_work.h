#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

#include "app/ui_port.h"

namespace quelto {

// The work a tool window starts on workers. Each start is a numbered
// request; its answer reaches `deliver` on the GUI thread only while the
// window is open and only when no newer request was started since, so a
// slow old answer never replaces a newer one and a closed window hears
// nothing. The worker keeps alive what `work` holds (the account) and
// touches no window.
class ToolRequests {
 public:
  ToolRequests() : state_(std::make_shared<State>()) {}
  ~ToolRequests() { close(); }
  ToolRequests(const ToolRequests&) = delete;
  ToolRequests& operator=(const ToolRequests&) = delete;

  // The window is gone: answers still on their way are dropped.
  void close() { state_->open = false; }
  bool is_open() const { return state_->open; }
  // Requests whose worker has not ended yet.
  int running() const { return state_->running; }

  template <class Result>
  void run(std::function<Result()> work, std::function<void(Result)> deliver) {
    const std::uint64_t number = ++state_->latest;
    ++state_->running;
    std::thread([state = state_, number, work = std::move(work), deliver = std::move(deliver)]() mutable {
      Result result = work();
      ui().call_after([state, number, result = std::move(result), deliver = std::move(deliver)]() mutable {
        if (state->open && state->latest == number) deliver(std::move(result));
      });
      --state->running;
    }).detach();
  }

 private:
  struct State {
    std::atomic<bool> open{true};
    std::atomic<std::uint64_t> latest{0};
    std::atomic<int> running{0};
  };
  std::shared_ptr<State> state_;
};

}  // namespace quelto
