#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/ui_port.h"

namespace quelto::test {

// A UI port for tests. The thread that makes it is the GUI thread. Posted
// work waits until the test pumps it; questions and prompts are answered
// from a script, in order, and every box is recorded.
class RecordingUiPort : public UiPort {
 public:
  struct Question {
    std::string title;
    std::string text;
    bool on_gui_thread = false;
  };
  struct Alert {
    std::string message;
    std::string caption;
    bool on_gui_thread = false;
  };
  struct Prompt {
    std::string caption;
    std::string message;
    std::string initial;
  };
  struct Address {
    std::string caption;
    std::string message;
    std::string address;
  };

  RecordingUiPort();

  // --- the script ---------------------------------------------------------
  // Answers for the next questions, in order; when they run out, questions
  // get `default_answer` (No unless changed).
  void answer_questions(std::vector<int> answers);
  void set_default_answer(int answer);
  // Answers for the next prompts (nothing = cancelled); when they run out,
  // prompts are cancelled.
  void answer_prompts(std::vector<std::optional<std::string>> answers);
  // Answers for the next network choices and Bluesky logins (nothing =
  // cancelled); when they run out, the dialogs are cancelled.
  void answer_platform_choices(std::vector<std::optional<std::string>> answers);
  void answer_bluesky_logins(std::vector<std::optional<BlueskyCredentials>> answers);
  // Answers for the next single-choice dialogs (nothing = cancelled); when
  // they run out, the dialogs are cancelled.
  void answer_choices(std::vector<std::optional<int>> answers);

  // --- what happened --------------------------------------------------------
  std::vector<Question> questions() const;
  std::vector<Alert> alerts() const;
  std::vector<Prompt> prompts() const;
  std::vector<Address> addresses() const;
  // The title of every box, prompt and dialog shown, in order.
  std::vector<std::string> shown() const;
  int refresh_count() const;
  bool exit_requested() const;
  std::size_t pending() const;

  // Runs every posted call on the calling thread, including calls posted
  // while pumping; returns how many ran.
  std::size_t pump();
  // Waits until at least `count` calls are waiting to be pumped, or the
  // time runs out; answers whether they are there.
  bool wait_for_posted(std::size_t count = 1,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // --- UiPort -------------------------------------------------------------
  void call_after(std::function<void()> work) override;
  bool is_gui_thread() const override;
  int question(const std::string& title, const std::string& text) override;
  void alert(const std::string& message, const std::string& caption) override;
  void show_address(const std::string& caption, const std::string& message,
                    const std::string& address) override;
  std::optional<std::string> prompt(const std::string& caption, const std::string& message,
                                    const std::string& initial) override;
  std::optional<std::string> select_platform() override;
  std::optional<BlueskyCredentials> bluesky_credentials() override;
  std::optional<int> choose(const std::string& title, const std::string& prompt,
                            const std::vector<std::string>& choices) override;
  void refresh_lists() override;
  void request_exit() override;

 private:
  std::thread::id gui_thread_;
  mutable std::mutex mutex_;
  mutable std::condition_variable posted_;
  std::deque<std::function<void()>> queue_;
  std::deque<int> question_answers_;
  int default_answer_ = kAnswerNo;
  std::deque<std::optional<std::string>> prompt_answers_;
  std::vector<Question> questions_;
  std::vector<Alert> alerts_;
  std::vector<Prompt> prompts_;
  std::vector<Address> addresses_;
  std::deque<std::optional<std::string>> platform_answers_;
  std::deque<std::optional<BlueskyCredentials>> bluesky_answers_;
  std::deque<std::optional<int>> choice_answers_;
  std::vector<std::string> shown_;
  int refreshes_ = 0;
  bool exit_requested_ = false;
};

// Installs a RecordingUiPort for the life of the object.
class ScopedRecordingUi {
 public:
  ScopedRecordingUi();
  ~ScopedRecordingUi();
  ScopedRecordingUi(const ScopedRecordingUi&) = delete;
  ScopedRecordingUi& operator=(const ScopedRecordingUi&) = delete;
  RecordingUiPort& operator*() { return *port_; }
  RecordingUiPort* operator->() { return port_.get(); }

 private:
  std::shared_ptr<RecordingUiPort> port_;
};

}  // namespace quelto::test
