/*
 * Exercises WXKeyboardHandler's registry of system-wide keys. register_key and unregister_key only
 * post steps through the posting function. Nothing reaches the grabber until StepQueue::drain runs
 * those steps, in the order they were posted. Each registration takes the next id from a counter:
 * key_ids maps a key string to its id, and active_keys maps it to its HotkeyCommand. Presses from
 * FakeGrabber are posted as steps too. A failure inside a step is printed on standard error and
 * logged rather than thrown. The last tests use the real grabber without a display, where every
 * grab fails and the user hears a notice once.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "base/speech.h"
#include "fake_hotkeys.h"
#include "keyboard_handler/wx_keyboard_handler.h"

namespace quelto {
namespace {

using Calls = std::vector<std::string>;

// Stands in for the main window: its handlers count their runs.
struct Window {
  int toggles = 0;
  int closes = 0;
  void toggle_window() { ++toggles; }
  void on_close() { ++closes; }
};

// handler_ is held in a unique_ptr so that one test can destroy the registry while a step is still
// queued. log_ records the DEBUG and WARNING lines that the registry writes.
class Registry : public ::testing::Test {
 protected:
  test::FakeGrabber::State os_;
  test::StepQueue steps_;
  test::LogCapture log_;
  std::unique_ptr<WXKeyboardHandler> handler_ =
      std::make_unique<WXKeyboardHandler>(nullptr, std::make_unique<test::FakeGrabber>(os_),
                                          [this](std::function<void()> s) { steps_.post(std::move(s)); });
  Window window_;
  // bind_command joins an object, a description and a member function. Commands count as the same
  // (same_as) when the object and the member function match, so a fresh bind for the same pair can
  // unbind.
  HotkeyCommand toggle_ = bind_command(&window_, "MainGui.ToggleWindow", &Window::toggle_window);
  HotkeyCommand close_ = bind_command(&window_, "MainGui.OnClose", &Window::on_close);

  // What the registry wrote on standard error while running the queued steps.
  std::string drain_and_capture_stderr() {
    ::testing::internal::CaptureStderr();
    steps_.drain();
    return ::testing::internal::GetCapturedStderr();
  }
};

// The four calls only queue steps. drain returns how many steps it ran, here 4. The grab strings
// hold the id, mask and code: id 1 is released, and the re-registration takes id 3 rather than
// reusing 1.
TEST_F(Registry, StepsWaitForTheGuiThreadAndRunInOrder) {
  handler_->register_key("control+win+shift+t", toggle_);
  handler_->register_key("alt+win+shift+q", close_);
  handler_->unregister_key("control+win+shift+t", toggle_);
  handler_->register_key("control+win+shift+t", close_);
  EXPECT_TRUE(os_.calls.empty());
  EXPECT_TRUE(handler_->active_keys.empty());

  EXPECT_EQ(steps_.drain(), 4u);
  EXPECT_EQ(os_.calls, (Calls{"grab 1 14 84", "grab 2 13 81", "release 1", "grab 3 14 84"}));
  EXPECT_EQ(handler_->key_ids,
            (std::map<std::string, int>{{"alt+win+shift+q", 2}, {"control+win+shift+t", 3}}));
  ASSERT_TRUE(handler_->active_keys.contains("control+win+shift+t"));
  EXPECT_TRUE(handler_->active_keys.at("control+win+shift+t").same_as(close_));
  EXPECT_EQ(log_.lines(),
            (Calls{
                "DEBUG Registered hotkey: control+win+shift+t for function MainGui.ToggleWindow",
                "DEBUG Registered hotkey: alt+win+shift+q for function MainGui.OnClose",
                "DEBUG Unregistered hotkey: control+win+shift+t for function MainGui.ToggleWindow",
                "DEBUG Registered hotkey: control+win+shift+t for function MainGui.OnClose",
            }));
}

// The worker only posts steps, and all grabber calls happen later, on the thread that drains.
TEST_F(Registry, CallsFromAnotherThreadAreCarriedOutInOrderOnTheDrainingThread) {
  std::thread worker([&] {
    handler_->register_key("control+win+shift+t", toggle_);
    handler_->unregister_key("control+win+shift+t", toggle_);
    handler_->register_key("control+win+f5", toggle_);
  });
  worker.join();
  EXPECT_TRUE(os_.calls.empty());
  steps_.drain();
  EXPECT_EQ(os_.calls, (Calls{"grab 1 14 84", "release 1", "grab 2 10 116"}));
  EXPECT_EQ(handler_->key_ids, (std::map<std::string, int>{{"control+win+f5", 2}}));
}

// Each press posts its own step, so two presses give two toggles, but only after the drain.
TEST_F(Registry, PressRunsTheBoundCommandEveryTime) {
  handler_->register_key("control+win+shift+t", toggle_);
  steps_.drain();
  ASSERT_TRUE(test::FakeGrabber::press(os_, 14, 84));
  ASSERT_TRUE(test::FakeGrabber::press(os_, 14, 84));
  EXPECT_EQ(window_.toggles, 0) << "a press is handled as a step on the GUI thread";
  steps_.drain();
  EXPECT_EQ(window_.toggles, 2);
  EXPECT_EQ(window_.closes, 0);
}

// The press step was queued before the unregister step, so it runs first and toggles. on_press(1)
// then fakes a press for the released id 1, which no longer maps to a key and is dropped.
TEST_F(Registry, PressesOfAReleasedIdAreIgnored) {
  handler_->register_key("control+win+shift+t", toggle_);
  steps_.drain();
  ASSERT_TRUE(test::FakeGrabber::press(os_, 14, 84));
  handler_->unregister_key("control+win+shift+t", toggle_);
  // The press step came first, so it still runs the command.
  steps_.drain();
  EXPECT_EQ(window_.toggles, 1);
  // A press arriving for the released id after the unbinding is ignored.
  os_.on_press(1);
  steps_.drain();
  EXPECT_EQ(window_.toggles, 1);
}

// A key string that cannot be translated stays in active_keys without an id or a grab. It
// therefore blocks a second registration and unbinds without a release call.
TEST_F(Registry, FailedTranslationIsKeptWithoutAnId) {
  handler_->register_key("Control+win+t", toggle_);
  std::string err = drain_and_capture_stderr();
  EXPECT_EQ(err, "KeyboardHandlerError: Could not translate key 'Control' into a valid keycode.\n");
  EXPECT_TRUE(os_.calls.empty());
  EXPECT_TRUE(handler_->active_keys.contains("Control+win+t"));
  EXPECT_FALSE(handler_->key_ids.contains("Control+win+t"));

  handler_->register_key("Control+win+t", toggle_);
  err = drain_and_capture_stderr();
  EXPECT_EQ(err, "KeyboardHandlerError: Key Control+win+t is already registered to a function\n");

  handler_->unregister_key("Control+win+t", toggle_);
  err = drain_and_capture_stderr();
  EXPECT_EQ(err, "");
  EXPECT_TRUE(os_.calls.empty()) << "nothing was grabbed, so nothing is released";
  EXPECT_TRUE(handler_->active_keys.empty());

  // The id taken for the failed translation is not reused.
  handler_->register_key("control+win+t", toggle_);
  steps_.drain();
  EXPECT_EQ(os_.calls, (Calls{"grab 2 10 84"}));
}

// held_elsewhere makes the fake system refuse mask 14 with code 84. The registry warns, yet still
// logs the key as registered and keeps id 1. No press can arrive, and unbinding still sends
// "release 1".
TEST_F(Registry, RefusedGrabIsKeptWithAnIdButNoSystemHotkey) {
  os_.held_elsewhere.insert({14, 84});
  handler_->register_key("control+win+shift+t", toggle_);
  std::string err = drain_and_capture_stderr();
  EXPECT_EQ(err, "Failed to register hotkey: control+win+shift+t for function MainGui.ToggleWindow\n");
  EXPECT_EQ(log_.lines(),
            (Calls{
                "WARNING Failed to register hotkey: control+win+shift+t for function MainGui.ToggleWindow",
                "DEBUG Registered hotkey: control+win+shift+t for function MainGui.ToggleWindow",
            }));
  EXPECT_EQ(handler_->key_ids, (std::map<std::string, int>{{"control+win+shift+t", 1}}));
  EXPECT_TRUE(os_.held.empty());
  EXPECT_FALSE(test::FakeGrabber::press(os_, 14, 84)) << "presses never arrive";

  // Still bound: registering again is refused until it is unbound.
  handler_->register_key("control+win+shift+t", close_);
  err = drain_and_capture_stderr();
  EXPECT_EQ(err, "KeyboardHandlerError: Key control+win+shift+t is already registered to a function\n");
  handler_->unregister_key("control+win+shift+t", toggle_);
  steps_.drain();
  EXPECT_EQ(os_.calls, (Calls{"grab 1 14 84", "release 1"}));
  EXPECT_TRUE(handler_->key_ids.empty());
}

// Both strings parse to mask 10 with code 84, but the registry keys on the string. The second
// string takes id 2, and its grab is refused because the first already holds those keys. A press
// runs only the first command.
TEST_F(Registry, SameKeysWrittenInAnotherOrderAreASecondKeyStringTheSystemRefuses) {
  handler_->register_key("control+win+t", toggle_);
  handler_->register_key("win+control+t", close_);
  std::string err = drain_and_capture_stderr();
  EXPECT_EQ(err, "Failed to register hotkey: win+control+t for function MainGui.OnClose\n");
  EXPECT_EQ(handler_->active_keys.size(), 2u);
  EXPECT_EQ(handler_->key_ids, (std::map<std::string, int>{{"control+win+t", 1}, {"win+control+t", 2}}));
  ASSERT_TRUE(test::FakeGrabber::press(os_, 10, 84));
  steps_.drain();
  EXPECT_EQ(window_.toggles, 1);
  EXPECT_EQ(window_.closes, 0);
}

// A second registration on a bound key is refused. Unbinding needs the same command, so the keymap
// command cannot release the fixed key, and the only grabber call stays "grab 1 14 84".
TEST_F(Registry, FixedHotkeyKeepsItsKeyAgainstAKeymapBinding) {
  handler_->register_key("control+win+shift+t", toggle_);
  steps_.drain();
  Window other;
  HotkeyCommand keymap_command =
      bind_command(&other, "invisible_interface.next_item", &Window::toggle_window);
  handler_->register_key("control+win+shift+t", keymap_command);
  std::string err = drain_and_capture_stderr();
  EXPECT_EQ(err, "KeyboardHandlerError: Key control+win+shift+t is already registered to a function\n");
  // Switching the keymap off must not take the fixed key away either.
  handler_->unregister_key("control+win+shift+t", keymap_command);
  err = drain_and_capture_stderr();
  EXPECT_EQ(err, "KeyboardHandlerError: key control+win+shift+t is not registered to that function\n");
  EXPECT_EQ(os_.calls, (Calls{"grab 1 14 84"}));
  ASSERT_TRUE(test::FakeGrabber::press(os_, 14, 84));
  steps_.drain();
  EXPECT_EQ(window_.toggles, 1);
  EXPECT_EQ(other.toggles, 0);
}

// The same member function bound to a different object is not the same command, so the unbind is
// refused and the key stays bound.
TEST_F(Registry, SameHandlerOfAnotherObjectIsAnotherCommand) {
  handler_->register_key("control+win+shift+t", toggle_);
  steps_.drain();
  Window second;
  handler_->unregister_key("control+win+shift+t",
                           bind_command(&second, "MainGui.ToggleWindow", &Window::toggle_window));
  std::string err = drain_and_capture_stderr();
  EXPECT_EQ(err, "KeyboardHandlerError: key control+win+shift+t is not registered to that function\n");
  EXPECT_TRUE(handler_->active_keys.contains("control+win+shift+t"));
  // A command made afresh for the same handler of the same object unbinds it.
  handler_->unregister_key("control+win+shift+t",
                           bind_command(&window_, "MainGui.ToggleWindow", &Window::toggle_window));
  EXPECT_EQ(drain_and_capture_stderr(), "");
  EXPECT_TRUE(handler_->active_keys.empty());
}

// A queued step prints the invalid_argument from an empty callable as "TypeError".
// register_key_now runs at once and lets std::invalid_argument escape, not KeyboardHandlerError.
TEST_F(Registry, UnboundKeyAndUncallableCommandAreRefused) {
  handler_->unregister_key("control+win+shift+t", toggle_);
  EXPECT_EQ(drain_and_capture_stderr(),
            "KeyboardHandlerError: Key control+win+shift+t not currently registered\n");
  handler_->register_key("control+win+shift+t", HotkeyCommand("nothing", nullptr));
  EXPECT_EQ(drain_and_capture_stderr(), "TypeError: Must provide a callable to be invoked upon keypress\n");
  EXPECT_TRUE(handler_->active_keys.empty());
  EXPECT_TRUE(os_.calls.empty());
  try {
    handler_->register_key_now("x", HotkeyCommand());
    ADD_FAILURE() << "accepted";
  } catch (const KeyboardHandlerError&) {
    ADD_FAILURE() << "not a type error";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "Must provide a callable to be invoked upon keypress");
  }
}

// The step still counts as run after the registry is destroyed, but it makes no grab.
TEST_F(Registry, StepsQueuedForARegistryThatIsGoneDoNothing) {
  handler_->register_key("control+win+shift+t", toggle_);
  handler_.reset();
  EXPECT_EQ(steps_.drain(), 1u);
  EXPECT_TRUE(os_.calls.empty());
}

// handle_key runs the bound command at once, with no step, and does nothing for a key that is not
// bound.
TEST_F(Registry, HandleKeyIgnoresUnboundKeys) {
  handler_->handle_key("control+win+shift+t");
  handler_->register_key("control+win+shift+t", toggle_);
  steps_.drain();
  handler_->handle_key("control+win+shift+t");
  EXPECT_EQ(window_.toggles, 1);
}

// The notice's once-only state outlives a grabber, so it is reset first. With no display, every
// grab fails. The notice is printed once, before the first failure line, and goes once to the
// speak callback, while both keys still get ids.
TEST(UnavailableHotkeys, EveryGrabFailsAndTheUserIsToldOnce) {
  detail::reset_unavailable_notice_for_tests();
  std::vector<std::string> spoken;
  test::FakeGrabber::State unused;
  test::StepQueue steps;
  // No display at all: the same path a Wayland session takes.
  WXKeyboardHandler handler(
      nullptr, make_system_hotkey_grabber(nullptr, [&](const std::string& t) { spoken.push_back(t); }),
      [&](std::function<void()> s) { steps.post(std::move(s)); });
  handler.register_key("control+win+shift+t", HotkeyCommand("a", [] {}));
  handler.register_key("alt+win+shift+q", HotkeyCommand("b", [] {}));
  ::testing::internal::CaptureStderr();
  steps.drain();
  std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "System-wide keys are not available in this desktop session.\n"
            "Failed to register hotkey: control+win+shift+t for function a\n"
            "Failed to register hotkey: alt+win+shift+q for function b\n");
  EXPECT_EQ(spoken,
            (std::vector<std::string>{"System-wide keys are not available in this desktop session."}));
  EXPECT_EQ(handler.key_ids.size(), 2u);
}

}  // namespace
}  // namespace quelto

namespace quelto {
namespace {

// Hears what `speak` says.
struct HeardOutput : SpeechOutput {
  // Records each text passed to say; braille output is dropped.
  std::vector<std::string> said;
  void say(const std::string& text, bool) override { said.push_back(text); }
  void braille(const std::string&) override {}
};

// When no speak callback is given, the notice goes to the speech output set with
// set_speech_output. It is said only once over two failed grabs.
TEST(UnavailableHotkeys, NoticeIsSpokenThroughTheScreenReaderByDefault) {
  detail::reset_unavailable_notice_for_tests();
  auto heard = std::make_shared<HeardOutput>();
  set_speech_output(heard);
  auto grabber = make_system_hotkey_grabber(nullptr, nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(grabber->grab(1, 14, 84));
  EXPECT_FALSE(grabber->grab(2, 13, 81));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "System-wide keys are not available in this desktop session.\n");
  // Clears the global speech output so that later tests do not speak into heard.
  set_speech_output(nullptr);
  EXPECT_EQ(heard->said,
            (std::vector<std::string>{"System-wide keys are not available in this desktop session."}));
}

}  // namespace
}  // namespace quelto
