// The timeline tools on a Bluesky account signed in to the local AT
// Protocol network, as a screen-reader user meets them: each window opened
// from the main window, its rows, enabled buttons and accessible names read
// over AT-SPI, what it changes in the Timelines list and on the PDS, and
// what a restarted program (a new account object on the same folder) shows.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "accounts/timeline_filter.h"
#include "app/application.h"
#include "base/config.h"
#include "gui/explore_gui.h"
#include "gui/gui_test.h"
#include "gui/main_menus.h"
#include "gui/main_window.h"
#include "gui/search_gui.h"
#include "gui/timeline_custom_gui.h"
#include "gui/timeline_filter_gui.h"
#include "gui/timeline_hidden_gui.h"
#include "gui/user_view_gui.h"
#include "gui/wx_ui_port.h"
#include "platforms/bluesky/xrpc.h"
#include "support/atproto_network.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::StartsWith;

// Converts a wxString to a std::string in UTF-8, so rows compare with the UTF-8 names used in the
// tests.
std::string utf8(const wxString& text) {
  return std::string(text.utf8_str());
}

// Reads every row of a list box, top to bottom, as UTF-8.
std::vector<std::string> rows(wxListBox* list) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < list->GetCount(); ++i) out.push_back(utf8(list->GetString(i)));
  return out;
}

// True when some row matches exactly; whole rows are compared, not prefixes.
bool has_row(wxListBox* list, const std::string& row) {
  const auto all = rows(list);
  return std::find(all.begin(), all.end(), row) != all.end();
}

// Polls done, letting the wx event loop run between checks so that async results, window creation
// and deletion get handled. It sleeps 5 ms per round and returns false once the deadline has
// passed with done still false; with the default, that is after about 45 s.
bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(45)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// First top-level window of type Window that is shown, not already being deleted and titled
// exactly title; null if there is none. Skipping windows being deleted lets wait_gone succeed as
// soon as Destroy was called.
template <class Window>
Window* open_window(const std::string& title) {
  for (wxWindow* top : wxTopLevelWindows)
    if (auto* found = dynamic_cast<Window*>(top);
        found && !found->IsBeingDeleted() && found->IsShown() && utf8(found->GetTitle()) == title)
      return found;
  return nullptr;
}

// Returns null when no such window appears before pump_until's limit, so callers assert on the
// result.
template <class Window>
Window* wait_window(const std::string& title) {
  Window* found = nullptr;
  pump_until([&] { return (found = open_window<Window>(title)) != nullptr; });
  return found;
}

// True once no shown, live window of that type and title is left.
template <class Window>
bool wait_gone(const std::string& title) {
  return pump_until([&] { return open_window<Window>(title) == nullptr; });
}

// Each role and name pair must name some node of the tree. A miss reports the pair and prints the
// whole tree.
void expect_named(const std::vector<test::Accessible>& tree,
                  const std::vector<std::pair<std::string, std::string>>& expected) {
  for (const auto& [role, name] : expected)
    EXPECT_TRUE(test::find_accessible(tree, role, name)) << role << ": " << name << "\n"
                                                         << test::describe(tree);
}

// A 1 by 1 PNG.
std::string dot_png() {
  static const unsigned char kPng[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d,
                                       0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01,
                                       0x08, 0x06, 0x00, 0x00, 0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00,
                                       0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0xda, 0x63, 0xfc, 0xcf, 0xc0, 0x50,
                                       0x0f, 0x00, 0x04, 0x85, 0x01, 0x80, 0x84, 0xa9, 0x8c, 0x21, 0x00, 0x00,
                                       0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  // The length is passed explicitly, so the zero bytes in the data are kept rather than ending the
  // string.
  return std::string(reinterpret_cast<const char*>(kPng), sizeof kPng);
}

// The part of a test user's handle that tells this run's users apart.
std::string tag_of(const test::TestUser& user) {
  // Takes the text between the first '-' and the first '.'. For example, "tools-ab12.test" gives
  // "ab12".
  const auto dash = user.handle.find('-');
  const auto dot = user.handle.find('.');
  return user.handle.substr(dash + 1, dot - dash - 1);
}

// Fixture over the local AT Protocol network. AtprotoTest supplies pds_ and may skip the test.
// Each test gets a started GUI, a WxUiPort in place of the previous UI port, a new "tools" user
// and a client signed in as that user, which sets up server data directly.
class BlueskyTools : public test::AtprotoTest {
 protected:
  // An early return leaves previous_port_ null, which tells TearDown that there is nothing to stop
  // or restore.
  void SetUp() override {
    test::AtprotoTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(test::start_gui());
    previous_port_ = ui_port();
    set_ui_port(port_);
    user_ = test::create_test_user(pds_, "tools");
    client_ = test::sign_in(pds_, user_);
  }

  // Stops the program and restores the UI port only when SetUp got as far as swapping the port.
  void TearDown() override {
    if (previous_port_) {
      stop();
      set_ui_port(previous_port_);
    }
  }

  // The program's start on the account's folder: the main window over the
  // account, every first load done and Home shown.
  void start(const std::string& service = "") {
    {
      // The block ends both Config objects before the Application is created and loads the folder.
      Config prefs("Quelto/account0", true);
      prefs.set("platform_type", "bluesky");
      prefs.set("bluesky_handle", user_.handle);
      prefs.set("bluesky_password", user_.password);
      // An empty service means the PDS itself; the Discover test passes a proxy's URL instead.
      prefs.set("bluesky_service", service.empty() ? pds_ : service);
      Config global("Quelto", true);
      global.set("accounts", 1);
      global.set("check_for_updates", false);
    }
    // A new Application on each start, registered as the app for tests, so account() and the GUI
    // see the new one.
    app_ = std::make_unique<Application>();
    detail::set_app_for_tests(app_.get());
    ApplicationHooks hooks;
    hooks.accounts = make_account_factory();
    // Records each sound played. sounds_mutex_ guards sounds_ in case calls arrive from other
    // threads.
    hooks.play_sound = [this](Account*, const std::string& sound) {
      std::lock_guard lock(sounds_mutex_);
      sounds_.push_back(sound);
    };
    app_->set_hooks(hooks);
    app_->load();
    // The folder written above must yield exactly one account, or account() would read the wrong
    // one.
    ASSERT_EQ(app_->accounts_snapshot().size(), 1u);
    // No tray icon and no fixed hotkeys. `window` is pointed at the same main window.
    gui_ = new MainGui("Quelto 0.5.0", MainGui::Options{.tray_icon = false, .fixed_hotkeys = false});
    window = gui_;
    gui_->Show();
    ASSERT_TRUE(settled());
    // Rebuilds the Timelines list, selects its first row and runs the change handler by hand,
    // since selecting a row in code does not fire it.
    gui_->refresh_timelines();
    gui_->select_timeline_row(0);
    gui_->on_list_change();
  }

  // True once no timeline of the account is initial or loading; false if that does not happen
  // within pump_until's limit.
  bool settled() {
    return pump_until([&] {
      for (const auto& tl : account().timelines_snapshot())
        if (tl->is_initial() || tl->is_loading()) return false;
      return true;
    });
  }

  // The program's end: every window closed, the account's threads stopped.
  void stop() {
    // Other top-level windows are destroyed first, so that the main window goes last.
    for (wxWindow* top : wxTopLevelWindows)
      if (top != gui_ && !top->IsBeingDeleted()) top->Destroy();
    if (gui_) {
      // Replaces the main window's end-of-run action with one that does nothing. The window is
      // destroyed only if it is not already exiting.
      gui_->set_end_of_run([] {});
      if (!gui_->exiting()) gui_->Destroy();
      gui_ = nullptr;
    }
    // Lets wx carry out the pending deletions before the account sessions are shut down.
    wxTheApp->Yield(true);
    window = nullptr;
    // Shuts down each account that is an AccountSession, stopping its threads before the
    // Application is set aside.
    if (app_)
      for (auto& account : app_->accounts_snapshot())
        if (auto object = std::dynamic_pointer_cast<AccountSession>(account)) object->shutdown();
    detail::set_app_for_tests(nullptr);
    // app_ is left null, so the next start makes a new Application.
    keep_apps_.push_back(std::move(app_));
  }

  // A stop then a start on the same folder: a new Application and account object read what the old
  // ones stored.
  void restart(const std::string& service = "") {
    stop();
    start(service);
  }

  AccountSession& account() {
    // The first account as an AccountSession. at(0) throws when there are no accounts.
    return *std::dynamic_pointer_cast<AccountSession>(app_->accounts_snapshot().at(0));
  }
  std::shared_ptr<Timeline> timeline_named(const std::string& name) {
    // The first timeline with that exact name, or null.
    for (const auto& tl : account().timelines_snapshot())
      if (tl->name == name) return tl;
    return nullptr;
  }
  std::vector<std::string> timeline_rows() { return rows(gui_->list); }
  std::string selected_timeline() { return utf8(gui_->list->GetStringSelection()); }

  // A feed generator record of the user's, as the App View lists it; its
  // display name is unique to this test.
  std::string publish_feed(const std::string& word) {
    // The run's tag makes the name unique, e.g. "Otters ab12".
    const std::string name = word + " " + tag_of(user_);
    // Creates the generator record on the PDS. Each call overwrites feed_uri_, so it holds the
    // last feed published.
    feed_uri_ = client_
                    ->create_record(user_.did, "app.bsky.feed.generator",
                                    {{"$type", "app.bsky.feed.generator"},
                                     {"did", "did:web:feeds.test"},
                                     {"displayName", name},
                                     {"description", "Posts about " + word},
                                     {"createdAt", bluesky::now_iso_utc()}})
                    .uri;
    // Waits until the App View's popular feed search for this name returns at least one feed, so
    // the program can find it.
    EXPECT_TRUE(test::wait_until([&] {
      auto found = client_->query("app.bsky.unspecced.getPopularFeedGenerators", {{"query", name}});
      return found.contains("feeds") && !found["feeds"].empty();
    })) << "the App View did not index the feed";
    return name;
  }

  // Posts of the user's own, read back from their Home once indexed.
  void post_text_and_image(const std::string& text, const std::string& with_image) {
    // The text post goes first and the image post second, which makes the image post the newest
    // and the first row in Home. The uploaded blob is what the image embed refers to.
    client_->send_post(text);
    const nlohmann::json blob = client_->upload_blob(dot_png(), "image/png");
    client_->send_post(
        with_image, nullptr,
        {{"$type", "app.bsky.embed.images"}, {"images", {{{"image", blob}, {"alt", "a dot"}}}}});
    // Waits until the user's own timeline, read from the App View, holds at least two posts.
    ASSERT_TRUE(test::wait_until([&] {
      auto feed = client_->query("app.bsky.feed.getTimeline", {{"limit", "10"}});
      return feed.contains("feed") && feed["feed"].size() >= 2;
    })) << "the App View did not index the posts";
  }

  // Runs a menu table command as its menu item does.
  void menu_command(const std::string& handler) {
    // Builds the menu event with the id of the item registered for handler and sends it to the
    // main window, as choosing the item would.
    wxCommandEvent event(wxEVT_MENU, gui_->menu_items.at(handler)->GetId());
    gui_->ProcessWindowEvent(event);
  }
  // Presses the command's accelerator on the keyboard, the posts' list
  // focused.
  void press_keys_of(const std::string& handler) {
    // Looks up the command's accelerator in the menu table; when several entries have the handler,
    // the last one wins. The test stops when none has one.
    std::string accelerator;
    for (const auto& menu : main_menus())
      for (const auto& entry : menu.items)
        if (entry.handler == handler) accelerator = entry.accelerator;
    ASSERT_FALSE(accelerator.empty()) << handler;
    wxAcceleratorEntry keys;
    ASSERT_TRUE(keys.FromString(wxString::FromUTF8(accelerator)));
    // The main window must be active and the posts' list focused before the keys are sent, or the
    // simulated keys would go elsewhere.
    gui_->Raise();
    gui_->list2->SetFocus();
    ASSERT_TRUE(pump_until([&] { return gui_->IsActive() && wxWindow::FindFocus() == gui_->list2; }));
    // Maps the accelerator's Ctrl, Shift and Alt flags to the simulator's modifiers; other flags
    // are dropped.
    int modifiers = wxMOD_NONE;
    if (keys.GetFlags() & wxACCEL_CTRL) modifiers |= wxMOD_CONTROL;
    if (keys.GetFlags() & wxACCEL_SHIFT) modifiers |= wxMOD_SHIFT;
    if (keys.GetFlags() & wxACCEL_ALT) modifiers |= wxMOD_ALT;
    wxUIActionSimulator simulator;
    simulator.Char(keys.GetKeyCode(), modifiers);
  }

  // Applies the filter window's choice to the shown timeline: `change`
  // sets the boxes, then Apply (or Clear Filter).
  void filter_shown(const std::function<void(TimelineFilterDialog&)>& change, bool clear = false) {
    // The callback is registered before the filter window is opened. shown proves that the window
    // appeared and change ran.
    bool shown = false;
    test::when_dialog_shown("Filter Timeline", [&](wxDialog& dialog) {
      shown = true;
      auto& filter = static_cast<TimelineFilterDialog&>(dialog);
      change(filter);
      test::click(clear ? filter.clear_btn : filter.apply_btn);
    });
    gui_->on_filter_timeline();
    EXPECT_TRUE(shown);
  }

  // The temporary home holding the Quelto folders that start writes and reads.
  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  // Installed as the UI port for the test's length; the previous port is restored in TearDown.
  std::shared_ptr<WxUiPort> port_ = std::make_shared<WxUiPort>();
  std::shared_ptr<UiPort> previous_port_;
  std::unique_ptr<Application> app_;
  std::vector<std::unique_ptr<Application>> keep_apps_;  // a stopped program's, kept to the end
  MainGui* gui_ = nullptr;
  // Guards sounds_, which the play_sound hook fills.
  std::mutex sounds_mutex_;
  std::vector<std::string> sounds_;
  test::TestUser user_;
  std::shared_ptr<bluesky::XrpcClient> client_;
  // URI of the last generator record published, compared with what Add records.
  std::string feed_uri_;
};

// Likes and the saved feeds first; a search lists the feeds found, and
// Add puts the chosen one in the Timelines list and records it.
TEST_F(BlueskyTools, CustomTimelinesListsLikesAndSavedFeedsAndAddsAFeedFoundBySearch) {
  // The saved-feed preference refers to the feed's URI, so it is published first.
  const std::string feed = publish_feed("Otters");
  // The feed saved in the user's preferences: listed after Likes.
  client_->procedure(
      "app.bsky.actor.putPreferences",
      {{"preferences",
        {{{"$type", "app.bsky.actor.defs#savedFeedsPrefV2"},
          {"items", {{{"id", "otters"}, {"type", "feed"}, {"value", feed_uri_}, {"pinned", true}}}}}}}});
  // Started after the preference is stored, so that the first listing includes the saved feed.
  start();
  // Feed rows read "<display name> by @<creator handle>".
  const std::string saved_row = feed + " by @" + user_.handle;
  gui_->on_custom_timelines();
  auto* dialog = wait_window<CustomTimelinesDialog>("Add Custom Timeline");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(wxWindow::FindFocus(), dialog->search_text);
  // Rows load asynchronously: wait until Likes and the saved feed are both there.
  ASSERT_TRUE(pump_until([&] { return dialog->list->GetCount() == 2; }))
      << testing::PrintToString(rows(dialog->list));
  EXPECT_THAT(rows(dialog->list), ElementsAre("Likes", saved_row));
  EXPECT_EQ(dialog->list->GetSelection(), 0);
  EXPECT_TRUE(dialog->add_btn->IsEnabled());
  EXPECT_TRUE(dialog->search_btn->IsEnabled());
  const auto tree = test::read_accessibility_tree("Add Custom Timeline");
  expect_named(tree, {{"label", "Search feeds (leave empty for your saved feeds):"},
                      {"label", "Available Feeds:"},
                      {"push button", "Search"},
                      {"push button", "Add"},
                      {"push button", "Cancel"}});
  // The list itself must carry the accessible name "Available Feeds", not just its label.
  EXPECT_TRUE(std::any_of(tree.begin(), tree.end(), [](const test::Accessible& node) {
    return node.name == "Available Feeds" && node.role != "label";
  })) << test::describe(tree);

  // A search finds the other feed only.
  const std::string found = publish_feed("Badgers");
  // The blanks around the name must not keep the search from finding the feed.
  dialog->search_text->ChangeValue("  " + found + " ");
  test::click(dialog->search_btn);
  ASSERT_TRUE(pump_until([&] { return has_row(dialog->list, found + " by @" + user_.handle); }));
  EXPECT_THAT(rows(dialog->list), ElementsAre(found + " by @" + user_.handle));
  EXPECT_EQ(dialog->list->GetSelection(), 0);
  test::click(dialog->add_btn);
  ASSERT_TRUE(wait_gone<CustomTimelinesDialog>("Add Custom Timeline"));
  // Add closes the dialog, adds the feed at the end of the Timelines list and selects it.
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == found; }));
  EXPECT_EQ(timeline_rows().back(), found);
  // custom_timelines holds one entry, with the feed's URI as id and its display name as name.
  const auto recorded = account().prefs.at("custom_timelines");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].value("id", ""), feed_uri_);
  EXPECT_EQ(recorded[0].value("name", ""), found);

  // A search of blanks loads the saved feeds again; Likes added.
  gui_->on_custom_timelines();
  dialog = wait_window<CustomTimelinesDialog>("Add Custom Timeline");
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(pump_until([&] { return dialog->list->GetCount() == 2; }));
  // A search of blanks alone acts as an empty search and brings back Likes and the saved feed.
  dialog->search_text->ChangeValue("   ");
  test::click(dialog->search_btn);
  ASSERT_TRUE(pump_until([&] { return rows(dialog->list) == std::vector<std::string>{"Likes", saved_row}; }));
  dialog->list->SetSelection(0);
  test::click(dialog->add_btn);
  ASSERT_TRUE(wait_gone<CustomTimelinesDialog>("Add Custom Timeline"));
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == "Likes"; }));
  // Likes becomes a timeline of type favourites.
  EXPECT_EQ(timeline_named("Likes")->type, TimelineType::favourites);
}

// Home filtered to posts with media; after a restart the filter still
// holds, and Clear Filter brings every post back.
TEST_F(BlueskyTools, AFilterOnHomeShowsPostsWithMediaAndSurvivesARestart) {
  // The tag makes both texts unique to this run.
  post_text_and_image("words only " + tag_of(user_), "a dot " + tag_of(user_));
  start();
  // list2 is the posts list; both posts must be loaded before the filter is applied.
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetCount() >= 2; }));
  const auto all_rows = rows(gui_->list2);
  // The image post is newest, so it is the first row.
  ASSERT_THAT(all_rows[0], StartsWith(user_.handle + " (@" + user_.handle + "): a dot"));
  std::vector<test::Accessible> tree;
  // The tree is read while the window is open. All four boxes start checked; clearing no_media
  // leaves only posts with media.
  filter_shown([&](TimelineFilterDialog& dialog) {
    tree = test::read_accessibility_tree("Filter Timeline");
    EXPECT_EQ(wxWindow::FindFocus(), dialog.original);
    for (wxCheckBox* box : {dialog.original, dialog.replies, dialog.media, dialog.no_media})
      EXPECT_TRUE(box->GetValue());
    dialog.no_media->SetValue(false);
  });
  expect_named(tree, {{"label", "Check the types of posts you want to show:"},
                      {"check box", "Original posts (not replies or boosts)"},
                      {"check box", "Boosts/Reposts"},
                      {"check box", "Posts with media"},
                      {"check box", "Posts without media"},
                      {"push button", "Apply"},
                      {"push button", "Clear Filter"},
                      {"push button", "Cancel"}});
  // Only the image post is left, and the filter is stored under "home".
  EXPECT_THAT(rows(gui_->list2), ElementsAre(all_rows[0]));
  EXPECT_TRUE(account().prefs.at("saved_filters").contains("home"));

  restart();
  ASSERT_TRUE(pump_until([&] { return gui_->list2->GetCount() >= 1; }));
  EXPECT_THAT(rows(gui_->list2), ElementsAre(all_rows[0])) << "the filter holds after the restart";
  auto home = account().get_timeline_by_type(TimelineType::home);
  // The restarted account has read the stored filter: settings present, no_media off.
  ASSERT_TRUE(home->filter_settings());
  EXPECT_FALSE(home->filter_settings()->no_media);
  bool showed_filter = false;
  // With clear true, Clear Filter is pressed. The callback first records whether the window showed
  // the stored state: media on, no_media off.
  filter_shown(
      [&](TimelineFilterDialog& dialog) {
        showed_filter = dialog.media->GetValue() && !dialog.no_media->GetValue();
      },
      true);
  EXPECT_TRUE(showed_filter);
  // Every post is back in its first order, and the stored filter is removed.
  EXPECT_EQ(rows(gui_->list2), all_rows);
  EXPECT_FALSE(account().prefs.at("saved_filters").contains("home"));
}

// Post search opens a search timeline holding the post found; user search
// lists the user, whose timeline opens from the list.
TEST_F(BlueskyTools, SearchFindsPostsAndUsersAndTheUsersTimelineOpens) {
  // A word unique to this run, so that only this post matches.
  const std::string word = "quokka" + tag_of(user_);
  client_->send_post("a post about " + word);
  // Waits until the App View's post search finds it, before the program searches.
  ASSERT_TRUE(test::wait_until([&] {
    auto found = client_->query("app.bsky.feed.searchPosts", {{"q", word}});
    return found.contains("posts") && !found["posts"].empty();
  })) << "the App View did not index the post";
  start();
  gui_->on_search();
  auto* dialog = wait_window<SearchGui>("Search");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(wxWindow::FindFocus(), dialog->text);
  expect_named(test::read_accessibility_tree("Search"),
               {{"label", "Search text"}, {"push button", "Search"}, {"push button", "Cancel"}});
  dialog->text->ChangeValue(word);
  test::click(dialog->search_btn);
  ASSERT_TRUE(wait_gone<SearchGui>("Search"));
  // A post search opens a timeline named "<text> Search" and selects it.
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == word + " Search"; }));
  auto search = timeline_named(word + " Search");
  // The search timeline loads asynchronously; it must finish with at least one post.
  ASSERT_TRUE(
      pump_until([&] { return !search->is_initial() && !search->is_loading() && search->size() > 0; }));
  EXPECT_EQ(item_status(search->items_snapshot().front())->text, "a post about " + word);
  // search_timelines holds just this search's text.
  EXPECT_EQ(account().prefs.at("search_timelines"), ojson::array({word}));

  // User search uses the same window, titled "Search".
  gui_->on_user_search();
  dialog = wait_window<SearchGui>("Search");
  ASSERT_NE(dialog, nullptr);
  dialog->text->ChangeValue(user_.handle);
  test::click(dialog->search_btn);
  ASSERT_TRUE(wait_gone<SearchGui>("Search"));
  // Results open in a window titled "User search for <text>".
  auto* found = wait_window<UserViewGui>("User search for " + user_.handle);
  ASSERT_NE(found, nullptr);
  ASSERT_GE(found->list->GetCount(), 1u);
  EXPECT_THAT(utf8(found->list->GetString(0)), StartsWith(user_.handle + " (@" + user_.handle + ")"));
  found->list->SetSelection(0);
  // The timeline button is enabled once a user row is selected.
  EXPECT_TRUE(found->timeline->IsEnabled());
  test::click(found->timeline);
  const std::string user_timeline = user_.handle + "'s Timeline";
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == user_timeline; }));
  // user_timelines holds just this handle.
  EXPECT_EQ(account().prefs.at("user_timelines"), ojson::array({user_.handle}));
}

// Hidden timelines: the hidden ones listed; Unhide brings each back.
TEST_F(BlueskyTools, HiddenTimelinesListsTheHiddenOnesAndUnhideBringsThemBack) {
  start();
  const auto all = timeline_rows();
  ASSERT_THAT(all, Contains("Mentions"));
  ASSERT_THAT(all, Contains("Notifications"));
  // Both hidden before the hidden window is opened; the list is rebuilt to drop them.
  timeline_named("Mentions")->hide_tl();
  timeline_named("Notifications")->hide_tl();
  gui_->refresh_timelines();
  ASSERT_TRUE(pump_until([&] { return !has_row(gui_->list, "Mentions"); }));
  gui_->on_manage_hide();
  auto* dialog = wait_window<HiddenTimelinesGui>("Hidden timelines");
  ASSERT_NE(dialog, nullptr);
  // The dialog lists Notifications first, though Mentions was hidden first, and selects the first
  // row.
  EXPECT_THAT(rows(dialog->list), ElementsAre("Notifications", "Mentions"));
  EXPECT_EQ(dialog->list->GetSelection(), 0);
  expect_named(test::read_accessibility_tree("Hidden timelines"),
               {{"label", "Timelines"}, {"push button", "Unhide"}, {"push button", "Cancel"}});
  // Row 1 is Mentions. Unhide removes it from the dialog at once and returns it to the main list,
  // while Notifications stays hidden.
  dialog->list->SetSelection(1);
  test::click(dialog->unhide_btn);
  EXPECT_THAT(rows(dialog->list), ElementsAre("Notifications"));
  ASSERT_TRUE(pump_until([&] { return has_row(gui_->list, "Mentions"); }));
  EXPECT_FALSE(has_row(gui_->list, "Notifications"));
  test::click(dialog->cancel_btn);
  ASSERT_TRUE(wait_gone<HiddenTimelinesGui>("Hidden timelines"));
}

// Discover: the network's suggested users and feeds (the local App View
// holds no suggestions of its own, so the proxy answers them with the App
// View's own views of a real user and feed); Follow follows on the PDS and
// Open Timeline opens the feed.
TEST_F(BlueskyTools, DiscoverListsSuggestedUsersAndFeedsAndFollowAndOpenTimelineWork) {
  // The user and feed whose App View views the proxy will return as suggestions.
  auto other = test::create_test_user(pds_, "suggested");
  const std::string feed = publish_feed("Herons");
  // getProfile throws until the App View knows the user; an exception counts as not yet.
  ASSERT_TRUE(test::wait_until([&] {
    try {
      client_->query("app.bsky.actor.getProfile", {{"actor", other.did}});
      return true;
    } catch (const std::exception&) {
      return false;
    }
  }));
  const nlohmann::json profile =
      client_->query("app.bsky.actor.getProfiles", {{"actors", other.did}})["profiles"][0];
  const nlohmann::json generator =
      client_->query("app.bsky.feed.getFeedGenerators", {{"feeds", feed_uri_}})["feeds"][0];
  // The hook answers only the two suggestion calls with the views read above. Returning nullopt
  // leaves every other call to the proxy's default handling.
  test::XrpcProxy proxy(pds_);
  proxy.set_hook([&](const test::XrpcProxy::Seen& seen) -> std::optional<test::XrpcProxy::Answer> {
    if (seen.nsid == "app.bsky.actor.getSuggestions")
      return test::XrpcProxy::Answer{200, nlohmann::json{{"actors", {profile}}}.dump()};
    if (seen.nsid == "app.bsky.feed.getSuggestedFeeds")
      return test::XrpcProxy::Answer{200, nlohmann::json{{"feeds", {generator}}}.dump()};
    return std::nullopt;
  });
  // The account's service is the proxy, so its calls go through the hook.
  start(proxy.url());
  gui_->on_explore();
  auto* dialog = wait_window<ExploreDialog>("Discover");
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(wxWindow::FindFocus(), dialog->category);
  // Results load asynchronously; wait for the load to end before reading them.
  ASSERT_TRUE(pump_until([&] { return !dialog->loading(); }));
  EXPECT_EQ(utf8(dialog->category->GetStringSelection()), "Suggested Users");
  ASSERT_EQ(dialog->results->GetCount(), 1u);
  EXPECT_THAT(utf8(dialog->results->GetString(0)), StartsWith(other.handle + " (@" + other.handle + ")"));
  EXPECT_EQ(dialog->results->GetSelection(), 0);
  EXPECT_TRUE(dialog->view_btn->IsEnabled());
  EXPECT_TRUE(dialog->follow_btn->IsEnabled());
  EXPECT_TRUE(dialog->timeline_btn->IsEnabled());
  // For a suggested user, every button but Open in Browser is enabled.
  EXPECT_FALSE(dialog->browser_btn->IsEnabled());
  expect_named(test::read_accessibility_tree("Discover"), {{"label", "Category"},
                                                           {"label", "Results"},
                                                           {"push button", "View"},
                                                           {"push button", "Follow"},
                                                           {"push button", "Open Timeline"},
                                                           {"push button", "Open in Browser"},
                                                           {"push button", "Refresh"},
                                                           {"push button", "Close"}});
  test::click(dialog->follow_btn);
  // The follow is checked on the server: the profile's viewer state must gain "following".
  ASSERT_TRUE(test::wait_until([&] {
    return client_->query("app.bsky.actor.getProfile", {{"actor", other.did}})
        .value("viewer", nlohmann::json::object())
        .contains("following");
  })) << "the PDS holds no follow";

  // Suggested feeds: only Open Timeline, which opens the feed and closes.
  dialog->category->SetSelection(1);
  // SetSelection in code does not fire the choice event, so the category is loaded directly.
  dialog->load_category(1);
  ASSERT_TRUE(pump_until([&] { return !dialog->loading(); }));
  ASSERT_EQ(dialog->results->GetCount(), 1u);
  EXPECT_THAT(utf8(dialog->results->GetString(0)), StartsWith(feed));
  EXPECT_FALSE(dialog->view_btn->IsEnabled());
  EXPECT_FALSE(dialog->follow_btn->IsEnabled());
  EXPECT_TRUE(dialog->timeline_btn->IsEnabled());
  EXPECT_FALSE(dialog->browser_btn->IsEnabled());
  // Open Timeline closes Discover and selects the feed's timeline.
  test::click(dialog->timeline_btn);
  ASSERT_TRUE(wait_gone<ExploreDialog>("Discover"));
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == feed; }));
}

// The round on Bluesky: each window opened from its keys and its menu
// item, a feed found by a search, a user found by a search and their
// timeline, a timeline brought back; all of it in the Timelines list after
// a restart.
TEST_F(BlueskyTools, EveryToolOpensFromItsKeysAndMenuAndItsChangesSurviveARestart) {
  const std::string feed = publish_feed("Voles");
  start();
  // Mentions hidden first, so the hidden window has something to bring back later.
  timeline_named("Mentions")->hide_tl();
  gui_->refresh_timelines();
  ASSERT_TRUE(pump_until([&] { return !has_row(gui_->list, "Mentions"); }));

  // A feed found by a search, from the keys.
  press_keys_of("OnCustomTimelines");
  auto* custom = wait_window<CustomTimelinesDialog>("Add Custom Timeline");
  ASSERT_NE(custom, nullptr);
  custom->search_text->ChangeValue(feed);
  test::click(custom->search_btn);
  ASSERT_TRUE(pump_until([&] { return has_row(custom->list, feed + " by @" + user_.handle); }));
  test::click(custom->add_btn);
  // The feed was added from the search results and selected.
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == feed; }));
  // Likes, from the menu.
  menu_command("OnCustomTimelines");
  custom = wait_window<CustomTimelinesDialog>("Add Custom Timeline");
  ASSERT_NE(custom, nullptr);
  // Waits until Likes is listed first, then adds it.
  ASSERT_TRUE(pump_until([&] { return custom->list->GetCount() >= 1 && rows(custom->list)[0] == "Likes"; }));
  custom->list->SetSelection(0);
  test::click(custom->add_btn);
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == "Likes"; }));

  // A user found by a search, from the keys, and their timeline.
  press_keys_of("OnUserSearch");
  auto* search = wait_window<SearchGui>("Search");
  ASSERT_NE(search, nullptr);
  search->text->ChangeValue(user_.handle);
  test::click(search->search_btn);
  auto* found = wait_window<UserViewGui>("User search for " + user_.handle);
  ASSERT_NE(found, nullptr);
  ASSERT_GE(found->list->GetCount(), 1u);
  found->list->SetSelection(0);
  test::click(found->timeline);
  const std::string user_timeline = user_.handle + "'s Timeline";
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == user_timeline; }));
  // If the user search window is still open, it is destroyed here so it does not stay behind for
  // the rest of the test.
  if (auto* still = open_window<UserViewGui>("User search for " + user_.handle)) still->Destroy();
  // Posts searched, from the menu.
  menu_command("OnSearch");
  ASSERT_NE(search = wait_window<SearchGui>("Search"), nullptr);
  search->text->ChangeValue("voles");
  test::click(search->search_btn);
  // The post search opens a timeline named "voles Search".
  ASSERT_TRUE(pump_until([&] { return selected_timeline() == "voles Search"; }));

  // Mentions brought back, from the keys; the hidden list from the menu.
  press_keys_of("OnManageHide");
  auto* hidden = wait_window<HiddenTimelinesGui>("Hidden timelines");
  ASSERT_NE(hidden, nullptr);
  // Only Mentions was hidden, so it is the only row.
  EXPECT_THAT(rows(hidden->list), ElementsAre("Mentions"));
  test::click(hidden->unhide_btn);
  ASSERT_TRUE(pump_until([&] { return has_row(gui_->list, "Mentions"); }));
  test::click(hidden->cancel_btn);
  ASSERT_TRUE(wait_gone<HiddenTimelinesGui>("Hidden timelines"));
  menu_command("OnManageHide");
  ASSERT_NE(hidden = wait_window<HiddenTimelinesGui>("Hidden timelines"), nullptr);
  // With Mentions back, the hidden window opened from the menu lists nothing.
  EXPECT_TRUE(rows(hidden->list).empty());
  test::click(hidden->cancel_btn);
  ASSERT_TRUE(wait_gone<HiddenTimelinesGui>("Hidden timelines"));

  // Discover, from the keys and from the menu.
  for (bool keys : {true, false}) {
    if (keys)
      press_keys_of("OnExplore");
    else
      menu_command("OnExplore");
    auto* discover = wait_window<ExploreDialog>("Discover");
    ASSERT_NE(discover, nullptr) << keys;
    ASSERT_TRUE(pump_until([&] { return !discover->loading(); }));
    test::click(discover->close_btn);
    ASSERT_TRUE(wait_gone<ExploreDialog>("Discover"));
  }
  // The filter window from the menu (the filter itself is tested above).
  bool shown = false;
  // The callback only closes the window; the test checks that the menu item opens it.
  test::when_dialog_shown("Filter Timeline", [&](wxDialog& dialog) {
    shown = true;
    test::click(static_cast<TimelineFilterDialog&>(dialog).cancel_btn);
  });
  menu_command("OnFilterTimeline");
  EXPECT_TRUE(shown);

  // Both lists are sorted, so after the restart the same rows must be present, in any order.
  auto before = timeline_rows();
  restart();
  auto after = timeline_rows();
  std::sort(before.begin(), before.end());
  std::sort(after.begin(), after.end());
  EXPECT_EQ(after, before);
  // Each timeline added or brought back in this test is in the list after the restart.
  for (const std::string& name :
       {feed, std::string("Likes"), user_timeline, std::string("voles Search"), std::string("Mentions")})
    EXPECT_TRUE(has_row(gui_->list, name)) << name;
}

}  // namespace
}  // namespace quelto
