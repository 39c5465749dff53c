// The audio player window over a player the test drives, keys sent as the
// keyboard sends them, and what a screen reader reads of it.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>

#include <chrono>
#include <functional>
#include <thread>

#include "app/application.h"
#include "base/config.h"
#include "gui/audio_player_dialog.h"
#include "gui/gui_test.h"
#include "gui/wx_ui_port.h"
#include "sound/media_player.h"
#include "support/fake_player.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

// Like the other GUI tests' helper, with a millisecond limit and 2 ms steps, so timing checks such
// as the half-second close can be measured finely.
bool pump_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    wxTheApp->Yield(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

std::string label(wxStaticText* text) {
  // Static labels are compared as UTF-8 strings.
  return text->GetLabel().utf8_string();
}

class AudioPlayerWindow : public ::testing::Test {
 protected:
  // The UI port and the test application are put in place before the audio player hooks are
  // installed. `app_` gets a Config of its own, so every test starts with unset media preferences.
  void SetUp() override {
    ASSERT_TRUE(test::start_gui());
    previous_port_ = ui_port();
    set_ui_port(port_);
    detail::set_app_for_tests(&app_);
    app_.prefs = std::make_unique<Config>("Quelto", false);
    install_audio_player_hooks();
  }
  void TearDown() override {
    // An open window is destroyed and playback stopped before the hooks are cleared. The yield
    // lets the destruction finish before the port is restored.
    if (auto* open = open_audio_player()) open->Destroy();
    sound::stop();
    sound::set_media_window_hooks({});
    wxTheApp->Yield(true);
    detail::set_app_for_tests(nullptr);
    set_ui_port(previous_port_);
  }
  // Shows the window and waits until it has the keyboard.
  AudioPlayerDialog* open() {
    // Null when no player is playing.
    AudioPlayerDialog* dialog = show_audio_player();
    if (!dialog) return nullptr;
    // The panel hands the focus on to its first control (GTK), so the
    // keyboard is within the window.
    EXPECT_TRUE(pump_until([&] {
      wxWindow* focus = wxWindow::FindFocus();
      return focus && wxGetTopLevelParent(focus) == dialog;
    }));
    return dialog;
  }

  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  Application app_;
  std::shared_ptr<WxUiPort> port_ = std::make_shared<WxUiPort>();
  std::shared_ptr<UiPort> previous_port_;
};

TEST_F(AudioPlayerWindow, NothingPlayingOpensNothing) {
  // With no player at all, nothing opens and the absence is spoken. A player that has ended also
  // opens nothing, while the second argument true opens the window for any player.
  EXPECT_EQ(show_audio_player(), nullptr);
  EXPECT_EQ(speech_->texts(), (std::vector<std::string>{"No audio playing"}));
  auto fake = test::install_fake_player();
  fake->state = sound::PlayerState::ended;
  EXPECT_EQ(show_audio_player(), nullptr);
  EXPECT_EQ(show_audio_player(nullptr, true) != nullptr, true) << "a silent call opens for any player";
}

TEST_F(AudioPlayerWindow, KeysVolumeSeekPauseAndTimes) {
  // A stored volume of 0.5 shows as 50%.
  app_.prefs->set("media_volume", 0.5);
  auto fake = test::install_fake_player();
  fake->position_ms = 3'000;
  fake->length_ms = 125'000;
  AudioPlayerDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->GetTitle(), "Audio Player (VLC)");
  EXPECT_TRUE(dialog->HasFlag(wxSTAY_ON_TOP));
  EXPECT_EQ(label(dialog->status_label), "Now Playing");
  EXPECT_EQ(label(dialog->volume_label), "Volume: 50%");
  EXPECT_EQ(show_audio_player(), dialog) << "the open window is brought forward";

  wxUIActionSimulator keys;
  // Up raises by 5 points: 50 becomes 55, and the preference is saved as 0.55. Two Downs then go
  // from 55 to 45.
  keys.Char(WXK_UP);
  ASSERT_TRUE(pump_until([&] { return label(dialog->volume_label) == "Volume: 55%"; }));
  EXPECT_EQ(fake->volume, 55);
  EXPECT_DOUBLE_EQ(app_.prefs->get<double>("media_volume", 0), 0.55);
  keys.Char(WXK_DOWN);
  keys.Char(WXK_DOWN);
  ASSERT_TRUE(pump_until([&] { return label(dialog->volume_label) == "Volume: 45%"; }));

  // Seeking is 5 seconds each way, clamped at zero: 3000 ms less 5000 gives 0, and Right then goes
  // to 5000.
  keys.Char(WXK_LEFT);
  ASSERT_TRUE(pump_until([&] { return fake->position_ms == 0; })) << "0:03 less five seconds is 0:00";
  keys.Char(WXK_RIGHT);
  ASSERT_TRUE(pump_until([&] { return fake->position_ms == 5'000; }));

  keys.Char(WXK_SPACE);
  ASSERT_TRUE(pump_until([&] { return label(dialog->status_label) == "Paused"; }));
  EXPECT_EQ(fake->state, sound::PlayerState::paused);
  keys.Char(WXK_SPACE);
  ASSERT_TRUE(pump_until([&] { return label(dialog->status_label) == "Now Playing"; }));

  speech_->clear();
  keys.Char('e');
  keys.Char('r');
  keys.Char('t');
  ASSERT_TRUE(pump_until([&] { return speech_->texts().size() == 3; }));
  // With 5000 of 125000 ms played: 0:05 elapsed, 120 s or 2:00 remaining, 2:05 total.
  EXPECT_EQ(speech_->texts(), (std::vector<std::string>{"Elapsed: 0:05", "Remaining: 2:00", "Total: 2:05"}));

  // The tick is called directly, so the label is checked without waiting for the window's timer.
  dialog->on_tick();
  EXPECT_EQ(label(dialog->position_label), "0:05 / 2:05");

  // Escape closes; the playback goes on while `stop_audio_on_close` is off.
  keys.Char(WXK_ESCAPE);
  ASSERT_TRUE(pump_until([] { return open_audio_player() == nullptr; }));
  EXPECT_FALSE(fake->released);
  EXPECT_TRUE(sound::has_player());
}

TEST_F(AudioPlayerWindow, ClosingStopsWhenTheUserAsksForIt) {
  // With stop_audio_on_close on, closing releases the player and leaves none.
  app_.prefs->set("stop_audio_on_close", true);
  auto fake = test::install_fake_player();
  AudioPlayerDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  test::click(dialog->close_btn);
  ASSERT_TRUE(pump_until([] { return open_audio_player() == nullptr; }));
  EXPECT_TRUE(fake->released);
  EXPECT_FALSE(sound::has_player());
}

TEST_F(AudioPlayerWindow, TheEndOfTheItemOrAStopClosesIt) {
  app_.prefs->set("stop_audio_on_close", true);
  auto fake = test::install_fake_player();
  ASSERT_NE(open(), nullptr);
  // Only the state changes; the window's timer has to notice the end by itself, well under the 900
  // ms checked below.
  fake->state = sound::PlayerState::ended;
  // The window's own timer sees the end within half a second.
  const auto before = std::chrono::steady_clock::now();
  ASSERT_TRUE(pump_until([] { return open_audio_player() == nullptr; }, std::chrono::seconds(2)));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(900));

  // A stop from elsewhere (a new playback) closes it and leaves the player
  // question to the player.
  auto next = test::install_fake_player();
  ASSERT_NE(open(), nullptr);
  sound::stop();
  ASSERT_TRUE(pump_until([] { return open_audio_player() == nullptr; }));
  EXPECT_TRUE(next->released);
}

TEST_F(AudioPlayerWindow, AutoOpenComesShortlyAfterAStart) {
  auto fake = test::install_fake_player();
  // With auto_open_audio_player unset, the call opens nothing.
  auto_show_audio_player();
  wxTheApp->Yield(true);
  EXPECT_EQ(open_audio_player(), nullptr) << "off unless the user asks for it";
  app_.prefs->set("auto_open_audio_player", true);
  const auto before = std::chrono::steady_clock::now();
  auto_show_audio_player();
  ASSERT_TRUE(pump_until([] { return open_audio_player() != nullptr; }));
  // The opening is delayed, by at least 290 ms after the start.
  EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(290));
}

TEST_F(AudioPlayerWindow, WhatAScreenReaderReads) {
  auto fake = test::install_fake_player();
  AudioPlayerDialog* dialog = open();
  ASSERT_NE(dialog, nullptr);
  auto tree = test::read_accessibility_tree("Audio Player (VLC)");
  EXPECT_TRUE(test::find_accessible(tree, "push button", "Close")) << test::describe(tree);
  EXPECT_TRUE(test::find_accessible(tree, "label", "Now Playing")) << test::describe(tree);
  // With no stored volume, the window shows 100%.
  EXPECT_TRUE(test::find_accessible(tree, "label", "Volume: 100%")) << test::describe(tree);
  EXPECT_TRUE(test::find_accessible(tree, "label",
                                    "Up/Down: Volume | Left/Right: Seek 5s | Space: Play/Pause | E/R/T: "
                                    "Elapsed/Remaining/Total | Escape: Close"))
      << test::describe(tree);
}

}  // namespace
}  // namespace quelto
