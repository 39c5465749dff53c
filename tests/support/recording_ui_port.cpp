/*
 * Implements a UI port for tests that records every box and dialog and answers them from scripted
 * queues, all under one mutex. Work posted through call_after waits in a queue until the test
 * calls pump, which runs it on the test's thread. wait_for_posted lets a test block until a worker
 * has posted. Each dialog pops the front of its own answer queue and falls back to a fixed answer
 * when that queue is empty. ScopedRecordingUi installs a port globally and removes it when
 * destroyed.
 */
#include "support/recording_ui_port.h"

namespace quelto::test {

// Whichever thread constructs the port counts as the GUI thread; in tests this is normally the
// test's own thread.
RecordingUiPort::RecordingUiPort() : gui_thread_(std::this_thread::get_id()) {}

// Appends after any answers not yet used, so repeated calls queue up in order.
void RecordingUiPort::answer_questions(std::vector<int> answers) {
  std::lock_guard lock(mutex_);
  question_answers_.insert(question_answers_.end(), answers.begin(), answers.end());
}

void RecordingUiPort::set_default_answer(int answer) {
  std::lock_guard lock(mutex_);
  default_answer_ = answer;
}

void RecordingUiPort::answer_prompts(std::vector<std::optional<std::string>> answers) {
  std::lock_guard lock(mutex_);
  prompt_answers_.insert(prompt_answers_.end(), answers.begin(), answers.end());
}

void RecordingUiPort::answer_platform_choices(std::vector<std::optional<std::string>> answers) {
  std::lock_guard lock(mutex_);
  platform_answers_.insert(platform_answers_.end(), answers.begin(), answers.end());
}

void RecordingUiPort::answer_bluesky_logins(std::vector<std::optional<BlueskyCredentials>> answers) {
  std::lock_guard lock(mutex_);
  bluesky_answers_.insert(bluesky_answers_.end(), answers.begin(), answers.end());
}

std::vector<std::string> RecordingUiPort::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::vector<RecordingUiPort::Question> RecordingUiPort::questions() const {
  std::lock_guard lock(mutex_);
  return questions_;
}

std::vector<RecordingUiPort::Alert> RecordingUiPort::alerts() const {
  std::lock_guard lock(mutex_);
  return alerts_;
}

std::vector<RecordingUiPort::Address> RecordingUiPort::addresses() const {
  std::lock_guard lock(mutex_);
  return addresses_;
}

std::vector<RecordingUiPort::Prompt> RecordingUiPort::prompts() const {
  std::lock_guard lock(mutex_);
  return prompts_;
}

int RecordingUiPort::refresh_count() const {
  std::lock_guard lock(mutex_);
  return refreshes_;
}

bool RecordingUiPort::exit_requested() const {
  std::lock_guard lock(mutex_);
  return exit_requested_;
}

std::size_t RecordingUiPort::pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

// Takes one item at a time and releases the lock before running it. This lets posted work call
// call_after or other port methods without deadlocking, and anything it posts is run by this same
// loop.
std::size_t RecordingUiPort::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> work;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return ran;
      work = std::move(queue_.front());
      queue_.pop_front();
    }
    work();
    ++ran;
  }
}

// Counts calls waiting in the queue, not calls posted so far, so after a pump the count starts
// again from zero.
bool RecordingUiPort::wait_for_posted(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return posted_.wait_for(lock, timeout, [&] { return queue_.size() >= count; });
}

void RecordingUiPort::call_after(std::function<void()> work) {
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(work));
  }
  // Notifies after releasing the lock, so the woken waiter can take the lock at once.
  posted_.notify_all();
}

bool RecordingUiPort::is_gui_thread() const {
  return std::this_thread::get_id() == gui_thread_;
}

int RecordingUiPort::question(const std::string& title, const std::string& text) {
  // Read before locking, since gui_thread_ is set once in the constructor and needs no lock.
  bool gui = is_gui_thread();
  std::lock_guard lock(mutex_);
  questions_.push_back({title, text, gui});
  shown_.push_back(title);
  // Once the script runs out, every question gets default_answer_, which is kAnswerNo unless
  // set_default_answer changed it.
  if (question_answers_.empty()) return default_answer_;
  int answer = question_answers_.front();
  question_answers_.pop_front();
  return answer;
}

void RecordingUiPort::alert(const std::string& message, const std::string& caption) {
  bool gui = is_gui_thread();
  std::lock_guard lock(mutex_);
  alerts_.push_back({message, caption, gui});
  shown_.push_back(caption);
}

void RecordingUiPort::show_address(const std::string& caption, const std::string& message,
                                   const std::string& address) {
  std::lock_guard lock(mutex_);
  addresses_.push_back({caption, message, address});
  shown_.push_back(caption);
}

std::optional<std::string> RecordingUiPort::prompt(const std::string& caption, const std::string& message,
                                                   const std::string& initial) {
  std::lock_guard lock(mutex_);
  prompts_.push_back({caption, message, initial});
  shown_.push_back(caption);
  if (prompt_answers_.empty()) return std::nullopt;
  auto answer = prompt_answers_.front();
  prompt_answers_.pop_front();
  return answer;
}

void RecordingUiPort::answer_choices(std::vector<std::optional<int>> answers) {
  std::lock_guard lock(mutex_);
  choice_answers_.insert(choice_answers_.end(), answers.begin(), answers.end());
}

// Recorded as a prompt with an empty initial text. The choices themselves are not kept.
std::optional<int> RecordingUiPort::choose(const std::string& title, const std::string& prompt,
                                           const std::vector<std::string>&) {
  std::lock_guard lock(mutex_);
  shown_.push_back(title);
  prompts_.push_back({title, prompt, {}});
  if (choice_answers_.empty()) return std::nullopt;
  auto answer = choice_answers_.front();
  choice_answers_.pop_front();
  return answer;
}

// Records a fixed title, since this dialog takes none.
std::optional<std::string> RecordingUiPort::select_platform() {
  std::lock_guard lock(mutex_);
  shown_.push_back("Select Platform");
  if (platform_answers_.empty()) return std::nullopt;
  auto answer = platform_answers_.front();
  platform_answers_.pop_front();
  return answer;
}

std::optional<BlueskyCredentials> RecordingUiPort::bluesky_credentials() {
  std::lock_guard lock(mutex_);
  shown_.push_back("Bluesky Login");
  if (bluesky_answers_.empty()) return std::nullopt;
  auto answer = bluesky_answers_.front();
  bluesky_answers_.pop_front();
  return answer;
}

void RecordingUiPort::refresh_lists() {
  std::lock_guard lock(mutex_);
  ++refreshes_;
}

void RecordingUiPort::request_exit() {
  std::lock_guard lock(mutex_);
  exit_requested_ = true;
}

ScopedRecordingUi::ScopedRecordingUi() : port_(std::make_shared<RecordingUiPort>()) {
  set_ui_port(port_);
}

ScopedRecordingUi::~ScopedRecordingUi() {
  // Leaves no port installed rather than restoring a previous one.
  set_ui_port(nullptr);
}

}  // namespace quelto::test
