// The compose window over a Bluesky account signed in to the local AT
// Protocol network: the few controls the network offers, its limit of 300
// characters, and a post written in the window read back from the server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <chrono>
#include <thread>

#include "accounts/account_session.h"
#include "app/application.h"
#include "base/config.h"
#include "compose/send.h"
#include "gui/compose_openers.h"
#include "gui/gui_test.h"
#include "gui/tweet_gui.h"
#include "gui/wx_ui_port.h"
#include "support/atproto_network.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

std::string utf8(const wxString& text) {
  return std::string(text.utf8_str());
}

// Runs pending events and sleeps 5 ms between checks until done is true. It returns false once the
// limit, 30 s unless given, has passed.
bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class BlueskyCompose : public test::AtprotoTest {
 protected:
  // When the base SetUp skipped or failed, nothing else is set up.
  void SetUp() override {
    test::AtprotoTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(test::start_gui());
    // The previous UI port is kept so TearDown can put it back.
    previous_port_ = ui_port();
    set_ui_port(port_);
    detail::set_app_for_tests(&app_);
  }

  void TearDown() override {
    for (wxWindow* top : std::vector<wxWindow*>(wxTopLevelWindows.begin(), wxTopLevelWindows.end()))
      if (dynamic_cast<TweetGui*>(top)) top->Destroy();
    // previous_port_ stays empty when SetUp stopped early, and then the send wait, the session
    // shutdown and the port restore are all skipped.
    if (previous_port_) {
      wxTheApp->Yield(true);
      // Sends still running get up to 10 s before the sessions shut down.
      wait_for_sends(std::chrono::seconds(10));
      wxTheApp->Yield(true);
      for (auto& account : app_.accounts_snapshot())
        if (auto object = std::dynamic_pointer_cast<AccountSession>(account)) object->shutdown();
    }
    detail::set_app_for_tests(nullptr);
    if (previous_port_) set_ui_port(previous_port_);
  }

  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  std::shared_ptr<WxUiPort> port_ = std::make_shared<WxUiPort>();
  std::shared_ptr<UiPort> previous_port_;
  Application app_;
};

// Signs a new user in on the local server, makes an app password, and writes an account that uses
// it. The app is then loaded from that config as it would be at start.
TEST_F(BlueskyCompose, APostWrittenInTheWindowIsOnTheServer) {
  auto user = test::create_test_user(pds_, "compose");
  auto client = test::sign_in(pds_, user);
  auto made = client->procedure("com.atproto.server.createAppPassword", {{"name", "Quelto compose test"}});
  {
    // Both Config objects go out of scope before app_.load() reads the settings.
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
  hooks.play_sound = [](Account*, const std::string&) {};
  app_.set_hooks(hooks);
  app_.load();
  ASSERT_EQ(app_.accounts_snapshot().size(), 1u);
  auto account = app_.accounts_snapshot()[0];

  TweetGui* gui = new_post(account);
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(utf8(gui->GetTitle()), "post - 0 of 300 characters (0 Percent)");
  // The network offers none of these options, so the window leaves these controls null.
  EXPECT_EQ(gui->visibility, nullptr);
  EXPECT_EQ(gui->cw_text, nullptr);
  EXPECT_EQ(gui->media_list, nullptr);
  EXPECT_EQ(gui->schedule_checkbox, nullptr);
  EXPECT_EQ(gui->poll, nullptr);
  EXPECT_NE(gui->language, nullptr);
  EXPECT_NE(gui->thread, nullptr);

  // 30 ASCII characters plus one character written as three UTF-8 bytes: 31 of 300 is 10.33
  // percent, shown as 10.
  const std::string text = "Written in the compose window \xE2\x9C\x8D";
  gui->text->AppendText(wxString::FromUTF8(text));
  EXPECT_EQ(utf8(gui->GetTitle()), "post - 31 of 300 characters (10 Percent)");
  test::click(gui->send_btn);
  // The window counts as closed once it has left the top-level list or is being deleted; on
  // timeout the spoken texts are printed.
  ASSERT_TRUE(pump_until([&] {
    for (wxWindow* top : wxTopLevelWindows)
      if (top == gui && !gui->IsBeingDeleted()) return false;
    return true;
  })) << testing::PrintToString(speech_->texts());

  // Reads the author's last five feed entries until one has exactly the text that was typed.
  ASSERT_TRUE(test::wait_until([&] {
    auto feed = client->query("app.bsky.feed.getAuthorFeed", {{"actor", user.did}, {"limit", "5"}});
    for (const auto& entry : feed.value("feed", nlohmann::json::array()))
      if (entry["post"]["record"].value("text", "") == text) return true;
    return false;
  })) << "the post never reached the server";
}

}  // namespace
}  // namespace quelto
