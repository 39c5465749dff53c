// The menu bar against the program's table of menus: every command with
// its label, accelerator and help text, in its menu; and the
// default keymap against the commands the window resolves.
#include <gtest/gtest.h>
#include <wx/app.h>

#include <algorithm>
#include <chrono>
#include <set>

#include "app/application.h"
#include "base/config.h"
#include "gui/main_menus.h"
#include "gui/main_window.h"
#include "gui_support/wx_app.h"
#include "keyboard_handler/keymap.h"
#include "keyboard_handler/wx_keyboard_handler.h"
#include "support/temp_home.h"
#include "tools/search_tool.h"

namespace quelto {
namespace {

// One entry the menu bar is expected to hold: the menu's title with its mnemonic ampersand, the
// item's label, its accelerator text ("" for none), the name of its handler and the key of its
// help text.
struct Row {
  std::string menu;
  std::string label;
  std::string accelerator;
  std::string handler;
  std::string help;
};

// Lists every expected command grouped by menu. The test looks each row up by menu title and
// handler, so the order of rows is not checked.
std::vector<Row> menu_table() {
  std::vector<Row> rows = {
      {"&Application", "Accounts", "Ctrl+A", "OnAccounts", "accounts"},
      {"&Application", "Update profile", "", "OnUpdateProfile", "profile"},
      {"&Application", "Lists", "Ctrl+Shift+L", "OnLists", "lists"},
      {"&Application", "Add Custom Timeline", "Ctrl+Shift+T", "OnCustomTimelines", "custom_timelines"},
      {"&Application", "Client Filters", "Ctrl+Shift+F", "OnFilterTimeline", "filter_timeline"},
      {"&Application", "Server Filters", "", "OnServerFilters", "server_filters"},
      {"&Application", "List Followers", "Ctrl+[", "OnFollowers", "followers"},
      {"&Application", "List Following", "Ctrl+]", "OnFollowing", "following"},
      {"&Application", "List Blocked Users", "", "OnBlockedUsers", "blocked"},
      {"&Application", "List Muted Users", "", "OnMutedUsers", "muted"},
      {"&Application", "Followed Hashtags", "", "OnFollowedHashtags", "followed_hashtags"},
      {"&Application", "Global Options", "Ctrl+,", "OnOptions", "options"},
      {"&Application", "Account options", "Ctrl+Shift+,", "OnAccountOptions", "account_options"},
      {"&Application", "Hide Window", "Ctrl+Shift+W", "OnHideWindow", "hide_window"},
      {"&Application", "Exit", "Alt+X", "OnClose", "exit"},
      {"A&ctions", "New post", "Ctrl+N", "OnTweet", "post"},
      {"A&ctions", "Reply", "Ctrl+R", "OnReply", "reply"},
      {"A&ctions", "Edit", "Ctrl+E", "OnEdit", "edit"},
      {"A&ctions", "Boost/Unboost", "Ctrl+Shift+R", "OnBoostToggle", "boost"},
      {"A&ctions", "Quote", "Ctrl+Q", "OnQuote", "quote"},
      {"A&ctions", "Like/Unlike", "Ctrl+K", "OnLikeToggle", "favourite"},
      {"A&ctions", "Open URL", "Ctrl+O", "OnUrl", "url"},
      {"A&ctions", "Open URL of Post", "Ctrl+Shift+O", "OnTweetUrl", "post_url"},
      {"A&ctions", "Delete Post", "Delete", "OnDelete", "post"},
      {"A&ctions", "Copy post to clipboard", "Ctrl+C", "onCopy", "copy"},
      {"A&ctions", "Send message", "Ctrl+D", "OnMessage", "message"},
      {"A&ctions", "Follow/Unfollow", "Ctrl+L", "OnFollowToggle", "follow"},
      {"A&ctions", "Add to list", "Ctrl+I", "OnAddToList", "addlist"},
      {"A&ctions", "Remove from list", "Ctrl+Shift+I", "OnRemoveFromList", "removelist"},
      {"A&ctions", "Bookmark/Unbookmark", "Ctrl+B", "OnBookmarkToggle", "bookmark"},
      {"A&ctions", "Block/Unblock", "Ctrl+Shift+B", "OnBlockToggle", "block"},
      {"A&ctions", "Mute/Unmute user", "", "OnMuteToggle", "mute"},
      {"A&ctions", "Report post", "", "OnReportPost", "report_post"},
      {"A&ctions", "Report user", "", "OnReportUser", "report_user"},
      {"A&ctions", "View post", "Return", "OnView", "view"},
      {"A&ctions", "User Profile", "Ctrl+Shift+U", "OnUserProfile", "profile"},
      {"A&ctions", "Add Alias", "Ctrl+Shift+N", "OnAddAlias", "alias"},
      {"A&ctions", "Speak user", "Ctrl+;", "OnSpeakUser", "speak"},
      {"A&ctions", "Speak reference post of this reply", "Ctrl+Shift+;", "OnSpeakReply", "speak2"},
      {"A&ctions", "Load conversation/related posts", "Ctrl+G", "OnConversation", "conversation"},
      {"U&sers", "View mutual follows (users who I follow that also follow me)", "", "OnMutualFollowing",
       "conversation"},
      {"U&sers", "View users who follow me that I do not follow", "", "OnNotFollowing", "conversation"},
      {"U&sers", "View users who I follow that do not follow me", "", "OnNotFollowingMe", "conversation"},
      {"U&sers", "View users who I follow that haven't posted in a year", "", "OnHaventPosted",
       "conversation"},
      {"Time&line", "Refresh timeline", "F5", "onRefresh", "refresh"},
      {"Time&line", "Load older posts", "Alt+PgUp", "onPrev", "prev"},
      {"Time&line", "Load posts here", "Alt+PgDn", "onLoadHere", "loadhere"},
      {"Time&line", "Hide Timeline", "Ctrl+H", "OnHide", "hide"},
      {"Time&line", "Manage hidden Timelines", "Ctrl+Shift+H", "OnManageHide", "manage_hide"},
      {"Time&line", "Toggle autoread", "Ctrl+Shift+E", "OnRead", "autoread"},
      {"Time&line", "Toggle mute", "Ctrl+M", "OnMute", "mute"},
      {"Time&line", "User timeline", "Ctrl+U", "OnUserTimeline", "user"},
      {"Time&line", "Search", "Ctrl+/", "OnSearch", "search"},
      {"Time&line", "User Search", "Ctrl+Shift+/", "OnUserSearch", "search"},
      {"Time&line", "E&xplore", "Ctrl+Shift+X", "OnExplore", "explore"},
      {"Time&line", "View &Instance", "Alt+I", "OnViewInstance", "instance"},
      {"Time&line", "Find in timeline", "Ctrl+F", "OnFind", "find"},
      {"Time&line", "Find next", "F3", "OnFindNext", "find_next"},
      {"Time&line", "Find previous", "Shift+F3", "OnFindPrevious", "find_prev"},
      {"Time&line", "Close timeline", "Ctrl+W", "OnCloseTimeline", "removetimeline"},
      {"A&udio", "Play media", "Ctrl+Return", "OnPlayExternal", "play_external"},
      {"A&udio", "Stop audio", "Ctrl+Shift+Return", "OnStopAudio", "stop_audio"},
      {"A&udio", "Audio player", "Ctrl+Shift+A", "OnAudioPlayer", "audio_player"},
      {"A&udio", "Volume up", "Alt+Up", "OnVolup", "volup"},
      {"A&udio", "Volume down", "Alt+Down", "OnVoldown", "voldown"},
      {"Navigation", "Previous post in thread", "Ctrl+Up", "OnPreviousInThread", "prevpost"},
      {"Navigation", "Next post in thread", "Ctrl+Down", "OnNextInThread", "nextpost"},
      {"Navigation", "Previous post from user", "Ctrl+Left", "OnPreviousFromUser", "prevuser"},
      {"Navigation", "Next post from user", "Ctrl+Right", "OnNextFromUser", "nextuser"},
      {"Navigation", "Next timeline", "Alt+Right", "OnNextTimeline", "nexttl"},
      {"Navigation", "Previous timeline", "Alt+Left", "OnPrevTimeline", "prevtl"},
      {"Navigation", "Next account", "Ctrl+Shift+Right", "OnNextAccount", "nextacc"},
      {"Navigation", "Previous account", "Ctrl+Shift+Left", "OnPrevAccount", "prevacc"},
  };
  // For n = 1..9 this yields "Go to timeline n" on Ctrl+n with handler OnGotoTimelinen. For n =
  // 10, n % 10 is 0, so "Go to timeline 10" gets Ctrl+0 and OnGotoTimeline0. None of these rows
  // has help text.
  for (int n = 1; n <= 10; ++n)
    rows.push_back({"Navigation", "Go to timeline " + std::to_string(n), "Ctrl+" + std::to_string(n % 10),
                    "OnGotoTimeline" + std::to_string(n % 10), ""});
  // The Help rows are appended after the ten go-to rows, so they come last in the returned vector.
  for (const Row& row : std::vector<Row>{
           {"&Help", "Readme", "F1", "OnReadme", "readme"},
           {"&Help", "Check for updates", "", "OnCfu", "cfu"},
           {"&Help", "Stats for nerds", "", "OnStats", "stats"},
           {"&Help", "View API errors", "", "OnErrors", "errors"},
           {"&Help", "View user database", "", "OnViewUserDb", "viewusers"},
           {"&Help", "Refresh user database", "", "OnCleanUserDb", "cleanusers"},
       })
    rows.push_back(row);
  return rows;
}

// Not yet on the bar: the commands whose windows are still to be built
// (none now). Each one that lands must leave this set, or the check below
// fails.
const std::set<std::string>& not_yet_on_the_bar() {
  // Handlers listed here may be absent from the bar. The keymap test also matches its unresolved
  // actions against this set, with "On" prefixed.
  static const std::set<std::string> kMissing = {};
  return kMissing;
}

// Returns the first item with this handler and a non-empty label in any menu titled `menu_title`,
// or nullptr. `position` is written only on a match.
const MainMenuItem* find_on_bar(const std::string& menu_title, const std::string& handler, int* position) {
  for (const auto& menu : main_menus()) {
    if (menu.title != menu_title) continue;
    int at = 0;
    // `at` also counts items with an empty label, because those fall through to the increment. For
    // example, a match after one unlabelled item and two labelled ones gets position 3.
    for (const auto& item : menu.items) {
      if (item.handler == handler && !item.label.empty()) {
        *position = at;
        return &item;
      }
      ++at;
    }
  }
  return nullptr;
}

// Checks both directions: every table row must appear on the bar with matching fields, and every
// labelled bar item must be named by the table or by the context-menu list below.
TEST(MenuTable, TheBarHoldsEveryCommandOfTheTableWithItsLabelKeyAndHelp) {
  std::set<std::string> missing;
  for (const Row& row : menu_table()) {
    SCOPED_TRACE(row.menu + " / " + row.label);
    int position = -1;
    const MainMenuItem* item = find_on_bar(row.menu, row.handler, &position);
    // A row missing from the bar is not a failure here. The collected set is compared as a whole
    // after the loop.
    if (!item) {
      missing.insert(row.handler);
      continue;
    }
    EXPECT_EQ(item->label, row.label);
    // Play media and Stop audio take their keys in the lists' own key
    // handling, not as menu accelerators.
    if (row.handler == "OnPlayExternal" || row.handler == "OnStopAudio") {
      // For these two commands an empty accelerator is accepted, and so is the table's own key.
      EXPECT_TRUE(item->accelerator.empty() || item->accelerator == row.accelerator) << item->accelerator;
    } else {
      EXPECT_EQ(item->accelerator, row.accelerator);
    }
    EXPECT_EQ(item->help, row.help);
    // Each item found must carry a runnable action, not only the right texts.
    EXPECT_TRUE(item->run);
  }
  // Copied so that the insertion below leaves the shared static set untouched.
  std::set<std::string> expected_missing = not_yet_on_the_bar();
  // User search is offered only where a server can search users.
  if (!search_kind_available(SearchKind::users)) expected_missing.insert("OnUserSearch");
  // Exact equality cuts both ways. A command unexpectedly gone from the bar fails, and so does one
  // still listed as not yet on the bar after it has arrived.
  EXPECT_EQ(missing, expected_missing);

  // Nothing on the bar that the table does not name.
  std::set<std::string> named;
  for (const Row& row : menu_table()) named.insert(row.handler);
  // Commands of the item context menu, which runs them from the bar.
  for (const char* handler :
       {"PinToggle", "OnHideBoostsToggle", "OnMuteConversationToggle", "OnAcceptFollowRequest",
        "OnRejectFollowRequest", "OnFollowHashtag", "OnUnfollowHashtag", "OnVotePoll", "OnViewPollResults"})
    named.insert(handler);
  // Unlabelled items are skipped, the same rule find_on_bar uses, so they need no entry in
  // `named`.
  for (const auto& menu : main_menus())
    for (const auto& item : menu.items)
      if (!item.label.empty()) {
        EXPECT_TRUE(named.contains(item.handler)) << item.handler;
      }
}

// Builds a real main window for each test, with its tray icon and fixed hotkeys turned off.
class WindowKeymap : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    // The window is created only after the test application is installed with its preferences, and
    // TearDown destroys the window before uninstalling the application.
    detail::set_app_for_tests(&app_);
    app_.prefs = std::make_unique<Config>("Quelto", false);
    gui_ = new MainGui("Quelto", MainGui::Options{.tray_icon = false, .fixed_hotkeys = false});
  }
  void TearDown() override {
    gui_->Destroy();
    detail::set_app_for_tests(nullptr);
  }
  // Declared before `app_`, so the temporary home is built first and outlives the application.
  test::TempHome home_;
  Application app_;
  MainGui* gui_ = nullptr;
};

TEST_F(WindowKeymap, EveryActionOfTheDefaultKeymapReachesACommand) {
  // The keymap shipped with the sources, not one from the temporary home.
  const Keymap keymap = load_keymap_file(std::string(QUELTO_SOURCE_DIR) + "/data/keymaps/default.keymap");
  // A size check that would catch a missing file or an empty load passing the loop below
  // vacuously.
  ASSERT_GT(keymap.size(), 30u);
  const CommandSet commands = gui_->keymap_commands();
  std::set<std::string> unresolved;
  for (const auto& [key, action] : keymap.bindings()) {
    if (resolve_action(commands, action)) continue;
    unresolved.insert(action);
  }
  // Only the commands not on the bar yet, which resolve once they are.
  for (const auto& action : unresolved)
    EXPECT_TRUE(not_yet_on_the_bar().contains("On" + action)) << action << " reaches no command";

  // The window's own names, and the invisible interface's.
  const std::pair<std::string, std::string> cases[] = {
      {"Hide", "MainGui.OnHide"},
      {"HideWindow", "MainGui.OnHideWindow"},
      {"Refresh", "MainGui.onRefresh"},
      {"refresh", "invisible_interface.refresh"},
      {"Post", "MainGui.OnPost"},
      {"LoadHere", "MainGui.onLoadHere"},
      {"ToggleWindow", "MainGui.ToggleWindow"},
      {"PinToggle", "MainGui.PinToggle"},
      {"ContextMenu", "invisible_interface.ContextMenu"},
      {"Find", "MainGui.OnFind"},
  };
  for (const auto& [action, description] : cases) {
    auto command = resolve_action(commands, action);
    ASSERT_TRUE(command) << action;
    EXPECT_EQ(command->description, description);
  }
}

// The window's own switch: the keymap the preference names, from the
// configuration folder, bound through the system's grabber and let go.
TEST_F(WindowKeymap, SwitchingOnBindsThePreferencesKeymapAndSwitchingOffLetsItGo) {
  // Points the application at the temporary configuration folder, so `register_keys` reads the
  // keymap written below.
  app_.confpath = home_.config_folder().string();
  // There are three bindings, one to an action no command has. Only two keys are expected to be
  // bound, so an unresolvable action is dropped, not bound.
  test::write_file(home_.config_folder() / "keymaps" / "mine.keymap",
                   "control+win+j = next_item\ncontrol+win+h = Hide\ncontrol+win+x = no_such_command\n");
  app_.prefs->set("keymap", "mine");
  gui_->register_keys();
  // Switching the keys on also puts the window in its invisible mode, which `unregister_keys`
  // clears.
  EXPECT_TRUE(gui_->invisible);
  // Snapshots the handler's active keys as "key description" strings, so whole sets can be
  // compared.
  auto bound = [&] {
    std::set<std::string> keys;
    for (const auto& [key, command] : gui_->handler->active_keys)
      keys.insert(key + " " + command.description);
    return keys;
  };
  // A single deadline serves both waits, so together they get ten seconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (bound().size() < 2 && std::chrono::steady_clock::now() < until) wxTheApp->Yield(true);
  EXPECT_EQ(bound(), (std::set<std::string>{"control+win+h MainGui.OnHide",
                                            "control+win+j invisible_interface.next_item"}));

  // The file changes before the switch: what was bound is let go.
  test::write_file(home_.config_folder() / "keymaps" / "mine.keymap", "control+win+k = refresh\n");
  gui_->unregister_keys();
  EXPECT_FALSE(gui_->invisible);
  while (!bound().empty() && std::chrono::steady_clock::now() < until) wxTheApp->Yield(true);
  EXPECT_TRUE(bound().empty());
}

}  // namespace
}  // namespace quelto
