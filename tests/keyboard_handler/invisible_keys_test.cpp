// The keymap's hotkeys through the real X11 grabber: keys pressed by
// another program reach the invisible interface, which speaks where it
// landed; a keymap of the user's own moves an action to another key; and
// switching the keymap off lets the keys go for other programs.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "base/speech.h"
#include "keyboard_handler/invisible.h"
#include "keyboard_handler/keymap.h"
#include "keyboard_handler/wx_keyboard_handler.h"
#include "support/account_test_base.h"
#include "wx_test_app.h"

// Xlib's macros (None, Bool, ...) clash with GoogleTest's names: last.
// clang-format off
#include <X11/Xlib.h>
#include <X11/keysym.h>
// clang-format on

namespace quelto {
namespace {

using namespace std::chrono_literals;

// Another X client: whether it can grab a key on the root window.
bool other_client_can_grab(KeySym sym, unsigned int modifiers) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  static bool refused;
  refused = false;
  auto previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
    if (e->error_code == BadAccess) refused = true;
    return 0;
  });
  XGrabKey(display, XKeysymToKeycode(display, sym), modifiers, DefaultRootWindow(display), True,
           GrabModeAsync, GrabModeAsync);
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return !refused;
}

constexpr unsigned int kControlWin = ControlMask | Mod4Mask;

// The words of a text, one blank between them: the speech daemon's module
// says a text in pieces, cut after its punctuation, one line each.
std::string words_of(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// What the test session's speech daemon said since `offset` of its
// recording, as words.
std::string heard_since(const std::filesystem::path& file, std::uintmax_t offset) {
  const std::string all = test::read_file(file);
  return words_of(offset < all.size() ? all.substr(offset) : std::string());
}

StatusPtr post(int n) {
  auto author = std::make_shared<UniversalUser>(
      UniversalUser{.id = "900", .acct = "someone", .username = "someone", .display_name = "Someone"});
  const std::string text = "post number " + std::to_string(n);
  return std::make_shared<UniversalStatus>(
      UniversalStatus{.id = std::to_string(n), .account = author, .content = text, .text = text});
}

class InvisibleKeys : public test::AccountTestBase {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    AccountTestBase::SetUp();
    detail::set_app_for_tests(&app_);
    app_.prefs->set("streaming", false);
    app_.prefs->set("invisible_sync", false);
    account_ = open_settled();
    home_tl_ = account_->get_timeline_by_type(TimelineType::home);
    ASSERT_TRUE(home_tl_);
    std::vector<TimelineItem> items;
    for (int i = 1; i <= 40; ++i) items.push_back(post(i));
    home_tl_->replace_items(items, 2);
    account_->set_current(home_tl_, 0);
    {
      std::lock_guard lock(app_.accounts_mutex);
      app_.current_account = account_;
    }
    frame_ = new wxFrame(nullptr, wxID_ANY, "Another program");
    frame_->Show();
    speech_->clear();
  }
  void TearDown() override {
    handler_.reset();
    if (frame_) frame_->Destroy();
    {
      std::lock_guard lock(app_.accounts_mutex);
      app_.current_account = nullptr;
    }
    detail::set_app_for_tests(nullptr);
  }

  // The invisible commands, each ending the event loop once `presses`
  // commands ran.
  CommandSet commands(int presses) {
    CommandSet set;
    set.owner = &binding_;
    for (auto& command : inv_.commands())
      set.invisible.push_back({command.name, [this, run = command.run, presses] {
                                 run();
                                 if (++ran_ == presses) test::exit_event_loop();
                               }});
    return set;
  }

  // Runs the steps the registry queued so far.
  void run_queued() {
    call_after([] { test::exit_event_loop(); });
    ASSERT_TRUE(test::run_event_loop(10s));
  }

  std::shared_ptr<AccountSession> account_;
  std::shared_ptr<Timeline> home_tl_;
  wxFrame* frame_ = nullptr;
  std::unique_ptr<WXKeyboardHandler> handler_;
  InvisibleInterface inv_;
  KeymapBinding binding_;
  int ran_ = 0;
};

TEST_F(InvisibleKeys, KeysPressedElsewhereSpeakTheTimelineAndPostAndTheKeymapLetsThemGo) {
  const KeymapFolders folders{home_.root() / "program", home_.config_folder()};
  test::write_file(folders.data / "keymaps" / "default.keymap",
                   "control+win+h = focus_tl\ncontrol+win+l = next_item\n");
  // The user's own keymap moves next_item to another key.
  test::write_file(folders.config / "keymaps" / "mine.keymap", "control+win+j = next_item\n");
  const Keymap keymap = keymap_in_force(folders, "mine");
  ASSERT_EQ(keymap.bindings(),
            (std::vector<Keymap::Binding>{{"control+win+h", "focus_tl"}, {"control+win+j", "next_item"}}));

  handler_ = std::make_unique<WXKeyboardHandler>(frame_);
  const CommandSet set = commands(2);
  binding_.register_keys(*handler_, set, keymap);
  run_queued();
  EXPECT_FALSE(other_client_can_grab(XK_j, kControlWin)) << "the keymap's key is ours";
  EXPECT_TRUE(other_client_can_grab(XK_l, kControlWin)) << "the moved action's default key is free";

  frame_->Raise();
  pid_t xdotool = -1;
  call_after([&] { xdotool = test::spawn({"xdotool", "key", "ctrl+super+h", "ctrl+super+j"}); });
  const bool both_ran = test::run_event_loop(10s);
  ASSERT_GT(xdotool, 0) << "xdotool could not be started";
  EXPECT_EQ(test::wait_for(xdotool), 0);
  ASSERT_TRUE(both_ran);
  EXPECT_EQ(speech_->texts(), (std::vector<std::string>{"Home. 3 of 40", home_tl_->get()[3]}));
  EXPECT_NE(home_tl_->get()[3].find("post number 4"), std::string::npos) << home_tl_->get()[3];
  EXPECT_EQ(home_tl_->index_snapshot(), 3);

  binding_.unregister_keys(*handler_, set, {});
  run_queued();
  EXPECT_TRUE(handler_->active_keys.empty());
  EXPECT_TRUE(other_client_can_grab(XK_j, kControlWin));
  EXPECT_TRUE(other_client_can_grab(XK_h, kControlWin));
}

// The program's own speech, through the test session's speech-dispatcher:
// what a user hears when keys pressed in another program reach the
// invisible interface.
TEST_F(InvisibleKeys, KeysPressedElsewhereAreHeardThroughTheSpeechDaemon) {
  const char* spoken = std::getenv("QUELTO_SPOKEN_FILE");
  if (!std::getenv("SPEECHD_ADDRESS") || !spoken) {
    if (std::getenv("QUELTO_REQUIRE_SPEECH")) FAIL() << "the test session's speech-dispatcher is missing";
    GTEST_SKIP() << "no private speech-dispatcher (run through scripts/test)";
  }
  const std::filesystem::path file = spoken;
  const KeymapFolders folders{home_.root() / "program", home_.config_folder()};
  test::write_file(folders.data / "keymaps" / "default.keymap",
                   "control+win+h = focus_tl\ncontrol+win+j = next_item\n");
  set_speech_output(std::make_shared<SystemSpeechOutput>(false));
  handler_ = std::make_unique<WXKeyboardHandler>(frame_);
  const CommandSet set = commands(0);
  binding_.register_keys(*handler_, set, keymap_in_force(folders, "default"));
  run_queued();
  frame_->Raise();

  std::error_code ec;
  const std::uintmax_t offset = std::filesystem::exists(file, ec) ? std::filesystem::file_size(file, ec) : 0;
  // One key at a time, each heard in full before the next: a newer text
  // cuts off what is still being said, as it does for a user moving on.
  auto press_until_heard = [&](const std::string& key, const std::string& text) {
    const pid_t xdotool = test::spawn({"xdotool", "key", key});
    EXPECT_GT(xdotool, 0) << "xdotool could not be started";
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (heard_since(file, offset).find(words_of(text)) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) break;
      wxTheApp->Yield(true);
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(test::wait_for(xdotool), 0);
  };
  press_until_heard("ctrl+super+h", "Home. 3 of 40");
  const std::string post_line = home_tl_->get()[3];
  EXPECT_NE(post_line.find("post number 4"), std::string::npos) << post_line;
  press_until_heard("ctrl+super+j", post_line);

  const std::string heard = heard_since(file, offset);
  const auto place = heard.find("Home. 3 of 40");
  const auto post_at = heard.find(words_of(post_line));
  ASSERT_NE(place, std::string::npos) << heard;
  ASSERT_NE(post_at, std::string::npos) << heard;
  EXPECT_LT(place, post_at) << heard;
  EXPECT_EQ(home_tl_->index_snapshot(), 3);

  binding_.unregister_keys(*handler_, set, {});
  run_queued();
}

}  // namespace
}  // namespace quelto
