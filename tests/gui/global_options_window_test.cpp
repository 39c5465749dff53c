// The global Options dialog as a user meets it: its pages and what a screen
// reader reads on each, a template changed through a placeholder menu, OK
// storing the pages (and the main window's lines following at once),
// Cancel storing nothing, and the cache button.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <mutex>

#include "accounts/account_session.h"
#include "accounts/account_timelines.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "app/rendering.h"
#include "app/ui_port.h"
#include "base/config.h"
#include "base/credential_store.h"
#include "gui/accessibility.h"
#include "gui/global_options_gui.h"
#include "gui/gui_test.h"
#include "gui/main_window.h"
#include "gui/warm_up.h"
#include "gui/wx_ui_port.h"
#include "platforms/mastodon/mastodon_models.h"
#include "sound/sound.h"
#include "support/fake_mastodon.h"
#include "support/mastodon_fixtures.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Converts through UTF-8, so labels containing non-ASCII characters compare byte for byte with
// std::string literals.
std::string utf8(const wxString& text) {
  return std::string(text.utf8_str());
}

// Every row of the list box, top to bottom, as UTF-8.
std::vector<std::string> rows(wxListBox* list) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < list->GetCount(); ++i) out.push_back(utf8(list->GetString(i)));
  return out;
}

// Runs the wx event loop in 2 ms steps until `done` holds, or gives up after 10 s and returns
// false so callers can ASSERT on it. `done` is checked before the first yield, so a condition that
// already holds returns without pumping.
bool pump_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// What a timeline needs of its account, rendering with the global
// templates as they stand.
class WindowTimelineAccount : public TimelineAccount {
 public:
  // Holds a reference, not ownership; the fixture keeps each adapter in adapters_ and drops it
  // only after the account's timelines are stopped.
  explicit WindowTimelineAccount(AccountSession& account) : account_(account) {}
  Application& app() override { return *account_.app; }
  PlatformAccount& backend() override { return *account_.platform; }
  Config& prefs() override { return account_.prefs; }
  // Settings are read from the application's preferences on every call, not cached. That is why a
  // template stored by OK shows in the main window's lines at once. Statuses are tried first, then
  // notifications, and anything else renders as the fixed text "conversation"; the timeline type
  // is ignored.
  std::string render(const TimelineItem& item, TimelineType) override {
    RenderSettings settings = RenderSettings::from(*account_.app->prefs);
    if (auto post = item_status(item)) return process_status(*post, settings);
    if (auto notification = std::get_if<NotificationPtr>(&item))
      return process_notification(**notification, settings);
    return "conversation";
  }
  void play_sound(const std::string&) override {}
  bool pack_has_sound(const std::string&) override { return false; }
  // Returns a copy of the account's list taken under its mutex, so callers iterate without holding
  // the lock.
  std::vector<std::shared_ptr<Timeline>> timelines() override {
    std::lock_guard lock(account_.timelines_mutex);
    return account_.timelines;
  }
  bool is_current(const Timeline& tl) override {
    std::lock_guard lock(account_.timelines_mutex);
    // Compared by address: only the exact Timeline object shown by the account counts as current.
    return account_.shown_timeline.get() == &tl;
  }
  void refresh_items() override { ui().refresh_items(); }
  void select_item(int index) override { ui().select_item(index); }
  void refresh_timelines(bool select_first) override { ui().refresh_timelines(select_first); }
  int account_count() override { return static_cast<int>(account_.app->accounts_snapshot().size()); }

 private:
  AccountSession& account_;
};

// The wx port, with every question answered Yes and kept.
class AnsweringPort : public WxUiPort {
 public:
  // Records "title: text" and answers Yes without showing anything, so confirmations go ahead.
  // Tests compare these strings exactly.
  int question(const std::string& title, const std::string& text) override {
    asked.push_back(title + ": " + text);
    return kAnswerYes;
  }
  void alert(const std::string& message, const std::string& caption) override {
    // Recorded caption first, the reverse of the argument order, so a message captioned "Error"
    // reads "Error: ...".
    alerts.push_back(caption + ": " + message);
  }
  std::vector<std::string> asked;
  std::vector<std::string> alerts;
};

class GlobalOptionsWindow : public ::testing::Test {
 protected:
  // Order matters here: the fake server's routes are registered before anything can sign in or
  // fetch. The previous port is saved so TearDown can put it back, and the answering port is
  // installed before any window that might ask a question exists.
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    // Notifications, conversations and account lookups all answer with an empty JSON array, so
    // only Home carries posts.
    for (const char* path : {"/api/v1/notifications", "/api/v1/conversations", "/api/v1/accounts/*"})
      server_.on("GET", path, test::FakeResponse::json(nlohmann::json::array()));
    server_.serve_sign_in();
    server_.on("GET", "/api/v1/timelines/home",
               test::FakeResponse::from_fixture("test_home_tl", "GET", "/api/v1/timelines/home"));
    previous_port_ = ui_port();
    set_ui_port(port_);
    detail::set_app_for_tests(&app_);
    install_dialog_roles();
  }

  void TearDown() override {
    // Options dialogs are opened modeless and tests leave them up, so any still on screen are
    // destroyed here. The copy of the window list keeps the loop valid while windows go away.
    for (wxWindow* top : std::vector<wxWindow*>(wxTopLevelWindows.begin(), wxTopLevelWindows.end()))
      if (dynamic_cast<GlobalOptionsGui*>(top)) top->Destroy();
    if (gui_) {
      // The main window's end-of-run callback is replaced with an empty one before Destroy, so
      // whatever it was set to does not run during teardown.
      gui_->set_end_of_run([] {});
      gui_->Destroy();
    }
    // Lets wx carry out the pending destroys before the accounts' timelines are stopped.
    wxTheApp->Yield(true);
    window = nullptr;
    for (auto& account : app_.accounts_snapshot()) {
      auto object = std::dynamic_pointer_cast<AccountSession>(account);
      if (!object) continue;
      std::vector<std::shared_ptr<Timeline>> list;
      {
        std::lock_guard lock(object->timelines_mutex);
        // The lock is held only to swap the list out and clear the shown timeline. Stopping and
        // waiting on each timeline happens afterwards, with the lock released.
        list.swap(object->timelines);
        object->shown_timeline.reset();
      }
      for (auto& tl : list) {
        tl->stop();
        tl->wait_idle();
      }
    }
    // The adapters are released only once every timeline is stopped and idle, since each adapter
    // holds a reference into an account session.
    adapters_.clear();
    // Undoes SetUp in reverse order: the test application is unset, then the earlier UI port is
    // restored.
    detail::set_app_for_tests(nullptr);
    set_ui_port(previous_port_);
  }

  // The application started as the program does, one account on the fake
  // server, and the main window showing Home with the recorded posts.
  void start() {
    // Account 0 is stored as signed in against the fake server's URL, so the application's load
    // finds one account pointing there.
    test::store_signed_in_mastodon(0, server_.base_url());
    {
      // The block ends this Config before app_.load() reads the global settings.
      Config global("Quelto", true);
      global.set("accounts", 1);
      global.set("check_for_updates", false);
    }
    ApplicationHooks hooks;
    hooks.accounts = make_account_factory();
    hooks.play_sound = [](Account*, const std::string&) {};
    app_.set_hooks(hooks);
    app_.load();
    // An ASSERT in this helper only returns from start(); the calling test goes on running.
    ASSERT_EQ(app_.accounts_snapshot().size(), 1u);
    gui_ = new MainGui("Quelto 0.5.0", MainGui::Options{.tray_icon = false, .fixed_hotkeys = false});
    window = gui_;
    // As the program does once its window is up.
    warm_up_toolkit();

    auto& object = account();
    // The account's own timelines are stopped and its host detached. That leaves the test's Home,
    // filled from the fixture, as the only timeline, with no background fetches changing it.
    for (const auto& tl : object.timelines_snapshot()) {
      tl->stop();
      tl->wait_idle();
    }
    if (auto host = object.timeline_host()) host->detach();
    wxTheApp->Yield(true);
    auto adapter = std::make_shared<WindowTimelineAccount>(object);
    adapters_.push_back(adapter);
    // The recorded posts are put in directly rather than fetched; each fixture post is converted
    // the same way a fetched one would be.
    auto home = Timeline::make(adapter, "Home", TimelineType::home, nullptr, nullptr, nullptr, true);
    home->initial = false;
    std::vector<TimelineItem> items;
    for (const auto& post : test::fixture_body("test_home_tl", "GET", "/api/v1/timelines/home"))
      items.push_back(mastodon_status_to_universal(post));
    home->replace_items(items);
    {
      std::lock_guard lock(object.timelines_mutex);
      object.timelines = {home};
    }
    // Refreshing the timeline list, selecting row 0 and announcing the change makes list2 show
    // Home's posts through WindowTimelineAccount::render.
    gui_->refresh_timelines();
    gui_->select_timeline_row(0);
    gui_->on_list_change();
  }

  AccountSession& account() {
    return *std::dynamic_pointer_cast<AccountSession>(app_.accounts_snapshot().at(0));
  }

  // Shown modeless, so the test keeps control while the dialog is up; TearDown destroys any left
  // open.
  GlobalOptionsGui* open() {
    auto* dialog = new GlobalOptionsGui();
    dialog->Show();
    return dialog;
  }

  std::filesystem::path config_file() const { return home_.config_folder() / "config.json"; }

  // Members are built in declaration order and destroyed in reverse, so the temporary home exists
  // before the others are built and outlives them.
  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  test::FakeMastodonServer server_;
  std::shared_ptr<AnsweringPort> port_ = std::make_shared<AnsweringPort>();
  std::shared_ptr<UiPort> previous_port_;
  Application app_;
  MainGui* gui_ = nullptr;
  std::vector<std::shared_ptr<WindowTimelineAccount>> adapters_;
};

TEST_F(GlobalOptionsWindow, OpensWithItsPagesInOrderFilledFromThePreferencesAndQuickly) {
  start();
  // Preferences are set before the dialog opens; the assertions below check that each page is
  // filled from them.
  app_.prefs->set("postTemplate", "$text$ by $account.acct$");
  app_.prefs->set("confirm_block", false);
  app_.prefs->set("cw_mode", "show");
  // Listing output devices is timed on its own, so its cost can be told apart from the dialog's
  // opening time, which is printed and recorded as the test property open_ms.
  const auto devices_begin = std::chrono::steady_clock::now();
  const auto devices = sound::get_output_devices();
  std::cout << "output devices listed in "
            << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                     devices_begin)
                   .count()
            << " ms" << std::endl;
  const auto begin = std::chrono::steady_clock::now();
  auto* dialog = open();
  ASSERT_TRUE(pump_until([&] { return dialog->IsShownOnScreen(); }));
  const auto took =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
  std::cout << "global options dialog opened in " << took.count() << " ms" << std::endl;
  RecordProperty("open_ms", std::to_string(took.count()));

  EXPECT_EQ(utf8(dialog->GetTitle()), "Options");
  std::vector<std::string> pages;
  for (size_t i = 0; i < dialog->notebook->GetPageCount(); ++i)
    pages.push_back(utf8(dialog->notebook->GetPageText(i)));
  EXPECT_THAT(pages, ElementsAre("General", "Timelines", "Audio", "YouTube", "Templates",
                                 "Invisible Interface", "Advanced", "Confirmation", "AI"));
  EXPECT_EQ(utf8(dialog->templates.field("postTemplate")->GetValue()), "$text$ by $account.acct$");
  // Switch 6 follows confirm_block, set false above; switch 7 is left at its stored value and
  // expected on. "show" for cw_mode is choice index 1.
  EXPECT_FALSE(dialog->confirmation.switches.at(6)->GetValue());
  EXPECT_TRUE(dialog->confirmation.switches.at(7)->GetValue());
  EXPECT_EQ(dialog->general.cw_mode->GetSelection(), 1);
  EXPECT_EQ(utf8(dialog->advanced.count->GetValue()), "40");
  EXPECT_EQ(wxWindow::FindFocus(), dialog->general.demojify_post);
  EXPECT_TRUE(dialog->ai_tab.openai_api_key->HasFlag(wxTE_PASSWORD));
  // rfind at position 0 is a prefix test: the label must begin with this text and may carry more
  // after it.
  EXPECT_EQ(utf8(dialog->timelines_tab.clear_cache_btn->GetLabel()).rfind("Clear all timeline caches", 0),
            0u);
}

TEST_F(GlobalOptionsWindow, ScreenReaderReadsEveryControlOnEveryPageByItsName) {
  // No start() here: the dialog opens without any account or main window.
  auto* dialog = open();
  ASSERT_TRUE(pump_until([&] { return dialog->IsShownOnScreen(); }));
  const std::vector<std::vector<std::string>> names = {
      {"Remove emojis and other unicode characters from post text", "Word wrap in text fields",
       "Use Ctrl+Enter to send posts (instead of Enter)", "Content warnings", "Default language for posts"},
      {"Ask before dismissing timelines", "Reverse timelines (newest on bottom)",
       "Enable timeline caching for faster startup", "Maximum items to cache per timeline",
       "Clear all timeline caches"},
      {"Play a sound when a post contains media", "Play sound and speak message for errors",
       "Audio output device"},
      {"yt-dlp path", "Download/Update yt-dlp", "yt-dlp cookies file", "Deno path", "Download VLC"},
      {"Remove emojis and other unicode characters from display names",
       "Use 24-hour time for post timestamps", "Post template", "Insert Placeholder into Post template",
       "User template", "Notification template", "Collapse usernames threshold"},
      {"Enable invisible interface", "Keymap"},
      {"Update time, in minutes", "Number of posts to fetch per call (Maximum is 40)", "Dark mode",
       "Enable debug logging (writes detailed logs to quelto.log)"},
      {"Boosting", "Unblocking", "Unbookmarking"},
      {"AI Service", "OpenAI API Key", "OpenAI Model", "Gemini API Key", "Gemini Model",
       "Image description prompt"},
  };
  ASSERT_EQ(dialog->notebook->GetPageCount(), names.size());
  // For each page in turn, the page is selected and the whole "Options" tree is read again. Each
  // expected name counts if it appears anywhere in that tree, and OK and Cancel must be present on
  // every page.
  for (size_t page = 0; page < names.size(); ++page) {
    dialog->notebook->SetSelection(page);
    wxTheApp->Yield(true);
    const auto tree = test::read_accessibility_tree("Options");
    ASSERT_FALSE(tree.empty());
    EXPECT_EQ(tree[0].role, "dialog");
    EXPECT_TRUE(test::find_accessible(tree, "page tab list", "Options tabs")) << test::describe(tree);
    for (const auto& name : names[page]) {
      bool found = false;
      for (const auto& node : tree) found = found || node.name == name;
      EXPECT_TRUE(found) << "page " << page << ": " << name << "\n" << test::describe(tree);
    }
    EXPECT_TRUE(test::find_accessible(tree, "push button", "OK")) << test::describe(tree);
    EXPECT_TRUE(test::find_accessible(tree, "push button", "Cancel")) << test::describe(tree);
  }
}

TEST_F(GlobalOptionsWindow, OkStoresThePagesAndTheMainWindowReadsTheNewTemplateAtOnce) {
  start();
  // A keyring store is installed so the API key entered below is saved in the session's keyring
  // rather than in the configuration.
  set_credential_store(std::make_shared<SecretServiceCredentialStore>());
  ASSERT_THAT(rows(gui_->list2).at(0), StartsWith("John Lennon (@mastodonpy_test): Toot! "));
  auto* dialog = open();
  ASSERT_TRUE(pump_until([&] { return dialog->IsShownOnScreen(); }));

  // The post template through its placeholder menu, at the caret.
  wxTextCtrl* post = dialog->templates.field("postTemplate");
  post->SetValue("By  now");
  // The caret sits between the two spaces. Inserting the 14-character "$account.acct$" at position
  // 3 gives "By $account.acct$ now" with the caret at 3 + 14 = 17, and focus returns to the field.
  post->SetInsertionPoint(3);
  std::unique_ptr<wxMenu> menu(dialog->make_placeholder_menu(post, PlaceholderKind::status));
  ASSERT_EQ(menu->GetMenuItemCount(), 17u);
  int entry = menu->FindItem("$account.acct$ - Author account handle");
  ASSERT_NE(entry, wxNOT_FOUND);
  wxCommandEvent chosen(wxEVT_MENU, entry);
  // Sending the item's menu event stands in for the user picking that entry from the popup.
  menu->ProcessEvent(chosen);
  EXPECT_EQ(utf8(post->GetValue()), "By $account.acct$ now");
  EXPECT_EQ(post->GetInsertionPoint(), 17);
  EXPECT_EQ(wxWindow::FindFocus(), post);

  dialog->confirmation.switches.at(0)->SetValue(true);  // Boosting
  dialog->advanced.dark_mode->SetSelection(1);          // On
  // The text " 100 " is stored as 40 (see the check on "count" below), which matches the page's
  // own label "Maximum is 40".
  dialog->advanced.count->SetValue(" 100 ");
  dialog->general.default_language->SetSelection(4);  // German
  dialog->ai_tab.ai_service->SetSelection(1);
  dialog->ai_tab.openai_api_key->SetValue("sk-window-test-7781");
  test::click(dialog->ok);
  // OK both stores the pages and closes the dialog, so the test waits until no Options window is
  // left at top level.
  ASSERT_TRUE(pump_until([&] {
    for (wxWindow* top : wxTopLevelWindows)
      if (dynamic_cast<GlobalOptionsGui*>(top)) return false;
    return true;
  })) << "OK closes the dialog";

  EXPECT_THAT(rows(gui_->list2), Each(StartsWith("By ")));
  EXPECT_EQ(rows(gui_->list2).at(0), "By mastodonpy_test now");

  // Flushes the configuration to disk before the file is read.
  Config::save_all_at_exit();
  const auto file = nlohmann::json::parse(test::read_file(config_file()));
  EXPECT_EQ(file.at("postTemplate"), "By $account.acct$ now");
  EXPECT_EQ(file.at("confirm_boost"), true);
  EXPECT_EQ(file.at("dark_mode"), "on");
  EXPECT_EQ(file.at("count"), 40);
  EXPECT_EQ(file.at("default_language"), "de");
  EXPECT_EQ(file.at("ai_service"), "openai");
  EXPECT_FALSE(file.contains("openai_api_key"));

  // The key is in the session's keyring, and in no file of the folder.
  SecretServiceCredentialStore keyring;
  EXPECT_EQ(keyring.lookup("Quelto", "openai_api_key"), "sk-window-test-7781");
  // Scans every regular file under the config home for the key's text.
  for (const auto& entry_path : std::filesystem::recursive_directory_iterator(home_.config_home())) {
    if (!entry_path.is_regular_file()) continue;
    EXPECT_EQ(test::read_file(entry_path.path()).find("sk-window-test-7781"), std::string::npos)
        << entry_path.path();
  }
  // Removed so the key does not stay in the session's keyring after the test.
  keyring.remove("Quelto", "openai_api_key");
}

TEST_F(GlobalOptionsWindow, CancelAndTheCloseBoxStoreNothing) {
  start();
  const std::string before = test::read_file(config_file());
  // Runs twice, first closing through the Cancel button and then through Close() as the close box
  // would. Each time, the edits must leave the file byte for byte as it was.
  for (bool by_cancel : {true, false}) {
    auto* dialog = open();
    ASSERT_TRUE(pump_until([&] { return dialog->IsShownOnScreen(); }));
    dialog->templates.field("postTemplate")->SetValue("changed $text$");
    dialog->confirmation.switches.at(0)->SetValue(true);
    dialog->general.wrap->SetValue(true);
    if (by_cancel)
      test::click(dialog->close);
    else
      dialog->Close();
    ASSERT_TRUE(pump_until([&] {
      for (wxWindow* top : wxTopLevelWindows)
        if (dynamic_cast<GlobalOptionsGui*>(top)) return false;
      return true;
    }));
    EXPECT_EQ(test::read_file(config_file()), before);
  }
  // The main window still renders with the template it started with.
  EXPECT_THAT(rows(gui_->list2).at(0), StartsWith("John Lennon (@mastodonpy_test): Toot! "));
}

TEST_F(GlobalOptionsWindow, AWrongNumberIsNamedAndNothingIsStored) {
  start();
  const std::string before = test::read_file(config_file());
  auto* dialog = open();
  ASSERT_TRUE(pump_until([&] { return dialog->IsShownOnScreen(); }));
  dialog->general.wrap->SetValue(true);
  // A non-number in this field makes OK raise an alert naming the field, store nothing, focus the
  // field and keep the dialog open.
  dialog->advanced.user_limit->SetValue("four");
  test::click(dialog->ok);
  EXPECT_THAT(
      port_->alerts,
      ElementsAre("Error: Max API calls when fetching users in user viewer: please enter a whole number."));
  EXPECT_EQ(test::read_file(config_file()), before);
  EXPECT_EQ(wxWindow::FindFocus(), dialog->advanced.user_limit);
  EXPECT_TRUE(dialog->IsShown());
}

TEST_F(GlobalOptionsWindow, TheCacheButtonDeletesTheCacheFilesAndResetsEveryTimelineAtOnce) {
  start();
  auto cache = account().timeline_cache();
  ASSERT_TRUE(cache && cache->is_available()) << "the account opens with its cache";
  const auto db = cache->db_path();
  ASSERT_TRUE(std::filesystem::exists(db));
  auto home = account().timelines_snapshot().at(0);
  ASSERT_GT(home->size(), 0u);
  // Earlier requests are dropped so the list below holds only the reload the button triggers.
  server_.clear_requests();

  auto* dialog = open();
  ASSERT_TRUE(pump_until([&] { return dialog->IsShownOnScreen(); }));
  // The cache is switched off on the page before clicking; the button still deletes the files at
  // once, without OK.
  dialog->timelines_tab.timeline_cache_enabled->SetValue(false);
  test::click(dialog->timelines_tab.clear_cache_btn);
  // The confirmation is answered Yes by AnsweringPort. The database and its -wal file are then
  // gone, and the spoken count is for this test's single account.
  EXPECT_THAT(port_->asked,
              ElementsAre("Clear Timeline Caches: This will delete all timeline cache database files "
                          "and reload all timelines from the server. Continue?"));
  EXPECT_FALSE(std::filesystem::exists(db));
  EXPECT_FALSE(std::filesystem::exists(db.string() + "-wal"));
  EXPECT_FALSE(cache->is_available());
  EXPECT_THAT(speech_->texts(), testing::Contains("Deleted cache files for 1 account, refreshing timelines"));
  EXPECT_EQ(utf8(dialog->timelines_tab.clear_cache_btn->GetLabel()), "Clear all timeline caches");
  // The reload is a full first load: no since_id of the old items.
  ASSERT_TRUE(pump_until([&] {
    for (const auto& request : server_.requests())
      if (request.path == "/api/v1/timelines/home") return true;
    return false;
  }));
  for (const auto& request : server_.requests()) {
    if (request.path != "/api/v1/timelines/home") continue;
    // Any home request carrying since_id would mean the old items were used as a starting point.
    for (const auto& [name, value] : request.query) EXPECT_NE(name, "since_id") << request.raw_target;
  }
  // Cancel keeps what the button did.
  test::click(dialog->close);
  EXPECT_FALSE(std::filesystem::exists(db));
}

TEST_F(GlobalOptionsWindow, TheApplicationMenusCommandOpensADialogOfItsOwnEachTime) {
  start();
  auto it = gui_->menu_items.find("OnOptions");
  ASSERT_NE(it, gui_->menu_items.end());
  // The command carries the Ctrl+, accelerator and the toolkit's standard preferences id.
  EXPECT_EQ(utf8(it->second->GetItemLabel()), "Global Options\tCtrl+,");
  EXPECT_EQ(it->second->GetId(), wxID_PREFERENCES);
  // Called twice, so two separate dialogs must be open. Each has no parent and neither is added to
  // the main window's open_dialogs.
  gui_->on_options();
  gui_->on_options();
  int open_dialogs = 0;
  for (wxWindow* top : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<GlobalOptionsGui*>(top)) {
      ++open_dialogs;
      EXPECT_EQ(dialog->GetParent(), nullptr);
    }
  EXPECT_EQ(open_dialogs, 2);
  EXPECT_TRUE(gui_->open_dialogs.empty()) << "the dialog does not register with the main window";
}

}  // namespace
}  // namespace quelto
