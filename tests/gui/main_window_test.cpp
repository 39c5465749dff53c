// The main window as a user meets it: a real account signed in to the fake
// Mastodon server, its timelines in the window's two lists, keys typed into
// the lists, the earcons played, and what a screen reader reads.
#include "gui/main_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/combobox.h>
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
#include "actions/user_actions.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "app/rendering.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "gui/choose_gui.h"
#include "gui/gui_test.h"
#include "gui/main_menus.h"
#include "gui/report_dialog.h"
#include "gui/tray_icon.h"
#include "gui/user_view_gui.h"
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

// Runs the event loop until `done` holds or ten seconds pass.
bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // Passing true lets this run even while another yield is already in progress.
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// What a timeline needs of its account, over the real signed-in account
// object: its backend, store and timelines, the user's templates.
class WindowTimelineAccount : public TimelineAccount {
 public:
  // Holds a reference only; the account lives in `app_`, which outlives every adapter kept in
  // `adapters_`.
  explicit WindowTimelineAccount(AccountSession& account) : account_(account) {}
  Application& app() override { return *account_.app; }
  PlatformAccount& backend() override { return *account_.platform; }
  Config& prefs() override { return account_.prefs; }
  // The render settings are read from the global prefs on each call, so a pref changed mid-test
  // applies to the next render. Posts and notifications are rendered as the program does; any
  // other item renders as the fixed text "conversation".
  std::string render(const TimelineItem& item, TimelineType) override {
    RenderSettings settings = RenderSettings::from(*account_.app->prefs);
    if (auto post = item_status(item)) return process_status(*post, settings);
    if (auto notification = std::get_if<NotificationPtr>(&item))
      return process_notification(**notification, settings);
    return "conversation";
  }
  // Sounds asked of the adapter are dropped; the tests hear only what reaches the application's
  // `play_sound` hook set in `start()`.
  void play_sound(const std::string&) override {}
  bool pack_has_sound(const std::string&) override { return false; }
  // Returns a copy taken under the lock, so callers can walk it without holding the lock.
  std::vector<std::shared_ptr<Timeline>> timelines() override {
    std::lock_guard lock(account_.timelines_mutex);
    return account_.timelines;
  }
  // Identity, not name, decides it: the account's shown timeline must be this very object.
  bool is_current(const Timeline& tl) override {
    std::lock_guard lock(account_.timelines_mutex);
    return account_.shown_timeline.get() == &tl;
  }
  // These three calls go to whatever UI port is installed, which is the fixture's `WxUiPort`.
  void refresh_items() override { ui().refresh_items(); }
  void select_item(int index) override { ui().select_item(index); }
  void refresh_timelines(bool select_first) override { ui().refresh_timelines(select_first); }
  int account_count() override { return static_cast<int>(account_.app->accounts_snapshot().size()); }

 private:
  AccountSession& account_;
};

// An Application with real accounts, signed in to the fake server, and a main window over them.
// The tests then replace each account's timelines with their own through `give_timelines`.
class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    // The account's own first loads find empty pages (the tests give it
    // their timelines).
    for (const char* path : {"/api/v1/notifications", "/api/v1/conversations", "/api/v1/accounts/*"})
      server_.on("GET", path, test::FakeResponse::json(nlohmann::json::array()));
    server_.serve_sign_in();
    // Home answers with the recorded home timeline.
    server_.on("GET", "/api/v1/timelines/home",
               test::FakeResponse::from_fixture("test_home_tl", "GET", "/api/v1/timelines/home"));
    previous_port_ = ui_port();
    set_ui_port(port_);
    detail::set_app_for_tests(&app_);
  }

  // The window goes first, then every account's timelines are taken out under the lock, stopped
  // and waited on. The waiting happens outside the lock, so a timeline that still needs the lock
  // can finish its work.
  void TearDown() override {
    if (gui_) {
      gui_->set_end_of_run([] {});
      // If the window is already exiting, it is on its way out on its own and is not destroyed a
      // second time.
      if (!gui_->exiting()) gui_->Destroy();
      wxTheApp->Yield(true);
    }
    for (auto& account : app_.accounts_snapshot()) {
      auto object = std::dynamic_pointer_cast<AccountSession>(account);
      if (!object) continue;
      std::vector<std::shared_ptr<Timeline>> list;
      {
        std::lock_guard lock(object->timelines_mutex);
        // The swap leaves the account with an empty list, so nothing can pick up a timeline that
        // is being stopped.
        list.swap(object->timelines);
        object->shown_timeline.reset();
      }
      for (auto& tl : list) {
        tl->stop();
        tl->wait_idle();
      }
    }
    // The adapters are released only after the timelines that used them have stopped.
    adapters_.clear();
    detail::set_app_for_tests(nullptr);
    set_ui_port(previous_port_);
  }

  // Account `number` signed in before, on the fake server.
  void store_signed_in(int number) { test::store_signed_in_mastodon(number, server_.base_url()); }

  // Starts the application as the program does, with `count` accounts.
  void start(int count = 1) {
    // Accounts 0 to count−1 are stored as signed in, each pointing at the fake server.
    for (int n = 0; n < count; ++n) store_signed_in(n);
    {
      Config global("Quelto", true);
      global.set("accounts", count);
      global.set("check_for_updates", false);
    }
    ApplicationHooks hooks;
    hooks.accounts = make_account_factory();
    // Sounds may arrive from account threads, so recording takes `sounds_mutex_`.
    hooks.play_sound = [this](Account*, const std::string& sound) {
      std::lock_guard lock(sounds_mutex_);
      sounds_.push_back(sound);
    };
    app_.set_hooks(hooks);
    app_.load();
    // Waiting here means every account exists before the window is built over them.
    app_.wait_for_opening_accounts();
    ASSERT_EQ(app_.accounts_snapshot().size(), static_cast<std::size_t>(count));
    // The window is made last, once the accounts are loaded; `window` points at it from then on.
    gui_ = new MainGui("Quelto 0.5.0", MainGui::Options{.tray_icon = false, .fixed_hotkeys = false});
    window = gui_;
  }

  AccountSession& account(int n = 0) {
    // `at` throws for an account number that does not exist; the cast is dereferenced without a
    // check.
    return *std::dynamic_pointer_cast<AccountSession>(app_.accounts_snapshot().at(n));
  }

  // The home posts of the recorded server, as the backend converts them.
  static std::vector<TimelineItem> home_posts() {
    std::vector<TimelineItem> items;
    // Converted in the fixture's order, newest first, so Home lists them as the server would.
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
    // Lets anything the stopped timelines queued for the GUI thread run, so their sounds are
    // cleared on the next line and not heard later.
    wxTheApp->Yield(true);
    forget_sounds();
    // Kept in `adapters_` so that it outlives the timelines made over it.
    auto adapter = std::make_shared<WindowTimelineAccount>(object);
    adapters_.push_back(adapter);
    // A name missing from this table becomes a search timeline.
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
      // Only Home gets items; all the other timelines start empty.
      if (name == "Home") tl->replace_items(home_posts());
      made.push_back(tl);
    }
    {
      // The account's list is replaced as a whole, under its lock.
      std::lock_guard lock(object.timelines_mutex);
      object.timelines = made;
    }
    return made;
  }

  // What the account does for the window when its timelines are ready.
  void show_first_timeline() {
    // The same order the account uses: fill the Timelines list, select row 0, then show that
    // timeline's items in Contents.
    gui_->refresh_timelines();
    gui_->select_timeline_row(0);
    gui_->on_list_change();
  }

  std::vector<std::string> heard() {
    // Returns a copy, because sounds may still be added from other threads while the test reads
    // them.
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
  // Copies the window's client area as it is currently drawn into an off-screen bitmap.
  wxClientDC source(frame);
  const wxSize size = frame->GetClientSize();
  wxBitmap bitmap(size);
  wxMemoryDC target(bitmap);
  target.Blit(0, 0, size.x, size.y, &source, 0, 0);
  // The bitmap is taken out of the memory DC before it is saved.
  target.SelectObject(wxNullBitmap);
  // The `artifacts` directory is relative to the working directory the test runs in.
  std::filesystem::create_directories("artifacts");
  bitmap.SaveFile(wxString::FromUTF8("artifacts/" + name), wxBITMAP_TYPE_PNG);
}

TEST_F(MainWindow, ListsTheTimelinesAndTheHomePostsAndArrowKeysMoveWithEarcons) {
  start();
  // With `earcon_top` on, showing a timeline whose cursor is away from its newest post plays
  // "new".
  app_.prefs->set("earcon_top", true);
  auto timelines = give_timelines();
  // The first post mentions the signed-in user, has a poll and an image.
  {
    // Index 1 is the row just below the newest, so it is where the first Down key lands.
    auto post = item_status(timelines[0]->items_snapshot()[1]);
    post->mentions.push_back(UniversalMention{.id = account().me->id, .acct = account().me->acct});
    post->poll = nlohmann::json{{"id", "1"}, {"options", nlohmann::json::array()}};
    post->media_attachments.push_back(UniversalMedia{.id = "m", .type = "image", .url = "http://x/y.png"});
  }
  show_first_timeline();

  EXPECT_THAT(rows(gui_->list), ElementsAre("Home", "Notifications", "Mentions", "Conversations", "Sent"));
  EXPECT_EQ(gui_->list->GetSelection(), 0);
  auto contents = rows(gui_->list2);
  // One row for each of the 13 recorded posts.
  ASSERT_EQ(contents.size(), 13u);
  // Rows read "display name (@acct): text".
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
  // All three earcons of that post play, in this order.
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
  // Moving through the Timelines list shows each timeline at once; Notifications is empty.
  gui_->list->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list; }));
  keys.Char(WXK_DOWN);
  ASSERT_TRUE(pump_until([&] { return gui_->list->GetSelection() == 1; }));
  EXPECT_EQ(account().shown_timeline, timelines[1]);
  EXPECT_TRUE(rows(gui_->list2).empty());
  keys.Char(WXK_UP);
  ASSERT_TRUE(pump_until([&] { return gui_->list->GetSelection() == 0; }));
  // Home comes back with its cursor still on row 1.
  EXPECT_EQ(gui_->list2->GetSelection(), 1);
  EXPECT_THAT(heard(), ElementsAre("new"));
  // The keyboard goes on from the row the window selected.
  gui_->list2->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list2; }));
  keys.Char(WXK_DOWN);
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetSelection() == 2; }));
  EXPECT_EQ(timelines[0]->index_snapshot(), 2);

  // Saved after the moves, so the image shows the window with row 2 selected.
  save_screenshot(gui_, "main_window.png");
}

TEST_F(MainWindow, ScreenReaderReadsTheTwoListsByName) {
  start();
  give_timelines();
  show_first_timeline();
  gui_->Show();
  gui_->list->SetFocus();
  // The accessibility tree is read only once the window is shown and the list has focus.
  ASSERT_TRUE(pump_until([&] { return gui_->IsShown() && wxWindow::FindFocus() == gui_->list; }));
  auto tree = test::read_accessibility_tree("Quelto 0.5.0");
  ASSERT_FALSE(tree.empty());
  EXPECT_EQ(tree[0].role, "frame") << test::describe(tree);
  EXPECT_TRUE(test::find_accessible(tree, "label", "Timelines")) << test::describe(tree);
  EXPECT_TRUE(test::find_accessible(tree, "label", "Contents")) << test::describe(tree);
  // The list boxes are exposed as tables named after their labels, and the focused one carries the
  // "focused" state.
  auto timelines = test::find_accessible(tree, "table", "Timelines");
  ASSERT_TRUE(timelines) << test::describe(tree);
  EXPECT_TRUE(timelines->has_state("focused"));
  auto contents = test::find_accessible(tree, "table", "Contents");
  ASSERT_TRUE(contents) << test::describe(tree);
  // The Application menu is named without its "&" marker.
  EXPECT_TRUE(test::find_accessible(tree, "menu", "Application")) << test::describe(tree);
  EXPECT_TRUE(test::find_accessible(tree, "table cell", "Home")) << test::describe(tree);
}

TEST_F(MainWindow, MenuBarHoldsTheCommandsWithTheirKeys) {
  start();
  std::vector<std::string> titles;
  for (size_t i = 0; i < gui_->menu_bar->GetMenuCount(); ++i)
    titles.push_back(utf8(gui_->menu_bar->GetMenuLabel(i)));
  // The menu titles keep their "&" mnemonics; Navigation has none.
  EXPECT_THAT(titles, ElementsAre("&Application", "A&ctions", "U&sers", "Time&line", "A&udio", "Navigation",
                                  "&Help"));

  // A handler that has no menu item gives "(missing)", so the failure shows in the message instead
  // of as an exception.
  auto label = [&](const std::string& handler) {
    auto it = gui_->menu_items.find(handler);
    // The item label carries the accelerator after a tab.
    return it == gui_->menu_items.end() ? std::string("(missing)") : utf8(it->second->GetItemLabel());
  };
  EXPECT_EQ(label("OnClose"), "Exit\tAlt+X");
  // Exit uses the stock `wxID_EXIT` id.
  EXPECT_EQ(gui_->menu_items.at("OnClose")->GetId(), wxID_EXIT);
  EXPECT_EQ(label("OnHideWindow"), "Hide Window\tCtrl+Shift+W");
  EXPECT_EQ(label("onCopy"), "Copy post to clipboard\tCtrl+C");
  // Ctrl+0 stands for the tenth timeline.
  EXPECT_EQ(label("OnGotoTimeline0"), "Go to timeline 10\tCtrl+0");
  EXPECT_EQ(label("onRefresh"), "Refresh timeline\tF5");
  // This item's help string is just "speak".
  EXPECT_EQ(utf8(gui_->menu_items.at("OnSpeakUser")->GetHelp()), "speak");
  EXPECT_EQ(label("OnTweet"), "New post\tCtrl+N");
  EXPECT_EQ(label("OnReply"), "Reply\tCtrl+R");
  EXPECT_EQ(label("OnEdit"), "Edit\tCtrl+E");
  EXPECT_EQ(label("OnQuote"), "Quote\tCtrl+Q");
  EXPECT_EQ(label("OnMessage"), "Send message\tCtrl+D");
  // The Application menu ends with Exit.
  wxMenu* application = gui_->menu_bar->GetMenu(0);
  // Finds the last item by its position in the menu.
  EXPECT_EQ(application->FindItemByPosition(application->GetMenuItemCount() - 1)->GetId(), wxID_EXIT);

  // Every item of the table is on the bar, bound to a command that runs.
  std::size_t items = 0;
  // Entries with an empty label are not counted, since they have no item of their own. Every other
  // entry must carry a command.
  for (const auto& menu : main_menus())
    for (const auto& entry : menu.items)
      if (!entry.label.empty()) {
        ++items;
        EXPECT_TRUE(entry.run) << entry.label;
      }
  // One item for each labelled entry, so no entry was left off the bar and none shares another's
  // item.
  EXPECT_EQ(gui_->menu_items.size(), items);
}

// Catches every menu command before it runs: records its id and stops it,
// so pressing Exit or Delete in a test does nothing but be seen.
class MenuCommandRecorder : public wxEventFilter {
 public:
  // The filter is active only for the lifetime of the recorder, so each new recorder starts with
  // an empty `ids`.
  MenuCommandRecorder() { wxEvtHandler::AddFilter(this); }
  ~MenuCommandRecorder() override { wxEvtHandler::RemoveFilter(this); }
  // Every event other than a menu command goes on as usual. A menu command is recorded and marked
  // processed, so no handler runs.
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
      // Entries without an accelerator cannot be pressed, so they are skipped.
      if (entry.accelerator.empty()) continue;
      SCOPED_TRACE(entry.label + " (" + entry.accelerator + ")");
      wxAcceleratorEntry keys;
      // Parses accelerator text such as "Ctrl+Shift+W" into flags and a key code.
      ASSERT_TRUE(keys.FromString(wxString::FromUTF8(entry.accelerator)));
      // `at` throws if the entry's handler has no menu item.
      const int id = gui_->menu_items.at(entry.handler)->GetId();
      // A fresh recorder for each key, so the check sees only the command this key ran.
      MenuCommandRecorder recorder;
      // Focus is put back on Contents before each key, so every accelerator starts from the same
      // place.
      gui_->list2->SetFocus();
      // The accelerator's flags are mapped onto the simulator's modifier bits.
      int modifiers = wxMOD_NONE;
      if (keys.GetFlags() & wxACCEL_CTRL) modifiers |= wxMOD_CONTROL;
      if (keys.GetFlags() & wxACCEL_SHIFT) modifiers |= wxMOD_SHIFT;
      if (keys.GetFlags() & wxACCEL_ALT) modifiers |= wxMOD_ALT;
      wxUIActionSimulator simulator;
      // The simulator presses the key with its modifiers. For Shift with punctuation, it sends the
      // shifted key as the keyboard would.
      simulator.Char(keys.GetKeyCode(), modifiers);
      EXPECT_TRUE(pump_until([&] { return !recorder.ids.empty(); })) << "the key ran no command";
      // Once: the toolkit's own matching and ours never both run it.
      const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
      while (std::chrono::steady_clock::now() < settle) wxTheApp->Yield(true);
      EXPECT_THAT(recorder.ids, ElementsAre(id));
      ++tried;
    }
  }
  // More than 20 accelerators must have been tried, so an empty or shrunken table fails.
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
  // Finds the handler whose accelerator is exactly this text. If none is found, the result is
  // empty and that case expects the key to go on.
  auto handler_of = [](const std::string& accelerator) {
    for (const auto& menu : main_menus())
      for (const auto& entry : menu.items)
        if (entry.accelerator == accelerator) return entry.handler;
    return std::string();
  };
  int passed_on = 0;
  // Counts activations of either list that reach the window, which is where a Return that is not
  // an accelerator ends up.
  gui_->Bind(wxEVT_LISTBOX_DCLICK, [&](wxCommandEvent&) { ++passed_on; });
  struct Case {
    const char* keys;
    int modifiers;
    std::string handler;  // empty: the key goes on
  };
  // Whether plain Return and Alt+Return are commands depends on the menu table; the case follows
  // whatever the table says.
  const std::vector<Case> cases = {
      {"Ctrl+Return", wxMOD_CONTROL, "OnPlayExternal"},
      {"Ctrl+Shift+Return", wxMOD_CONTROL | wxMOD_SHIFT, "OnStopAudio"},
      {"Return", wxMOD_NONE, handler_of("Return")},
      {"Alt+Return", wxMOD_ALT, handler_of("Alt+Return")},
  };
  for (wxListBox* list : {gui_->list, gui_->list2}) {
    // Row 0 is selected, so that an activation has a row to act on.
    list->SetSelection(0);
    list->SetFocus();
    ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == list; }));
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.keys) + (list == gui_->list ? " in Timelines" : " in Contents"));
      MenuCommandRecorder recorder;
      // Reset for each case, so that one case's activation is not counted for the next.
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
        // A Return that ran a command must not also activate the list.
        EXPECT_EQ(passed_on, 0) << "the key went on to the list as well";
      }
    }
  }

  // Not only dispatched: the command itself runs.
  gui_->list2->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list2; }));
  speech_->clear();
  wxUIActionSimulator simulator;
  // This time there is no recorder, so the command really runs and speaks.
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
    // The last timeline is removed behind the window's back; only `refresh_timelines` brings the
    // list up to date.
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
    // Keeps only Home and Notifications.
    account().timelines.resize(2);
  }
  gui_->refresh_timelines();
  gui_->select_timeline_row(1);
  // A hidden timeline gets no row, so only Notifications remains, at row 0.
  five[0]->hide = true;
  gui_->refresh_timelines();
  EXPECT_EQ(gui_->list->GetCount(), 1u);
  EXPECT_EQ(gui_->list->GetSelection(), 0);

  // Nothing selected before: nothing after.
  five[0]->hide = false;
  // −1 clears the selection, and the refresh does not pick a row of its own.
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
  // The second argument is the cursor. 7 is past the 5 items, and showing the timeline brings it
  // back to 4, the last row.
  home_tl->replace_items(five, 7);
  show_first_timeline();
  EXPECT_EQ(home_tl->index_snapshot(), 4);
  EXPECT_EQ(gui_->list2->GetSelection(), 4);

  auto empty = timelines[1];
  // An empty list with a cursor of 3 ends at 0, with no row selected.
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
  // "new" plays only when the cursor is away from the newest end. That end is row 0 normally and
  // row count−1 when reversed: reversed, 4 of 5 is silent and 3 of 5 sounds. Empty lists never
  // sound.
  const std::vector<Case> cases = {{false, 0, 5, false}, {false, 3, 5, true},  {true, 4, 5, false},
                                   {true, 3, 5, true},   {false, 0, 0, false}, {true, 0, 0, false}};
  app_.prefs->set("earcon_top", true);
  for (const auto& c : cases) {
    app_.prefs->set("reversed", c.reversed);
    auto items = home_posts();
    items.resize(static_cast<std::size_t>(c.count));
    home_tl->replace_items(items, c.index);
    // Row 0 is selected again for each case, so `on_list_change` shows Home with the case's
    // cursor.
    gui_->select_timeline_row(0);
    forget_sounds();
    gui_->on_list_change();
    EXPECT_EQ(heard() == std::vector<std::string>{"new"}, c.sounds)
        << "reversed " << c.reversed << " index " << c.index << " of " << c.count;
  }
  // With `earcon_top` off, even a cursor away from the newest end plays nothing.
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
  // Every timeline is hidden and nothing is shown.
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
  // Six commands are run with nothing to act on; between them they play exactly four "boundary"
  // sounds and nothing else.
  gui_->on_next_timeline();
  gui_->on_prev_timeline();
  gui_->goto_timeline(0);
  gui_->on_refresh();
  gui_->on_list_change();
  gui_->on_list2_change();
  EXPECT_THAT(heard(), ElementsAre("boundary", "boundary", "boundary", "boundary"));
  // With nothing shown, there is no current post.
  EXPECT_EQ(gui_->get_current_status(), nullptr);
}

TEST_F(MainWindow, TimelineMovesWrapAndAnnounceTheTimeline) {
  start();
  auto timelines = give_timelines(0, {"Home", "Notifications", "Mentions"});
  show_first_timeline();
  speech_->clear();
  // Going back from the first timeline wraps around to the last.
  gui_->on_prev_timeline();
  EXPECT_EQ(account().shown_timeline, timelines[2]);
  EXPECT_EQ(gui_->list->GetSelection(), 2);
  gui_->on_next_timeline();
  EXPECT_EQ(account().shown_timeline, timelines[0]);
  // Each move speaks "name. Empty" or "name. position of count".
  EXPECT_THAT(speech_->texts(), ElementsAre("Mentions. Empty", "Home. 1 of 13"));

  forget_sounds();
  // Row 9 does not exist among three timelines, so it sounds the boundary and the shown timeline
  // stays where it was.
  gui_->goto_timeline(9);
  EXPECT_THAT(heard(), ElementsAre("boundary"));
  EXPECT_EQ(account().shown_timeline, timelines[0]);
  // The argument is a zero-based row: 1 is Notifications.
  gui_->goto_timeline(1);
  EXPECT_EQ(account().shown_timeline, timelines[1]);
}

TEST_F(MainWindow, AccountSwitchShowsTheOtherAccountAndSpeaksIt) {
  start(2);
  auto first = give_timelines(0, {"Home", "Notifications"});
  auto second = give_timelines(1, {"Home", "Mentions", "Sent"});
  {
    std::lock_guard lock(account(1).timelines_mutex);
    // A remembered row beyond the account's three timelines.
    account(1).shown_row = 7;  // beyond its timelines
  }
  show_first_timeline();
  speech_->clear();
  gui_->on_next_account();
  EXPECT_EQ(app_.current_account.get(), &account(1));
  EXPECT_THAT(rows(gui_->list), ElementsAre("Home", "Mentions", "Sent"));
  // The out-of-range row falls back to 0 when the account is shown.
  EXPECT_EQ(account(1).shown_row, 0);
  EXPECT_EQ(account(1).shown_timeline, second[0]);
  EXPECT_EQ(rows(gui_->list2).size(), 13u);
  // The title reads "acct - program title".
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
  // With a single account, the switch is spoken and the current account stays the same.
  EXPECT_THAT(speech_->texts(), ElementsAre("Only one account"));
  EXPECT_EQ(app_.current_account.get(), &account(0));
}

// The text window shown last.
ViewTextGui* newest_text_window() {
  // Walks the top-level windows from the back, so the one created last is found first.
  for (auto it = wxTopLevelWindows.rbegin(); it != wxTopLevelWindows.rend(); ++it)
    if (auto* viewer = dynamic_cast<ViewTextGui*>(*it)) return viewer;
  return nullptr;
}

TEST_F(MainWindow, StatisticsAndErrorsOpenInTheTextWindow) {
  start();
  // The account's own first loads count what they received; start from none.
  account().shutdown();
  // The received counter starts from 0 so the expected statistics text is exact.
  app_.prefs->set("statuses_received", 0);
  gui_->on_stats();
  ViewTextGui* stats = newest_text_window();
  ASSERT_NE(stats, nullptr);
  EXPECT_EQ(utf8(stats->GetTitle()), "Text");
  // Each line ends in "\r\n" except the last.
  EXPECT_EQ(utf8(stats->text->GetValue()),
            "You have sent a total of 0 posts, of which 0 are replies and 0 are quotes.\r\n"
            "You have boosted 0 posts, and favourited 0 posts.\r\n"
            "You have sent 0 characters from Quelto!\r\n"
            "You have received 0 posts in total through all of your timelines.");
  // The text control neither wraps nor can be edited.
  EXPECT_TRUE(stats->text->HasFlag(wxTE_DONTWRAP));
  EXPECT_TRUE(stats->text->HasFlag(wxTE_READONLY));
  ASSERT_TRUE(pump_until([&] { return stats->IsShown(); }));
  auto tree = test::read_accessibility_tree("Text");
  EXPECT_TRUE(test::find_accessible(tree, "push button", "Close")) << test::describe(tree);
  // The yield lets the closing window go before the next text window is looked up.
  stats->Close();
  wxTheApp->Yield(true);

  gui_->on_errors();
  ViewTextGui* empty = newest_text_window();
  ASSERT_NE(empty, nullptr);
  // With no errors recorded, the error window opens with an empty text.
  EXPECT_EQ(utf8(empty->text->GetValue()), "");
  empty->Destroy();

  // Each error is recorded as "Error in <context>: <message>". A rate limit with an empty message
  // reads "Rate limited".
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
  // The boost is a copy of item 1, so its author is admin, and it wraps item 0 by John Lennon.
  auto boost = std::make_shared<UniversalStatus>(*item_status(timelines[0]->items_snapshot()[1]));
  boost->id = "boost-1";
  boost->reblog = original;
  boost->text = original->text;
  boost->content = original->content;
  {
    auto items = timelines[0]->items_snapshot();
    // Inserted on top, so the boost is the current item once Home is shown.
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
  // The copied text names both authors and the post's text, and has no date.
  EXPECT_EQ(utf8(data.GetText()), "admin boosted John Lennon: Toot!");
}

TEST_F(MainWindow, SpeakUserNamesTheBoostedAuthorFirst) {
  start();
  auto timelines = give_timelines();
  auto original = item_status(timelines[0]->items_snapshot()[0]);
  auto boost = std::make_shared<UniversalStatus>(*item_status(timelines[0]->items_snapshot()[1]));
  boost->id = "boost-1";
  boost->reblog = original;
  // Without mentions, the only users are the booster and the boosted author.
  boost->mentions.clear();
  // The user cache learns both users from the boost.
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
  // The count comes first, then the names, with the boosted author before the booster.
  EXPECT_THAT(said, StartsWith("2 users: "));
  EXPECT_LT(said.find("mastodonpy_test"), said.find("admin")) << said;
}

TEST_F(MainWindow, SharedLikeStateReachesEveryCopyOfThePost) {
  start();
  auto timelines = give_timelines();
  auto post = item_status(timelines[0]->items_snapshot()[0]);
  auto boost = std::make_shared<UniversalStatus>(*item_status(timelines[0]->items_snapshot()[1]));
  boost->id = "boost-1";
  // The boost wraps a separate copy of the post, so the sync has to find that copy by its id.
  boost->reblog = std::make_shared<UniversalStatus>(*post);
  timelines[4]->replace_items({TimelineItem{boost}});
  // `get()` fills each item's display cache, so the checks below can see which caches the sync
  // drops.
  timelines[4]->get();
  timelines[0]->get();
  // Every copy of that status in any timeline is marked favourited, and the cached text of every
  // item holding it is dropped.
  gui_->sync_status_state_across_buffers(account(), post->id, {{"favourited", true}});
  EXPECT_EQ(post->extras.get_bool("favourited"), true);
  EXPECT_EQ(boost->reblog->extras.get_bool("favourited"), true);
  // The boost's own record is not marked; only the status it wraps is.
  EXPECT_FALSE(boost->extras.get_bool("favourited").has_value());
  EXPECT_FALSE(display_cache_of(timelines[0]->items_snapshot()[0]).has_value());
  EXPECT_FALSE(display_cache_of(timelines[4]->items_snapshot()[0]).has_value());
  // Item 1 does not hold that status, so its cache is left alone.
  EXPECT_TRUE(display_cache_of(timelines[0]->items_snapshot()[1]).has_value());

  auto state = gui_->get_status_state_for_menu(boost);
  // The menu's state is the boosted post's state, not the boost's.
  EXPECT_EQ(state.status, boost->reblog);
  EXPECT_TRUE(state.favourited);
  EXPECT_FALSE(state.reblogged);
  // A boost is never editable, not even one made by the user.
  EXPECT_FALSE(gui_->can_edit_status(boost));
}

TEST_F(MainWindow, ExitStoresPositionsSavesAndEndsTheRun) {
  start();
  auto timelines = give_timelines();
  auto notifications = timelines[1];
  auto notes = test::fixture_body("test_home_tl", "GET", "/api/v1/timelines/home");
  std::vector<TimelineItem> items;
  for (int i = 0; i < 5; ++i) {
    // Five favourite notifications, with ids n0 to n4.
    auto n = std::make_shared<UniversalNotification>();
    n->id = "n" + std::to_string(i);
    n->type = "favourite";
    items.emplace_back(n);
  }
  // With the cursor on 4, exiting stores "n4" as the last notification read.
  notifications->replace_items(items, 4);
  // Mentions is empty, so the stored value is expected to stay as it is.
  account().prefs.set("last_mentions_id", "kept");
  show_first_timeline();
  bool ended = false;
  gui_->set_end_of_run([&] { ended = true; });
  speech_->clear();
  gui_->on_close();
  EXPECT_TRUE(ended);
  // Closing also clears the global `window`.
  EXPECT_EQ(window, nullptr);
  EXPECT_THAT(speech_->texts(), ElementsAre("Exiting."));
  // The account's settings are read back from what was saved.
  Config stored("Quelto/account0", false, false);
  EXPECT_EQ(stored.get<std::string>("last_notifications_id", ""), "n4");
  EXPECT_EQ(stored.get<std::string>("last_mentions_id", ""), "kept");
  EXPECT_TRUE(server_.requests_to("POST", "/api/v1/markers").empty());
  // Cleared, so that TearDown does not destroy the window a second time.
  gui_ = nullptr;
  wxTheApp->Yield(true);
}

TEST_F(MainWindow, ExitWithAServerThatNeverAnswersEndsAtOnce) {
  // The notifications read is taken and never answered: a first load is
  // in flight when the user exits.
  server_.on_silent("GET", "/api/v1/notifications");
  start();
  // Waits until the server has taken the request it will never answer.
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
  // Under two seconds even though a read is still in flight.
  EXPECT_LT(took, std::chrono::seconds(2));
  // The request cut off at exit records no error.
  EXPECT_TRUE(app_.errors().empty());
  gui_ = nullptr;
  wxTheApp->Yield(true);
  // The held request is let go only after the run has ended.
  server_.release_silent();
}

TEST_F(MainWindow, ToggleWindowHidesAndShowsAndRemembers) {
  start();
  give_timelines();
  show_first_timeline();
  gui_->Show();
  gui_->toggle_window();
  EXPECT_FALSE(gui_->IsShown());
  // The default is the opposite of the expected value, so the check fails if the pref was not
  // written.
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
  // Registered twice; the count of two below shows the second registration was ignored.
  gui_->register_dialog(open);
  gui_->register_dialog(open);
  // Registered but never shown.
  gui_->register_dialog(closed);
  EXPECT_EQ(gui_->open_dialogs.size(), 2u);
  wxActivateEvent event(wxEVT_ACTIVATE, true);
  // Activation keeps only the registered windows that are still shown.
  gui_->OnActivate(event);
  EXPECT_THAT(gui_->open_dialogs, ElementsAre(open));
  gui_->unregister_dialog(open);
  EXPECT_TRUE(gui_->open_dialogs.empty());
  // A null window cannot be raised; an open one can.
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
    // Mentions gets three items, with its cursor on the last.
    timelines[2]->replace_items(std::move(items), 2);
  }
  {
    std::lock_guard lock(account().timelines_mutex);
    // The shown timeline is set without telling the window, as an account's worker would.
    account().shown_timeline = timelines[2];
  }
  // As an account's worker asks for it once its timelines are built.
  std::thread([&] { ui().refresh_lists(); }).join();
  EXPECT_EQ(gui_->list->GetCount(), 0u) << "nothing happens off the GUI thread";
  // Five rows, one for each timeline given.
  ASSERT_TRUE(pump_until([&] { return gui_->list->GetCount() == 5u; }));
  EXPECT_EQ(gui_->list->GetSelection(), 2);
  // The account's remembered row follows the timeline that was shown.
  EXPECT_EQ(account().shown_row, 2);
  EXPECT_EQ(rows(gui_->list2).size(), 3u);
  EXPECT_EQ(gui_->list2->GetSelection(), 2);
  // Showing a timeline this way plays no sound.
  EXPECT_TRUE(heard().empty());

  // Selections and titles asked for from another thread also arrive through the event loop.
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
  // The first window is destroyed and the yield lets it go before a window with a tray icon is
  // made.
  gui_->Destroy();
  wxTheApp->Yield(true);
  gui_ = new MainGui("Quelto 0.5.0", MainGui::Options{.tray_icon = true, .fixed_hotkeys = false});
  window = gui_;
  ASSERT_NE(gui_->trayicon, nullptr);
  gui_->Hide();
  std::unique_ptr<wxMenu> menu(gui_->trayicon->CreatePopupMenu());
  // Three items; the middle one's label depends on whether the window is shown.
  ASSERT_EQ(menu->GetMenuItemCount(), 3u);
  EXPECT_EQ(utf8(menu->FindItemByPosition(0)->GetItemLabelText()), "New post");
  EXPECT_EQ(utf8(menu->FindItemByPosition(1)->GetItemLabelText()), "Show window");
  EXPECT_EQ(utf8(menu->FindItemByPosition(2)->GetItemLabelText()), "Exit");
  wxCommandEvent choose(wxEVT_MENU, menu->FindItemByPosition(1)->GetId());
  // The event goes to the menu directly, as choosing the item would send it.
  menu->ProcessEvent(choose);
  EXPECT_TRUE(gui_->IsShown());
  EXPECT_TRUE(app_.prefs->get<bool>("window_shown", false));

  std::unique_ptr<wxMenu> shown_menu(gui_->trayicon->CreatePopupMenu());
  EXPECT_EQ(utf8(shown_menu->FindItemByPosition(1)->GetItemLabelText()), "Hide window");
  bool ended = false;
  gui_->set_end_of_run([&] { ended = true; });
  wxCommandEvent exit(wxEVT_MENU, shown_menu->FindItemByPosition(2)->GetId());
  // Exit from the tray ends the run and clears `window`.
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
  // The delete answers with a status body taken from the recorded home timeline.
  server_.on(
      "DELETE", "/api/v1/statuses/*",
      test::FakeResponse::json(test::fixture_body("test_home_tl", "GET", "/api/v1/timelines/home")[0]));
  start();
  auto timelines = give_timelines();
  const std::string id = item_status(timelines[0]->items_snapshot()[0])->id;
  // Sent holds the post to be deleted and the one after it, with the cursor on the second.
  timelines[4]->replace_items({timelines[0]->items_snapshot()[0], timelines[0]->items_snapshot()[1]}, 1);
  show_first_timeline();

  app_.prefs->set("confirm_delete", true);
  bool asked = false;
  test::when_dialog_shown("Confirm Delete", [&](wxDialog& box) {
    asked = true;
    // Answering No must leave everything as it was.
    box.EndModal(wxID_NO);
  });
  gui_->on_delete();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(server_.requests_to("DELETE", "/api/v1/statuses/" + id).empty());
  EXPECT_EQ(gui_->list2->GetCount(), 13u);

  app_.prefs->set("confirm_delete", false);
  forget_sounds();
  gui_->on_delete();
  // One request, and the post disappears from every timeline holding it: Home drops to 12 rows and
  // Sent to 1.
  EXPECT_EQ(server_.requests_to("DELETE", "/api/v1/statuses/" + id).size(), 1u);
  EXPECT_EQ(gui_->list2->GetCount(), 12u);
  EXPECT_EQ(timelines[4]->size(), 1u);
  // The cursor moves from 1 to 0, because the item it was on moved up one place.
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
  // Item 2 becomes the post that the newest one answers.
  newest->in_reply_to_id = answered->id;
  int same_author = -1;
  // Finds the first later item by the newest post's author.
  for (int i = 1; i < static_cast<int>(items.size()) && same_author < 0; ++i)
    if (item_status(items[static_cast<std::size_t>(i)])->account->id == newest->account->id) same_author = i;
  ASSERT_GT(same_author, 0);
  timelines[0]->replace_items(items);
  show_first_timeline();
  gui_->Show();
  gui_->list2->SetFocus();
  ASSERT_TRUE(pump_until([&] { return wxWindow::FindFocus() == gui_->list2; }));
  forget_sounds();
  // Counted so the end can check that none of these commands spoke.
  const auto spoken_before = speech_->texts().size();

  // The commands as their menu items (Ctrl+Down and so on) run them.
  auto command = [&](const std::string& handler) {
    // Sends the menu command by its id, just as choosing the item does.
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
  // Reversing puts the oldest post on top. With 13 items, the answered post at old index 2 moves
  // to 10 and the newest moves to 12.
  reverse(get_app());
  wxTheApp->Yield(true);
  const int count = static_cast<int>(items.size());
  // `select` returns whether the cursor could move to that row.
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
  // The JSON copies get the same reply links for the thread the server will send back.
  reply["in_reply_to_id"] = above["id"];
  below["in_reply_to_id"] = reply["id"];
  auto items = home_posts();
  // The timeline's own converted post is given the link too.
  item_status(items[0])->in_reply_to_id = above["id"].get<std::string>();
  timelines[0]->replace_items(items);
  // The thread of the reply: one post above it and one below.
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
  // The thread opens as a sixth timeline, selected at row 5.
  ASSERT_TRUE(pump_until([&] { return rows(gui_->list).size() == 6u && gui_->list->GetSelection() == 5; }));
  auto thread = account().shown_timeline;
  ASSERT_TRUE(thread);
  EXPECT_EQ(thread->type, TimelineType::conversation);
  // The thread lists above, reply and below, with the cursor on the reply.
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
  // The timeline's cursor follows the list to the last post of the thread.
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
  // The title names the post's author. The callback writes a comment and submits, so the report is
  // sent while the dialog is still open.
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
  // The report's form carries the account, the post and the comment.
  QueryParams form = sent[0].form();
  EXPECT_THAT(form,
              ::testing::Contains(std::pair<std::string, std::string>("account_id", post->account->id)));
  EXPECT_THAT(form, ::testing::Contains(std::pair<std::string, std::string>("status_ids[]", post->id)));
  EXPECT_THAT(form, ::testing::Contains(std::pair<std::string, std::string>("comment", "spam")));
  EXPECT_THAT(speech_->texts(), ::testing::Contains("Report submitted"));

  bool user_report_shown = false;
  // The user report is cancelled, so no second request is sent.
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

// --- the item context menu and the chooser -------------------------------------------------

namespace quelto {
namespace {

// Reads the program's open pop-up menu over AT-SPI in a child process and
// chooses `entry` there; the event loop answers the reader meanwhile.
class PopupMenuReader {
 public:
  // The output file's name includes this process's id, so runs that happen at the same time do not
  // share a file.
  explicit PopupMenuReader(const std::string& entry)
      : out_(std::filesystem::temp_directory_path() /
             ("quelto-popup-" + std::to_string(getpid()) + ".jsonl")) {
    // The child is given this process's id and the name of the entry to choose.
    std::vector<std::string> args = {"/usr/bin/python3",
                                     std::string(QUELTO_SOURCE_DIR) + "/tests/gui/atspi_popup_menu.py",
                                     std::to_string(getpid()), entry, "20"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // The child's standard output goes to `out_`, truncated first.
    posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed start leaves `pid_` at −1, which `finish` reports.
    if (posix_spawn(&pid_, argv[0], &files, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  // Keeps the event loop going until the reader is done; its entries, a
  // separator as "-". Empty after a failure.
  std::vector<std::string> finish() {
    std::vector<std::string> entries;
    if (pid_ < 0) {
      ADD_FAILURE() << "could not start the menu reader";
      return entries;
    }
    int status = 0;
    // Polls without blocking, so the event loop keeps answering the reader's accessibility queries
    // while it runs.
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      wxTheApp->Yield(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::ifstream in(out_);
    std::string line;
    while (std::getline(in, line)) {
      // Parsed without exceptions; a line that is not JSON is skipped.
      auto entry = nlohmann::json::parse(line, nullptr, false);
      if (entry.is_discarded()) continue;
      entries.push_back(entry.value("role", "") == "separator" ? "-" : entry.value("name", ""));
    }
    std::error_code ec;
    // The file is removed with any error ignored.
    std::filesystem::remove(out_, ec);
    // A reader that did not exit with 0 is a failure, but the entries read so far are still
    // returned.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ADD_FAILURE() << "the menu reader failed";
    return entries;
  }

 private:
  std::filesystem::path out_;
  pid_t pid_ = -1;
};

std::vector<std::string> entry_labels(const std::vector<ContextMenuEntry>& entries) {
  std::vector<std::string> out;
  // Separators are written as "-", the same convention the reader uses.
  for (const auto& e : entries) out.push_back(e.label.empty() ? "-" : e.label);
  return out;
}

TEST_F(MainWindow, TheMenuKeyOpensTheItemsMenuAndChoosingFavouriteLikesThePost) {
  start();
  auto timelines = give_timelines();
  show_first_timeline();
  gui_->Show();
  gui_->list2->SetFocus();
  ASSERT_TRUE(pump_until([&] { return gui_->IsShown() && wxWindow::FindFocus() == gui_->list2; }));
  StatusPtr post = item_status(timelines[0]->items_snapshot()[0]);
  ASSERT_TRUE(post);
  // For a boost, the menu acts on the post it wraps.
  StatusPtr target = post->reblog ? post->reblog : post;
  ASSERT_FALSE(post_state_of(post).favourited);
  // The user is followed with boosts shown, so the menu offers Unfollow and Hide boosts.
  server_.on("GET", "/api/v1/accounts/relationships",
             test::FakeResponse::json(nlohmann::json::array(
                 {{{"id", target->account->id}, {"following", true}, {"showing_reblogs", true}}})));
  const std::string like = "/api/v1/statuses/" + target->id + "/favourite";
  server_.on("POST", like,
             test::FakeResponse::from_fixture("test_status_fav_unfav", "POST",
                                              "/api/v1/statuses/117020586054490060/favourite"));

  // What the menu will hold: only commands on the menu bar, the labels
  // naming what they would do.
  const auto expected = entry_labels(gui_->post_context_menu_entries());
  ASSERT_FALSE(expected.empty());
  EXPECT_THAT(expected, ::testing::Contains("Favourite"));
  EXPECT_THAT(expected, ::testing::Contains("Unfollow"));
  EXPECT_THAT(expected, ::testing::Contains("Hide boosts"));
  // Cleared, so the relationships count below covers one opening of the menu only.
  server_.clear_requests();

  struct Key {
    int code;
    int modifiers;
  };
  for (Key key : {Key{WXK_MENU, wxMOD_NONE}, Key{WXK_F10, wxMOD_SHIFT}}) {
    SCOPED_TRACE(key.code == WXK_MENU ? "Menu key" : "Shift+F10");
    // The reader is started before the key, so it is already waiting when the menu opens.
    PopupMenuReader reader("Favourite");
    wxUIActionSimulator simulator;
    simulator.Char(key.code, key.modifiers);
    // `finish` keeps the event loop running until the reader has chosen Favourite and exited.
    EXPECT_EQ(reader.finish(), expected) << "the entries as a screen reader gets them";
    ASSERT_TRUE(pump_until([&] { return !server_.requests_to("POST", like).empty(); }));
    // The relationship is read once for each opening of the menu.
    EXPECT_EQ(server_.requests_to("GET", "/api/v1/accounts/relationships").size(), 1u)
        << "the relationship is read before the menu opens";
    EXPECT_TRUE(post_state_of(post).favourited);
    EXPECT_THAT(heard(), ::testing::Contains("like"));
    // Back as it was for the second key.
    sync_post_state(account().timelines_snapshot(), target->id, {{"favourited", false}});
    server_.clear_requests();
  }

  // No item, no menu.
  timelines[0]->replace_items({});
  gui_->on_list_change();
  EXPECT_TRUE(gui_->post_context_menu_entries().empty());
  gui_->on_post_context_menu();
  EXPECT_TRUE(server_.requests_to("GET", "/api/v1/accounts/relationships").empty());
}

TEST_F(MainWindow, TheChooserOffersAPostsUsersAndLinksAndEachChoiceReachesItsCommand) {
  install_chooser_host();
  start();
  auto timelines = give_timelines();
  // The post's author is 42, three users are mentioned, two links are in the text, and there is no
  // card and no boost.
  nlohmann::json body = test::fixture_body("test_status_fav_unfav", "POST", "/api/v1/statuses");
  body["id"] = "5001";
  body["reblog"] = nullptr;
  body["account"]["id"] = "42";
  body["account"]["acct"] = body["account"]["username"] = "author";
  body["mentions"] =
      nlohmann::json::array({{{"id", "43"}, {"acct", "carol"}, {"username", "carol"}, {"url", ""}},
                             {{"id", "44"}, {"acct", "dave"}, {"username", "dave"}, {"url", ""}},
                             {{"id", "45"}, {"acct", "erin"}, {"username", "erin"}, {"url", ""}}});
  body["content"] =
      "<p>@carol @dave @erin <a href=\"https://example.org/one\">https://example.org/one</a> "
      "<a href=\"https://example.org/two\">https://example.org/two</a></p>";
  body["card"] = nullptr;
  timelines[0]->replace_items({mastodon_status_to_universal(body)});
  show_first_timeline();
  gui_->Show();
  // The search answers with the queried name and that user's id; any name other than the three
  // mentioned users maps to 42.
  server_.on("GET", "/api/v1/accounts/search", [](const test::RecordedRequest& r) {
    nlohmann::json user = test::fixture_body("test_account_search", "GET", "/api/v1/accounts/search")[0];
    const std::string q = r.param("q").value_or("");
    user["id"] = q == "carol" ? "43" : q == "dave" ? "44" : q == "erin" ? "45" : "42";
    user["acct"] = user["username"] = q;
    return test::FakeResponse::json(nlohmann::json::array({user}));
  });
  // User 44 is not followed, so choosing dave sends a follow request.
  server_.on("GET", "/api/v1/accounts/relationships",
             test::FakeResponse::json(nlohmann::json::array({{{"id", "44"}, {"following", false}}})));
  server_.on("POST", "/api/v1/accounts/44/follow", test::FakeResponse::json(nlohmann::json::object()));

  // Only a shown chooser with exactly this title counts.
  auto chooser_titled = [&](const std::string& title) -> ChooseGui* {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* c = dynamic_cast<ChooseGui*>(w); c && c->IsShown() && utf8(c->GetTitle()) == title) return c;
    return nullptr;
  };
  auto open_chooser_titled = [&](const std::string& title) {
    // The wait's result is not checked; if it times out, the lookup returns null and the caller's
    // assertion fails.
    pump_until([&] { return chooser_titled(title) != nullptr; });
    return chooser_titled(title);
  };

  // Follow: the post's users in the chooser; the one chosen is followed.
  gui_->on_follow_toggle();
  ChooseGui* follow = open_chooser_titled("Follow/Unfollow User");
  ASSERT_NE(follow, nullptr);
  std::vector<std::string> offered;
  for (unsigned i = 0; i < follow->chooser->GetCount(); ++i)
    offered.push_back(utf8(follow->chooser->GetString(i)));
  // The author comes first, then the mentioned users in the post's order.
  EXPECT_THAT(offered, ElementsAre("author", "carol", "dave", "erin"));
  EXPECT_EQ(utf8(follow->chooser->GetValue()), "author") << "the first entry stands in the field";
  const auto tree = test::read_accessibility_tree("Follow/Unfollow User");
  EXPECT_TRUE(test::find_accessible(tree, "push button", "OK")) << test::describe(tree);
  EXPECT_TRUE(test::find_accessible(tree, "push button", "Cancel")) << test::describe(tree);
  bool prompt_named = false;
  // The prompt must name some node other than its own label.
  for (const auto& node : tree)
    if (node.name == "Select user" && node.role != "label") prompt_named = true;
  EXPECT_TRUE(prompt_named) << "the field is named by its prompt:\n" << test::describe(tree);
  // A typed name with a leading "@" is accepted.
  follow->chooser->SetValue("@dave");
  test::click(follow->ok);
  EXPECT_THAT(server_.requests_to("POST", "/api/v1/accounts/44/follow"), ::testing::SizeIs(1));
  EXPECT_THAT(heard(), ::testing::Contains("follow"));
  ASSERT_TRUE(pump_until([&] { return chooser_titled("Follow/Unfollow User") == nullptr; }))
      << "OK closes the chooser";

  // Open URL: both links; a typed address that is no web address is refused.
  app_.prefs->set("autoOpenSingleURL", true);
  gui_->on_url();
  ChooseGui* links = open_chooser_titled("Open URL");
  ASSERT_NE(links, nullptr);
  EXPECT_EQ(links->chooser->GetCount(), 2u);
  EXPECT_EQ(utf8(links->chooser->GetString(1)), "https://example.org/two");
  speech_->clear();
  // A file address is refused and nothing is opened.
  links->chooser->SetValue("file:///etc/passwd");
  test::click(links->ok);
  EXPECT_THAT(speech_->texts(), ElementsAre("Cannot open this address"));

  // A profile chosen by its listed name opens the user viewer for that
  // record, titled after the user.
  open_chooser(account(), user_profile_request(users_of_current_item(account())));
  ChooseGui* profile = open_chooser_titled("User Profile");
  ASSERT_NE(profile, nullptr);
  // The name is given as the chooser lists it, and the viewer's title follows that user.
  profile->chooser->SetValue("erin");
  test::click(profile->ok);
  UserViewGui* viewer = nullptr;
  EXPECT_TRUE(pump_until([&] {
    for (wxWindow* w : wxTopLevelWindows)
      if (auto* v = dynamic_cast<UserViewGui*>(w); v && utf8(v->GetTitle()) == "erin's profile") viewer = v;
    return viewer != nullptr;
  }));
  if (viewer) viewer->Destroy();
  // The chooser host installed at the start is removed.
  set_chooser_host(nullptr);
}

// The stock single-choice box behind the UI port's `choose` names its list
// by the prompt, so a screen reader says what is being chosen.
TEST_F(MainWindow, TheSingleChoiceBoxNamesItsListByThePrompt) {
  start();
  std::vector<test::Accessible> tree;
  // The tree is read while the dialog is modal; OK then ends it.
  test::when_dialog_shown("Timeline Filter", [&](wxDialog& dialog) {
    tree = test::read_accessibility_tree("Timeline Filter");
    dialog.EndModal(wxID_OK);
  });
  auto chosen =
      port_->choose("Timeline Filter", "Select what to load", {"Posts and Replies (default)", "Media Only"});
  // OK with nothing changed returns 0, the first entry.
  EXPECT_EQ(chosen, 0);
  bool named = false;
  for (const auto& node : tree)
    if (node.name == "Select what to load" && node.role != "label") named = true;
  EXPECT_TRUE(named) << test::describe(tree);
}

}  // namespace
}  // namespace quelto
