// The compose window as a user meets it: its controls per mode and network
// (and what a screen reader reads of them), the title while typing, the
// Return key, the schedule row, the poll dialog and the media list.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/listbox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <thread>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/account.h"
#include "app/application.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "gui/accessibility.h"
#include "gui/compose_openers.h"
#include "gui/gui_test.h"
#include "gui/main_window.h"
#include "gui/poll_gui.h"
#include "gui/tweet_gui.h"
#include "gui/wx_ui_port.h"
#include "net/json.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/fake_mastodon.h"
#include "support/mastodon_fixtures.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

std::string utf8(const wxString& text) {
  return std::string(text.utf8_str());
}

// Pumps events with 2 ms sleeps until done is true, giving false after a fixed 10 s.
bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// An account of either network as the window sees it: its features, its
// preferences (the footer) and nothing on a server.
class ComposeAccount : public Account {
 public:
  // mastodon picks the feature set: every feature when true, else only the two quote features.
  explicit ComposeAccount(bool mastodon) : mastodon_(mastodon), prefs_("Quelto/account0", true) {}
  int number() const override { return 0; }
  Config* preferences() override { return &prefs_; }
  bool supports_feature(std::string_view feature) const override {
    return mastodon_ || feature == "quote" || feature == "quote_posts";
  }

 private:
  bool mastodon_;
  Config prefs_;
};

// One line per control of the window, in layout order: the accessible name
// of a named control, else the label as shown.
void walk(wxSizer* sizer, std::vector<std::string>& out) {
  for (wxSizerItem* item : sizer->GetChildren()) {
    if (item->IsSizer()) {
      walk(item->GetSizer(), out);
      continue;
    }
    wxWindow* control = item->GetWindow();
    // Spacers have no window and are skipped.
    if (!control) continue;
    if (auto* inner = dynamic_cast<wxPanel*>(control)) {
      if (inner->GetSizer()) walk(inner->GetSizer(), out);
      continue;
    }
    const bool labelled = dynamic_cast<wxStaticText*>(control) || dynamic_cast<wxButton*>(control) ||
                          dynamic_cast<wxCheckBox*>(control);
    out.push_back(utf8(labelled ? control->GetLabel() : control->GetName()));
  }
}

std::vector<std::string> layout(TweetGui& gui) {
  std::vector<std::string> out;
  walk(gui.main_box, out);
  return out;
}

class ComposeWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    app_.prefs = std::make_unique<Config>("Quelto", true);
    detail::set_app_for_tests(&app_);
    ApplicationHooks hooks;
    // Records each sound name in order, so tests can check how many times the limit sound played.
    hooks.play_sound = [this](Account*, const std::string& sound) { sounds_.push_back(sound); };
    app_.set_hooks(hooks);
  }
  void TearDown() override {
    for (wxWindow* top : std::vector<wxWindow*>(wxTopLevelWindows.begin(), wxTopLevelWindows.end()))
      if (dynamic_cast<TweetGui*>(top)) top->Destroy();
    wxTheApp->Yield(true);
    detail::set_app_for_tests(nullptr);
  }

  std::shared_ptr<ComposeAccount> account(bool mastodon = true) {
    auto made = std::make_shared<ComposeAccount>(mastodon);
    return made;
  }

  // Other visibilities select different entries in replies, and the spoiler text shows whether a
  // mode carries the content warning over.
  StatusPtr post(const std::string& visibility = "public") {
    auto made = std::make_shared<UniversalStatus>();
    made->id = "109";
    made->account = std::make_shared<UniversalUser>();
    made->account->acct = "alice@m.example";
    made->account->display_name = "Alice";
    made->text = "Hello there";
    made->content = "<p>Hello there</p>";
    made->visibility = visibility;
    made->spoiler_text = "cw of alice";
    return made;
  }

  // A window as its opener makes it, shown.
  TweetGui* open(std::shared_ptr<Account> acc, const std::string& inittext, const std::string& mode,
                 StatusPtr status = {}) {
    auto* gui = new TweetGui(std::move(acc), inittext, mode, std::move(status));
    gui->Show();
    return gui;
  }

  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  Application app_;
  std::vector<std::string> sounds_;
};

// Expected lines per mode and network. Original post appears for reply and quote; Poll for post,
// quote and edit on Mastodon only; Thread mode for post and reply. Messages get only the recipient
// and autocomplete before the buttons, and on Bluesky only Language remains of the options.
TEST_F(ComposeWindow, ControlsFollowTheModeAndTheNetworkInTheirOrder) {
  const std::vector<std::string> media = {"&Media Attachments", "Media Attachments", "Add &Media",
                                          "Remove Media"};
  const std::vector<std::string> schedule = {
      "Sc&hedule post", "Date:", "Schedule date", "Hour:", "Schedule hour", "Minute:", "Schedule minute"};
  auto join = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
  };
  const std::vector<std::string> head = {"Te&xt", "Post text"};
  const std::vector<std::string> options = {
      "Visibility", "Visibility", "Content &Warning (optional)", "Content Warning (optional)",
      "&Language",  "Language"};
  const std::vector<std::string> language = {"&Language", "Language"};
  const std::vector<std::string> tail = {"Spell Chec&k", "&Send", "&Cancel"};
  const std::string complete = "User &Autocomplete";
  struct Case {
    const char* mode;
    bool mastodon;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"post", true, join({head, options, media, schedule, {complete, "Poll", "&Thread mode"}, tail})},
      {"reply", true,
       join({head, {"Original post"}, options, media, schedule, {complete, "&Thread mode"}, tail})},
      {"quote", true, join({head, {"Original post"}, options, media, schedule, {complete, "Poll"}, tail})},
      {"edit", true, join({head, options, media, schedule, {complete, "Poll"}, tail})},
      {"message", true, join({head, {"Recipient", "Recipient", complete}, tail})},
      {"post", false, join({head, language, {complete, "&Thread mode"}, tail})},
      {"reply", false, join({head, {"Original post"}, language, {complete, "&Thread mode"}, tail})},
      {"quote", false, join({head, {"Original post"}, language, {complete}, tail})},
      {"message", false, join({head, {"Recipient", "Recipient", complete}, tail})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + (c.mastodon ? " on Mastodon" : " on Bluesky"));
    // Reply, quote and edit need a post to act on; post and message open without one.
    const bool needs_post = std::string(c.mode) != "post" && std::string(c.mode) != "message";
    auto* gui = open(account(c.mastodon), "", c.mode, needs_post ? post() : nullptr);
    EXPECT_THAT(layout(*gui), ElementsAreArray(c.expected));
    EXPECT_EQ(gui->close->GetId(), wxID_CANCEL);
    // Each case's window is closed and its events run before the next one opens.
    gui->on_close();
    wxTheApp->Yield(true);
  }
}

// Dialog roles are installed before the window opens, and the root is then expected to report the
// dialog role.
TEST_F(ComposeWindow, ScreenReaderReadsEveryControlByItsName) {
  install_dialog_roles();
  auto* gui = open(account(), "@alice@m.example ", "reply", post());
  // The tree is read only after the window is on screen.
  ASSERT_TRUE(pump_until([&] { return gui->IsShownOnScreen(); }));
  const std::string title = utf8(gui->GetTitle());
  const auto tree = test::read_accessibility_tree(title);
  // These names are matched in any role; the four checks below pin the roles of the buttons and
  // the check box.
  for (const char* name : {"Post text", "Original post", "Visibility", "Content Warning (optional)",
                           "Language", "Media Attachments", "Add Media", "Remove Media", "Schedule post",
                           "User Autocomplete", "Thread mode", "Spell Check", "Send", "Cancel"}) {
    bool found = false;
    for (const auto& node : tree) found = found || node.name == name;
    EXPECT_TRUE(found) << name << "\n" << test::describe(tree);
  }
  EXPECT_TRUE(test::find_accessible(tree, "push button", "Send")) << test::describe(tree);
  EXPECT_TRUE(test::find_accessible(tree, "push button", "User Autocomplete")) << test::describe(tree);
  EXPECT_TRUE(test::find_accessible(tree, "push button", "Spell Check")) << test::describe(tree);
  EXPECT_TRUE(test::find_accessible(tree, "check box", "Thread mode")) << test::describe(tree);
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].role, "dialog");
  EXPECT_EQ(tree[0].name, title);

  // The window's name is its title as it changes: the count is read live.
  gui->text->AppendText("hi");
  // Two typed characters change the title; reading the tree by the new title finds the same window
  // under its new name.
  const std::string counted = utf8(gui->GetTitle());
  ASSERT_NE(counted, title);
  const auto again = test::read_accessibility_tree(counted);
  ASSERT_FALSE(again.empty());
  EXPECT_EQ(again[0].name, counted);
}

// The footer #quelto and the default language fr come from the account and app preferences.
TEST_F(ComposeWindow, OpensWithTheTextTheFooterAndTheRules) {
  auto acc = account();
  acc->preferences()->set("footer", "#quelto");
  app_.prefs->set("default_language", "fr");

  auto* reply = open(acc, "@alice@m.example ", "reply", post("direct"));
  // The footer goes after the initial text with a space, giving two spaces here. Cursor 17 is the
  // end of the initial text, before the footer, and the count 25 = 17 + 8 is 5 percent of 500.
  EXPECT_EQ(utf8(reply->text->GetValue()), "@alice@m.example  #quelto");
  EXPECT_EQ(reply->text->GetInsertionPoint(), 17);
  EXPECT_EQ(utf8(reply->text2->GetValue()), "Alice: Hello there");
  // direct is the fourth visibility entry, index 3.
  EXPECT_EQ(reply->visibility->GetSelection(), 3);
  EXPECT_EQ(utf8(reply->cw_text->GetValue()), "cw of alice");
  EXPECT_EQ(reply->language->GetSelection(), 3);  // the preference: the post has no language
  EXPECT_EQ(utf8(reply->GetTitle()), "reply - 25 of 500 characters (5 Percent)");

  auto* quote = open(acc, "", "quote", post("private"));
  // A quote copies neither the content warning nor the private visibility, and starts at index 0.
  EXPECT_EQ(utf8(quote->cw_text->GetValue()), "");
  EXPECT_EQ(quote->visibility->GetSelection(), 0);

  auto* message = open(acc, "bob@m.example", "message");
  // In message mode the initial text goes to the recipient field, so the text holds only the
  // footer, with the cursor before it. The limit is 10000, and 8 characters show as 0 percent.
  EXPECT_EQ(utf8(message->text->GetValue()), " #quelto");
  EXPECT_EQ(message->text->GetInsertionPoint(), 0);
  EXPECT_EQ(utf8(message->text2->GetValue()), "bob@m.example");
  EXPECT_EQ(utf8(message->GetTitle()), "message - 8 of 10000 characters (0 Percent)");

  // An edit of a post that already ends with the footer keeps one footer.
  auto own = post();
  own->content = "<p>My post #quelto</p>";
  auto* edit = open(acc, "", "edit", own);
  // The HTML content is shown as plain text, and because it already ends with the footer, none is
  // added.
  EXPECT_EQ(utf8(edit->text->GetValue()), "My post #quelto");
  EXPECT_EQ(edit->cw_text->GetValue(), "cw of alice");
}

// The percent is the whole-number quotient: 1 of 500 shows 0, and 501 of 500 shows 100.
TEST_F(ComposeWindow, TitleFollowsTheTextAndTheLimitSounds) {
  auto* gui = open(account(), "", "post");
  EXPECT_EQ(utf8(gui->GetTitle()), "post - 0 of 500 characters (0 Percent)");
  gui->text->AppendText(wxString(250, 'a'));
  EXPECT_EQ(utf8(gui->GetTitle()), "post - 250 of 500 characters (50 Percent)");
  gui->text->ChangeValue("");
  gui->text->AppendText("a");
  EXPECT_EQ(utf8(gui->GetTitle()), "post - 1 of 500 characters (0 Percent)");
  // Characters, not bytes: "é" and an emoji are one each.
  gui->text->AppendText(wxString::FromUTF8("\xC3\xA9\xF0\x9F\x98\x80"));
  EXPECT_EQ(utf8(gui->GetTitle()), "post - 3 of 500 characters (0 Percent)");
  EXPECT_TRUE(sounds_.empty());

  // ChangeValue fills the text to exactly 500 without a text event. The c makes 501, the first
  // length over the limit, and max_length sounds on that change and again on the next.
  gui->text->ChangeValue(wxString(500, 'b'));
  gui->text->AppendText("c");
  EXPECT_EQ(utf8(gui->GetTitle()), "post - 501 of 500 characters (100 Percent)");
  EXPECT_THAT(sounds_, ElementsAre("max_length"));
  gui->text->AppendText("d");
  EXPECT_THAT(sounds_, ElementsAre("max_length", "max_length"));
}

// Four cases. Without the preference, plain Return sends and Shift+Return breaks the line; with
// it, plain Return breaks the line and Ctrl+Return sends.
TEST_F(ComposeWindow, ReturnBreaksTheLineOnlyWithAModifierOrPerThePreference) {
  struct Case {
    bool ctrl_enter_to_send;
    int modifiers;
    bool sends;
  };
  const Case cases[] = {
      {false, wxMOD_NONE, true},
      {false, wxMOD_SHIFT, false},
      {true, wxMOD_NONE, false},
      {true, wxMOD_CONTROL, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ctrl_enter_to_send) + " " + std::to_string(c.modifiers));
    // The preference is set before each case's window opens.
    app_.prefs->set("ctrl_enter_to_send", c.ctrl_enter_to_send);
    auto* gui = open(account(), "", "post");
    int sends = 0;
    // The send is replaced by one that counts calls and answers refused; after it the text is
    // expected to still read hi.
    gui->set_send_function([&](Account&, ComposeForm form, std::function<void(SendOutcome)> done) {
      ++sends;
      EXPECT_EQ(form.text, "hi");
      done(SendOutcome{.kind = SendOutcome::Kind::refused});
    });
    gui->text->AppendText("hi");
    gui->Raise();
    gui->text->SetFocus();
    // The simulated key goes to whichever control has focus, so the test waits until the text
    // control really has it.
    ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui->text; }));
    wxUIActionSimulator keys;
    keys.Char(WXK_RETURN, c.modifiers);
    if (c.sends) {
      ASSERT_TRUE(pump_until([&] { return sends == 1; }));
      EXPECT_EQ(utf8(gui->text->GetValue()), "hi");
    } else {
      ASSERT_TRUE(pump_until([&] { return gui->text->GetValue() == "hi\n"; }));
      EXPECT_EQ(sends, 0);
    }
    gui->on_close();
    wxTheApp->Yield(true);
  }
}

TEST_F(ComposeWindow, ScheduleBoxShowsTheRowAnHourAhead) {
  auto* gui = open(account(), "", "post");
  ASSERT_NE(gui->schedule_checkbox, nullptr);
  // The row starts hidden, and the form carries no schedule until the box is ticked.
  EXPECT_FALSE(gui->schedule_panel->IsShown());
  EXPECT_FALSE(gui->gather_form().schedule);

  gui->schedule_checkbox->SetValue(true);
  // The expected time is taken before the toggle, so the minute may have moved on by one; hence
  // the tolerance below.
  const ScheduleChoice expected = default_schedule(std::chrono::system_clock::now());
  gui->on_schedule_toggle();
  EXPECT_TRUE(gui->schedule_panel->IsShown());
  const ComposeForm form = gui->gather_form();
  ASSERT_TRUE(form.schedule);
  EXPECT_EQ(form.schedule->year, expected.year);
  EXPECT_EQ(form.schedule->month, expected.month);
  EXPECT_EQ(form.schedule->day, expected.day);
  EXPECT_EQ(form.schedule->hour, expected.hour);
  EXPECT_NEAR(form.schedule->minute, expected.minute, 1);

  gui->schedule_checkbox->SetValue(false);
  gui->on_schedule_toggle();
  EXPECT_FALSE(gui->schedule_panel->IsShown());
  EXPECT_FALSE(gui->gather_form().schedule);
}

// Cancel leaves the Poll button usable and no settings stored; OK stores them and disables the
// button.
TEST_F(ComposeWindow, ConfirmedPollDisablesPollAndCancelledKeepsIt) {
  auto* gui = open(account(), "", "post");
  test::when_dialog_shown("Create Poll", [](wxDialog& dialog) { dialog.EndModal(wxID_CANCEL); });
  gui->on_poll();
  EXPECT_TRUE(gui->poll->IsEnabled());
  EXPECT_FALSE(gui->poll_settings);

  test::when_dialog_shown("Create Poll", [](wxDialog& dialog) {
    auto& poll = dynamic_cast<PollGui&>(dialog);
    // The default duration is one day, 86400 s; selection 7 gives 604800 s, seven days.
    EXPECT_EQ(poll.get_expires_in(), 86400);
    poll.duration->SetSelection(7);
    poll.multiple->SetValue(true);
    poll.opt1->SetValue("yes");
    poll.opt3->SetValue("maybe");
    test::click(dialog.FindWindow(wxID_OK));
  });
  gui->on_poll();
  EXPECT_FALSE(gui->poll->IsEnabled());
  const ComposeForm form = gui->gather_form();
  ASSERT_TRUE(form.poll);
  EXPECT_EQ(form.poll->expires_in, 604800);
  EXPECT_TRUE(form.poll->multiple);
  EXPECT_FALSE(form.poll->hide_totals);
  EXPECT_EQ(form.poll->options[0], "yes");
  // Options keep their positions: the untouched second field stays as an empty string between yes
  // and maybe.
  EXPECT_EQ(form.poll->options[1], "");
  EXPECT_EQ(form.poll->options[2], "maybe");
}

// Focus opens on the duration choice, and Return inside an option field ends the dialog with OK,
// as ShowModal's result shows.
TEST_F(ComposeWindow, PollDialogConfirmsWithEnterInAnOption) {
  PollGui dialog;
  test::when_dialog_shown("Create Poll", [](wxDialog& shown) {
    auto& poll = dynamic_cast<PollGui&>(shown);
    EXPECT_EQ(wxWindow::FindFocus(), poll.duration);
    poll.opt2->SetFocus();
    ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == poll.opt2; }));
    wxUIActionSimulator keys;
    keys.Char(WXK_RETURN);
    EXPECT_TRUE(pump_until([&] { return !shown.IsModal(); }));
  });
  EXPECT_EQ(dialog.ShowModal(), wxID_OK);
}

// The alt text dialog opens with its text field focused, and the list entry shows the file name, a
// dash, the alt text and three dots.
TEST_F(ComposeWindow, MediaListAddsWithAltTextAndRemovesTheSelection) {
  auto* gui = open(account(), "", "post");
  test::when_dialog_shown("Alt Text", [](wxDialog& dialog) {
    auto* alt = dynamic_cast<wxTextCtrl*>(wxWindow::FindFocus());
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(utf8(alt->GetName()), "Alt text");
    alt->SetValue("cat");
    test::click(dialog.FindWindow(wxID_OK));
  });
  gui->add_media_file("/pictures/a.png");
  ASSERT_EQ(gui->media_list->GetCount(), 1u);
  EXPECT_EQ(utf8(gui->media_list->GetString(0)), "a.png - cat...");

  test::when_dialog_shown("Alt Text", [](wxDialog& dialog) { dialog.EndModal(wxID_CANCEL); });
  // Cancelling the alt text adds nothing; both the add and the cancel are spoken.
  gui->add_media_file("/pictures/b.png");
  EXPECT_EQ(gui->media_list->GetCount(), 1u);
  EXPECT_THAT(speech_->texts(), ElementsAre("Added a.png", "Attachment cancelled"));

  EXPECT_FALSE(gui->remove_media_btn->IsEnabled());
  // SetSelection sends no event, so the handler is called by hand to enable the Remove button.
  gui->media_list->SetSelection(0);
  gui->on_media_select();
  EXPECT_TRUE(gui->remove_media_btn->IsEnabled());
  gui->on_remove_media();
  EXPECT_EQ(gui->media_list->GetCount(), 0u);
  EXPECT_TRUE(gui->media_attachments.empty());
  EXPECT_FALSE(gui->remove_media_btn->IsEnabled());
  EXPECT_EQ(speech_->texts().back(), "Removed a.png");

  // Four at most.
  gui->media_attachments.assign(4, MediaAttachment{"/x/c.png", ""});
  gui->add_media_file("/x/d.png");
  EXPECT_EQ(speech_->texts().back(), "Maximum of 4 attachments allowed");
  EXPECT_EQ(gui->media_attachments.size(), 4u);
}

TEST_F(ComposeWindow, RegistersWithTheMainWindowUntilClosedByEscape) {
  // The global window points at a main window without a tray icon or fixed hotkeys. A compose
  // window registers with it on opening and leaves its list when Escape closes it.
  MainGui main("Quelto", MainGui::Options{.tray_icon = false, .fixed_hotkeys = false});
  window = &main;
  auto* gui = open(account(), "", "post");
  EXPECT_THAT(main.open_dialogs, ElementsAre(gui));
  gui->Raise();
  gui->text->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui->text; }));
  wxUIActionSimulator keys;
  keys.Char(WXK_ESCAPE);
  EXPECT_TRUE(pump_until([&] { return main.open_dialogs.empty(); }));
  // window is reset before main goes out of scope.
  window = nullptr;
}

// A post whose quote approval denies the current user cannot be quoted, and an account without
// Mastodon features cannot edit. Each refusal returns null and speaks once, while the other
// openers return a shown window.
TEST_F(ComposeWindow, OpenersRefuseWhatTheNetworkOrThePostForbids) {
  auto forbidden = post();
  forbidden->quote_approval = {{"current_user", "denied"}};
  EXPECT_EQ(quote(account(), forbidden), nullptr);
  EXPECT_EQ(edit(account(false), post()), nullptr);
  EXPECT_THAT(speech_->texts(), ElementsAre("This post cannot be quoted. The author has disabled quoting.",
                                            "Editing posts is not supported on this platform"));
  TweetGui* opened = message_user(account(), "carol@m.example");
  ASSERT_NE(opened, nullptr);
  EXPECT_TRUE(opened->IsShown());
  EXPECT_EQ(opened->type, "message");
  EXPECT_EQ(utf8(opened->text2->GetValue()), "carol@m.example");
  TweetGui* fresh = new_post(account());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->type, "post");
}

// On the network without polls there is no Poll button, yet on_poll called directly still refuses
// aloud.
TEST_F(ComposeWindow, PollOnANetworkWithoutPollsIsRefused) {
  auto* gui = open(account(false), "", "post");
  EXPECT_EQ(gui->poll, nullptr);
  gui->on_poll();
  EXPECT_THAT(speech_->texts(), ElementsAre("Polls are not supported on this platform"));
}

// Sends through the window to the fake Mastodon server, as a user does: a
// signed-in account, Send, and the post in Sent.
class ComposeSend : public ::testing::Test {
 protected:
  // Empty lists answer these GET routes, so the session's loads finish with nothing in them;
  // sign-in is served by the fake server.
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    for (const char* path :
         {"/api/v1/notifications", "/api/v1/conversations", "/api/v1/accounts/*", "/api/v1/timelines/home"})
      server_.on("GET", path, test::FakeResponse::json(nlohmann::json::array()));
    server_.serve_sign_in();
    previous_port_ = ui_port();
    set_ui_port(port_);
    detail::set_app_for_tests(&app_);

    // Stores a signed-in Mastodon account 0 at the fake server and one account in the global
    // config, then loads the app through the real account factory.
    test::store_signed_in_mastodon(0, server_.base_url());
    {
      Config global("Quelto", true);
      global.set("accounts", 1);
      global.set("check_for_updates", false);
    }
    ApplicationHooks hooks;
    hooks.accounts = make_account_factory();
    // heard() takes the same mutex, so reads and writes of sounds_ never overlap whatever thread
    // calls the hook.
    hooks.play_sound = [this](Account*, const std::string& sound) {
      std::lock_guard lock(sounds_mutex_);
      sounds_.push_back(sound);
    };
    app_.set_hooks(hooks);
    app_.load();
    ASSERT_EQ(app_.accounts_snapshot().size(), 1u);
    // SetUp waits until the session reports ready before any test runs.
    ASSERT_TRUE(pump_until([&] { return session().ready.load(); }));
  }

  // Order: destroy open compose windows, run their deletion, let sends finish for up to 10 s, shut
  // the sessions down, then uninstall the app and put the old UI port back.
  void TearDown() override {
    for (wxWindow* top : std::vector<wxWindow*>(wxTopLevelWindows.begin(), wxTopLevelWindows.end()))
      if (dynamic_cast<TweetGui*>(top)) top->Destroy();
    wxTheApp->Yield(true);
    wait_for_sends(std::chrono::seconds(10));
    wxTheApp->Yield(true);
    for (auto& account : app_.accounts_snapshot()) {
      if (auto object = std::dynamic_pointer_cast<AccountSession>(account)) object->shutdown();
    }
    detail::set_app_for_tests(nullptr);
    set_ui_port(previous_port_);
  }

  std::shared_ptr<Account> account() { return app_.accounts_snapshot().at(0); }
  AccountSession& session() { return *std::dynamic_pointer_cast<AccountSession>(account()); }

  // Collects the ids of posts in user timelines named Sent; items without a status are skipped.
  std::vector<std::string> sent_ids() {
    std::vector<std::string> ids;
    for (const auto& tl : session().timelines_snapshot()) {
      if (tl->type != TimelineType::user || tl->name != "Sent") continue;
      for (const auto& item : tl->items_snapshot())
        if (auto post = item_status(item)) ids.push_back(post->id);
    }
    return ids;
  }

  std::vector<std::string> heard() {
    std::lock_guard lock(sounds_mutex_);
    return sounds_;
  }

  static bool open_window(TweetGui* gui) {
    // Open until the send path destroys it.
    for (wxWindow* top : wxTopLevelWindows)
      if (top == gui && !gui->IsBeingDeleted()) return true;
    return false;
  }

  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  test::FakeMastodonServer server_;
  std::shared_ptr<WxUiPort> port_ = std::make_shared<WxUiPort>();
  std::shared_ptr<UiPort> previous_port_;
  Application app_;
  std::mutex sounds_mutex_;
  std::vector<std::string> sounds_;
};

// A recorded server exchange whose POST /api/v1/statuses response is replayed as the created post.
const char* const kPostFixture = "test_status_post_None_direct";

TEST_F(ComposeSend, APostReachesTheServerAndShowsInSent) {
  server_.on("POST", "/api/v1/statuses",
             test::FakeResponse::from_fixture(kPostFixture, "POST", "/api/v1/statuses"));
  const std::string sent_id =
      json_id_text(test::fixture_body(kPostFixture, "POST", "/api/v1/statuses").at("id"));

  TweetGui* gui = new_post(account());
  ASSERT_NE(gui, nullptr);
  gui->text->AppendText("Hello from the compose window");
  // Language entry 1 is expected to go out as en.
  gui->language->SetSelection(1);
  test::click(gui->send_btn);
  // Send disables itself while the first send runs.
  EXPECT_FALSE(gui->send_btn->IsEnabled());
  // A second Send while the first runs sends nothing more.
  gui->tweet();
  // The window closes after a successful send.
  ASSERT_TRUE(pump_until([&] { return !open_window(gui); }));

  const auto posts = server_.requests_to("POST", "/api/v1/statuses");
  ASSERT_EQ(posts.size(), 1u);
  const auto body = posts[0].json_body();
  EXPECT_EQ(body.value("status", ""), "Hello from the compose window");
  EXPECT_EQ(body.value("visibility", ""), "public");
  EXPECT_EQ(body.value("language", ""), "en");
  EXPECT_THAT(sent_ids(), ::testing::Contains(sent_id));
  EXPECT_THAT(heard(), ::testing::Contains("send_post"));
}

// The first POST answers 500 and the second with the recorded post. The failure keeps the window,
// the text and the poll, and the retry posts them.
TEST_F(ComposeSend, AFailedSendKeepsTheTextAndASecondSendWorks) {
  server_.on("POST", "/api/v1/statuses",
             std::vector<test::FakeResponse>{
                 test::FakeResponse::error(500, "Internal server error"),
                 test::FakeResponse::from_fixture(kPostFixture, "POST", "/api/v1/statuses"),
             });
  TweetGui* gui = new_post(account());
  ASSERT_NE(gui, nullptr);
  gui->text->AppendText("Try again");
  test::when_dialog_shown("Create Poll", [](wxDialog& dialog) {
    dynamic_cast<PollGui&>(dialog).opt1->SetValue("yes");
    dynamic_cast<PollGui&>(dialog).opt2->SetValue("no");
    test::click(dialog.FindWindow(wxID_OK));
  });
  gui->on_poll();
  ASSERT_FALSE(gui->poll->IsEnabled());

  test::click(gui->send_btn);
  // Send being enabled again marks the failed send as finished.
  ASSERT_TRUE(pump_until([&] { return gui->send_btn->IsEnabled(); }));
  EXPECT_TRUE(open_window(gui));
  EXPECT_EQ(utf8(gui->text->GetValue()), "Try again");
  // The Poll button is enabled again as before Send, and the poll settings themselves are kept and
  // go out with the retry.
  EXPECT_TRUE(gui->poll->IsEnabled());
  EXPECT_THAT(speech_->texts(), ::testing::Contains("Failed to send post"));
  EXPECT_THAT(heard(), ::testing::Contains("error"));

  test::click(gui->send_btn);
  ASSERT_TRUE(pump_until([&] { return !open_window(gui); }));
  const auto posts = server_.requests_to("POST", "/api/v1/statuses");
  ASSERT_EQ(posts.size(), 2u);
  const auto body = posts[1].json_body();
  EXPECT_EQ(body.value("status", ""), "Try again");
  ASSERT_TRUE(body.contains("poll")) << body.dump();
  // Only the two filled options are sent; the empty fields are absent from the body.
  EXPECT_EQ(body["poll"]["options"], nlohmann::json::array({"yes", "no"}));
}

// With thread mode on, a successful send keeps the window, makes the sent post its status, and
// resets the text to the footer with the cursor before it; the next send replies to that post.
TEST_F(ComposeSend, ThreadModeRepliesToThePostJustSent) {
  server_.on("POST", "/api/v1/statuses",
             test::FakeResponse::from_fixture(kPostFixture, "POST", "/api/v1/statuses"));
  const std::string sent_id =
      json_id_text(test::fixture_body(kPostFixture, "POST", "/api/v1/statuses").at("id"));
  // The footer is what the text resets to after the first send.
  session().prefs.set("footer", "#thread");
  TweetGui* gui = new_post(account());
  ASSERT_NE(gui, nullptr);
  gui->thread->SetValue(true);
  gui->text->ChangeValue("first of two");
  test::click(gui->send_btn);
  ASSERT_TRUE(pump_until([&] { return gui->send_btn->IsEnabled(); }));
  ASSERT_TRUE(open_window(gui));
  ASSERT_TRUE(gui->status);
  EXPECT_EQ(gui->status->id, sent_id);
  EXPECT_EQ(utf8(gui->text->GetValue()), " #thread");
  EXPECT_EQ(gui->text->GetInsertionPoint(), 0);

  gui->text->ChangeValue("second of two");
  test::click(gui->send_btn);
  // The second request is waited for first, then the re-enabled button, before both bodies are
  // read.
  ASSERT_TRUE(pump_until([&] { return server_.requests_to("POST", "/api/v1/statuses").size() == 2; }));
  ASSERT_TRUE(pump_until([&] { return gui->send_btn->IsEnabled(); }));
  const auto posts = server_.requests_to("POST", "/api/v1/statuses");
  EXPECT_FALSE(posts[0].json_body().contains("in_reply_to_id")) << posts[0].body;
  EXPECT_EQ(posts[1].json_body().value("in_reply_to_id", ""), sent_id) << posts[1].body;
}

// The edit opens with the post's text and an empty media list, yet the PUT still carries the
// existing media id.
TEST_F(ComposeSend, AnEditOpensWithThePostsTextAndKeepsItsMedia) {
  const char* fixture = "test_status_update_with_media_edit";
  const auto created = test::fixture_body(fixture, "POST", "/api/v1/statuses");
  const std::string id = json_id_text(created.at("id"));
  server_.on("PUT", "/api/v1/statuses/*",
             test::FakeResponse::from_fixture(fixture, "PUT", "/api/v1/statuses/" + id));
  // The post to edit is built from the fixture's created status, which has media.
  StatusPtr own = mastodon_status_to_universal(created);
  ASSERT_FALSE(own->media_attachments.empty());

  TweetGui* gui = edit(account(), own);
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(utf8(gui->text->GetValue()), "Initial post with media");
  EXPECT_EQ(gui->media_list->GetCount(), 0u);
  gui->text->ChangeValue("The edited text");
  test::click(gui->send_btn);
  ASSERT_TRUE(pump_until([&] { return !open_window(gui); })) << testing::PrintToString(speech_->texts());

  const auto puts = server_.requests_to("PUT", "/api/v1/statuses/" + id);
  ASSERT_EQ(puts.size(), 1u);
  const auto body = puts[0].json_body();
  EXPECT_EQ(body.value("status", ""), "The edited text");
  EXPECT_EQ(body["media_ids"], nlohmann::json::array({own->media_attachments[0].id})) << puts[0].body;
}

// A reply to an unlisted post by a remote user starts with that handle and a space and selects
// unlisted (index 1). It sends with in_reply_to_id and plays the send_reply sound.
TEST_F(ComposeSend, AReplyStartsWithTheHandlesAndAnswersThePost) {
  server_.on("POST", "/api/v1/statuses",
             test::FakeResponse::from_fixture(kPostFixture, "POST", "/api/v1/statuses"));
  auto post = std::make_shared<UniversalStatus>();
  post->id = "4242";
  post->platform = "mastodon";
  post->account = std::make_shared<UniversalUser>();
  post->account->id = "99";
  post->account->acct = "alice@other.example";
  post->text = "Who is there?";
  post->visibility = "unlisted";

  TweetGui* gui = reply(account(), post);
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(utf8(gui->text->GetValue()), "@alice@other.example ");
  EXPECT_EQ(gui->visibility->GetSelection(), 1);
  gui->text->AppendText("me");
  test::click(gui->send_btn);
  ASSERT_TRUE(pump_until([&] { return !open_window(gui); }));
  const auto posts = server_.requests_to("POST", "/api/v1/statuses");
  ASSERT_EQ(posts.size(), 1u);
  const auto body = posts[0].json_body();
  EXPECT_EQ(body.value("status", ""), "@alice@other.example me");
  EXPECT_EQ(body.value("in_reply_to_id", ""), "4242");
  EXPECT_EQ(body.value("visibility", ""), "unlisted");
  EXPECT_THAT(heard(), ::testing::Contains("send_reply"));
}

}  // namespace
}  // namespace quelto
