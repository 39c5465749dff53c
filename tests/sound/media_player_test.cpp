// The media player over the system's libVLC, playing files that sox makes
// and that the test's own HTTP server hands out, through ALSA's null device
// (silent, yet timed like a real one). VLC reports the position in steps of
// a second or more, and a volume set while playing only once its audio
// output thread has taken it, so the tests wait for both.
#include "sound/media_player.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "app/application.h"
#include "base/config.h"
#include "sound/stream_extraction.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto::sound {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

template <class F>
bool wait_until(F done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

void make_tone(const fs::path& file, int seconds) {
  const std::string command =
      "sox -q -n -r 44100 -c 2 '" + file.string() + "' synth " + std::to_string(seconds) + " sine 440";
  ASSERT_EQ(std::system(command.c_str()), 0) << "sox could not make " << file;
}

PlayerState state_now() {
  PlayerState state = PlayerState::nothing_special;
  with_player([&](MediaPlayer* p) {
    if (p) state = p->state();
  });
  return state;
}

class MediaPlayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    detail::set_vlc_test_options({"--aout=alsa", "--alsa-audio-device=null"});
    quelto::detail::set_app_for_tests(&app_);
    app_.prefs = std::make_unique<Config>("Quelto", false);
    forget_ytdlp();
    make_tone(home_.root() / "tone.ogg", 3);
    make_tone(home_.root() / "long.ogg", 30);
    tone_ = test::read_file(home_.root() / "tone.ogg");
    long_ = test::read_file(home_.root() / "long.ogg");
    server_.Get("/tone.ogg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(tone_, "audio/ogg");
    });
    server_.Get("/long.ogg", [this](const httplib::Request&, httplib::Response& res) {
      res.set_content(long_, "audio/ogg");
    });
    // A stream: no length, handed out in pieces as a radio would.
    server_.Get("/live", [this](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("audio/ogg", [this](size_t offset, httplib::DataSink& sink) {
        if (offset >= long_.size()) {
          sink.done();
          return true;
        }
        const size_t n = std::min<size_t>(8192, long_.size() - offset);
        return sink.write(long_.data() + offset, n);
      });
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    wait_until([this] { return server_.is_running(); });
    ASSERT_TRUE(media_available()) << "libVLC must be installed for these tests";
  }
  void TearDown() override {
    stop();
    set_media_window_hooks({});
    server_.stop();
    thread_.join();
    quelto::detail::set_app_for_tests(nullptr);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  Application app_;
  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  std::string tone_, long_;
};

TEST_F(MediaPlayerTest, PlaysSeeksSetsTheVolumeAndEnds) {
  app_.prefs->set("media_volume", 0.35);
  std::atomic<int> closes{0};
  set_media_window_hooks({[&] { ++closes; }, {}});
  const auto before = std::chrono::steady_clock::now();
  // The long file: a busy machine must not reach its end before the pause.
  play_url(url("/long.ogg"));
  ASSERT_TRUE(wait_until([] { return is_playing(); })) << ::testing::PrintToString(speech_->texts());
  const auto started = std::chrono::steady_clock::now() - before;
  std::cout << "from play to playing: "
            << std::chrono::duration_cast<std::chrono::milliseconds>(started).count() << " ms\n";
  EXPECT_TRUE(has_player());
  EXPECT_TRUE(speech_->texts().empty());
  with_player([](MediaPlayer* p) {
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->engine(), "VLC");
    EXPECT_EQ(p->volume(), 35);
    EXPECT_TRUE(p->set_volume(80));
  });
  // Once playing, VLC hands a new volume to its audio output thread, and
  // reads it back from there only after that thread has taken it.
  std::optional<int> volume;
  EXPECT_TRUE(wait_until([&] {
    with_player([&](MediaPlayer* p) { volume = p->volume(); });
    return volume == 80;
  })) << (volume ? *volume : -1);
  // The length becomes known once VLC has read the file.
  std::optional<std::int64_t> length;
  ASSERT_TRUE(wait_until([&] {
    with_player([&](MediaPlayer* p) { length = p->length_ms(); });
    return length && *length > 29000;
  })) << (length ? *length : -1);
  EXPECT_LT(*length, 31000);
  with_player([](MediaPlayer* p) { p->seek_to_ms(2000); });
  std::optional<std::int64_t> at;
  ASSERT_TRUE(wait_until([&] {
    with_player([&](MediaPlayer* p) { at = p->position_ms(); });
    return at && *at >= 2000;
  })) << (at ? *at : -1);
  EXPECT_LT(*at, 3000);
  // Paused, the player is still active but not playing.
  with_player([](MediaPlayer* p) { p->pause(); });
  ASSERT_TRUE(wait_until([] { return state_now() == PlayerState::paused; }));
  EXPECT_FALSE(is_playing());
  EXPECT_TRUE(is_active_state(state_now()));
  with_player([](MediaPlayer* p) { p->resume(); });
  // A second before the end: the end comes, and the ended player stays.
  with_player([&](MediaPlayer* p) { p->seek_to_ms(*length - 1000); });
  ASSERT_TRUE(wait_until([] { return state_now() == PlayerState::ended; }, 10000ms));
  EXPECT_FALSE(is_playing());
  EXPECT_FALSE(is_active_state(PlayerState::ended));
  EXPECT_TRUE(has_player());
  EXPECT_EQ(closes.load(), 0);
  stop();
  EXPECT_FALSE(has_player());
  EXPECT_EQ(closes.load(), 1);
  stop();
  EXPECT_EQ(closes.load(), 1) << "nothing to stop closes nothing";
}

TEST_F(MediaPlayerTest, AStreamWithoutALengthPlays) {
  play_url(url("/live"));
  ASSERT_TRUE(wait_until([] { return is_playing(); }));
  std::optional<std::int64_t> at;
  ASSERT_TRUE(wait_until([&] {
    with_player([&](MediaPlayer* p) { at = p->position_ms(); });
    return at && *at > 300;
  }));
  // A new playback replaces it and closes the window of the old one.
  std::atomic<int> closes{0};
  set_media_window_hooks({[&] { ++closes; }, {}});
  play_url(url("/tone.ogg"));
  EXPECT_EQ(closes.load(), 1);
  ASSERT_TRUE(wait_until([] { return is_playing(); }));
}

TEST_F(MediaPlayerTest, TheWindowOpensItselfWhenTheUserAsks) {
  std::atomic<int> shows{0};
  set_media_window_hooks({{}, [&] { ++shows; }});
  play_url(url("/tone.ogg"));
  EXPECT_EQ(shows.load(), 0);
  app_.prefs->set("auto_open_audio_player", true);
  play_url(url("/tone.ogg"));
  EXPECT_EQ(shows.load(), 1);
}

TEST_F(MediaPlayerTest, OnlyWebAddressesArePlayed) {
  play_url("file://" + (home_.root() / "tone.ogg").string());
  EXPECT_FALSE(has_player());
  EXPECT_EQ(speech_->texts(),
            (std::vector<std::string>{"Could not play audio: only web addresses can be played"}));
}

TEST_F(MediaPlayerTest, ASecondStartWhileYtdlpWorksIsRefused) {
  const fs::path gate = home_.root() / "gate";
  const fs::path fake = home_.root() / "bin" / "yt-dlp";
  fs::create_directories(fake.parent_path());
  test::write_file(fake, "#!/bin/sh\nwhile [ ! -e '" + gate.string() + "' ]; do sleep 0.02; done\necho '" +
                             url("/tone.ogg") + "'\n");
  fs::permissions(fake, fs::perms::owner_all);
  app_.prefs->set("ytdlp_path", fake.string());
  std::thread first([] { play_url("https://www.youtube.com/watch?v=abc"); });
  ASSERT_TRUE(wait_until([&] { return speech_->texts().size() == 1; }));
  play_url(url("/tone.ogg"));
  test::write_file(gate, "");
  first.join();
  EXPECT_EQ(speech_->texts(), (std::vector<std::string>{"Extracting audio...", "Already loading audio"}));
  ASSERT_TRUE(wait_until([] { return is_playing(); }));
}

}  // namespace
}  // namespace quelto::sound
