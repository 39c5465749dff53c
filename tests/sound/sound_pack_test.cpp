#include "sound/sound_pack.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <set>

#include "base/paths.h"
#include "sound/audio_output.h"
#include "sound/sound.h"
#include "sound/sound_fixtures.h"
#include "support/temp_home.h"

namespace quelto::sound {
namespace {
namespace fs = std::filesystem;

// Every sound the program asks for by a fixed name, and the built-in
// timelines' names that arrivals play.
const std::vector<std::string> kProgramSounds = {
    "block",          "unblock",    "follow",      "unfollow", "mute",      "unmute",
    "like",           "unlike",     "send_repost", "delete",   "send_post", "send_reply",
    "send_message",   "max_length", "send",        "error",    "boundary",  "new",
    "pinned",         "poll",       "image",       "media",    "mention",   "close",
    "volume_changed", "open",       "ready",       "search",   "user",      "list",
    "notification",   "mentions",   "messages",    "Home",     "Mentions",  "Conversations"};

class SoundPacks : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.root() / "work");
    cwd_.emplace(home_.root() / "work");
    std::random_device rd;
    beside_pack_ = "beside-" + std::to_string(rd()) + std::to_string(rd());
  }
  void TearDown() override {
    cwd_.reset();
    std::error_code ec;
    fs::remove_all(resource_folder() / "sounds" / beside_pack_, ec);
    fs::remove(resource_folder() / "sounds", ec);  // only when no other test left a pack there
  }

  fs::path config_sounds() const { return home_.config_folder() / "sounds"; }
  fs::path work_sounds() const { return home_.root() / "work" / "sounds"; }
  fs::path beside_sounds() const { return resource_folder() / "sounds"; }

  static void put(const fs::path& folder, const std::string& pack, const std::string& name) {
    // A test running beside this one may take the shared "sounds" folder
    // away while it is empty, between the steps of create_directories: try
    // again then (once the pack folder is in it, it is no longer empty).
    for (int attempt = 0;; ++attempt) {
      std::error_code ec;
      fs::create_directories(folder / pack, ec);
      if (!ec) break;
      if (attempt == 20) throw fs::filesystem_error("cannot make the pack's folder", folder / pack, ec);
    }
    test::write_tone(folder / pack / (name + ".ogg"), 0.05);
  }

  test::TempHome home_;
  std::optional<test::WorkingFolder> cwd_;
  std::string beside_pack_;
};

TEST(SoundNames, OnlyPlainFileNamesAreSafe) {
  struct Case {
    std::string name;
    bool safe;
  };
  const std::vector<Case> cases = {
      {"like", true},
      {"Home", true},
      {"alice@example.social", true},
      {"Search for cats", true},
      {"", false},
      {"../like", false},
      {"..", false},
      {"a..b", false},
      {"sub/like", false},
      {"/etc/passwd", false},
      {"sub\\like", false},
      {std::string("like\0x", 6), false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_sound_name(c.name), c.safe) << "name: " << c.name;
}

TEST_F(SoundPacks, FoldersAreSearchedConfigThenWorkingThenBesideTheProgram) {
  const auto folders = sound_folders();
  ASSERT_EQ(folders.size(), 3u);
  EXPECT_EQ(folders[0], config_sounds());
  EXPECT_EQ(folders[1], fs::path("sounds"));
  EXPECT_EQ(folders[2], beside_sounds());
}

TEST_F(SoundPacks, TheAccountsPackComesFirstThenDefault) {
  put(work_sounds(), "mine", "like");
  put(work_sounds(), "default", "like");
  put(work_sounds(), "default", "boundary");
  EXPECT_EQ(find_sound("mine", "like"), fs::path("sounds") / "mine" / "like.ogg");
  // The pack lacks it: default's file plays.
  EXPECT_EQ(find_sound("mine", "boundary"), fs::path("sounds") / "default" / "boundary.ogg");
  // The timeline's own-pack test does not look in default.
  EXPECT_EQ(find_sound("mine", "boundary", false), std::nullopt);
  // A pack that does not exist falls back the same way.
  EXPECT_EQ(find_sound("gone", "like"), fs::path("sounds") / "default" / "like.ogg");
}

TEST_F(SoundPacks, TheConfigurationFolderWinsOverTheProgramsFolder) {
  put(beside_sounds(), beside_pack_, "like");
  EXPECT_EQ(find_sound(beside_pack_, "like"), beside_sounds() / beside_pack_ / "like.ogg");
  put(work_sounds(), beside_pack_, "like");
  EXPECT_EQ(find_sound(beside_pack_, "like"), fs::path("sounds") / beside_pack_ / "like.ogg");
  put(config_sounds(), beside_pack_, "like");
  EXPECT_EQ(find_sound(beside_pack_, "like"), config_sounds() / beside_pack_ / "like.ogg");
}

TEST_F(SoundPacks, SendPostFallsBackToTheOlderFileName) {
  put(work_sounds(), "default", "send_tweet");
  EXPECT_EQ(find_sound("mine", "send_post"), std::nullopt);
  EXPECT_EQ(resolve_sound("mine", "send_post"), fs::path("sounds") / "default" / "send_tweet.ogg");
  // A pack's own send_post.ogg wins over any send_tweet.ogg.
  put(work_sounds(), "default", "send_post");
  EXPECT_EQ(resolve_sound("mine", "send_post"), fs::path("sounds") / "default" / "send_post.ogg");
  // Only send_post has a fallback.
  EXPECT_EQ(resolve_sound("mine", "send_reply"), std::nullopt);
}

TEST_F(SoundPacks, UnsafeNamesFindNothingEvenWhenTheFileExists) {
  put(work_sounds(), "default", "like");
  put(work_sounds(), "evil", "like");
  // A file reached by climbing out of the pack.
  test::write_tone(work_sounds() / "like.ogg", 0.05);
  EXPECT_EQ(resolve_sound("default", "../like"), std::nullopt);
  EXPECT_EQ(resolve_sound("default", "../evil/like"), std::nullopt);
  EXPECT_EQ(resolve_sound("../sounds/evil", "like"), std::nullopt);
  EXPECT_EQ(resolve_sound("evil/..", "like"), std::nullopt);
  EXPECT_EQ(resolve_sound("", "like"), std::nullopt);
  EXPECT_EQ(resolve_sound("default", std::string("like\0", 5)), std::nullopt);
  EXPECT_EQ(resolve_sound("default", "nothing-by-this-name"), std::nullopt);
}

TEST_F(SoundPacks, PacksToChooseFromAreSortedOnceWithoutHiddenOnes) {
  fs::create_directories(config_sounds() / "zeta");
  fs::create_directories(config_sounds() / "default");
  fs::create_directories(work_sounds() / "alpha");
  fs::create_directories(work_sounds() / "default");
  fs::create_directories(work_sounds() / "_private");
  fs::create_directories(work_sounds() / ".git");
  test::write_tone(work_sounds() / "loose.ogg", 0.01);
  fs::create_directories(beside_sounds() / beside_pack_);
  auto packs = list_sound_packs();
  // Other tests may leave their own packs beside the program for a moment.
  std::erase_if(packs, [&](const std::string& p) { return p.starts_with("beside-") && p != beside_pack_; });
  std::vector<std::string> expected = {"alpha", beside_pack_, "default", "zeta"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(packs, expected);
}

// The pack shipped with the program has every sound the program asks for,
// each a small, decodable Ogg file of its own.
TEST(DefaultPack, HasADistinctEarconForEverySoundName) {
  const fs::path pack = fs::path(QUELTO_SOURCE_DIR) / "data" / "sounds" / "default";
  detail::shutdown_audio_for_tests();  // the module's own output stays out of the way
  AudioOutput out;
  ASSERT_TRUE(out.open(1)) << "no audio output (SDL_AUDIODRIVER=dummy expected)";
  std::set<std::string> contents;
  for (const auto& name : kProgramSounds) {
    const fs::path file = pack / (name + ".ogg");
    ASSERT_TRUE(fs::is_regular_file(file)) << name;
    EXPECT_LT(fs::file_size(file), 16u * 1024u) << name;
    const std::string bytes = test::read_file(file);
    EXPECT_EQ(bytes.substr(0, 4), "OggS") << name;
    EXPECT_TRUE(contents.insert(bytes).second) << name << " is a copy of another earcon";
    auto stream = out.play_file(file, 0.0, 0.0);
    EXPECT_TRUE(stream.has_value()) << name << " does not decode";
    if (stream) out.free(*stream);
  }
}

}  // namespace
}  // namespace quelto::sound
