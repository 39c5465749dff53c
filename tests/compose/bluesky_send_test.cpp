// The send of the compose window on a Bluesky account, against the local AT
// Protocol network: a post, a reply, a quote and a post with an image, each
// read back through the server as the client reads posts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "accounts/account_session.h"
#include "accounts/timeline.h"
#include "app/application.h"
#include "app/global_prefs.h"
#include "base/config.h"
#include "compose/send.h"
#include "platforms/bluesky/xrpc.h"
#include "support/atproto_network.h"
#include "support/fake_sleeper.h"
#include "support/recording_speech.h"
#include "support/recording_ui_port.h"
#include "support/temp_home.h"

namespace quelto {
namespace {

using json = nlohmann::json;
using test::TestUser;
using test::wait_until;
using ::testing::Contains;
using ::testing::ElementsAre;

// A PNG of one pixel.
const std::string kPixelPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52"
    "\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4"
    "\x89\x00\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0\xf0"
    "\x1f\x00\x05\x00\x01\xff\x89\x99\x3d\x1d\x00\x00\x00\x00\x49\x45"
    "\x4e\x44\xae\x42\x60\x82",
    70);

// Fixture for the Bluesky send tests. SetUp creates alice on the local server, writes her sign-in
// into account 0's config and opens that account. It waits until every timeline has finished its
// first load, then signs in a second client that reads posts back. Sounds are recorded through the
// application hook under a mutex.
class BlueskySend : public test::AtprotoTest {
 protected:
  void SetUp() override {
    test::AtprotoTest::SetUp();
    // When the base fixture has skipped the test, return before anything uses pds_ or opens an
    // account.
    if (IsSkipped()) return;
    app_.prefs = std::make_unique<Config>("Quelto", true);
    apply_global_defaults(*app_.prefs);
    app_.prefs->set("errors", true);
    ApplicationHooks hooks;
    // The hook can fire from timeline and send workers, so every push goes through sounds_mutex_,
    // and sounds() copies the vector under the same lock.
    hooks.play_sound = [this](Account*, const std::string& sound) {
      std::lock_guard lock(sounds_mutex_);
      sounds_.push_back(sound);
    };
    app_.set_hooks(hooks);
    // Waits during sign-in go to the fake sleeper rather than real time.
    settings_.timing.sleep = sleeper_.function();
    alice_ = test::create_test_user(pds_, "alice");
    {
      // Scoped so this Config for account 0 goes out of scope before open_account reads the same
      // section.
      Config prefs("Quelto/account0", true);
      prefs.set("platform_type", "bluesky");
      prefs.set("bluesky_handle", alice_.handle);
      prefs.set("bluesky_password", alice_.password);
      prefs.set("bluesky_service", pds_);
    }
    account_ = open_account(&app_, 0, false, settings_);
    // A timeline still in its initial state has not loaded yet, so any such timeline keeps the
    // wait going.
    ASSERT_TRUE(wait_until([&] {
      for (const auto& tl : account_->timelines_snapshot())
        if (tl->is_initial()) return false;
      return true;
    }));
    // Every first load's worker has ended too, its "ready" sound included.
    for (const auto& tl : account_->timelines_snapshot()) tl->wait_idle();
    // A separate session for alice, so posts are read back through the server and not from the
    // account's own cache.
    reader_ = test::sign_in(pds_, alice_);
    // Speech and sounds from signing in are cleared here, so each test sees only what its sends
    // produce.
    speech_->clear();
    std::lock_guard lock(sounds_mutex_);
    sounds_.clear();
  }

  // Starts one send whose callback stores the outcome. It waits up to sixty seconds for sends to
  // finish and for the UI's posted signal, then pumps the UI so queued work runs. If the callback
  // never ran, the returned SendOutcome is default-built and the caller's kind check fails.
  SendOutcome send(ComposeForm form) {
    std::optional<SendOutcome> outcome;
    start_send(*account_, std::move(form), [&](SendOutcome o) { outcome = std::move(o); });
    EXPECT_TRUE(wait_for_sends(std::chrono::seconds(60)));
    EXPECT_TRUE(ui_->wait_for_posted());
    ui_->pump();
    return outcome.value_or(SendOutcome{});
  }

  static ComposeForm form(const std::string& mode, const std::string& text) {
    ComposeForm f;
    f.mode = mode;
    f.text = text;
    return f;
  }

  // The post as the App View shows it to a client, once it has it.
  json read_back(const std::string& uri) {
    json post;
    // The App View indexes posts after they are written, so getPosts is polled. A missing or empty
    // posts array means the post is not shown yet.
    EXPECT_TRUE(wait_until([&] {
      json answer = reader_->query("app.bsky.feed.getPosts", {{"uris", uri}});
      if (!answer["posts"].is_array() || answer["posts"].empty()) return false;
      post = answer["posts"][0];
      return true;
    })) << uri;
    return post;
  }

  std::vector<std::string> sounds() {
    std::lock_guard lock(sounds_mutex_);
    return sounds_;
  }

  // Collects the ids of posts held by the user timeline named "Sent", which is where a successful
  // send should appear.
  std::vector<std::string> sent_ids() {
    std::vector<std::string> ids;
    for (const auto& tl : account_->timelines_snapshot()) {
      if (tl->type != TimelineType::user || tl->name != "Sent") continue;
      for (const auto& item : tl->items_snapshot())
        if (auto post = item_status(item)) ids.push_back(post->id);
    }
    return ids;
  }

  test::TempHome home_;
  test::ScopedRecordingUi ui_;
  test::ScopedRecordingSpeech speech_;
  test::FakeSleeper sleeper_;
  Application app_;
  SignInSettings settings_;
  TestUser alice_;
  std::unique_ptr<AccountSession> account_;
  std::shared_ptr<bluesky::XrpcClient> reader_;
  std::mutex sounds_mutex_;
  std::vector<std::string> sounds_;
};

// One account sends a post, a reply to bob's post and a quote of it, and each one is checked as
// the server shows it.
TEST_F(BlueskySend, APostAReplyAndAQuoteReachTheNetwork) {
  auto bob = test::create_test_user(pds_, "bob");
  auto bob_client = test::sign_in(pds_, bob);
  auto bobs = bob_client->send_post("bob's words");

  ComposeForm post = form("post", "hello from the compose window");
  post.language = "en";
  SendOutcome first = send(post);
  ASSERT_EQ(first.kind, SendOutcome::Kind::sent);
  json shown = read_back(first.post->id);
  EXPECT_EQ(shown["record"]["text"], "hello from the compose window");
  EXPECT_EQ(shown["record"]["langs"], json::array({"en"}));
  EXPECT_EQ(shown["author"]["did"], alice_.did);
  EXPECT_THAT(sent_ids(), Contains(first.post->id));

  // Waits until bob's post is indexed, so that get_status can fetch it as a status to reply to and
  // to quote.
  read_back(bobs.uri);
  auto bobs_post = account_->platform->get_status(bobs.uri);
  ASSERT_TRUE(bobs_post);
  ComposeForm reply = form("reply", "@" + bob.handle + " an answer");
  reply.status = bobs_post;
  SendOutcome answered = send(reply);
  ASSERT_EQ(answered.kind, SendOutcome::Kind::sent);
  shown = read_back(answered.post->id);
  // Bob's post starts its own thread, so the reply's root and parent both point to it.
  EXPECT_EQ(shown["record"]["reply"]["parent"]["uri"], bobs.uri);
  EXPECT_EQ(shown["record"]["reply"]["root"]["uri"], bobs.uri);

  ComposeForm quote = form("quote", "look at this");
  quote.status = bobs_post;
  SendOutcome quoted = send(quote);
  ASSERT_EQ(quoted.kind, SendOutcome::Kind::sent);
  shown = read_back(quoted.post->id);
  EXPECT_EQ(shown["record"]["embed"]["record"]["uri"], bobs.uri);
  // The raw record holds only the quoted URI, while the App View returns the hydrated record view.
  EXPECT_EQ(shown["embed"]["$type"], "app.bsky.embed.record#view");

  // Each send's sound, then Sent's own as it takes the post.
  EXPECT_THAT(sounds(), ElementsAre("send_post", "user", "send_reply", "user", "send_reply", "user"));
  // posts_sent counts all three sends, while replies_sent and quotes_sent each count one.
  EXPECT_EQ(app_.prefs->get<std::int64_t>("posts_sent", 0), 3);
  EXPECT_EQ(app_.prefs->get<std::int64_t>("replies_sent", 0), 1);
  EXPECT_EQ(app_.prefs->get<std::int64_t>("quotes_sent", 0), 1);
}

// The one-pixel PNG goes through the blob upload, and both the record and the App View keep its
// alt text. The blob size must equal the file's 70 bytes.
TEST_F(BlueskySend, AnImageIsUploadedAsABlobAndShownWithItsAltText) {
  auto path = home_.root() / "dot.png";
  test::write_file(path, kPixelPng);
  ComposeForm post = form("post", "a picture");
  post.has_media_list = true;
  post.media = {{path.string(), "a single dot"}};

  SendOutcome outcome = send(post);

  ASSERT_EQ(outcome.kind, SendOutcome::Kind::sent);
  json shown = read_back(outcome.post->id);
  json image = shown["record"]["embed"]["images"][0];
  EXPECT_EQ(shown["record"]["embed"]["$type"], "app.bsky.embed.images");
  EXPECT_EQ(image["alt"], "a single dot");
  EXPECT_EQ(image["image"]["mimeType"], "image/png");
  EXPECT_EQ(image["image"]["size"], kPixelPng.size());
  EXPECT_EQ(shown["embed"]["$type"], "app.bsky.embed.images#view");
  EXPECT_EQ(shown["embed"]["images"][0]["alt"], "a single dot");
  EXPECT_THAT(speech_->texts(), Contains("Uploading dot.png..."));
}

// A file that is not an image is refused before any post is made. The only sound is the error,
// with no send or Sent-timeline sound.
TEST_F(BlueskySend, AFileThatIsNoImageIsRefusedBeforeAnythingIsPosted) {
  auto path = home_.root() / "song.mp3";
  test::write_file(path, "ID3");
  ComposeForm post = form("post", "listen");
  post.has_media_list = true;
  post.media = {{path.string(), ""}};

  EXPECT_EQ(send(post).kind, SendOutcome::Kind::refused);

  EXPECT_THAT(speech_->texts(),
              Contains("Failed to upload song.mp3: Only images can be attached on Bluesky"));
  EXPECT_THAT(sounds(), ElementsAre("error"));
}

}  // namespace
}  // namespace quelto
