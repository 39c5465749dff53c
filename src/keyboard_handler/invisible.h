#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "keyboard_handler/keymap.h"

namespace quelto {

class Account;
class Timeline;

// What the invisible interface asks of the main window. Each part left
// empty is skipped (no window).
struct InvisibleWindow {
  // Selects row `row` of the timeline list and runs the window's timeline
  // change (refills the items, plays the timeline earcon).
  std::function<void(int row)> show_timeline;
  // Selects row `index` of the item list and runs the window's item change
  // (marks the move, plays the item earcons).
  std::function<void(int index)> show_item;
  // The window's timeline earcon.
  std::function<void()> play_timeline_earcon;
  // Runs a window command by its handler name ("OnLikeToggle"); false when
  // the window has no such command.
  std::function<bool(const std::string& handler)> run_command;
  // Shows the window, selects the current timeline and item and opens the
  // item context menu.
  std::function<void()> context_menu;
};

// The window-less commands that keymap hotkeys run: moves through the
// current account's visible timelines and the current timeline's items,
// spoken and sounded, and a few forwards to the window. It keeps no state
// of its own: the cursor is the account's and the timelines', shared with
// the window. Every command runs on the GUI thread; window updates are
// posted through the UI port to run after the command.
class InvisibleInterface {
 public:
  explicit InvisibleInterface(InvisibleWindow window = {}) : window_(std::move(window)) {}

  void focus_tl(bool sync = false);
  void focus_tl_item();
  void speak_item();
  void prev_tl(bool sync = false);
  void next_tl(bool sync = false);
  void goto_tl(int number, bool sync = false);
  void prev_account();
  void next_account();
  void prev_item();
  void prev_item_jump();
  void top_item();
  void next_item();
  void next_item_jump();
  void bottom_item();
  void previous_from_user();
  void next_from_user();
  void previous_in_thread();
  void next_in_thread();
  void refresh();
  void speak_account();
  void close();
  void context_menu();
  // The commands that only forward to the window command of the same name
  // with "On" in front (PinToggle: the window's "PinToggle").
  void forward(const std::string& handler);

  // Every command a keymap may name (all but goto_tl), by name.
  std::vector<NamedCommand> commands();

  // The text speak_account says for an account.
  static std::string account_text(Account& account);
  // The earcons of landing on the item under the cursor, in order, as they
  // are played without the window (`earcon_audio`, `earcon_mention`).
  static std::vector<std::string> item_earcons(Account& account, Timeline& tl);

 private:
  void move_by(int step);
  void move_to(bool last);
  void forward_then_speak(const std::string& handler);
  void play(const std::shared_ptr<Account>& account, const std::string& sound);

  InvisibleWindow window_;
};

}  // namespace quelto
