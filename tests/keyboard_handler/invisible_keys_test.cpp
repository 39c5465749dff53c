// The keymap's hotkeys through the real X11 grabber: keys pressed by
// another program reach the invisible interface, which speaks where it
// landed; a keymap of the user's own moves an action to another key; and
// switching the keymap off lets the keys go for other programs.
#include <gtest/gtest.h>
#include <wx/frame.h>

#include <chrono>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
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

}  // namespace
}  // namespace quelto
