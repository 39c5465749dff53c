/*
 * Tests the audio player's model: time and title text, volume steps saved to preferences, seek
 * clamping, pause toggling, spoken times, the periodic tick, and whether the window may open. Most
 * tests install a fake player and set its position, length, state or volume directly, so each
 * result can be checked against a known player. A few calls run with no player to cover that case.
 */
#include "sound/audio_player_model.h"

#include <gtest/gtest.h>

#include "base/config.h"
#include "support/fake_player.h"
#include "support/temp_home.h"

namespace quelto::sound {
namespace {

class AudioPlayerModel : public ::testing::Test {
 protected:
  // stop() runs after every test, so a player installed by one test is gone when the next begins;
  // the pause test expects no player at its start.
  void TearDown() override { stop(); }
  test::TempHome home_;
};

TEST_F(AudioPlayerModel, TimesAndTitles) {
  // Input is whole seconds: 75 gives 1:15, 3605 gives 60:05 because minutes are not carried into
  // hours, and a negative time shows as 0:00.
  EXPECT_EQ(format_time(0), "0:00");
  EXPECT_EQ(format_time(75), "1:15");
  EXPECT_EQ(format_time(3600 + 5), "60:05");
  EXPECT_EQ(format_time(-3), "0:00");
  EXPECT_EQ(audio_player_title("VLC"), "Audio Player (VLC)");
}

TEST_F(AudioPlayerModel, VolumeStepsStayInRangeAndAreStored) {
  struct Case {
    double from, step, to;
    const char* spoken;
  };
  // Steps are clamped to 0 to 1, so 1.0 up stays 1.0 and 0.0 down stays 0.0; other steps add
  // exactly, so 0.29 plus 0.05 gives 0.34, spoken as 34%, not rounded to the step.
  const Case cases[] = {
      {1.0, 0.05, 1.0, "100%"},  {0.05, -0.05, 0.0, "0%"},  {0.0, -0.05, 0.0, "0%"},
      {1.0, -0.05, 0.95, "95%"}, {0.3, -0.05, 0.25, "25%"}, {0.29, 0.05, 0.34, "34%"},
  };
  Config prefs("Quelto");
  for (const auto& c : cases) {
    auto fake = test::install_fake_player();
    prefs.set("media_volume", c.from);
    const VolumeChange change = change_volume(prefs, c.step);
    EXPECT_DOUBLE_EQ(change.volume, c.to) << c.from << " " << c.step;
    EXPECT_DOUBLE_EQ(prefs.get<double>("media_volume", -1), c.to);
    EXPECT_EQ(change.spoken, c.spoken);
    EXPECT_EQ(change.label, std::string("Volume: ") + c.spoken);
    // The player receives volume_percent of the new value, not the fraction kept in preferences.
    EXPECT_EQ(fake->volume, volume_percent(c.to));
  }
  // Without a player the preference still changes.
  stop();
  prefs.set("media_volume", 0.5);
  EXPECT_EQ(change_volume(prefs, 0.05).spoken, "55%");
}

TEST_F(AudioPlayerModel, SeeksStayWithinTheItem) {
  // Position and length are in milliseconds and the step in seconds: 3000 minus 5000 clamps to 0,
  // an unknown position of -1 counts as 0, and 58000 plus 5000 clamps to the 60000 length.
  EXPECT_EQ(seek_target(3000, 60000, -5), 0);
  EXPECT_EQ(seek_target(-1, 60000, 5), 5000);
  EXPECT_EQ(seek_target(58000, 60000, 5), 60000);
  EXPECT_EQ(seek_target(58000, 0, 5), 63000) << "an unknown length sets no bound";
  EXPECT_EQ(seek_target(58000, std::nullopt, 5), 63000);
  auto fake = test::install_fake_player();
  fake->position_ms = 3000;
  fake->length_ms = 60000;
  seek_by(-5);
  EXPECT_EQ(fake->position_ms, 0);
  seek_by(5);
  EXPECT_EQ(fake->position_ms, 5000);
}

TEST_F(AudioPlayerModel, PauseResumeAndTheSpokenTimes) {
  EXPECT_EQ(toggle_pause(), std::nullopt);
  EXPECT_EQ(elapsed_text(), "Unknown");
  auto fake = test::install_fake_player();
  fake->position_ms = 75'999;
  fake->length_ms = 120'000;
  // 75999 ms shows as 1:15 with the partial second dropped, and the remaining 0:45 plus the
  // elapsed 1:15 make up the 2:00 total.
  EXPECT_EQ(elapsed_text(), "Elapsed: 1:15");
  EXPECT_EQ(remaining_text(), "Remaining: 0:45");
  EXPECT_EQ(total_text(), "Total: 2:00");
  EXPECT_EQ(toggle_pause(), "Paused");
  EXPECT_EQ(fake->state, PlayerState::paused);
  EXPECT_EQ(toggle_pause(), "Now Playing");
  fake->length_ms = 0;
  EXPECT_EQ(remaining_text(), "Unknown") << "a stream has no end";
  fake->position_ms = std::nullopt;
  EXPECT_EQ(elapsed_text(), "Unknown");
}

TEST_F(AudioPlayerModel, TheTickClosesAtTheEndAndShowsThePosition) {
  EXPECT_TRUE(tick().close) << "no player";
  auto fake = test::install_fake_player();
  fake->position_ms = 61'000;
  fake->length_ms = 185'000;
  EXPECT_FALSE(tick().close);
  // 61000 and 185000 ms give 1:01 / 3:05.
  EXPECT_EQ(tick().position, "1:01 / 3:05");
  fake->state = PlayerState::paused;
  EXPECT_FALSE(tick().close);
  fake->position_ms = std::nullopt;
  EXPECT_EQ(tick().position, "Playing...");
  for (PlayerState end : {PlayerState::ended, PlayerState::error}) {
    fake->state = end;
    EXPECT_TRUE(tick().close);
  }
}

TEST_F(AudioPlayerModel, WhenTheWindowMayOpen) {
  // The argument asks for silence: with no player a loud request reports no audio playing and a
  // silent one gets nothing.
  EXPECT_EQ(decide_show(false), ShowDecision::no_audio_playing);
  EXPECT_EQ(decide_show(true), ShowDecision::nothing);
  auto fake = test::install_fake_player();
  struct Case {
    PlayerState state;
    ShowDecision loud, silent;
  };
  // Once a player exists a silent request always opens; a loud one reports no audio for
  // nothing_special, ended and error.
  const Case cases[] = {
      {PlayerState::playing, ShowDecision::open, ShowDecision::open},
      {PlayerState::paused, ShowDecision::open, ShowDecision::open},
      {PlayerState::opening, ShowDecision::open, ShowDecision::open},
      {PlayerState::buffering, ShowDecision::open, ShowDecision::open},
      {PlayerState::stopped, ShowDecision::open, ShowDecision::open},
      {PlayerState::nothing_special, ShowDecision::no_audio_playing, ShowDecision::open},
      {PlayerState::ended, ShowDecision::no_audio_playing, ShowDecision::open},
      {PlayerState::error, ShowDecision::no_audio_playing, ShowDecision::open},
  };
  for (const auto& c : cases) {
    fake->state = c.state;
    EXPECT_EQ(decide_show(false), c.loud) << static_cast<int>(c.state);
    EXPECT_EQ(decide_show(true), c.silent) << static_cast<int>(c.state);
  }
}

}  // namespace
}  // namespace quelto::sound
