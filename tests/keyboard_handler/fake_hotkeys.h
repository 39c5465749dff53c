#pragma once
// A stand-in for the operating system's hotkeys, a step queue drained by the
// test in place of the GUI thread's event loop, and a capture of the
// registry's log lines.

#include <spdlog/sinks/base_sink.h>

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "keyboard_handler/hotkey_grabber.h"
#include "keyboard_handler/keyboard_handler.h"

namespace quelto::test {

// Holds each combination once, like a desktop does: a second grab of a held
// combination, or of one in `held_elsewhere`, is refused.
class FakeGrabber : public HotkeyGrabber {
 public:
  struct State {
    std::vector<std::string> calls;  // "grab 1 14 84", "release 1"
    std::map<int, std::pair<int, int>> held;
    std::set<std::pair<int, int>> held_elsewhere;
    PressHandler on_press;
  };
  explicit FakeGrabber(State& state) : s_(state) {}

  bool grab(int id, int modifiers, int keycode) override {
    s_.calls.push_back("grab " + std::to_string(id) + " " + std::to_string(modifiers) + " " +
                       std::to_string(keycode));
    std::pair<int, int> combo{modifiers, keycode};
    if (s_.held_elsewhere.contains(combo)) return false;
    for (const auto& [other, c] : s_.held)
      if (c == combo) return false;
    s_.held.emplace(id, combo);
    return true;
  }
  void release(int id) override {
    s_.calls.push_back("release " + std::to_string(id));
    s_.held.erase(id);
  }
  void set_press_handler(PressHandler handler) override { s_.on_press = std::move(handler); }

  // The keys pressed: reaches the registry only when some id holds them.
  static bool press(State& s, int modifiers, int keycode) {
    for (const auto& [id, c] : s.held)
      if (c == std::pair{modifiers, keycode}) {
        if (s.on_press) s.on_press(id);
        return true;
      }
    return false;
  }

 private:
  State& s_;
};

// Steps posted from any thread, run when the test drains the queue.
class StepQueue {
 public:
  void post(std::function<void()> step) {
    std::lock_guard lock(mutex_);
    steps_.push_back(std::move(step));
  }
  std::size_t drain() {
    std::size_t ran = 0;
    while (true) {
      std::function<void()> step;
      {
        std::lock_guard lock(mutex_);
        if (steps_.empty()) return ran;
        step = std::move(steps_.front());
        steps_.pop_front();
      }
      step();
      ++ran;
    }
  }
  std::size_t pending() {
    std::lock_guard lock(mutex_);
    return steps_.size();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> steps_;
};

// Every line the registry logs while this lives, as "LEVEL message".
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) {
    sink_->set_level(spdlog::level::trace);
    keyboard_handler_logger()->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = keyboard_handler_logger()->sinks();
    std::erase(sinks, sink_);
  }
  std::vector<std::string> lines() {
    std::lock_guard lock(sink_->lines_mutex);
    return sink_->lines;
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    std::mutex lines_mutex;
    std::vector<std::string> lines;
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::string level = msg.level == spdlog::level::debug  ? "DEBUG"
                          : msg.level == spdlog::level::warn ? "WARNING"
                          : msg.level == spdlog::level::err  ? "ERROR"
                                                             : "OTHER";
      std::lock_guard lock(lines_mutex);
      lines.push_back(level + " " + std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace quelto::test
