#include <gtest/gtest.h>
#include <wx/frame.h>
#include <wx/thread.h>

#include <chrono>
#include <thread>

#include "keyboard_handler/wx_keyboard_handler.h"
#include "keyboard_handler/x11_hotkey_grabber.h"
#include "wx_test_app.h"

// Xlib's macros (None, Bool, ...) clash with GoogleTest's names: last.
// clang-format off
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
// clang-format on

namespace quelto {
namespace {

using namespace std::chrono_literals;

// Another X client: a connection of its own to the same server.
class OtherClient {
 public:
  OtherClient() : display_(XOpenDisplay(nullptr)) {}
  ~OtherClient() { close(); }
  bool open() const { return display_ != nullptr; }
  void close() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
  }
  // Grabs the keys on the root window; false when the server refused.
  bool grab(KeySym sym, unsigned int modifiers) {
    refused = false;
    XSync(display_, False);
    auto previous = XSetErrorHandler([](Display*, XErrorEvent* e) {
      if (e->error_code == BadAccess) refused = true;
      return 0;
    });
    XGrabKey(display_, XKeysymToKeycode(display_, sym), modifiers, DefaultRootWindow(display_), True,
             GrabModeAsync, GrabModeAsync);
    XSync(display_, False);
    XSetErrorHandler(previous);
    return !refused;
  }

 private:
  static inline bool refused = false;
  Display* display_;
};

constexpr unsigned int kControlWinShift = ControlMask | ShiftMask | Mod4Mask;

class X11Hotkeys : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    frame_ = new wxFrame(nullptr, wxID_ANY, "Hotkey test");
    gui_thread_ = std::this_thread::get_id();
  }
  void TearDown() override {
    if (frame_) frame_->Destroy();
  }

  // A command that notes where it ran and ends the event loop after `runs`
  // presses.
  HotkeyCommand counting(const std::string& name, int& count, int stop_after) {
    return HotkeyCommand(name, [this, &count, stop_after] {
      ++count;
      if (std::this_thread::get_id() != gui_thread_ || !wxThread::IsMain()) ran_elsewhere_ = true;
      if (count == stop_after) test::exit_event_loop();
    });
  }
  // Presses keys from another process once the queued steps before it ran.
  void press_after_queued_steps(std::vector<std::string> keys) {
    call_after([this, keys] {
      std::vector<std::string> args{"xdotool", "key"};
      args.insert(args.end(), keys.begin(), keys.end());
      xdotool_ = test::spawn(args);
      if (xdotool_ <= 0) test::exit_event_loop();
    });
  }

  wxFrame* frame_ = nullptr;
  std::thread::id gui_thread_;
  bool ran_elsewhere_ = false;
  pid_t xdotool_ = -1;
};

TEST_F(X11Hotkeys, KeysPressedInAnotherProgramRunTheCommandOnTheGuiThread) {
  WXKeyboardHandler handler(frame_);
  int toggles = 0;
  handler.register_key("control+win+shift+t", counting("MainGui.ToggleWindow", toggles, 1));
  press_after_queued_steps({"ctrl+super+shift+t"});
  const bool finished = test::run_event_loop(10s);
  ASSERT_GT(xdotool_, 0) << "xdotool could not be started";
  EXPECT_EQ(test::wait_for(xdotool_), 0);
  ASSERT_TRUE(finished) << "the command never ran";
  EXPECT_EQ(toggles, 1);
  EXPECT_FALSE(ran_elsewhere_);
  EXPECT_EQ(handler.key_ids.count("control+win+shift+t"), 1u);
}

TEST_F(X11Hotkeys, KeysWorkWithNumLockOrCapsLockOn) {
  WXKeyboardHandler handler(frame_);
  int toggles = 0;
  handler.register_key("control+win+shift+t", counting("MainGui.ToggleWindow", toggles, 2));
  // Each lock is switched on for one press and off again, so the server is
  // left as it was found.
  press_after_queued_steps(
      {"Num_Lock", "ctrl+super+shift+t", "Num_Lock", "Caps_Lock", "ctrl+super+shift+t", "Caps_Lock"});
  const bool finished = test::run_event_loop(10s);
  ASSERT_GT(xdotool_, 0);
  EXPECT_EQ(test::wait_for(xdotool_), 0);
  ASSERT_TRUE(finished) << "presses with a lock on did not arrive (" << toggles << " did)";
  EXPECT_EQ(toggles, 2);
}

TEST_F(X11Hotkeys, KeysHeldByAnotherClientAreReportedAndNothingBreaks) {
  OtherClient holder;
  ASSERT_TRUE(holder.open());
  ASSERT_TRUE(holder.grab(XK_t, kControlWinShift));

  WXKeyboardHandler handler(frame_);
  int toggles = 0;
  int players = 0;
  handler.register_key("control+win+shift+t", counting("MainGui.ToggleWindow", toggles, 1));
  handler.register_key("control+win+shift+a", counting("MainGui.OnAudioPlayer", players, 1));
  bool released_cleanly = false;
  call_after([&] {
    // Our refused grab must not have left its lock variants held.
    holder.close();
    OtherClient checker;
    released_cleanly = checker.open() && checker.grab(XK_t, kControlWinShift | Mod2Mask) &&
                       checker.grab(XK_t, kControlWinShift | LockMask);
  });
  // The refused keys first: with no hotkey behind them they must not run
  // their command; the second press shows the registry still works.
  press_after_queued_steps({"ctrl+super+shift+t", "ctrl+super+shift+a"});

  ::testing::internal::CaptureStderr();
  const bool finished = test::run_event_loop(10s);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_GT(xdotool_, 0);
  EXPECT_EQ(test::wait_for(xdotool_), 0);
  // Only the refused key is reported (GTK may add lines of its own).
  const std::string warning =
      "Failed to register hotkey: control+win+shift+t for function MainGui.ToggleWindow\n";
  EXPECT_NE(err.find(warning), std::string::npos) << err;
  EXPECT_EQ(err.find("Failed to register hotkey"), err.rfind("Failed to register hotkey")) << err;
  EXPECT_TRUE(released_cleanly);
  ASSERT_TRUE(finished);
  EXPECT_EQ(players, 1);
  EXPECT_EQ(toggles, 0);
  EXPECT_EQ(handler.key_ids.count("control+win+shift+t"), 1u) << "bound with an id but no system hotkey";
}

TEST_F(X11Hotkeys, GrabberHoldsEachCombinationUnderOneIdAndRefusesUnknownKeys) {
  X11HotkeyGrabber grabber(gdk_display_get_default());
  EXPECT_TRUE(grabber.grab(1, 14, 84));
  EXPECT_FALSE(grabber.grab(2, 14, 84)) << "X would let the second grab silently take the keys";
  grabber.release(1);
  EXPECT_TRUE(grabber.grab(2, 14, 84));
  EXPECT_FALSE(grabber.grab(3, 8, 0x01)) << "a mouse button is no key";
  EXPECT_EQ(X11HotkeyGrabber::keysym_for(0xBA), static_cast<unsigned long>(XK_semicolon));
  EXPECT_EQ(X11HotkeyGrabber::keysym_for(0x70 + 4), static_cast<unsigned long>(XK_F5));
  grabber.release(2);
  // Released means another client can have the keys now.
  OtherClient other;
  ASSERT_TRUE(other.open());
  EXPECT_TRUE(other.grab(XK_t, kControlWinShift));
}

TEST_F(X11Hotkeys, AnXDisplayGetsTheX11Grabber) {
  auto grabber = make_system_hotkey_grabber(nullptr);
  EXPECT_NE(dynamic_cast<X11HotkeyGrabber*>(grabber.get()), nullptr);
}

}  // namespace
}  // namespace quelto
