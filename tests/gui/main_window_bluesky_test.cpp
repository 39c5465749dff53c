// The main window over a Bluesky account signed in to the local AT
// Protocol network: the account builds its timelines, Home shows the
// user's posts through the default template, and the keys move through
// them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/listbox.h>
#include <wx/uiaction.h>

#include <chrono>
#include <thread>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "base/config.h"
#include "gui/gui_test.h"
#include "gui/main_window.h"
#include "gui/wx_ui_port.h"
#include "platforms/bluesky/xrpc.h"
#include "support/atproto_network.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using ::testing::Contains;
using ::testing::StartsWith;

// Converts a wxString to UTF-8 for comparison with std::string values.
std::string utf8(const wxString& text) {
  return std::string(text.utf8_str());
}

// Every row of the list, in display order.
std::vector<std::string> rows(wxListBox* list) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < list->GetCount(); ++i) out.push_back(utf8(list->GetString(i)));
  return out;
}

// The same wait as in the other GUI tests, except that the default limit is 30 seconds and the
// sleep is 5 ms.
bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Creates a post record in the user's own repository; `createdAt` is stamped with the current UTC
// time.
void create_post(bluesky::XrpcClient& client, const std::string& did, const std::string& text) {
  client.procedure(
      "com.atproto.repo.createRecord",
      {{"repo", did},
       {"collection", "app.bsky.feed.post"},
       {"record", {{"$type", "app.bsky.feed.post"}, {"text", text}, {"createdAt", bluesky::now_iso_utc()}}}});
}

// `pds_` and the test user helpers come from the AT Protocol base fixture.
class BlueskyWindow : public test::AtprotoTest {
 protected:
  void SetUp() override {
    test::AtprotoTest::SetUp();
    // When the base fixture skipped or failed the test, no GUI is started and no port is
    // installed.
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(test::start_gui());
    previous_port_ = ui_port();
    set_ui_port(port_);
    detail::set_app_for_tests(&app_);
  }

  void TearDown() override {
    if (gui_) {
      // Replaced with an empty callback so that closing the window in TearDown calls nothing
      // beyond it.
      gui_->set_end_of_run([] {});
      gui_->on_close();
      wxTheApp->Yield(true);
    }
    detail::set_app_for_tests(nullptr);
    // `previous_port_` is set only when SetUp got this far, so a skipped test leaves the port
    // alone.
    if (previous_port_) set_ui_port(previous_port_);
  }

  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  std::shared_ptr<WxUiPort> port_ = std::make_shared<WxUiPort>();
  std::shared_ptr<UiPort> previous_port_;
  Application app_;
  MainGui* gui_ = nullptr;
  std::mutex sounds_mutex_;
  std::vector<std::string> sounds_;
};

TEST_F(BlueskyWindow, HomeShowsTheUsersPostsAndTheKeysMoveThroughThem) {
  auto user = test::create_test_user(pds_, "window");
  auto client = test::sign_in(pds_, user);
  create_post(*client, user.did, "first post from the window test");
  // The pause makes the two `createdAt` stamps differ, so the second post is the newer one and
  // comes first in Home.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  create_post(*client, user.did, "second post from the window test");
  // An app password is made for the program to sign in with; its secret is read from the
  // `password` field below.
  auto made = client->procedure("com.atproto.server.createAppPassword", {{"name", "Quelto window test"}});
  // Polls the user's own timeline until it holds at least two posts.
  ASSERT_TRUE(test::wait_until([&] {
    auto feed = client->query("app.bsky.feed.getTimeline", {{"limit", "10"}});
    return feed.contains("feed") && feed["feed"].size() >= 2;
  })) << "the App View did not index the posts";

  {
    // Both Config objects belong to this block, so they are gone before `app_.load()` runs.
    Config account("Quelto/account0", true);
    account.set("platform_type", "bluesky");
    account.set("bluesky_handle", user.handle);
    account.set("bluesky_password", made.at("password").get<std::string>());
    account.set("bluesky_service", pds_);
    Config global("Quelto", true);
    global.set("accounts", 1);
    global.set("check_for_updates", false);
  }
  ApplicationHooks hooks;
  hooks.accounts = make_account_factory();
  // Sounds may arrive from account threads, so the list is guarded by `sounds_mutex_`.
  hooks.play_sound = [this](Account*, const std::string& sound) {
    std::lock_guard lock(sounds_mutex_);
    sounds_.push_back(sound);
  };
  app_.set_hooks(hooks);
  // `window` is set so that code reaching for the main window finds this one.
  gui_ = new MainGui("Quelto 0.5.0", MainGui::Options{.tray_icon = false, .fixed_hotkeys = false});
  window = gui_;
  // Unlike the Mastodon tests, there is no wait for the accounts to open; the pump below waits for
  // the lists instead.
  app_.load();
  ASSERT_EQ(app_.accounts_snapshot().size(), 1u);
  auto& account = *std::dynamic_pointer_cast<AccountSession>(app_.accounts_snapshot()[0]);

  // Both lists fill only after the account has signed in and loaded Home, so the wait is on both.
  ASSERT_TRUE(pump_until([&] { return gui_->list->GetCount() > 0 && gui_->list2->GetCount() >= 2; }))
      << "timelines: " << testing::PrintToString(rows(gui_->list))
      << " contents: " << testing::PrintToString(rows(gui_->list2));
  EXPECT_EQ(utf8(gui_->list->GetString(0)), "Home");
  EXPECT_EQ(gui_->list->GetSelection(), 0);
  auto contents = rows(gui_->list2);
  // Each row reads "name (@handle): text"; here the display name is the handle, since none was
  // set.
  EXPECT_THAT(contents[0],
              StartsWith(user.handle + " (@" + user.handle + "): second post from the window test"));
  EXPECT_THAT(contents[1],
              StartsWith(user.handle + " (@" + user.handle + "): first post from the window test"));
  // The account's display name shown by the window falls back to the handle.
  EXPECT_EQ(gui_->get_account_display_name(account), user.handle);

  gui_->Show();
  gui_->list2->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list2; }));
  wxUIActionSimulator keys;
  keys.Char(WXK_DOWN);
  // The Down key changes the list's selection; the check below shows the timeline's cursor
  // following it.
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == 1; }));
  std::shared_ptr<Timeline> home;
  {
    // `shown_timeline` is read under the account's lock because account threads also change it.
    std::lock_guard lock(account.timelines_mutex);
    home = account.shown_timeline;
  }
  ASSERT_NE(home, nullptr);
  EXPECT_EQ(home->name, "Home");
  // The timeline's cursor follows the list: the Down key took it from 0 to 1.
  EXPECT_EQ(home->index_snapshot(), 1);
}

}  // namespace
}  // namespace quelto
