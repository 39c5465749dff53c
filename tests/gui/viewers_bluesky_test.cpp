// The viewers on a Bluesky account signed in to the local AT Protocol
// network: the user viewer's details, names and relationship buttons, with
// a follow read back from the network; and the walk from the main window
// through a post, its author, their followers and a notification, each
// change read back from the network.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "actions/bluesky_account_fixture.h"
#include "gui/gui_test.h"
#include "gui/main_window.h"
#include "gui/notification_view_gui.h"
#include "gui/user_view_gui.h"
#include "gui/view_gui.h"
#include "gui/wx_ui_port.h"

namespace quelto {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// Hands wxString text to the std::string matchers and comparisons below as its UTF-8 bytes, so the
// handles and window texts compare as plain strings.
std::string utf8(const wxString& text) {
  return std::string(text.utf8_str());
}

// Adds a running GUI on top of the base fixture's signed-in Bluesky accounts, its clients, the UI
// port and the recorded speech and sounds used by the test.
class BlueskyViewerWindows : public test::BlueskyAccountFixture {
 protected:
  void SetUp() override {
    BlueskyAccountFixture::SetUp();
    // The GUI is started only once the base setup went through; after a skip or a fatal failure
    // there is no account to show, and asserting here would only add a second failure.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(test::start_gui());
  }
  // Lets wx run the events and deferred deletions that the test's clicks left queued, so no
  // half-closed window is carried into the next test.
  void TearDown() override { wxTheApp->Yield(true); }
};

TEST_F(BlueskyViewerWindows, UserViewerShowsTheProfileNamesEveryControlAndFollowReachesTheNetwork) {
  // Bob follows alice first, and the wait holds until the App View reports it, so the viewer's
  // relationship read sees "Follows you" instead of racing the indexer.
  bob_client_->follow(alice_.did);
  ASSERT_TRUE(test::wait_until([&] { return relation_to(bob_.did).contains("followedBy"); }))
      << "the App View did not index bob's follow";
  UserPtr bob = bob_user();
  ASSERT_NE(bob, nullptr);

  // The shared_ptr has an empty deleter because the fixture keeps owning the account; destroying
  // the viewer must not delete it. An empty title leaves the default "User Viewer".
  UserViewGui* viewer =
      show_user_view_gui(std::shared_ptr<AccountSession>(account_.get(), [](auto*) {}), {bob}, "");
  ASSERT_NE(viewer, nullptr);
  EXPECT_EQ(utf8(viewer->GetTitle()), "User Viewer");
  // With a single user there is nothing to choose between, so the user list stays hidden.
  EXPECT_FALSE(viewer->list->IsShown());
  // The profile and relationship come from the viewer's worker; the
  // account's own workers may post to the GUI thread as well.
  ASSERT_TRUE(test::wait_until([&] {
    // Runs the callbacks the workers queued for the GUI thread; the viewer counts one finished
    // read once the profile and relationship have both been filled in.
    ui_->pump();
    return viewer->reads_done() == 1;
  }));
  const std::string info = utf8(viewer->text->GetValue());
  EXPECT_THAT(info, HasSubstr("Username: @" + bob_.handle + "\r\n"));
  EXPECT_THAT(info, HasSubstr("\r\nFollows you\r\n"));
  // Bob follows only alice and has posted nothing, hence 0, 1 and 0.
  EXPECT_THAT(info, HasSubstr("\r\nFollowers: 0\r\nFollowing: 1\r\nPosts: 0\r\n"));
  EXPECT_THAT(info, HasSubstr("\r\nLocked: False"));
  // Followed by bob, not following him: Follow; neither muted nor blocked.
  EXPECT_TRUE(viewer->follow->IsEnabled());
  EXPECT_FALSE(viewer->unfollow->IsEnabled());
  EXPECT_TRUE(viewer->mute->IsEnabled());
  EXPECT_FALSE(viewer->unmute->IsEnabled());
  EXPECT_TRUE(viewer->block->IsEnabled());
  EXPECT_FALSE(viewer->unblock->IsEnabled());
  EXPECT_TRUE(viewer->message->IsEnabled());
  EXPECT_TRUE(viewer->timeline->IsEnabled());
  // Boosts and notifications of a followed user are Mastodon's alone.
  EXPECT_EQ(viewer->show_boosts, nullptr);
  EXPECT_EQ(viewer->hide_boosts, nullptr);
  EXPECT_EQ(viewer->enable_notifs, nullptr);
  EXPECT_EQ(viewer->disable_notifs, nullptr);

  const auto tree = test::read_accessibility_tree("User Viewer");
  // Each button must reach a screen reader as a push button with exactly this accessible name; on
  // failure the whole tree is printed to show what was found instead.
  for (const char* name : {"Follow", "Unfollow", "Mute", "Unmute", "Block", "Unblock", "Message", "Timeline",
                           "View Profile Image", "View Followers", "View Following", "Report User", "Close"})
    EXPECT_TRUE(test::find_accessible(tree, "push button", name)) << name << "\n" << test::describe(tree);
  // The Mastodon-only buttons are never created here, so they must not appear in the tree either.
  for (const char* name : {"Show Boosts", "Hide Boosts", "Enable Notifications", "Disable Notifications"})
    EXPECT_FALSE(test::find_accessible(tree, "push button", name)) << name << "\n" << test::describe(tree);
  bool info_named = false;
  for (const auto& node : tree) {
    info_named = info_named || (node.name == "User Info" && node.role != "label");
    // Any button or text field with an empty accessible name would be read out as nameless, so
    // every one in the window is checked.
    if (node.role == "push button" || node.role == "text") {
      EXPECT_FALSE(node.name.empty()) << node.role << " without a name\n" << test::describe(tree);
    }
  }
  EXPECT_TRUE(info_named) << test::describe(tree);

  // The click must go all the way to the network: the wait ends only when alice's relationship to
  // bob includes "following".
  test::click(viewer->follow);
  EXPECT_TRUE(test::wait_until([&] { return relation_to(bob_.did).contains("following"); }))
      << "the follow did not reach the network";
  EXPECT_THAT(sounds(), Contains("follow"));
  // A failed follow would be spoken as an error even if the relation later showed up by another
  // path.
  EXPECT_THAT(speech_->texts(), Not(Contains(HasSubstr("Error"))));
  test::click(viewer->close);
}

// Unlike a plain wait, this loop keeps the wx event loop turning between checks, so windows opened
// by key presses and clicks can appear. It checks first, so a condition that already holds returns
// at once. Each pass yields and then sleeps 5 ms; it gives false once the limit (45 s by default)
// has passed.
bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(45)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The open (not closing) window of type T, titled `title` when one is given.
template <typename T>
T* open_window(const std::string& title = "") {
  // Scans the top-level windows in wx's order and returns the first match. Windows being deleted,
  // queued in wxPendingDelete after Destroy, or hidden are skipped, so a viewer closed a moment
  // ago is never found again.
  for (wxWindow* shown : wxTopLevelWindows) {
    auto* found = dynamic_cast<T*>(shown);
    if (!found || found->IsBeingDeleted() || wxPendingDelete.Member(found) || !found->IsShown()) continue;
    if (title.empty() || utf8(found->GetTitle()) == title) return found;
  }
  return nullptr;
}

// Alice's account in the main window, following carol, who reposts a post
// of bob's and follows him; bob follows alice.
class BlueskyViewersWalk : public test::AtprotoTest {
 protected:
  // Installs the test's own wx UI port and this test's Application for the code under test. The
  // previous port is kept so TearDown can put it back.
  void SetUp() override {
    test::AtprotoTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(test::start_gui());
    previous_port_ = ui_port();
    set_ui_port(port_);
    detail::set_app_for_tests(&app_);
  }

  void TearDown() override {
    // Destroys any viewer, user viewer or notification window a failed step left open, but never
    // the main window, which is shut down on its own below.
    for (wxWindow* shown : wxTopLevelWindows)
      if (shown != gui_ && (dynamic_cast<ViewGui*>(shown) || dynamic_cast<UserViewGui*>(shown) ||
                            dynamic_cast<NotificationViewGui*>(shown)))
        shown->Destroy();
    wxTheApp->Yield(true);
    if (gui_) {
      // The end-of-run callback is replaced by an empty one before on_close, so closing the main
      // window runs no end-of-run action inside the test process.
      gui_->set_end_of_run([] {});
      gui_->on_close();
      wxTheApp->Yield(true);
    }
    // The Application pointer is cleared before app_ itself is destroyed with the fixture.
    detail::set_app_for_tests(nullptr);
    if (previous_port_) set_ui_port(previous_port_);
  }

  // Gives the index in the current timeline's snapshot of the first item whose status passes
  // `wanted`. Items without a status are skipped but still counted, so the index is the list row.
  // It returns -1 with no timeline or no match, and focus_item rejects that.
  int row_where(const std::function<bool(const StatusPtr&)>& wanted) {
    auto tl = MainGui::current_timeline();
    if (!tl) return -1;
    const auto items = tl->items_snapshot();
    for (std::size_t n = 0; n < items.size(); ++n)
      if (StatusPtr post = item_status(items[n]); post && wanted(post)) return static_cast<int>(n);
    return -1;
  }

  // Puts keyboard focus on the post list at `row`, as a user arrowing to it would. SetSelection
  // raises no selection event in wx, so on_list2_change is called by hand to update the window's
  // idea of the chosen item.
  void focus_item(int row) {
    ASSERT_GE(row, 0);
    ASSERT_TRUE(pump_until([&] { return static_cast<int>(gui_->list2->GetCount()) > row; }))
        << "row " << row << " is not in the list";
    gui_->list2->SetFocus();
    // Focus arrives asynchronously under X; the Return that follows is a real key press and goes
    // to whichever window has focus.
    ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list2; }));
    gui_->list2->SetSelection(row);
    gui_->on_list2_change();
    ASSERT_EQ(gui_->list2->GetSelection(), row);
  }

  // Selects the named timeline in the left list and runs its change handler, then checks it became
  // current. A missing name fails the test.
  void show_timeline(const std::string& name) {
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

  // Sends a real Return key through the toolkit to the focused control, not a direct call to a
  // handler.
  void press_return() {
    wxUIActionSimulator keys;
    keys.Char(WXK_RETURN);
  }

  // The play_sound hook appends to the vector under the mutex, so the list is copied under the
  // same lock and returned as a snapshot.
  std::vector<std::string> sounds() {
    std::lock_guard lock(sounds_mutex_);
    return sounds_;
  }

  // Holds the configuration written by the test, so the test's accounts stay apart from the user's
  // own.
  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  std::shared_ptr<WxUiPort> port_ = std::make_shared<WxUiPort>();
  std::shared_ptr<UiPort> previous_port_;
  Application app_;
  // The main window belongs to wx; the fixture only points at it and shuts it down in TearDown.
  MainGui* gui_ = nullptr;
  std::mutex sounds_mutex_;
  std::vector<std::string> sounds_;
};

TEST_F(BlueskyViewersWalk, AUserReadsAndActsOnAPostItsAuthorAndANotificationFromTheMainWindow) {
  // Alice follows carol, carol follows and reposts bob, and bob follows alice. So alice's Home
  // shows carol's repost of bob's post, and her notifications hold bob's follow.
  const auto alice = test::create_test_user(pds_, "alice");
  const auto bob = test::create_test_user(pds_, "bob");
  const auto carol = test::create_test_user(pds_, "carol");
  auto alice_client = test::sign_in(pds_, alice);
  auto bob_client = test::sign_in(pds_, bob);
  auto carol_client = test::sign_in(pds_, carol);
  alice_client->follow(carol.did);
  carol_client->follow(bob.did);
  const auto bobs_post = bob_client->send_post("a post of bob's for the walk");
  carol_client->repost(bobs_post);
  bob_client->follow(alice.did);
  // Waits for the App View to index both, so the client's first loads already find the repost and
  // the notification.
  ASSERT_TRUE(test::wait_until([&] {
    auto feed = alice_client->query("app.bsky.feed.getTimeline", {{"limit", "10"}});
    auto notes = alice_client->query("app.bsky.notification.listNotifications", {{"limit", "10"}});
    return feed.contains("feed") && !feed["feed"].empty() && notes.contains("notifications") &&
           !notes["notifications"].empty();
  })) << "the App View did not index the repost and the follow";
  // Reads alice's viewer state on bob's post: "like" and "repost" keys appear once she has liked
  // and reposted it. An empty object stands for a post that was not returned.
  auto viewer_of_post = [&] {
    const auto answer = alice_client->query("app.bsky.feed.getPosts", {{"uris", bobs_post.uri}});
    return answer["posts"].empty() ? nlohmann::json::object()
                                   : answer["posts"][0].value("viewer", nlohmann::json::object());
  };
  auto relation_to_bob = [&] {
    return alice_client->query("app.bsky.actor.getProfile", {{"actor", bob.did}})
        .value("viewer", nlohmann::json::object());
  };

  {
    // Scoped so both Config objects are closed before the application loads its accounts from
    // them.
    Config account("Quelto/account0", true);
    account.set("platform_type", "bluesky");
    account.set("bluesky_handle", alice.handle);
    account.set("bluesky_password", alice.password);
    account.set("bluesky_service", pds_);
    Config global("Quelto", true);
    global.set("accounts", 1);
    global.set("check_for_updates", false);
  }
  ApplicationHooks hooks;
  hooks.accounts = make_account_factory();
  // Records each sound name under the mutex. The test thread reads the list through sounds().
  hooks.play_sound = [this](Account*, const std::string& sound) {
    std::lock_guard lock(sounds_mutex_);
    sounds_.push_back(sound);
  };
  app_.set_hooks(hooks);
  gui_ = new MainGui("Quelto 0.5.0", MainGui::Options{.tray_icon = false, .fixed_hotkeys = false});
  window = gui_;
  app_.load();
  ASSERT_EQ(app_.accounts_snapshot().size(), 1u);
  auto account = std::dynamic_pointer_cast<AccountSession>(app_.accounts_snapshot()[0]);
  ASSERT_TRUE(account);
  auto is_the_repost = [&](const StatusPtr& post) {
    return post->reblog && post->reblog->id == bobs_post.uri;
  };
  // Home fills in over the network, so the wait runs the GUI loop until carol's repost is a row.
  ASSERT_TRUE(pump_until([&] { return gui_->list->GetCount() > 0 && row_where(is_the_repost) >= 0; }))
      << "carol's repost did not reach Home";
  // Lets every timeline finish loading, so no late load reorders rows while the walk selects them.
  for (const auto& tl : account->timelines_snapshot()) tl->wait_idle();
  gui_->Show();

  // Carol's repost, opened with Return: bob's post, read in full.
  focus_item(row_where(is_the_repost));
  press_return();
  ASSERT_TRUE(pump_until([&] { return open_window<ViewGui>() != nullptr; })) << "Return opened no viewer";
  ViewGui* post_viewer = open_window<ViewGui>();
  // A repost's viewer is titled after both the reposter and the author.
  EXPECT_EQ(utf8(post_viewer->GetTitle()), "Boost by " + carol.handle + " of " + bob.handle + "'s post");
  // The fresh copy is bob's post itself.
  ASSERT_TRUE(pump_until([&] { return post_viewer->view().status && !post_viewer->view().status->reblog; }));
  EXPECT_EQ(utf8(post_viewer->text->GetValue()), "a post of bob's for the walk");
  // One boost so far: carol's.
  EXPECT_THAT(utf8(post_viewer->text2->GetValue()), HasSubstr("Boosted 1 times\r\n"));
  EXPECT_FALSE(post_viewer->view_history->IsEnabled());
  EXPECT_FALSE(post_viewer->view_quotes->IsEnabled());

  // Liked and reposted from the viewer.
  test::click(post_viewer->favourite);
  // The labels flip as soon as the click is handled, before the network confirms anything.
  EXPECT_EQ(utf8(post_viewer->favourite->GetLabel()), "Un&favourite");
  test::click(post_viewer->boost);
  EXPECT_EQ(utf8(post_viewer->boost->GetLabel()), "Un&boost");
  EXPECT_TRUE(test::wait_until([&] {
    auto viewer = viewer_of_post();
    return viewer.contains("like") && viewer.contains("repost");
  })) << "the like and the repost did not reach the network: "
      << viewer_of_post().dump();
  EXPECT_THAT(sounds(), ::testing::IsSupersetOf({"like", "send_repost"}));

  // Its author, followed from the user viewer.
  test::click(post_viewer->profile);
  // Clicking the author button opens the user viewer straight away, so no wait is needed to find
  // it.
  UserViewGui* author = open_window<UserViewGui>("User Viewer");
  ASSERT_NE(author, nullptr);
  ASSERT_TRUE(pump_until([&] { return author->reads_done() == 1; }));
  EXPECT_THAT(utf8(author->text->GetValue()), HasSubstr("Username: @" + bob.handle + "\r\nFollows you\r\n"));
  ASSERT_TRUE(author->follow->IsEnabled());
  test::click(author->follow);
  EXPECT_TRUE(test::wait_until([&] { return relation_to_bob().contains("following"); }))
      << "the follow did not reach the network";
  EXPECT_THAT(sounds(), Contains("follow"));

  // Their followers: carol, and alice now.
  test::click(author->followers);
  // The followers window lists users under its own title; bob's followers include carol from the
  // setup.
  UserViewGui* followers = open_window<UserViewGui>("Followers");
  ASSERT_NE(followers, nullptr);
  std::vector<std::string> handles;
  for (const auto& user : followers->users()) handles.push_back(user->acct);
  EXPECT_THAT(handles, Contains(carol.handle));
  // Closed innermost first, so each window's parent is still open while it closes.
  test::click(followers->close);
  test::click(author->close);
  test::click(post_viewer->close);

  // Bob's follow, read in the notification viewer.
  show_timeline("Notifications");
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetCount() > 0; }));
  focus_item(0);
  press_return();
  ASSERT_TRUE(pump_until([&] { return open_window<NotificationViewGui>() != nullptr; }));
  NotificationViewGui* notification = open_window<NotificationViewGui>();
  EXPECT_EQ(utf8(notification->GetTitle()), "Notification: Follow");
  EXPECT_THAT(utf8(notification->text->GetValue()), HasSubstr("From: "));
  EXPECT_THAT(utf8(notification->text->GetValue()), HasSubstr("(@" + bob.handle + ")\r\n"));
  EXPECT_THAT(utf8(notification->text->GetValue()), HasSubstr("\r\n\r\nThis user is now following you."));
  // No follow requests on Bluesky.
  EXPECT_EQ(notification->accept, nullptr);
  test::click(notification->close);
  // Closing the viewer hands focus back to the list it was opened from.
  EXPECT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list2; }));
}

}  // namespace
}  // namespace quelto
