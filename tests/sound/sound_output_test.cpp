// Interface sounds heard through SDL's disk driver, which writes the mixed
// 16-bit stereo output to a file in real time: what a user would hear is
// read back sample by sample.
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "base/config.h"
#include "sound/sound.h"
#include "sound/sound_fixtures.h"
#include "support/temp_home.h"

namespace quelto::sound {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Waits for `done` to hold, checking every few milliseconds; false after
// `limit`.
template <class F>
bool wait_until(F done, std::chrono::milliseconds limit = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

constexpr int kFull = 16384;  // the test tone's peak: half of full scale

class DiskAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.root() / "work");
    cwd_.emplace(home_.root() / "work");
    test::write_tone(home_.root() / "work" / "sounds" / "default" / "tone.ogg", 0.1);
  }
  void TearDown() override {
    detail::set_before_decode_for_tests({});
    detail::set_sound_cache_limit_for_tests(0);
    detail::shutdown_audio_for_tests();
    file_env_.reset();
    driver_env_.reset();
    cwd_.reset();
  }

  fs::path output_file() const { return home_.root() / "out.raw"; }

  // Opens the output on `device` through the disk driver.
  void open(int device = 1) {
    detail::shutdown_audio_for_tests();
    driver_env_.emplace("SDL_AUDIODRIVER", "disk");
    file_env_.emplace("SDL_DISKAUDIOFILE", output_file().string());
    init_audio_output(device);
  }

  // Lets every sound end, closes the output and reads what it wrote.
  test::StereoSamples finish() {
    EXPECT_TRUE(wait_until([] { return playing_count() == 0; })) << "a sound never ended";
    detail::shutdown_audio_for_tests();
    return test::read_disk_audio(output_file());
  }

  test::TempHome home_;
  std::optional<test::WorkingFolder> cwd_;
  std::optional<test::ScopedEnv> driver_env_;
  std::optional<test::ScopedEnv> file_env_;
};

TEST_F(DiskAudio, PanAndVolumeOfTheAccountShapeTheSound) {
  struct Case {
    double pan;
    double volume;
    double left;  // expected peak, as a share of the tone's
    double right;
  };
  const std::vector<Case> cases = {
      {0.0, 1.0, 1.0, 1.0},    {-1.0, 1.0, 1.0, 0.0}, {1.0, 1.0, 0.0, 1.0}, {-0.5, 1.0, 1.0, 0.5},
      {0.0, 0.25, 0.25, 0.25}, {1.0, 0.5, 0.0, 0.5},  {0.0, 0.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pan " << c.pan << ", volume " << c.volume);
    open();
    play(SoundSettings{"default", c.pan, c.volume}, "tone");
    const auto heard = finish();
    ASSERT_FALSE(heard.left.empty());
    // A silent side is exactly silent; a sounding one is within a few
    // percent of its level.
    if (c.left == 0.0)
      EXPECT_EQ(heard.peak_left(), 0);
    else
      EXPECT_NEAR(heard.peak_left(), c.left * kFull, 0.05 * kFull);
    if (c.right == 0.0)
      EXPECT_EQ(heard.peak_right(), 0);
    else
      EXPECT_NEAR(heard.peak_right(), c.right * kFull, 0.05 * kFull);
  }
}

TEST_F(DiskAudio, TheAccountsPreferencesAreRead) {
  Config prefs("Quelto/account0", false, false);
  prefs.set("soundpan", -1.0);
  prefs.set("soundpack_volume", 0.5);
  prefs.set("soundpack", "nonesuch");  // missing pack: default plays
  open();
  play(prefs, "tone");
  const auto heard = finish();
  EXPECT_NEAR(heard.peak_left(), 0.5 * kFull, 0.05 * kFull);
  EXPECT_EQ(heard.peak_right(), 0);
}

TEST_F(DiskAudio, PlayReturnsWhileSoundsPlayAndNeverCutsOneShort) {
  test::write_tone(home_.root() / "work" / "sounds" / "default" / "long.ogg", 1.5, 0.25);
  open();
  play(SoundSettings{}, "long");
  play(SoundSettings{}, "long");
  // Both calls came back before the first sound ended, and the second did
  // not stop the first.
  EXPECT_EQ(playing_count(), 2u);
  const auto heard = finish();
  // The first tone sounded to its end: a second and a half of frames
  // carry it.
  const auto sounding = std::count_if(heard.left.begin(), heard.left.end(), [](auto s) { return s != 0; });
  EXPECT_GT(sounding, 44100 * 1.45);
}

TEST_F(DiskAudio, ManySoundsAtOnceAllPlay) {
  test::write_tone(home_.root() / "work" / "sounds" / "default" / "long.ogg", 1.0, 0.25);
  open();
  // More sounds than the mixer starts with channels. Each is held where it
  // is as soon as it started, so however slow the machine none ends before
  // the count; only a play that stopped another could lower it.
  for (int i = 0; i < 40; ++i) {
    play(SoundSettings{"default", 0.0, 0.02}, "long");
    Mix_Pause(-1);
  }
  EXPECT_EQ(playing_count(), 40u);
  detail::shutdown_audio_for_tests();
  EXPECT_EQ(playing_count(), 0u);
}

TEST_F(DiskAudio, MissingAndUnsafeNamesStaySilent) {
  test::write_tone(home_.root() / "work" / "sounds" / "tone.ogg", 0.1);
  test::write_tone(home_.root() / "work" / "sounds" / "evil" / "tone.ogg", 0.1);
  open();
  play(SoundSettings{}, "nothing-by-this-name");
  play(SoundSettings{}, "../tone");
  play(SoundSettings{}, "../evil/tone");
  play(SoundSettings{"../evil", 0.0, 1.0}, "tone");
  play(SoundSettings{"evil/..", 0.0, 1.0}, "tone");
  play(SoundSettings{}, std::string("tone\0", 5));
  EXPECT_EQ(playing_count(), 0u);
  // Let the output run a little so silence is really written.
  EXPECT_TRUE(wait_until([&] {
    std::error_code ec;
    return fs::file_size(output_file(), ec) > 8192;
  }));
  const auto heard = finish();
  EXPECT_EQ(heard.peak_left(), 0);
  EXPECT_EQ(heard.peak_right(), 0);
}

TEST_F(DiskAudio, ADeviceThatIsGoneFallsBackToDeviceOne) {
  open(99);
  play(SoundSettings{}, "tone");
  const auto heard = finish();
  EXPECT_NEAR(heard.peak_left(), kFull, 0.05 * kFull);
}

TEST_F(DiskAudio, TheShippedDefaultPackPlays) {
  cwd_.reset();
  cwd_.emplace(fs::path(QUELTO_SOURCE_DIR) / "data");
  open();
  play(SoundSettings{"nonesuch", 0.0, 1.0}, "like");
  EXPECT_EQ(playing_count(), 1u);
  const auto heard = finish();
  EXPECT_GT(heard.peak_left(), 3000);
  EXPECT_GT(heard.peak_right(), 3000);
}

TEST_F(DiskAudio, SoundsPlayWithoutAnExplicitOpen) {
  detail::shutdown_audio_for_tests();
  driver_env_.emplace("SDL_AUDIODRIVER", "disk");
  file_env_.emplace("SDL_DISKAUDIOFILE", output_file().string());
  play(SoundSettings{}, "tone");
  const auto heard = finish();
  EXPECT_NEAR(heard.peak_left(), kFull, 0.05 * kFull);
}

// Start-up asks for the output on a thread of its own and goes on: a sound
// played before it is open waits for it, is heard whole, and opens nothing
// of its own; openings asked one after another are done in that order.
TEST_F(DiskAudio, AnOutputOpenedInTheBackgroundTakesTheSoundsPlayedBeforeItIsUp) {
  detail::shutdown_audio_for_tests();
  driver_env_.emplace("SDL_AUDIODRIVER", "disk");
  file_env_.emplace("SDL_DISKAUDIOFILE", output_file().string());
  const auto opens_before = detail::open_count();
  std::promise<void> player_ready;
  auto ready = player_ready.get_future().share();
  detail::set_before_open_for_tests([ready] { ready.wait(); });
  open_audio_output_in_background(2);  // not there: falls back to device 1
  open_audio_output_in_background(1);
  std::thread player([&player_ready] {
    player_ready.set_value();
    play(SoundSettings{}, "tone");
  });
  player.join();
  detail::set_before_open_for_tests({});
  EXPECT_EQ(detail::open_count() - opens_before, 2u) << "the two openings asked for, and no other";
  // Not cut off by an opening after it: heard at its full level.
  const auto heard = finish();
  EXPECT_NEAR(heard.peak_left(), kFull, 0.05 * kFull);
}

TEST_F(DiskAudio, AnEarconIsDecodedOnceAndThenPlayedFromMemory) {
  const fs::path tone = home_.root() / "work" / "sounds" / "default" / "tone.ogg";
  open();
  const auto before = detail::decode_count();
  for (int i = 0; i < 5; ++i) {
    play(SoundSettings{"default", 0.0, 0.02}, "tone");
    Mix_Pause(-1);  // each stays counted below, however slow the machine
  }
  EXPECT_EQ(detail::decode_count() - before, 1u);
  EXPECT_EQ(playing_count(), 5u) << "the one decoded sound plays five times at once";
  Mix_Resume(-1);

  // A file that changed is decoded anew, and what plays is the new sound.
  ASSERT_TRUE(wait_until([] { return playing_count() == 0; }));
  test::write_tone(tone, 0.1, 0.25);
  play(SoundSettings{}, "tone");
  EXPECT_EQ(detail::decode_count() - before, 2u);
  // Faint as the first five were, the loudest sound heard is the new
  // tone at full volume: half the old one's level.
  const auto heard = finish();
  EXPECT_NEAR(heard.peak_left(), 0.5 * kFull, 0.05 * kFull);

  // A reopened output decodes for itself.
  open();
  play(SoundSettings{}, "tone");
  EXPECT_EQ(detail::decode_count() - before, 3u);
}

TEST_F(DiskAudio, DecodedSoundsAreKeptWithinTheirBound) {
  for (const char* name : {"a", "b", "c"})
    test::write_tone(home_.root() / "work" / "sounds" / "default" / (std::string(name) + ".ogg"), 0.1);
  open();
  // A tenth of a second is 4,410 frames of 16-bit stereo once decoded:
  // room for two.
  constexpr std::size_t kOne = 4410 * 4;
  detail::set_sound_cache_limit_for_tests(2 * kOne + kOne / 2);
  const auto before = detail::decode_count();
  auto decodes = [&] { return detail::decode_count() - before; };
  // Each sound is held where it is once started (see ManySoundsAtOnceAllPlay).
  auto play_held = [](const char* name) {
    play(SoundSettings{"default", 0.0, 0.1}, name);
    Mix_Pause(-1);
  };
  play_held("a");
  play_held("b");
  EXPECT_EQ(detail::cached_sound_bytes(), 2 * kOne);
  play_held("a");  // from memory, and now the most recent
  EXPECT_EQ(decodes(), 2u);
  play_held("c");  // b, played least recently, goes
  EXPECT_EQ(decodes(), 3u);
  EXPECT_EQ(detail::cached_sound_bytes(), 2 * kOne);
  play_held("a");
  EXPECT_EQ(decodes(), 3u);
  play_held("b");
  EXPECT_EQ(decodes(), 4u);
  // Too large to keep: decoded at every play, and still played.
  test::write_tone(home_.root() / "work" / "sounds" / "default" / "long.ogg", 0.5);
  play_held("long");
  play_held("long");
  EXPECT_EQ(decodes(), 6u);
  EXPECT_LE(detail::cached_sound_bytes(), 2 * kOne + kOne / 2);
  // A sound let go from memory while it plays is not cut short.
  EXPECT_EQ(playing_count(), 8u);
  Mix_Resume(-1);
  finish();
}

TEST_F(DiskAudio, OtherSoundsPlayWhileAFileIsBeingDecoded) {
  test::write_tone(home_.root() / "work" / "sounds" / "default" / "long.ogg", 1.0, 0.25);
  open();
  play(SoundSettings{}, "tone");  // decoded now, played from memory below
  std::mutex mutex;
  std::condition_variable changed;
  int waiting = 0;
  bool release = false;
  detail::set_before_decode_for_tests([&] {
    std::unique_lock lock(mutex);
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  // Two threads at once ask for the same file that is not decoded yet.
  std::vector<std::thread> players;
  for (int i = 0; i < 2; ++i) players.emplace_back([] { play(SoundSettings{}, "long"); });
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return waiting == 2; }));
  }
  // While both decode, the module answers and plays what it has.
  auto meanwhile = std::async(std::launch::async, [] {
    play(SoundSettings{}, "tone");
    return playing_count();
  });
  const bool answered = meanwhile.wait_for(10s) == std::future_status::ready;
  {
    std::lock_guard lock(mutex);
    release = true;
  }
  changed.notify_all();
  for (auto& player : players) player.join();
  ASSERT_TRUE(answered) << "play waited for another thread's decoding";
  EXPECT_GE(meanwhile.get(), 1u);
  // Both played; the file is kept once.
  EXPECT_GE(playing_count(), 2u);
  EXPECT_EQ(detail::cached_sound_bytes(), std::size_t(4410 * 4 + 44100 * 4));
}

TEST(AudioWithoutOutput, EverySoundFailsSilently) {
  test::TempHome home;
  test::write_tone(home.root() / "sounds" / "default" / "tone.ogg", 0.1);
  test::WorkingFolder cwd(home.root());
  detail::shutdown_audio_for_tests();
  test::ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
  init_audio_output(3);
  play(SoundSettings{}, "tone");
  EXPECT_EQ(playing_count(), 0u);
  const auto devices = get_output_devices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0], (OutputDevice{1, "Default audio device"}));
  detail::shutdown_audio_for_tests();
}

TEST(OutputDevices, NumberedFromOneWithTheDefaultFirst) {
  const auto devices = get_output_devices();
  ASSERT_FALSE(devices.empty());
  EXPECT_EQ(devices[0], (OutputDevice{1, "Default audio device"}));
  std::set<int> numbers;
  for (const auto& [number, name] : devices) {
    EXPECT_TRUE(numbers.insert(number).second) << number;
    EXPECT_FALSE(name.empty());
  }
}

TEST(OutputDevices, NamesThatAreNotUtf8AreMended) {
  EXPECT_EQ(detail::valid_utf8("Speakers"), "Speakers");
  EXPECT_EQ(detail::valid_utf8("Haut-parleur \xC3\xA9"), "Haut-parleur \xC3\xA9");
  EXPECT_EQ(detail::valid_utf8("USB \xE9 Audio"), "USB \xEF\xBF\xBD Audio");
  EXPECT_EQ(detail::valid_utf8("cut \xE2\x82"), "cut \xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(detail::valid_utf8("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong "/"
  EXPECT_EQ(detail::valid_utf8("\xF0\x9F\x94\x8A"), "\xF0\x9F\x94\x8A");  // a speaker emoji
}

TEST(MediaEarcon, ImageWinsOverOtherMedia) {
  struct Case {
    std::vector<std::string> types;
    std::optional<std::string> earcon;
  };
  const std::vector<Case> cases = {
      {{}, std::nullopt},   {{"unknown"}, std::nullopt}, {{""}, std::nullopt},
      {{"image"}, "image"}, {{"IMAGE"}, "image"},        {{"video", "image"}, "image"},
      {{"video"}, "media"}, {{"GifV"}, "media"},         {{"audio", "unknown"}, "media"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(get_media_type_for_earcon(c.types), c.earcon) << ::testing::PrintToString(c.types);
  }
  EXPECT_EQ(get_media_type_for_earcon(ojson::parse(R"([{"type":"video"},{"type":"image"}])")), "image");
  EXPECT_EQ(get_media_type_for_earcon(ojson::parse(R"([{"url":"x"},{"type":"audio"}])")), "media");
  EXPECT_EQ(get_media_type_for_earcon(ojson::parse(R"([{"type":null},{}])")), std::nullopt);
  EXPECT_EQ(get_media_type_for_earcon(ojson::parse(R"({"type":"image"})")), std::nullopt);

  // A post with one video and one image calls for the image.
  UniversalStatus post;
  post.media_attachments = {UniversalMedia{.id = "1", .type = "video"},
                            UniversalMedia{.id = "2", .type = "image"}};
  EXPECT_EQ(get_media_type_for_earcon(post), "image");
  post.media_attachments.pop_back();
  EXPECT_EQ(get_media_type_for_earcon(post), "media");
  post.media_attachments.clear();
  EXPECT_EQ(get_media_type_for_earcon(post), std::nullopt);
}

}  // namespace
}  // namespace quelto::sound
