// The viewers as a user reaches them from the main window over a Mastodon
// account signed in to the fake server: where the focus goes back when a
// viewer closes (as wx and a screen reader over AT-SPI see it), and one walk from a post in Home through its
// author, their followers, a follow request, an edit history and a poll, each step read back from the
// server's request log.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "accounts/account_session.h"
#include "accounts/post_state.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "base/config.h"
#include "gui/edit_history_dialog.h"
#include "gui/gui_test.h"
#include "gui/main_window.h"
#include "gui/notification_view_gui.h"
#include "gui/poll_vote_gui.h"
#include "gui/user_view_gui.h"
#include "gui/view_gui.h"
#include "gui/wx_ui_port.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/fake_mastodon.h"
#include "support/mastodon_fixtures.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::FakeResponse;
using test::fixture_body;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Converts a wx string to UTF-8 so window titles and control text can be compared with plain
// std::string literals.
std::string utf8(const wxString& text) {
  return std::string(text.utf8_str());
}

// Runs the GUI event loop until `done` holds, sleeping 2 ms between checks so server and timeline
// threads can answer. Yield(true) returns quietly when a yield is already running instead of
// reporting recursion. Returns false once `limit` (20 s by default) passes, and callers turn that
// into an assertion failure.
bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The open (not closing) window of type T, titled `title` when one is given.
template <typename T>
T* open_window(const std::string& title = "") {
  // A closed dialog stays in wxTopLevelWindows until it is deleted, so windows being deleted or
  // queued in wxPendingDelete are skipped. Without this, a viewer that was just closed would be
  // found again. An empty title matches the first live, shown window of type T.
  for (wxWindow* shown : wxTopLevelWindows) {
    auto* found = dynamic_cast<T*>(shown);
    if (!found || found->IsBeingDeleted() || wxPendingDelete.Member(found) || !found->IsShown()) continue;
    if (title.empty() || utf8(found->GetTitle()) == title) return found;
  }
  return nullptr;
}

// Unlike open_window, this also counts hidden windows, so a viewer that was hidden but not
// destroyed still counts as open.
template <typename T>
int open_windows() {
  int count = 0;
  for (wxWindow* shown : wxTopLevelWindows)
    if (dynamic_cast<T*>(shown) && !shown->IsBeingDeleted() && !wxPendingDelete.Member(shown)) ++count;
  return count;
}

// The recorded accounts and posts the walk meets.
constexpr const char* kAdminId = "117020565693913441";
constexpr const char* kEditedId = "117020586180926938";
constexpr const char* kAdminPostId = "117020592137523525";

// The account behind the recorded follow request. Its id is kAdminId, so it serves both as the
// request's sender and as the author whose profile the walk opens.
json admin_account() {
  return fixture_body("test_follow_request_authorize", "GET", "/api/v1/follow_requests")[0];
}

json edited_post() {
  return fixture_body("test_status_edit", "GET", std::string("/api/v1/statuses/") + kEditedId);
}

// The post created in the recorded poll test, which carries the poll voted in at the end of the
// walk.
json poll_post() {
  return fixture_body("test_polls", "POST", "/api/v1/statuses");
}

// Home: the recorded home page with an edited post and a post with a poll
// on top.
json home_page() {
  // Rows 0 and 1 are the edited post and the poll post, and the recorded home posts follow. Row 2,
  // used by the focus test, is therefore the first recorded post.
  json page = json::array({edited_post(), poll_post()});
  for (const auto& post : fixture_body("test_home_tl", "GET", "/api/v1/timelines/home")) page.push_back(post);
  return page;
}

// A notification built around the follow request's account, so Notifications lists exactly one
// item, a follow request at row 0.
json follow_request_notification() {
  return json{{"id", "77"},
              {"type", "follow_request"},
              {"created_at", "2026-08-01T13:50:00.000Z"},
              {"account", admin_account()}};
}

// SetUp only registers default server answers and swaps in the wx UI port and the test
// application. start() then signs in, so a test can add or override answers between the two.
class ViewersFromTheMainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    // Conversations and any account's lists answer with empty arrays, so timelines loaded at
    // sign-in get a reply without a recorded fixture.
    for (const char* path : {"/api/v1/conversations", "/api/v1/accounts/*"})
      server_.on("GET", path, FakeResponse::json(json::array()));
    server_.on("GET", "/api/v1/notifications",
               FakeResponse::json(json::array({follow_request_notification()})));
    server_.on("GET", "/api/v1/timelines/home", FakeResponse::json(home_page()));
    server_.serve_sign_in();
    // The previous port is kept so TearDown can restore it for later tests in the same program.
    previous_port_ = ui_port();
    set_ui_port(port_);
    detail::set_app_for_tests(&app_);
  }

  void TearDown() override {
    // Viewers left open by a failed assertion are destroyed before the main window closes.
    // Otherwise open_window and open_windows in the next test would still find them in
    // wxTopLevelWindows.
    for (wxWindow* shown : wxTopLevelWindows)
      if (shown != gui_ &&
          (dynamic_cast<ViewGui*>(shown) || dynamic_cast<UserViewGui*>(shown) ||
           dynamic_cast<NotificationViewGui*>(shown) || dynamic_cast<EditHistoryDialog*>(shown)))
        shown->Destroy();
    wxTheApp->Yield(true);
    if (gui_) {
      // An empty end-of-run callback is set before on_close, so closing the main window runs
      // nothing of the program's own ending inside the test process.
      gui_->set_end_of_run([] {});
      gui_->on_close();
      wxTheApp->Yield(true);
    }
    detail::set_app_for_tests(nullptr);
    set_ui_port(previous_port_);
  }

  // Signs the account in as the program does at start and waits for its
  // timelines in the window, Home shown with the fake server's page.
  void start() {
    {
      // The settings are written in an inner scope, so both Config objects are destroyed before
      // app_.load reads account0 back.
      Config prefs("Quelto/account0", true);
      prefs.set("platform_type", "mastodon");
      prefs.set("instance_url", server_.base_url());
      prefs.set("client_id", "id");
      prefs.set("client_secret", "secret");
      prefs.set("access_token", "the-token");
      Config global("Quelto", true);
      global.set("accounts", 1);
      global.set("check_for_updates", false);
      global.set("streaming", false);
    }
    ApplicationHooks hooks;
    hooks.accounts = make_account_factory();
    // Sounds are recorded under sounds_mutex_ and read back through sounds(), since the hook may
    // run on any thread.
    hooks.play_sound = [this](Account*, const std::string& sound) {
      std::lock_guard lock(sounds_mutex_);
      sounds_.push_back(sound);
    };
    app_.set_hooks(hooks);
    gui_ = new MainGui("Quelto 0.5.0", MainGui::Options{.tray_icon = false, .fixed_hotkeys = false});
    window = gui_;
    app_.load();
    ASSERT_EQ(app_.accounts_snapshot().size(), 1u);
    account_ = std::dynamic_pointer_cast<AccountSession>(app_.accounts_snapshot()[0]);
    ASSERT_TRUE(account_);
    // Waits until the timeline list has rows and the item list holds at least every post of
    // home_page(). This also requires Home to be the timeline shown at that point.
    ASSERT_TRUE(pump_until([&] {
      return gui_->list->GetCount() > 0 && gui_->list2->GetCount() >= home_page().size();
    })) << "the Home posts did not reach the window";
    // Each timeline is let go idle first, so a late load cannot land after clear_requests and
    // appear in a test's request checks.
    for (const auto& tl : account_->timelines_snapshot()) tl->wait_idle();
    wxTheApp->Yield(true);
    gui_->Show();
    // Clears the sign-in traffic, so each test's request log holds only what its own steps caused.
    server_.clear_requests();
  }

  // The row of the current timeline's item with this id.
  int row_of(const std::string& id) {
    // Returns -1 when no timeline is current or no post there has this id, and focus_item asserts
    // against -1. Items that are not posts give a null item_status and are passed over.
    auto tl = MainGui::current_timeline();
    if (!tl) return -1;
    const auto items = tl->items_snapshot();
    for (std::size_t n = 0; n < items.size(); ++n) {
      StatusPtr post = item_status(items[n]);
      if (post && post->id == id) return static_cast<int>(n);
    }
    return -1;
  }

  // Puts the keyboard focus in the item list on `row`, as arrow keys do.
  void focus_item(int row) {
    // Focus arrives through events, hence the wait after SetFocus. SetSelection sends no selection
    // event in wx, so on_list2_change is called directly, as the arrow keys' handler would be.
    ASSERT_GE(row, 0);
    ASSERT_TRUE(pump_until([&] { return static_cast<int>(gui_->list2->GetCount()) > row; }))
        << "row " << row << " is not in the list";
    gui_->list2->SetFocus();
    ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list2; }));
    gui_->list2->SetSelection(row);
    gui_->on_list2_change();
    ASSERT_EQ(gui_->list2->GetSelection(), row);
  }

  // Selects the timeline named `name` in the timeline list.
  void show_timeline(const std::string& name) {
    // Matches the visible row text, then calls select_timeline_row and on_list_change as choosing
    // the row would. The test fails when no row has that name.
    for (unsigned n = 0; n < gui_->list->GetCount(); ++n) {
      if (utf8(gui_->list->GetString(n)) != name) continue;
      gui_->select_timeline_row(static_cast<int>(n));
      gui_->on_list_change();
      auto tl = MainGui::current_timeline();
      ASSERT_TRUE(tl && tl->name == name);
      return;
    }
    FAIL() << "no timeline " << name;
  }

  void press_return() {
    // Return is sent as real keyboard input, so it reaches whichever window holds the focus, as a
    // user's key press would.
    wxUIActionSimulator keys;
    keys.Char(WXK_RETURN);
  }

  void run_menu(const std::string& handler) {
    // Sends the menu command for `handler` straight to the main window without opening the menu.
    // at() throws when no menu item has that handler name.
    wxCommandEvent event(wxEVT_MENU, gui_->menu_items.at(handler)->GetId());
    gui_->GetEventHandler()->ProcessEvent(event);
  }

  std::vector<std::string> sounds() {
    std::lock_guard lock(sounds_mutex_);
    return sounds_;
  }

  // Members are destroyed in reverse order, so app_ and account_ go before server_ and home_. gui_
  // is not owned here; TearDown closes it through on_close.
  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  test::FakeMastodonServer server_;
  std::shared_ptr<WxUiPort> port_ = std::make_shared<WxUiPort>();
  std::shared_ptr<UiPort> previous_port_;
  Application app_;
  MainGui* gui_ = nullptr;
  std::shared_ptr<AccountSession> account_;
  std::mutex sounds_mutex_;
  std::vector<std::string> sounds_;
};

// Each of the six cases opens a viewer from a focused row, closes it by its Close button or by
// Escape, and expects the focus back on the item list at the same row.
TEST_F(ViewersFromTheMainWindow, ClosingAViewerPutsTheFocusBackOnTheItemItWasOpenedFrom) {
  server_.on("GET", "/api/v1/accounts/relationships", FakeResponse::json(json::array()));
  start();
  // Row 2 must exist for the post and user cases.
  ASSERT_GE(gui_->list2->GetCount(), 3u);
  enum class Viewer { post, user, notification };
  enum class Closing { close_button, escape };
  struct Case {
    const char* name;
    Viewer viewer;
    Closing closing;
  };
  const std::vector<Case> cases = {
      {"post viewer, Close", Viewer::post, Closing::close_button},
      {"post viewer, Escape", Viewer::post, Closing::escape},
      {"user viewer, Close", Viewer::user, Closing::close_button},
      {"user viewer, Escape", Viewer::user, Closing::escape},
      {"notification viewer, Close", Viewer::notification, Closing::close_button},
      {"notification viewer, Escape", Viewer::notification, Closing::escape},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool on_notifications = c.viewer == Viewer::notification;
    show_timeline(on_notifications ? "Notifications" : "Home");
    // Row 0 is the only notification, the follow request. Row 2 is the first recorded home post,
    // past the edited and poll posts.
    const int row = on_notifications ? 0 : 2;
    focus_item(row);

    wxDialog* viewer = nullptr;
    wxButton* close = nullptr;
    if (c.viewer == Viewer::post) {
      press_return();
      ASSERT_TRUE(pump_until([&] { return open_window<ViewGui>() != nullptr; })) << "Return opened no viewer";
      auto* post_viewer = open_window<ViewGui>();
      viewer = post_viewer;
      close = post_viewer->close;
    } else if (c.viewer == Viewer::notification) {
      press_return();
      ASSERT_TRUE(pump_until([&] { return open_window<NotificationViewGui>() != nullptr; }))
          << "Return opened no viewer";
      auto* notification_viewer = open_window<NotificationViewGui>();
      viewer = notification_viewer;
      close = notification_viewer->close;
    } else {
      // The user viewers of the main window's user commands open this way.
      auto* user_viewer =
          show_user_view_gui(account_, {mastodon_user_to_universal(admin_account())}, "User Profile");
      ASSERT_NE(user_viewer, nullptr);
      ASSERT_TRUE(pump_until([&] { return user_viewer->reads_done() == 1; }));
      viewer = user_viewer;
      close = user_viewer->close;
    }
    // The focus may sit on a child control, so its top-level parent is compared. An Escape sent
    // before the viewer holds the focus would go to the main window instead.
    ASSERT_TRUE(pump_until([&] {
      wxWindow* focused = wxWindow::FindFocus();
      return focused && wxGetTopLevelParent(focused) == viewer;
    })) << "the viewer did not take the focus";

    if (c.closing == Closing::close_button) {
      test::click(close);
    } else {
      wxUIActionSimulator keys;
      keys.Char(WXK_ESCAPE);
    }
    // All three viewer types are summed, so a viewer of any type still open fails the wait.
    ASSERT_TRUE(pump_until([&] {
      return open_windows<ViewGui>() + open_windows<UserViewGui>() + open_windows<NotificationViewGui>() == 0;
    })) << "the viewer did not close";
    // On failure, the message names the window that holds the focus instead of the list.
    EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list2; }))
        << "focus is on " << (wxWindow::FindFocus() ? utf8(wxWindow::FindFocus()->GetName()) : "nothing");
    EXPECT_EQ(gui_->list2->GetSelection(), row);
    // What a screen reader is told: the item list has the focus, on the row
    // (read once per viewer: a reading of the whole window takes seconds).
    if (c.closing != Closing::escape) continue;
    const auto tree = test::read_accessibility_tree(utf8(gui_->GetTitle()));
    auto contents = test::find_accessible(tree, "table", "Contents");
    ASSERT_TRUE(contents) << test::describe(tree);
    // Contents must be focused and Timelines must not be, so the focus is on the item list itself
    // and not just somewhere in the window.
    EXPECT_TRUE(contents->has_state("focused")) << test::describe(tree);
    auto timelines = test::find_accessible(tree, "table", "Timelines");
    ASSERT_TRUE(timelines) << test::describe(tree);
    EXPECT_FALSE(timelines->has_state("focused"));
    // The cell is found by the row's text, and its selected state must agree with GetSelection
    // above.
    auto cell = test::find_accessible(tree, "table cell", utf8(gui_->list2->GetString(row)));
    ASSERT_TRUE(cell) << test::describe(tree);
    EXPECT_TRUE(cell->has_state("selected")) << test::describe(tree);
  }
}

// Every answer the walk needs is registered before start(). Each step then checks the server's
// request log right after a click, so each action's request must already be sent by the time the
// click returns.
TEST_F(ViewersFromTheMainWindow, AUserReadsAndActsOnEveryKindOfItemFromTheMainWindowAndTheServerHasIt) {
  const std::string post_path = std::string("/api/v1/statuses/") + kAdminPostId;
  const std::string admin_path = std::string("/api/v1/accounts/") + kAdminId;
  const std::string edited_path = std::string("/api/v1/statuses/") + kEditedId;
  json admin_post;
  // The GET answer for the post is the same JSON as its row in Home, so the viewer and the list
  // show one post.
  for (const auto& post : home_page())
    if (post.value("id", "") == kAdminPostId) admin_post = post;
  ASSERT_FALSE(admin_post.is_null());
  server_.on("GET", post_path, FakeResponse::json(admin_post));
  // The favourite and reblog answers come from recordings made for other post ids; only the
  // request path is tied to the walk's post.
  server_.on("POST", post_path + "/favourite",
             FakeResponse::from_fixture("test_status_fav_unfav", "POST",
                                        "/api/v1/statuses/117020586054490060/favourite"));
  server_.on("POST", post_path + "/reblog",
             FakeResponse::from_fixture("test_status_reblog_unreblog", "POST",
                                        "/api/v1/statuses/117020586019094258/reblog"));
  // The recorded relationship is pointed at kAdminId with every flag false. The user viewer
  // therefore shows neither follow line, and its Follow button is enabled.
  json relationship = fixture_body("test_account_relationships", "GET", "/api/v1/accounts/relationships")[0];
  relationship["id"] = kAdminId;
  for (const char* field : {"following", "followed_by", "muting", "blocking", "notifying", "requested"})
    relationship[field] = false;
  server_.on("GET", "/api/v1/accounts/relationships", FakeResponse::json(json::array({relationship})));
  server_.on("POST", admin_path + "/follow",
             FakeResponse::from_fixture("test_follow_with_notify_reblog", "POST", admin_path + "/follow"));
  // The signed-in test account's own record stands in as the single follower; its acct is checked
  // in the Followers viewer.
  json follower = fixture_body("test_account", "GET", "/api/v1/accounts/verify_credentials");
  server_.on("GET", admin_path + "/followers", FakeResponse::json(json::array({follower})));
  server_.on("POST", std::string("/api/v1/follow_requests/") + kAdminId + "/authorize",
             FakeResponse::from_fixture("test_follow_request_authorize", "POST",
                                        std::string("/api/v1/follow_requests/") + kAdminId + "/authorize"));
  server_.on("GET", edited_path, FakeResponse::json(edited_post()));
  server_.on("GET", edited_path + "/history",
             FakeResponse::from_fixture("test_status_edit", "GET", edited_path + "/history", 1));
  json open_poll = fixture_body("test_polls", "GET", "/api/v1/polls/1");
  // The recorded poll is reopened (not voted, not expired, no own votes), so the vote dialog still
  // offers its options.
  open_poll["voted"] = false;
  open_poll["expired"] = false;
  open_poll["own_votes"] = json::array();
  server_.on("GET", "/api/v1/polls/1", FakeResponse::json(open_poll));
  server_.on("POST", "/api/v1/polls/1/votes",
             FakeResponse::from_fixture("test_polls", "POST", "/api/v1/polls/1/votes"));
  start();

  // A post, opened with Return from the item list, read in full.
  focus_item(row_of(kAdminPostId));
  press_return();
  ASSERT_TRUE(pump_until([&] { return open_window<ViewGui>() != nullptr; })) << "Return opened no viewer";
  ViewGui* post_viewer = open_window<ViewGui>();
  // The viewer fetches the post from the server; waiting for that GET keeps the text checks from
  // reading a half-filled viewer.
  ASSERT_TRUE(pump_until([&] { return !server_.requests_to("GET", post_path).empty(); }));
  EXPECT_EQ(utf8(post_viewer->GetTitle()), "View Post from admin (@admin)");
  EXPECT_EQ(utf8(post_viewer->text->GetValue()), "you can't say that on television");
  EXPECT_THAT(utf8(post_viewer->text2->GetValue()), HasSubstr("Visibility: public\r\n"));
  // The count is read before the favourite click below, so it still shows 0.
  EXPECT_THAT(utf8(post_viewer->text2->GetValue()), HasSubstr("Favourited 0 times\r\n"));

  // Liked and boosted from the viewer.
  test::click(post_viewer->favourite);
  EXPECT_EQ(server_.requests_to("POST", post_path + "/favourite").size(), 1u);
  EXPECT_EQ(utf8(post_viewer->favourite->GetLabel()), "Un&favourite");
  test::click(post_viewer->boost);
  EXPECT_EQ(server_.requests_to("POST", post_path + "/reblog").size(), 1u);
  EXPECT_EQ(utf8(post_viewer->boost->GetLabel()), "Un&boost");
  EXPECT_THAT(sounds(), ::testing::IsSupersetOf({"like", "send_repost"}));
  // The main window's copy takes the new state too.
  {
    auto home = MainGui::current_timeline();
    ASSERT_TRUE(home);
    // The listed item is found again by id, and its state must carry both flags set from the
    // viewer.
    StatusPtr listed = item_status(home->items_snapshot().at(static_cast<std::size_t>(row_of(kAdminPostId))));
    ASSERT_TRUE(listed);
    EXPECT_TRUE(post_state_of(listed).favourited);
    EXPECT_TRUE(post_state_of(listed).reblogged);
  }

  // Its author, followed from the user viewer.
  test::click(post_viewer->profile);
  // The title tells the author's viewer apart from the Followers viewer opened later from it.
  UserViewGui* author = open_window<UserViewGui>("User Viewer");
  ASSERT_NE(author, nullptr);
  ASSERT_TRUE(pump_until([&] { return author->reads_done() == 1; }));
  EXPECT_THAT(utf8(author->text->GetValue()), HasSubstr("Username: @admin\r\n"));
  // Neither follows the other yet.
  EXPECT_THAT(utf8(author->text->GetValue()), Not(HasSubstr("Follows you")));
  EXPECT_THAT(utf8(author->text->GetValue()), Not(HasSubstr("You follow")));
  ASSERT_TRUE(author->follow->IsEnabled());
  test::click(author->follow);
  EXPECT_EQ(server_.requests_to("POST", admin_path + "/follow").size(), 1u);
  EXPECT_THAT(sounds(), Contains("follow"));

  // Their followers, in a user viewer of their own.
  test::click(author->followers);
  EXPECT_EQ(server_.requests_to("GET", admin_path + "/followers").size(), 1u);
  UserViewGui* followers = open_window<UserViewGui>("Followers");
  ASSERT_NE(followers, nullptr);
  ASSERT_EQ(followers->users().size(), 1u);
  EXPECT_EQ(followers->users()[0]->acct, "mastodonpy_test");
  // The viewers are closed in reverse order of opening. They leave wxTopLevelWindows only later,
  // hence the wait.
  test::click(followers->close);
  test::click(author->close);
  test::click(post_viewer->close);
  ASSERT_TRUE(pump_until([&] { return open_windows<ViewGui>() + open_windows<UserViewGui>() == 0; }));

  // A follow request, read in its viewer and accepted.
  show_timeline("Notifications");
  focus_item(0);
  press_return();
  ASSERT_TRUE(pump_until([&] { return open_window<NotificationViewGui>() != nullptr; }));
  NotificationViewGui* notification = open_window<NotificationViewGui>();
  EXPECT_EQ(utf8(notification->GetTitle()), "Notification: Follow Request");
  EXPECT_THAT(utf8(notification->text->GetValue()), HasSubstr("From: admin (@admin)\r\n"));
  EXPECT_THAT(utf8(notification->text->GetValue()),
              HasSubstr("\r\n\r\nThis user has requested to follow you."));
  // Clearing the speech first lets ElementsAre require exactly one announcement, the one caused by
  // accept.
  speech_->clear();
  ASSERT_NE(notification->accept, nullptr);
  test::click(notification->accept);
  EXPECT_EQ(
      server_.requests_to("POST", std::string("/api/v1/follow_requests/") + kAdminId + "/authorize").size(),
      1u);
  EXPECT_THAT(speech_->texts(), ElementsAre("Follow request accepted"));
  test::click(notification->close);

  // An edited post's history.
  show_timeline("Home");
  focus_item(row_of(kEditedId));
  press_return();
  ASSERT_TRUE(pump_until([&] { return open_window<ViewGui>() != nullptr; }));
  ViewGui* edited_viewer = open_window<ViewGui>();
  // History is enabled for the edited post. Its dialog lists two versions, the current one first.
  ASSERT_TRUE(edited_viewer->view_history->IsEnabled());
  test::click(edited_viewer->view_history);
  EXPECT_EQ(server_.requests_to("GET", edited_path + "/history").size(), 1u);
  EditHistoryDialog* history = open_window<EditHistoryDialog>("Edit History");
  ASSERT_NE(history, nullptr);
  ASSERT_EQ(history->list->GetCount(), 2u);
  EXPECT_THAT(utf8(history->list->GetString(0)), ::testing::StartsWith("Current version - "));
  EXPECT_EQ(utf8(history->content->GetValue()),
            "the best editor? why, of course it is the KDE Advanced Text Editor, Kate");
  history->Close();
  test::click(edited_viewer->close);

  // A vote in a poll, from the main window's command on the post.
  focus_item(row_of(std::string(poll_post().at("id"))));
  speech_->clear();
  // The handler is registered before the command, since the vote is already in the log when
  // run_menu returns. Ticking option index 1 makes the body choices[]=1, URL-encoded.
  test::when_dialog_shown("Vote in Poll", [&](wxDialog& dialog) {
    auto& poll = dynamic_cast<PollVoteGui&>(dialog);
    ASSERT_EQ(poll.option_controls.size(), 2u);
    dynamic_cast<wxCheckBox*>(poll.option_controls[1])->SetValue(true);
    test::click(poll.vote);
  });
  run_menu("OnVotePoll");
  auto votes = server_.requests_to("POST", "/api/v1/polls/1/votes");
  ASSERT_EQ(votes.size(), 1u);
  EXPECT_EQ(votes[0].body, "choices%5B%5D=1");
  EXPECT_THAT(speech_->texts(), Contains("Vote submitted"));

  // What the server was asked to change, in the order the user did it.
  std::vector<std::string> changes;
  // Only non-GET requests are kept, in log order. There must be exactly these five, so no step
  // changed anything extra on the server.
  for (const auto& request : server_.requests())
    if (request.method != "GET") changes.push_back(request.method + " " + request.path);
  EXPECT_THAT(changes, ElementsAre("POST " + post_path + "/favourite", "POST " + post_path + "/reblog",
                                   "POST " + admin_path + "/follow",
                                   std::string("POST /api/v1/follow_requests/") + kAdminId + "/authorize",
                                   "POST /api/v1/polls/1/votes"));
}

}  // namespace
}  // namespace quelto
