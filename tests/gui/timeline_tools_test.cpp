// The timeline tools as a screen-reader user meets them: the main window
// over a real account signed in to the fake Mastodon server, each tool
// opened by its menu command, its rows, enabled buttons and accessible
// names read over AT-SPI, and what it changes in the Timelines list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choicdlg.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/textdlg.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <chrono>
#include <thread>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "accounts/timeline_filter.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "base/config.h"
#include "gui/explore_gui.h"
#include "gui/gui_test.h"
#include "gui/hashtags_gui.h"
#include "gui/main_menus.h"
#include "gui/main_window.h"
#include "gui/search_gui.h"
#include "gui/timeline_custom_gui.h"
#include "gui/timeline_filter_gui.h"
#include "gui/timeline_hidden_gui.h"
#include "gui/user_view_gui.h"
#include "gui/wx_ui_port.h"
#include "support/fake_mastodon.h"
#include "support/mastodon_fixtures.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Converts to a UTF-8 std::string, so that row text compares with string literals and prints
// readably in gtest failure messages.
std::string utf8(const wxString& text) {
  return std::string(text.utf8_str());
}

// Collects every row of the list box in display order as UTF-8; an empty list gives an empty
// vector.
std::vector<std::string> rows(wxListBox* list) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < list->GetCount(); ++i) out.push_back(utf8(list->GetString(i)));
  return out;
}

// Polls `done` and lets the wx loop run events between checks, so that dialogs, timers and the
// account's posted results make progress on this thread. Returns true as soon as `done` holds, and
// false once 20 seconds pass without it.
bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Processes pending events. The 2 ms sleep that follows keeps the loop from spinning flat out
    // while it waits.
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The shown window of that kind and title (a destroyed one is hidden at
// once and deleted once the loop is idle).
template <class Window>
Window* open_window(const std::string& title) {
  // Returns the first match found. The IsBeingDeleted and IsShown checks skip a window that
  // Destroy() has hidden but not yet deleted. Returns nullptr when nothing matches.
  for (wxWindow* top : wxTopLevelWindows)
    if (auto* found = dynamic_cast<Window*>(top);
        found && !found->IsBeingDeleted() && found->IsShown() && utf8(found->GetTitle()) == title)
      return found;
  return nullptr;
}

// Answers the modal dialog titled `title` once it is up, like
// test::when_dialog_shown, but watching on a timer: several can wait at once
// for a chain of dialogs, each shown after the one before has ended (a
// watch that kept queueing calls would keep the ended dialog's loop from
// returning).
class DialogWatch : public wxTimer {
 public:
  // The 20-second deadline counts from construction, not from the first tick. Start(5) makes the
  // timer fire every 5 ms until Stop() is called.
  DialogWatch(wxString title, std::function<void(wxDialog&)> action)
      : title_(std::move(title)),
        action_(std::move(action)),
        deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(20)) {
    Start(5);
  }
  // Stops the timer so that Notify can never run on a destroyed watch. Reports a failure if the
  // dialog was never seen, which covers a test that ends before the deadline has passed.
  ~DialogWatch() override {
    Stop();
    if (!done_) ADD_FAILURE() << "no dialog \"" << title_ << "\" appeared";
  }
  // Runs on each timer tick, including ticks inside another dialog's modal loop. That is how a
  // watch armed before a click can answer a dialog the click opens.
  void Notify() override {
    // Once the watch is done, later ticks do nothing, even if a dialog with the same title appears
    // again.
    if (done_) return;
    if (wxDialog* dialog = test::shown_modal_dialog(title_)) {
      done_ = true;
      // The timer is stopped before `action_` runs, because the action may end or start a modal
      // loop in which further ticks would otherwise arrive.
      Stop();
      action_(*dialog);
      // If `action_` left the same dialog still up as the shown modal one, it is cancelled so that
      // its loop returns and the test does not hang.
      if (dialog == test::shown_modal_dialog(title_)) {
        ADD_FAILURE() << "the test left \"" << title_ << "\" open; cancelling it";
        dialog->EndModal(wxID_CANCEL);
      }
    } else if (std::chrono::steady_clock::now() > deadline_) {
      // Marking the watch done here also keeps the destructor from reporting the same failure a
      // second time.
      done_ = true;
      Stop();
      ADD_FAILURE() << "no dialog \"" << title_ << "\" appeared";
    }
  }
  // Lets a test check that the dialog was answered, for example right after the click that should
  // have shown it.
  bool done() const { return done_; }

 private:
  wxString title_;
  std::function<void(wxDialog&)> action_;
  std::chrono::steady_clock::time_point deadline_;
  bool done_ = false;
};

// Each expected (role, name) pair must be somewhere in the tree. Order is not checked and extra
// nodes are allowed. A miss prints the pair followed by the whole tree.
void expect_named(const std::vector<test::Accessible>& tree,
                  const std::vector<std::pair<std::string, std::string>>& expected) {
  for (const auto& [role, name] : expected)
    EXPECT_TRUE(test::find_accessible(tree, role, name)) << role << ": " << name << "\n"
                                                         << test::describe(tree);
}

// Each test gets its own temporary home, recorded speech and fake server. SetUp only registers
// routes; a test calls start() itself, so it can add or replace routes before the account's first
// loads.
class TimelineTools : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    // Timelines and lookups that these tests do not examine answer with empty arrays, so every
    // timeline can finish its first load.
    for (const char* path : {"/api/v1/notifications", "/api/v1/conversations", "/api/v1/accounts/*",
                             "/api/v1/timelines/tag/*", "/api/v1/favourites", "/api/v1/timelines/public"})
      server_.on("GET", path, test::FakeResponse::json(nlohmann::json::array()));
    // The v2 search answers with an object whose `statuses` is empty, not with a bare array.
    server_.on("GET", "/api/v2/search", test::FakeResponse::json({{"statuses", nlohmann::json::array()}}));
    server_.serve_sign_in();
    // Home: the recorded posts and, first, a recorded post with an image.
    nlohmann::json home = test::fixture_body("test_home_tl", "GET", "/api/v1/timelines/home");
    // The media post is put at the front of Home, so it becomes row 0 of the posts' list. The
    // filter tests rely on it being the only post with media.
    home.insert(home.begin(), test::fixture_body("test_media_post_True", "POST", "/api/v1/statuses"));
    server_.on("GET", "/api/v1/timelines/home", test::FakeResponse::json(home));
    server_.on("GET", "/api/v1/directory",
               test::FakeResponse::from_fixture("test_directory", "GET", "/api/v1/directory"));
    server_.on("GET", "/api/v1/trends/tags",
               test::FakeResponse::from_fixture("test_trending_tags", "GET", "/api/v1/trends/tags"));
    // The current port is saved so TearDown can put it back. The global application pointer is set
    // to this fixture's Application.
    previous_port_ = ui_port();
    set_ui_port(port_);
    detail::set_app_for_tests(app_.get());
  }

  void TearDown() override {
    // stop() runs while this fixture's port is still the one set.
    stop();
    set_ui_port(previous_port_);
  }

  // The program's end: every window closed, the account's threads stopped.
  void stop() {
    // Every other top-level window is destroyed first, then the main window. A main window that is
    // already exiting is not destroyed a second time.
    for (wxWindow* top : wxTopLevelWindows)
      if (top != gui_ && !top->IsBeingDeleted()) top->Destroy();
    if (gui_) {
      // The main window's end-of-run callback is replaced by one that does nothing before the
      // window is destroyed.
      gui_->set_end_of_run([] {});
      if (!gui_->exiting()) gui_->Destroy();
      gui_ = nullptr;
    }
    // Lets the pending deletions and events run before the accounts' sessions are shut down.
    wxTheApp->Yield(true);
    window = nullptr;
    // Each account in the snapshot that is an AccountSession is shut down; other account types are
    // left as they are.
    for (auto& account : app_->accounts_snapshot())
      if (auto object = std::dynamic_pointer_cast<AccountSession>(account)) object->shutdown();
    detail::set_app_for_tests(nullptr);
  }

  // A new program on the same folder: a new account object, the main window
  // over it.
  void restart() {
    // The old Application moves into `stopped_` and is not destroyed here. `home_` stays the same,
    // so the new program reads the settings and saved timelines the first run wrote.
    stop();
    stopped_.push_back(std::move(app_));
    app_ = std::make_unique<Application>();
    detail::set_app_for_tests(app_.get());
    start();
  }

  // Writes one Mastodon account pointing at the fake server, plus the global settings, then loads
  // the program and opens the main window over it.
  void start() {
    {
      // The block ends these Config objects before app_->load() reads the same settings back.
      Config prefs("Quelto/account0", true);
      prefs.set("platform_type", "mastodon");
      prefs.set("instance_url", server_.base_url());
      prefs.set("client_id", "id");
      prefs.set("client_secret", "secret");
      prefs.set("access_token", "the-token");
      Config global("Quelto", true);
      // The account count of 1 matches the single `account0` section written above. The update
      // check is turned off.
      global.set("accounts", 1);
      global.set("check_for_updates", false);
    }
    ApplicationHooks hooks;
    hooks.accounts = make_account_factory();
    app_->set_hooks(hooks);
    app_->load();
    // On a failure, this ASSERT returns from start() only; the calling test goes on with an
    // unusable program.
    ASSERT_EQ(app_->accounts_snapshot().size(), 1u);
    // The tray icon and fixed hotkeys are turned off for the test window.
    gui_ = new MainGui("Quelto 0.5.0", MainGui::Options{.tray_icon = false, .fixed_hotkeys = false});
    window = gui_;
    gui_->Show();
    // Waits until every timeline has left both the initial and the loading state, so the lists
    // read below hold their first results.
    ASSERT_TRUE(pump_until([&] {
      for (const auto& tl : account().timelines_snapshot())
        if (tl->is_initial() || tl->is_loading()) return false;
      return true;
    }));
    // Builds the Timelines list and selects its first row as a user's move would, so the posts'
    // list shows that timeline's posts.
    gui_->refresh_timelines();
    gui_->select_timeline_row(0);
    gui_->on_list_change();
  }

  AccountSession& account() {
    // at(0) throws if no account was loaded. The cast assumes the first account is an
    // AccountSession.
    return *std::dynamic_pointer_cast<AccountSession>(app_->accounts_snapshot().at(0));
  }
  std::vector<std::string> timeline_rows() { return rows(gui_->list); }
  std::string selected_timeline() { return utf8(gui_->list->GetStringSelection()); }
  // True if any text recorded since the last clear equals `text` exactly.
  bool said(const std::string& text) {
    auto texts = speech_->texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  bool has_timeline(const std::string& name) {
    const auto names = timeline_rows();
    return std::find(names.begin(), names.end(), name) != names.end();
  }
  // Shows the timeline of that name, as moving to its row does.
  void show_timeline(const std::string& name) {
    // Fails the calling test if no row has that name. The row index is the name's position in the
    // list as it is currently shown.
    const auto names = timeline_rows();
    const auto at = std::find(names.begin(), names.end(), name);
    ASSERT_NE(at, names.end()) << name;
    gui_->select_timeline_row(static_cast<int>(at - names.begin()));
    gui_->on_list_change();
  }
  // Runs a command of the menu table as its menu item does.
  void menu_command(const std::string& handler) {
    // at() throws for a handler with no menu item. ProcessWindowEvent runs the handler
    // synchronously, so a modal dialog that the command opens runs its whole loop inside this
    // call. Any watch for that dialog must be armed before the call.
    wxCommandEvent event(wxEVT_MENU, gui_->menu_items.at(handler)->GetId());
    gui_->ProcessWindowEvent(event);
  }
  // Presses the command's accelerator on the keyboard, the posts' list
  // focused, as a user does.
  void press_keys_of(const std::string& handler) {
    std::string accelerator;
    // Takes the accelerator from the menu table; if several items share the handler, the last one
    // wins. An empty accelerator fails the test, as for a command with no key.
    for (const auto& menu : main_menus())
      for (const auto& entry : menu.items)
        if (entry.handler == handler) accelerator = entry.accelerator;
    ASSERT_FALSE(accelerator.empty()) << handler;
    wxAcceleratorEntry keys;
    ASSERT_TRUE(keys.FromString(wxString::FromUTF8(accelerator)));
    // The main window is raised and the posts' list focused, and the code waits for both to take
    // effect, because the simulated key goes to whatever window has focus.
    gui_->Raise();
    gui_->list2->SetFocus();
    ASSERT_TRUE(pump_until([&] { return gui_->IsActive() && wxWindow::FindFocus() == gui_->list2; }));
    // Translates the accelerator's flags into the modifier bits that wxUIActionSimulator expects;
    // for example, Ctrl+Shift+T becomes wxMOD_CONTROL | wxMOD_SHIFT with key 'T'.
    int modifiers = wxMOD_NONE;
    if (keys.GetFlags() & wxACCEL_CTRL) modifiers |= wxMOD_CONTROL;
    if (keys.GetFlags() & wxACCEL_SHIFT) modifiers |= wxMOD_SHIFT;
    if (keys.GetFlags() & wxACCEL_ALT) modifiers |= wxMOD_ALT;
    // The key press goes through the system's input, so the command runs later from the event
    // loop. Callers wait for its window with wait_window or pump_until.
    wxUIActionSimulator simulator;
    simulator.Char(keys.GetKeyCode(), modifiers);
  }
  // The window of that kind and title once it is up.
  template <class Window>
  Window* wait_window(const std::string& title) {
    // Returns nullptr if no such window is shown within pump_until's 20 seconds; callers assert on
    // the result.
    Window* found = nullptr;
    pump_until([&] { return (found = open_window<Window>(title)) != nullptr; });
    return found;
  }
  template <class Window>
  bool wait_gone(const std::string& title) {
    // True once no shown window of that kind has that title, which also covers one destroyed but
    // not yet deleted.
    return pump_until([&] { return open_window<Window>(title) == nullptr; });
  }

  // Members are destroyed in reverse order, so `app_` and the stopped programs go before the
  // server, the recorded speech and the temporary home.
  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  test::FakeMastodonServer server_;
  std::shared_ptr<WxUiPort> port_ = std::make_shared<WxUiPort>();
  std::shared_ptr<UiPort> previous_port_;
  std::unique_ptr<Application> app_ = std::make_unique<Application>();
  std::vector<std::unique_ptr<Application>> stopped_;  // a stopped program's, kept to the end
  // Not owned by the fixture: stop() destroys it through wx and then clears the pointer.
  MainGui* gui_ = nullptr;
};

TEST_F(TimelineTools, TheMenusCarryEveryToolWithItsKey) {
  // A handler listed in more than one menu keeps its last menu and key. Menu titles keep their '&'
  // mnemonic markers.
  std::map<std::string, std::pair<std::string, std::string>> found;  // handler -> (menu, key)
  for (const auto& menu : main_menus())
    for (const auto& item : menu.items) found[item.handler] = {menu.title, item.accelerator};
  using Entry = std::pair<std::string, std::pair<std::string, std::string>>;
  // An empty key means the command has no accelerator; "OnFollowedHashtags" is reached only from
  // its menu.
  for (const Entry& expected :
       {Entry{"OnCustomTimelines", {"&Application", "Ctrl+Shift+T"}},
        Entry{"OnFilterTimeline", {"&Application", "Ctrl+Shift+F"}},
        Entry{"OnFollowedHashtags", {"&Application", ""}},
        Entry{"OnManageHide", {"Time&line", "Ctrl+Shift+H"}}, Entry{"OnSearch", {"Time&line", "Ctrl+/"}},
        Entry{"OnUserSearch", {"Time&line", "Ctrl+Shift+/"}},
        Entry{"OnExplore", {"Time&line", "Ctrl+Shift+X"}}}) {
    ASSERT_TRUE(found.count(expected.first)) << expected.first;
    EXPECT_EQ(found[expected.first], expected.second) << expected.first;
  }
}

TEST_F(TimelineTools, CustomTimelinesAddsFavouritesAndPinnedPostsToTheTimelinesList) {
  start();
  gui_->on_custom_timelines();
  auto* dialog = open_window<CustomTimelinesDialog>("Add Custom Timeline");
  ASSERT_NE(dialog, nullptr);
  // Eight kinds are offered, with the first one selected. Row 6 is the pinned-posts kind that is
  // added later on.
  EXPECT_EQ(dialog->list->GetCount(), 8u);
  EXPECT_EQ(dialog->list->GetSelection(), 0);
  EXPECT_EQ(utf8(dialog->list->GetString(6)), "Pinned Posts - Your pinned posts");
  EXPECT_TRUE(dialog->add_btn->IsEnabled());
  EXPECT_EQ(dialog->search_text, nullptr) << "Mastodon has no feed search";
  const auto tree = test::read_accessibility_tree("Add Custom Timeline");
  expect_named(tree, {{"label", "Available Timelines:"}, {"push button", "Add"}, {"push button", "Cancel"}});
  // The list itself must carry the name "Available Timelines", not only the label beside it.
  EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [](const test::Accessible& node) {
    return node.name == "Available Timelines" && node.role != "label";
  })) << test::describe(tree);
  // Favourites, the first row: added, recorded and under the cursor.
  test::click(dialog->add_btn);
  // Add closes the dialog. The new timeline is appended at the end of the Timelines list and
  // selected.
  ASSERT_TRUE(
      pump_until([] { return open_window<CustomTimelinesDialog>("Add Custom Timeline") == nullptr; }));
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == "Favourites"; }));
  EXPECT_EQ(timeline_rows().back(), "Favourites");

  // Pinned posts; Cancel on a second window adds nothing.
  gui_->on_custom_timelines();
  dialog = open_window<CustomTimelinesDialog>("Add Custom Timeline");
  ASSERT_NE(dialog, nullptr);
  // Selecting row 6 by hand makes Add use Pinned Posts in place of the default first row.
  dialog->list->SetSelection(6);
  test::click(dialog->add_btn);
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == "Pinned Posts"; }));
  const auto before = timeline_rows();
  gui_->on_custom_timelines();
  dialog = open_window<CustomTimelinesDialog>("Add Custom Timeline");
  ASSERT_NE(dialog, nullptr);
  // Cancel on a third window must leave the list exactly as it was after the second add.
  test::click(dialog->cancel_btn);
  ASSERT_TRUE(
      pump_until([] { return open_window<CustomTimelinesDialog>("Add Custom Timeline") == nullptr; }));
  EXPECT_EQ(timeline_rows(), before);
  // The saved custom_timelines list is expected to hold only the Favourites entry, even though
  // Pinned Posts was also added above.
  EXPECT_EQ(account().prefs.at("custom_timelines"),
            ojson::array({{{"type", "favourites"}, {"id", "favourites"}, {"name", "Favourites"}}}));
}

TEST_F(TimelineTools, ClientFiltersShowsHomesPostsWithMediaAndClearShowsAllAgain) {
  start();
  // Home's rows before any filter, kept to compare against after Apply and after Clear.
  const auto all_rows = rows(gui_->list2);
  ASSERT_GT(all_rows.size(), 2u);
  std::vector<test::Accessible> tree;
  // Armed before on_filter_timeline, since that call returns only after the modal dialog ends. The
  // tree is read while the dialog is still up.
  test::when_dialog_shown("Filter Timeline", [&](wxDialog& shown) {
    auto& dialog = static_cast<TimelineFilterDialog&>(shown);
    tree = test::read_accessibility_tree("Filter Timeline");
    EXPECT_EQ(wxWindow::FindFocus(), dialog.original);
    for (wxCheckBox* box : {dialog.original, dialog.replies, dialog.my_replies}) EXPECT_TRUE(box->GetValue());
    // Unchecking "Posts without media" leaves only posts with media, which here is the one post
    // SetUp put first.
    dialog.no_media->SetValue(false);
    test::click(dialog.apply_btn);
  });
  gui_->on_filter_timeline();
  expect_named(tree, {{"label", "Check the types of posts you want to show:"},
                      {"check box", "Original posts (not replies or boosts)"},
                      {"check box", "Replies to others"},
                      {"check box", "Replies to me"},
                      {"check box", "Threads (self-replies)"},
                      {"check box", "Boosts/Reposts"},
                      {"check box", "Quote posts"},
                      {"check box", "Posts with media"},
                      {"check box", "Posts without media"},
                      {"check box", "Your posts"},
                      {"check box", "Your replies"},
                      {"push button", "Apply"},
                      {"push button", "Clear Filter"},
                      {"push button", "Cancel"}});
  EXPECT_EQ(rows(gui_->list2).size(), 1u) << "only the post with an image";
  EXPECT_EQ(rows(gui_->list2)[0], all_rows[0]);
  // Applying saves the filter under Home's key in the account's saved_filters.
  EXPECT_TRUE(account().prefs.at("saved_filters").contains("home"));

  // It opens again showing the filter; Clear Filter brings every post back.
  bool showed_filter = false;
  test::when_dialog_shown("Filter Timeline", [&](wxDialog& shown) {
    auto& dialog = static_cast<TimelineFilterDialog&>(shown);
    // The dialog opens showing the saved filter: media checked and no-media unchecked.
    showed_filter = !dialog.no_media->GetValue() && dialog.media->GetValue();
    test::click(dialog.clear_btn);
  });
  gui_->on_filter_timeline();
  EXPECT_TRUE(showed_filter);
  // Clear Filter brings back every row in its original order and removes Home's saved filter.
  EXPECT_EQ(rows(gui_->list2), all_rows);
  EXPECT_FALSE(account().prefs.at("saved_filters").contains("home"));
}

TEST_F(TimelineTools, SearchOpensASearchTimelineAndTheWindowGoes) {
  start();
  gui_->on_search();
  auto* dialog = open_window<SearchGui>("Search");
  ASSERT_NE(dialog, nullptr);
  // The query field has focus when the window opens. ChangeValue sets the text without sending a
  // text-changed event.
  EXPECT_EQ(wxWindow::FindFocus(), dialog->text);
  const auto tree = test::read_accessibility_tree("Search");
  expect_named(tree, {{"label", "Search text"}, {"push button", "Search"}, {"push button", "Cancel"}});
  dialog->text->ChangeValue("cats");
  test::click(dialog->search_btn);
  ASSERT_TRUE(pump_until([] { return open_window<SearchGui>("Search") == nullptr; }));
  // The new timeline is named after the query followed by " Search", and the query is saved in the
  // search_timelines list.
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == "cats Search"; }));
  EXPECT_EQ(account().prefs.at("search_timelines"), ojson::array({"cats"}));
}

// A user search from the keyboard's command: the window goes, and the users
// found are listed in a window of their own titled by the query.
TEST_F(TimelineTools, UserSearchListsTheUsersFoundAndTheWindowGoes) {
  // The route is registered before start(); it serves response 0 of the recorded account-search
  // fixture.
  server_.on("GET", "/api/v1/accounts/search",
             test::FakeResponse::from_fixture("test_account_search", "GET", "/api/v1/accounts/search", 0));
  start();
  gui_->on_user_search();
  auto* dialog = open_window<SearchGui>("Search");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(wxWindow::FindFocus(), dialog->text);
  dialog->text->ChangeValue("admin");
  test::click(dialog->search_btn);
  ASSERT_TRUE(pump_until([] { return open_window<SearchGui>("Search") == nullptr; }));
  UserViewGui* found = nullptr;
  ASSERT_TRUE(
      pump_until([&] { return (found = open_window<UserViewGui>("User search for admin")) != nullptr; }));
  // The recorded search returns two accounts, the first of them "admin".
  ASSERT_EQ(found->list->GetCount(), 2u);
  EXPECT_THAT(utf8(found->list->GetString(0)), ::testing::StartsWith("admin (@admin)"));
  const auto asked = server_.requests_to("GET", "/api/v1/accounts/search");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].param("q"), "admin");
  // The viewer is closed here; stop() would otherwise destroy it along with every other window.
  found->Close();
}

TEST_F(TimelineTools, HiddenTimelinesListsTheHiddenOnesAndUnhideBringsThemBack) {
  start();
  // Timelines are hidden directly on the account. refresh_timelines then rebuilds the list without
  // them.
  for (const auto& tl : account().timelines_snapshot())
    if (tl->name == "Mentions" || tl->name == "Conversations") tl->hide_tl();
  gui_->refresh_timelines();
  ASSERT_TRUE(pump_until([&] {
    const auto names = timeline_rows();
    return std::find(names.begin(), names.end(), "Mentions") == names.end();
  }));
  gui_->on_manage_hide();
  auto* dialog = open_window<HiddenTimelinesGui>("Hidden timelines");
  ASSERT_NE(dialog, nullptr);
  // Hidden timelines are listed in the order they were hidden, with the first one selected.
  EXPECT_THAT(rows(dialog->list), ElementsAre("Mentions", "Conversations"));
  EXPECT_EQ(dialog->list->GetSelection(), 0);
  const auto tree = test::read_accessibility_tree("Hidden timelines");
  expect_named(tree, {{"label", "Timelines"}, {"push button", "Unhide"}, {"push button", "Cancel"}});
  // Each Unhide removes the selected row, leaving the next row selected for the following click,
  // and puts the timeline back in the Timelines list.
  test::click(dialog->unhide_btn);
  EXPECT_THAT(rows(dialog->list), ElementsAre("Conversations"));
  ASSERT_TRUE(pump_until([&] {
    const auto names = timeline_rows();
    return std::find(names.begin(), names.end(), "Mentions") != names.end();
  }));
  test::click(dialog->unhide_btn);
  EXPECT_TRUE(rows(dialog->list).empty());
  // Pressing Unhide on an empty list must do nothing, and in particular must not crash.
  test::click(dialog->unhide_btn);  // nothing left: nothing happens
  test::click(dialog->cancel_btn);
  ASSERT_TRUE(pump_until([] { return open_window<HiddenTimelinesGui>("Hidden timelines") == nullptr; }));
  // Once everything is unhidden, the Timelines list shows every timeline the account has.
  EXPECT_EQ(timeline_rows().size(), account().timelines_snapshot().size());
}

TEST_F(TimelineTools, FollowedHashtagsListsTheRecordedTagAndOpensItsSearch) {
  // Response 1 of the recorded fixture holds a single followed tag, `heeho`.
  server_.on("GET", "/api/v1/followed_tags",
             test::FakeResponse::from_fixture("test_followed_hashtags", "GET", "/api/v1/followed_tags", 1));
  start();
  gui_->on_followed_hashtags();
  auto* dialog = open_window<FollowedHashtagsDialog>("Followed Hashtags");
  ASSERT_NE(dialog, nullptr);
  EXPECT_THAT(rows(dialog->list), ElementsAre("#heeho"));
  EXPECT_EQ(dialog->list->GetSelection(), 0);
  const auto tree = test::read_accessibility_tree("Followed Hashtags");
  expect_named(tree, {{"label", "Hashtags"},
                      {"push button", "Open Timeline"},
                      {"push button", "Unfollow"},
                      {"push button", "Close"}});
  // Open Timeline closes the dialog and selects a search timeline named after the tag.
  test::click(dialog->open_btn);
  ASSERT_TRUE(pump_until([] { return open_window<FollowedHashtagsDialog>("Followed Hashtags") == nullptr; }));
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == "#heeho Search"; }));
}

// Unfollow on the only followed hashtag: the server is asked, the outcome
// and the empty list are said, and the window closes.
TEST_F(TimelineTools, UnfollowingTheLastFollowedHashtagClosesTheWindow) {
  server_.on("GET", "/api/v1/followed_tags",
             test::FakeResponse::from_fixture("test_followed_hashtags", "GET", "/api/v1/followed_tags", 1));
  server_.on(
      "POST", "/api/v1/tags/heeho/unfollow",
      test::FakeResponse::from_fixture("test_followed_hashtags", "POST", "/api/v1/tags/heeho/unfollow", 1));
  start();
  gui_->on_followed_hashtags();
  auto* dialog = open_window<FollowedHashtagsDialog>("Followed Hashtags");
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->unfollow_btn->IsEnabled());
  // Speech is cleared just before the click, so only what the unfollow says is checked, in the
  // order it was said.
  speech_->clear();
  test::click(dialog->unfollow_btn);
  ASSERT_TRUE(pump_until([] { return open_window<FollowedHashtagsDialog>("Followed Hashtags") == nullptr; }));
  EXPECT_EQ(server_.requests_to("POST", "/api/v1/tags/heeho/unfollow").size(), 1u);
  // The outcome is spoken first, then that no followed hashtags remain.
  EXPECT_THAT(speech_->texts(), ElementsAre("Unfollowed #heeho", "No more followed hashtags"));
}

TEST_F(TimelineTools, ExploreShowsTheDirectoryAndAnEmptyCategoryWithItsButtons) {
  start();
  gui_->on_explore();
  auto* dialog = open_window<ExploreDialog>("Explore");
  ASSERT_NE(dialog, nullptr);
  // Focus starts on the category choice. The first category loads on opening, and loading() stays
  // true until its answer arrives.
  EXPECT_EQ(wxWindow::FindFocus(), dialog->category);
  ASSERT_TRUE(pump_until([&] { return !dialog->loading(); }));
  EXPECT_THAT(rows(dialog->results), ElementsAre("mastodonpy_test_2 (@mastodonpy_test_2) - 0 followers"));
  EXPECT_EQ(dialog->results->GetSelection(), 0);
  EXPECT_TRUE(dialog->view_btn->IsEnabled());
  EXPECT_TRUE(dialog->follow_btn->IsEnabled());
  EXPECT_TRUE(dialog->timeline_btn->IsEnabled());
  // The browser button is disabled for this directory entry, while the other three actions are
  // enabled.
  EXPECT_FALSE(dialog->browser_btn->IsEnabled());
  const auto tree = test::read_accessibility_tree("Explore");
  expect_named(tree, {{"label", "Category"},
                      {"label", "Results"},
                      {"push button", "View"},
                      {"push button", "Follow"},
                      {"push button", "Open Timeline"},
                      {"push button", "Open in Browser"},
                      {"push button", "Refresh"},
                      {"push button", "Close"}});
  // View: the user in the user viewer, the dialog still open.
  test::click(dialog->view_btn);
  UserViewGui* viewer = nullptr;
  ASSERT_TRUE(pump_until([&] { return (viewer = open_window<UserViewGui>("User Profile")) != nullptr; }));
  // The viewer is destroyed and the loop run once, so open_window shows only the Explore dialog,
  // unchanged.
  viewer->Destroy();
  wxTheApp->Yield(true);
  ASSERT_EQ(open_window<ExploreDialog>("Explore"), dialog);
  // Trending tags: the recorded server had none.
  dialog->category->SetSelection(2);
  dialog->load_category(2);
  EXPECT_THAT(rows(dialog->results), ElementsAre("Loading..."));
  ASSERT_TRUE(pump_until([&] { return !dialog->loading(); }));
  EXPECT_THAT(rows(dialog->results), ElementsAre("No items found"));
  // With no items found, every action button is disabled.
  for (wxButton* button : {dialog->view_btn, dialog->follow_btn, dialog->timeline_btn, dialog->browser_btn})
    EXPECT_FALSE(button->IsEnabled());
  // Closed while a load runs: the answer is dropped without harm.
  server_.on_silent("GET", "/api/v1/trends/links");
  dialog->load_category(3);
  test::click(dialog->close_btn);
  wxTheApp->Yield(true);
  EXPECT_EQ(open_window<ExploreDialog>("Explore"), nullptr);
  // The late answer is released after the dialog is gone. The test ends without it touching the
  // closed window.
  server_.release_silent();
  std::this_thread::yield();
}

// The round a user makes through the tools: each window opened from its
// keys and from its menu item, a favourites timeline, a remote user's, a
// user found by a search, a trending tag, Home filtered to posts with media
// and back, a timeline hidden and brought back, a hashtag unfollowed; what
// the Timelines list shows holds after each restart of the program.
TEST_F(TimelineTools, EveryToolOpensFromItsKeysAndMenuAndItsChangesSurviveARestart) {
  // Every route is registered before start(). The trending-tags route serves the followed-tags
  // body, so Explore offers #heeho as a trend.
  server_.on("GET", "/api/v1/accounts/search",
             test::FakeResponse::from_fixture("test_account_search", "GET", "/api/v1/accounts/search", 0));
  // Trending tags: the recorded server's tag object.
  server_.on("GET", "/api/v1/trends/tags",
             test::FakeResponse::json(
                 test::fixture_body("test_followed_hashtags", "GET", "/api/v1/followed_tags", 1)));
  server_.on("GET", "/api/v1/followed_tags",
             test::FakeResponse::from_fixture("test_followed_hashtags", "GET", "/api/v1/followed_tags", 1));
  server_.on(
      "POST", "/api/v1/tags/heeho/unfollow",
      test::FakeResponse::from_fixture("test_followed_hashtags", "POST", "/api/v1/tags/heeho/unfollow", 1));
  start();
  const auto home_rows = rows(gui_->list2);
  ASSERT_GT(home_rows.size(), 2u);
  // Returns nullptr when no timeline has that name; the caller below dereferences the result
  // without checking it.
  auto timeline_named = [&](const std::string& name) -> std::shared_ptr<Timeline> {
    for (const auto& tl : account().timelines_snapshot())
      if (tl->name == name) return tl;
    return nullptr;
  };

  // Favourites, from the keys.
  press_keys_of("OnCustomTimelines");
  auto* custom = wait_window<CustomTimelinesDialog>("Add Custom Timeline");
  ASSERT_NE(custom, nullptr);
  // The row's kind is checked before Add, so that a change in row order fails here rather than
  // adding a different timeline.
  ASSERT_EQ(custom->entries().at(0).type, "favourites");
  custom->list->SetSelection(0);
  test::click(custom->add_btn);
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == "Favourites"; }));

  // A remote user's timeline, from the menu: the address asked, then what
  // to load (a host of this machine by name, so nothing leaves it).
  menu_command("OnCustomTimelines");
  custom = wait_window<CustomTimelinesDialog>("Add Custom Timeline");
  ASSERT_NE(custom, nullptr);
  // Row 5 is the remote-user kind. Adding it asks for an address and then a filter in two modal
  // dialogs, one after the other.
  ASSERT_EQ(custom->entries().at(5).type, "remote_user");
  custom->list->SetSelection(5);
  // Both watches are armed before the click, because the click runs the two dialogs in turn inside
  // its own call. Each watch ticks inside whichever modal loop is running at the time.
  DialogWatch address("Remote User Timeline", [](wxDialog& shown) {
    static_cast<wxTextEntryDialog&>(shown).SetValue("carol@far.localhost");
    test::click(shown.FindWindow(wxID_OK));
  });
  DialogWatch what("Timeline Filter", [](wxDialog& shown) {
    // Choice 1 produces the "Posts Only" timeline expected below.
    static_cast<wxSingleChoiceDialog&>(shown).SetSelection(1);
    test::click(shown.FindWindow(wxID_OK));
  });
  test::click(custom->add_btn);
  const std::string remote = "@carol@far.localhost's Posts Only";
  // Both dialogs must have been answered by the time the click returns.
  EXPECT_TRUE(address.done() && what.done());
  ASSERT_TRUE(pump_until([&] { return has_timeline(remote); })) << testing::PrintToString(timeline_rows());
  ASSERT_TRUE(wait_gone<CustomTimelinesDialog>("Add Custom Timeline"));

  // Home filtered to posts with media, from the menu.
  show_timeline("Home");
  // The watch is armed before menu_command, which blocks until the filter dialog ends.
  bool applied = false;
  test::when_dialog_shown("Filter Timeline", [&](wxDialog& shown) {
    auto& dialog = static_cast<TimelineFilterDialog&>(shown);
    dialog.no_media->SetValue(false);
    applied = true;
    test::click(dialog.apply_btn);
  });
  menu_command("OnFilterTimeline");
  // Waits until Apply has run and Home shows only the media post.
  ASSERT_TRUE(pump_until([&] { return applied && rows(gui_->list2).size() == 1u; }));
  EXPECT_EQ(rows(gui_->list2)[0], home_rows[0]);

  // A user found by a search, from the keys, and their timeline opened.
  press_keys_of("OnUserSearch");
  auto* search = wait_window<SearchGui>("Search");
  ASSERT_NE(search, nullptr);
  search->text->ChangeValue("admin");
  test::click(search->search_btn);
  auto* found = wait_window<UserViewGui>("User search for admin");
  ASSERT_NE(found, nullptr);
  // Opening the timeline needs a selected user; the viewer may stay open afterwards, and is
  // destroyed if it does.
  found->list->SetSelection(0);
  ASSERT_TRUE(found->timeline->IsEnabled());
  test::click(found->timeline);
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == "admin's Timeline"; }));
  if (auto* still = open_window<UserViewGui>("User search for admin")) still->Destroy();

  // Posts searched, from the menu.
  menu_command("OnSearch");
  search = wait_window<SearchGui>("Search");
  ASSERT_NE(search, nullptr);
  search->text->ChangeValue("cats");
  test::click(search->search_btn);
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == "cats Search"; }));

  // A trending tag's timeline, from Explore opened by its keys.
  press_keys_of("OnExplore");
  auto* explore = wait_window<ExploreDialog>("Explore");
  ASSERT_NE(explore, nullptr);
  // The first category's load is allowed to finish before switching, so the next loading() wait
  // belongs to the trending tags.
  ASSERT_TRUE(pump_until([&] { return !explore->loading(); }));
  explore->category->SetSelection(2);
  explore->load_category(2);
  ASSERT_TRUE(pump_until([&] { return !explore->loading(); }));
  EXPECT_THAT(rows(explore->results), ElementsAre("#heeho"));
  EXPECT_TRUE(explore->timeline_btn->IsEnabled());
  // Open Timeline closes Explore and selects "#heeho Search".
  test::click(explore->timeline_btn);
  ASSERT_TRUE(wait_gone<ExploreDialog>("Explore"));
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == "#heeho Search"; }));

  // Mentions hidden.
  timeline_named("Mentions")->hide_tl();
  gui_->refresh_timelines();
  ASSERT_TRUE(pump_until([&] { return !has_timeline("Mentions"); }));
  const auto before_restart = timeline_rows();

  // The restarted program reads the same home folder, so the added timelines, the hidden state and
  // Home's filter must all come back.
  restart();
  // The saved timelines come back kind by kind: compare them as sets.
  auto sorted = [](std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  EXPECT_EQ(sorted(timeline_rows()), sorted(before_restart));
  for (const char* name : {"Favourites", "admin's Timeline", "cats Search", "#heeho Search"})
    EXPECT_TRUE(has_timeline(name)) << name;
  EXPECT_TRUE(has_timeline(remote));
  EXPECT_FALSE(has_timeline("Mentions"));
  show_timeline("Home");
  // Home still shows only the media post, so the saved filter was applied on load.
  EXPECT_THAT(rows(gui_->list2), ElementsAre(home_rows[0])) << "the filter holds";

  // Mentions brought back, from the keys; the hidden list, from the menu.
  press_keys_of("OnManageHide");
  auto* hidden = wait_window<HiddenTimelinesGui>("Hidden timelines");
  ASSERT_NE(hidden, nullptr);
  EXPECT_THAT(rows(hidden->list), ElementsAre("Mentions"));
  test::click(hidden->unhide_btn);
  ASSERT_TRUE(pump_until([&] { return has_timeline("Mentions"); }));
  test::click(hidden->cancel_btn);
  ASSERT_TRUE(wait_gone<HiddenTimelinesGui>("Hidden timelines"));
  menu_command("OnManageHide");
  hidden = wait_window<HiddenTimelinesGui>("Hidden timelines");
  ASSERT_NE(hidden, nullptr);
  EXPECT_TRUE(rows(hidden->list).empty());
  test::click(hidden->cancel_btn);
  ASSERT_TRUE(wait_gone<HiddenTimelinesGui>("Hidden timelines"));

  // Home's filter cleared, from the menu again.
  show_timeline("Home");
  bool cleared = false;
  // Clear Filter returns from the modal call before `cleared` is checked.
  test::when_dialog_shown("Filter Timeline", [&](wxDialog& shown) {
    cleared = true;
    test::click(static_cast<TimelineFilterDialog&>(shown).clear_btn);
  });
  menu_command("OnFilterTimeline");
  ASSERT_TRUE(cleared);
  EXPECT_EQ(rows(gui_->list2), home_rows);

  // The searches from the other opening, Explore from its menu item.
  menu_command("OnUserSearch");
  ASSERT_NE(search = wait_window<SearchGui>("Search"), nullptr);
  test::click(search->cancel_btn);
  ASSERT_TRUE(wait_gone<SearchGui>("Search"));
  press_keys_of("OnSearch");
  ASSERT_NE(search = wait_window<SearchGui>("Search"), nullptr);
  test::click(search->cancel_btn);
  ASSERT_TRUE(wait_gone<SearchGui>("Search"));
  menu_command("OnExplore");
  ASSERT_NE(explore = wait_window<ExploreDialog>("Explore"), nullptr);
  ASSERT_TRUE(pump_until([&] { return !explore->loading(); }));
  test::click(explore->close_btn);
  ASSERT_TRUE(wait_gone<ExploreDialog>("Explore"));

  // The hashtag unfollowed, from the menu (it has no key).
  menu_command("OnFollowedHashtags");
  auto* hashtags = wait_window<FollowedHashtagsDialog>("Followed Hashtags");
  ASSERT_NE(hashtags, nullptr);
  EXPECT_THAT(rows(hashtags->list), ElementsAre("#heeho"));
  test::click(hashtags->unfollow_btn);
  ASSERT_TRUE(wait_gone<FollowedHashtagsDialog>("Followed Hashtags"));
  EXPECT_EQ(server_.requests_to("POST", "/api/v1/tags/heeho/unfollow").size(), 1u);
  EXPECT_TRUE(said("Unfollowed #heeho"));
  const auto before_second_restart = timeline_rows();

  // After the second restart, the list matches its pre-restart set, Mentions is back, and Home has
  // no saved filter.
  restart();
  EXPECT_EQ(sorted(timeline_rows()), sorted(before_second_restart));
  EXPECT_TRUE(has_timeline("Mentions"));
  show_timeline("Home");
  EXPECT_EQ(rows(gui_->list2), home_rows) << "no filter after the restart";
  EXPECT_FALSE(account().prefs.at("saved_filters").contains("home"));
}

}  // namespace
}  // namespace quelto

namespace quelto {
namespace {

// The filter's key reaches its window from the posts' list. (The watch is a
// timer: a watch that keeps the idle loop busy would hold the key press back.)
TEST_F(TimelineTools, ClientFiltersOpenFromTheirKey) {
  // Home is shown first so the filter applies to it. The watch then cancels the dialog as soon as
  // it appears.
  start();
  show_timeline("Home");
  bool shown_up = false;
  DialogWatch watch("Filter Timeline", [&](wxDialog& shown) {
    shown_up = true;
    shown.EndModal(wxID_CANCEL);
  });
  // The key press arrives later through the event loop, so pump_until waits for the watch. The
  // watch's destructor reports a failure if the dialog never showed.
  press_keys_of("OnFilterTimeline");
  EXPECT_TRUE(pump_until([&] { return shown_up; }));
}

}  // namespace
}  // namespace quelto
