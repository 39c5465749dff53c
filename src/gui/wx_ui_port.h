#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/ui_port.h"

class wxTopLevelWindow;

namespace quelto {

// Shows a modal message box (wxMessageDialog `style`) so that the user
// finds it: over `owner` when that is on screen, else above every other
// window; the box is raised, and asks for the user's attention unless
// `owner` is the active window. Gives the button's id. GUI thread only.
int show_message_box(wxTopLevelWindow* owner, const std::string& text, const std::string& caption,
                     long style);

// The program's UI port: wx's call-after, message boxes and the sign-in
// dialogs, and the main window's list updates (`window`, once made).
class WxUiPort : public UiPort {
 public:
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
  void refresh_lists() override;
  void request_exit() override;
  void refresh_items() override;
  void select_item(int index) override;
  void refresh_timelines(bool select_first) override;
  void set_window_title(const std::string& title) override;
  std::optional<int> choose(const std::string& title, const std::string& prompt,
                            const std::vector<std::string>& choices) override;
  void focus_timeline_row(int row) override;
  // Confirmations of actions: No is the default button.
  int confirm(const std::string& title, const std::string& text) override;

  // Whether the event loop was asked to end (start-up checks this once the
  // accounts are open: a cancelled first account ends the program).
  bool exit_requested() const { return exit_requested_; }

 private:
  // Runs `step` on the GUI thread: at once when called there, else posted.
  void on_gui(std::function<void()> step);

  std::atomic<bool> exit_requested_{false};
};

}  // namespace quelto
