// The main window as a user meets it: a real account signed in to the fake
// Mastodon server, its timelines in the window's two lists, keys typed into
// the lists, the earcons played, and what a screen reader reads.
#include "gui/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/eventfilter.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "accounts/account_session.h"
#include "accounts/account_timelines.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "app/rendering.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "gui/gui_test.h"
#include "gui/main_menus.h"
#include "gui/report_dialog.h"
#include "gui/tray_icon.h"
#include "gui/view_text.h"
#include "gui/wx_ui_port.h"
#include "net/errors.h"
#include "platforms/base.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/atproto_network.h"
#include "support/fake_mastodon.h"
#include "support/mastodon_fixtures.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string fixture_text(const char* fixture, const char* method, const char* path, const char* member) {
  return test::fixture_body(fixture, method, path).at(member).get<std::string>();
}

std::string utf8(const wxString& text) {
  return std::string(text.utf8_str());
}

std::vector<std::string> rows(wxListBox* list) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < list->GetCount(); ++i) out.push_back(utf8(list->GetString(i)));
  return out;
}

// Runs the event loop until `done` holds or ten seconds pass.
bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// What a timeline needs of its account, over the real signed-in account
// object: its backend, store and timelines, the user's templates.
class WindowTimelineAccount : public TimelineAccount {
 public:
  explicit WindowTimelineAccount(AccountSession& account) : account_(account) {}
  Application& app() override { return *account_.app; }
  PlatformAccount& backend() override { return *account_.platform; }
  Config& prefs() override { return account_.prefs; }
  std::string render(const TimelineItem& item, TimelineType) override {
    RenderSettings settings = RenderSettings::from(*account_.app->prefs);
    if (auto post = item_status(item)) return process_status(*post, settings);
    if (auto notification = std::get_if<NotificationPtr>(&item))
      return process_notification(**notification, settings);
    return "conversation";
  }
  void play_sound(const std::string&) override {}
  bool pack_has_sound(const std::string&) override { return false; }
  std::vector<std::shared_ptr<Timeline>> timelines() override {
    std::lock_guard lock(account_.timelines_mutex);
    return account_.timelines;
  }
  bool is_current(const Timeline& tl) override {
    std::lock_guard lock(account_.timelines_mutex);
    return account_.shown_timeline.get() == &tl;
  }
  void refresh_items() override { ui().refresh_items(); }
  void select_item(int index) override { ui().select_item(index); }
  void refresh_timelines(bool select_first) override { ui().refresh_timelines(select_first); }
  int account_count() override { return static_cast<int>(account_.app->accounts_snapshot().size()); }

 private:
  AccountSession& account_;
};

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    // The account's own first loads find empty pages (the tests give it
    // their timelines).
    for (const char* path : {"/api/v1/notifications", "/api/v1/conversations", "/api/v1/accounts/*"})
      server_.on("GET", path, test::FakeResponse::json(nlohmann::json::array()));
    server_.serve_sign_in();
    server_.on("GET", "/api/v1/timelines/home",
               test::FakeResponse::from_fixture("test_home_tl", "GET", "/api/v1/timelines/home"));
    previous_port_ = ui_port();
    set_ui_port(port_);
    detail::set_app_for_tests(&app_);
  }

  void TearDown() override {
    if (gui_) {
      gui_->set_end_of_run([] {});
      if (!gui_->exiting()) gui_->Destroy();
      wxTheApp->Yield(true);
    }
    for (auto& account : app_.accounts_snapshot()) {
      auto object = std::dynamic_pointer_cast<AccountSession>(account);
      if (!object) continue;
      std::vector<std::shared_ptr<Timeline>> list;
      {
        std::lock_guard lock(object->timelines_mutex);
        list.swap(object->timelines);
        object->shown_timeline.reset();
      }
      for (auto& tl : list) {
        tl->stop();
        tl->wait_idle();
      }
    }
    adapters_.clear();
    detail::set_app_for_tests(nullptr);
    set_ui_port(previous_port_);
  }

  // Account `number` signed in before, on the fake server.
  void store_signed_in(int number) {
    Config prefs("Quelto/account" + std::to_string(number), true);
    prefs.set("platform_type", "mastodon");
    prefs.set("instance_url", server_.base_url());
    prefs.set("client_id", fixture_text("test_app_account_create", "POST", "/api/v1/apps", "client_id"));
    prefs.set("client_secret",
              fixture_text("test_app_account_create", "POST", "/api/v1/apps", "client_secret"));
    prefs.set("access_token",
              fixture_text("test_app_account_create", "POST", "/oauth/token", "access_token"));
  }

  // Starts the application as the program does, with `count` accounts.
  void start(int count = 1) {
    for (int n = 0; n < count; ++n) store_signed_in(n);
    {
      Config global("Quelto", true);
      global.set("accounts", count);
      global.set("check_for_updates", false);
    }
    ApplicationHooks hooks;
    hooks.accounts = make_account_factory();
    hooks.play_sound = [this](Account*, const std::string& sound) {
      std::lock_guard lock(sounds_mutex_);
      sounds_.push_back(sound);
    };
    app_.set_hooks(hooks);
    app_.load();
    ASSERT_EQ(app_.accounts_snapshot().size(), static_cast<std::size_t>(count));
    gui_ = new MainGui("Quelto 0.5.0", MainGui::Options{.tray_icon = false, .fixed_hotkeys = false});
    window = gui_;
  }

  AccountSession& account(int n = 0) {
    return *std::dynamic_pointer_cast<AccountSession>(app_.accounts_snapshot().at(n));
  }

  // The home posts of the recorded server, as the backend converts them.
  static std::vector<TimelineItem> home_posts() {
    std::vector<TimelineItem> items;
    for (const auto& post : test::fixture_body("test_home_tl", "GET", "/api/v1/timelines/home"))
      items.push_back(mastodon_status_to_universal(post));
    return items;
  }

  // Gives account `n` the built-in timelines, Home holding the recorded
  // posts, and shows them as the account does once it is set up.
  std::vector<std::shared_ptr<Timeline>> give_timelines(int n = 0, std::vector<std::string> names = {
                                                                       "Home", "Notifications", "Mentions",
                                                                       "Conversations", "Sent"}) {
    auto& object = account(n);
    // The account's own timelines make way for the test's, and what they
    // posted runs, so that only the timelines given here reach the window.
    // (Not the account's shutdown: that closes its connection to the server
    // for good, and the tests' commands still reach the server through it.)
    for (const auto& tl : object.timelines_snapshot()) {
      tl->stop();
      tl->wait_idle();
    }
    if (auto host = object.timeline_host()) host->detach();
    wxTheApp->Yield(true);
    forget_sounds();
    auto adapter = std::make_shared<WindowTimelineAccount>(object);
    adapters_.push_back(adapter);
    const std::map<std::string, TimelineType> types = {{"Home", TimelineType::home},
                                                       {"Notifications", TimelineType::notifications},
                                                       {"Mentions", TimelineType::mentions},
                                                       {"Conversations", TimelineType::conversations},
                                                       {"Sent", TimelineType::user}};
    std::vector<std::shared_ptr<Timeline>> made;
    for (const auto& name : names) {
      auto it = types.find(name);
      auto tl = Timeline::make(adapter, name, it == types.end() ? TimelineType::search : it->second, nullptr,
                               nullptr, nullptr, true);
      tl->initial = false;
      if (name == "Home") tl->replace_items(home_posts());
      made.push_back(tl);
    }
    {
      std::lock_guard lock(object.timelines_mutex);
      object.timelines = made;
    }
    return made;
  }

  // What the account does for the window when its timelines are ready.
  void show_first_timeline() {
    gui_->refresh_timelines();
    gui_->select_timeline_row(0);
    gui_->on_list_change();
  }

  std::vector<std::string> heard() {
    std::lock_guard lock(sounds_mutex_);
    return sounds_;
  }
  void forget_sounds() {
    std::lock_guard lock(sounds_mutex_);
    sounds_.clear();
  }

  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  test::FakeMastodonServer server_;
  std::shared_ptr<WxUiPort> port_ = std::make_shared<WxUiPort>();
  std::shared_ptr<UiPort> previous_port_;
  Application app_;
  MainGui* gui_ = nullptr;
  std::vector<std::shared_ptr<WindowTimelineAccount>> adapters_;
  std::mutex sounds_mutex_;
  std::vector<std::string> sounds_;
};

// Saves what the window shows into the build tree, for people to look at.
void save_screenshot(wxWindow* frame, const std::string& name) {
  wxClientDC source(frame);
  const wxSize size = frame->GetClientSize();
  wxBitmap bitmap(size);
  wxMemoryDC target(bitmap);
  target.Blit(0, 0, size.x, size.y, &source, 0, 0);
  target.SelectObject(wxNullBitmap);
  std::filesystem::create_directories("artifacts");
  bitmap.SaveFile(wxString::FromUTF8("artifacts/" + name), wxBITMAP_TYPE_PNG);
}

TEST_F(MainWindow, ListsTheTimelinesAndTheHomePostsAndArrowKeysMoveWithEarcons) {
  start();
  app_.prefs->set("earcon_top", true);
  auto timelines = give_timelines();
  // The first post mentions the signed-in user, has a poll and an image.
  {
    auto post = item_status(timelines[0]->items_snapshot()[1]);
    post->mentions.push_back(UniversalMention{.id = account().me->id, .acct = account().me->acct});
    post->poll = nlohmann::json{{"id", "1"}, {"options", nlohmann::json::array()}};
    post->media_attachments.push_back(UniversalMedia{.id = "m", .type = "image", .url = "http://x/y.png"});
  }
  show_first_timeline();

  EXPECT_THAT(rows(gui_->list), ElementsAre("Home", "Notifications", "Mentions", "Conversations", "Sent"));
  EXPECT_EQ(gui_->list->GetSelection(), 0);
  auto contents = rows(gui_->list2);
  ASSERT_EQ(contents.size(), 13u);
  EXPECT_THAT(contents[0], StartsWith("John Lennon (@mastodonpy_test): Toot! "));
  EXPECT_THAT(contents[1], StartsWith("admin (@admin): you can't say that on television"));
  EXPECT_EQ(gui_->list2->GetSelection(), 0);
  EXPECT_EQ(account().shown_timeline, timelines[0]);
  EXPECT_TRUE(heard().empty()) << "entering Home at its newest post is silent";

  gui_->Show();
  gui_->list2->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list2; }));
  wxUIActionSimulator keys;
  keys.Char(WXK_DOWN);
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == 1; }));
  EXPECT_EQ(timelines[0]->index_snapshot(), 1);
  EXPECT_THAT(heard(), ElementsAre("poll", "image", "mention"));

  forget_sounds();
  keys.Char(WXK_DOWN);
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == 2; }));
  EXPECT_EQ(timelines[0]->index_snapshot(), 2);
  keys.Char(WXK_UP);
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == 1; }));
  EXPECT_EQ(timelines[0]->index_snapshot(), 1);

  // Leaving Home and coming back: the position is kept, and being away
  // from the newest post sounds "new".
  forget_sounds();
  gui_->list->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list; }));
  keys.Char(WXK_DOWN);
  ASSERT_TRUE(pump_until([&] { return gui_->list->GetSelection() == 1; }));
  EXPECT_EQ(account().shown_timeline, timelines[1]);
  EXPECT_TRUE(rows(gui_->list2).empty());
  keys.Char(WXK_UP);
  ASSERT_TRUE(pump_until([&] { return gui_->list->GetSelection() == 0; }));
  EXPECT_EQ(gui_->list2->GetSelection(), 1);
  EXPECT_THAT(heard(), ElementsAre("new"));
  // The keyboard goes on from the row the window selected.
  gui_->list2->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list2; }));
  keys.Char(WXK_DOWN);
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == 2; }));
  EXPECT_EQ(timelines[0]->index_snapshot(), 2);

  save_screenshot(gui_, "main_window.png");
}

TEST_F(MainWindow, ScreenReaderReadsTheTwoListsByName) {
  start();
  give_timelines();
  show_first_timeline();
  gui_->Show();
  gui_->list->SetFocus();
  ASSERT_TRUE(pump_until([&] { return gui_->IsShown() && wxWindow::FindFocus() == gui_->list; }));
  auto tree = test::read_accessibility_tree("Quelto 0.5.0");
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].role, "frame") << test::describe(tree);
  EXPECT_TRUE(test::find_accessible(tree, "label", "Timelines")) << test::describe(tree);
  EXPECT_TRUE(test::find_accessible(tree, "label", "Contents")) << test::describe(tree);
  auto timelines = test::find_accessible(tree, "table", "Timelines");
  ASSERT_TRUE(timelines) << test::describe(tree);
  EXPECT_TRUE(timelines->has_state("focused"));
  auto contents = test::find_accessible(tree, "table", "Contents");
  ASSERT_TRUE(contents) << test::describe(tree);
  EXPECT_TRUE(test::find_accessible(tree, "menu", "Application")) << test::describe(tree);
  EXPECT_TRUE(test::find_accessible(tree, "table cell", "Home")) << test::describe(tree);
}

TEST_F(MainWindow, MenuBarHoldsTheCommandsWithTheirKeys) {
  start();
  std::vector<std::string> titles;
  for (size_t i = 0; i < gui_->menu_bar->GetMenuCount(); ++i)
    titles.push_back(utf8(gui_->menu_bar->GetMenuLabel(i)));
  EXPECT_THAT(titles,
              ElementsAre("&Application", "A&ctions", "U&sers", "Time&line", "A&udio", "Navigation", "&Help"));

  auto label = [&](const std::string& handler) {
    auto it = gui_->menu_items.find(handler);
    return it == gui_->menu_items.end() ? std::string("(missing)") : utf8(it->second->GetItemLabel());
  };
  EXPECT_EQ(label("OnClose"), "Exit\tAlt+X");
  EXPECT_EQ(gui_->menu_items.at("OnClose")->GetId(), wxID_EXIT);
  EXPECT_EQ(label("OnHideWindow"), "Hide Window\tCtrl+Shift+W");
  EXPECT_EQ(label("onCopy"), "Copy post to clipboard\tCtrl+C");
  EXPECT_EQ(label("OnGotoTimeline0"), "Go to timeline 10\tCtrl+0");
  EXPECT_EQ(label("onRefresh"), "Refresh timeline\tF5");
  EXPECT_EQ(utf8(gui_->menu_items.at("OnSpeakUser")->GetHelp()), "speak");
  EXPECT_EQ(label("OnTweet"), "New post\tCtrl+N");
  EXPECT_EQ(label("OnReply"), "Reply\tCtrl+R");
  EXPECT_EQ(label("OnEdit"), "Edit\tCtrl+E");
  EXPECT_EQ(label("OnQuote"), "Quote\tCtrl+Q");
  EXPECT_EQ(label("OnMessage"), "Send message\tCtrl+D");
  // The Application menu ends with Exit.
  wxMenu* application = gui_->menu_bar->GetMenu(0);
  EXPECT_EQ(application->FindItemByPosition(application->GetMenuItemCount() - 1)->GetId(), wxID_EXIT);

  // Every item of the table is on the bar, bound to a command that runs.
  std::size_t items = 0;
  for (const auto& menu : main_menus())
    for (const auto& entry : menu.items)
      if (!entry.label.empty()) {
        ++items;
        EXPECT_TRUE(entry.run) << entry.label;
      }
  EXPECT_EQ(gui_->menu_items.size(), items);
}

// Catches every menu command before it runs: records its id and stops it,
// so pressing Exit or Delete in a test does nothing but be seen.
class MenuCommandRecorder : public wxEventFilter {
 public:
  MenuCommandRecorder() { wxEvtHandler::AddFilter(this); }
  ~MenuCommandRecorder() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    if (event.GetEventType() != wxEVT_MENU) return Event_Skip;
    ids.push_back(event.GetId());
    return Event_Processed;
  }
  std::vector<int> ids;
};

// Every accelerator of the menu table, pressed on the keyboard as a user
// presses it (X key events through the toolkit), runs its own command:
// punctuation keys with Shift included, which the keyboard turns into
// another character (Shift+; is a colon on most layouts).
TEST_F(MainWindow, EveryAcceleratorOfTheMenuTableRunsItsCommandFromTheKeyboard) {
  start();
  give_timelines();
  show_first_timeline();
  gui_->Show();
  gui_->list2->SetFocus();
  ASSERT_TRUE(pump_until([&] { return gui_->IsShown() && wxWindow::FindFocus() == gui_->list2; }));
  std::size_t tried = 0;
  for (const auto& menu : main_menus()) {
    for (const auto& entry : menu.items) {
      if (entry.accelerator.empty()) continue;
      SCOPED_TRACE(entry.label + " (" + entry.accelerator + ")");
      wxAcceleratorEntry keys;
      ASSERT_TRUE(keys.FromString(wxString::FromUTF8(entry.accelerator)));
      const int id = gui_->menu_items.at(entry.handler)->GetId();
      MenuCommandRecorder recorder;
      gui_->list2->SetFocus();
      int modifiers = wxMOD_NONE;
      if (keys.GetFlags() & wxACCEL_CTRL) modifiers |= wxMOD_CONTROL;
      if (keys.GetFlags() & wxACCEL_SHIFT) modifiers |= wxMOD_SHIFT;
      if (keys.GetFlags() & wxACCEL_ALT) modifiers |= wxMOD_ALT;
      wxUIActionSimulator simulator;
      simulator.Char(keys.GetKeyCode(), modifiers);
      EXPECT_TRUE(pump_until([&] { return !recorder.ids.empty(); })) << "the key ran no command";
      // Once: the toolkit's own matching and ours never both run it.
      const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      while (std::chrono::steady_clock::now() < settle) wxTheApp->Yield(true);
      EXPECT_THAT(recorder.ids, ElementsAre(id));
      ++tried;
    }
  }
  EXPECT_GT(tried, 20u);
}

// The lists take Return for themselves, with any modifier, before the
// window's key hook sees it. Return keys that are accelerators run their
// command from either list, once, and the key goes no further; a Return
// that is none goes on as before (to the list's activation, which reaches
// the window when nothing takes it).
TEST_F(MainWindow, ReturnAcceleratorsRunFromEitherListAndOtherReturnsGoOn) {
  start();
  give_timelines();
  show_first_timeline();
  gui_->Show();
  auto handler_of = [](const std::string& accelerator) {
    for (const auto& menu : main_menus())
      for (const auto& entry : menu.items)
        if (entry.accelerator == accelerator) return entry.handler;
    return std::string();
  };
  int passed_on = 0;
  gui_->Bind(wxEVT_LISTBOX_DCLICK, [&](wxCommandEvent&) { ++passed_on; });
  struct Case {
    const char* keys;
    int modifiers;
    std::string handler;  // empty: the key goes on
  };
  const std::vector<Case> cases = {
      {"Ctrl+Return", wxMOD_CONTROL, "OnPlayExternal"},
      {"Ctrl+Shift+Return", wxMOD_CONTROL | wxMOD_SHIFT, "OnStopAudio"},
      {"Return", wxMOD_NONE, handler_of("Return")},
      {"Alt+Return", wxMOD_ALT, handler_of("Alt+Return")},
  };
  for (wxListBox* list : {gui_->list, gui_->list2}) {
    list->SetSelection(0);
    list->SetFocus();
    ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == list; }));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.keys) + (list == gui_->list ? " in Timelines" : " in Contents"));
      MenuCommandRecorder recorder;
      passed_on = 0;
      wxUIActionSimulator simulator;
      simulator.Char(WXK_RETURN, c.modifiers);
      if (c.handler.empty()) {
        EXPECT_TRUE(pump_until([&] { return passed_on > 0; })) << "the key did not go on";
        EXPECT_TRUE(recorder.ids.empty());
      } else {
        EXPECT_TRUE(pump_until([&] { return !recorder.ids.empty(); })) << "the key ran no command";
        const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
        while (std::chrono::steady_clock::now() < settle) wxTheApp->Yield(true);
        EXPECT_THAT(recorder.ids, ElementsAre(gui_->menu_items.at(c.handler)->GetId()));
        EXPECT_EQ(passed_on, 0) << "the key went on to the list as well";
      }
    }
  }

  // Not only dispatched: the command itself runs.
  gui_->list2->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list2; }));
  speech_->clear();
  wxUIActionSimulator simulator;
  simulator.Char(WXK_RETURN, wxMOD_CONTROL | wxMOD_SHIFT);
  EXPECT_TRUE(pump_until([&] { return !speech_->texts().empty(); }));
  EXPECT_THAT(speech_->texts(), ElementsAre("Stopped"));
}

TEST_F(MainWindow, TimelineListKeepsItsRowByTheFallbackRule) {
  start();
  auto five = give_timelines(0, {"Home", "Notifications", "Mentions", "Conversations", "Sent"});
  show_first_timeline();

  // Five rows, the last selected; the last one goes: row 1, not row 3.
  gui_->select_timeline_row(4);
  {
    std::lock_guard lock(account().timelines_mutex);
    account().timelines.pop_back();
  }
  gui_->refresh_timelines();
  EXPECT_EQ(gui_->list->GetCount(), 4u);
  EXPECT_EQ(gui_->list->GetSelection(), 1);
  EXPECT_EQ(account().shown_timeline, five[0]) << "refreshTimelines leaves the current timeline alone";

  // Two rows, row 1 selected; one is hidden: row 0.
  {
    std::lock_guard lock(account().timelines_mutex);
    account().timelines.resize(2);
  }
  gui_->refresh_timelines();
  gui_->select_timeline_row(1);
  five[0]->hide = true;
  gui_->refresh_timelines();
  EXPECT_EQ(gui_->list->GetCount(), 1u);
  EXPECT_EQ(gui_->list->GetSelection(), 0);

  // Nothing selected before: nothing after.
  five[0]->hide = false;
  gui_->select_timeline_row(-1);
  gui_->refresh_timelines();
  EXPECT_EQ(gui_->list->GetSelection(), wxNOT_FOUND);
}

TEST_F(MainWindow, ItemListClampsThePositionAndEarconsFollowTheNewestEnd) {
  start();
  auto timelines = give_timelines();
  auto home_tl = timelines[0];
  // A cursor past the end (a list restored shorter than it was) is kept
  // inside the list when it is shown.
  auto five = home_posts();
  five.resize(5);
  home_tl->replace_items(five, 7);
  show_first_timeline();
  EXPECT_EQ(home_tl->index_snapshot(), 4);
  EXPECT_EQ(gui_->list2->GetSelection(), 4);

  auto empty = timelines[1];
  empty->replace_items({}, 3);
  gui_->select_timeline_row(1);
  gui_->on_list_change();
  EXPECT_EQ(empty->index_snapshot(), 0);
  EXPECT_EQ(gui_->list2->GetSelection(), wxNOT_FOUND);

  struct Case {
    bool reversed;
    int index;
    int count;
    bool sounds;
  };
  const std::vector<Case> cases = {{false, 0, 5, false}, {false, 3, 5, true},  {true, 4, 5, false},
                                   {true, 3, 5, true},   {false, 0, 0, false}, {true, 0, 0, false}};
  app_.prefs->set("earcon_top", true);
  for (const auto& c : cases) {
    app_.prefs->set("reversed", c.reversed);
    auto items = home_posts();
    items.resize(static_cast<std::size_t>(c.count));
    home_tl->replace_items(items, c.index);
    gui_->select_timeline_row(0);
    forget_sounds();
    gui_->on_list_change();
    EXPECT_EQ(heard() == std::vector<std::string>{"new"}, c.sounds)
        << "reversed " << c.reversed << " index " << c.index << " of " << c.count;
  }
  app_.prefs->set("earcon_top", false);
  home_tl->select(3, false);
  forget_sounds();
  gui_->on_list_change();
  EXPECT_TRUE(heard().empty());
}

TEST_F(MainWindow, WithEveryTimelineHiddenMovesAndRefreshesOnlySoundTheBoundary) {
  start();
  auto timelines = give_timelines();
  show_first_timeline();
  for (auto& tl : timelines) tl->hide = true;
  {
    std::lock_guard lock(account().timelines_mutex);
    account().shown_timeline.reset();
  }
  gui_->refresh_timelines();
  gui_->refresh_list();
  EXPECT_EQ(gui_->list->GetCount(), 0u);
  EXPECT_EQ(gui_->list2->GetCount(), 0u);

  forget_sounds();
  gui_->on_next_timeline();
  gui_->on_prev_timeline();
  gui_->goto_timeline(0);
  gui_->on_refresh();
  gui_->on_list_change();
  gui_->on_list2_change();
  EXPECT_THAT(heard(), ElementsAre("boundary", "boundary", "boundary", "boundary"));
  EXPECT_EQ(gui_->get_current_status(), nullptr);
}

TEST_F(MainWindow, TimelineMovesWrapAndAnnounceTheTimeline) {
  start();
  auto timelines = give_timelines(0, {"Home", "Notifications", "Mentions"});
  show_first_timeline();
  speech_->clear();
  gui_->on_prev_timeline();
  EXPECT_EQ(account().shown_timeline, timelines[2]);
  EXPECT_EQ(gui_->list->GetSelection(), 2);
  gui_->on_next_timeline();
  EXPECT_EQ(account().shown_timeline, timelines[0]);
  EXPECT_THAT(speech_->texts(), ElementsAre("Mentions. Empty", "Home. 1 of 13"));

  forget_sounds();
  gui_->goto_timeline(9);
  EXPECT_THAT(heard(), ElementsAre("boundary"));
  EXPECT_EQ(account().shown_timeline, timelines[0]);
  gui_->goto_timeline(1);
  EXPECT_EQ(account().shown_timeline, timelines[1]);
}

TEST_F(MainWindow, AccountSwitchShowsTheOtherAccountAndSpeaksIt) {
  start(2);
  auto first = give_timelines(0, {"Home", "Notifications"});
  auto second = give_timelines(1, {"Home", "Mentions", "Sent"});
  {
    std::lock_guard lock(account(1).timelines_mutex);
    account(1).shown_row = 7;  // beyond its timelines
  }
  show_first_timeline();
  speech_->clear();
  gui_->on_next_account();
  EXPECT_EQ(app_.current_account.get(), &account(1));
  EXPECT_THAT(rows(gui_->list), ElementsAre("Home", "Mentions", "Sent"));
  EXPECT_EQ(account(1).shown_row, 0);
  EXPECT_EQ(account(1).shown_timeline, second[0]);
  EXPECT_EQ(rows(gui_->list2).size(), 13u);
  EXPECT_EQ(utf8(gui_->GetTitle()), "mastodonpy_test - Quelto 0.5.0");
  const std::string host = server_.base_url().substr(std::string("http://").size());
  EXPECT_THAT(speech_->texts(), ElementsAre("mastodonpy_test on " + host));

  gui_->on_prev_account();
  EXPECT_EQ(app_.current_account.get(), &account(0));
  EXPECT_THAT(rows(gui_->list), ElementsAre("Home", "Notifications"));
  EXPECT_EQ(account(0).shown_timeline, first[0]);
}

TEST_F(MainWindow, OneAccountHasNoOtherToSwitchTo) {
  start();
  give_timelines();
  show_first_timeline();
  speech_->clear();
  gui_->on_next_account();
  EXPECT_THAT(speech_->texts(), ElementsAre("Only one account"));
  EXPECT_EQ(app_.current_account.get(), &account(0));
}

// The text window shown last.
ViewTextGui* newest_text_window() {
  for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it)
    if (auto* viewer = dynamic_cast<ViewTextGui*>(*it)) return viewer;
  return nullptr;
}

TEST_F(MainWindow, StatisticsAndErrorsOpenInTheTextWindow) {
  start();
  // The account's own first loads count what they received; start from none.
  account().shutdown();
  app_.prefs->set("statuses_received", 0);
  gui_->on_stats();
  ViewTextGui* stats = newest_text_window();
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(utf8(stats->GetTitle()), "Text");
  EXPECT_EQ(utf8(stats->text->GetValue()),
            "You have sent a total of 0 posts, of which 0 are replies and 0 are quotes.\r\n"
            "You have boosted 0 posts, and favourited 0 posts.\r\n"
            "You have sent 0 characters from Quelto!\r\n"
            "You have received 0 posts in total through all of your timelines.");
  EXPECT_TRUE(stats->text->HasFlag(wxTE_DONTWRAP));
  EXPECT_TRUE(stats->text->HasFlag(wxTE_READONLY));
  ASSERT_TRUE(pump_until([&] { return stats->IsShown(); }));
  auto tree = test::read_accessibility_tree("Text");
  EXPECT_TRUE(test::find_accessible(tree, "push button", "Close")) << test::describe(tree);
  stats->Close();
  wxTheApp->Yield(true);

  gui_->on_errors();
  ViewTextGui* empty = newest_text_window();
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(utf8(empty->text->GetValue()), "");
  empty->Destroy();

  app_.handle_error(std::runtime_error("boom"), "load home");
  app_.handle_error(RateLimited("", HttpHeaders{}), "load mentions");
  gui_->on_errors();
  ViewTextGui* errors = newest_text_window();
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(utf8(errors->text->GetValue()),
            "Error in load home: boom\r\nError in load mentions: Rate limited\r\n");
  errors->Destroy();
}

TEST_F(MainWindow, CopyWritesThePostWithoutTheDateOfABoost) {
  start();
  auto timelines = give_timelines();
  auto original = item_status(timelines[0]->items_snapshot()[0]);
  auto boost = std::make_shared<UniversalStatus>(*item_status(timelines[0]->items_snapshot()[1]));
  boost->id = "boost-1";
  boost->reblog = original;
  boost->text = original->text;
  boost->content = original->content;
  {
    auto items = timelines[0]->items_snapshot();
    items.insert(items.begin(), TimelineItem{boost});
    timelines[0]->replace_items(std::move(items));
  }
  show_first_timeline();
  speech_->clear();
  gui_->on_copy();
  EXPECT_THAT(speech_->texts(), ElementsAre("Copied"));
  ASSERT_TRUE(wxTheClipboard->Open());
  wxTextDataObject data;
  wxTheClipboard->GetData(data);
  wxTheClipboard->Close();
  EXPECT_EQ(utf8(data.GetText()), "admin boosted John Lennon: Toot!");
}

TEST_F(MainWindow, SpeakUserNamesTheBoostedAuthorFirst) {
  start();
  auto timelines = give_timelines();
  auto original = item_status(timelines[0]->items_snapshot()[0]);
  auto boost = std::make_shared<UniversalStatus>(*item_status(timelines[0]->items_snapshot()[1]));
  boost->id = "boost-1";
  boost->reblog = original;
  boost->mentions.clear();
  account().user_cache()->add_users_from_status(*boost);
  {
    auto items = timelines[0]->items_snapshot();
    items.insert(items.begin(), TimelineItem{boost});
    timelines[0]->replace_items(std::move(items));
  }
  show_first_timeline();
  speech_->clear();
  gui_->on_speak_user();
  ASSERT_EQ(speech_->texts().size(), 1u);
  const std::string said = speech_->texts()[0];
  EXPECT_THAT(said, StartsWith("2 users: "));
  EXPECT_LT(said.find("mastodonpy_test"), said.find("admin")) << said;
}

TEST_F(MainWindow, SharedLikeStateReachesEveryCopyOfThePost) {
  start();
  auto timelines = give_timelines();
  auto post = item_status(timelines[0]->items_snapshot()[0]);
  auto boost = std::make_shared<UniversalStatus>(*item_status(timelines[0]->items_snapshot()[1]));
  boost->id = "boost-1";
  boost->reblog = std::make_shared<UniversalStatus>(*post);
  timelines[4]->replace_items({TimelineItem{boost}});
  timelines[4]->get();
  timelines[0]->get();
  gui_->sync_status_state_across_buffers(account(), post->id, {{"favourited", true}});
  EXPECT_EQ(post->extras.get_bool("favourited"), true);
  EXPECT_EQ(boost->reblog->extras.get_bool("favourited"), true);
  EXPECT_FALSE(boost->extras.get_bool("favourited").has_value());
  EXPECT_FALSE(display_cache_of(timelines[0]->items_snapshot()[0]).has_value());
  EXPECT_FALSE(display_cache_of(timelines[4]->items_snapshot()[0]).has_value());
  EXPECT_TRUE(display_cache_of(timelines[0]->items_snapshot()[1]).has_value());

  auto state = gui_->get_status_state_for_menu(boost);
  EXPECT_EQ(state.status, boost->reblog);
  EXPECT_TRUE(state.favourited);
  EXPECT_FALSE(state.reblogged);
  EXPECT_FALSE(gui_->can_edit_status(boost));
}

TEST_F(MainWindow, ExitStoresPositionsSavesAndEndsTheRun) {
  start();
  auto timelines = give_timelines();
  auto notifications = timelines[1];
  auto notes = test::fixture_body("test_home_tl", "GET", "/api/v1/timelines/home");
  std::vector<TimelineItem> items;
  for (int i = 0; i < 5; ++i) {
    auto n = std::make_shared<UniversalNotification>();
    n->id = "n" + std::to_string(i);
    n->type = "favourite";
    items.emplace_back(n);
  }
  notifications->replace_items(items, 4);
  account().prefs.set("last_mentions_id", "kept");
  show_first_timeline();
  bool ended = false;
  gui_->set_end_of_run([&] { ended = true; });
  speech_->clear();
  gui_->on_close();
  EXPECT_TRUE(ended);
  EXPECT_EQ(window, nullptr);
  EXPECT_THAT(speech_->texts(), ElementsAre("Exiting."));
  Config stored("Quelto/account0", false, false);
  EXPECT_EQ(stored.get<std::string>("last_notifications_id", ""), "n4");
  EXPECT_EQ(stored.get<std::string>("last_mentions_id", ""), "kept");
  EXPECT_TRUE(server_.requests_to("POST", "/api/v1/markers").empty());
  gui_ = nullptr;
  wxTheApp->Yield(true);
}

TEST_F(MainWindow, ExitWithAServerThatNeverAnswersEndsAtOnce) {
  // The notifications read is taken and never answered: a first load is
  // in flight when the user exits.
  server_.on_silent("GET", "/api/v1/notifications");
  start();
  ASSERT_TRUE(test::wait_until([&] { return !server_.requests_to("GET", "/api/v1/notifications").empty(); }));
  bool ended = false;
  gui_->set_end_of_run([&] { ended = true; });
  const auto started = std::chrono::steady_clock::now();
  gui_->on_close();
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  std::cout << "[ measured ] exit with a fetch in flight on a server that never answers: " << took.count()
            << " ms" << std::endl;
  EXPECT_TRUE(ended);
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_TRUE(app_.errors().empty());
  gui_ = nullptr;
  wxTheApp->Yield(true);
  server_.release_silent();
}

TEST_F(MainWindow, ToggleWindowHidesAndShowsAndRemembers) {
  start();
  give_timelines();
  show_first_timeline();
  gui_->Show();
  gui_->toggle_window();
  EXPECT_FALSE(gui_->IsShown());
  EXPECT_FALSE(app_.prefs->get<bool>("window_shown", true));
  gui_->toggle_window();
  EXPECT_TRUE(gui_->IsShown());
  EXPECT_TRUE(app_.prefs->get<bool>("window_shown", false));
}

TEST_F(MainWindow, ActivationBringsBackOnlyOpenRegisteredWindows) {
  start();
  auto* open = new wxFrame(nullptr, wxID_ANY, "Compose");
  open->Show();
  auto* closed = new wxFrame(nullptr, wxID_ANY, "Viewer");
  gui_->register_dialog(open);
  gui_->register_dialog(open);
  gui_->register_dialog(closed);
  EXPECT_EQ(gui_->open_dialogs.size(), 2u);
  wxActivateEvent event(wxEVT_ACTIVATE, true);
  gui_->OnActivate(event);
  EXPECT_THAT(gui_->open_dialogs, ElementsAre(open));
  gui_->unregister_dialog(open);
  EXPECT_TRUE(gui_->open_dialogs.empty());
  EXPECT_FALSE(safe_raise_window(nullptr));
  EXPECT_TRUE(safe_raise_window(open));
  open->Destroy();
  closed->Destroy();
}

}  // namespace
}  // namespace quelto

namespace quelto {
namespace {

TEST_F(MainWindow, PortRefreshShowsTheAccountsCurrentTimelineFromAnyThread) {
  start();
  auto timelines = give_timelines();
  {
    auto items = home_posts();
    items.resize(3);
    timelines[2]->replace_items(std::move(items), 2);
  }
  {
    std::lock_guard lock(account().timelines_mutex);
    account().shown_timeline = timelines[2];
  }
  // As an account's worker asks for it once its timelines are built.
  std::thread([&] { ui().refresh_lists(); }).join();
  EXPECT_EQ(gui_->list->GetCount(), 0u) << "nothing happens off the GUI thread";
  ASSERT_TRUE(pump_until([&] { return gui_->list->GetCount() == 5u; }));
  EXPECT_EQ(gui_->list->GetSelection(), 2);
  EXPECT_EQ(account().shown_row, 2);
  EXPECT_EQ(rows(gui_->list2).size(), 3u);
  EXPECT_EQ(gui_->list2->GetSelection(), 2);
  EXPECT_TRUE(heard().empty());

  std::thread([&] { ui().select_item(0); }).join();
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == 0; }));
  std::thread([&] { ui().set_window_title("someone - Quelto 0.5.0"); }).join();
  ASSERT_TRUE(pump_until([&] { return utf8(gui_->GetTitle()) == "someone - Quelto 0.5.0"; }));
}

}  // namespace
}  // namespace quelto

namespace quelto {
namespace {

TEST_F(MainWindow, TrayMenuShowsTheHiddenWindowAndExits) {
  start();
  gui_->Destroy();
  wxTheApp->Yield(true);
  gui_ = new MainGui("Quelto 0.5.0", MainGui::Options{.tray_icon = true, .fixed_hotkeys = false});
  window = gui_;
  ASSERT_NE(gui_->trayicon, nullptr);
  gui_->Hide();
  std::unique_ptr<wxMenu> menu(gui_->trayicon->CreatePopupMenu());
  ASSERT_EQ(menu->GetMenuItemCount(), 3u);
  EXPECT_EQ(utf8(menu->FindItemByPosition(0)->GetItemLabelText()), "New post");
  EXPECT_EQ(utf8(menu->FindItemByPosition(1)->GetItemLabelText()), "Show window");
  EXPECT_EQ(utf8(menu->FindItemByPosition(2)->GetItemLabelText()), "Exit");
  wxCommandEvent choose(wxEVT_MENU, menu->FindItemByPosition(1)->GetId());
  menu->ProcessEvent(choose);
  EXPECT_TRUE(gui_->IsShown());
  EXPECT_TRUE(app_.prefs->get<bool>("window_shown", false));

  std::unique_ptr<wxMenu> shown_menu(gui_->trayicon->CreatePopupMenu());
  EXPECT_EQ(utf8(shown_menu->FindItemByPosition(1)->GetItemLabelText()), "Hide window");
  bool ended = false;
  gui_->set_end_of_run([&] { ended = true; });
  wxCommandEvent exit(wxEVT_MENU, shown_menu->FindItemByPosition(2)->GetId());
  shown_menu->ProcessEvent(exit);
  EXPECT_TRUE(ended);
  EXPECT_EQ(window, nullptr);
  gui_ = nullptr;
  wxTheApp->Yield(true);
}

}  // namespace
}  // namespace quelto

namespace quelto {
namespace {

TEST_F(MainWindow, DeleteAsksWhenToldAndRemovesEveryCopy) {
  server_.on(
      "DELETE", "/api/v1/statuses/*",
      test::FakeResponse::json(test::fixture_body("test_home_tl", "GET", "/api/v1/timelines/home")[0]));
  start();
  auto timelines = give_timelines();
  const std::string id = item_status(timelines[0]->items_snapshot()[0])->id;
  timelines[4]->replace_items({timelines[0]->items_snapshot()[0], timelines[0]->items_snapshot()[1]}, 1);
  show_first_timeline();

  app_.prefs->set("confirm_delete", true);
  bool asked = false;
  test::when_dialog_shown("Confirm Delete", [&](wxDialog& box) {
    asked = true;
    box.EndModal(wxID_NO);
  });
  gui_->on_delete();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(server_.requests_to("DELETE", "/api/v1/statuses/" + id).empty());
  EXPECT_EQ(gui_->list2->GetCount(), 13u);

  app_.prefs->set("confirm_delete", false);
  forget_sounds();
  gui_->on_delete();
  EXPECT_EQ(server_.requests_to("DELETE", "/api/v1/statuses/" + id).size(), 1u);
  EXPECT_EQ(gui_->list2->GetCount(), 12u);
  EXPECT_EQ(timelines[4]->size(), 1u);
  EXPECT_EQ(timelines[4]->index_snapshot(), 0) << "the cursor stays on the item it was on";
  EXPECT_THAT(heard(), ElementsAre("delete"));
}

// --- thread and author moves -----------------------------------------------------------

TEST_F(MainWindow, ThreadAndAuthorKeysMoveTheSelectionOnlyAndAMissSoundsTheBoundary) {
  start();
  auto timelines = give_timelines();
  auto items = home_posts();
  // The newest post answers the third one; the first two share an author
  // with a later post.
  auto newest = item_status(items[0]);
  auto answered = item_status(items[2]);
  newest->in_reply_to_id = answered->id;
  int same_author = -1;
  for (int i = 1; i < static_cast<int>(items.size()) && same_author < 0; ++i)
    if (item_status(items[static_cast<std::size_t>(i)])->account->id == newest->account->id) same_author = i;
  ASSERT_GT(same_author, 0);
  timelines[0]->replace_items(items);
  show_first_timeline();
  gui_->Show();
  gui_->list2->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list2; }));
  forget_sounds();
  const auto spoken_before = speech_->texts().size();

  // The commands as their menu items (Ctrl+Down and so on) run them.
  auto command = [&](const std::string& handler) {
    wxCommandEvent event(wxEVT_MENU, gui_->menu_items.at(handler)->GetId());
    gui_->ProcessWindowEvent(event);
  };
  // Ctrl+Down: down to the post answered.
  command("OnNextInThread");
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == 2; }));
  EXPECT_EQ(timelines[0]->index_snapshot(), 2);
  // Ctrl+Up: back up to its answer.
  command("OnPreviousInThread");
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == 0; }));
  EXPECT_TRUE(heard().empty()) << "a hit plays no earcon";
  // Nothing answers the newest post: the boundary, and the cursor stays.
  command("OnPreviousInThread");
  ASSERT_TRUE(pump_until([&] { return !heard().empty(); }));
  EXPECT_THAT(heard(), ElementsAre("boundary"));
  EXPECT_EQ(timelines[0]->index_snapshot(), 0);
  // Ctrl+Right: the author's next post; Ctrl+Left back.
  forget_sounds();
  command("OnNextFromUser");
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == same_author; }));
  command("OnPreviousFromUser");
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == 0; }));
  EXPECT_TRUE(heard().empty());
  EXPECT_EQ(speech_->texts().size(), spoken_before) << "nothing is spoken";

  // With the oldest post on top the thread keys swap: Ctrl+Down goes to
  // the answer below.
  app_.prefs->set("reversed", true);
  reverse(get_app());
  wxTheApp->Yield(true);
  const int count = static_cast<int>(items.size());
  ASSERT_TRUE(timelines[0]->select(count - 3, false));  // the post answered
  gui_->refresh_list();
  command("OnNextInThread");
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == count - 1; }));

  EXPECT_EQ(utf8(gui_->menu_items.at("OnNextInThread")->GetItemLabel()), "Next post in thread\tCtrl+Down");
  EXPECT_EQ(utf8(gui_->menu_items.at("onLoadHere")->GetItemLabel()), "Load posts here\tAlt+PgDn");
}

TEST_F(MainWindow, AReplyInHomeOpensItsThreadWithTheCursorOnItAndTheThreadKeysWalkIt) {
  start();
  auto timelines = give_timelines();
  const auto& recorded = test::fixture_body("test_home_tl", "GET", "/api/v1/timelines/home");
  // The first Home post answers the fourth; the second answers the first.
  nlohmann::json above = recorded[3];
  nlohmann::json reply = recorded[0];
  nlohmann::json below = recorded[1];
  reply["in_reply_to_id"] = above["id"];
  below["in_reply_to_id"] = reply["id"];
  auto items = home_posts();
  item_status(items[0])->in_reply_to_id = above["id"].get<std::string>();
  timelines[0]->replace_items(items);
  server_.on("GET", "/api/v1/statuses/" + reply["id"].get<std::string>() + "/context",
             test::FakeResponse::json({{"ancestors", nlohmann::json::array({above})},
                                       {"descendants", nlohmann::json::array({below})}}));
  show_first_timeline();
  gui_->Show();
  gui_->list2->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list2; }));

  auto command = [&](const std::string& handler) {
    wxCommandEvent event(wxEVT_MENU, gui_->menu_items.at(handler)->GetId());
    gui_->ProcessWindowEvent(event);
  };
  command("OnConversation");  // Ctrl+G
  ASSERT_TRUE(pump_until([&] { return rows(gui_->list).size() == 6u && gui_->list->GetSelection() == 5; }));
  auto thread = account().shown_timeline;
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->type, TimelineType::conversation);
  ASSERT_TRUE(pump_until([&] { return rows(gui_->list2).size() == 3u && gui_->list2->GetSelection() == 1; }));

  gui_->list2->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list2; }));
  // A thread lists the post answered on top: "next in thread" (Ctrl+Down)
  // goes to it, "previous in thread" (Ctrl+Up) to the answers.
  command("OnNextInThread");
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == 0; }));
  command("OnPreviousInThread");
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == 1; }));
  command("OnPreviousInThread");
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == 2; }));
  EXPECT_EQ(thread->index_snapshot(), 2);
}

// Report post and Report user from the menu: the dialog opens over the
// window for the post under the cursor and its author, and the report
// reaches the server.
TEST_F(MainWindow, ReportCommandsOpenTheReportDialogForTheCurrentItem) {
  server_.on("POST", "/api/v1/reports",
             test::FakeResponse::from_fixture("test_report", "POST", "/api/v1/reports/"));
  start();
  give_timelines();
  show_first_timeline();
  EXPECT_EQ(utf8(gui_->menu_items.at("OnReportPost")->GetItemLabel()), "Report post");
  EXPECT_EQ(utf8(gui_->menu_items.at("OnReportUser")->GetItemLabel()), "Report user");
  // The second post is another user's, without mentions.
  gui_->select_item_row(1);
  gui_->on_list2_change();
  StatusPtr post = gui_->get_current_status();
  ASSERT_TRUE(post && post->account);
  ASSERT_EQ(post->account->acct, "admin");
  const std::string acct = post->account->acct;

  auto command = [&](const std::string& handler) {
    wxCommandEvent event(wxEVT_MENU, gui_->menu_items.at(handler)->GetId());
    gui_->ProcessWindowEvent(event);
  };
  wxWindow* parent = nullptr;
  test::when_dialog_shown(wxString::FromUTF8("Report Post by @" + acct), [&](wxDialog& shown) {
    auto& dialog = static_cast<ReportDialog&>(shown);
    parent = dialog.GetParent();
    dialog.comment->ChangeValue("spam");
    test::click(dialog.submit_button);
  });
  command("OnReportPost");
  EXPECT_EQ(parent, gui_);
  auto sent = server_.requests_to("POST", "/api/v1/reports");
  ASSERT_EQ(sent.size(), 1u);
  QueryParams form = sent[0].form();
  EXPECT_THAT(form,
              ::testing::Contains(std::pair<std::string, std::string>("account_id", post->account->id)));
  EXPECT_THAT(form, ::testing::Contains(std::pair<std::string, std::string>("status_ids[]", post->id)));
  EXPECT_THAT(form, ::testing::Contains(std::pair<std::string, std::string>("comment", "spam")));
  EXPECT_THAT(speech_->texts(), ::testing::Contains("Report submitted"));

  bool user_report_shown = false;
  test::when_dialog_shown(wxString::FromUTF8("Report @" + acct), [&](wxDialog& shown) {
    user_report_shown = true;
    test::click(static_cast<ReportDialog&>(shown).cancel_button);
  });
  command("OnReportUser");
  EXPECT_TRUE(user_report_shown);
  EXPECT_EQ(server_.requests_to("POST", "/api/v1/reports").size(), 1u);
}

}  // namespace
}  // namespace quelto
