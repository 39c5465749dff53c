#include "app/ui_port.h"

#include <condition_variable>
#include <future>
#include <iostream>
#include <mutex>

namespace quelto {

namespace {

class HeadlessUiPort : public UiPort {
 public:
  void call_after(std::function<void()> work) override { work(); }
  bool is_gui_thread() const override { return true; }
  int question(const std::string&, const std::string&) override { return kAnswerNo; }
  void alert(const std::string& message, const std::string& caption) override {
    std::cout << (caption.empty() ? "" : caption + ": ") << message << std::endl;
  }
  std::optional<std::string> prompt(const std::string&, const std::string&, const std::string&) override {
    return std::nullopt;
  }
  void refresh_lists() override {}
  void request_exit() override {}
};

std::mutex port_mutex;
std::shared_ptr<UiPort>& current_port() {
  static std::shared_ptr<UiPort> port = std::make_shared<HeadlessUiPort>();
  return port;
}

// What a worker is given back when no answer comes: the answer of a box
// closed without a choice.
template <class T>
T closed_answer() {
  if constexpr (std::is_void_v<T>)
    return;
  else if constexpr (std::is_same_v<T, int>)
    return kAnswerNo;
  else
    return T{};
}

// The answer a worker waits for. The posted call settles it once it has
// run, and also when it is dropped unrun (a port that goes away drops its
// calls), so the worker never waits for a call that will not come.
template <class T>
struct PendingAnswer {
  std::mutex mutex;
  std::condition_variable_any settled_changed;
  std::promise<T> promise;
  bool settled = false;
  bool answered = false;

  void settle(bool with_answer) {
    {
      std::lock_guard lock(mutex);
      settled = true;
      answered = with_answer;
    }
    settled_changed.notify_all();
  }
};

// Settles the answer as dropped unless the call ran.
template <class T>
struct SettleOnDrop {
  std::shared_ptr<PendingAnswer<T>> pending;
  bool ran = false;
  explicit SettleOnDrop(std::shared_ptr<PendingAnswer<T>> p) : pending(std::move(p)) {}
  SettleOnDrop(const SettleOnDrop&) = delete;
  SettleOnDrop& operator=(const SettleOnDrop&) = delete;
  ~SettleOnDrop() {
    if (pending && !ran) pending->settle(false);
  }
};

// Posts `ask` to the GUI thread and waits for what it gives back, or until
// `stop` is requested: a worker that is being stopped and joined must not
// wait for a box the GUI thread may never get to show (it is busy joining).
template <class T, class Ask>
T ask_on_gui_thread(Ask ask, std::stop_token stop = {}) {
  auto port = ui_port();
  if (port->is_gui_thread()) return ask(*port);
  auto pending = std::make_shared<PendingAnswer<T>>();
  auto result = pending->promise.get_future();
  // The call holds the port weakly and the worker lets go of it before
  // waiting: a port that goes away unrun drops the call.
  std::weak_ptr<UiPort> weak = port;
  auto guard = std::make_shared<SettleOnDrop<T>>(pending);
  port->call_after([weak, guard, ask]() mutable {
    auto gui = weak.lock();
    if (!gui) return;
    guard->ran = true;
    auto& answer = *guard->pending;
    try {
      if constexpr (std::is_void_v<T>) {
        ask(*gui);
        answer.promise.set_value();
      } else {
        answer.promise.set_value(ask(*gui));
      }
    } catch (...) {
      answer.promise.set_exception(std::current_exception());
    }
    answer.settle(true);
  });
  port.reset();
  guard.reset();
  {
    std::unique_lock lock(pending->mutex);
    pending->settled_changed.wait(lock, stop, [&] { return pending->settled; });
    // Stopped first, or the call was dropped unrun (the program is ending).
    if (!pending->answered) return closed_answer<T>();
  }
  return result.get();
}

}  // namespace

UiPort& ui() {
  return *ui_port();
}

std::shared_ptr<UiPort> ui_port() {
  std::lock_guard lock(port_mutex);
  return current_port();
}

void set_ui_port(std::shared_ptr<UiPort> port) {
  std::lock_guard lock(port_mutex);
  current_port() = port ? std::move(port) : std::make_shared<HeadlessUiPort>();
}

int question_from_thread(const std::string& title, const std::string& text, std::stop_token stop) {
  return ask_on_gui_thread<int>([title, text](UiPort& port) { return port.question(title, text); }, stop);
}

std::optional<std::string> prompt_from_thread(const std::string& caption, const std::string& message,
                                              const std::string& initial) {
  return ask_on_gui_thread<std::optional<std::string>>(
      [caption, message, initial](UiPort& port) { return port.prompt(caption, message, initial); });
}

std::optional<std::string> select_platform_from_thread() {
  return ask_on_gui_thread<std::optional<std::string>>([](UiPort& port) { return port.select_platform(); });
}

std::optional<BlueskyCredentials> bluesky_credentials_from_thread() {
  return ask_on_gui_thread<std::optional<BlueskyCredentials>>(
      [](UiPort& port) { return port.bluesky_credentials(); });
}

void UiPort::show_address(const std::string& caption, const std::string& message,
                          const std::string& address) {
  std::cout << caption << ": " << message << "\n" << address << std::endl;
}

void show_address_from_thread(const std::string& caption, const std::string& message,
                              const std::string& address) {
  ask_on_gui_thread<void>(
      [caption, message, address](UiPort& port) { port.show_address(caption, message, address); });
}

void alert_from_thread(const std::string& message, const std::string& caption, std::stop_token stop) {
  ask_on_gui_thread<void>([message, caption](UiPort& port) { port.alert(message, caption); }, stop);
}

}  // namespace quelto
