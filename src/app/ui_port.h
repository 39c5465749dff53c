#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quelto {

// What the Bluesky sign-in dialog gives: the account stores them as
// `bluesky_handle`, `bluesky_password` (in the credential store) and
// `bluesky_service`.
struct BlueskyCredentials {
  std::string handle;       // trimmed
  std::string password;     // exactly as typed
  std::string service_url;  // trimmed; the standard service when blank
  bool operator==(const BlueskyCredentials&) const = default;
};

// Answers of a yes/no question.
inline constexpr int kAnswerYes = 1;
inline constexpr int kAnswerNo = 2;

// The one way code outside the windows talks to the user and reaches the
// GUI thread. The windows install the real implementation; tests install a
// recording one. Workers never touch a window: they post through here.
class UiPort {
 public:
  virtual ~UiPort() = default;

  // Runs `work` on the GUI thread later (never inside this call). Callable
  // from any thread.
  virtual void call_after(std::function<void()> work) = 0;
  // Whether the calling thread is the GUI thread.
  virtual bool is_gui_thread() const = 0;

  // GUI thread only. A modal yes/no box with the question icon, Yes being
  // the default; kAnswerYes for Yes, kAnswerNo for every other way out.
  virtual int question(const std::string& title, const std::string& text) = 0;
  // GUI thread only. A modal box with one OK button.
  virtual void alert(const std::string& message, const std::string& caption) = 0;
  // GUI thread only. A one-line text prompt; nothing when cancelled.
  virtual std::optional<std::string> prompt(const std::string& caption, const std::string& message,
                                            const std::string& initial) = 0;
  // GUI thread only. The "Select Platform" dialog: "mastodon" or "bluesky";
  // nothing when cancelled. A port without dialogs answers nothing.
  virtual std::optional<std::string> select_platform() { return std::nullopt; }
  // GUI thread only. The "Bluesky Login" dialog: the credentials when both
  // handle and app password were given; nothing otherwise. A port without
  // dialogs answers nothing.
  virtual std::optional<BlueskyCredentials> bluesky_credentials() { return std::nullopt; }
  // GUI thread only. A single-choice dialog with the first choice
  // selected: the index chosen, nothing when cancelled. A port without
  // dialogs answers nothing.
  virtual std::optional<int> choose(const std::string& title, const std::string& prompt,
                                    const std::vector<std::string>& choices) {
    (void)title, (void)prompt, (void)choices;
    return std::nullopt;
  }
  // GUI thread only. An address the user must open elsewhere (the browser
  // could not be opened): copied to the clipboard and shown, selected, in a
  // read-only field of a modal box with the message above it, so it can be
  // read and copied. A port without dialogs prints it to standard output.
  virtual void show_address(const std::string& caption, const std::string& message,
                            const std::string& address);
  // Refreshes the main window's timeline list and item list.
  virtual void refresh_lists() = 0;

  // The main window's list updates, for the current account. Callable from
  // any thread: the port carries them out on the GUI thread, in order. A
  // port without a main window ignores them.
  // Refills the item list from the current timeline.
  virtual void refresh_items() {}
  // Selects row `index` of the item list (no earcons, no moved mark).
  virtual void select_item(int index) { (void)index; }
  // Refills the timeline list; with `select_first`, selects its first row
  // and makes that timeline current (as the user choosing it would).
  virtual void refresh_timelines(bool select_first) { (void)select_first; }
  // Selects row `row` of the timeline list and makes that timeline current
  // (as the user choosing it would), after refilling the list.
  virtual void focus_timeline_row(int row) { (void)row; }
  // Sets the main window's title.
  virtual void set_window_title(const std::string& title) { (void)title; }
  // Asks the event loop to end; takes effect once the loop runs.
  virtual void request_exit() = 0;

  // --- confirmations of actions on posts and users ---
  // GUI thread only. A yes/no box like `question`, but with No as the
  // default button, so that a stray Return does nothing. A port without
  // its own box asks `question`.
  virtual int confirm(const std::string& title, const std::string& text) { return question(title, text); }
};

// The installed port. Before the windows install theirs, a headless port
// is in place: posted work runs at once on the posting thread (there is no
// window to protect), questions answer No, alerts go to standard output.
UiPort& ui();
std::shared_ptr<UiPort> ui_port();
void set_ui_port(std::shared_ptr<UiPort> port);

// The question asked from a worker: posted to the GUI thread, the worker
// waits for the answer. Asked on the GUI thread it is asked directly,
// which would otherwise wait for itself forever. A requested `stop` ends
// the wait at once with the answer of a box closed without a choice (No).
int question_from_thread(const std::string& title, const std::string& text, std::stop_token stop = {});
// The prompt and the sign-in dialogs asked from any thread in the same way;
// a call dropped unrun answers as a cancelled dialog does.
std::optional<std::string> prompt_from_thread(const std::string& caption, const std::string& message,
                                              const std::string& initial = {});
std::optional<std::string> select_platform_from_thread();
std::optional<BlueskyCredentials> bluesky_credentials_from_thread();
// The address box shown from a worker, which waits until it is closed.
void show_address_from_thread(const std::string& caption, const std::string& message,
                              const std::string& address);
// The alert shown from a worker; the worker waits until it is closed, or
// until `stop` is requested.
void alert_from_thread(const std::string& message, const std::string& caption = {},
                       std::stop_token stop = {});

}  // namespace quelto
