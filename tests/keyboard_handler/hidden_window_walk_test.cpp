// The whole program driven from another program: the main window hidden,
// a window of another X client focused, the default keymap's system-wide
// keys pressed by xdotool move through timelines and posts, like a post on
// the (fake) server, open its viewer and close a saved timeline.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/listbox.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <iostream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "base/config.h"
#include "gui/gui_test.h"
#include "gui/main_window.h"
#include "gui/view_gui.h"
#include "gui/wx_ui_port.h"
#include "keyboard_handler/keymap.h"
#include "keyboard_handler/wx_keyboard_handler.h"
#include "platforms/mastodon/mastodon_models.h"
#include "support/fake_mastodon.h"
#include "support/mastodon_fixtures.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"
#include "wx_test_app.h"

// Xlib's macros (None, Bool, ...) clash with GoogleTest's names: last.
// clang-format off
#include <X11/Xlib.h>
// clang-format on

namespace quelto {
namespace {

using namespace std::chrono_literals;
using json = nlohmann::json;

bool pump_until(const std::function<bool()>& done, std::chrono::seconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A plain window of another X client (its own connection to the server),
// mapped and given the keyboard focus.
class OtherClientWindow {
 public:
  OtherClientWindow() {
    display_ = XOpenDisplay(nullptr);
    if (!display_) return;
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 300, 200, 0, 0, 0);
    XStoreName(display_, window_, "Another program");
    XMapRaised(display_, window_);
    XSync(display_, False);
  }
  ~OtherClientWindow() {
    if (!display_) return;
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  OtherClientWindow(const OtherClientWindow&) = delete;
  OtherClientWindow& operator=(const OtherClientWindow&) = delete;

  bool viewable() {
    XWindowAttributes attributes{};
    return display_ && XGetWindowAttributes(display_, window_, &attributes) &&
           attributes.map_state == IsViewable;
  }
  void focus() {
    XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
    XSync(display_, False);
  }
  bool focused() {
    Window focus = 0;
    int revert = 0;
    XGetInputFocus(display_, &focus, &revert);
    return focus == window_;
  }

 private:
  Display* display_ = nullptr;
  Window window_ = 0;
};

// Answers the box titled `title`, once it is on screen, as the Return key
// does: its default button.
class PressDefaultOfBox {
 public:
  explicit PressDefaultOfBox(std::string title) : title_(std::move(title)) {
    // A timeout, not an idle source: the test waits in wx's yield, which
    // goes on while anything is ready, and the press it waits for is only
    // handled once the yield is done.
    source_ = g_timeout_add(5, &PressDefaultOfBox::look, this);
  }
  ~PressDefaultOfBox() {
    if (!done_) g_source_remove(source_);
  }
  PressDefaultOfBox(const PressDefaultOfBox&) = delete;
  PressDefaultOfBox& operator=(const PressDefaultOfBox&) = delete;
  bool pressed() const { return pressed_; }

 private:
  static gboolean look(gpointer data) {
    auto* self = static_cast<PressDefaultOfBox*>(data);
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* box = nullptr;
    for (GList* item = windows; item; item = item->next) {
      auto* candidate = GTK_WINDOW(item->data);
      const char* title = gtk_window_get_title(candidate);
      if (GTK_IS_DIALOG(candidate) && title && self->title_ == title &&
          gtk_widget_get_mapped(GTK_WIDGET(candidate)))
        box = candidate;
    }
    g_list_free(windows);
    if (!box) {
      if (std::chrono::steady_clock::now() > self->deadline_) {
        ADD_FAILURE() << "no box \"" << self->title_ << "\" came on screen";
        self->done_ = true;
        return G_SOURCE_REMOVE;
      }
      return G_SOURCE_CONTINUE;
    }
    self->pressed_ = gtk_window_activate_default(box);
    self->done_ = true;
    return G_SOURCE_REMOVE;
  }

  std::string title_;
  guint source_ = 0;
  bool done_ = false;
  bool pressed_ = false;
  std::chrono::steady_clock::time_point deadline_ = std::chrono::steady_clock::now() + 20s;
};

std::vector<std::string> rows(wxListBox* list) {
  std::vector<std::string> out;
  for (unsigned i = 0; i < list->GetCount(); ++i) out.push_back(list->GetString(i).utf8_string());
  return out;
}

ViewGui* shown_viewer() {
  for (wxWindow* shown : wxTopLevelWindows)
    if (auto* viewer = dynamic_cast<ViewGui*>(shown); viewer && viewer->IsShown()) return viewer;
  return nullptr;
}

class HiddenWindowWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    home_posts_ = test::fixture_body("test_home_tl", "GET", "/api/v1/timelines/home");
    ASSERT_GE(home_posts_.size(), 3u);
    for (const char* path : {"/api/v1/notifications", "/api/v1/conversations", "/api/v1/accounts/*"})
      server_.on("GET", path, test::FakeResponse::json(json::array()));
    server_.on("GET", "/api/v2/search", test::FakeResponse::json(json{{"statuses", json::array()}}));
    server_.on("GET", "/api/v1/timelines/home", test::FakeResponse::json(home_posts_));
    // A post as the server has it (the viewer reads a fresh copy), and
    // liked once the like arrives.
    server_.on("GET", "/api/v1/statuses/*",
               [this](const test::RecordedRequest& request) { return post_answer(request.path, false); });
    server_.on("POST", "/api/v1/statuses/*/favourite",
               [this](const test::RecordedRequest& request) { return post_answer(request.path, true); });
    server_.serve_sign_in();
    previous_port_ = ui_port();
    set_ui_port(port_);
    detail::set_app_for_tests(&app_);
  }

  void TearDown() override {
    if (gui_) {
      gui_->unregister_keys();
      gui_->set_end_of_run([] {});
      gui_->on_close();
      wxTheApp->Yield(true);
    }
    detail::set_app_for_tests(nullptr);
    if (previous_port_) set_ui_port(previous_port_);
  }

  test::FakeResponse post_answer(const std::string& path, bool liked) {
    for (json post : home_posts_)
      if (path.find("/" + post.at("id").get<std::string>()) != std::string::npos) {
        if (liked) {
          post["favourited"] = true;
          post["favourites_count"] = post.value("favourites_count", 0) + 1;
        }
        return test::FakeResponse::json(post);
      }
    return test::FakeResponse::error(404, "Record not found");
  }

  // The account signed in before, with a saved search, and the program
  // started as it starts: the window made, then the accounts opened.
  void start() {
    {
      Config prefs("Quelto/account0", true);
      prefs.set("platform_type", "mastodon");
      prefs.set("instance_url", server_.base_url());
      prefs.set("client_id", "id");
      prefs.set("client_secret", "secret");
      prefs.set("access_token", "the-token");
      prefs.set("search_timelines", ojson::array({"cats"}));
      Config global("Quelto", true);
      global.set("accounts", 1);
      global.set("check_for_updates", false);
      global.set("streaming", false);
    }
    ApplicationHooks hooks;
    hooks.accounts = make_account_factory();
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
    for (const auto& tl : account_->timelines_snapshot()) tl->wait_idle();
    ASSERT_TRUE(pump_until([&] { return gui_->list->GetCount() == 6 && gui_->list2->GetCount() >= 3; }))
        << testing::PrintToString(rows(gui_->list));
  }

  std::vector<std::string> sounds() {
    std::lock_guard lock(sounds_mutex_);
    return sounds_;
  }

  // Presses `key` in another process and waits until `done`.
  bool press(const std::string& key, const std::function<bool()>& done) {
    const pid_t xdotool = test::spawn({"xdotool", "key", key});
    EXPECT_GT(xdotool, 0) << "xdotool could not be started";
    EXPECT_EQ(test::wait_for(xdotool), 0) << key;
    return pump_until(done);
  }

  // Presses `key` and waits for one more text to be said; gives it.
  std::string press_and_hear(const std::string& key) {
    const std::size_t before = speech_->texts().size();
    if (!press(key, [&] { return speech_->texts().size() > before; })) {
      ADD_FAILURE() << key << " said nothing";
      return {};
    }
    return speech_->texts().back();
  }

  std::shared_ptr<Timeline> current() { return account_->current_timeline(); }

  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  test::FakeMastodonServer server_;
  std::shared_ptr<WxUiPort> port_ = std::make_shared<WxUiPort>();
  std::shared_ptr<UiPort> previous_port_;
  Application app_;
  MainGui* gui_ = nullptr;
  std::shared_ptr<AccountSession> account_;
  json home_posts_;
  std::mutex sounds_mutex_;
  std::vector<std::string> sounds_;
};

TEST_F(HiddenWindowWalk, TheDefaultKeysDriveTheProgramFromAnotherProgramsWindow) {
  start();
  if (HasFatalFailure()) return;
  // The keymap that ships with the program, from the configuration folder
  // (the test program has no data folder beside it).
  const std::filesystem::path shipped =
      std::filesystem::path(QUELTO_SOURCE_DIR) / "data/keymaps/default.keymap";
  const std::filesystem::path keymaps = std::filesystem::path(app_.confpath) / "keymaps";
  std::filesystem::create_directories(keymaps);
  std::filesystem::copy_file(shipped, keymaps / "default.keymap",
                             std::filesystem::copy_options::overwrite_existing);
  const std::size_t bindings = keymap_in_force(KeymapFolders{{}, app_.confpath}, "default").bindings().size();
  ASSERT_GT(bindings, 30u);
  const auto started = std::chrono::steady_clock::now();
  gui_->register_keys();
  ASSERT_TRUE(pump_until([&] { return gui_->handler->active_keys.size() == bindings; }));
  // Printed, not asserted (a loaded machine would fail it); the waits
  // between looks add up to 5 ms.
  std::cout << "[figure] the default keymap grabbed through X11: "
            << std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() -
                                                                     started)
                       .count() /
                   1000.0
            << " ms\n";
  ASSERT_FALSE(gui_->IsShown());

  OtherClientWindow other;
  ASSERT_TRUE(pump_until([&] { return other.viewable(); }));
  other.focus();
  ASSERT_TRUE(pump_until([&] { return other.focused(); }));

  const auto visible = account_->visible_timelines();
  ASSERT_EQ(visible.size(), 6u);
  ASSERT_EQ(visible.front()->name, "Home");
  ASSERT_EQ(visible.back()->name, "cats Search");
  const auto home = visible.front();
  ASSERT_EQ(current(), home);

  // The next-timeline key says the timeline it lands on, and back again
  // says Home and the place in it.
  EXPECT_EQ(press_and_hear("ctrl+super+Right"), visible[1]->name + ". Empty");
  EXPECT_EQ(current(), visible[1]);
  const std::string home_heard = press_and_hear("ctrl+super+Left");
  EXPECT_EQ(current(), home);
  EXPECT_EQ(home_heard,
            "Home. " + std::to_string(home->index_snapshot() + 1) + " of " + std::to_string(home->size()));

  // The item keys move through the posts and say each.
  EXPECT_EQ(press_and_hear("ctrl+super+Home"), home->get()[0]);
  EXPECT_EQ(home->index_snapshot(), 0);
  EXPECT_EQ(press_and_hear("ctrl+super+Down"), home->get()[1]);
  EXPECT_EQ(home->index_snapshot(), 1);
  EXPECT_TRUE(other.focused()) << "the hidden program took the focus";

  // Like it: the server is asked to favourite that post.
  const std::string liked_id = home_posts_[1].at("id").get<std::string>();
  server_.clear_requests();
  EXPECT_TRUE(press("ctrl+super+k", [&] {
    for (const auto& request : server_.requests())
      if (request.method == "POST" && request.path == "/api/v1/statuses/" + liked_id + "/favourite")
        return true;
    return false;
  })) << "no like reached the server";
  for (const auto& tl : account_->timelines_snapshot()) tl->wait_idle();
  wxTheApp->Yield(true);

  // The view key opens the post's viewer.
  ViewGui* viewer = nullptr;
  EXPECT_TRUE(press("ctrl+super+Return", [&] { return (viewer = shown_viewer()) != nullptr; }))
      << "no viewer came up";
  if (viewer) {
    EXPECT_NE(viewer->GetTitle().utf8_string().find("View Post from"), std::string::npos)
        << viewer->GetTitle().utf8_string();
    EXPECT_FALSE(gui_->IsShown()) << "the viewer brought the main window up";
    test::click(viewer->close);
    EXPECT_TRUE(pump_until([] { return shown_viewer() == nullptr; }));
  }
  other.focus();
  ASSERT_TRUE(pump_until([&] { return other.focused(); }));

  // The saved search, reached backwards from Home, closes after its
  // question, answered with its default button.
  const auto cats = visible.back();
  EXPECT_EQ(press_and_hear("ctrl+super+Left"), "cats Search. Empty");
  ASSERT_EQ(current(), cats);
  {
    PressDefaultOfBox answer("Warning");
    EXPECT_TRUE(press("ctrl+super+w", [&] {
      const auto now = account_->visible_timelines();
      return std::find(now.begin(), now.end(), cats) == now.end();
    })) << "the timeline was not closed";
    EXPECT_TRUE(answer.pressed());
  }
  EXPECT_TRUE(pump_until([&] { return gui_->list->GetCount() == 5; }))
      << testing::PrintToString(rows(gui_->list));
  for (const auto& row : rows(gui_->list)) EXPECT_NE(row, "cats Search");
  EXPECT_EQ(account_->prefs.find("search_timelines").value_or(ojson()), ojson::array());
  EXPECT_EQ(Config("Quelto/account0", true).find("search_timelines").value_or(ojson()), ojson::array())
      << "the saved record is still on disk";
  EXPECT_EQ(sounds().back(), "close");
  EXPECT_EQ(current(), home);
  EXPECT_FALSE(gui_->IsShown());
}

}  // namespace
}  // namespace quelto
