#pragma once

#include <wx/frame.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "accounts/post_state.h"
#include "actions/context_menu.h"
#include "gui/menu_keys.h"
#include "keyboard_handler/invisible.h"
#include "keyboard_handler/keymap.h"
#include "models/status.h"

class wxListBox;
class wxMenuBar;
class wxMenuItem;
class wxPanel;
class wxStaticText;
class wxBoxSizer;
class wxActivateEvent;

namespace quelto {

class Account;
class Timeline;
class TaskBarIcon;
class WXKeyboardHandler;

using AccountPtr = std::shared_ptr<Account>;
using TimelinePtr = std::shared_ptr<Timeline>;

// The address of the online user guide that Help > Readme opens.
inline constexpr const char* kUserGuideUrl = "https://github.com/Vosk/Quelto/blob/main/README.md";

// The program's one frame: the current account's visible timelines above
// the current timeline's items, one line of text per row. Everything here
// runs on the GUI thread; workers post to it through the UI port.
class MainGui : public wxFrame {
 public:
  // What the window's construction may leave out (tests build several
  // windows in one process; the hotkeys and the tray belong to the one the
  // program shows).
  struct Options {
    bool tray_icon = true;
    bool fixed_hotkeys = true;
  };

  explicit MainGui(const std::string& title);
  MainGui(const std::string& title, Options options);
  ~MainGui() override;

  // --- fields, in the order construction sets them ------------------------
  bool invisible = false;
  std::string find_text;
  std::vector<wxWindow*> open_dialogs;
  TaskBarIcon* trayicon = nullptr;
  std::unique_ptr<WXKeyboardHandler> handler;
  wxPanel* panel = nullptr;
  wxBoxSizer* main_box = nullptr;
  wxMenuBar* menu_bar = nullptr;
  // Present once the close-timeline command is on the bar.
  wxMenuItem* m_close_timeline = nullptr;
  wxStaticText* list_label = nullptr;
  wxListBox* list = nullptr;
  wxStaticText* list2_label = nullptr;
  wxListBox* list2 = nullptr;

  // Menu items by handler name ("OnClose", "onCopy", ...).
  std::map<std::string, wxMenuItem*> menu_items;

  // --- the two lists --------------------------------------------------------
  void refresh_timelines();
  void on_list_change();
  void refresh_list();
  void on_list2_change();
  void play_earcon();
  StatusPtr get_current_status();
  void sync_status_state_across_buffers(Account& account, const std::string& status_id,
                                        const std::vector<std::pair<std::string, bool>>& values);
  using MenuState = PostState;
  MenuState get_status_state_for_menu(const StatusPtr& status);
  bool can_edit_status(const StatusPtr& status);

  // Both lists refilled and made to show the account's current timeline
  // and position (what the UI port's refresh_lists asks for).
  void sync_lists();

  // Selects a row as the program (not the user) does: no change event, the
  // keyboard cursor moved with it.
  void select_timeline_row(int row);
  void select_item_row(int row);

  // --- window -----------------------------------------------------------------
  void toggle_window();
  // The first showing at start: the list takes the focus once the window
  // is active.
  void show_at_start();
  void on_hide_window();
  void register_dialog(wxWindow* dialog);
  void unregister_dialog(wxWindow* dialog);
  void OnActivate(wxActivateEvent& event);

  // --- exit, accounts -----------------------------------------------------------
  // The exit sequence; the process ends afterwards (see set_end_of_run).
  void on_close();
  void on_next_account();
  void on_prev_account();
  void switch_to_account(const AccountPtr& account);
  std::string get_account_display_name(Account& account);
  // The title for an account made current: "<acct> - Quelto <version>".
  void set_account_title(Account& account);

  // --- simple commands ------------------------------------------------------------
  void on_readme();
  void on_read();
  void on_mute();
  void on_hide();
  void on_refresh();
  void on_stats();
  void on_errors();
  void on_cfu();
  void on_clean_user_db();
  void on_delete();
  // The compose window: a new post for the current account, and a reply,
  // quote, edit or message for the post under the cursor.
  void on_tweet();
  void on_reply();
  void on_quote();
  void on_edit();
  void on_message();
  void on_copy();
  void on_speak_user();
  void on_speak_reply();
  void on_next_timeline();
  void on_prev_timeline();
  void goto_timeline(int number);

  // --- accounts (main_window_accounts.cpp)
  // The Accounts dialog and the current account's options, both modeless.
  void on_accounts();
  void on_account_options();

  // --- threads, long loads and thread and author moves (main_window_threads.cpp)
  void on_conversation();
  void on_prev();
  void on_load_here();
  void on_next_in_thread();
  void on_previous_in_thread();
  void on_next_from_user();
  void on_previous_from_user();

  // --- media (main_window_media.cpp)
  // Plays or stops the current post's media on a thread of its own.
  void on_play_external();
  // Stops media playback and says "Stopped".
  void on_stop_audio();
  // Opens the audio player window (also the fixed hotkey).
  void on_audio_player();
  // The current account's interface-sound volume up or down by a tenth.
  void on_volup();
  void on_voldown();
  // The image viewer for the current post ("No post selected" without
  // one); the post context menu's "View image".
  void on_view_image();
  // The player's window work and the fixed hotkey, once at construction.
  void setup_media(bool fixed_hotkeys);
  // Return in either list, with or without modifiers: the list takes the
  // key for itself (as a row activation) before the frame's key hook sees
  // it, so the accelerators on Return (Ctrl+Return, Ctrl+Shift+Return) are
  // matched here; a Return that is no accelerator goes on as before.
  void on_list_return(wxCommandEvent& event);
  // --- global options (main_window_global_options.cpp)
  // Opens a new global Options dialog, modeless and without a parent.
  void on_options();
  // --- post and user actions (main_window_actions.cpp) ---------------------
  // The toggles on the post under the cursor (the boosted post for a
  // boost) and on the users it names; what they do is decided in
  // actions/, here they find the current account and post.
  void on_like_toggle();
  void on_boost_toggle();
  void on_bookmark_toggle();
  void on_pin_toggle();
  void on_mute_conversation_toggle();
  void on_tweet_url();
  void on_follow_toggle();
  void on_block_toggle();
  void on_mute_toggle();
  void on_hide_boosts_toggle();
  void on_accept_follow_request();
  void on_reject_follow_request();
  void on_follow_hashtag();
  void on_unfollow_hashtag();
  // The user lists of the current account, each in a window of its own.
  void on_followers();
  void on_following();
  void on_blocked_users();
  void on_muted_users();
  void on_mutual_following();
  void on_not_following();
  void on_not_following_me();
  void on_havent_posted();

  // --- viewers (main_window_viewers.cpp)
  // View post: the notification viewer on the notifications timeline, else
  // the post viewer for the post under the cursor. User Profile: the user
  // viewer for a user of the item under the cursor (a choice when there
  // are several).
  void on_view();
  void on_user_profile();
  // Vote in poll / View poll results: the poll of the post under the
  // cursor, read again; nothing for a post without a poll.
  void on_vote_poll();
  // --- reports (main_window_report.cpp)
  // Report post: the report dialog for the post under the cursor and its
  // author. Report user: for the user of the item under the cursor (a
  // choice when there are several; "No user found" without one).
  void on_report_post();
  void on_report_user();
  // --- timeline tools (main_window_timeline_tools.cpp)
  void on_custom_timelines();
  void on_filter_timeline();
  void on_search();
  void on_user_search();
  void on_manage_hide();
  void on_explore();
  void on_followed_hashtags();
  // --- server tools (main_window_server_tools.cpp)
  // The current server's information (another server's for its timelines),
  // the lists manager, the server-side filters and the profile editor.
  void on_view_instance();
  void on_lists();
  void on_server_filters();
  void on_update_profile();
  // --- chooser and context menu (main_window_context_menu.cpp)
  // Open URL: the current post's links in the chooser (one opened at once
  // while `autoOpenSingleURL` is on).
  void on_url();
  // The chooser over the users of the current item, records alongside
  // (opened empty without users, so a name can be typed).
  void on_user_timeline();
  void on_add_alias();
  // The chooser over the current post's users, then the lists dialog.
  void on_add_to_list();
  void on_remove_from_list();
  // The item context menu: the entries that fit the item under the cursor
  // (actions/context_menu.h) whose commands are on the menu bar; the one
  // chosen runs that menu item's command. Nothing without an item.
  void on_post_context_menu();
  // Those entries for the item under the cursor now, separators between
  // groups; empty without an item.
  std::vector<ContextMenuEntry> post_context_menu_entries();
  // The Menu key, Shift+F10 and Alt+M, once at construction.
  void setup_context_menu();

  // --- keymaps and the invisible interface (main_window_keymaps.cpp)
  // Binds the keymap in force (default keymap with the one the preference
  // `keymap` names laid over it) as system-wide hotkeys; sets `invisible`.
  void register_keys();
  // Unbinds exactly what register_keys bound; clears `invisible`.
  void unregister_keys();
  // What keymap action names resolve to: the menu bar's commands by
  // handler name, ToggleWindow, then the invisible interface's commands.
  CommandSet keymap_commands();
  // The window-less commands, sharing this window's cursor.
  InvisibleInterface& inv();
  // Runs the menu-bar command with that handler name; false without one.
  bool run_command(const std::string& handler_name);
  std::unique_ptr<InvisibleInterface> invisible_interface;
  KeymapBinding keymap_binding;

  // --- timeline commands (main_window_timeline_commands.cpp)
  // Find in the current timeline's lines: asks for the text; next and
  // previous look for the last text below or above the cursor.
  void on_find();
  void on_find_next();
  void on_find_previous();
  // Closes the current timeline when it can be closed (asks first when
  // `ask_dismiss` is on) and forgets its saved record and cache.
  void on_close_timeline();
  // Help > View user database: the current account's known users in the
  // user list window.
  void on_view_user_db();

  // What happens once the exit sequence is done: the event loop is asked to
  // end (the program then saves its stores, flushes the log and ends with
  // status 0). Tests put their own step here.
  void set_end_of_run(std::function<void()> end) { end_of_run_ = std::move(end); }
  bool exiting() const { return exiting_; }

  // The account shown and its visible timelines.
  static AccountPtr current_account();
  static std::vector<TimelinePtr> visible_timelines(Account& account);
  static TimelinePtr current_timeline();

 private:
  // The accelerators, matched before the focused control takes the key.
  MenuKeys menu_keys_;
  void build_menus();
  void build_lists();
  void on_close_event(wxCloseEvent& event);
  void focus_timeline(Account& account, bool speak_it);
  void play(const AccountPtr& account, const std::string& sound);

  std::function<void()> end_of_run_;
  bool exiting_ = false;
  bool focus_list_when_active_ = false;
  // What the Contents list shows now, and of which timeline.
  std::shared_ptr<const std::vector<std::string>> shown_rows_;
  const Timeline* shown_timeline_ = nullptr;
  // Set while the program itself moves a list's cursor, so that the list's
  // change event it causes is not taken for the user's move.
  bool programmatic_selection_ = false;
};

// The main window, once made (start-up makes it; nothing before).
extern MainGui* window;

// Brings a window to the front; never fails. False without a window, or
// for one being destroyed.
bool safe_raise_window(wxWindow* win);

}  // namespace quelto
