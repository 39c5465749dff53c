#include "app/ui_port.h"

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

// Posts `ask` to the GUI thread and waits for what it gives back.
template <class T, class Ask>
T ask_on_gui_thread(Ask ask) {
  auto port = ui_port();
  if (port->is_gui_thread()) return ask(*port);
  auto answer = std::make_shared<std::promise<T>>();
  auto result = answer->get_future();
  // The call holds the port weakly and the worker lets go of it before
  // waiting: a port that goes away unrun drops the call, which breaks the
  // promise and wakes the worker.
  std::weak_ptr<UiPort> weak = port;
  port->call_after([weak, answer = std::move(answer), ask]() mutable {
    auto gui = weak.lock();
    if (!gui) return;
    try {
      if constexpr (std::is_void_v<T>) {
        ask(*gui);
        answer->set_value();
      } else {
        answer->set_value(ask(*gui));
      }
    } catch (...) {
      answer->set_exception(std::current_exception());
    }
  });
  port.reset();
  try {
    return result.get();
  } catch (const std::future_error&) {
    // The posted call was dropped unrun (the program is ending): the
    // worker gets the answer of a box closed without a choice.
    if constexpr (std::is_void_v<T>)
      return;
    else if constexpr (std::is_same_v<T, int>)
      return kAnswerNo;
    else
      return T{};
  }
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

int question_from_thread(const std::string& title, const std::string& text) {
  return ask_on_gui_thread<int>([title, text](UiPort& port) { return port.question(title, text); });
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

void alert_from_thread(const std::string& message, const std::string& caption) {
  ask_on_gui_thread<void>([message, caption](UiPort& port) { port.alert(message, caption); });
}

}  // namespace quelto
