/*
 * Tests how a post's playable address is picked and how play_external acts as a toggle.
 * media_address_of looks at non-image attachments first, taking the first with a non-empty address
 * whatever the type's case, then a video-site link, then a link whose path ends in an audio file
 * name, and for a boost the boosted post. play_external stops a player that is still playing and
 * starts nothing; a player that has ended is released and the post's media started in its place.
 * The fixture sends VLC output to a null ALSA device and installs the test application.
 */
#include "actions/play_external.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/application.h"
#include "base/config.h"
#include "sound/media_player.h"
#include "support/fake_player.h"
#include "support/recording_speech.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

UniversalMedia media(std::string type, std::string url) {
  UniversalMedia m;
  m.type = std::move(type);
  m.url = std::move(url);
  return m;
}

// content is the text wrapped in one paragraph, so link detection sees the same address in both
// fields.
StatusPtr post_with(std::vector<UniversalMedia> attachments, std::string text = {}) {
  auto post = std::make_shared<UniversalStatus>();
  post->id = "1";
  post->media_attachments = std::move(attachments);
  post->text = text;
  post->content = "<p>" + text + "</p>";
  return post;
}

TEST(PlayExternal, TheAddressToPlay) {
  struct Case {
    StatusPtr post;
    std::optional<std::string> address;
  };
  // The boost has no media or text of its own; its address can only come from reblog.
  auto boost = std::make_shared<UniversalStatus>();
  boost->reblog = post_with({media("Audio", "https://files.example/boosted.mp3")});
  // The MP3 case shows the extension check ignores letter case and a query string, and that the
  // plain page link before it is skipped.
  const Case cases[] = {
      // An attachment comes before a video-site link.
      {post_with(
           {media("image", "https://files.example/a.png"), media("video", "https://files.example/v.mp4")},
           "see https://youtu.be/abc"),
       "https://files.example/v.mp4"},
      {post_with({media("GIFV", "https://files.example/g.mp4")}), "https://files.example/g.mp4"},
      // An attachment without an address is passed over.
      {post_with({media("audio", ""), media("audio", "https://files.example/b.ogg")}),
       "https://files.example/b.ogg"},
      {post_with({media("image", "https://files.example/a.png")}, "listen https://youtu.be/abc now"),
       "https://youtu.be/abc"},
      {post_with({}, "a page https://example.com/ and a song https://example.com/Song.MP3?x=1"),
       "https://example.com/Song.MP3?x=1"},
      {post_with({media("image", "https://files.example/a.png")}, "nothing https://example.com/"),
       std::nullopt},
      {boost, "https://files.example/boosted.mp3"},
  };
  for (const auto& c : cases) EXPECT_EQ(media_address_of(*c.post), c.address) << c.post->text;
}

class PlayExternalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Set before anything creates a player, so that VLC needs no sound hardware.
    sound::detail::set_vlc_test_options({"--aout=alsa", "--alsa-audio-device=null"});
    detail::set_app_for_tests(&app_);
    app_.prefs = std::make_unique<Config>("Quelto", false);
  }
  void TearDown() override {
    // The player is stopped before the application is unset, so no player outlives the test.
    sound::stop();
    detail::set_app_for_tests(nullptr);
  }
  test::TempHome home_;
  test::ScopedRecordingSpeech speech_;
  Application app_;
};

// The installed fake counts as playing: the call only says "Stopped" and releases it, and the
// post's audio is not started.
TEST_F(PlayExternalTest, WhatPlaysIsOnlyStopped) {
  auto fake = test::install_fake_player();
  play_external(*post_with({media("audio", "https://files.example/b.ogg")}));
  EXPECT_EQ(speech_->texts(), (std::vector<std::string>{"Stopped"}));
  EXPECT_TRUE(fake->released);
  EXPECT_FALSE(sound::has_player());
}

TEST_F(PlayExternalTest, AnItemThatNoLongerPlaysIsLetGoAndThePostsMediaStarts) {
  auto fake = test::install_fake_player();
  // An ended player is released even when the post has nothing to play, which then gives "No
  // audio."
  fake->state = sound::PlayerState::ended;
  play_external(*post_with({}, "no media here"));
  EXPECT_TRUE(fake->released);
  EXPECT_EQ(speech_->texts(), (std::vector<std::string>{"No audio."}));

  // Nothing listens on that port: VLC takes the address and fails on its
  // own, after "Playing audio..." was said.
  play_external(*post_with({media("audio", "http://127.0.0.1:9/none.ogg")}));
  EXPECT_EQ(speech_->texts(), (std::vector<std::string>{"No audio.", "Playing audio..."}));
  EXPECT_TRUE(sound::has_player());
}

}  // namespace
}  // namespace quelto
